/*
 * Prepares downloads of one object or a whole pseudo-directory: picks the local path, asks before
 * replacing, makes the folders and returns requests that are not yet started. The pseudo-directory
 * form lists the names, makes a folder for each directory entry and hands the other accepted names
 * to objectDataRequestWithOrvane, which readies the target folder and sets the destination. Remote
 * names pass through safeLocalPath before a path made from them is used on disk. A refused entry
 * is alerted and skipped, while a refused question or a failed listing ends the whole call.
 */
#include "services/OrvaneUtilities.h"

#include <cerrno>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/UserPrompt.h"

namespace {

void downloadErrorAlert(const QString& name)
{
    UserPrompt::alert(
        QStringLiteral("Download Error"),
        QStringLiteral("Cannot download '%1': its name is not a valid local file name").arg(name));
}

bool userAllowsReplacing(const QString& title, const QString& name)
{
    const QString text =
        QStringLiteral("A file or directory named '%1' already exists, do you want to replace it?")
            .arg(name);
    // Answers are numbered by button position, so only 0, "OK", allows replacing; anything else
    // counts as no.
    return UserPrompt::question(title, text, {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
}

QString fileExistsDescription()
{
    return QString::fromStdString(std::generic_category().message(EEXIST));
}

// Removes whatever non-directory stands at the path (a link itself, never its target); the
// reason on failure.
std::optional<QString> removeNonDirectory(const QString& path)
{
    QFile item(path);
    if (item.remove()) return std::nullopt;
    return item.errorString();
}

std::optional<QString> createDirectory(const QString& path)
{
    QString error;
    if (OrvaneUtilities::safeCreateDirectory(path, &error)) return std::nullopt;
    // safeCreateDirectory writes no reason when something other than a directory already stands at
    // the path, so the system's text for EEXIST fills the gap.
    return error.isEmpty() ? fileExistsDescription() : error;
}

// A directory at the path afterwards: used when there, made with its parents when nothing is
// there, put in place of anything else. The reason on failure.
std::optional<QString> makeDirectoryReady(const QString& path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a directory is used as it stands. A dangling link is no
    // directory but counts for itemExists, so it is removed and a real directory made.
    if (info.isDir()) return std::nullopt;
    if (OrvaneUtilities::itemExists(info)) {
        if (const auto error = removeNonDirectory(path)) return error;
    }
    return createDirectory(path);
}

// The folder of a directory entry inside the download; every failure is told and the walk
// goes on.
void makeEntryFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) return;
    if (OrvaneUtilities::itemExists(info)) {
        if (const auto error = removeNonDirectory(path)) {
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Remove File Error"),
                QStringLiteral("Cannot remove existing file at '%1'").arg(path), error);
            return;
        }
    }
    if (const auto error = createDirectory(path))
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Create Directory Error"),
            QStringLiteral("Cannot create directory at '%1'").arg(path), error);
}

// The part of a listed name below the pseudo-directory's prefix, or none when the name lies
// elsewhere or starts a new absolute path.
std::optional<QString> relativeName(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix)) return std::nullopt;
    const QString relative = name.mid(prefix.size());
    // With the prefix "photos/", "photos/2/a.jpg" gives "2/a.jpg", while "photos//a.jpg" leaves
    // "/a.jpg". That has to be refused here, since safeLocalPath drops one leading "/" and would
    // accept it as "a.jpg".
    if (relative.startsWith(QLatin1Char('/'))) return std::nullopt;
    return relative;
}

} // namespace

QelOrvaneObjectRequestPtr
OrvaneUtilities::objectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                             const QString& objectName,
                                             const ObjectDataRequestOptions& options)
{
    QString fileName =
        options.withNewFileName
            ? *options.withNewFileName
            : lastPathComponent(objectName) +
                  (objectName.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString());
    // Turning "/" into ":" leaves a single path component, so a new name such as "a/b" becomes the
    // file "a:b" and not "b" in a subfolder.
    fileName.replace(QLatin1Char('/'), QLatin1Char(':'));
    const std::optional<QString> filePath = safeLocalPath(options.toDirectory, fileName);
    if (!filePath) {
        downloadErrorAlert(options.withNewFileName.value_or(objectName));
        return nullptr;
    }

    // Asked before makeDirectoryReady touches the disk, so that Cancel leaves everything as it
    // was.
    if (options.checkIfExists && itemExists(QFileInfo(*filePath)) &&
        !userAllowsReplacing(QStringLiteral("File Exists"), fileName))
        return nullptr;

    // The target folder's own path may be taken by a file, which is then removed to make room for
    // the directory.
    if (const auto error = makeDirectoryReady(options.toDirectory)) {
        fileActionFailedAlertWithTitle(
            QStringLiteral("Removal Error"),
            QStringLiteral("Cannot remove existing file '%1'").arg(fileName), error);
        return nullptr;
    }

    const auto request = QelOrvaneObjectRequest::objectDataRequestWithOrvane(
        orvane, containerName, objectName, {.version = options.version});
    if (options.sharingAccount)
        request->setRequestUserFromDefaultTo(*options.sharingAccount, orvane);
    request->setDownloadDestinationPath(*filePath);
    request->setAllowResumeForFileDownloads(true);
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(QStringLiteral("fileName"), fileName);
    userInfo->set(QStringLiteral("filePath"), *filePath);
    request->setUserInfo(userInfo);
    return request;
}

std::optional<QList<QelOrvaneObjectRequestPtr>>
OrvaneUtilities::objectDataRequestsForSubdirWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const QString& toDirectory, bool checkIfExists, const std::optional<QString>& sharingAccount)
{
    const QString folderName = lastPathComponent(objectName);
    const std::optional<QString> localFolder = safeLocalPath(toDirectory, folderName);
    if (!localFolder) {
        downloadErrorAlert(objectName);
        return std::nullopt;
    }
    // The question and the listing both come before the folder is made, so a refusal or a failed
    // listing leaves nothing new on disk.
    if (checkIfExists && itemExists(QFileInfo(*localFolder)) &&
        !userAllowsReplacing(QStringLiteral("File exists"), folderName))
        return std::nullopt;

    const auto entries =
        objectsForSubdirWithOrvane(orvane, containerName, objectName, std::nullopt, sharingAccount);
    if (!entries) return std::nullopt;

    if (const auto error = createDirectory(*localFolder))
        fileActionFailedAlertWithTitle(
            QStringLiteral("Create Directory Error"),
            QStringLiteral("Cannot create directory at '%1'").arg(toDirectory), error);

    // Names are cut at the prefix the listing was asked with, so that a name given without
    // its "/" leaves no leading "/" on the parts below it.
    const QString prefix = subdirPrefix(objectName);
    QList<QelOrvaneObjectRequestPtr> requests;
    for (const QelOrvaneObjectPtr& entry : *entries) {
        const QString name = entry->name().value_or(QString());
        const std::optional<QString> relative = relativeName(name, prefix);
        const bool isDirectory = isContentTypeDirectory(entry->contentType());
        // A directory object named like the pseudo-directory itself is the local folder.
        if (isDirectory && relative && relative->isEmpty()) continue;
        const std::optional<QString> localPath =
            relative ? safeLocalPath(*localFolder, *relative) : std::nullopt;
        if (!localPath) {
            downloadErrorAlert(name);
            continue;
        }
        // A directory entry is only a folder to make and gets no request; this way folders without
        // files appear locally too.
        if (isDirectory) {
            makeEntryFolder(*localPath);
            continue;
        }

        const QString fileName = fileNameOfPath(*relative);
        // For "2024/may/a.jpg" the file name takes 5 of the 14 characters, which leaves
        // "2024/may/". When nothing lies between, the folder itself is used, because safeLocalPath
        // refuses an empty name.
        const QString between = relative->left(relative->size() - fileName.size());
        const std::optional<QString> directory =
            between.isEmpty() ? localFolder : safeLocalPath(*localFolder, between);
        if (!directory) {
            downloadErrorAlert(name);
            continue;
        }
        const auto request = objectDataRequestWithOrvane(
            orvane, containerName, name,
            {.toDirectory = *directory, .sharingAccount = sharingAccount});
        if (!request) continue;
        // Relies on objectDataRequestWithOrvane having attached the user info already; the size is
        // added here because only the listing entry knows it.
        request->userInfo()->set(QStringLiteral("bytes"), entry->bytes());
        requests.append(request);
    }
    // The list may be empty, for instance when only directories were listed; std::nullopt is kept
    // for a refused folder name, a refused question and a failed listing.
    return requests;
}
