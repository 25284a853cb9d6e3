#include "services/OrvaneUtilities.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "services/HashMapHash.h"

namespace {

const QString kDirectoryContentType = QStringLiteral("application/directory");
const QString kDefaultContentType = QStringLiteral("application/octet-stream");
const QString kUploadErrorTitle = QStringLiteral("Upload Error");

QString joinedWithSlash(const QString& base, const QString& relative)
{
    if (base.isEmpty()) return relative;
    if (base.endsWith(QLatin1Char('/'))) return base + relative;
    return base + QLatin1Char('/') + relative;
}

// Only regular files are read: opening a FIFO or a device would block or never end.
std::optional<OrvaneUtilities::FileHashMap> hashFile(const QString& path, const QString& blockHash,
                                                     quint64 blockSize)
{
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (blockSize == 0 || blockSize > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    OrvaneUtilities::FileHashMap hashMap;
    auto hashes = HashMapHash::objectHashMapStrings(path, blockHash, static_cast<qint64>(blockSize),
                                                    &hashMap.bytes);
    if (!hashes) return std::nullopt;
    hashMap.hashes = std::move(*hashes);
    return hashMap;
}

QelOrvaneObjectRequestPtr
hashmapUploadRequest(const QelOrvane& orvane, const QString& containerName,
                     const QString& objectName, const QString& contentType, quint64 blockSize,
                     const QString& blockHash, const OrvaneUtilities::FileHashMap& hashMap,
                     const QString& fileName, const std::optional<QString>& sharingAccount)
{
    const auto request = QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
        orvane, containerName, objectName, {.contentType = contentType}, blockSize, blockHash,
        hashMap.hashes, hashMap.bytes);
    if (!request) return nullptr;
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(QStringLiteral("fileName"), fileName);
    userInfo->set(QStringLiteral("bytes"), hashMap.bytes);
    request->setUserInfo(userInfo);
    return request;
}

QelOrvaneObjectRequestPtr directoryObjectRequest(const QelOrvane& orvane,
                                                 const QString& containerName,
                                                 const QString& objectName, const QString& fileName,
                                                 const std::optional<QString>& sharingAccount)
{
    const auto request = QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
        orvane, containerName, objectName, {.contentType = kDirectoryContentType}, QByteArray());
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(QStringLiteral("fileName"), fileName);
    request->setUserInfo(userInfo);
    return request;
}

struct TreeEntry
{
    QString relativePath;
    bool isDirectory = false;
};

// Pre-order, names in byte order within a folder. Symbolic links are never followed: a link
// to a file outside the folder would upload that file's bytes. They go to links instead of
// entries; FIFOs, sockets and devices are left out. A name that is not valid UTF-8 has no
// object name: it goes to undecodable (as shown, with replacement characters) instead of
// entries, and a folder of that name is not entered. False, with the reason, when a folder
// cannot be read.
bool listTree(const std::filesystem::path& folder, const QString& relativeFolder,
              std::vector<TreeEntry>& entries, QStringList& undecodable, QStringList& links,
              std::error_code& error)
{
    namespace fs = std::filesystem;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.push_back(*it);
    if (error) return false;
    std::sort(children.begin(), children.end(), [](const auto& left, const auto& right) {
        return left.path().filename().native() < right.path().filename().native();
    });
    for (const fs::directory_entry& child : children) {
        const QByteArray native = QByteArray::fromStdString(child.path().filename().native());
        const QString name = QString::fromUtf8(native);
        const QString relative = joinedWithSlash(relativeFolder, name);
        std::error_code ignored;
        if (child.is_symlink(ignored)) {
            links.append(relative);
            continue;
        }
        const fs::file_status target = child.status(ignored);
        if (!fs::is_directory(target) && !fs::is_regular_file(target)) continue;
        if (name.toUtf8() != native) {
            undecodable.append(relative);
            continue;
        }
        if (fs::is_directory(target)) {
            entries.push_back({relative, true});
            if (!listTree(child.path(), relative, entries, undecodable, links, error)) return false;
        } else if (fs::is_regular_file(target)) {
            entries.push_back({relative, false});
        }
    }
    return true;
}

} // namespace

QString OrvaneUtilities::lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/")) return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString OrvaneUtilities::fileNameOfPath(const QString& path)
{
    const QString name = lastPathComponent(path);
    if (name == QLatin1String("/") || !path.endsWith(QLatin1Char('/'))) return name;
    return name + QLatin1Char('/');
}

QelOrvaneObjectRequestPtr OrvaneUtilities::objectBlockDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QelOrvaneObject& object,
    quint64 blockIndex, quint64 blockSize)
{
    const quint64 size = object.bytes();
    const std::optional<QString> name = object.name();
    if (!name || blockSize == 0 || size == 0) return nullptr;
    // Compared by block count, so that index x block size cannot overflow.
    const quint64 blockCount = (size - 1) / blockSize + 1;
    if (blockIndex >= blockCount) return nullptr;
    const quint64 start = blockIndex * blockSize;
    const quint64 end = start + std::min(blockSize, size - start) - 1;
    return QelOrvaneObjectRequest::objectDataRequestWithOrvane(
        orvane, containerName, *name,
        {.range = QStringLiteral("bytes=%1-%2").arg(start).arg(end), .ifMatch = object.hash()});
}

OrvaneUtilities::BlockIndexSet OrvaneUtilities::missingBlocksForFile(const LocalFile& file,
                                                                     quint64 blockSize,
                                                                     const QString& blockHash,
                                                                     const QStringList& withHashes)
{
    const std::optional<FileHashMap> local = hashFile(file.path(), blockHash, blockSize);
    const QStringList localHashes = local ? local->hashes : QStringList();
    BlockIndexSet missing;
    for (qsizetype index = 0; index < withHashes.size(); ++index)
        if (index >= localHashes.size() || localHashes[index] != withHashes[index])
            missing.insert(static_cast<quint64>(index));
    return missing;
}

QelOrvaneObjectRequestPtr OrvaneUtilities::writeObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteObjectDataRequestOptions& options)
{
    if (options.checkIfExists &&
        !proceedIfObjectExistsAtOrvane(orvane, containerName, objectName, options.sharingAccount))
        return nullptr;
    std::optional<FileHashMap> ownPlace;
    std::optional<FileHashMap>& place = options.hashes ? *options.hashes : ownPlace;
    if (!place) place = hashFile(options.forFile.path(), options.blockHash, options.blockSize);
    if (!place) return nullptr;
    return hashmapUploadRequest(orvane, containerName, objectName, options.contentType,
                                options.blockSize, options.blockHash, *place,
                                fileNameOfPath(options.forFile.path()), options.sharingAccount);
}

OrvaneUtilities::BlockIndexSet
OrvaneUtilities::missingBlocksForHashes(const QStringList& hashes,
                                        const QStringList& withMissingHashes)
{
    QHash<QString, quint64> firstIndex;
    firstIndex.reserve(hashes.size());
    for (qsizetype index = 0; index < hashes.size(); ++index)
        if (!firstIndex.contains(hashes[index]))
            firstIndex.insert(hashes[index], static_cast<quint64>(index));
    BlockIndexSet indexes;
    for (const QString& missing : withMissingHashes) {
        if (missing.isEmpty()) break;
        const auto found = firstIndex.constFind(missing);
        if (found != firstIndex.constEnd()) indexes.insert(*found);
    }
    return indexes;
}

QelOrvaneContainerRequestPtr OrvaneUtilities::updateContainerDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, quint64 blockSize,
    const LocalFile& forFile, quint64 missingBlockIndex,
    const std::optional<QString>& sharingAccount)
{
    if (blockSize == 0 || !QFileInfo(forFile.path()).isFile()) return nullptr;
    QFile file(forFile.path());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const auto size = static_cast<quint64>(file.size());
    if (size == 0 || missingBlockIndex > (size - 1) / blockSize) return nullptr;
    const quint64 offset = missingBlockIndex * blockSize;
    const quint64 length = std::min(blockSize, size - offset);
    if (!file.seek(static_cast<qint64>(offset))) return nullptr;
    const QByteArray block = file.read(static_cast<qint64>(length));
    if (block.isEmpty()) return nullptr;
    const auto request = QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(
        orvane, containerName, {.update = true}, block);
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    return request;
}

std::optional<OrvaneUtilities::DirectoryUploadRequests>
OrvaneUtilities::writeObjectDataRequestsWithOrvane(const QelOrvane& orvane,
                                                   const QString& containerName,
                                                   const QString& objectName,
                                                   const WriteObjectDataRequestsOptions& options)
{
    if (options.checkIfExists &&
        !proceedIfSubdirExistsAtOrvane(orvane, containerName, objectName, options.sharingAccount))
        return std::nullopt;

    std::vector<TreeEntry> entries;
    QStringList undecodable;
    QStringList links;
    std::error_code error;
    const std::filesystem::path root(QFile::encodeName(options.forDirectory).toStdString());
    if (!listTree(root, QString(), entries, undecodable, links, error)) {
        fileActionFailedAlertWithTitle(QStringLiteral("Directory Read Error"),
                                       QStringLiteral("Cannot read contents of directory '%1'")
                                           .arg(lastPathComponent(options.forDirectory)),
                                       QString::fromLocal8Bit(error.message()));
        return std::nullopt;
    }

    const QString folderName = lastPathComponent(options.forDirectory);
    if (!undecodable.isEmpty()) {
        fileActionFailedAlertWithTitle(
            kUploadErrorTitle,
            QStringLiteral("Cannot upload '%1' from directory '%2': the name is not valid UTF-8")
                .arg(undecodable.join(QStringLiteral("', '")), folderName),
            std::nullopt);
    }
    if (!links.isEmpty()) {
        fileActionFailedAlertWithTitle(
            kUploadErrorTitle,
            QStringLiteral("Cannot upload '%1' from directory '%2': links are not followed")
                .arg(links.join(QStringLiteral("', '")), folderName),
            std::nullopt);
    }
    // Two local names with one object name (the composed and decomposed forms of an accent)
    // would have the second PUT replace the first.
    QHash<QString, QString> localNameOfObject;
    for (const TreeEntry& entry : entries) {
        const QString objectRelative = entry.relativePath.normalized(QString::NormalizationForm_C);
        const auto taken = localNameOfObject.constFind(objectRelative);
        if (taken != localNameOfObject.constEnd()) {
            fileActionFailedAlertWithTitle(
                kUploadErrorTitle,
                QStringLiteral("Cannot upload both '%1' and '%2' from directory '%3': they "
                               "have the same name on the server")
                    .arg(*taken, entry.relativePath, folderName),
                std::nullopt);
            return std::nullopt;
        }
        localNameOfObject.insert(objectRelative, entry.relativePath);
    }

    DirectoryUploadRequests upload;
    upload.directoryObjectRequests.append(directoryObjectRequest(
        orvane, containerName, objectName, folderName, options.sharingAccount));
    for (const TreeEntry& entry : entries) {
        const QString localPath = joinedWithSlash(options.forDirectory, entry.relativePath);
        const QString entryName = joinedWithSlash(objectName, entry.relativePath)
                                      .normalized(QString::NormalizationForm_C);
        const QString fileName = lastPathComponent(entry.relativePath);
        if (entry.isDirectory) {
            upload.directoryObjectRequests.append(directoryObjectRequest(
                orvane, containerName, entryName, fileName, options.sharingAccount));
            continue;
        }
        const std::optional<FileHashMap> hashMap =
            hashFile(localPath, options.blockHash, options.blockSize);
        if (!hashMap) continue;
        const QString contentType = contentTypeOfFile(localPath).value_or(kDefaultContentType);
        const auto request =
            hashmapUploadRequest(orvane, containerName, entryName, contentType, options.blockSize,
                                 options.blockHash, *hashMap, fileName, options.sharingAccount);
        if (!request) continue;
        upload.requests.append(request);
        upload.objectNames.append(entryName);
        upload.contentTypes.append(contentType);
        upload.filePaths.append(LocalFile(localPath));
        upload.hashesArrays.append(*hashMap);
    }
    return upload;
}
