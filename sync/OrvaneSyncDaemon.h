#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvane.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneDate.h"
#include "client/QelOrvaneObject.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneSyncAccountsDictionary.h"
#include "services/OrvaneSyncDaemonInterface.h"
#include "services/OrvaneUtilities.h"
#include "sync/OrvaneLocalObjectState.h"
#include "sync/OrvaneRemoteListing.h"
#include "sync/OrvaneRemoteObject.h"
#include "sync/OrvaneSyncOperation.h"

class OrvaneAccount;
class OrvaneActivityFacility;
class QelOrvaneContainerRequest;
class QelOrvaneObjectRequest;

// Keeps one local folder in agreement with the selected containers of one account: its own
// and those of the users who share with it. One per account, made by the account through
// the installed factory. A cycle's first phase runs on a worker; every later step runs in
// request handlers on the callback queue, concurrently.
//
// Locks: m_daemonLock (recursive) guards whether the daemon is active, the operation count,
// the cycle epoch and the settings; decisions are taken under it, work is not. m_stateLock
// guards the stored and current states, held for one change, lookup or snapshot only,
// never across the network, the user, a file operation or a call that takes m_daemonLock.
// The cycle flags are atomics, read without a lock by the transfer handlers.
//
// Implementation files by concern: OrvaneSyncDaemon.cpp (construction, settings, start and
// reset, counting), ...State.cpp (persisted state and folders), ...Callbacks.cpp (dispatch
// and failures), ...Cycle.cpp (first phase), ...Listing.cpp, ...LocalScan.cpp,
// ...Reconcile.cpp, ...TempTrash.cpp, ...RemoteChanges.cpp, ...BlockDownload.cpp,
// ...LocalChanges.cpp, ...Upload.cpp, ...Completions.cpp.
class OrvaneSyncDaemon : public OrvaneSyncDaemonInterface,
                         public std::enable_shared_from_this<OrvaneSyncDaemon>
{
    struct Passkey
    {
    };

public:
    // --- Request user-info keys ---
    static inline const QString kDidFinishSelectorKey = QStringLiteral("didFinishSelector");
    static inline const QString kDidFailSelectorKey = QStringLiteral("didFailSelector");
    static inline const QString kPriorityKey = QStringLiteral("priority");
    static inline const QString kRetriesKey = QStringLiteral("retries");
    static inline const QString kActivityKey = QStringLiteral("activity");
    static inline const QString kFinishedActivityMessageKey =
        QStringLiteral("finishedActivityMessage");
    static inline const QString kFailedActivityMessageKey = QStringLiteral("failedActivityMessage");
    static inline const QString kStoppedActivityMessageKey =
        QStringLiteral("stoppedActivityMessage");
    static inline const QString kOperationKey = QStringLiteral("operation");
    static inline const QString kAccountNameKey = QStringLiteral("accountName");
    static inline const QString kOrvaneContainerKey = QStringLiteral("orvaneContainer");
    static inline const QString kOrvaneObjectKey = QStringLiteral("orvaneObject");
    static inline const QString kMessagePrefixKey = QStringLiteral("messagePrefix");
    static inline const QString kFilePathKey = QStringLiteral("filePath");
    static inline const QString kHashesKey = QStringLiteral("hashes");
    static inline const QString kIterationKey = QStringLiteral("iteration");
    static inline const QString kMissingBlocksKey = QStringLiteral("missingBlocks");
    static inline const QString kMissingBlockIndexKey = QStringLiteral("missingBlockIndex");
    // The counted operation the request belongs to (an OrvaneSyncOperationPtr), so that each
    // ending reaches exactly the operation it ends.
    static inline const QString kSyncOperationKey = QStringLiteral("syncOperation");
    // The file's block hashes with their size (OrvaneUtilities::FileHashMap), for the
    // repeated hashmap PUT of an upload.
    static inline const QString kFileHashMapKey = QStringLiteral("fileHashMap");
    // Set by the builders: "bytes" (the upload's total) and "fileName".
    static inline const QString kBytesKey = QStringLiteral("bytes");
    // What the reconciliation saw at the local path (an OrvaneLocalObjectState), so that a
    // download never replaces an item edited since.
    static inline const QString kDecidedOnKey = QStringLiteral("decidedOn");
    // The marker of the listing page in flight (none for a first page).
    static inline const QString kListingMarkerKey = QStringLiteral("listingMarker");
    // What an upload sends (an OrvaneLocalObjectState): the top hash of its hashmap with the
    // file's size and date when that hashmap was computed; the stored state once accepted.
    static inline const QString kUploadSnapshotKey = QStringLiteral("uploadSnapshot");
    // Set on the move to the trash of a file a local folder replaced: the directory object
    // follows once the move succeeded.
    static inline const QString kThenDirectoryKey = QStringLiteral("thenDirectory");

    // --- Handler names, as carried under "didFinishSelector" / "didFailSelector" ---
    static inline const QString kListRequestFinished = QStringLiteral("listRequestFinished:");
    static inline const QString kListRequestFailed = QStringLiteral("listRequestFailed:");
    static inline const QString kRequestFailed = QStringLiteral("requestFailed:");
    static inline const QString kUploadDirectoryObjectFinished =
        QStringLiteral("uploadDirectoryObjectFinished:");
    static inline const QString kDeleteObjectFinished = QStringLiteral("deleteObjectFinished:");
    static inline const QString kMoveObjectToTrashFinished =
        QStringLiteral("moveObjectToTrashFinished:");
    static inline const QString kUploadObjectUsingHashMapFinished =
        QStringLiteral("uploadObjectUsingHashMapFinished:");
    static inline const QString kUploadMissingBlockFinished =
        QStringLiteral("uploadMissingBlockFinished:");
    static inline const QString kDownloadObjectBlockFinished =
        QStringLiteral("downloadObjectBlockFinished:");
    static inline const QString kDownloadObjectHashMapFinished =
        QStringLiteral("downloadObjectHashMapFinished:");

    // --- Fixed texts ---
    static inline const QString kSharedWithMe = QStringLiteral("shared with me");
    static inline const QString kTrashContainer = QStringLiteral("trash");
    static inline const QString kDirectoryContentType = QStringLiteral("application/directory");
    static constexpr int kHighPriority = 4;
    static constexpr int kNormalPriority = 0;
    static constexpr quint64 kRetries = 10;
    static constexpr quint64 kIterations = 10;
    static constexpr int kListingPageSize = 10000;
    // Local changes of a cycle out on the network at once; the others wait, decided. Each
    // has one request at a time: four times the network queue's width keeps it busy, and
    // more only wait there, each reply handler on a thread of its own.
    static constexpr int kChangesInFlight = 16;

    // One object of a container listing, as far as later steps read it.
    using RemoteObject = OrvaneRemoteObject;
    // A container's listing by object name; shared read-only between cycles (a 304 reuses it).
    using RemoteListing = OrvaneRemoteListing;
    using RemoteListingPtr = std::shared_ptr<const RemoteListing>;
    // Account key to container name to listing.
    using RemoteObjects = QMap<QString, QMap<QString, RemoteListingPtr>>;
    // Object name (or local relative path) to state, in plain ascending key order.
    using ContainerStates = QMap<QString, OrvaneLocalObjectState>;
    // Account key to container name to states.
    using StoredStates = QMap<QString, QMap<QString, ContainerStates>>;
    // Full local path to state (looked up with a path text; the key is the state's kept path).
    using CurrentStates = QHash<OrvaneLocalPath, OrvaneLocalObjectState>;
    // Sharing user UUID to the folder name it was given.
    struct UserCatalogEntry
    {
        QString displayname;
        quint64 suffix = 0;
        bool operator==(const UserCatalogEntry&) const = default;
    };
    using UserCatalog = QMap<QString, UserCatalogEntry>;
    // Account key and container name.
    using ContainerKey = QPair<QString, QString>;

    // A new, inactive daemon (construction steps in order). Called by the factory.
    static std::shared_ptr<OrvaneSyncDaemon>
    initWithDirectoryPath(const QString& directoryPath,
                          const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                          const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden,
                          bool resetLocalState);
    // Installs the factory that makes these daemons for every account (app start-up).
    static void installFactory();

    explicit OrvaneSyncDaemon(Passkey);
    ~OrvaneSyncDaemon() override;
    OrvaneSyncDaemon(const OrvaneSyncDaemon&) = delete;
    OrvaneSyncDaemon& operator=(const OrvaneSyncDaemon&) = delete;

    // --- Lifecycle (OrvaneSyncDaemon.cpp) ---
    void startDaemon() override;
    void resetDaemon() override;
    // Starts a cycle, or asks for one when busy; the first phase runs on a worker.
    void sync() override;
    void syncLate() override;
    bool isSyncing() const override;
    // Saves the stored state (the application is about to quit).
    void applicationWillTerminate();

    // --- Settings (OrvaneSyncDaemon.cpp) ---
    void setDirectoryPath(const QString& directoryPath) override;
    void setAccountsDictionary(const OrvaneSyncAccountsDictionary& accountsDictionary) override;
    void setOrvane(const QelOrvanePtr& orvane) override;
    void setSkipHidden(bool skipHidden) override;
    QString directoryPath() const;
    OrvaneSyncAccountsDictionary accountsDictionary() const;
    // The daemon's own settings object; the same object for the daemon's life.
    QelOrvanePtr orvane() const;
    bool skipHidden() const;
    std::shared_ptr<OrvaneAccount> orvaneAccount() const;
    quint64 accountsCount() const;
    QStringList accountsNames() const;
    void setAccountsNames(const QStringList& accountsNames);
    QMap<QString, QList<QelOrvaneContainerPtr>> accountsOrvaneContainers() const;
    void setAccountsOrvaneContainers(const QMap<QString, QList<QelOrvaneContainerPtr>>& containers);

    // --- Cycle state ---
    bool daemonActive() const;
    quint64 syncOperationCount() const;
    // The count drops to zero before a cycle's tail (its last save, the emptying of the
    // temporary trash) has run; this returns once no such tail runs.
    void waitForTrashEmptying();
    bool newSyncRequested() const { return m_newSyncRequested.load(); }
    bool syncIncomplete() const { return m_syncIncomplete.load(); }
    bool isSyncLate() const { return m_syncLate.load(); }
    // Marks the running cycle incomplete without ending an operation.
    void markSyncIncomplete() { m_syncIncomplete = true; }
    std::optional<QDateTime> lastCompletedSync() const override;
    void setLastCompletedSync(const std::optional<QDateTime>& date);
    UserCatalog userCatalog() const;
    void setUserCatalog(const UserCatalog& userCatalog);
    RemoteObjects remoteObjects() const;
    void setRemoteObjects(const RemoteObjects& remoteObjects);
    RemoteObjects previousRemoteObjects() const;
    void setPreviousRemoteObjects(const RemoteObjects& remoteObjects);
    // Snapshots (copies) taken under the state lock; the setters replace under it.
    StoredStates storedLocalObjectStates() const;
    void setStoredLocalObjectStates(const StoredStates& states);
    CurrentStates currentLocalObjectStates() const;
    void setCurrentLocalObjectStates(const CurrentStates& states);
    HttpRequestQueuePtr networkQueue() const { return m_networkQueue; }
    OperationQueue& callbackQueue() const { return *m_callbackQueue; }
    QString callbackQueueName() const { return m_callbackQueueName; }
    OrvaneActivityFacility* activityFacility() const { return m_activityFacility; }

    // --- Counting (OrvaneSyncDaemon.cpp) ---
    // Counts one more operation of the running cycle and returns its token.
    OrvaneSyncOperationPtr syncOperationStarted();
    // Ends the operation once; endings of an older cycle epoch or second endings are ignored.
    void syncOperationFinishedWithSuccess(const OrvaneSyncOperationPtr& operation, bool success);

    // --- Persisted state and folders (OrvaneSyncDaemonState.cpp) ---
    void loadLocalState();
    // Coalesced: a worker writes at most once a second (from the end of the last write),
    // skipped when nothing changed since; saveLocalStateNow() writes at once, on the caller's
    // thread, when something changed.
    void saveLocalState();
    void saveLocalStateNow();
    void resetLocalStateWithAll(bool all);
    QString userCatalogFilePath() const;
    QString orvaneStateFilePath() const;
    QString tempDownloadsDirPath() const;
    QString tempTrashDirPath() const;
    bool createSyncDirectory(const QString& path) const;
    // The container's folder below the sync folder: the container name for the own account,
    // "shared with me/<display name[ (suffix)]>/<container>" for a share. Each service text
    // is escaped into exactly one folder name.
    QString relativeDirPathForAccount(const QString& accountName,
                                      const QString& containerName) const;
    // directoryPath joined with the relative path; empty when it cannot be joined safely.
    QString dirPathForAccount(const QString& accountName, const QString& containerName) const;
    // A service text as one folder name: "%", "/" and NUL as %XX, "." and ".." as "%2E" and
    // "%2E%2E", the empty text as "%"; reversible.
    static QString folderNameForServiceText(const QString& text);
    static QString serviceTextForFolderName(const QString& folderName);
    // The container's folder below tempDownloadsDirPath.
    QString tempDownloadsDirPathForAccount(const QString& accountName,
                                           const QString& containerName) const;
    // The user catalog as written to its archive, and back.
    static KeyedArchiveValue archivedUserCatalog(const UserCatalog& catalog);
    static UserCatalog userCatalogFromArchive(const KeyedArchiveValue& value);
    static KeyedArchiveValue archivedStoredStates(const StoredStates& states);
    // The same archive written to the file as it is made, one state at a time, durably;
    // false when it could not be written (the old file then stays).
    static bool archiveStoredStatesToFile(const StoredStates& states, const QString& path);
    static StoredStates storedStatesFromArchive(const KeyedArchiveValue& value);

    // --- Callback dispatch and failures (OrvaneSyncDaemonCallbacks.cpp) ---
    // The request's finish and fail handlers (GUI thread).
    void performRequestFinishedDelegateInBackground(const HttpRequestPtr& request);
    void performRequestFailedDelegateInBackground(const HttpRequestPtr& request);
    // The fail handler of every request but listings; operation is the handler operation
    // running the call, or null on the GUI thread for a cancelled request.
    void requestFailed(const HttpRequestPtr& request, Operation* operation);
    // Gives the request the user info, makes the daemon its delegate with the two handlers
    // above, prepares it with the user info's "priority" and adds it to networkQueue.
    void queueRequest(const HttpRequestPtr& request, const UserInfoPtr& userInfo);

    // --- Listing (OrvaneSyncDaemonListing.cpp) ---
    void listRequestFinished(const HttpRequestPtr& request, Operation* operation);
    void listRequestFailed(const HttpRequestPtr& request, Operation* operation);

    // --- Temporary trash and local copies (OrvaneSyncDaemonTempTrash.cpp) ---
    bool moveToTempTrashFile(const QString& filePath, const QString& accountName,
                             const QelOrvaneContainer& orvaneContainer);
    // bytes (when given): the copy must have this size too, since the hash ignores trailing
    // zero bytes.
    bool findLocalCopyForObjectWithHash(const std::optional<QString>& hash, const QString& forFile,
                                        std::optional<quint64> bytes = std::nullopt);
    void emptyTempTrash();

    // --- Applying a remote change locally (OrvaneSyncDaemonRemoteChanges.cpp) ---
    void updateLocalStateWithObject(const QelOrvaneObjectPtr& object, const QString& localFilePath,
                                    const QString& accountName,
                                    const QelOrvaneContainerPtr& orvaneContainer);
    // The snapshot the reconciliation decided on; a local item that no longer matches it
    // is left alone (see updateLocalStateWithObject). handedOut: the counted operation of
    // a waiting change handed out; a download goes on under it, otherwise it ends here.
    void updateLocalStateWithObject(const QelOrvaneObjectPtr& object, const QString& localFilePath,
                                    const QString& accountName,
                                    const QelOrvaneContainerPtr& orvaneContainer,
                                    const std::optional<OrvaneLocalObjectState>& decidedOn,
                                    const OrvaneSyncOperationPtr& handedOut = nullptr);

    // --- Block-wise download (OrvaneSyncDaemonBlockDownload.cpp) ---
    void downloadObjectBlockFinished(const HttpRequestPtr& request, Operation* operation);
    void downloadObjectHashMapFinished(const HttpRequestPtr& request, Operation* operation);

    // --- Applying a local change remotely (OrvaneSyncDaemonLocalChanges.cpp) ---
    void updateServerStateWithCurrentState(const OrvaneLocalObjectState& currentState,
                                           const QelOrvaneObjectPtr& object,
                                           const QString& localFilePath, const QString& accountName,
                                           const QelOrvaneContainerPtr& orvaneContainer);

    // --- Hashmap upload exchange (OrvaneSyncDaemonUpload.cpp) ---
    void uploadObjectUsingHashMapFinished(const HttpRequestPtr& request, Operation* operation);
    void uploadMissingBlockFinished(const HttpRequestPtr& request, Operation* operation);

    // --- Completions (OrvaneSyncDaemonCompletions.cpp) ---
    void uploadDirectoryObjectFinished(const HttpRequestPtr& request, Operation* operation);
    void moveObjectToTrashFinished(const HttpRequestPtr& request, Operation* operation);
    void deleteObjectFinished(const HttpRequestPtr& request, Operation* operation);
    // The move of a file a local folder replaced: the directory object goes out next.
    void moveBeforeDirectoryFinished(const HttpRequestPtr& request, Operation* operation);

    // --- Hooks for tests ---
    // Calls of the two change appliers, instead of applying them (both null: apply).
    struct ChangeSinks
    {
        std::function<void(const QelOrvaneObjectPtr&, const QString&, const QString&,
                           const QelOrvaneContainerPtr&)>
            updateLocal;
        std::function<void(const OrvaneLocalObjectState&, const QelOrvaneObjectPtr&, const QString&,
                           const QString&, const QelOrvaneContainerPtr&)>
            updateServer;
    };
    void setChangeSinksForTesting(ChangeSinks sinks);
    // The latest activity texts the daemon showed (started, updated, ended, one-shot), in
    // the order the GUI thread showed them; at most kActivityLogLimit, since the daemon
    // lives as long as the application and every download's progress adds texts.
    static constexpr std::size_t kActivityLogLimit = 10000;
    QStringList activityMessagesForTesting() const;
    // Files hashed by the local scan so far.
    quint64 scanHashCountForTesting() const { return m_scanHashCount.load(); }
    // Files hashed again for an upload, because they changed after the scan.
    quint64 uploadHashCountForTesting() const { return m_uploadHashCount.load(); }
    // Called with each activity a local change or a download starts, on the thread that
    // starts it.
    using ActivityObserver = std::function<void(const std::shared_ptr<OrvaneActivity>&)>;
    void setChangeActivityObserverForTesting(ActivityObserver observer);
    // Local changes of the running epoch waiting to be handed out, the same for the
    // changes from the server, and the most changes (of both sides) that were out at once.
    std::size_t pendingLocalChangesForTesting() const;
    std::size_t pendingServerChangesForTesting() const;
    int peakLocalChangesInFlightForTesting() const;

private:
    using Handler = void (OrvaneSyncDaemon::*)(const HttpRequestPtr&, Operation*);
    // The handler a name stands for; null for an unknown name.
    static Handler handlerNamed(const QString& name);

    // An operation running the handler on the callback queue, stored under "operation".
    void dispatchToCallbackQueue(const HttpRequestPtr& request, Handler handler);

    // --- Lifecycle helpers ---
    // The first phase of a cycle (steps after the decision), on a worker.
    void runFirstPhase(const OrvaneSyncOperationPtr& cycleOperation);
    // Decides under the daemon lock whether a cycle starts; returns its operation or none.
    OrvaneSyncOperationPtr startCycleLocked();
    void postCompletionMessage();
    // The operation belongs to the running epoch and has not ended.
    bool isCurrentEpoch(const OrvaneSyncOperationPtr& operation) const;

    // --- Request helpers (OrvaneSyncDaemonCallbacks.cpp) ---
    // Sends a retry copy (same user info, "retries" lowered by one) while retries are left.
    bool resendWhileRetriesLast(const HttpRequestPtr& request, const UserInfoPtr& userInfo);
    // Ends the user info's activity on the GUI thread with the message under key.
    void endActivity(const UserInfoPtr& userInfo, const QString& messageKey);
    void endActivity(const UserInfoPtr& userInfo, const QString& messageKey, quint64 totalBytes,
                     quint64 currentBytes);
    // Ends the user info's operation (see syncOperationFinishedWithSuccess).
    void finishOperation(const UserInfoPtr& userInfo, bool success);
    // Ends the activity with its stopped or failed message and the operation unsuccessfully.
    void endAsStopped(const UserInfoPtr& userInfo);
    void endAsFailed(const UserInfoPtr& userInfo);
    // The transfer handlers stop before their next request when either is set.
    bool stopRequested() const { return m_newSyncRequested.load() || m_syncLate.load(); }
    static bool isCancelled(const Operation* operation);
    // A one-shot message (started and ended at once) queued to the GUI thread.
    void postOneShotMessage(OrvaneActivityType type, const QString& message);
    std::shared_ptr<OrvaneActivity> startActivity(OrvaneActivityType type, const QString& message,
                                                  std::optional<quint64> totalBytes);
    void updateActivityOnMain(const std::shared_ptr<OrvaneActivity>& activity,
                              const QString& message, std::optional<quint64> totalBytes,
                              std::optional<quint64> currentBytes);
    // Turns a request to a sharing account (a non-empty account key).
    void turnToAccount(const HttpRequestPtr& request, const QString& accountName) const;
    // "%@ (%.0f%%)" of the prefix and bytes out of total, never below 0%.
    static QString progressMessage(const QString& prefix, qint64 bytes, quint64 totalBytes);

    // --- Stored state helpers (OrvaneSyncDaemonState.cpp); each takes the state lock ---
    std::optional<OrvaneLocalObjectState>
    storedState(const QString& accountName, const QString& containerName, const QString& key) const;
    void setStoredState(const QString& accountName, const QString& containerName,
                        const QString& key, const OrvaneLocalObjectState& state);
    // Applies change to the stored state when there is one; false when there is none.
    bool updateStoredState(const QString& accountName, const QString& containerName,
                           const QString& key,
                           const std::function<void(OrvaneLocalObjectState&)>& change);
    void removeStoredState(const QString& accountName, const QString& containerName,
                           const QString& key);
    // Under one lock: the stored state of key becomes the current state of path when it
    // names that path and the item's size and date still match it (Kept); otherwise says
    // whether there is a stored state (Changed) or none (Absent).
    enum class StoredMatch
    {
        Kept,
        Changed,
        Absent
    };
    // The current state takes the item's identity as the scan read it.
    // The path is the folder's joined with the name (which holds no "/").
    StoredMatch keepUnchangedStoredState(const QString& accountName, const QString& containerName,
                                         const QString& key, QStringView folder, QStringView name,
                                         quint64 size, qint64 modifiedMs,
                                         const OrvaneLocalObjectState::FileIdentity& identity);
    std::optional<OrvaneLocalObjectState> currentState(const OrvaneLocalPath& path) const;
    void setCurrentState(const QString& path, const OrvaneLocalObjectState& state);
    void removeCurrentState(const QString& path);
    void markStoredStatesChanged(); // state lock held
    void writeStoredStates(bool force);
    void saveUserCatalog() const;
    // Keeps every stored temporary file on disk when the stored states go.
    void keepTmpFilesOf(const StoredStates& states) const;
    // What a killed process may have left: download files no state names (and folders left
    // empty), and the unfinished writes of both archives. Once, at the first start.
    void removeLeftovers();
    QString preparedPath(std::optional<QString>& cache, const QString& name, bool isFolder) const;

    // --- Cycle pieces ---
    void sendListRequest(const UserInfoPtr& userInfo, const std::optional<QString>& marker);
    void listNextPair(const HttpRequestPtr& request, Operation* operation);
    // Leaves the container out of this cycle (nothing in it is decided on either side) with
    // one alert, and lists the next one.
    void skipContainer(const HttpRequestPtr& request, Operation* operation,
                       const QString& accountName, const QString& containerName,
                       const QString& message);
    void endListingPhase(const HttpRequestPtr& request, Operation* operation);
    // Each returns false when the handler call must stop (the operation ended already).
    bool scanLocalFolders(const UserInfoPtr& userInfo, Operation* operation);
    bool filterRemoteListings(const UserInfoPtr& userInfo, Operation* operation);
    bool reconcile(const UserInfoPtr& userInfo, Operation* operation);
    // Ends the cycle's operation after a cancel found by a pass step.
    void stopPassCancelled(const UserInfoPtr& userInfo, Operation* operation, bool save);
    // The conflict question; the button index chosen (0, 1 or 2).
    int askConflict(const QString& message, const QString& first, const QString& second);
    // The local name of an object name: a last "/" as ":".
    static QString localNameOfObjectName(const QString& objectName);
    // Left out of synchronisation: a hidden component (with skip-hidden on), an excluded
    // first component, or a file at the root when root files are excluded.
    bool isLeftOut(const QSet<QString>& excluded, bool skipHidden, QStringView localName,
                   bool isDirectory) const;
    // The key or one of its ancestors could not be read or changed while hashed.
    bool isUnknownKey(const ContainerKey& container, const QString& key) const;
    // Scans one container's folder; false when the handler call must stop.
    bool scanContainer(const UserInfoPtr& userInfo, Operation* operation,
                       const QString& accountName, const QelOrvaneContainerPtr& container);
    bool reconcileContainer(const UserInfoPtr& userInfo, Operation* operation,
                            const QString& accountName, const QelOrvaneContainerPtr& container);
    // Queues the server's side of key for applying here (see queueServerChange); listing
    // is the container's listing of the cycle, read again when the change is applied.
    void applyServerSide(const QString& key, const RemoteListingPtr& listing, const QString& path,
                         const QString& accountName, const QelOrvaneContainerPtr& container,
                         const OrvaneLocalObjectState& decidedOn, bool scanned,
                         const OrvaneSyncOperationPtr& cycle);
    // Queues the local change of key for sending (see queueLocalChange); cycle is the
    // cycle's own operation.
    void applyLocalSide(const OrvaneLocalObjectState& local, bool scanned, const QString& key,
                        const QString& path, const QString& accountName,
                        const QelOrvaneContainerPtr& container,
                        const OrvaneSyncOperationPtr& cycle);

    // --- Local file helpers (OrvaneSyncDaemonTempTrash.cpp) ---
    // Renames without ever replacing what is at the destination; across file systems the
    // item is copied, synced, compared and only then removed. error receives the reason.
    static bool moveItem(const QString& from, const QString& to, QString* error);
    // path is folder or lies below it (whole components).
    static bool isUnderFolder(const QString& path, const QString& folder);
    // What stands at path is still what the reconciliation decided on: the same kind, and
    // for a file the same size and date.
    static bool stillAsDecided(const QString& path,
                               const std::optional<OrvaneLocalObjectState>& decidedOn);
    // A remote-deleted directory waits until the keys below it were handled.
    struct DeferredRemoval
    {
        QString accountName;
        QString containerName;
        QString key;
        QString path;
        std::optional<OrvaneLocalObjectState> decidedOn;
    };
    void processDeferredRemovals(const QString& accountName, const QString& containerName);
    // Queues the container's deferred removals behind its changes from the server, so
    // that they run once every key below was applied.
    void queueDeferredRemovals(const QString& accountName, const QelOrvaneContainerPtr& container,
                               const OrvaneSyncOperationPtr& cycle);

    // --- Download and upload helpers ---
    void requestBlock(const UserInfoPtr& userInfo, quint64 blockIndex);
    // "%@ (%.0f%%)" on the activity as the block's bytes arrive (GUI thread).
    void attachDownloadProgress(const HttpRequestPtr& request, const UserInfoPtr& userInfo);
    void finishDownload(const UserInfoPtr& userInfo);
    std::optional<QString> makeTemporaryFile(const QString& accountName,
                                             const QString& containerName);
    bool writeCheck(const QelOrvaneObjectPtr& object, const QString& accountName,
                    const QString& containerName) const;
    void requestMissingBlock(const UserInfoPtr& userInfo, quint64 blockIndex);

    // --- Local changes (OrvaneSyncDaemonLocalChanges.cpp, ...Upload.cpp) ---
    // What one look at the local path found.
    struct LocalItem
    {
        bool exists = false;      // something is there (a symbolic link followed)
        bool isDirectory = false; // and it is a directory
        bool anything = false;    // something is there, a dangling link included
    };
    // One local change to send, as the reconciliation handed it over.
    struct Change
    {
        OrvaneSyncOperationPtr operation;
        QelOrvaneObjectPtr object;
        QString localFilePath;
        QString accountName;
        QelOrvaneContainerPtr container;
        QString containerName;
        QString objectName;
        QString folder; // the container's folder as the messages name it
    };
    // A local change the reconciliation decided on, waiting for its turn: what the object
    // and the request are made from once it is handed out. Kept small: a first cycle over
    // a large new folder holds one per file.
    struct PendingChange
    {
        enum class Kind : quint8
        {
            Directory,
            Deletion,
            Upload,
            FromServer,      // the server's side of key, applied here
            DeferredRemovals // the place's removals of remote-deleted folders
        };
        QString key;
        QString path; // none when it is the container's folder joined with the key
        // The state decided on when it is not the scan's state of path (the reconciliation
        // hashed the item itself); otherwise the scan's is read when the change goes.
        std::unique_ptr<OrvaneLocalObjectState> decided;
        quint32 place = 0; // its account and container, in PendingChanges::places
        Kind kind = Kind::Upload;
        bool nothingThere = false; // FromServer: decided on nothing at the path
    };
    struct PendingPlace
    {
        QString accountName;
        QelOrvaneContainerPtr container;
        QString folder;           // the container's local folder
        RemoteListingPtr listing; // the cycle's listing, for the changes from the server
    };
    // The decided changes of one cycle epoch, of both sides (guarded by m_daemonLock). At
    // most kChangesInFlight are out at once: a first cycle over a large new folder (or a
    // large container on a new machine) would otherwise hold a request, a hashmap and an
    // activity per file. Directories and deletions go before uploads, as their priorities
    // order them on the network queue; the server's changes take every other turn, in the
    // order decided, so that a container's deferred removals follow its keys.
    struct PendingChanges
    {
        quint64 epoch = 0;
        std::deque<PendingChange> first{}; // directories and deletions
        std::deque<PendingChange> uploads{};
        std::deque<PendingChange> fromServer{};
        bool serverTurn = false;
        std::vector<PendingPlace> places{};
        OrvaneSyncOperationPtr operation{}; // counted while any change waits
        int inFlight = 0;                   // handed out and not ended
        int peakInFlight = 0;
        bool handingOut = false; // one loop hands out at a time (trash names are promised)
    };
    // The object of a local change as the sending steps read it.
    static QelOrvaneObjectPtr localChangeObject(const OrvaneLocalObjectState& local,
                                                const QString& key);
    // Adds the change to the waiting ones of the cycle's epoch (nothing once a reset or
    // restart began another) and hands out what the window has room for. scanned: local
    // is the scan's current state of path.
    void queueLocalChange(const OrvaneLocalObjectState& local, bool scanned, const QString& key,
                          const QString& path, const QString& accountName,
                          const QelOrvaneContainerPtr& container,
                          const OrvaneSyncOperationPtr& cycle);
    // Adds the change to the waiting ones of the cycle's epoch; false when it is not this
    // epoch's or the window has no room (lock not held).
    bool addPendingChange(PendingChange change, const QString& path, const QString& accountName,
                          const QelOrvaneContainerPtr& container, const RemoteListingPtr& listing,
                          const OrvaneSyncOperationPtr& cycle);
    // The same for the server's side of key (decidedOn: the local item as the
    // reconciliation saw it; scanned: it is the scan's current state of path).
    void queueServerChange(const QString& key, const RemoteListingPtr& listing, const QString& path,
                           const QString& accountName, const QelOrvaneContainerPtr& container,
                           const OrvaneLocalObjectState& decidedOn, bool scanned,
                           const OrvaneSyncOperationPtr& cycle);
    // Sends waiting changes while fewer than kChangesInFlight are out; off the GUI thread.
    void handOutPendingChanges();
    // The state a waiting change was decided on: its own copy, nothing (nothingAtPath), or
    // the scan's state of path now; none once a reset let the scan's states go.
    std::optional<OrvaneLocalObjectState> decidedStateOf(const PendingChange& change,
                                                         const QString& path,
                                                         bool nothingAtPath) const;
    // Applies a handed-out change from the server, counted under operation.
    void applyServerChange(const OrvaneSyncOperationPtr& operation, const PendingChange& change,
                           const PendingPlace& place, const QString& path);
    // The object of a change from the server: named key, with the listing's entry when the
    // server holds one.
    static QelOrvaneObjectPtr serverChangeObject(const QString& key,
                                                 const std::optional<RemoteObject>& remote);
    // The change is one less out; true when another one waits for the room (lock held).
    bool leaveWindowLocked();
    // Sends one local change, counted under operation.
    void sendLocalChange(const OrvaneSyncOperationPtr& operation,
                         const OrvaneLocalObjectState& currentState,
                         const QelOrvaneObjectPtr& object, const QString& localFilePath,
                         const QString& accountName, const QelOrvaneContainerPtr& orvaneContainer);
    void createRemoteDirectory(const Change& change, const LocalItem& item);
    void uploadLocalFile(const Change& change, const LocalItem& item,
                         const OrvaneLocalObjectState& currentState);
    void removeRemoteObject(const Change& change, const LocalItem& item);
    // Sends a change that completes in one reply (a directory object, a delete, a move to
    // the trash); without a request the change ends unsuccessfully.
    // thenDirectory: a move to the trash after which the change's directory object goes out.
    void sendSingleReplyChange(const Change& change, const HttpRequestPtr& request,
                               OrvaneActivityType type, const QString& messageFormat,
                               const QString& finishSelector, bool thenDirectory = false);
    void sendDirectoryObject(const Change& change);
    // The listing's entry of the object this cycle, when there is one.
    std::optional<RemoteObject> remoteObjectAt(const QString& accountName,
                                               const QString& containerName,
                                               const QString& objectName) const;
    // Starts the change's activity and queues its first update.
    std::shared_ptr<OrvaneActivity> startChangeActivity(OrvaneActivityType type,
                                                        const QString& message,
                                                        std::optional<quint64> totalBytes);
    // The file's state with its block hashes as the upload sends them: the scan's while the
    // file still matches them, else hashed again; none when it cannot be hashed or changed
    // while it was read.
    std::optional<OrvaneLocalObjectState> uploadSnapshot(const OrvaneLocalObjectState& currentState,
                                                         const QString& localFilePath,
                                                         const QelOrvaneContainer& container);
    // A name in "trash" that is free on the server and not promised to another move of the
    // same cycle; it is promised to this one.
    std::optional<QString> freeTrashName(const QelOrvaneObject& object,
                                         const OrvaneSyncOperationPtr& operation);
    void sendHashMapAgain(const UserInfoPtr& userInfo);
    void recordUploadedFile(const UserInfo& userInfo, const QString& accountName,
                            const QelOrvaneContainer& container, const QelOrvaneObject& object);
    // The sharing account of a request: none for the own account (the empty key).
    static std::optional<QString> sharingAccountOf(const QString& accountName);
    // Whether the operation the user info carries still belongs to the running epoch (a
    // reply after a reset or restart changes no state).
    bool isCurrentOperation(const UserInfo& userInfo) const;
    void completeSingleReply(const HttpRequestPtr& request, Operation* operation, int successStatus,
                             const std::function<void(const QString&, const QString&,
                                                      const QString&)>& changeStoredState);

    // --- Fields ---
    mutable std::recursive_mutex m_daemonLock;
    // Guarded by m_daemonLock.
    QString m_directoryPath;
    std::weak_ptr<OrvaneAccount> m_orvaneAccount; // the account owns the daemon
    QString m_uniqueName; // the account's, taken at construction; names files and queue
    std::optional<OrvaneSyncAccountsDictionary> m_accountsDictionary;
    bool m_skipHidden = true;
    QelOrvanePtr m_orvane; // made once; its texts change with setOrvane
    quint64 m_accountsCount = 0;
    QStringList m_accountsNames;
    QMap<QString, QList<QelOrvaneContainerPtr>> m_accountsOrvaneContainers;
    quint64 m_syncOperationCount = 0;
    quint64 m_epoch = 1; // a new cycle, start or reset begins a new epoch
    std::optional<QDateTime> m_lastCompletedSync;
    OrvaneSyncOperationPtr m_cycleOperation; // the running cycle's own operation

    PendingChanges m_pendingChanges;

    std::atomic<bool> m_daemonActive{false};
    std::atomic<bool> m_newSyncRequested{false};
    std::atomic<bool> m_syncIncomplete{false};
    std::atomic<bool> m_syncLate{false};
    // While the conflict question of this daemon is open, sync and syncLate change nothing.
    std::atomic<bool> m_questionOpen{false};

    // Changed only by the first phase and the listing handler, one at a time; read by the
    // transfer handlers under m_listingLock.
    mutable std::mutex m_listingLock;
    UserCatalog m_userCatalog;
    quint64 m_accountsIndex = 0;
    quint64 m_containersIndex = 0;
    // The listing being paged.
    std::optional<RemoteListing> m_objects;
    // What the first page of the listing being paged said of the container, and whether a
    // later page named another Last-Modified: a change between pages may lie in a range an
    // earlier page covered, so such a listing is never held for a 304.
    struct FirstListingPage
    {
        std::optional<QelOrvaneDate> lastModified;
        std::optional<QelOrvaneDate> date;
        bool changedSince = false;
    };
    FirstListingPage m_firstListingPage;
    RemoteObjects m_remoteObjects;
    RemoteObjects m_previousRemoteObjects;
    // The listing of each container's last 200 reply, kept for a 304 that answers the
    // condition sent with that reply's Last-Modified. Account key, container name.
    RemoteObjects m_heldListings;
    // Containers left out of this cycle (a 403 of an own container, block size 0).
    QSet<QPair<QString, QString>> m_skippedContainers;
    // Container folders the first phase had to make this cycle.
    QSet<QString> m_createdContainerFolders;
    // What the pass learnt per container (account key, container name), for the steps after
    // the scan: each key's real path on disk where it is not the folder's joined with the key
    // (a decomposed name differs from its key), the keys nothing may be decided about this
    // cycle (unreadable, or changed while hashed; their descendants too), and containers
    // whose folder was missing or empty while their stored states held items (no local
    // deletion may be sent for them).
    QHash<ContainerKey, QHash<QString, QString>> m_scanPaths;
    QHash<ContainerKey, QSet<QString>> m_unknownKeys;
    QSet<ContainerKey> m_noLocalDeletions;
    QList<DeferredRemoval> m_deferredRemovals; // guarded by m_listingLock

    mutable std::mutex m_stateLock;
    // Guarded by m_stateLock.
    StoredStates m_storedLocalObjectStates;
    bool m_storedStatesLoaded = false; // none until the first load
    CurrentStates m_currentLocalObjectStates;
    quint64 m_storedGeneration = 0;  // raised by every change of the stored states
    quint64 m_savedGeneration = 0;   // the generation the archive holds
    qint64 m_lastSaveMs = 0;         // steady clock of the end of the last write
    bool m_saveScheduled = false;    // a delayed write is on its way
    bool m_stateWriting = false;     // an archive write is under way
    std::mutex m_saveWriteLock;      // one archive write at a time
    bool m_leftoversRemoved = false; // guarded by m_daemonLock

    // Path properties, computed once under m_pathsLock.
    mutable std::mutex m_pathsLock;
    mutable std::optional<QString> m_userCatalogFilePath;
    mutable std::optional<QString> m_orvaneStateFilePath;
    mutable std::optional<QString> m_tempDownloadsDirPath;
    mutable std::optional<QString> m_tempTrashDirPath;

    // Emptying of the temporary trash in progress; a first phase waits for it.
    std::mutex m_trashLock;
    std::condition_variable m_trashEmptied;
    int m_trashEmptyings = 0; // guarded by m_trashLock

    HttpRequestQueuePtr m_networkQueue;
    std::unique_ptr<OperationQueue> m_callbackQueue;
    QString m_callbackQueueName;
    OrvaneActivityFacility* m_activityFacility = nullptr; // process-wide, not owned
    QMetaObject::Connection m_willTerminateConnection;

    std::mutex m_sinksLock;
    ChangeSinks m_changeSinks; // guarded by m_sinksLock
    std::atomic<quint64> m_scanHashCount{0};
    std::atomic<quint64> m_uploadHashCount{0};

    // Names in "trash" promised to the moves of one cycle epoch.
    std::mutex m_trashNamesLock;
    quint64 m_trashNamesEpoch = 0;      // guarded by m_trashNamesLock
    QSet<QString> m_promisedTrashNames; // guarded by m_trashNamesLock
    std::mutex m_activityObserverLock;
    ActivityObserver m_changeActivityObserver; // guarded by m_activityObserverLock
    mutable std::mutex m_activityLogLock;
    std::deque<QString> m_activityLog; // guarded by m_activityLogLock; appended on the GUI thread
    void logActivity(const std::optional<QString>& message);
};

using OrvaneSyncDaemonPtr = std::shared_ptr<OrvaneSyncDaemon>;
