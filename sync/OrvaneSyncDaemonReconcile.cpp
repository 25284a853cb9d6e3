#include "sync/OrvaneSyncDaemon.h"

#include "platform/Dispatch.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneUtilities.h"

namespace {

const QString kDoNothing = QStringLiteral("Do nothing");

OrvaneLocalObjectState
remoteStateOf(const std::optional<OrvaneSyncDaemon::RemoteListing::Entry>& remote)
{
    if (!remote) return OrvaneLocalObjectState::localObjectState();
    if (remote->isDirectory())
        return OrvaneLocalObjectState::localObjectStateWithHash(std::nullopt, true);
    OrvaneLocalObjectState state =
        OrvaneLocalObjectState::localObjectStateWithHash(remote->objectHash(), false);
    state.setFileSize(remote->bytes());
    return state;
}

} // namespace

bool OrvaneSyncDaemon::reconcile(const UserInfoPtr& userInfo, Operation* operation)
{
    const QStringList names = accountsNames();
    const auto containers = accountsOrvaneContainers();
    for (const QString& accountName : names)
        for (const QelOrvaneContainerPtr& container : containers.value(accountName))
            if (!reconcileContainer(userInfo, operation, accountName, container)) return false;
    // The cycle's own operation: every step has been handed over.
    if (operation) operation->setCompletion(nullptr);
    finishOperation(userInfo, true);
    return true;
}

int OrvaneSyncDaemon::askConflict(const QString& message, const QString& first,
                                  const QString& second)
{
    // While the question is open the scheduler's sync and syncLate change nothing (the
    // modal loop still runs the GUI thread's timers).
    m_questionOpen = true;
    const int answer =
        UserPrompt::question(QStringLiteral("Conflict"), message, {first, second, kDoNothing});
    m_questionOpen = false;
    return answer;
}

void OrvaneSyncDaemon::applyServerSide(const QString& key, const RemoteListingPtr& listing,
                                       const QString& path, const QString& accountName,
                                       const QelOrvaneContainerPtr& container,
                                       const OrvaneLocalObjectState& decidedOn, bool scanned,
                                       const OrvaneSyncOperationPtr& cycle)
{
    ChangeSinks sinks;
    {
        std::lock_guard lock(m_sinksLock);
        sinks = m_changeSinks;
    }
    if (sinks.updateLocal)
        return sinks.updateLocal(
            serverChangeObject(key, listing ? listing->value(key) : std::nullopt), path,
            accountName, container);
    queueServerChange(key, listing, path, accountName, container, decidedOn, scanned, cycle);
}

void OrvaneSyncDaemon::applyLocalSide(const OrvaneLocalObjectState& local, bool scanned,
                                      const QString& key, const QString& path,
                                      const QString& accountName,
                                      const QelOrvaneContainerPtr& container,
                                      const OrvaneSyncOperationPtr& cycle)
{
    ChangeSinks sinks;
    {
        std::lock_guard lock(m_sinksLock);
        sinks = m_changeSinks;
    }
    if (sinks.updateServer)
        return sinks.updateServer(local, localChangeObject(local, key), path, accountName,
                                  container);
    queueLocalChange(local, scanned, key, path, accountName, container, cycle);
}

bool OrvaneSyncDaemon::reconcileContainer(const UserInfoPtr& userInfo, Operation* operation,
                                          const QString& accountName,
                                          const QelOrvaneContainerPtr& container)
{
    const QString containerName = container->name().value_or(QString());
    const ContainerKey containerKey{accountName, containerName};
    RemoteListingPtr listing;
    QHash<QString, QString> realPaths;
    bool noLocalDeletions = false;
    {
        std::lock_guard lock(m_listingLock);
        if (m_skippedContainers.contains(containerKey)) return true;
        listing = m_remoteObjects.value(accountName).value(containerName);
        // Read once, by this pass only.
        realPaths = m_scanPaths.take(containerKey);
        noLocalDeletions = m_noLocalDeletions.contains(containerKey);
    }
    const QString folder = dirPathForAccount(accountName, containerName);
    if (folder.isEmpty()) return true;
    const QSet<QString> excluded = accountsDictionary().value(accountName).value(containerName);
    const bool hidden = skipHidden();
    const QString blockHash = container->blockHash().value_or(QString());
    const quint64 blockSize = container->blockSize();
    const QString relative = relativeDirPathForAccount(accountName, containerName);
    const OrvaneSyncOperationPtr cycle =
        userInfo->get<OrvaneSyncOperationPtr>(kSyncOperationKey).value_or(nullptr);

    // Plain ascending order: a parent's name is a prefix of its children's. The states as
    // they stood are walked; a key's state is searched for again only once the stored
    // states changed since (the walk itself or a transfer handler may change them).
    ContainerStates snapshot;
    quint64 snapshotGeneration = 0;
    // Let go under the state lock, however the walk ends: a change after it may find the
    // states unshared and write them in place, and the lock orders that after the walk's
    // reads.
    struct SnapshotRelease
    {
        std::mutex& lock;
        ContainerStates& states;
        ~SnapshotRelease()
        {
            std::lock_guard guard(lock);
            states = {};
        }
    } release{m_stateLock, snapshot};
    {
        std::lock_guard lock(m_stateLock);
        snapshot = m_storedLocalObjectStates.value(accountName).value(containerName);
        snapshotGeneration = m_storedGeneration;
    }
    // Two keys on one path ("/a" and "a"): the first keeps it, the other waits. A key found
    // where it forms its path is alone there unless a key lying elsewhere (a name the scan
    // found decomposed, a path made safe) lands on it: only those few are entered, and each
    // looks for an earlier key that formed its path.
    QHash<QString, QString> pathOwners; // path not formed from its key, to the key
    QSet<QString> notFormed;            // keys walked that claimed no path they formed
    const QString folderPrefix = folder + QLatin1Char('/');
    QString formedPath = folderPrefix; // reused: no text is made per key
    const auto formedByEarlierKey = [&](const QString& path, const QString& key) {
        if (!path.startsWith(folderPrefix)) return false;
        const QString former = path.mid(folderPrefix.size());
        return former < key && snapshot.contains(former) && !notFormed.contains(former);
    };
    bool unreadableEntries = false;
    std::size_t listingHint = 0; // the listing is in about the order of the walk
    for (auto entry = snapshot.cbegin(); entry != snapshot.cend(); ++entry) {
        const QString& key = entry.key();
        if (isCancelled(operation)) {
            stopPassCancelled(userInfo, operation, false);
            return false;
        }
        if (isUnknownKey(containerKey, key)) {
            notFormed.insert(key);
            continue;
        }
        bool unchanged = false;
        {
            std::lock_guard lock(m_stateLock);
            unchanged = m_storedGeneration == snapshotGeneration;
        }
        const std::optional<OrvaneLocalObjectState> storedNow =
            unchanged ? std::optional(*entry) : storedState(accountName, containerName, key);
        if (!storedNow) { // a transfer handler dropped it meanwhile
            notFormed.insert(key);
            continue;
        }
        OrvaneLocalObjectState stored = *storedNow;

        // The item's local path: where the scan found it, else formed from the key (only
        // inside the container's folder). The scan names only the paths that differ from the
        // folder's joined with the key; most items lie there, with the scan's state.
        QString path = realPaths.value(key);
        std::optional<OrvaneLocalObjectState> current;
        bool formed = false;
        if (path.isEmpty()) {
            formedPath.truncate(folderPrefix.size());
            formedPath.append(key);
            current = currentState(formedPath);
            formed = current.has_value();
            if (formed) {
                // A text of its own (the reused one is never handed on); a state updated
                // below keeps the scan's path record instead.
                path = QString(formedPath.constData(), formedPath.size());
            } else {
                const auto safe =
                    OrvaneUtilities::safeLocalPath(folder, localNameOfObjectName(key));
                if (!safe) {
                    notFormed.insert(key);
                    markSyncIncomplete();
                    continue;
                }
                path = *safe;
            }
        }
        const auto owner = pathOwners.constFind(path);
        if ((owner != pathOwners.cend() && *owner != key) ||
            (!formed && formedByEarlierKey(path, key))) {
            notFormed.insert(key);
            markSyncIncomplete();
            continue;
        }
        if (!formed) {
            pathOwners.insert(path, key);
            notFormed.insert(key);
        }

        if (!current) current = currentState(path);
        const bool scanned = current.has_value();
        if (!current) {
            if (stored.exists() &&
                isLeftOut(excluded, hidden, localNameOfObjectName(key), stored.isDirectory())) {
                removeStoredState(accountName, containerName, key);
                saveLocalState();
                continue;
            }
            const OrvaneLocalObjectState::HashedFile hashed =
                OrvaneLocalObjectState::hashFile(path, blockHash, blockSize);
            // Something the scan did not see and that cannot be read (a link put there
            // since, say) is neither a file to send nor a deletion.
            if (hashed.outcome != OrvaneLocalObjectState::HashedFile::Outcome::Hashed) {
                markSyncIncomplete();
                continue;
            }
            current = hashed.state;
        }
        const OrvaneLocalObjectState& local = *current;
        // The path as the states keep it: the scan's record (or the stored one) where it names
        // this path, so that an update holds no record of its own.
        const auto keptPath = [&]() -> OrvaneLocalPath {
            if (local.localFilePath().equals(path)) return local.localFilePath();
            if (stored.localFilePath().equals(path)) return stored.localFilePath();
            return path;
        };
        // Read in place; the whole object is made only for a change from the server.
        const std::optional<RemoteListing::Entry> remote =
            listing ? listing->find(key, listingHint) : std::nullopt;
        // An entry without a well-formed top hash is no deletion on the server, and no
        // state to compare with: both sides stay as they are this cycle.
        if (remote && !remote->hasReadableState()) {
            unreadableEntries = true;
            markSyncIncomplete();
            continue;
        }
        const OrvaneLocalObjectState remoteState = remoteStateOf(remote);
        const bool localChanged = !local.isEqualToState(stored);
        const bool serverChanged = !remoteState.isEqualToState(stored);
        // An emptied container folder deletes nothing on the server.
        const bool localDeletion = !local.exists() && stored.exists();
        if (noLocalDeletions && localDeletion && localChanged) continue;

        if (!localChanged && serverChanged) {
            applyServerSide(key, listing, path, accountName, container, local, scanned, cycle);
        } else if (!localChanged && !serverChanged) {
            if (!remote && !local.exists()) {
                removeStoredState(accountName, containerName, key);
                saveLocalState();
            }
        } else if (localChanged && !serverChanged) {
            applyLocalSide(local, scanned, key, path, accountName, container, cycle);
        } else if (remoteState.isDirectory() && local.isDirectory()) {
            updateStoredState(accountName, containerName, key, [&](OrvaneLocalObjectState& state) {
                state.setLocalFilePath(keptPath());
                state.setIsDirectory(true);
            });
            saveLocalState();
        } else if (remoteState.isEqualToState(local) && !remoteState.exists()) {
            removeStoredState(accountName, containerName, key);
            saveLocalState();
        } else if (remoteState.isEqualToState(local)) {
            // The snapshot comes from the scan: an edit since then stays visible as one.
            updateStoredState(accountName, containerName, key, [&](OrvaneLocalObjectState& state) {
                state.setLocalFilePath(keptPath());
                state.setHash(remoteState.hash());
                state.setFileModificationDate(local.fileModificationDate());
                state.setFileSize(local.fileSize());
            });
            saveLocalState();
        } else {
            QString message;
            QString first;
            QString second;
            if (!remoteState.exists()) {
                message = QStringLiteral("'%1/%2' has been modified locally, while it has been "
                                         "deleted from server.");
                first = QStringLiteral("Delete local file");
                second = QStringLiteral("Upload file to server");
            } else if (!local.exists()) {
                message = QStringLiteral("'%1/%2' has been modified on the server, while it has "
                                         "been deleted locally.");
                first = QStringLiteral("Download file from server");
                second = QStringLiteral("Delete file on server");
            } else {
                message = QStringLiteral("'%1/%2' has been modified both locally and on the "
                                         "server.");
                first = QStringLiteral("Keep server version");
                second = QStringLiteral("Keep local version");
            }
            const int answer = askConflict(message.arg(relative, key), first, second);
            if (answer == 0)
                applyServerSide(key, listing, path, accountName, container, local, scanned, cycle);
            else if (answer == 1)
                applyLocalSide(local, scanned, key, path, accountName, container, cycle);
        }
    }
    if (unreadableEntries)
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Sync Error"),
            QStringLiteral("The server listed objects of '%1' without their hash; they are not "
                           "synchronised this time.")
                .arg(containerName),
            std::nullopt);
    queueDeferredRemovals(accountName, container, cycle);
    // A large folder's tables take a while to free; not on the cycle's way.
    Dispatch::globalAsync([paths = std::move(realPaths), owners = std::move(pathOwners),
                           unformed = std::move(notFormed)] {});
    return true;
}
