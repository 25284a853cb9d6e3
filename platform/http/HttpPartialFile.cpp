#include "platform/http/HttpPartialFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {
constexpr qsizetype kMaxRecordSize = 4096;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

HttpPartialFile::Identity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// A regular file of this user: another user's file, even a hard link to one of ours, is never
// written or trusted.
bool isOwnRegularFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Opens an existing name without following a link and without blocking on a FIFO; -1 unless it
// is a regular file of this user (with the expected identity when one is given).
int openOwn(const QString& path, int flags, const HttpPartialFile::Identity* expected,
            struct stat* info)
{
    const int fd = ::open(encoded(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, info) != 0 || !isOwnRegularFile(*info) ||
        (expected && identityOf(*info) != *expected)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // Writes to a regular file never block; the flag only kept the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Unlinks whatever stands at path (never what a link points to), then makes a new file there.
int createFresh(const QString& path, mode_t mode)
{
    const QByteArray name = encoded(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) return -1;
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::FILE* streamFor(int fd, const char* mode)
{
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}
} // namespace

std::FILE* HttpPartialFile::create(const QString& path, Identity* identity)
{
    // The usual mode of a new file: the finished download keeps it.
    const int fd = createFresh(path, 0666);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    if (identity) *identity = identityOf(info);
    return streamFor(fd, "wb");
}

std::FILE* HttpPartialFile::reopen(const QString& path, const Identity& expected)
{
    struct stat info = {};
    const int fd = openOwn(path, O_WRONLY, &expected, &info);
    return fd < 0 ? nullptr : streamFor(fd, "wb");
}

std::optional<qint64> HttpPartialFile::keptSize(const QString& path, const Identity& expected)
{
    struct stat info = {};
    const int fd = openOwn(path, O_RDONLY, &expected, &info);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return static_cast<qint64>(info.st_size);
}

bool HttpPartialFile::exists(const QString& path)
{
    struct stat info = {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

std::optional<HttpPartialFile::Record> HttpPartialFile::readRecord(const QString& path)
{
    struct stat info = {};
    const int fd = openOwn(path, O_RDONLY, nullptr, &info);
    if (fd < 0) return std::nullopt;
    QByteArray text(kMaxRecordSize, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got < 0) return std::nullopt;
    text.truncate(got);

    // "<validator>\n<device> <inode>\n"
    const QList<QByteArray> lines = text.split('\n');
    Record record;
    record.validator = QString::fromUtf8(lines.value(0)).trimmed();
    const QList<QByteArray> numbers = lines.value(1).trimmed().split(' ');
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = numbers.value(0).toULongLong(&deviceOk);
    const qulonglong inode = numbers.value(1).toULongLong(&inodeOk);
    if (numbers.size() == 2 && deviceOk && inodeOk)
        record.identity = Identity{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
    return record;
}

bool HttpPartialFile::writeRecord(const QString& path, const Record& record)
{
    QByteArray text = record.validator.toUtf8() + '\n';
    if (record.identity)
        text += QByteArray::number(static_cast<qulonglong>(record.identity->device)) + ' ' +
                QByteArray::number(static_cast<qulonglong>(record.identity->inode)) + '\n';
    const int fd = createFresh(path, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.constData(), text.size()) == text.size();
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    ::unlink(encoded(path).constData());
    return false;
}

bool HttpPartialFile::moveOnto(const QString& partial, const Identity& identity,
                               const QString& destination, QString* reason)
{
    struct stat info = {};
    const QByteArray from = encoded(partial);
    if (::lstat(from.constData(), &info) != 0) {
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!isOwnRegularFile(info) || identityOf(info) != identity) {
        if (reason) *reason = QStringLiteral("the partial file was replaced by another file");
        return false;
    }
    if (std::rename(from.constData(), encoded(destination).constData()) != 0) {
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
