/*
 * Applies changes found on the server to the local folder, one object at a time. applyServerChange
 * turns a reconciled change into an object and hands it, with the local state the decision rested
 * on, to updateLocalStateWithObject, which asks the server again and then takes one of four
 * branches. Stored states change only after the disk has. Only a file with content and no local
 * copy leads to a queued request, which then carries the sync operation. Deleted folders are
 * collected under m_listingLock until processDeferredRemovals removes them, after the keys below
 * them.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

namespace {

// What stands at a path itself, without following a link: a link to a folder has exists set and
// isDirectory clear, so it is handled like a file.
struct ItemAtPath
{
    bool exists = false;
    bool isDirectory = false;
};

ItemAtPath lookAt(const QString& path)
{
    struct stat info
    {
    };
    // Every lstat failure reads as nothing there, not only a missing entry.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {true, S_ISDIR(info.st_mode)};
}

bool isEmptyDirectory(const QString& path)
{
    // Hidden and system entries count as content too; without them a folder holding only dot files
    // or broken links would pass for empty.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                              QDir::NoDotAndDotDot);
}

void alertCreateDirectory(const QString& path, const QString& error)
{
    OrvaneUtilities::fileActionFailedAlertWithTitle(
        QStringLiteral("Create Directory Error"),
        QStringLiteral("Cannot create directory at '%1'").arg(path),
        error.isEmpty() ? std::nullopt : std::optional<QString>(error));
}

// Ends a handed-out change's operation when it leaves scope still held: every outcome but
// a download, which goes on under it.
class HandedOutOperation
{
public:
    HandedOutOperation(OrvaneSyncDaemon& daemon, OrvaneSyncOperationPtr operation)
        : m_daemon(daemon), m_operation(std::move(operation))
    {
    }
    ~HandedOutOperation()
    {
        // Success is reported even after a branch that gave up, because such a branch has already
        // called markSyncIncomplete itself.
        if (m_operation) m_daemon.syncOperationFinishedWithSuccess(m_operation, true);
    }
    // A copy would end the same operation a second time.
    HandedOutOperation(const HandedOutOperation&) = delete;
    HandedOutOperation& operator=(const HandedOutOperation&) = delete;
    // The operation for a download: the handed-out one, else a newly counted one.
    OrvaneSyncOperationPtr take()
    {
        // The exchange leaves the guard empty, so its destructor no longer ends an operation that
        // the queued request now owns.
        return m_operation ? std::exchange(m_operation, nullptr) : m_daemon.syncOperationStarted();
    }

private:
    OrvaneSyncDaemon& m_daemon;
    OrvaneSyncOperationPtr m_operation;
};

} // namespace

// Without a remote entry only the name is set. The missing object hash is what later sends
// updateLocalStateWithObject into its deletion branch.
QelOrvaneObjectPtr OrvaneSyncDaemon::serverChangeObject(const QString& key,
                                                        const std::optional<RemoteObject>& remote)
{
    const QelOrvaneObjectPtr object = QelOrvaneObject::object();
    object->setName(key);
    if (remote) {
        object->setBytes(remote->bytes);
        object->setVersion(remote->version);
        object->setContentType(remote->contentType);
        object->setObjectHash(remote->objectHash);
        // The block requests then carry If-Match: a change between blocks is refused.
        object->setHash(remote->hash);
    }
    return object;
}

void OrvaneSyncDaemon::applyServerChange(const OrvaneSyncOperationPtr& operation,
                                         const PendingChange& change, const PendingPlace& place,
                                         const QString& path)
{
    // Handed out just before a reset: nothing of it is applied.
    if (!isCurrentEpoch(operation)) return;
    const std::optional<OrvaneLocalObjectState> decidedOn =
        decidedStateOf(change, path, change.nothingThere);
    // The scan's states went with a reset meanwhile.
    if (!decidedOn) {
        // Ended by hand, since the guard that ends operations exists only inside
        // updateLocalStateWithObject.
        syncOperationFinishedWithSuccess(operation, false);
        return;
    }
    // The entry as the reconciliation read it: the listing is the cycle's, unchanged.
    const std::optional<RemoteObject> remote =
        place.listing ? place.listing->value(change.key) : std::nullopt;
    updateLocalStateWithObject(serverChangeObject(change.key, remote), path, place.accountName,
                               place.container, decidedOn, operation);
}

void OrvaneSyncDaemon::updateLocalStateWithObject(const QelOrvaneObjectPtr& object,
                                                  const QString& localFilePath,
                                                  const QString& accountName,
                                                  const QelOrvaneContainerPtr& orvaneContainer)
{
    // No reconciliation stands behind this call, so decidedOn is empty and a download queued from
    // here carries no kDecidedOnKey.
    updateLocalStateWithObject(object, localFilePath, accountName, orvaneContainer, std::nullopt);
}

void OrvaneSyncDaemon::updateLocalStateWithObject(
    const QelOrvaneObjectPtr& object, const QString& localFilePath, const QString& accountName,
    const QelOrvaneContainerPtr& orvaneContainer,
    const std::optional<OrvaneLocalObjectState>& decidedOn, const OrvaneSyncOperationPtr& handedOut)
{
    // Declared before anything can return, so each early return below ends the handed-out
    // operation without a call of its own.
    HandedOutOperation counted(*this, handedOut);
    const QString containerName = orvaneContainer->name().value_or(QString());
    const QString objectName = object->name().value_or(QString());
    const ItemAtPath item = lookAt(localFilePath);
    const QString parent = QFileInfo(localFilePath).path();
    const QString relative = relativeDirPathForAccount(accountName, containerName);

    // The server is asked in every case; a failed check counts as not found, and only a
    // 404 is proof of a deletion.
    std::optional<HttpError> error;
    bool remoteIsDirectory = false;
    int checkStatus = 0;
    const bool found = OrvaneUtilities::objectExistsAtOrvane(
        *orvane(), containerName, objectName, &error, &remoteIsDirectory,
        accountName.isEmpty() ? std::nullopt : std::optional<QString>(accountName), &checkStatus);

    // An item moved aside for the server must still be what the reconciliation saw.
    const auto moveAside = [&]() -> bool {
        // Checked right before the move, not at the start: the request to the server takes time,
        // and the item may have been edited meanwhile. The callers turn false into an incomplete
        // sync.
        if (!stillAsDecided(localFilePath, decidedOn)) return false;
        return moveToTempTrashFile(localFilePath, accountName, *orvaneContainer);
    };

    // A. Deleted on the server.
    if (!object->objectHash()) {
        if (!accountName.isEmpty()) return; // nothing is deleted for a share
        // Still there, or not known to be gone: nothing is deleted locally.
        if (found || error || checkStatus != 404) return markSyncIncomplete();
        if (item.exists && item.isDirectory) {
            // Removed only after the keys below it, and only when empty then.
            std::lock_guard lock(m_listingLock);
            // decidedOn travels with the entry, and the stored state stays in place until
            // processDeferredRemovals has dealt with the folder.
            m_deferredRemovals.append(
                {accountName, containerName, objectName, localFilePath, decidedOn});
            return;
        }
        if (item.exists && !moveAside()) {
            markSyncIncomplete();
            return;
        }
        // Also reached when nothing stands at the path: then there is nothing to move and only the
        // stored state goes.
        postOneShotMessage(OrvaneActivityOther,
                           QStringLiteral("Sync: Deleting '%1/%2' locally (finished)")
                               .arg(containerName, objectName));
        removeStoredState(accountName, containerName, objectName);
        saveLocalState();
        return;
    }

    const auto createdMessage =
        QStringLiteral("Sync: Creating directory '%1/%2' locally (finished)")
            .arg(relative, objectName);
    const auto downloadedMessage =
        QStringLiteral("Sync: Downloading '%1/%2' (100%)").arg(relative, objectName);

    // B. A directory.
    if (OrvaneUtilities::isContentTypeDirectory(object->contentType())) {
        // The fresh check must agree with the listing. An object that vanished or became a file
        // since then changes nothing locally.
        if (!found || !remoteIsDirectory) return markSyncIncomplete();
        if (item.exists && item.isDirectory) {
            postOneShotMessage(OrvaneActivityOther, createdMessage);
            return;
        }
        if (item.exists && !moveAside()) return markSyncIncomplete();
        QString failure;
        if (!OrvaneUtilities::safeCreateDirectory(localFilePath, &failure)) {
            alertCreateDirectory(localFilePath, failure);
            return markSyncIncomplete();
        }
        // Changes an existing record only; without one for this key updateStoredState returns
        // false and stores nothing.
        updateStoredState(accountName, containerName, objectName,
                          [&](OrvaneLocalObjectState& state) {
                              state.setFilePath(localFilePath);
                              state.setIsDirectory(true);
                          });
        saveLocalState();
        postOneShotMessage(OrvaneActivityOther, createdMessage);
        return;
    }

    // Both remaining branches write a file, so a directory on the server now contradicts the
    // listing.
    if (!found || remoteIsDirectory) return markSyncIncomplete();

    // C. An empty file.
    if (object->bytes() == 0) {
        // An empty local file already has the right content, so neither the disk nor the stored
        // state is touched.
        if (item.exists && !item.isDirectory && OrvaneUtilities::bytesOfFile(localFilePath) == 0) {
            postOneShotMessage(OrvaneActivityOther, downloadedMessage);
            return;
        }
        // A file is never put over a folder that holds anything.
        if (item.exists && item.isDirectory && !isEmptyDirectory(localFilePath))
            return markSyncIncomplete();
        if (item.exists && !moveAside()) return markSyncIncomplete();
        QString failure;
        if (!OrvaneUtilities::safeCreateDirectory(parent, &failure))
            alertCreateDirectory(parent, failure);
        // O_EXCL makes the open fail if something appeared at the path after the old item was
        // moved aside, so a new local file is not truncated, and a link there is not followed.
        const int fd = ::open(QFile::encodeName(localFilePath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Create File Error"),
                QStringLiteral("Cannot create file at '%1'").arg(localFilePath), std::nullopt);
            return markSyncIncomplete();
        }
        ::close(fd);
        updateStoredState(accountName, containerName, objectName,
                          [&](OrvaneLocalObjectState& state) {
                              state.setFilePath(localFilePath);
                              state.setHash(object->objectHash());
                              state.setTmpFilePath(std::nullopt);
                          });
        saveLocalState();
        postOneShotMessage(OrvaneActivityOther, downloadedMessage);
        return;
    }

    // D. A file with content.
    QString failure;
    if (!OrvaneUtilities::safeCreateDirectory(parent, &failure))
        alertCreateDirectory(parent, failure);
    // A local copy with the same object hash and size spares the download. The operation is still
    // in the guard here and ends on return.
    if (findLocalCopyForObjectWithHash(object->objectHash(), localFilePath, object->bytes())) {
        updateStoredState(accountName, containerName, objectName,
                          [&](OrvaneLocalObjectState& state) {
                              state.setFilePath(localFilePath);
                              state.setHash(object->objectHash());
                              if (state.tmpFilePath()) state.setTmpFilePath(std::nullopt);
                          });
        saveLocalState();
        postOneShotMessage(OrvaneActivityOther, downloadedMessage);
        return;
    }

    // The guard is empty from here on: each way out must either end the operation or pass it on in
    // userInfo.
    const OrvaneSyncOperationPtr operation = counted.take();
    const std::optional<OrvaneLocalObjectState> stored =
        storedState(accountName, containerName, objectName);
    // A temporary file named by the stored state means an earlier download got part of the way.
    // The hashmap is then requested first, in place of block 0.
    const bool resume = stored && stored->tmpFilePath();
    const quint64 blockSize = orvaneContainer->blockSize();
    HttpRequestPtr request;
    if (resume)
        request = QelOrvaneObjectRequest::objectHashmapRequestWithOrvane(*orvane(), containerName,
                                                                         objectName);
    else
        request = OrvaneUtilities::objectBlockDataRequestWithOrvane(*orvane(), containerName,
                                                                    *object, 0, blockSize);
    if (!request) {
        syncOperationFinishedWithSuccess(operation, false);
        return;
    }
    turnToAccount(request, accountName);

    const QString prefix = QStringLiteral("Sync: Downloading '%1/%2'").arg(relative, objectName);
    const std::shared_ptr<OrvaneActivity> activity = startChangeActivity(
        OrvaneActivityDownload, prefix + QStringLiteral(" (0%)"), object->bytes());

    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(kAccountNameKey, accountName);
    userInfo->set(kOrvaneContainerKey, orvaneContainer);
    userInfo->set(kOrvaneObjectKey, object);
    userInfo->set(kFilePathKey, localFilePath);
    userInfo->set(kMessagePrefixKey, prefix);
    userInfo->set(kActivityKey, activity);
    userInfo->set(kStoppedActivityMessageKey, prefix + QStringLiteral(" (stopped)"));
    userInfo->set(kFailedActivityMessageKey, prefix + QStringLiteral(" (failed)"));
    userInfo->set(kFinishedActivityMessageKey, prefix + QStringLiteral(" (100%)"));
    userInfo->set(kPriorityKey, int(kNormalPriority));
    userInfo->set(kRetriesKey, kRetries);
    userInfo->set(kDidFinishSelectorKey,
                  resume ? kDownloadObjectHashMapFinished : kDownloadObjectBlockFinished);
    userInfo->set(kDidFailSelectorKey, kRequestFailed);
    userInfo->set(kSyncOperationKey, operation);
    // Lets the later steps of the download know which local state the decision was made on.
    if (decidedOn) userInfo->set(kDecidedOnKey, *decidedOn);
    if (!resume) {
        OrvaneUtilities::BlockIndexSet missing;
        // Rounded up, so a short last block counts. 10 bytes in blocks of 4 give (10 + 3) / 4 = 3
        // blocks, with indexes 0, 1 and 2. A block size of 0 gives no blocks instead of a division
        // by zero.
        const quint64 blocks = blockSize ? (object->bytes() + blockSize - 1) / blockSize : 0;
        for (quint64 index = 0; index < blocks; ++index)
            missing.insert(index);
        userInfo->set(kMissingBlocksKey, missing);
        // Matches the request built above, which asks for block 0.
        userInfo->set(kMissingBlockIndexKey, quint64(0));
        // Only a block request reports progress: the bytes of a hashmap are not bytes of the
        // object.
        attachDownloadProgress(request, userInfo);
    }
    queueRequest(request, userInfo);
}

void OrvaneSyncDaemon::attachDownloadProgress(const HttpRequestPtr& request,
                                              const UserInfoPtr& userInfo)
{
    // Held weakly, so a running request does not keep the daemon alive; progress that arrives
    // after its end is dropped.
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    request->setDownloadProgressHandler([weak, userInfo](const HttpRequestPtr&, qint64 bytes) {
        auto self = weak.lock();
        const auto activity = userInfo->get<std::shared_ptr<OrvaneActivity>>(kActivityKey);
        if (!self || !activity || !*activity) return;
        const quint64 total = (*activity)->totalBytes();
        // Summed as signed, since the handler's count may be negative. With 100 bytes so far and
        // -150 reported the sum is -50, which becomes 0 below; unsigned arithmetic would wrap to a
        // huge number.
        const qint64 present = qint64((*activity)->currentBytes()) + bytes;
        const quint64 current = present > 0 ? quint64(present) : 0;
        const QString message = progressMessage(
            userInfo->string(kMessagePrefixKey).value_or(QString()), qint64(current), total);
        self->m_activityFacility->updateActivity(*activity, message, total, current);
        self->logActivity(message);
    });
}

void OrvaneSyncDaemon::processDeferredRemovals(const QString& accountName,
                                               const QString& containerName)
{
    // Moved out of the shared list first, so the disk work below runs without the listing lock.
    QList<DeferredRemoval> removals;
    {
        std::lock_guard lock(m_listingLock);
        // Walking from the back keeps the indexes still to be visited valid after takeAt, and
        // reverses the order: "a", "a/b", "a/b/c" come out as "a/b/c", "a/b", "a". Entries of
        // other containers stay in the list.
        for (qsizetype i = m_deferredRemovals.size() - 1; i >= 0; --i)
            if (m_deferredRemovals[i].accountName == accountName &&
                m_deferredRemovals[i].containerName == containerName)
                removals.append(m_deferredRemovals.takeAt(i));
    }
    // Deepest first: the removals arrived in key order, parents before children.
    for (const DeferredRemoval& removal : removals) {
        // Looked up again, because the folder may have changed since its removal was put off.
        const ItemAtPath item = lookAt(removal.path);
        if (item.exists && !item.isDirectory) {
            markSyncIncomplete(); // no longer the directory the server deleted
            continue;
        }
        if (item.exists) {
            // An empty folder holds nothing to keep a copy of. It is not moved to the
            // temporary trash: the moves of its items made a folder of its name there, which
            // a move never replaces. rmdir takes it only while it is still empty.
            if (::rmdir(QFile::encodeName(removal.path).constData()) != 0) {
                // POSIX allows either code for a folder that is not empty. Any other failure, such
                // as a missing permission, keeps the stored state and leaves the sync incomplete.
                if (errno != ENOTEMPTY && errno != EEXIST) {
                    markSyncIncomplete();
                    continue;
                }
                // Something new lives in it: it stays (and goes up again as the local side).
                removeStoredState(accountName, containerName, removal.key);
                saveLocalState();
                continue;
            }
            removeCurrentState(removal.path);
        }
        // A folder that was already gone gets here as well; its deletion is reported and its
        // stored state dropped in the same way.
        postOneShotMessage(OrvaneActivityOther,
                           QStringLiteral("Sync: Deleting '%1/%2' locally (finished)")
                               .arg(containerName, removal.key));
        removeStoredState(accountName, containerName, removal.key);
        saveLocalState();
    }
}
