/*
 * Checks how a local object state follows the disk: which hashes it keeps, when it reads the size
 * and date of the file at its path, how it compares with other states and what becomes of its
 * temporary file. The setters are linked: setting a hash or the directory flag also takes a new
 * snapshot of the file, so the order of calls matters. Copies of a state share one temporary file,
 * which goes with the last of them unless keepTmpFile was called. Files are made in a scratch
 * folder, and alerts go to a scripted prompt that counts them.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "services/HashMapHash.h"
#include "services/archive/KeyedArchive.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"
#include "sync/OrvaneLocalObjectState.h"
#include "SyncScratch.h"

namespace {

// Sixty-four characters, the length of a SHA-256 in hexadecimal and the length setHash asks for.
const QString kHash64 = QString(64, QLatin1Char('a'));

class LocalObjectStateTest : public ::testing::Test
{
protected:
    // A failed write is reported with EXPECT_TRUE because the ASSERT macros return without a value
    // and so cannot be used in a method that returns a string.
    QString file(const QString& name, const QByteArray& bytes = "content")
    {
        const QString path = m_scratch.path(name);
        EXPECT_TRUE(SyncScratch::writeFile(path, bytes));
        return path;
    }

    SyncScratch m_scratch;
    ScriptedPrompt::Installer m_prompt;
};

TEST_F(LocalObjectStateTest, SetHashKeepsOnlyFullHashesAndTakesTheSnapshotAfresh)
{
    const QString existing = file(QStringLiteral("f"), "12345");
    QDir().mkpath(m_scratch.path(QStringLiteral("d")));
    struct Case
    {
        const char* name;
        std::optional<QString> hash;
        std::optional<QString> filePath;
        bool storedHash;
        bool snapshot; // date and size present
        std::optional<quint64> size;
    };
    // The hash and the snapshot are decided apart. A hash of 63 or 65 characters is dropped, yet
    // the file's size of 5 is still read; a full hash without a file to look at is kept, while the
    // snapshot is empty.
    const Case cases[] = {
        {"64 with a file", kHash64, existing, true, true, 5},
        {"63 with a file", QString(63, QLatin1Char('a')), existing, false, true, 5},
        {"65 with a file", QString(65, QLatin1Char('a')), existing, false, true, 5},
        {"empty with a file", QString(), existing, false, true, 5},
        {"none with a file", std::nullopt, existing, false, true, 5},
        {"64 without a path", kHash64, std::nullopt, true, false, std::nullopt},
        {"64 on a missing item", kHash64, m_scratch.path(QStringLiteral("gone")), true, false,
         std::nullopt},
        {"64 on a directory", kHash64, m_scratch.path(QStringLiteral("d")), true, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneLocalObjectState state;
        // Stale values go in first, so that a snapshot setHash failed to refresh or to clear would
        // show as 99 bytes or a date in 1970.
        state.setFileSize(99);
        state.setFileModificationDate(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
        state.setFilePath(c.filePath);
        state.setHash(c.hash);
        EXPECT_EQ(state.hash().has_value(), c.storedHash);
        EXPECT_EQ(state.exists(), c.storedHash);
        EXPECT_EQ(state.fileModificationDate().has_value(), c.snapshot);
        EXPECT_EQ(state.fileSize().has_value(), c.snapshot);
        // The size of a directory depends on the file system, so that case checks only that there
        // is one.
        if (c.size) {
            EXPECT_EQ(state.fileSize(), c.size);
        }
        if (!c.snapshot) {
            EXPECT_TRUE(state.isModified());
        }
    }
}

TEST_F(LocalObjectStateTest, MadeFromTheDiskDescribesWhatIsThere)
{
    const QString path = file(QStringLiteral("f"), QByteArray(40, 'x'));
    QDir().mkpath(m_scratch.path(QStringLiteral("d")));

    const auto fileState =
        OrvaneLocalObjectState::localObjectStateWithFile(path, QStringLiteral("sha256"), 16);
    // 40 bytes in blocks of 16 make three blocks of 16, 16 and 8 bytes. The expected hash is built
    // here in two steps, first the block hashes and then the hash over them.
    const auto expected = HashMapHash::calculateHashMapHash(
        *HashMapHash::calculateObjectHashMap(path, QStringLiteral("sha256"), 16));
    EXPECT_EQ(fileState.hash(), expected);
    EXPECT_EQ(fileState.fileSize(), 40u);
    EXPECT_FALSE(fileState.isModified());

    const auto directory = OrvaneLocalObjectState::localObjectStateWithFile(
        m_scratch.path(QStringLiteral("d")), QStringLiteral("sha256"), 16);
    EXPECT_TRUE(directory.isDirectory());
    // Unlike setHash on a directory path, this way of making a state leaves the date of a folder
    // unset, and so the state counts as modified.
    EXPECT_FALSE(directory.fileModificationDate().has_value());
    EXPECT_TRUE(directory.isModified());

    const auto missing = OrvaneLocalObjectState::localObjectStateWithFile(
        m_scratch.path(QStringLiteral("none")), QStringLiteral("sha256"), 16);
    EXPECT_FALSE(missing.exists());

    // A link is never followed, to a file or a folder: it is nothing that could be sent.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(fileState.fileIdentity(), OrvaneLocalObjectState::FileIdentity::of(info));
    for (const QString& target : {path, m_scratch.path(QStringLiteral("d"))}) {
        const QString link = m_scratch.path(QStringLiteral("link"));
        // QFile::link does not replace an existing link, so the one of the first round has to go
        // before the second. In the first round there is none, and the failed removal does not
        // matter.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        const auto linked = OrvaneLocalObjectState::hashFile(link, QStringLiteral("sha256"), 16);
        EXPECT_EQ(linked.outcome, OrvaneLocalObjectState::HashedFile::Outcome::Unreadable);
        EXPECT_FALSE(linked.state.exists());
    }
}

TEST_F(LocalObjectStateTest, AFileWrittenWhileHashedIsToldApart)
{
    // 16 MiB in blocks of 4 MiB make four blocks, and the size gives the writer below time to
    // append while the hashing runs.
    const QString path = file(QStringLiteral("growing"), QByteArray(16 << 20, 'g'));
    const auto steady = OrvaneLocalObjectState::hashFile(path, QStringLiteral("sha256"), 4 << 20);
    EXPECT_EQ(steady.outcome, OrvaneLocalObjectState::HashedFile::Outcome::Hashed);
    EXPECT_EQ(steady.state.blockHashes(),
              HashMapHash::objectHashMapStrings(path, QStringLiteral("sha256"), 4 << 20));
    EXPECT_EQ(steady.state.blockHashes().value_or(QStringList()).size(), 4);
    // A file of one block, and an empty one.
    for (const QByteArray& bytes : {QByteArray("one block"), QByteArray()}) {
        const QString small = file(QStringLiteral("small"), bytes);
        const auto hashed =
            OrvaneLocalObjectState::hashFile(small, QStringLiteral("sha256"), 4 << 20);
        EXPECT_EQ(hashed.state.blockHashes(),
                  HashMapHash::objectHashMapStrings(small, QStringLiteral("sha256"), 4 << 20));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> appended{0};
    std::thread writer([&] {
        QFile out(path);
        if (!out.open(QIODevice::Append)) return;
        while (!stop) {
            out.write("+", 1);
            out.flush();
            ++appended;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Hashing starts only after the first append, so that the writer is known to be at work when
    // the file is read.
    while (appended == 0)
        std::this_thread::yield();
    const auto hashed = OrvaneLocalObjectState::hashFile(path, QStringLiteral("sha256"), 4 << 20);
    // The writer is stopped and joined before the outcome is checked: it uses locals of this test
    // by reference, and destroying a thread that is still joinable ends the program.
    stop = true;
    writer.join();
    EXPECT_EQ(hashed.outcome, OrvaneLocalObjectState::HashedFile::Outcome::Changed);

    const QString pipe = m_scratch.path(QStringLiteral("pipe"));
    // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
    // does here. hashFile must turn it away by its kind, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(OrvaneLocalObjectState::hashFile(pipe, QStringLiteral("sha256"), 16).outcome,
              OrvaneLocalObjectState::HashedFile::Outcome::Unreadable)
        << "never opened, so never blocks";
}

TEST_F(LocalObjectStateTest, ADirectoryClearsTheHashAndTheTemporaryFile)
{
    const QString path = file(QStringLiteral("f"), "abc");
    const QString tmp = file(QStringLiteral("tmp"));
    OrvaneLocalObjectState state;
    state.setFilePath(path);
    state.setHash(kHash64);
    state.setTmpFilePath(tmp);
    // The file grows from 3 to 6 bytes after setHash took its snapshot. A size of 6 at the end
    // thus proves that setIsDirectory took a new one and did not keep the old.
    ASSERT_TRUE(SyncScratch::writeFile(path, "abcdef"));

    state.setIsDirectory(true);
    EXPECT_TRUE(state.isDirectory());
    EXPECT_FALSE(state.hash().has_value());
    EXPECT_FALSE(state.tmpFilePath().has_value());
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_EQ(state.fileSize(), 6u); // the snapshot of what stands there now
}

TEST_F(LocalObjectStateTest, AHashMakesAStateAFileState)
{
    OrvaneLocalObjectState state;
    state.setIsDirectory(true);
    // Hash and directory flag exclude each other, and the later call wins: here the hash clears
    // the flag, as the flag clears the hash in the test before.
    state.setHash(kHash64);
    EXPECT_FALSE(state.isDirectory());
    EXPECT_FALSE(state.isEqualToState(OrvaneLocalObjectState::localObjectStateWithHash({}, true)));
}

TEST_F(LocalObjectStateTest, TemporaryFilePathChanges)
{
    struct Case
    {
        const char* name;
        bool sameText;
        bool otherPath;
        bool fileGoneBefore;
        bool removalFails;
        bool oldFileStays;
        int alerts;
    };
    // Setting the same text again must not delete the file, since the state still names it.
    // Another path or none lets the old file go; a file already gone is no error, and only a
    // removal that fails raises an alert.
    const Case cases[] = {
        {"same text", true, false, false, false, true, 0},
        {"other path", false, true, false, false, false, 0},
        {"none", false, false, false, false, false, 0},
        {"none, file already gone", false, false, true, false, false, 0},
        {"none, cannot be removed", false, false, false, true, true, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt->clear();
        const QString tmp = m_scratch.path(QStringLiteral("tmp%1").arg(index++));
        // Writing a file below the path makes the path itself a folder with something in it, which
        // cannot be removed as a file.
        if (c.removalFails)
            ASSERT_TRUE(SyncScratch::writeFile(tmp + QStringLiteral("/inside"), "x"));
        else
            ASSERT_TRUE(SyncScratch::writeFile(tmp, "partial"));
        {
            OrvaneLocalObjectState state;
            state.setTmpFilePath(tmp);
            if (c.fileGoneBefore) QFile::remove(tmp);
            const QString other = tmp + QStringLiteral("-other");
            state.setTmpFilePath(c.sameText    ? std::optional<QString>(QString(tmp))
                                 : c.otherPath ? std::optional<QString>(other)
                                               : std::nullopt);
            EXPECT_EQ(QFileInfo::exists(tmp), c.oldFileStays);
            // Without this the state would remove the file at the end of the block. The path is
            // still reported afterwards, as the next check shows.
            if (c.sameText) state.keepTmpFile();
            EXPECT_EQ(state.tmpFilePath(), c.sameText    ? std::optional<QString>(tmp)
                                           : c.otherPath ? std::optional<QString>(other)
                                                         : std::nullopt);
        }
        // The state is gone by now, so an alert from its destruction counts too: in the other-path
        // case the file named last was never made, and its removal must stay silent. Running
        // events lets an alert raised late arrive before the count.
        processEventsFor(20);
        EXPECT_EQ(m_prompt->alertCount(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(m_prompt->alerts().front().title, QStringLiteral("Remove File Error"));
        }
    }
}

TEST_F(LocalObjectStateTest, CopiesShareTheTemporaryFileUntilTheLastGoes)
{
    const QString tmp = file(QStringLiteral("tmp"));
    std::optional<OrvaneLocalObjectState> first{OrvaneLocalObjectState()};
    first->setTmpFilePath(tmp);
    std::optional<OrvaneLocalObjectState> second = first;
    first.reset();
    EXPECT_TRUE(QFileInfo::exists(tmp));
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(tmp));

    const QString kept = file(QStringLiteral("kept"));
    {
        OrvaneLocalObjectState state;
        state.setTmpFilePath(kept);
        // One call on the copy speaks for both, as they share the temporary file: neither the copy
        // nor the original, which is destroyed last, removes it.
        const OrvaneLocalObjectState copy = state;
        copy.keepTmpFile();
    }
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(LocalObjectStateTest, IsModifiedComparesSizeThenDate)
{
    const QString path = file(QStringLiteral("f"), "abc");
    ASSERT_TRUE(SyncScratch::setModified(path, 1'600'000'000'000));
    OrvaneLocalObjectState state;
    state.setFilePath(path);
    state.setHash(kHash64);
    EXPECT_FALSE(state.isModified());

    ASSERT_TRUE(SyncScratch::setModified(path, 1'600'000'001'000));
    EXPECT_TRUE(state.isModified()) << "another date";
    // A second setHash takes the current date as the new reference. Writing changes the date, so
    // it is set back after the write, and the size, 4 instead of 3, is the only difference left.
    state.setHash(kHash64);
    ASSERT_TRUE(SyncScratch::writeFile(path, "abcd"));
    ASSERT_TRUE(SyncScratch::setModified(path, 1'600'000'001'000));
    EXPECT_TRUE(state.isModified()) << "another size, same date";
    QFile::remove(path);
    EXPECT_TRUE(state.isModified()) << "gone";
}

TEST_F(LocalObjectStateTest, EqualityByContent)
{
    auto directoryAt = [](const QString& path) {
        auto state = OrvaneLocalObjectState::localObjectStateWithHash({}, true);
        state.setFilePath(path);
        return state;
    };
    const auto dirA = directoryAt(QStringLiteral("/a"));
    const auto dirB = directoryAt(QStringLiteral("/b"));
    const auto absent = OrvaneLocalObjectState::localObjectState();
    const auto fileA = OrvaneLocalObjectState::localObjectStateWithHash(kHash64, false);
    const auto fileB =
        OrvaneLocalObjectState::localObjectStateWithHash(QString(64, QLatin1Char('b')), false);
    const auto sized = [](const OrvaneLocalObjectState& state, quint64 size) {
        OrvaneLocalObjectState copy = state;
        copy.setFileSize(size);
        return copy;
    };
    const auto fileA3 = sized(fileA, 3);
    const auto fileA6 = sized(fileA, 6); // the same hash: trailing zero bytes
    struct Case
    {
        const char* name;
        const OrvaneLocalObjectState& left;
        const OrvaneLocalObjectState& right;
        bool equal;
    };
    // Sizes count only when both are known, so fileA without a size equals fileA6, while fileA3
    // and fileA6 differ. Directories are equal though their paths differ, and a directory, a file
    // and an absent state are unequal to one another.
    const Case cases[] = {
        {"same hash, other size", fileA3, fileA6, false},
        {"same hash, same size", fileA3, fileA3, true},
        {"same hash, one size unknown", fileA, fileA6, true},
        {"dir, dir", dirA, dirB, true},
        {"dir, file", dirA, fileA, false},
        {"file, dir", fileA, dirA, false},
        {"absent, absent", absent, absent, true},
        {"absent, file", absent, fileA, false},
        {"file, absent", fileA, absent, false},
        {"same hash", fileA, fileA, true},
        {"other hash", fileA, fileB, false},
        {"dir, absent", dirA, absent, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left.isEqualToState(c.right), c.equal) << c.name;
}

// A state keeps a lower-case hex hash as raw bytes and any other 64 characters as text: each
// must come back, compare and archive exactly as it was set.
TEST_F(LocalObjectStateTest, EveryFormOfHashComesBackAsItWasSet)
{
    const QString lower = HashMapHash::calculateHashMapHash({HashMapHash::calculateHash("x")});
    // Replaces only the last character, so that 63 valid digits come before the one that decides
    // which form is kept.
    const auto withLast = [&](char16_t ch) {
        QString text = lower;
        text[63] = QChar(ch);
        return text;
    };
    const QString cases[] = {
        lower,
        QString(64, QLatin1Char('0')),
        QStringLiteral("0123456789abcdef").repeated(4),
        lower.toUpper(),
        QString(lower).replace(0, 1, QStringLiteral("F")),
        // Just outside the ranges of the digits and the letters.
        withLast(u'/'),
        withLast(u':'),
        withLast(u'`'),
        withLast(u'g'),
        withLast(u'G'),
        withLast(u'\u0966'), // a Devanagari zero: a digit, but not hexadecimal
        QString(64, QChar(0xe9)),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        OrvaneLocalObjectState state;
        state.setHash(text);
        EXPECT_EQ(state.hash(), text);
        const auto archived =
            KeyedArchive::unarchive(KeyedArchive::archivedData(state.archivedValue()));
        ASSERT_TRUE(archived.root);
        const auto back = OrvaneLocalObjectState::fromArchivedValue(*archived.root);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->hash(), text);
        EXPECT_TRUE(back->isEqualToState(state));
        // Texts compare as texts: another case is another hash.
        const bool isLower = text == lower;
        EXPECT_EQ(
            OrvaneLocalObjectState::localObjectStateWithHash(lower, false).isEqualToState(state),
            isLower);
        // So do block hashes, whatever their neighbours are.
        const QStringList blocks{lower, text, lower};
        state.setBlockHashes(blocks);
        EXPECT_EQ(state.blockHashes(), blocks);
        // One block, whose hash is the top hash: kept once.
        state.setBlockHashes(QStringList{text});
        EXPECT_EQ(state.blockHashes(), QStringList{text});
        // A copy changed is a copy: the original keeps its hash.
        OrvaneLocalObjectState copy = state;
        // Where the text is the lower-case hash itself, its upper-case form is used, so that the
        // copy's hash differs in every case. Setting it also drops the copy's block hashes, which
        // belonged to the old hash.
        copy.setHash(isLower ? lower.toUpper() : lower);
        EXPECT_EQ(state.hash(), text);
        EXPECT_FALSE(copy.isEqualToState(state));
        EXPECT_FALSE(copy.blockHashes().has_value());
        EXPECT_EQ(state.blockHashes(), QStringList{text});
        copy.setIsDirectory(true);
        EXPECT_FALSE(copy.hash().has_value());
    }
}

TEST_F(LocalObjectStateTest, ArchiveRoundTripKeepsEveryValueAndTouchesNoFile)
{
    const QString tmp = file(QStringLiteral("tmp"));
    OrvaneLocalObjectState state;
    state.setFilePath(QStringLiteral("/nowhere/f"));
    state.setHash(kHash64);
    state.setTmpFilePath(tmp);
    // Date and size are set after setHash, which finds no file at the path and would clear both.
    // The 123 milliseconds show that the archive does not round to seconds.
    state.setFileModificationDate(QDateTime::fromMSecsSinceEpoch(1'600'000'000'123, Qt::UTC));
    state.setFileSize(42);

    const auto decoded = KeyedArchive::unarchive(KeyedArchive::archivedData(state.archivedValue()));
    ASSERT_TRUE(decoded.root);
    auto back = OrvaneLocalObjectState::fromArchivedValue(*decoded.root);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hash(), state.hash());
    EXPECT_EQ(back->filePath(), state.filePath());
    EXPECT_EQ(back->isDirectory(), false);
    EXPECT_EQ(back->tmpFilePath(), tmp);
    EXPECT_EQ(back->fileModificationDate(), state.fileModificationDate());
    EXPECT_EQ(back->fileSize(), 42u);
    EXPECT_TRUE(QFileInfo::exists(tmp));
    // The decoded state is built from the archive and is no copy of the first, so each is told to
    // keep the file.
    state.keepTmpFile();
    back->keepTmpFile();

    OrvaneLocalObjectState directory;
    directory.setIsDirectory(true);
    const auto directoryBack = OrvaneLocalObjectState::fromArchivedValue(
        *KeyedArchive::unarchive(KeyedArchive::archivedData(directory.archivedValue())).root);
    EXPECT_TRUE(directoryBack->isDirectory());
    // An unset size must come back unset and not as 0.
    EXPECT_FALSE(directoryBack->fileSize().has_value());
    EXPECT_EQ(directory.description(),
              QStringLiteral("hash: (null), filePath: (null), isDirectory: 1, "
                             "fileModificationDate: (null), fileSize: (null)"));
}

} // namespace
