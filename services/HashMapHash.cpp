#include "services/HashMapHash.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <QFile>

#include "platform/GrowingThreadPool.h"

namespace {

constexpr qsizetype kDigestLength = 32;
// Blocks are hashed as they stream in pieces of this size, small enough to stay in the
// CPU's cache between the read and the digest.
constexpr qint64 kReadChunk = 256 * 1024;
// Files below this size are hashed on the calling thread: handing blocks over would cost
// more than it saves.
constexpr qint64 kParallelMinimumBytes = 8LL * 1024 * 1024;
// Larger blocks are hashed on the calling thread, so that the read-ahead of two blocks per
// worker never fills the page cache with gigabytes of a file.
constexpr qint64 kParallelMaximumBlockSize = 64LL * 1024 * 1024;
constexpr unsigned kMaximumWorkers = 16;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Index one past the last byte that is not 0, or 0 when all are.
qsizetype endWithoutTrailingZeros(const char* data, qsizetype size)
{
    qsizetype end = size;
    while (end >= 8) {
        quint64 word;
        std::memcpy(&word, data + end - 8, sizeof word);
        if (word != 0) break;
        end -= 8;
    }
    while (end > 0 && data[end - 1] == 0)
        --end;
    return end;
}

// Reads up to size bytes at offset, retrying after interruptions; -1 on a read error.
qint64 readSomeAt(int fd, char* buffer, qint64 size, qint64 offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(size), offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// The block rule in one place: the SHA-256 of a block without its trailing zero bytes. The
// bytes may come in pieces; zeros at the end of a piece are held back until data follows.
class BlockDigester
{
public:
    explicit BlockDigester(EVP_MD_CTX* context) : m_context(context) {}

    bool begin()
    {
        m_heldZeros = 0;
        return EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) == 1;
    }

    bool add(const char* data, qsizetype size)
    {
        const qsizetype end = endWithoutTrailingZeros(data, size);
        if (end == 0) {
            m_heldZeros += size;
            return true;
        }
        if (!feedHeldZeros() || EVP_DigestUpdate(m_context, data, static_cast<size_t>(end)) != 1)
            return false;
        m_heldZeros = size - end;
        return true;
    }

    // The digest; empty when OpenSSL failed.
    QByteArray finish()
    {
        QByteArray digest(kDigestLength, Qt::Uninitialized);
        if (EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()),
                               nullptr) != 1)
            return QByteArray();
        return digest;
    }

private:
    bool feedHeldZeros()
    {
        static const char kZeros[kReadChunk] = {};
        while (m_heldZeros > 0) {
            const qint64 piece = std::min(m_heldZeros, kReadChunk);
            if (EVP_DigestUpdate(m_context, kZeros, static_cast<size_t>(piece)) != 1) return false;
            m_heldZeros -= piece;
        }
        return true;
    }

    EVP_MD_CTX* m_context; // owned by the caller
    qint64 m_heldZeros = 0;
};

struct BlockDigest
{
    QByteArray digest;
    qint64 bytes = 0; // 0: the file ends before the block
};

// One block read at its offset in pieces through buffer (kReadChunk bytes), each hashed
// while it is still in the CPU's cache.
std::optional<BlockDigest> hashBlockAt(int fd, qint64 offset, qint64 blockSize, char* buffer,
                                       EVP_MD_CTX* context)
{
    BlockDigester digester(context);
    if (!digester.begin()) return std::nullopt;
    BlockDigest block;
    while (block.bytes < blockSize) {
        const qint64 got = readSomeAt(fd, buffer, std::min(kReadChunk, blockSize - block.bytes),
                                      offset + block.bytes);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        block.bytes += got;
        if (!digester.add(buffer, got)) return std::nullopt;
    }
    if (block.bytes == 0) return block;
    block.digest = digester.finish();
    if (block.digest.isEmpty()) return std::nullopt;
    return block;
}

// The blocks up to the first one the file ends in, as a sequential read would find them.
std::vector<QByteArray> digestsUpToTheEnd(std::vector<BlockDigest>& blocks, qint64 blockSize,
                                          quint64& totalBytes)
{
    std::vector<QByteArray> hashes;
    totalBytes = 0;
    for (BlockDigest& block : blocks) {
        if (block.bytes == 0) break;
        totalBytes += static_cast<quint64>(block.bytes);
        hashes.push_back(std::move(block.digest));
        if (block.bytes < blockSize) break;
    }
    return hashes;
}

std::optional<std::vector<QByteArray>> hashOnThisThread(int fd, qint64 blockSize,
                                                        quint64& totalBytes)
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context) return std::nullopt;
    const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kReadChunk));
    std::vector<BlockDigest> blocks;
    for (qint64 offset = 0;; offset += blockSize) {
        std::optional<BlockDigest> block =
            hashBlockAt(fd, offset, blockSize, buffer.get(), context.get());
        if (!block) return std::nullopt;
        const bool last = block->bytes < blockSize;
        blocks.push_back(std::move(*block));
        if (last) break;
    }
    return digestsUpToTheEnd(blocks, blockSize, totalBytes);
}

// The work shared by the reader and the workers of one file. Shared with the workers, which
// may still hold it for a moment after the reader saw them finish.
struct ParallelHashing
{
    std::mutex mutex;
    std::condition_variable changed; // any of the fields below changed
    qint64 requestedUpTo = 0;        // bytes the reader has asked the disk for; by mutex
    bool readerDone = false;         // guarded by mutex
    std::size_t nextBlock = 0;       // the next block a worker takes; guarded by mutex
    std::size_t endBlock = SIZE_MAX; // the first block found past the end; by mutex
    std::vector<BlockDigest> blocks; // by block index; guarded by mutex
    bool failed = false;             // guarded by mutex
    unsigned running = 0;            // workers not yet finished; guarded by mutex
};

// Takes blocks in file order and hashes each once the reader has asked for it, so that a
// cold file is read from the disk as the reader's one sequential stream.
void hashBlocks(const std::shared_ptr<ParallelHashing>& shared, int fd, qint64 blockSize)
{
    ParallelHashing& state = *shared;
    DigestContext context(EVP_MD_CTX_new());
    const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kReadChunk));
    std::unique_lock lock(state.mutex);
    if (!context) state.failed = true;
    while (!state.failed && state.nextBlock < state.endBlock) {
        const std::size_t index = state.nextBlock++;
        state.changed.notify_all(); // the reader may go further ahead
        const qint64 offset = static_cast<qint64>(index) * blockSize;
        state.changed.wait(lock, [&] {
            return state.failed || state.readerDone || state.requestedUpTo >= offset + blockSize;
        });
        if (state.failed) break;
        lock.unlock();
        std::optional<BlockDigest> block =
            hashBlockAt(fd, offset, blockSize, buffer.get(), context.get());
        lock.lock();
        if (!block) {
            state.failed = true;
            break;
        }
        if (state.blocks.size() <= index) state.blocks.resize(index + 1);
        if (block->bytes < blockSize) state.endBlock = std::min(state.endBlock, index + 1);
        state.blocks[index] = std::move(*block);
    }
    --state.running;
    state.changed.notify_all();
}

// The processors this thread may run on, which is fewer than the machine has in a
// container or under taskset.
unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(static_cast<unsigned>(CPU_COUNT(&set)), 1U);
    return std::max(std::thread::hardware_concurrency(), 1U);
}

// Workers on the pool read and hash the blocks; this thread is the one reader of the disk:
// it asks for the blocks in order (readahead, which copies nothing when they are cached),
// at most two blocks per worker ahead of the blocks taken. Each worker holds one piece.
std::optional<std::vector<QByteArray>> hashInParallel(int fd, qint64 fileSize, qint64 blockSize,
                                                      unsigned workers, quint64& totalBytes)
{
    const auto shared = std::make_shared<ParallelHashing>();
    ParallelHashing& state = *shared;
    state.running = workers;
    for (unsigned i = 0; i < workers; ++i)
        GrowingThreadPool::global().start(
            [shared, fd, blockSize] { hashBlocks(shared, fd, blockSize); });

    std::unique_lock lock(state.mutex);
    qint64 requested = 0;
    while (requested < fileSize) {
        state.changed.wait(lock, [&] {
            return state.failed || state.running == 0 ||
                   requested < static_cast<qint64>(state.nextBlock + workers) * blockSize;
        });
        if (state.failed || state.running == 0) break;
        const qint64 length = std::min(blockSize, fileSize - requested);
        lock.unlock();
        // Only a hint: where it fails the workers' reads go to the disk themselves.
        ::readahead(fd, requested, static_cast<size_t>(length));
        lock.lock();
        requested += length;
        state.requestedUpTo = requested;
        state.changed.notify_all();
    }
    state.readerDone = true;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.running == 0; });
    if (state.failed) return std::nullopt;
    if (state.endBlock == SIZE_MAX) return std::nullopt; // cannot happen: a worker found the end
    state.blocks.resize(state.endBlock);
    return digestsUpToTheEnd(state.blocks, blockSize, totalBytes);
}

} // namespace

std::optional<std::vector<QByteArray>> HashMapHash::calculateObjectHashMap(const QString& path,
                                                                           const QString& blockHash,
                                                                           qint64 blockSize,
                                                                           quint64* bytesHashed)
{
    Q_UNUSED(blockHash);
    if (blockSize <= 0) return std::nullopt;
    // Non-blocking, so that opening a FIFO without a writer cannot hang; only a regular file
    // has an end to hash to (a device would give an endless or an empty stream).
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    return calculateObjectHashMapOfDescriptor(file.get(), blockSize, bytesHashed);
}

std::optional<std::vector<QByteArray>>
HashMapHash::calculateObjectHashMapOfDescriptor(int descriptor, qint64 blockSize,
                                                quint64* bytesHashed)
{
    if (blockSize <= 0 || descriptor < 0) return std::nullopt;
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);

    const unsigned workers = std::min(
        {usableProcessors(), kMaximumWorkers,
         static_cast<unsigned>(std::min<qint64>(status.st_size / blockSize + 1, kMaximumWorkers))});
    std::optional<std::vector<QByteArray>> hashes;
    quint64 totalBytes = 0;
    if (workers > 1 && status.st_size >= kParallelMinimumBytes &&
        blockSize <= kParallelMaximumBlockSize)
        hashes = hashInParallel(descriptor, status.st_size, blockSize, workers, totalBytes);
    else
        hashes = hashOnThisThread(descriptor, blockSize, totalBytes);
    if (hashes && bytesHashed) *bytesHashed = totalBytes;
    return hashes;
}

std::optional<QStringList> HashMapHash::objectHashMapStrings(const QString& path,
                                                             const QString& blockHash,
                                                             qint64 blockSize, quint64* bytesHashed)
{
    const auto hashes = calculateObjectHashMap(path, blockHash, blockSize, bytesHashed);
    if (!hashes) return std::nullopt;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(hashes->size()));
    for (const QByteArray& hash : *hashes)
        texts.append(formatHash(hash));
    return texts;
}

QString HashMapHash::calculateHashMapHash(const std::vector<QByteArray>& hashes)
{
    if (hashes.empty()) return formatHash(calculateHash(QByteArray()));
    if (hashes.size() == 1) return formatHash(hashes.front());

    size_t width = 1;
    while (width < hashes.size())
        width *= 2;
    std::vector<QByteArray> level = hashes;
    level.resize(width, QByteArray(kDigestLength, '\0'));
    while (level.size() > 1) {
        std::vector<QByteArray> next;
        next.reserve(level.size() / 2);
        for (size_t i = 0; i < level.size(); i += 2)
            next.push_back(calculateHash(level[i] + level[i + 1]));
        level = std::move(next);
    }
    return formatHash(level.front());
}

QByteArray HashMapHash::calculateBlockHash(QByteArrayView block)
{
    // An empty digest is never equal to a hashmap entry.
    const DigestContext context(EVP_MD_CTX_new());
    if (!context) return QByteArray();
    BlockDigester digester(context.get());
    if (!digester.begin() || !digester.add(block.data(), block.size())) return QByteArray();
    return digester.finish();
}

QByteArray HashMapHash::calculateHash(const QByteArray& bytes)
{
    QByteArray digest(kDigestLength, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()),
               reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(), nullptr);
    return digest;
}

QString HashMapHash::formatHash(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}
