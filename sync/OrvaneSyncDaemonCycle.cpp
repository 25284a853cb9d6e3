/*
 * Prepares a sync cycle on disk and in memory, then starts the server listing. It brings the
 * display names of sharing accounts up to date, moves their folders when a name has changed,
 * creates the container folders and resets the listing position. Up to that point it runs straight
 * through, and a failure ends the cycle operation as unsuccessful; after the first list request
 * the replies drive the cycle. The state lock and the listing lock are taken in separate blocks,
 * not one inside the other.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <QDir>
#include <QFileInfo>

#include "client/QelOrvaneContainerRequest.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

namespace {

// Suffix 0 gives the plain name, so "Bob" with suffix 2 becomes "Bob (2)". The result is still
// display text: callers pass it through folderNameForServiceText before using it in a path.
QString folderNameOf(const OrvaneSyncDaemon::UserCatalogEntry& entry)
{
    if (entry.suffix == 0) return entry.displayname;
    return QStringLiteral("%1 (%2)").arg(entry.displayname).arg(entry.suffix);
}

// The added slash keeps siblings apart: "/s/Bobby/a" is not under "/s/Bob". The folder must come
// without a trailing slash.
bool isUnder(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool OrvaneSyncDaemon::isCurrentEpoch(const OrvaneSyncOperationPtr& operation) const
{
    std::lock_guard lock(m_daemonLock);
    return operation && operation->epoch() == m_epoch && !operation->hasEnded();
}

void OrvaneSyncDaemon::runFirstPhase(const OrvaneSyncOperationPtr& cycleOperation)
{
    waitForTrashEmptying();
    // The wait may outlast the cycle. A stale operation is left without a finish call, unlike the
    // failures below.
    if (!isCurrentEpoch(cycleOperation)) return;
    const auto fail = [&] { syncOperationFinishedWithSuccess(cycleOperation, false); };

    const QString root = directoryPath();
    if (!createSyncDirectory(root)) return fail();

    const std::shared_ptr<OrvaneAccount> account = orvaneAccount();
    if (!account) return fail();
    const QStringList names = accountsNames();
    const auto catalogRequest = account->updateUserCatalogForForDisplaynames(std::nullopt, names);
    const int status = catalogRequest ? catalogRequest->responseStatusCode() : 0;
    // A 404 is let through: a name that stays unresolved falls back to the account name below. A
    // null request reads as status 0 and fails.
    if (!catalogRequest || catalogRequest->error() || (status != 200 && status != 404))
        return fail();
    // Checked again after the request, before any folder is moved for a cycle that is no longer
    // current.
    if (!isCurrentEpoch(cycleOperation)) return;

    // The sharing accounts' folders under "shared with me".
    const QString sharedRoot = root + QLatin1Char('/') + kSharedWithMe;
    for (const QString& accountName : names) {
        // The empty name is the user's own account, which has no folder among the shared ones.
        if (accountName.isEmpty()) continue;
        const QString name = account->displaynameForUUID(accountName, true).value_or(accountName);
        // Fetched anew for each account, so that suffixes given out earlier in this loop are seen.
        UserCatalog catalog = userCatalog();
        const auto existing = catalog.constFind(accountName);
        if (existing != catalog.cend() && existing->displayname == name) continue;

        // One above the highest suffix in use for this name, gaps left unfilled: with "Bob" at 0
        // and 2, the next gets 3. An unused name keeps 0.
        quint64 suffix = 0;
        for (auto it = catalog.cbegin(); it != catalog.cend(); ++it)
            if (it.key() != accountName && it->displayname == name && it->suffix >= suffix)
                suffix = it->suffix + 1;
        // Raised further until no other entry forms the same folder name ("Bob (1)" as a
        // display name and "Bob" with suffix 1 would share one folder).
        const auto taken = [&](quint64 candidate) {
            const QString folder = folderNameOf({name, candidate});
            for (auto it = catalog.cbegin(); it != catalog.cend(); ++it)
                if (it.key() != accountName && folderNameOf(*it) == folder) return true;
            return false;
        };
        // With "Bob" and "Bob (1)" both present as names with suffix 0, the search starts at 1,
        // finds "Bob (1)" taken and settles on 2. It ends because the catalog is finite and each
        // step forms another name.
        while (taken(suffix))
            ++suffix;
        const UserCatalogEntry entry{name, suffix};

        if (existing != catalog.cend()) {
            const QString oldFolder =
                sharedRoot + QLatin1Char('/') + folderNameForServiceText(folderNameOf(*existing));
            const QString newFolder =
                sharedRoot + QLatin1Char('/') + folderNameForServiceText(folderNameOf(entry));
            if (QFileInfo(oldFolder).isDir()) {
                // A rename onto an existing empty folder would succeed; an obstacle must not.
                const bool obstacle = OrvaneUtilities::itemExists(QFileInfo(newFolder));
                if (obstacle || !QDir().rename(oldFolder, newFolder)) {
                    OrvaneUtilities::fileActionFailedAlertWithTitle(
                        QStringLiteral("Move Directory Error"),
                        QStringLiteral("Cannot move directory at '%1' to '%2'")
                            .arg(oldFolder, newFolder),
                        obstacle ? std::optional<QString>(QStringLiteral("File exists"))
                                 : std::nullopt);
                    // The catalog still holds the old name, so a later cycle sees the same
                    // difference and tries the move again.
                    return fail();
                }
            }
            {
                // Stored states hold full paths, so they must follow the folder; this happens even
                // when there was no old folder to move.
                std::lock_guard lock(m_stateLock);
                auto accountStates = m_storedLocalObjectStates.find(accountName);
                if (accountStates != m_storedLocalObjectStates.end()) {
                    for (ContainerStates& states : *accountStates)
                        for (OrvaneLocalObjectState& state : states) {
                            const std::optional<QString> path = state.filePath();
                            // The rest of the path keeps its leading slash: "/s/Bob/c/a" becomes
                            // "/s/Robert" plus "/c/a".
                            if (path && isUnder(*path, oldFolder))
                                state.setFilePath(newFolder + path->mid(oldFolder.size()));
                        }
                    markStoredStatesChanged();
                }
            }
            saveLocalState();
        }
        {
            std::lock_guard lock(m_listingLock);
            m_userCatalog.insert(accountName, entry);
        }
        // Saved per account, so a failure at a later account does not lose the renames already
        // carried out.
        saveUserCatalog();
    }

    // The container folders; a folder made here had vanished (see the local scan).
    QSet<QString> created;
    const auto containers = accountsOrvaneContainers();
    for (const QString& accountName : names)
        for (const QelOrvaneContainerPtr& container : containers.value(accountName)) {
            const QString folder =
                dirPathForAccount(accountName, container->name().value_or(QString()));
            // Has to be read before createSyncDirectory, after which the folder exists either way.
            const bool existed = !folder.isEmpty() && QFileInfo(folder).isDir();
            if (folder.isEmpty() || !createSyncDirectory(folder)) return fail();
            if (!existed) created.insert(folder);
        }

    {
        // Position, partial pages and results are reset together under one lock. m_heldListings is
        // left as it is, because sendListRequest makes its request conditional for the containers
        // found there.
        std::lock_guard lock(m_listingLock);
        m_createdContainerFolders = created;
        m_remoteObjects.clear();
        for (const QString& accountName : names)
            m_remoteObjects.insert(accountName, {});
        m_accountsIndex = 0;
        m_containersIndex = 0;
        m_objects.reset();
        m_skippedContainers.clear();
    }
    // Nothing selected has a container: nothing to list, and nothing failed.
    if (names.isEmpty()) {
        syncOperationFinishedWithSuccess(cycleOperation, true);
        return;
    }

    // This user info travels with the list requests from page to page and container to container,
    // so a single activity spans the listing until endListingPhase or a failure ends it.
    const UserInfoPtr userInfo = UserInfo::create();
    const QString message = QStringLiteral("Sync: Getting server listing");
    userInfo->set(kActivityKey, startActivity(OrvaneActivityOther, message, std::nullopt));
    userInfo->set(kStoppedActivityMessageKey, message + QStringLiteral(" (stopped)"));
    userInfo->set(kFailedActivityMessageKey, message + QStringLiteral(" (failed)"));
    userInfo->set(kFinishedActivityMessageKey, message + QStringLiteral(" (finished)"));
    userInfo->set(kPriorityKey, int(kHighPriority));
    userInfo->set(kRetriesKey, kRetries);
    userInfo->set(kDidFinishSelectorKey, kListRequestFinished);
    userInfo->set(kDidFailSelectorKey, kListRequestFailed);
    userInfo->set(kSyncOperationKey, cycleOperation);
    sendListRequest(userInfo, std::nullopt);
}
