/*
 * Carries one object download from its block hashes to the finished file.
 * downloadObjectHashMapFinished compares the partial file with the hashes and puts the set of
 * missing blocks into the user info. requestBlock and downloadObjectBlockFinished then take turns,
 * one block at a time in rising index order, until finishDownload checks the result and moves it
 * into place. The user info travels from request to request, while the path of the partial file is
 * kept in the stored state, so blocks already written can be used by a later attempt.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/QelOrvaneObjectRequest.h"
#include "services/HashMapHash.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

namespace {

// What the handlers need from the user info, read afresh in each of them. Once partsOf has
// returned a value, container and object are not null.
struct DownloadParts
{
    QString accountName;
    QelOrvaneContainerPtr container;
    QelOrvaneObjectPtr object;
    // May be null; the download then runs without showing progress.
    std::shared_ptr<OrvaneActivity> activity;
    QString containerName;
    QString objectName;
};

std::optional<DownloadParts> partsOf(const UserInfoPtr& userInfo)
{
    using D = OrvaneSyncDaemon;
    DownloadParts parts;
    parts.accountName = userInfo->string(D::kAccountNameKey).value_or(QString());
    parts.container = userInfo->get<QelOrvaneContainerPtr>(D::kOrvaneContainerKey).value_or(nullptr);
    parts.object = userInfo->get<QelOrvaneObjectPtr>(D::kOrvaneObjectKey).value_or(nullptr);
    parts.activity =
        userInfo->get<std::shared_ptr<OrvaneActivity>>(D::kActivityKey).value_or(nullptr);
    // Only the container and the object are required. A missing account or name becomes an empty
    // string and a missing activity stays null.
    if (!parts.container || !parts.object) return std::nullopt;
    parts.containerName = parts.container->name().value_or(QString());
    parts.objectName = parts.object->name().value_or(QString());
    return parts;
}

// Writes the block at its offset; false when it is not stored whole.
bool writeBlock(const QString& path, quint64 offset, const QByteArray& bytes)
{
    // Neither O_CREAT nor O_TRUNC: the file must exist already, and the blocks written before must
    // stay in it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    qsizetype done = 0;
    bool ok = true;
    // pwrite may store less than it was asked to. For 100 bytes at offset 300, a first write of 60
    // is followed by one of 40 at offset 360. An empty block writes nothing and counts as stored.
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                       off_t(offset + quint64(done)));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += wrote;
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

} // namespace

// Fails in two ways: nullopt when there is no usable folder, and an empty string when mkstemp
// failed and the user has been alerted. Callers have to test for both.
std::optional<QString> OrvaneSyncDaemon::makeTemporaryFile(const QString& accountName,
                                                           const QString& containerName)
{
    if (tempDownloadsDirPath().isEmpty()) return std::nullopt;
    const QString folder = tempDownloadsDirPathForAccount(accountName, containerName);
    if (folder.isEmpty()) return std::nullopt;
    const QFileInfo info(folder);
    if (OrvaneUtilities::itemExists(info) && !info.isDir()) return std::nullopt;
    if (!info.isDir() && !QDir().mkpath(folder)) return std::nullopt;
    // mkstemp writes the chosen name over the six X characters, so it needs a writable buffer in
    // the file system's encoding. It also creates the file, which rules out two downloads getting
    // the same name. The descriptor is closed again because writeBlock opens the file by its path.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/download.XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Create Temporary File Error"),
            QStringLiteral("Cannot create temporary file at '%1'")
                .arg(folder + QStringLiteral("/download.XXXXXX")),
            std::nullopt);
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(name);
}

// Fetches a single block. The finish selector must already name downloadObjectBlockFinished, since
// it is not set here.
void OrvaneSyncDaemon::requestBlock(const UserInfoPtr& userInfo, quint64 blockIndex)
{
    const auto parts = partsOf(userInfo);
    if (!parts) return endAsFailed(userInfo);
    const auto request = OrvaneUtilities::objectBlockDataRequestWithOrvane(
        *orvane(), parts->containerName, *parts->object, blockIndex, parts->container->blockSize());
    if (!request) return endAsFailed(userInfo);
    turnToAccount(request, parts->accountName);
    // The answer is matched to its place in the file by this index alone, so it must be set before
    // the request is queued.
    userInfo->set(kMissingBlockIndexKey, blockIndex);
    // Every block starts with the full number of retries; failures of earlier blocks do not count
    // against it.
    userInfo->set(kRetriesKey, kRetries);
    attachDownloadProgress(request, userInfo);
    queueRequest(request, userInfo);
}

// Stores one block and asks for the next, or finishes the download after the last. A resend
// through requestFailed keeps the same user info and so fetches the same block again.
void OrvaneSyncDaemon::downloadObjectBlockFinished(const HttpRequestPtr& request,
                                                   Operation* operation)
{
    if (isCancelled(operation)) return requestFailed(request, operation);
    const UserInfoPtr userInfo = request->userInfo();
    const int status = request->responseStatusCode();
    if (status == 412) return endAsStopped(userInfo); // the object changed meanwhile
    // Only 206, a partial answer, fits here. A 200 would carry the whole object, which must not be
    // written at the offset of one block.
    if (status != 206) return requestFailed(request, operation);
    const auto parts = partsOf(userInfo);
    if (!parts) return endAsFailed(userInfo);
    const std::optional<OrvaneLocalObjectState> stored =
        storedState(parts->accountName, parts->containerName, parts->objectName);
    if (!stored) return endAsFailed(userInfo);

    std::optional<QString> tmp = stored->tmpFilePath();
    // The file is made when the first block arrives, or again if it has disappeared. A file made
    // anew halfway lacks the earlier blocks, which is left to the hash check in finishDownload to
    // notice.
    if (!tmp || !QFileInfo(*tmp).isFile()) {
        tmp = makeTemporaryFile(parts->accountName, parts->containerName);
        if (!tmp || tmp->isEmpty()) return endAsFailed(userInfo);
        const bool kept = updateStoredState(parts->accountName, parts->containerName,
                                            parts->objectName, [&](OrvaneLocalObjectState& state) {
                                                state.setTmpFilePath(*tmp);
                                            });
        // Without a recorded path nothing would lead back to the new file, so it is removed at
        // once.
        if (!kept) {
            QFile::remove(*tmp);
            return endAsFailed(userInfo);
        }
        // Coalesced like every other change: each write holds the whole stored state, so a
        // write per download made many downloads cost the square of the number of states.
        // A lost save only loses the partial file; the cycle's end and the daemon's end
        // write at once.
        saveLocalState();
    }

    // The offset is index times block size: block 3 with blocks of 4194304 bytes starts at
    // 12582912.
    const quint64 index = quint64(userInfo->integer(kMissingBlockIndexKey).value_or(0));
    const quint64 blockSize = parts->container->blockSize();
    // A block that cannot be stored must not let the download finish as if it were.
    if (!writeBlock(*tmp, index * blockSize, request->responseData())) return endAsFailed(userInfo);

    const auto missing =
        userInfo->get<OrvaneUtilities::BlockIndexSet>(kMissingBlocksKey).value_or(
            OrvaneUtilities::BlockIndexSet());
    // The set itself never shrinks; the next block is the smallest index above the one just
    // written. With 1, 4 and 7 missing, 4 is followed by 7, and after 7 the download finishes.
    const auto next = missing.upper_bound(index);
    if (next != missing.end()) {
        // Asked between blocks so that a stop does not wait for the whole object. The partial file
        // stays recorded.
        if (stopRequested() || isCancelled(operation)) return requestFailed(request, operation);
        requestBlock(userInfo, *next);
        return;
    }
    finishDownload(userInfo);
}

// Decides which blocks to fetch. It runs once per download, before any block request, and hands
// over to either requestBlock or finishDownload.
void OrvaneSyncDaemon::downloadObjectHashMapFinished(const HttpRequestPtr& request,
                                                     Operation* operation)
{
    if (isCancelled(operation)) return requestFailed(request, operation);
    if (request->responseStatusCode() != 200) return requestFailed(request, operation);
    if (stopRequested() || isCancelled(operation)) return requestFailed(request, operation);
    const UserInfoPtr userInfo = request->userInfo();
    const auto parts = partsOf(userInfo);
    const auto hashmap = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(request);
    if (!parts || !hashmap) return endAsFailed(userInfo);
    const std::optional<OrvaneLocalObjectState> stored =
        storedState(parts->accountName, parts->containerName, parts->objectName);
    if (!stored) return endAsFailed(userInfo);
    const QString tmp = stored->tmpFilePath().value_or(QString());
    const quint64 size = parts->object->bytes();
    // A partial file may be longer than the object. The surplus is cut off first, as it could
    // otherwise be taken for part of the last block.
    if (!tmp.isEmpty() && OrvaneUtilities::bytesOfFile(tmp) > size)
        QFile(tmp).resize(qint64(size));

    const quint64 blockSize = parts->container->blockSize();
    const QStringList hashes = hashmap->hashes().value_or(QStringList());
    const OrvaneUtilities::BlockIndexSet missing = OrvaneUtilities::missingBlocksForFile(
        LocalFile(tmp), blockSize, parts->container->blockHash().value_or(QString()), hashes);

    if (parts->activity) {
        const quint64 total = parts->activity->totalBytes();
        // Each missing block counts as full. With 10 bytes in total and three missing blocks of 4,
        // lacking is 12, and a plain unsigned subtraction would wrap around.
        const quint64 lacking = quint64(missing.size()) * blockSize;
        // Shown as 0% at least, also when the last block is short.
        const quint64 present = total > lacking ? total - lacking : 0;
        updateActivityOnMain(parts->activity,
                             progressMessage(userInfo->string(kMessagePrefixKey).value_or(QString()),
                                             qint64(present), total),
                             total, present);
    }
    // The partial file may already hold everything, in which case no block is requested.
    if (missing.empty()) return finishDownload(userInfo);
    userInfo->set(kMissingBlocksKey, missing);
    // The same user info goes on to the block requests, so the selector must change here or their
    // answers would come back to this method.
    userInfo->set(kDidFinishSelectorKey, kDownloadObjectBlockFinished);
    requestBlock(userInfo, *missing.begin());
}

// Checks the partial file, moves what is at the target aside, then moves the file in and records
// it. The check comes first so that a bad download leaves the target untouched.
void OrvaneSyncDaemon::finishDownload(const UserInfoPtr& userInfo)
{
    const auto parts = partsOf(userInfo);
    if (!parts) return endAsFailed(userInfo);
    const std::optional<OrvaneLocalObjectState> stored =
        storedState(parts->accountName, parts->containerName, parts->objectName);
    const QString tmp = stored ? stored->tmpFilePath().value_or(QString()) : QString();
    const quint64 size = parts->object->bytes();
    const QString blockHash = parts->container->blockHash().value_or(QString());
    const quint64 blockSize = parts->container->blockSize();

    // Only the object itself replaces anything: cut to its size, its top hash must match.
    bool whole = !tmp.isEmpty() && QFileInfo(tmp).isFile();
    // A failed cut makes the file count as not whole.
    if (whole && OrvaneUtilities::bytesOfFile(tmp) > size) whole = QFile(tmp).resize(qint64(size));
    if (whole) {
        const auto hashes = HashMapHash::calculateObjectHashMap(tmp, blockHash, qint64(blockSize));
        whole = hashes && OrvaneUtilities::bytesOfFile(tmp) == size &&
                HashMapHash::calculateHashMapHash(*hashes) == parts->object->objectHash();
    }
    if (!whole) {
        // Forgets the rejected file, so that the next attempt does not build on its content.
        updateStoredState(parts->accountName, parts->containerName, parts->objectName,
                          [](OrvaneLocalObjectState& state) { state.setTmpFilePath(std::nullopt); });
        saveLocalState();
        return endAsFailed(userInfo);
    }

    const QString target = userInfo->string(kFilePathKey).value_or(QString());
    const QString parent = QFileInfo(target).path();
    const auto decidedOn = userInfo->get<OrvaneLocalObjectState>(kDecidedOnKey);
    const QFileInfo targetInfo(target);
    const bool present = OrvaneUtilities::itemExists(targetInfo);
    QString trashed;
    if (present) {
        // Never over an edit made during the download, nor over a folder holding anything.
        if (!stillAsDecided(target, decidedOn)) {
            markSyncIncomplete();
            return endAsFailed(userInfo);
        }
        // isDir follows links, so a link to a folder is exempt from the test for emptiness. Hidden
        // and System are named because hidden entries would otherwise not count.
        if (targetInfo.isDir() && !targetInfo.isSymLink() &&
            !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return endAsFailed(userInfo);
        if (!moveToTempTrashFile(target, parts->accountName, *parts->container))
            return endAsFailed(userInfo);
        // The place in the temporary trash mirrors the place below directoryPath(): for the
        // directory /d and the target /d/a/b.txt, /a/b.txt is appended. The target must therefore
        // lie below that directory, and moving back depends on this path.
        trashed = tempTrashDirPath() + target.mid(directoryPath().size());
    }
    QString error;
    if (!OrvaneUtilities::safeCreateDirectory(parent, &error)) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Create Directory Error"),
            QStringLiteral("Cannot create directory at '%1'").arg(parent),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return endAsFailed(userInfo);
    }
    if (!moveItem(tmp, target, &error)) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Move File Error"),
            QStringLiteral("Cannot move file at '%1' to '%2'").arg(tmp, target),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        // The original goes back where it was.
        if (!trashed.isEmpty() && moveItem(trashed, target, nullptr)) {
            std::lock_guard lock(m_stateLock);
            const auto found = m_currentLocalObjectStates.find(trashed);
            if (found != m_currentLocalObjectStates.end()) {
                // The map is keyed by path, so the entry has to be inserted anew under the target,
                // with its own path changed to match. It is copied first because erase invalidates
                // the iterator.
                OrvaneLocalObjectState back = *found;
                m_currentLocalObjectStates.erase(found);
                back.setFilePath(target);
                m_currentLocalObjectStates.insert(target, back);
            }
        }
        return endAsFailed(userInfo);
    }
    const quint64 total = parts->activity ? parts->activity->totalBytes() : size;
    endActivity(userInfo, kFinishedActivityMessageKey, total, total);
    // Path and hash are recorded only after the move has succeeded; a failed move leaves the state
    // without them.
    updateStoredState(parts->accountName, parts->containerName, parts->objectName,
                      [&](OrvaneLocalObjectState& state) {
                          state.setFilePath(target);
                          state.setHash(parts->object->objectHash());
                          // Moved into place: its name may be taken by a new download later.
                          state.keepTmpFile();
                          state.setTmpFilePath(std::nullopt);
                      });
    saveLocalState();
    // Reported last, when the stored state already describes the new file.
    finishOperation(userInfo, true);
}
