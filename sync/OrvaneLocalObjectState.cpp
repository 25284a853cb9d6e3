#include "sync/OrvaneLocalObjectState.h"

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include "services/HashMapHash.h"
#include "services/archive/KeyedArchiver.h"
#include "services/archive/KeyedUnarchiver.h"
#include "services/OrvaneUtilities.h"

// The temporary file of a download, shared by the copies of one state. The last copy to let
// go deletes the file, unless it was told to keep it.
class OrvaneLocalObjectState::TmpFile
{
public:
    explicit TmpFile(QString path) : m_path(std::move(path)) {}
    ~TmpFile()
    {
        if (m_keep.load()) return;
        const QFileInfo info(m_path);
        if (!OrvaneUtilities::itemExists(info)) return;
        QFile file(m_path);
        if (!file.remove())
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Remove File Error"),
                QStringLiteral("Cannot remove file at '%1'").arg(m_path), file.errorString());
    }
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    const QString m_path;
    std::atomic<bool> m_keep{false};
};

namespace {

struct Attributes
{
    std::optional<QDateTime> date;
    std::optional<quint64> size;
};

// The item's attributes, a final symbolic link not followed; none when it cannot be read.
Attributes attributesOf(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {QDateTime::fromMSecsSinceEpoch(OrvaneLocalObjectState::modifiedMsOf(info), Qt::UTC),
            quint64(info.st_size)};
}

} // namespace

OrvaneLocalObjectState OrvaneLocalObjectState::localObjectState()
{
    return {};
}

OrvaneLocalObjectState OrvaneLocalObjectState::localObjectStateWithFile(const QString& filePath,
                                                                        const QString& blockHash,
                                                                        quint64 blockSize)
{
    return hashFile(filePath, blockHash, blockSize).state;
}

OrvaneLocalObjectState::HashedFile
OrvaneLocalObjectState::hashFile(const QString& filePath, const QString& blockHash,
                                 quint64 blockSize)
{
    Q_UNUSED(blockHash);
    HashedFile result;
    OrvaneLocalObjectState& state = result.state;
    state.m_filePath = filePath;
    const QByteArray native = QFile::encodeName(filePath);
    struct stat seen
    {
    };
    if (::lstat(native.constData(), &seen) != 0) return result;
    state.m_isDirectory = S_ISDIR(seen.st_mode);
    if (state.m_isDirectory) return result;

    if (!S_ISREG(seen.st_mode)) {
        // Only a regular file has content to hash; a link is never followed out of the
        // folder, and opening a pipe would block.
        result.outcome = HashedFile::Outcome::Unreadable;
        return result;
    }
    const int descriptor =
        ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) {
        result.outcome = HashedFile::Outcome::Unreadable;
        return result;
    }
    struct stat before
    {
    };
    const bool opened = ::fstat(descriptor, &before) == 0 && S_ISREG(before.st_mode);
    // Replaced between the look and the open: not the file the path named a moment ago.
    if (!opened || FileIdentity::of(before) != FileIdentity::of(seen)) {
        ::close(descriptor);
        result.outcome = opened ? HashedFile::Outcome::Changed : HashedFile::Outcome::Unreadable;
        return result;
    }
    quint64 bytesHashed = 0;
    const auto hashes = HashMapHash::calculateObjectHashMapOfDescriptor(
        descriptor, qint64(blockSize), &bytesHashed);
    struct stat after
    {
    };
    const bool readAfter = ::fstat(descriptor, &after) == 0;
    ::close(descriptor);
    if (!hashes) {
        result.outcome = HashedFile::Outcome::Unreadable;
        state.setHash(std::nullopt);
        return result;
    }
    state.setHash(HashMapHash::calculateHashMapHash(*hashes));
    QStringList texts;
    texts.reserve(qsizetype(hashes->size()));
    for (const QByteArray& hash : *hashes)
        texts.append(HashMapHash::formatHash(hash));
    state.m_blockHashes = texts;
    state.m_fileIdentity = FileIdentity::of(before);
    // The snapshot setHash took (through the path) must be the one the hashes were read
    // from, and the path must still name the file that was read.
    const auto dateOf = [](const struct stat& info) {
        return QDateTime::fromMSecsSinceEpoch(modifiedMsOf(info), Qt::UTC);
    };
    struct stat now
    {
    };
    const bool pathStill =
        ::lstat(native.constData(), &now) == 0 && FileIdentity::of(now) == FileIdentity::of(before);
    if (!readAfter || !pathStill || quint64(after.st_size) != quint64(before.st_size) ||
        dateOf(after) != dateOf(before) || state.m_fileModificationDate != dateOf(before) ||
        state.m_fileSize != quint64(before.st_size) || quint64(before.st_size) != bytesHashed)
        result.outcome = HashedFile::Outcome::Changed;
    return result;
}

OrvaneLocalObjectState::FileIdentity
OrvaneLocalObjectState::FileIdentity::of(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

OrvaneLocalObjectState
OrvaneLocalObjectState::localObjectStateWithHash(const std::optional<QString>& hash, bool directory)
{
    OrvaneLocalObjectState state;
    if (directory)
        state.m_isDirectory = true;
    else if (hash && hash->size() == kHashLength)
        state.setHash(hash);
    return state;
}

void OrvaneLocalObjectState::setIsDirectory(bool isDirectory)
{
    m_isDirectory = isDirectory;
    if (!isDirectory) return;
    setHash(std::nullopt);
    m_isDirectory = true;
    setTmpFilePath(std::nullopt);
}

void OrvaneLocalObjectState::setHash(const std::optional<QString>& hash)
{
    m_hash = hash && hash->size() == kHashLength ? hash : std::nullopt;
    // A file's hash: a state holding one describes a file, never a directory.
    if (m_hash) m_isDirectory = false;
    m_blockHashes.reset();
    if (!m_filePath) {
        m_fileModificationDate.reset();
        m_fileSize.reset();
        return;
    }
    const Attributes attributes = attributesOf(*m_filePath);
    m_fileModificationDate = attributes.date;
    m_fileSize = attributes.size;
}

std::optional<QString> OrvaneLocalObjectState::tmpFilePath() const
{
    if (!m_tmpFile) return std::nullopt;
    return m_tmpFile->path();
}

void OrvaneLocalObjectState::setTmpFilePath(const std::optional<QString>& tmpFilePath)
{
    if (m_tmpFile && tmpFilePath && *tmpFilePath == m_tmpFile->path()) return;
    m_tmpFile = tmpFilePath ? std::make_shared<TmpFile>(*tmpFilePath) : nullptr;
}

void OrvaneLocalObjectState::setFileModificationDate(const std::optional<QDateTime>& date)
{
    m_fileModificationDate =
        date && date->isValid() ? std::optional<QDateTime>(archivePrecision(*date)) : std::nullopt;
}

bool OrvaneLocalObjectState::isModified() const
{
    if (!m_filePath) return true;
    struct stat info{};
    if (::lstat(QFile::encodeName(*m_filePath).constData(), &info) != 0) return true;
    return isModifiedComparedTo(quint64(info.st_size), modifiedMsOf(info));
}

bool OrvaneLocalObjectState::isModifiedComparedTo(quint64 size, qint64 modifiedMs) const
{
    if (!m_fileSize || !m_fileModificationDate || !m_filePath) return true;
    return size != *m_fileSize || modifiedMs != m_fileModificationDate->toMSecsSinceEpoch();
}

qint64 OrvaneLocalObjectState::modifiedMsOf(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool OrvaneLocalObjectState::isEqualToState(const OrvaneLocalObjectState& other) const
{
    if (m_isDirectory || other.m_isDirectory) return m_isDirectory && other.m_isDirectory;
    if (!exists() || !other.exists()) return !exists() && !other.exists();
    // A block's hash leaves its trailing zero bytes out, so "abc" and "abc\0" share a top
    // hash: the size tells them apart (where both sides know it).
    if (m_fileSize && other.m_fileSize && *m_fileSize != *other.m_fileSize) return false;
    return *m_hash == *other.m_hash;
}

QString OrvaneLocalObjectState::description() const
{
    const auto text = [](const std::optional<QString>& value) {
        return value ? *value : QStringLiteral("(null)");
    };
    return QStringLiteral("hash: %1, filePath: %2, isDirectory: %3, fileModificationDate: %4, "
                          "fileSize: %5")
        .arg(text(m_hash), text(m_filePath), QString::number(m_isDirectory ? 1 : 0),
             m_fileModificationDate
                 ? m_fileModificationDate->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                 : QStringLiteral("(null)"),
             m_fileSize ? QString::number(*m_fileSize) : QStringLiteral("(null)"));
}

void OrvaneLocalObjectState::keepTmpFile() const
{
    if (m_tmpFile) m_tmpFile->keep();
}

void OrvaneLocalObjectState::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("hash"), m_hash);
    coder.encodeString(QStringLiteral("filePath"), m_filePath);
    coder.encodeBool(QStringLiteral("isDirectory"), m_isDirectory);
    coder.encodeString(QStringLiteral("tmpFilePath"), tmpFilePath());
    coder.encodeDate(QStringLiteral("fileModificationDate"), m_fileModificationDate);
    coder.encodeValue(QStringLiteral("fileSize"), m_fileSize
                                                      ? KeyedArchiveValue::fromUnsigned(*m_fileSize)
                                                      : KeyedArchiveValue());
}

OrvaneLocalObjectState OrvaneLocalObjectState::initWithCoder(const KeyedUnarchiver& coder)
{
    // Applied in archive order; with no path yet, setHash takes no date, and the decoded
    // date and size are applied last, so the state holds exactly what was archived.
    OrvaneLocalObjectState state;
    state.setHash(coder.decodeString(QStringLiteral("hash")));
    state.setFilePath(coder.decodeString(QStringLiteral("filePath")));
    if (coder.decodeBool(QStringLiteral("isDirectory"))) {
        state.m_isDirectory = true;
        state.m_hash.reset();
    }
    state.setTmpFilePath(coder.decodeString(QStringLiteral("tmpFilePath")));
    state.setFileModificationDate(coder.decodeDate(QStringLiteral("fileModificationDate")));
    state.m_fileSize = coder.decodeValue(QStringLiteral("fileSize")).toUnsigned();
    return state;
}

KeyedArchiveValue OrvaneLocalObjectState::archivedValue() const
{
    KeyedArchiver coder(kClassName);
    encodeWithCoder(coder);
    return coder.object();
}

std::optional<OrvaneLocalObjectState>
OrvaneLocalObjectState::fromArchivedValue(const KeyedArchiveValue& value)
{
    const auto coder = KeyedUnarchiver::forObject(value, kClassName);
    if (!coder) return std::nullopt;
    return initWithCoder(*coder);
}

QDateTime OrvaneLocalObjectState::archivePrecision(const QDateTime& date)
{
    if (!date.isValid()) return date;
    return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
}
