/*
 * Collects the changes a sync pass decided on and sends them to the server or applies them
 * locally, keeping a limited number of queued changes in flight. The queue methods file a change,
 * under m_daemonLock, into queues that belong to the daemon's current epoch. One loop takes
 * changes out while the window has room, gives each its own operation, and passes server changes
 * to applyServerChange and local ones to sendLocalChange. That method checks the disk and share
 * permissions, then creates a folder, uploads a file or removes an object. Once a request is
 * queued, its user info carries the operation and the selectors for its end.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <algorithm>
#include <utility>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "platform/Dispatch.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");
// Compared as a whole text in writeCheck, so a different permission, or none, means the item is
// not sent.
const QString kWritePermission = QStringLiteral("write");

// The path without its last component, as the platform removes one: trailing "/" do not
// count, a name without "/" has the empty parent and "/" is its own parent.
QString parentPathOf(const QString& path)
{
    QString trimmed = path;
    // "a/b//" becomes "a/b" and yields "a"; "a/" becomes "a" and yields the empty text. The size
    // test keeps "/" from being cut down to nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    QString parent = trimmed.left(slash);
    // Doubled separators leave some behind: "a//b" is cut to "a/" and then to "a", while "//b" is
    // cut to "/" and stays so.
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    return parent;
}

// An empty permission text counts as none, so the search in writeCheck goes on to the parent
// folder instead of stopping at it.
bool hasPermission(const QelOrvaneObject& object)
{
    const std::optional<QString> allowedTo = object.allowedTo();
    return allowedTo && !allowedTo->isEmpty();
}

// The keys every request of a local change carries; the caller adds the kind's own.
void fillChangeUserInfo(const UserInfoPtr& userInfo, const OrvaneSyncOperationPtr& operation,
                        const QString& accountName, const QelOrvaneContainerPtr& container,
                        const QelOrvaneObjectPtr& object, const QString& prefix,
                        const std::shared_ptr<OrvaneActivity>& activity,
                        const QString& finishedSuffix, int priority, const QString& finishSelector)
{
    // The operation leaves with the request: the methods that call this do not finish it once the
    // request is queued, so it has to be reachable from the user info.
    userInfo->set(OrvaneSyncDaemon::kSyncOperationKey, operation);
    userInfo->set(OrvaneSyncDaemon::kAccountNameKey, accountName);
    userInfo->set(OrvaneSyncDaemon::kOrvaneContainerKey, container);
    userInfo->set(OrvaneSyncDaemon::kOrvaneObjectKey, object);
    userInfo->set(OrvaneSyncDaemon::kMessagePrefixKey, prefix);
    userInfo->set(OrvaneSyncDaemon::kActivityKey, activity);
    // The messages for the possible ends are made up front from one prefix, for example "Sync:
    // Deleting 'a/b'" and "Sync: Deleting 'a/b' (failed)".
    userInfo->set(OrvaneSyncDaemon::kStoppedActivityMessageKey,
                  prefix + QStringLiteral(" (stopped)"));
    userInfo->set(OrvaneSyncDaemon::kFailedActivityMessageKey,
                  prefix + QStringLiteral(" (failed)"));
    userInfo->set(OrvaneSyncDaemon::kFinishedActivityMessageKey, prefix + finishedSuffix);
    userInfo->set(OrvaneSyncDaemon::kPriorityKey, qint64(priority));
    userInfo->set(OrvaneSyncDaemon::kRetriesKey, OrvaneSyncDaemon::kRetries);
    userInfo->set(OrvaneSyncDaemon::kDidFinishSelectorKey, finishSelector);
    userInfo->set(OrvaneSyncDaemon::kDidFailSelectorKey, OrvaneSyncDaemon::kRequestFailed);
}

} // namespace

// Sends one change directly: it passes neither a queue nor the kChangesInFlight check in
// handOutPendingChanges, and its operation comes from syncOperationStarted.
void OrvaneSyncDaemon::updateServerStateWithCurrentState(
    const OrvaneLocalObjectState& currentState, const QelOrvaneObjectPtr& object,
    const QString& localFilePath, const QString& accountName,
    const QelOrvaneContainerPtr& orvaneContainer)
{
    sendLocalChange(syncOperationStarted(), currentState, object, localFilePath, accountName,
                    orvaneContainer);
}

// Builds a new object for the change instead of using a listing's, because sending goes on to
// write a content type, a hash and a permission into it.
QelOrvaneObjectPtr OrvaneSyncDaemon::localChangeObject(const OrvaneLocalObjectState& local,
                                                       const QString& key)
{
    const QelOrvaneObjectPtr object = QelOrvaneObject::object();
    object->setName(key);
    if (local.isDirectory())
        object->setContentType(kDirectoryContentType);
    else
        object->setObjectHash(local.hash());
    return object;
}

void OrvaneSyncDaemon::queueLocalChange(const OrvaneLocalObjectState& local, bool scanned,
                                        const QString& key, const QString& path,
                                        const QString& accountName,
                                        const QelOrvaneContainerPtr& container,
                                        const OrvaneSyncOperationPtr& cycle)
{
    using Kind = PendingChange::Kind;
    PendingChange change{.key = key, .path = QString(), .decided = nullptr};
    // The directory test has to come first, since a directory exists too and would otherwise be
    // taken for an upload. What does not exist is a deletion.
    change.kind = local.isDirectory() ? Kind::Directory
                  : local.exists()    ? Kind::Upload
                                      : Kind::Deletion;
    // A scanned state can be looked up again by its path when the change's turn comes, so a copy
    // is kept just for states from elsewhere. A deletion needs none: decidedStateOf makes an empty
    // state for it.
    if (!scanned && change.kind != Kind::Deletion)
        change.decided = std::make_unique<OrvaneLocalObjectState>(local);
    // True means there is room and no loop is running. The sending starts after addPendingChange
    // has released m_daemonLock, as it may read files and wait for a listing.
    if (addPendingChange(std::move(change), path, accountName, container, nullptr, cycle))
        handOutPendingChanges();
}

void OrvaneSyncDaemon::queueServerChange(const QString& key, const RemoteListingPtr& listing,
                                         const QString& path, const QString& accountName,
                                         const QelOrvaneContainerPtr& container,
                                         const OrvaneLocalObjectState& decidedOn, bool scanned,
                                         const OrvaneSyncOperationPtr& cycle)
{
    PendingChange change{.key = key, .path = QString(), .decided = nullptr};
    change.kind = PendingChange::Kind::FromServer;
    // A new machine's first cycle decides on nothing at the path for every key.
    change.nothingThere = !decidedOn.exists();
    // The flag says enough about an absent item and a scanned state can be found by path, which
    // leaves an existing, unscanned item as the one case that needs a copy.
    if (!scanned && !change.nothingThere)
        change.decided = std::make_unique<OrvaneLocalObjectState>(decidedOn);
    if (addPendingChange(std::move(change), path, accountName, container, listing, cycle))
        handOutPendingChanges();
}

void OrvaneSyncDaemon::queueDeferredRemovals(const QString& accountName,
                                             const QelOrvaneContainerPtr& container,
                                             const OrvaneSyncOperationPtr& cycle)
{
    // A marker without key or path. The server queue is first in, first out, so the marker is
    // taken out after the server changes that were queued before it.
    PendingChange change{.key = QString(), .path = QString(), .decided = nullptr};
    change.kind = PendingChange::Kind::DeferredRemovals;
    if (addPendingChange(std::move(change), QString(), accountName, container, nullptr, cycle))
        handOutPendingChanges();
}

// Files the change in its queue and returns whether the caller should call handOutPendingChanges.
// A change that is refused also returns false.
bool OrvaneSyncDaemon::addPendingChange(PendingChange change, const QString& path,
                                        const QString& accountName,
                                        const QelOrvaneContainerPtr& container,
                                        const RemoteListingPtr& listing,
                                        const OrvaneSyncOperationPtr& cycle)
{
    using Kind = PendingChange::Kind;
    std::lock_guard lock(m_daemonLock);
    // Decided before a reset or restart: not this epoch's to send.
    if (!cycle || cycle->epoch() != m_epoch || cycle->hasEnded() || !m_daemonActive) return false;
    PendingChanges& pending = m_pendingChanges;
    // Drops queues, places and counters of an earlier epoch in one step. A loop still running for
    // the old ones sees the different epoch at its next turn and stops.
    if (pending.epoch != m_epoch) pending = PendingChanges{.epoch = m_epoch};
    // One count keeps the cycle open while any change waits; each handed out counts
    // for itself.
    if (!pending.operation) {
        // The counter and the operation go together. With three changes queued before the loop
        // starts, the waiting operation counts one and each change handed out another, four in
        // all; the waiting one is finished when the third change leaves its queue.
        ++m_syncOperationCount;
        pending.operation = std::make_shared<OrvaneSyncOperation>(m_epoch);
    }
    // A pass decides the changes of one container after another.
    if (pending.places.empty() || pending.places.back().accountName != accountName ||
        pending.places.back().container != container)
        pending.places.push_back(
            {accountName, container,
             dirPathForAccount(accountName, container->name().value_or(QString())), nullptr});
    // Taken after the push_back above, which may move the places in memory.
    PendingPlace& place = pending.places.back();
    // Local changes pass no listing, and that must not clear the one a server change has stored
    // for the same place.
    if (listing) place.listing = listing;
    // An index rather than a pointer: it stays good while places are added, and handing a change
    // out removes no place.
    change.place = quint32(pending.places.size() - 1);
    const QString& folder = place.folder;
    const QString& key = change.key;
    // Most paths are formed from their key; only the others are kept.
    const bool formed =
        path.isEmpty() || (!folder.isEmpty() && path.size() == folder.size() + 1 + key.size() &&
                           path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/') &&
                           path.endsWith(key));
    // With folder "/s/c" and key "a/b", the path "/s/c/a/b" has 4 + 1 + 3 = 8 characters and is
    // left out; an empty path makes handOutPendingChanges join the two again. A name spelled
    // differently on disk than in its key fails the test, and its path is kept.
    if (!formed) change.path = path;
    // Copied out because the change is moved away in the same statement that picks its queue.
    // Folders and deletions share the queue named first, which is emptied before uploads are
    // taken.
    const Kind kind = change.kind;
    (kind == Kind::Upload                                         ? pending.uploads
     : kind == Kind::FromServer || kind == Kind::DeferredRemovals ? pending.fromServer
                                                                  : pending.first)
        .push_back(std::move(change));
    // A running loop looks at the queues again under this lock before it stops, so it finds the
    // new change without a second loop. With a full window, leaveWindowLocked reports the waiting
    // change once a place is free.
    return pending.inFlight < kChangesInFlight && !pending.handingOut;
}

// Finds the state a change was decided on: its own copy if it has one, an empty state if nothing
// was at the path, otherwise the current state kept for the path. That last lookup can come back
// empty, which callers have to handle.
std::optional<OrvaneLocalObjectState>
OrvaneSyncDaemon::decidedStateOf(const PendingChange& change, const QString& path,
                                 bool nothingAtPath) const
{
    if (change.decided) return *change.decided;
    if (nothingAtPath) return OrvaneLocalObjectState::localObjectState();
    return currentState(path);
}

// Hands changes out until the window is full, nothing waits or the epoch is over. The handingOut
// flag lets one loop run per set of queues.
void OrvaneSyncDaemon::handOutPendingChanges()
{
    if (Dispatch::isMainThread()) {
        // Sending reads the file and may list "trash".
        std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
        // The block holds a weak pointer, so a daemon destroyed before it runs is not kept alive
        // and the call simply does nothing.
        Dispatch::globalAsync([weak] {
            if (auto self = weak.lock()) self->handOutPendingChanges();
        });
        return;
    }
    quint64 epoch = 0;
    {
        std::lock_guard lock(m_daemonLock);
        // The loop that runs sees the room too.
        if (m_pendingChanges.handingOut) return;
        m_pendingChanges.handingOut = true;
        // Remembered for the whole loop: the lock is released between turns, and the queues may
        // belong to another epoch by the next one.
        epoch = m_pendingChanges.epoch;
    }
    using Kind = PendingChange::Kind;
    // Each turn takes one change out under the lock and works on it without the lock, so that new
    // changes can be queued meanwhile.
    for (;;) {
        PendingChange change;
        PendingPlace place;
        OrvaneSyncOperationPtr operation;
        OrvaneSyncOperationPtr drained;
        {
            std::lock_guard lock(m_daemonLock);
            PendingChanges& pending = m_pendingChanges;
            // A reset replaced them; what waits now is another loop's.
            if (pending.epoch != epoch) return;
            const bool localWaits = !pending.first.empty() || !pending.uploads.empty();
            const bool serverWaits = !pending.fromServer.empty();
            if ((!localWaits && !serverWaits) || pending.inFlight >= kChangesInFlight ||
                epoch != m_epoch) {
                // Cleared under the same lock that found no work or no room, so a change added
                // right afterwards can start a new loop. On the return above, the flag belongs to
                // the new queues and must stay as it is.
                pending.handingOut = false;
                return;
            }
            // Both sides take turns, so that neither waits for all of the other.
            const bool fromServer = serverWaits && (!localWaits || pending.serverTurn);
            // After a server change the turn goes to the local side and the other way round, so
            // with both waiting they alternate. If one side is empty, the other is taken whatever
            // the turn says.
            pending.serverTurn = !fromServer;
            // Local uploads wait until no folder or deletion is queued, so the quick requests are
            // not held up behind file contents.
            std::deque<PendingChange>& queue = fromServer              ? pending.fromServer
                                               : pending.first.empty() ? pending.uploads
                                                                       : pending.first;
            change = std::move(queue.front());
            queue.pop_front();
            // Copied, because the places may grow or be replaced as soon as the lock is released.
            place = pending.places[change.place];
            // Raised under the same lock as the check above, so two threads cannot both take the
            // last place in the window.
            pending.peakInFlight = std::max(pending.peakInFlight, ++pending.inFlight);
            ++m_syncOperationCount;
            operation = std::make_shared<OrvaneSyncOperation>(m_epoch, true);
            // The exchange leaves no waiting operation behind, so a change queued later opens a
            // new one. The old one is finished below, after the lock is released.
            if (pending.first.empty() && pending.uploads.empty() && pending.fromServer.empty())
                drained = std::exchange(pending.operation, nullptr);
        }
        // The change counts for itself now, so the cycle stays open.
        if (drained) syncOperationFinishedWithSuccess(drained, true);
        // The marker takes a place in the window and an operation like any other change. Its work
        // is done right here, so its operation is finished here too, even when a reset has made
        // the removals void.
        if (change.kind == Kind::DeferredRemovals) {
            // Every change from the server before it was applied.
            if (isCurrentEpoch(operation))
                processDeferredRemovals(place.accountName,
                                        place.container->name().value_or(QString()));
            syncOperationFinishedWithSuccess(operation, true);
            continue;
        }
        const QString path =
            change.path.isEmpty() ? place.folder + QLatin1Char('/') + change.key : change.path;
        if (change.kind == Kind::FromServer) {
            // The operation goes along with the change; this loop does not finish it.
            applyServerChange(operation, change, place, path);
            continue;
        }
        // For a deletion the last argument is true, so its state is made empty without a lookup
        // and cannot be missing.
        const std::optional<OrvaneLocalObjectState> local =
            decidedStateOf(change, path, change.kind == Kind::Deletion);
        // The scan's states went with a reset meanwhile.
        if (!local) {
            // The operation was counted and its place in the window taken above, so it has to be
            // finished although nothing is sent.
            syncOperationFinishedWithSuccess(operation, false);
            continue;
        }
        // Returns once the request is queued or the change has ended, without waiting for the
        // server. Hashing a file for upload does happen on this thread, between two turns of the
        // loop.
        sendLocalChange(operation, *local, localChangeObject(*local, change.key), path,
                        place.accountName, place.container);
    }
}

// Gives back one place in the window and returns whether the caller should start handing out
// again. It takes no lock itself, so m_daemonLock must already be held.
bool OrvaneSyncDaemon::leaveWindowLocked()
{
    PendingChanges& pending = m_pendingChanges;
    // A change from an earlier epoch took its place in queues that are gone; lowering the new
    // count for it would let too many changes through, or take the count below zero.
    if (pending.epoch != m_epoch || pending.inFlight == 0) return false;
    --pending.inFlight;
    // With a loop running the answer is false, as that loop sees the free place at its next turn.
    return !pending.handingOut &&
           (!pending.first.empty() || !pending.uploads.empty() || !pending.fromServer.empty());
}

std::size_t OrvaneSyncDaemon::pendingLocalChangesForTesting() const
{
    std::lock_guard lock(m_daemonLock);
    // Queues of an old epoch stay in memory until the next change is added, but what they hold
    // will not be sent and so does not count.
    if (m_pendingChanges.epoch != m_epoch) return 0;
    return m_pendingChanges.first.size() + m_pendingChanges.uploads.size();
}

std::size_t OrvaneSyncDaemon::pendingServerChangesForTesting() const
{
    std::lock_guard lock(m_daemonLock);
    if (m_pendingChanges.epoch != m_epoch) return 0;
    return std::size_t(std::count_if(m_pendingChanges.fromServer.cbegin(),
                                     m_pendingChanges.fromServer.cend(),
                                     [](const PendingChange& change) {
                                         // The marker for deferred removals sits in the same queue
                                         // but is not a change of an object.
                                         return change.kind == PendingChange::Kind::FromServer;
                                     }));
}

int OrvaneSyncDaemon::peakLocalChangesInFlightForTesting() const
{
    std::lock_guard lock(m_daemonLock);
    // Not checked against the epoch: the value stays readable after a reset until the next change
    // is queued, which starts it afresh.
    return m_pendingChanges.peakInFlight;
}

// Chooses the action from the state the change was decided on, not from the disk. The look at the
// disk serves to stop or flag a change that no longer fits.
void OrvaneSyncDaemon::sendLocalChange(const OrvaneSyncOperationPtr& operation,
                                       const OrvaneLocalObjectState& currentState,
                                       const QelOrvaneObjectPtr& object,
                                       const QString& localFilePath, const QString& accountName,
                                       const QelOrvaneContainerPtr& orvaneContainer)
{
    // Handed out just before a reset: nothing of it goes.
    if (!isCurrentEpoch(operation)) return;
    // One look at the disk decides; the item may change again at any time afterwards.
    const QFileInfo local(localFilePath);
    // QFileInfo follows links for exists() and isDir(), so a link to a folder looks like a folder
    // here. uploadSnapshot looks again without following them.
    const LocalItem item{.exists = local.exists(),
                         .isDirectory = local.isDir(),
                         .anything = OrvaneUtilities::itemExists(local)};
    const QString containerName = orvaneContainer->name().value_or(QString());
    const Change change{.operation = operation,
                        .object = object,
                        .localFilePath = localFilePath,
                        .accountName = accountName,
                        .container = orvaneContainer,
                        .containerName = containerName,
                        .objectName = object->name().value_or(QString()),
                        .folder = relativeDirPathForAccount(accountName, containerName)};
    // On a share only what may be written there is sent; the rest is not this cycle's fault.
    if (currentState.exists() && !accountName.isEmpty() &&
        !writeCheck(object, accountName, containerName)) {
        // An empty account name skips the permission check. Deletions skip it as well and reach
        // removeRemoteObject, which ends them for a share without a request.
        syncOperationFinishedWithSuccess(operation, true);
        return;
    }
    // A directory exists too, so it has to be asked for first. A state that does not exist is what
    // makes the change a deletion.
    if (currentState.isDirectory())
        createRemoteDirectory(change, item);
    else if (currentState.exists())
        uploadLocalFile(change, item, currentState);
    else
        removeRemoteObject(change, item);
}

void OrvaneSyncDaemon::createRemoteDirectory(const Change& change, const LocalItem& item)
{
    // The folder went away or became a file after the decision, so nothing is written for it and
    // the change ends as failed.
    if (!item.exists || !item.isDirectory) {
        syncOperationFinishedWithSuccess(change.operation, false);
        return;
    }
    // A file the folder replaced is a deletion first: the server's file goes to "trash", as
    // a local deletion would, and only then is the directory object written.
    const std::optional<RemoteObject> remote =
        remoteObjectAt(change.accountName, change.containerName, change.objectName);
    // Inside the "trash" container a file is not moved aside, since it is there already; the
    // directory object is written straight away.
    if (remote && !OrvaneUtilities::isContentTypeDirectory(remote->contentType) &&
        change.containerName != kTrashContainer) {
        // Nothing is deleted on a share, so its file is not replaced either.
        if (!change.accountName.isEmpty()) {
            syncOperationFinishedWithSuccess(change.operation, false);
            return;
        }
        // Taken from the listing because change.object already has the directory content type,
        // with which freeTrashName would look for a folder name instead of a file name.
        const QelOrvaneObjectPtr file = remote->object();
        const std::optional<QString> freeName = freeTrashName(*file, change.operation);
        // Without a free name there is no request, and sendSingleReplyChange then ends the change
        // as failed; the server's file stays where it is.
        const HttpRequestPtr move = freeName
                                        ? OrvaneUtilities::moveObjectRequestWithOrvane(
                                              *orvane(), change.containerName, change.objectName,
                                              kTrashContainer, *freeName, false)
                                        : nullptr;
        // The last argument sets kThenDirectoryKey, which marks that the directory object is still
        // to be written after the move. It is not sent here, because the name is still taken by
        // the file.
        sendSingleReplyChange(change, move, OrvaneActivityDelete,
                              QStringLiteral("Sync: Moving to trash '%1/%2'"),
                              kMoveObjectToTrashFinished, true);
        return;
    }
    sendDirectoryObject(change);
}

void OrvaneSyncDaemon::sendDirectoryObject(const Change& change)
{
    // A directory is an object with no data, told apart by its content type alone.
    const HttpRequestPtr request = QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
        *orvane(), change.containerName, change.objectName, {.contentType = kDirectoryContentType},
        QByteArray());
    // A missing request is only skipped here; sendSingleReplyChange ends the change for it.
    if (request) turnToAccount(request, change.accountName);
    sendSingleReplyChange(change, request, OrvaneActivityCreateDirectory,
                          QStringLiteral("Sync: Creating directory '%1/%2'"),
                          kUploadDirectoryObjectFinished);
}

void OrvaneSyncDaemon::uploadLocalFile(const Change& change, const LocalItem& item,
                                       const OrvaneLocalObjectState& currentState)
{
    if (!item.exists || item.isDirectory) {
        syncOperationFinishedWithSuccess(change.operation, false);
        return;
    }
    // Set before the request is built, as the request takes its content type from this object.
    change.object->setContentType(
        OrvaneUtilities::contentTypeOfFile(change.localFilePath).value_or(kOctetStream));

    const std::optional<OrvaneLocalObjectState> snapshot =
        uploadSnapshot(currentState, change.localFilePath, *change.container);
    // Covers a file that was swapped, became something else or could not be hashed in one steady
    // state. Ending as failed sends nothing of it.
    if (!snapshot) {
        syncOperationFinishedWithSuccess(change.operation, false);
        return;
    }
    // The hash of what is sent becomes the stored hash once the server accepts it.
    change.object->setObjectHash(snapshot->hash());
    // Filled from the snapshot and passed by pointer, so the builder can change or empty it. That
    // is why the check after the call asks for the map as well as the request.
    std::optional<OrvaneUtilities::FileHashMap> hashMap =
        OrvaneUtilities::FileHashMap{.hashes = snapshot->blockHashes().value_or(QStringList()),
                                     .bytes = snapshot->fileSize().value_or(0)};
    const auto request = OrvaneUtilities::writeObjectDataRequestWithOrvane(
        *orvane(), change.containerName, change.objectName,
        {.contentType = change.object->contentType().value_or(kOctetStream),
         .blockSize = change.container->blockSize(),
         .blockHash = change.container->blockHash().value_or(QString()),
         .forFile = LocalFile(change.localFilePath),
         .checkIfExists = false,
         .hashes = &hashMap,
         .sharingAccount = sharingAccountOf(change.accountName)});
    if (!request || !hashMap) {
        syncOperationFinishedWithSuccess(change.operation, false);
        return;
    }

    const QString prefix =
        QStringLiteral("Sync: Uploading '%1/%2'").arg(change.folder, change.objectName);
    // Unlike in sendSingleReplyChange, what the builder put into the user info is kept, because
    // the byte count read next comes from there. Without one, the total is 0.
    const UserInfoPtr userInfo = request->userInfo() ? request->userInfo() : UserInfo::create();
    const quint64 totalBytes = quint64(userInfo->integer(kBytesKey).value_or(0));
    const auto activity =
        startChangeActivity(OrvaneActivityUpload, prefix + QStringLiteral(" (0%)"), totalBytes);

    // Describes the file as it was hashed, whatever happens to it on disk while the upload runs.
    OrvaneLocalObjectState sent = *snapshot;
    sent.setBlockHashes(std::nullopt); // they travel once, in the hashmap
    fillChangeUserInfo(userInfo, change.operation, change.accountName, change.container,
                       change.object, prefix, activity, QStringLiteral(" (100%)"), kNormalPriority,
                       kUploadObjectUsingHashMapFinished);
    userInfo->set(kFilePathKey, change.localFilePath);
    userInfo->set(kHashesKey, hashMap->hashes);
    userInfo->set(kFileHashMapKey, *hashMap);
    userInfo->set(kUploadSnapshotKey, sent);
    userInfo->set(kIterationKey, kIterations);
    queueRequest(request, userInfo);
}

// Returns the state whose hashes describe what is about to be sent, or nothing if the file must
// not go now. It uses the scan's state again where it can and hashes the file otherwise.
std::optional<OrvaneLocalObjectState>
OrvaneSyncDaemon::uploadSnapshot(const OrvaneLocalObjectState& currentState,
                                 const QString& localFilePath, const QelOrvaneContainer& container)
{
    // The scan's block hashes still describe the file while its size and date are those it
    // hashed, so the file is read once per cycle.
    // Only the file the scan saw is sent: another one put at the path since (a link to
    // somewhere outside, say) is not.
    const std::optional<OrvaneLocalObjectState::FileIdentity> seen = currentState.fileIdentity();
    struct stat info
    {
    };
    // lstat does not follow a link at the end of the path, so a link fails the test for a regular
    // file. The identity is compared only if the scan recorded one.
    if (::lstat(QFile::encodeName(localFilePath).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode) || (seen && *seen != OrvaneLocalObjectState::FileIdentity::of(info)))
        return std::nullopt;
    // The scan's state has to be complete, belong to this very path and be unmodified. If one of
    // these fails, for example because the scan kept no block hashes, the file is hashed again
    // below.
    if (currentState.blockHashes() && currentState.hash() && currentState.fileSize() &&
        currentState.fileIdentity() && currentState.filePath() == localFilePath &&
        !currentState.isModified())
        return currentState;
    // Counts the files hashed again for an upload, not those whose scan state is used.
    ++m_uploadHashCount;
    const OrvaneLocalObjectState::HashedFile hashed = OrvaneLocalObjectState::hashFile(
        localFilePath, container.blockHash().value_or(QString()), container.blockSize());
    // A file written while it was read is left for the next cycle.
    if (hashed.outcome != OrvaneLocalObjectState::HashedFile::Outcome::Hashed) return std::nullopt;
    const OrvaneLocalObjectState& state = hashed.state;
    // The identity is checked a second time because another file may be put at the path between
    // lstat and hashFile; this one belongs to the file that was actually hashed.
    if (state.isDirectory() || !state.hash() || !state.blockHashes() || !state.fileSize() ||
        !state.fileIdentity() || (seen && *state.fileIdentity() != *seen))
        return std::nullopt;
    return state;
}

// Removes the object in two stages: outside "trash" it is moved there, inside "trash" it is
// deleted for good.
void OrvaneSyncDaemon::removeRemoteObject(const Change& change, const LocalItem& item)
{
    // Nothing deleted locally in a share is ever deleted on the server.
    if (!change.accountName.isEmpty()) {
        syncOperationFinishedWithSuccess(change.operation, true);
        return;
    }
    // Back again since the scan: the deletion still goes out, the cycle is not complete.
    if (item.anything) markSyncIncomplete();

    if (change.containerName == kTrashContainer) {
        sendSingleReplyChange(change,
                              OrvaneUtilities::deleteObjectRequestWithOrvane(
                                  *orvane(), change.containerName, change.objectName),
                              OrvaneActivityDelete, QStringLiteral("Sync: Deleting '%1/%2'"),
                              kDeleteObjectFinished);
        return;
    }
    // If no free name is found, the request is missing and the change ends as failed. It does not
    // fall back to deleting the object outright.
    const std::optional<QString> freeName = freeTrashName(*change.object, change.operation);
    sendSingleReplyChange(change,
                          freeName ? OrvaneUtilities::moveObjectRequestWithOrvane(
                                         *orvane(), change.containerName, change.objectName,
                                         kTrashContainer, *freeName, false)
                                   : nullptr,
                          OrvaneActivityDelete, QStringLiteral("Sync: Moving to trash '%1/%2'"),
                          kMoveObjectToTrashFinished);
}

void OrvaneSyncDaemon::sendSingleReplyChange(const Change& change, const HttpRequestPtr& request,
                                             OrvaneActivityType type, const QString& messageFormat,
                                             const QString& finishSelector, bool thenDirectory)
{
    // The callers pass a missing request on unchecked, so this is where their failures end the
    // operation.
    if (!request) {
        syncOperationFinishedWithSuccess(change.operation, false);
        return;
    }
    // Both names go in with a single arg call. With two chained calls, a folder named "%2" would
    // itself be replaced by the object's name.
    const QString prefix = messageFormat.arg(change.folder, change.objectName);
    const auto activity = startChangeActivity(type, prefix, std::nullopt);
    // The change's keys replace what a builder put there.
    const UserInfoPtr userInfo = UserInfo::create();
    fillChangeUserInfo(userInfo, change.operation, change.accountName, change.container,
                       change.object, prefix, activity, QStringLiteral(" (finished)"),
                       kHighPriority, finishSelector);
    // Set only when true, so other changes do not carry the key at all.
    if (thenDirectory) userInfo->set(kThenDirectoryKey, true);
    queueRequest(request, userInfo);
}

std::optional<OrvaneSyncDaemon::RemoteObject>
OrvaneSyncDaemon::remoteObjectAt(const QString& accountName, const QString& containerName,
                                 const QString& objectName) const
{
    // Answers from the listing already held, without asking the server. An unknown account or
    // container gives a null listing here, not a new entry.
    const RemoteListingPtr listing = remoteObjects().value(accountName).value(containerName);
    if (!listing) return std::nullopt;
    return listing->value(objectName);
}

// Finds a name in "trash" that neither an object there nor another move of this epoch uses, and
// reserves it. Returns nothing if no name could be found.
std::optional<QString> OrvaneSyncDaemon::freeTrashName(const QelOrvaneObject& object,
                                                       const OrvaneSyncOperationPtr& operation)
{
    const QString objectName = object.name().value_or(QString());
    const bool directory = OrvaneUtilities::isContentTypeDirectory(object.contentType());
    // Names given to moves the server may not have carried out yet. The listing of "trash" would
    // not show them, and two changes could get the same name.
    QSet<QString> promised;
    {
        std::lock_guard lock(m_trashNamesLock);
        // The reserved names hold for one epoch; the first change of another one starts with an
        // empty set.
        if (m_trashNamesEpoch != operation->epoch()) {
            m_trashNamesEpoch = operation->epoch();
            m_promisedTrashNames.clear();
        }
        promised = m_promisedTrashNames;
    }
    // The listing of "trash" runs without the lock; one reconciliation asks at a time.
    const std::optional<QString> freeName =
        directory ? OrvaneUtilities::safeSubdirNameForOrvane(*orvane(), kTrashContainer, objectName,
                                                             promised)
                  : OrvaneUtilities::safeObjectNameForOrvane(*orvane(), kTrashContainer, objectName,
                                                             promised);
    if (!freeName) return std::nullopt;
    QString taken = *freeName;
    // Stored without trailing "/", so "old/" is reserved as "old" and folders and files are kept
    // in one form.
    while (taken.size() > 1 && taken.endsWith(QLatin1Char('/')))
        taken.chop(1);
    std::lock_guard lock(m_trashNamesLock);
    // The lock was released during the listing, so the set may belong to another epoch by now; the
    // name is then returned but not added there.
    if (m_trashNamesEpoch == operation->epoch()) m_promisedTrashNames.insert(taken);
    return freeName;
}

// Returns whether the item may be written on a share, and leaves the permission it found in the
// object. The entry's own permission comes first, then that of the nearest folder above that has
// one.
bool OrvaneSyncDaemon::writeCheck(const QelOrvaneObjectPtr& object, const QString& accountName,
                                  const QString& containerName) const
{
    const RemoteListingPtr listing = remoteObjects().value(accountName).value(containerName);
    const auto permissionAt = [&listing](const QString& name) -> std::optional<QString> {
        if (!listing) return std::nullopt;
        const auto found = listing->find(name);
        if (!found) return std::nullopt;
        return found->allowedTo();
    };
    QString path = object->name().value_or(QString());
    // A file shared by itself carries its permission on its own entry.
    if (!hasPermission(*object)) object->setAllowedTo(permissionAt(path));
    // For "a/b/c" with a permission on "a" alone, the own entry and "a/b" give none and "a"
    // decides. Without one there either, the parent of "a" is empty and the loop ends; the other
    // test stops at "/", which is its own parent.
    while (!hasPermission(*object)) {
        const QString parent = parentPathOf(path);
        if (parent.isEmpty() || parent == path) break;
        object->setAllowedTo(permissionAt(parent));
        path = parent;
    }
    // A missing permission compares unequal, so an item without one, or without a listing, counts
    // as not writable.
    return object->allowedTo() == kWritePermission;
}

std::shared_ptr<OrvaneActivity>
OrvaneSyncDaemon::startChangeActivity(OrvaneActivityType type, const QString& message,
                                      std::optional<quint64> totalBytes)
{
    const auto activity = startActivity(type, message, totalBytes);
    updateActivityOnMain(activity, message, std::nullopt, std::nullopt);
    // Copied under the lock but called after its release, so an observer can replace itself
    // without a deadlock and a slow one does not block others.
    ActivityObserver observer;
    {
        std::lock_guard lock(m_activityObserverLock);
        observer = m_changeActivityObserver;
    }
    if (observer) observer(activity);
    return activity;
}

void OrvaneSyncDaemon::setChangeActivityObserverForTesting(ActivityObserver observer)
{
    // Guards against a change being sent on another thread, which copies the observer at the same
    // time. An empty observer turns the notice off.
    std::lock_guard lock(m_activityObserverLock);
    m_changeActivityObserver = std::move(observer);
}

std::optional<QString> OrvaneSyncDaemon::sharingAccountOf(const QString& accountName)
{
    // No value, rather than an empty name, tells the request builder that no sharing account is
    // involved.
    if (accountName.isEmpty()) return std::nullopt;
    return accountName;
}
