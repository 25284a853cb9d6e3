/*
 * Checks block-wise SHA-256 hashing of files and the tree hash that joins the block digests into
 * one. Files are written to a temporary directory and hashed, and the results are compared with
 * fixed digests or with ones computed here block by block. Trailing zeros of a block do not count
 * towards its digest, which is why many inputs place zeros at block and read boundaries.
 */
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "services/HashMapHash.h"

namespace {

// SHA-256 of no bytes. A block of nothing but zeros gets it too, as does an empty list of blocks.
const QString kEmptyDigest =
    QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

class HashMapHashTest : public ::testing::Test
{
protected:
    // Each call writes a new file, f0, f1 and so on. The QFile is closed when the function
    // returns, so the bytes are on hand for whoever opens the path next.
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1").arg(m_count++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

QByteArray sha(const QByteArray& bytes)
{
    return HashMapHash::calculateHash(bytes);
}

} // namespace

TEST_F(HashMapHashTest, TopHashesOfKnownFiles)
{
    struct Case
    {
        QByteArray bytes;
        qint64 blockSize;
        QString topHash;
    };
    // Inputs with zero bytes are given an explicit length, because a QByteArray made from a plain
    // literal stops at the first zero.
    const Case cases[] = {
        {QByteArray(), 4194304, kEmptyDigest},
        {"abc", 4194304, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(4, '\0'), 4, kEmptyDigest},
        {QByteArray("ab\0\0", 4), 4,
         "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603"},
        {"abcdef", 4, "b5fa4759333bd36a437e2527181d6ca7d002ab5776b503575fe77af5608a7c79"},
        {QByteArray("abcd\0", 5), 4,
         "618795b153067c09dd1253ac1a8a5398447d0c62232303cef1fb2ee0f39906e9"},
        {"abcdefghij", 4, "18374008371944fcd365918bfd1187d4edcaaad1ce8dc23e746347129b1f22d1"},
        {"aaaaaaaaaaaaaaaab", 4,
         "95d4ecbf8075516e735c04b081ff877f8ccb302e6c88ef678cbad23fa07fef96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString() + " / " + std::to_string(c.blockSize));
        const auto hashes =
            HashMapHash::calculateObjectHashMap(writeFile(c.bytes), "sha256", c.blockSize);
        ASSERT_TRUE(hashes.has_value());
        // The number of blocks is the size divided by the block size, rounded up: 10 bytes in
        // blocks of 4 give (10 + 3) / 4 = 3, and an empty file gives 0.
        EXPECT_EQ(static_cast<qint64>(hashes->size()),
                  (c.bytes.size() + c.blockSize - 1) / c.blockSize);
        EXPECT_EQ(HashMapHash::calculateHashMapHash(*hashes), c.topHash);
    }
}

TEST_F(HashMapHashTest, OnlyTrailingZerosOfEachBlockAreDropped)
{
    // Ten bytes in blocks of 4: "ab", zero, "c" keeps its inner zero, four zeros shrink to
    // nothing, and the short last block "d", zero shrinks to "d".
    const QByteArray bytes = QByteArray("ab\0c", 4) + QByteArray(4, '\0') + QByteArray("d\0", 2);
    const auto hashes = HashMapHash::objectHashMapStrings(writeFile(bytes), "sha256", 4);
    ASSERT_TRUE(hashes.has_value());
    const QStringList expected = {HashMapHash::formatHash(sha(QByteArray("ab\0c", 4))),
                                  kEmptyDigest, HashMapHash::formatHash(sha("d"))};
    EXPECT_EQ(*hashes, expected);
    // One block alone hashes to its entry of the file's list.
    EXPECT_EQ(HashMapHash::formatHash(HashMapHash::calculateBlockHash(bytes.mid(0, 4))), expected[0]);
    EXPECT_EQ(HashMapHash::formatHash(HashMapHash::calculateBlockHash(bytes.mid(4, 4))), expected[1]);
    EXPECT_EQ(HashMapHash::formatHash(HashMapHash::calculateBlockHash(bytes.mid(8))), expected[2]);
}

// Blocks larger than the read size: zeros held back at the end of one piece must still be
// hashed when data follows in the next, and dropped when the block ends with them.
TEST_F(HashMapHashTest, BlocksSpanningManyReadsMatchWholeBlockDigests)
{
    const qint64 blockSize = 1000 * 1000;
    QByteArray first(blockSize, '\0');
    first[0] = 'x';
    first[600 * 1000] = 'y';
    QByteArray second(blockSize / 2, '\0');
    second[10] = 'z';
    const auto hashes =
        HashMapHash::calculateObjectHashMap(writeFile(first + second), "sha256", blockSize);
    ASSERT_TRUE(hashes.has_value());
    ASSERT_EQ(hashes->size(), 2u);
    // The 599999 zeros between x and y are hashed because y follows them, and the 399999 after y
    // are dropped, which leaves 600001 bytes. The second block likewise ends at z, after 11 bytes.
    EXPECT_EQ((*hashes)[0], sha(first.left(600 * 1000 + 1)));
    EXPECT_EQ((*hashes)[1], sha(second.left(11)));
}

TEST_F(HashMapHashTest, AlgorithmNameHasNoEffect)
{
    const QString path = writeFile("abcdefghij");
    const auto reference = HashMapHash::calculateObjectHashMap(path, "sha256", 4);
    for (const QString name : {"", "md5", "whatever"})
        EXPECT_EQ(HashMapHash::calculateObjectHashMap(path, name, 4), reference)
            << name.toStdString();
}

// These cases must give no value at all, since an empty list is the proper result for an empty
// file.
TEST_F(HashMapHashTest, NoHashMapWithoutAWholeReadableFile)
{
    const QString present = writeFile("abc");
    struct Case
    {
        const char* what;
        QString path;
        qint64 blockSize;
    };
    const Case cases[] = {
        {"missing file", m_dir.filePath("missing"), 4},
        {"directory", m_dir.path(), 4},
        {"character device (an empty stream, not an empty file)", "/dev/null", 4},
        {"block size 0", present, 0},
        {"negative block size", present, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(HashMapHash::calculateObjectHashMap(c.path, "sha256", c.blockSize));
        EXPECT_FALSE(HashMapHash::objectHashMapStrings(c.path, "sha256", c.blockSize));
    }
}

TEST_F(HashMapHashTest, FifoWithoutWriterGivesNoneWithoutBlocking)
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so the call runs on another thread
    // where its return can be timed.
    auto hashing = std::async(
        std::launch::async, [&] { return HashMapHash::calculateObjectHashMap(fifo, "sha256", 4); });
    const bool returned = hashing.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!returned) {
        // Let a blocked open go on, so that the test ends either way.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(returned);
    // Waits for the hashing to finish, so it has to come after the release above.
    EXPECT_FALSE(hashing.get());
}

// Large files are hashed by several threads; the list must be the one block-by-block
// hashing gives: order kept, trailing zeros of each block dropped, the short last block.
TEST_F(HashMapHashTest, LargeFileGivesTheBlockByBlockHashMap)
{
    const qint64 blockSize = 256 * 1024;
    QByteArray bytes(61 * blockSize, Qt::Uninitialized);
    // A fixed non-zero start gives the same bytes on every run; from zero the shifts below would
    // produce nothing but zeros.
    quint64 state = 0x2545f4914f6cdd1dULL;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
    }
    bytes.replace(3 * blockSize, blockSize, QByteArray(blockSize, '\0')); // all zeros
    bytes.replace(5 * blockSize - 100, 100, QByteArray(100, '\0'));       // trailing zeros
    bytes.replace(7 * blockSize, 10, QByteArray(10, '\0'));               // leading zeros
    // A short last block, and a file that ends exactly at a block's end.
    for (const QByteArray& file : {bytes.left(bytes.size() - 1000), bytes}) {
        SCOPED_TRACE(file.size());
        std::vector<QByteArray> expected;
        for (qint64 start = 0; start < file.size(); start += blockSize) {
            QByteArray block = file.mid(start, blockSize);
            // A plain one-thread version of the rule to compare with; the all-zero block ends up
            // empty.
            while (block.endsWith('\0'))
                block.chop(1);
            expected.push_back(sha(block));
        }

        quint64 hashedBytes = 0;
        const auto hashes =
            HashMapHash::calculateObjectHashMap(writeFile(file), "sha256", blockSize, &hashedBytes);
        ASSERT_TRUE(hashes.has_value());
        EXPECT_EQ(*hashes, expected);
        // Dropped zeros count as hashed bytes too, so the number equals the file size.
        EXPECT_EQ(hashedBytes, static_cast<quint64>(file.size()));
    }
}

TEST(HashMapHashTreeTest, TopHashPadsToAPowerOfTwo)
{
    const QByteArray a = sha("a"), b = sha("b"), c = sha("c");
    // As long as one raw digest, since it fills the empty places at the end of the list.
    const QByteArray zero(32, '\0');
    EXPECT_EQ(HashMapHash::calculateHashMapHash({}), kEmptyDigest);
    // One hash is its own top hash, not a digest of it.
    EXPECT_EQ(HashMapHash::calculateHashMapHash({a}), HashMapHash::formatHash(a));
    EXPECT_EQ(HashMapHash::calculateHashMapHash({a, b}), HashMapHash::formatHash(sha(a + b)));
    // Three digests are padded to four, and the pairs are then hashed level by level.
    EXPECT_EQ(HashMapHash::calculateHashMapHash({a, b, c}),
              HashMapHash::formatHash(sha(sha(a + b) + sha(c + zero))));
    // A pair of padding entries is hashed like any other pair and does not stay zero. Five digests
    // are padded to eight, so the last of the four pairs is this one.
    const QByteArray zeroPair = sha(zero + zero);
    EXPECT_EQ(
        HashMapHash::calculateHashMapHash({a, b, c, a, b}),
        HashMapHash::formatHash(sha(sha(sha(a + b) + sha(c + a)) + sha(sha(b + zero) + zeroPair))));
}
