#include "services/HashMapHash.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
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
// Larger blocks are streamed on the calling thread, so that a container with huge blocks
// never holds several of them in memory at once.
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

// Reads up to size bytes, retrying after interruptions; -1 on a read error.
qint64 readSome(int fd, char* buffer, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Feeds count zero bytes held back from earlier pieces of the block.
bool feedZeros(EVP_MD_CTX* context, qint64 count)
{
    static const char kZeros[kReadChunk] = {};
    while (count > 0) {
        const qint64 piece = std::min(count, kReadChunk);
        if (EVP_DigestUpdate(context, kZeros, static_cast<size_t>(piece)) != 1) return false;
        count -= piece;
    }
    return true;
}

// Streams each block through the digest in pieces, so that memory stays at one piece.
std::optional<std::vector<QByteArray>> hashOnThisThread(int fd, qint64 blockSize,
                                                        quint64& totalBytes)
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context) return std::nullopt;
    const qint64 bufferSize = std::min(blockSize, kReadChunk);
    const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bufferSize));
    std::vector<QByteArray> hashes;
    totalBytes = 0;
    bool atEnd = false;
    while (!atEnd) {
        if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
        qint64 blockBytes = 0;
        qint64 heldZeros = 0; // trailing zeros seen so far, hashed only if data follows
        while (blockBytes < blockSize) {
            const qint64 got =
                readSome(fd, buffer.get(), std::min(bufferSize, blockSize - blockBytes));
            if (got < 0) return std::nullopt;
            if (got == 0) {
                atEnd = true;
                break;
            }
            blockBytes += got;
            const qsizetype end = endWithoutTrailingZeros(buffer.get(), got);
            if (end == 0) {
                heldZeros += got;
                continue;
            }
            if (!feedZeros(context.get(), heldZeros) ||
                EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(end)) != 1)
                return std::nullopt;
            heldZeros = got - end;
        }
        if (blockBytes == 0) break;
        totalBytes += static_cast<quint64>(blockBytes);
        QByteArray digest(kDigestLength, Qt::Uninitialized);
        if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()),
                               nullptr) != 1)
            return std::nullopt;
        hashes.push_back(std::move(digest));
    }
    return hashes;
}

// Fills the buffer up to size bytes unless the file ends first; -1 on a read error.
qint64 readBlock(int fd, char* buffer, qint64 size)
{
    qint64 filled = 0;
    while (filled < size) {
        const qint64 got = readSome(fd, buffer + filled, std::min(size - filled, kReadChunk));
        if (got < 0) return -1;
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// The blocks handed from the reader to the workers. Shared with the workers, which may
// still hold it for a moment after the reader saw them finish.
struct ParallelHashing
{
    struct Block
    {
        std::size_t index = 0;
        std::unique_ptr<char[]> data;
        qint64 size = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;            // any of the fields below changed
    std::deque<Block> filled;                   // read, waiting for a worker; guarded by mutex
    std::vector<std::unique_ptr<char[]>> spare; // buffers to read into; guarded by mutex
    std::size_t buffersMade = 0;                // guarded by mutex
    std::vector<QByteArray> digests;            // by block index; guarded by mutex
    bool readingDone = false;                   // guarded by mutex
    bool failed = false;                        // guarded by mutex
    unsigned running = 0;                       // workers not yet finished; guarded by mutex
};

// Takes the first filled block and hashes it with the lock released; the lock is held
// again on return. Call with a filled block waiting.
void hashFirstFilledBlock(ParallelHashing& state, std::unique_lock<std::mutex>& lock)
{
    ParallelHashing::Block block = std::move(state.filled.front());
    state.filled.pop_front();
    lock.unlock();
    QByteArray digest(kDigestLength, Qt::Uninitialized);
    const qsizetype end = endWithoutTrailingZeros(block.data.get(), block.size);
    const bool hashed = EVP_Digest(block.data.get(), static_cast<size_t>(end),
                                   reinterpret_cast<unsigned char*>(digest.data()), nullptr,
                                   EVP_sha256(), nullptr) == 1;
    lock.lock();
    if (hashed)
        state.digests[block.index] = std::move(digest);
    else
        state.failed = true;
    state.spare.push_back(std::move(block.data));
    state.changed.notify_all();
}

void hashBlocks(const std::shared_ptr<ParallelHashing>& shared)
{
    ParallelHashing& state = *shared;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(
            lock, [&] { return state.failed || state.readingDone || !state.filled.empty(); });
        if (state.failed || state.filled.empty()) break;
        hashFirstFilledBlock(state, lock);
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

// One reader, this thread, reads the blocks in file order (the disk sees one sequential
// stream) while workers on the pool hash them; at most two buffers per worker are in use.
std::optional<std::vector<QByteArray>> hashInParallel(int fd, qint64 blockSize, unsigned workers,
                                                      quint64& totalBytes)
{
    const auto shared = std::make_shared<ParallelHashing>();
    ParallelHashing& state = *shared;
    const std::size_t maximumBuffers = 2 * static_cast<std::size_t>(workers);
    state.running = workers;
    for (unsigned i = 0; i < workers; ++i)
        GrowingThreadPool::global().start([shared] { hashBlocks(shared); });

    totalBytes = 0;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] {
            return state.failed || !state.spare.empty() || state.buffersMade < maximumBuffers;
        });
        if (state.failed) break;
        std::unique_ptr<char[]> buffer;
        if (!state.spare.empty()) {
            buffer = std::move(state.spare.back());
            state.spare.pop_back();
        } else {
            buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(blockSize));
            ++state.buffersMade;
        }
        lock.unlock();
        const qint64 got = readBlock(fd, buffer.get(), blockSize);
        lock.lock();
        if (got < 0) {
            state.failed = true;
            break;
        }
        if (got == 0) break;
        totalBytes += static_cast<quint64>(got);
        state.filled.push_back({state.digests.size(), std::move(buffer), got});
        state.digests.emplace_back();
        state.changed.notify_all();
        if (got < blockSize) break;
    }
    state.readingDone = true;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.running == 0; });
    if (state.failed) return std::nullopt;
    return std::move(state.digests);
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
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const unsigned workers = std::min(
        {usableProcessors(), kMaximumWorkers,
         static_cast<unsigned>(std::min<qint64>(status.st_size / blockSize + 1, kMaximumWorkers))});
    std::optional<std::vector<QByteArray>> hashes;
    quint64 totalBytes = 0;
    if (workers > 1 && status.st_size >= kParallelMinimumBytes &&
        blockSize <= kParallelMaximumBlockSize)
        hashes = hashInParallel(file.get(), blockSize, workers, totalBytes);
    else
        hashes = hashOnThisThread(file.get(), blockSize, totalBytes);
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
