/*
 * Covers the local file side: inspecting, creating and emptying paths, finding content types, and
 * turning remote names into local paths. Changes to the disk use std::filesystem with error codes,
 * so failures come back as values that are handed to the caller or shown as an alert. Code that
 * must notice dangling links goes through itemExists. safeLocalPath decides whether a remote name
 * may become a path below a folder at all.
 */
#include "services/OrvaneUtilities.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString errorText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

void reportFailure(const QString& title, const QString& messageFormat, const QString& path,
                   const std::error_code& error)
{
    OrvaneUtilities::fileActionFailedAlertWithTitle(title, messageFormat.arg(path),
                                                    errorText(error));
}

QString withTrailingSlash(const QString& folder)
{
    // The root "/" must stay as it is: no canonical path starts with "//", so isInside would
    // answer false for everything below the root.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool isInside(const QString& path, const QString& folder)
{
    // The added "/" makes the match end at a whole component, so "/data/dl2" is not inside
    // "/data/dl".
    return path == folder || path.startsWith(withTrailingSlash(folder));
}

} // namespace

bool OrvaneUtilities::itemExists(const QFileInfo& info)
{
    // exists() follows a link and is false when its target is gone; isSymLink still sees the link
    // itself.
    return info.exists() || info.isSymLink();
}

quint64 OrvaneUtilities::bytesOfFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? static_cast<quint64>(info.size()) : 0;
}

std::optional<QString> OrvaneUtilities::contentTypeOfFile(const QString& path, QString* error)
{
    Q_UNUSED(error);
    const QFileInfo info(path);
    if (!itemExists(info)) return std::nullopt;
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // The database answers the default type for names it does not know.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name();
}

bool OrvaneUtilities::safeCreateDirectory(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // For a non-directory this returns false with *error untouched, so callers have to supply
    // their own reason.
    if (itemExists(info)) return info.isDir();
    std::error_code failure;
    std::filesystem::create_directories(nativePath(path), failure);
    if (failure) {
        if (error) *error = errorText(failure);
        return false;
    }
    // A fresh QFileInfo is needed, as the first one may still hold what it read before the
    // directory was made.
    return QFileInfo(path).isDir();
}

void OrvaneUtilities::removeContentsAtPath(const QString& path, bool andDirectory)
{
    const std::filesystem::path target = nativePath(path);
    std::error_code failure;
    // The link itself is examined, not its target, so a link to a directory is handled like a
    // file: the link goes and the directory's contents stay.
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, failure);
    if (failure || !std::filesystem::exists(status)) return;

    if (!std::filesystem::is_directory(status)) {
        if (!std::filesystem::remove(target, failure) || failure)
            reportFailure("Remove File Error", "Cannot remove file at '%1'", path, failure);
        return;
    }

    // The whole listing is taken before anything is removed from it.
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator listing(target, failure);
    for (; !failure && listing != std::filesystem::directory_iterator(); listing.increment(failure))
        entries.push_back(listing->path());
    if (failure) {
        reportFailure("Directory Contents Error", "Cannot get contents of directory at '%1'", path,
                      failure);
        // A listing that broke off is dropped whole, so nothing found before the failure is
        // removed.
        entries.clear();
    }
    for (const std::filesystem::path& entry : entries) {
        std::error_code entryFailure;
        std::filesystem::remove_all(entry, entryFailure);
        if (entryFailure)
            reportFailure("Remove File Error", "Cannot remove file at '%1'", fromNative(entry),
                          entryFailure);
    }

    if (andDirectory) {
        std::error_code directoryFailure;
        // remove takes only an empty directory, so this fails with its own alert when an entry is
        // still inside.
        if (!std::filesystem::remove(target, directoryFailure) || directoryFailure)
            reportFailure("Remove Directory Error", "Cannot remove directory at '%1'", path,
                          directoryFailure);
    }
}

bool OrvaneUtilities::isContentTypeDirectory(const std::optional<QString>& contentType)
{
    if (!contentType) return false;
    for (const QLatin1StringView type :
         {QLatin1StringView("application/directory"), QLatin1StringView("application/folder")}) {
        // Parameters may follow a ";": "application/directory;charset=utf-8" matches,
        // "application/directory2" does not.
        if (*contentType == type ||
            (contentType->startsWith(type) && contentType->mid(type.size()).startsWith(';')))
            return true;
    }
    return false;
}

std::optional<QString> OrvaneUtilities::safeLocalPath(const QString& folder,
                                                      const QString& remoteRelativeName)
{
    if (folder.isEmpty() || remoteRelativeName.contains(QChar(u'\0'))) return std::nullopt;
    QString name = remoteRelativeName;
    // One "/" at each end is forgiven, so "/a/b/" is read as "a/b"; an empty name, "/" and "a//b"
    // leave an empty component and are refused.
    if (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    const QStringList components = name.split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String(".."))
            return std::nullopt;
    }

    const QString base = QDir::cleanPath(folder);
    const QString path = withTrailingSlash(base) + components.join('/');

    // A symbolic link already on disk could still lead out of the folder: where the
    // deepest existing part of the path really is decides.
    const QString realFolder = QFileInfo(base).canonicalFilePath();
    if (realFolder.isEmpty())
        return path; // nothing of the path exists yet, so no link can be on it
    QString deepest = base;
    QString prefix = base;
    // With "/data/dl/2024" a link to "/srv" and no "/srv/a.jpg", the name "2024/a.jpg" stops with
    // deepest at the link, which resolves to "/srv" and is refused. itemExists lets a dangling
    // link become deepest too, so it is not passed over as missing.
    for (const QString& component : components) {
        prefix = withTrailingSlash(prefix) + component;
        if (!itemExists(QFileInfo(prefix))) break;
        deepest = prefix;
    }
    const QString realDeepest = QFileInfo(deepest).canonicalFilePath();
    if (realDeepest.isEmpty() || !isInside(realDeepest, realFolder))
        return std::nullopt; // a dangling link, or one pointing outside
    return path;
}
