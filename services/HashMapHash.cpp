#include "services/HashMapHash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <QFile>

namespace {

constexpr qsizetype kDigestLength = 32;
// Blocks are hashed as they stream in pieces of this size, small enough to stay in the
// CPU's cache between the read and the digest.
constexpr qint64 kReadChunk = 256 * 1024;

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

} // namespace

std::optional<std::vector<QByteArray>> HashMapHash::calculateObjectHashMap(const QString& path,
                                                                           const QString& blockHash,
                                                                           qint64 blockSize,
                                                                           quint64* bytesHashed)
{
    Q_UNUSED(blockHash);
    if (blockSize <= 0) return std::nullopt;
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    DigestContext context(EVP_MD_CTX_new());
    if (!context) return std::nullopt;
    const qint64 bufferSize = std::min(blockSize, kReadChunk);
    const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bufferSize));
    std::vector<QByteArray> hashes;
    quint64 totalBytes = 0;
    bool atEnd = false;
    while (!atEnd) {
        if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
        qint64 blockBytes = 0;
        qint64 heldZeros = 0; // trailing zeros seen so far, hashed only if data follows
        while (blockBytes < blockSize) {
            const qint64 got =
                readSome(file.get(), buffer.get(), std::min(bufferSize, blockSize - blockBytes));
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
    if (bytesHashed) *bytesHashed = totalBytes;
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
