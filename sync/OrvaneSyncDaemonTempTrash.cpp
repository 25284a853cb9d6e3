#include "sync/OrvaneSyncDaemon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "services/OrvaneUtilities.h"

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString errorText(int error)
{
    return qt_error_string(error);
}

// Gives the finished file at from the name to, replacing nothing there.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link refuses a taken name just the same.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

// Copies one regular file, with its date, to a new file (never over one), syncs it and checks
// the copy. The bytes go to a hidden file beside the destination and reach its name only
// whole: a copy cut short by a crash or a full disk never stands there as the file. The scan
// passes over such a leftover (its name ends like the HTTP client's partial files).
bool copyFileExactly(const QString& from, const QString& to, QString* error)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error) *error = errorText(errno);
        return false;
    }
    struct stat info{};
    ::fstat(in, &info);
    const QByteArray destination = native(to);
    // Fails early, and without a trace, when the name is taken.
    struct stat taken{};
    if (::lstat(destination.constData(), &taken) == 0) {
        if (error) *error = errorText(EEXIST);
        ::close(in);
        return false;
    }
    static const QByteArray kSuffix = QByteArrayLiteral(".orvane-partial");
    QByteArray partial = native(QFileInfo(to).path()) + "/.orvane-copy-XXXXXX" + kSuffix;
    const int out = ::mkostemps(partial.data(), int(kSuffix.size()), O_CLOEXEC);
    if (out < 0) {
        if (error) *error = errorText(errno);
        ::close(in);
        return false;
    }
    ::fchmod(out, info.st_mode & 0777);
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += wrote;
        }
        if (!ok) break;
    }
    // A move across file systems must keep the date, as a rename does: the record that
    // follows the file describes it by its size and date.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (ok) ::futimens(out, times);
    if (ok && ::fsync(out) != 0) ok = false;
    int saved = ok ? 0 : errno;
    ::close(out);
    ::close(in);
    const QString partialPath = QFile::decodeName(partial);
    if (ok) {
        QFile a(from);
        QFile b(partialPath);
        ok = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly);
        while (ok && !a.atEnd())
            ok = a.read(1 << 16) == b.read(1 << 16);
        ok = ok && b.atEnd();
    }
    if (ok && !renameWithoutReplacing(partial, destination)) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        if (error) *error = saved ? errorText(saved) : QStringLiteral("The copy differs");
        QFile::remove(partialPath);
    }
    return ok;
}

// Copies a tree (folders and regular files) to a new place.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    struct stat info{};
    if (::lstat(native(from).constData(), &info) != 0) {
        if (error) *error = errorText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) return copyFileExactly(from, to, error);
    if (::mkdir(native(to).constData(), info.st_mode & 07777) != 0) {
        if (error) *error = errorText(errno);
        return false;
    }
    const QStringList entries =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (!copyTree(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry, error))
            return false;
    return true;
}

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

bool OrvaneSyncDaemon::isUnderFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) return false;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

bool OrvaneSyncDaemon::moveItem(const QString& from, const QString& to, QString* error)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    const int failure = errno;
    if (failure != EXDEV) {
        if (error) *error = errorText(failure);
        return false;
    }
    // The sync folder and the data folder may lie on different file systems.
    if (!copyTree(from, to, error)) {
        removeTree(to);
        return false;
    }
    if (!removeTree(from)) {
        if (error) *error = QStringLiteral("The original could not be removed");
        removeTree(to);
        return false;
    }
    return true;
}

bool OrvaneSyncDaemon::stillAsDecided(const QString& path,
                                      const std::optional<OrvaneLocalObjectState>& decidedOn)
{
    if (!decidedOn) return true;
    struct stat info{};
    const bool present = ::lstat(native(path).constData(), &info) == 0;
    if (decidedOn->isDirectory()) return present && S_ISDIR(info.st_mode);
    if (!decidedOn->exists()) return !present;
    if (!present || !S_ISREG(info.st_mode)) return false;
    OrvaneLocalObjectState probe = *decidedOn;
    probe.setFilePath(path);
    return !probe.isModified();
}

bool OrvaneSyncDaemon::moveToTempTrashFile(const QString& filePath, const QString&,
                                           const QelOrvaneContainer& orvaneContainer)
{
    const QString trash = tempTrashDirPath();
    if (trash.isEmpty()) return false;
    struct stat info{};
    const bool present = ::lstat(native(filePath).constData(), &info) == 0;
    const QString root = directoryPath();
    if (!present) return true;
    if (!isUnderFolder(filePath, root) || filePath == root) return false;
    const QString trashPath = trash + filePath.mid(root.size());
    const QString trashParent = QFileInfo(trashPath).path();
    const bool isDirectory = S_ISDIR(info.st_mode);

    QStringList below;
    if (isDirectory) {
        if (::access(native(filePath).constData(), R_OK | X_OK) != 0) {
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Directory Contents Error"),
                QStringLiteral("Cannot get contents of directory at '%1'").arg(filePath),
                errorText(errno));
            return false;
        }
        QDirIterator it(filePath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            below.append(it.next().mid(filePath.size() + 1));
    }
    QString error;
    if (!OrvaneUtilities::safeCreateDirectory(trashParent, &error)) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Create Directory Error"),
            QStringLiteral("Cannot create directory at '%1'").arg(trashParent),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return false;
    }
    if (!moveItem(filePath, trashPath, &error)) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Move File Error"),
            QStringLiteral("Cannot move file at '%1' to '%2'").arg(filePath, trashPath),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return false;
    }

    const QString blockHash = orvaneContainer.blockHash().value_or(QString());
    const quint64 blockSize = orvaneContainer.blockSize();
    QList<QPair<QString, QString>> moves{{filePath, trashPath}};
    for (const QString& relative : below)
        moves.append({filePath + QLatin1Char('/') + relative, trashPath + QLatin1Char('/') + relative});
    for (const auto& [oldPath, newPath] : moves) {
        std::optional<OrvaneLocalObjectState> record;
        {
            std::lock_guard lock(m_stateLock);
            const auto found = m_currentLocalObjectStates.find(oldPath);
            if (found != m_currentLocalObjectStates.end()) {
                record = *found;
                m_currentLocalObjectStates.erase(found);
            }
        }
        if (record) {
            record->setFilePath(newPath);
        } else {
            // Hashed outside the lock.
            record = OrvaneLocalObjectState::localObjectStateWithFile(newPath, blockHash, blockSize);
        }
        setCurrentState(newPath, *record);
    }
    return true;
}

bool OrvaneSyncDaemon::findLocalCopyForObjectWithHash(const std::optional<QString>& hash,
                                                      const QString& forFile,
                                                      std::optional<quint64> bytes)
{
    if (!hash || hash->size() != OrvaneLocalObjectState::kHashLength) return false;
    const QString root = directoryPath();
    const QString trash = tempTrashDirPath();
    QStringList keys;
    {
        std::lock_guard lock(m_stateLock);
        keys.reserve(m_currentLocalObjectStates.size());
        for (auto state = m_currentLocalObjectStates.cbegin();
             state != m_currentLocalObjectStates.cend(); ++state)
            keys.append(state.key().toString());
    }
    for (const QString& key : keys) {
        const std::optional<OrvaneLocalObjectState> record = currentState(key);
        if (!record || record->isDirectory() || record->hash() != hash) continue;
        if (bytes && record->fileSize() != bytes) continue;
        const QFileInfo info(key);
        if (!info.isFile() || info.isSymLink()) continue;
        // Only while the file is still what its record was made from.
        OrvaneLocalObjectState probe = *record;
        probe.setFilePath(key);
        if (probe.isModified()) continue;
        QString error;
        if (isUnderFolder(key, root)) {
            if (copyFileExactly(key, forFile, &error)) return true;
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Copy File Error"),
                QStringLiteral("Cannot copy file at '%1' to '%2'").arg(key, forFile),
                error.isEmpty() ? std::nullopt : std::optional<QString>(error));
            continue;
        }
        if (!isUnderFolder(key, trash)) continue;
        if (moveItem(key, forFile, &error)) {
            std::lock_guard lock(m_stateLock);
            const auto found = m_currentLocalObjectStates.find(key);
            if (found != m_currentLocalObjectStates.end()) {
                OrvaneLocalObjectState moved = *found;
                m_currentLocalObjectStates.erase(found);
                moved.setFilePath(forFile);
                m_currentLocalObjectStates.insert(forFile, moved);
            }
            return true;
        }
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Move File Error"),
            QStringLiteral("Cannot move file at '%1' to '%2'").arg(key, forFile),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    }
    return false;
}

void OrvaneSyncDaemon::emptyTempTrash()
{
    const QString trash = tempTrashDirPath();
    if (trash.isEmpty()) return;
    QDir folder(trash);
    if (!folder.exists() || ::access(native(trash).constData(), R_OK | X_OK) != 0) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Directory Contents Error"),
            QStringLiteral("Cannot get contents of directory at '%1'").arg(trash), std::nullopt);
        return;
    }
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString path = trash + QLatin1Char('/') + entry;
        if (!removeTree(path))
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Remove File Error"),
                QStringLiteral("Cannot remove file at '%1'").arg(path), std::nullopt);
    }
}
