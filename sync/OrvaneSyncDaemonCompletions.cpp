/*
 * Turns the server's replies to one-object changes (directory object written, object moved to the
 * trash, object deleted) into changes of the stored local state. Most replies go through
 * completeSingleReply, which checks the reply, lets the caller's callback change the stored entry,
 * then ends the activity and the operation. A move that clears the way for a directory takes its
 * own path: after the same checks it keeps the operation open and sends the directory object. A
 * reply whose operation has ended or belongs to another epoch leaves the stored state alone.
 */
#include "sync/OrvaneSyncDaemon.h"

namespace {

// Each reply must carry exactly its status: a delete answered 200 instead of 204 is handled as
// failed.
constexpr int kDirectoryCreated = 201;
constexpr int kMovedToTrash = 201;
constexpr int kDeleted = 204;

} // namespace

void OrvaneSyncDaemon::uploadDirectoryObjectFinished(const HttpRequestPtr& request,
                                                     Operation* operation)
{
    completeSingleReply(request, operation, kDirectoryCreated,
                        [this](const QString& accountName, const QString& containerName,
                               const QString& objectName) {
                            // The old state keeps a temporary file alive until the lock
                            // is released, so that it is removed outside.
                            OrvaneLocalObjectState old;
                            // The callback writes to a local variable, so it has to run before
                            // updateStoredState returns.
                            updateStoredState(accountName, containerName, objectName,
                                              [&old](OrvaneLocalObjectState& state) {
                                                  old = state;
                                                  state.setIsDirectory(true);
                                              });
                        });
}

void OrvaneSyncDaemon::moveObjectToTrashFinished(const HttpRequestPtr& request,
                                                 Operation* operation)
{
    const UserInfoPtr userInfo = request->userInfo();
    // A missing flag counts as false. Without user info the call falls through to
    // completeSingleReply, which returns at once.
    if (userInfo && userInfo->get<bool>(kThenDirectoryKey).value_or(false))
        return moveBeforeDirectoryFinished(request, operation);
    completeSingleReply(request, operation, kMovedToTrash,
                        [this](const QString& accountName, const QString& containerName,
                               const QString& objectName) {
                            removeStoredState(accountName, containerName, objectName);
                        });
}

void OrvaneSyncDaemon::moveBeforeDirectoryFinished(const HttpRequestPtr& request,
                                                   Operation* operation)
{
    // Used below without a null check: moveObjectToTrashFinished comes here only after finding the
    // flag in it.
    const UserInfoPtr userInfo = request->userInfo();
    if (isCancelled(operation) || request->responseStatusCode() != kMovedToTrash) {
        requestFailed(request, operation);
        return;
    }
    // The move has happened on the server, but an outdated operation neither changes the stored
    // state nor goes on to the directory object.
    if (!isCurrentOperation(*userInfo)) {
        endAsStopped(userInfo);
        return;
    }
    const auto operationToken = userInfo->get<OrvaneSyncOperationPtr>(kSyncOperationKey);
    const auto container = userInfo->get<QelOrvaneContainerPtr>(kOrvaneContainerKey);
    const auto object = userInfo->get<QelOrvaneObjectPtr>(kOrvaneObjectKey);
    // Both the key and the pointer under it may be missing. Here that is a failure, because the
    // follow-up request is built from all three.
    if (!operationToken || !container || !*container || !object || !*object) {
        endAsFailed(userInfo);
        return;
    }
    const QString accountName = userInfo->string(kAccountNameKey).value_or(QString());
    const QString containerName = (*container)->name().value_or(QString());
    const QString objectName = (*object)->name().value_or(QString());
    // The file is in the trash: until the directory object is written, nothing is there.
    setStoredState(accountName, containerName, objectName,
                   OrvaneLocalObjectState::localObjectState());
    saveLocalState();
    // Only the activity ends here. finishOperation is not called, since the same operation goes on
    // with the request below.
    endActivity(userInfo, kFinishedActivityMessageKey);
    sendDirectoryObject({.operation = *operationToken,
                         .object = *object,
                         .localFilePath = QString(),
                         .accountName = accountName,
                         .container = *container,
                         .containerName = containerName,
                         .objectName = objectName,
                         .folder = relativeDirPathForAccount(accountName, containerName)});
}

void OrvaneSyncDaemon::deleteObjectFinished(const HttpRequestPtr& request, Operation* operation)
{
    completeSingleReply(request, operation, kDeleted,
                        [this](const QString& accountName, const QString& containerName,
                               const QString& objectName) {
                            removeStoredState(accountName, containerName, objectName);
                        });
}

// Runs changeStoredState only for a reply that is not cancelled, has the expected status and
// belongs to a current operation. The callback gets account, container and object name, in that
// order, and is called without m_daemonLock held.
void OrvaneSyncDaemon::completeSingleReply(
    const HttpRequestPtr& request, Operation* operation, int successStatus,
    const std::function<void(const QString&, const QString&, const QString&)>& changeStoredState)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    // Any other status, 404 for an object already gone included, is a failure: the stored
    // state stays, so the next cycle finds the same difference.
    if (isCancelled(operation) || request->responseStatusCode() != successStatus) {
        requestFailed(request, operation);
        return;
    }
    if (!isCurrentOperation(*userInfo)) {
        endAsStopped(userInfo);
        return;
    }
    const auto container = userInfo->get<QelOrvaneContainerPtr>(kOrvaneContainerKey);
    const auto object = userInfo->get<QelOrvaneObjectPtr>(kOrvaneObjectKey);
    if (container && *container && object && *object)
        changeStoredState(userInfo->string(kAccountNameKey).value_or(QString()),
                          (*container)->name().value_or(QString()),
                          (*object)->name().value_or(QString()));
    // The entry is changed and its saving requested before finishOperation, so whatever the end of
    // the operation sets off finds the new state.
    saveLocalState();
    endActivity(userInfo, kFinishedActivityMessageKey);
    finishOperation(userInfo, true);
}

// A missing or null operation is not current. The answer holds only for the moment of the check,
// as the lock is released on return: an operation of epoch 4 turns stale as soon as m_epoch
// becomes 5.
bool OrvaneSyncDaemon::isCurrentOperation(const UserInfo& userInfo) const
{
    const auto operation = userInfo.get<OrvaneSyncOperationPtr>(kSyncOperationKey);
    if (!operation || !*operation) return false;
    std::lock_guard lock(m_daemonLock);
    return (*operation)->epoch() == m_epoch && !(*operation)->hasEnded();
}
