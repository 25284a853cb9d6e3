/*
 * Takes the answers of network requests to the handlers named in their user info and brings sync
 * operations to their end. queueRequest binds a request to its user info and callbacks; an answer
 * is then normally run as an Operation on m_callbackQueue. Failures and unexpected answers reach
 * requestFailed, which resends while retries last and otherwise ends the work. Endings are shown
 * through the activity facility on the main thread and counted through the sync operation. Queued
 * blocks hold the daemon weakly, so they may run after it is gone.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <cmath>

#include <QHash>

#include "platform/Dispatch.h"
#include "client/QelOrvaneRequest.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

// User info holds handlers by name, and this table turns a name into a method. A name that is not
// listed gives null and its answer is dropped without a message, so a new handler must be added
// here.
OrvaneSyncDaemon::Handler OrvaneSyncDaemon::handlerNamed(const QString& name)
{
    static const QHash<QString, Handler> kHandlers = {
        {kListRequestFinished, &OrvaneSyncDaemon::listRequestFinished},
        {kListRequestFailed, &OrvaneSyncDaemon::listRequestFailed},
        {kRequestFailed, &OrvaneSyncDaemon::requestFailed},
        {kUploadDirectoryObjectFinished, &OrvaneSyncDaemon::uploadDirectoryObjectFinished},
        {kDeleteObjectFinished, &OrvaneSyncDaemon::deleteObjectFinished},
        {kMoveObjectToTrashFinished, &OrvaneSyncDaemon::moveObjectToTrashFinished},
        {kUploadObjectUsingHashMapFinished, &OrvaneSyncDaemon::uploadObjectUsingHashMapFinished},
        {kUploadMissingBlockFinished, &OrvaneSyncDaemon::uploadMissingBlockFinished},
        {kDownloadObjectBlockFinished, &OrvaneSyncDaemon::downloadObjectBlockFinished},
        {kDownloadObjectHashMapFinished, &OrvaneSyncDaemon::downloadObjectHashMapFinished},
    };
    return kHandlers.value(name, nullptr);
}

namespace {

// Null when there is no user info, when no operation was stored, or when the stored one no longer
// exists.
std::shared_ptr<Operation> storedOperation(const UserInfoPtr& userInfo)
{
    if (!userInfo) return nullptr;
    return userInfo->get<std::weak_ptr<Operation>>(OrvaneSyncDaemon::kOperationKey)
        .value_or(std::weak_ptr<Operation>())
        .lock();
}

} // namespace

void OrvaneSyncDaemon::performRequestFinishedDelegateInBackground(const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    dispatchToCallbackQueue(request,
                            handlerNamed(userInfo->string(kDidFinishSelectorKey).value_or(QString())));
}

// Looks up the fail selector and, unless the request was cancelled, queues the handler just as for
// a finished request. The handler of a cancelled request gets a null operation and runs on the
// calling thread.
void OrvaneSyncDaemon::performRequestFailedDelegateInBackground(const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    const Handler handler = handlerNamed(userInfo->string(kDidFailSelectorKey).value_or(QString()));
    if (!handler) return;
    if (request->isCancelled()) {
        // A cancelled request (the queue was reset) ends at once, here.
        (this->*handler)(request, nullptr);
        return;
    }
    dispatchToCallbackQueue(request, handler);
}

// Wraps the handler in an operation of its own, so that it can be cancelled while waiting. The
// completion and the user info entry are set before the operation is added, since the queue may
// start it at once.
void OrvaneSyncDaemon::dispatchToCallbackQueue(const HttpRequestPtr& request, Handler handler)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!handler || !userInfo) return;
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    // The request is held strongly, which keeps its response available until the handler has run.
    auto operation = Operation::create([weak, request, handler](Operation& running) {
        if (auto self = weak.lock()) ((*self).*handler)(request, &running);
    });
    // The operation owns its completion, so a strong pointer in there would keep the operation
    // alive for good.
    std::weak_ptr<Operation> weakOperation = operation;
    // A handler operation that never ran, or ran after a cancel and did not end its work
    // itself, ends the activity as stopped and counts once.
    operation->setCompletion([weak, weakOperation, userInfo] {
        auto self = weak.lock();
        auto ended = weakOperation.lock();
        // Without a cancel there is nothing to do: the handler has ended the work itself or queued
        // a further request.
        if (!self || !ended || !ended->isCancelled()) return;
        self->endAsStopped(userInfo);
    });
    // Stored weakly because the operation holds the request, which holds this user info; a strong
    // pointer would close the circle.
    userInfo->set(kOperationKey, weakOperation);
    m_callbackQueue->addOperation(operation);
}

// Tries the outcomes in order: a cancelled handler operation is left to its completion, a
// cancelled request or a stop ends as stopped, then come the retries, and only then a failure.
// Finish handlers call it too, for a status they do not accept, so such answers are also resent.
void OrvaneSyncDaemon::requestFailed(const HttpRequestPtr& request, Operation* operation)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    // The operation's completion ends the activity and counts.
    const std::shared_ptr<Operation> stored = operation ? nullptr : storedOperation(userInfo);
    if (isCancelled(operation ? operation : stored.get())) return;
    if (request->isCancelled() || stopRequested()) {
        endAsStopped(userInfo);
        return;
    }
    if (resendWhileRetriesLast(request, userInfo)) return;
    endAsFailed(userInfo);
}

// Returns true when a copy was queued, in which case the caller must not end the work. A count of
// 2 allows three sends in all: it falls to 1, then to 0, and the next failure gets false. A
// missing count means no resend.
bool OrvaneSyncDaemon::resendWhileRetriesLast(const HttpRequestPtr& request,
                                              const UserInfoPtr& userInfo)
{
    const qint64 retries = userInfo->integer(kRetriesKey).value_or(0);
    if (retries <= 0) return false;
    const HttpRequestPtr copy = OrvaneUtilities::copyRequest(request);
    // The count lives in the user info shared with the copy, so it carries over to the next
    // failure.
    userInfo->set(kRetriesKey, quint64(retries - 1));
    queueRequest(copy, userInfo);
    return true;
}

// Every request, resent copies included, passes through here to get its user info and both
// callbacks. They are attached before the request joins the network queue.
void OrvaneSyncDaemon::queueRequest(const HttpRequestPtr& request, const UserInfoPtr& userInfo)
{
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    request->setUserInfo(userInfo);
    request->setFinishedHandler([weak](const HttpRequestPtr& finished) {
        if (auto self = weak.lock()) self->performRequestFinishedDelegateInBackground(finished);
    });
    request->setFailedHandler([weak](const HttpRequestPtr& failed) {
        if (auto self = weak.lock()) self->performRequestFailedDelegateInBackground(failed);
    });
    // Without a priority in the user info the normal one applies.
    const int priority = int(userInfo->integer(kPriorityKey).value_or(kNormalPriority));
    m_networkQueue->addOperation(OrvaneUtilities::prepareRequest(request, priority));
}

// Does nothing without an activity. The message is read on the calling thread, before the hop to
// the main thread, so later changes to the user info do not affect it.
void OrvaneSyncDaemon::endActivity(const UserInfoPtr& userInfo, const QString& messageKey)
{
    const auto activity = userInfo->get<std::shared_ptr<OrvaneActivity>>(kActivityKey);
    if (!activity || !*activity) return;
    const std::optional<QString> message = userInfo->string(messageKey);
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    // Captured as a plain pointer and used even if the daemon is gone by then, so the facility
    // must outlive the queued block.
    OrvaneActivityFacility* facility = m_activityFacility;
    Dispatch::mainAsync([weak, facility, activity = *activity, message] {
        facility->endActivity(activity, message);
        if (auto self = weak.lock()) self->logActivity(message);
    });
}

// Ends the activity with final byte counts as well; finishDownload passes the total for both,
// which shows it as complete.
void OrvaneSyncDaemon::endActivity(const UserInfoPtr& userInfo, const QString& messageKey,
                                   quint64 totalBytes, quint64 currentBytes)
{
    const auto activity = userInfo->get<std::shared_ptr<OrvaneActivity>>(kActivityKey);
    if (!activity || !*activity) return;
    const std::optional<QString> message = userInfo->string(messageKey);
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    OrvaneActivityFacility* facility = m_activityFacility;
    Dispatch::mainAsync([weak, facility, activity = *activity, message, totalBytes, currentBytes] {
        facility->endActivity(activity, message, totalBytes, currentBytes);
        if (auto self = weak.lock()) self->logActivity(message);
    });
}

// User info without a sync operation is accepted, and then nothing is counted.
void OrvaneSyncDaemon::finishOperation(const UserInfoPtr& userInfo, bool success)
{
    const auto operation = userInfo->get<OrvaneSyncOperationPtr>(kSyncOperationKey);
    if (operation) syncOperationFinishedWithSuccess(*operation, success);
}

// May be reached both from a handler and from the completion of its operation; the check for an
// earlier ending makes the second call do nothing. That check needs a sync operation in the user
// info.
void OrvaneSyncDaemon::endAsStopped(const UserInfoPtr& userInfo)
{
    // Only the first ending of an operation shows a message.
    const auto operation = userInfo->get<OrvaneSyncOperationPtr>(kSyncOperationKey);
    if (operation && *operation && (*operation)->hasEnded()) return;
    endActivity(userInfo, kStoppedActivityMessageKey);
    finishOperation(userInfo, false);
}

// Works like endAsStopped but with the failure message. Whichever ending comes first stands, so a
// stop after a failure changes nothing.
void OrvaneSyncDaemon::endAsFailed(const UserInfoPtr& userInfo)
{
    const auto operation = userInfo->get<OrvaneSyncOperationPtr>(kSyncOperationKey);
    if (operation && *operation && (*operation)->hasEnded()) return;
    endActivity(userInfo, kFailedActivityMessageKey);
    finishOperation(userInfo, false);
}

// A null operation counts as not cancelled, which lets handlers run outside the callback queue.
bool OrvaneSyncDaemon::isCancelled(const Operation* operation)
{
    return operation && operation->isCancelled();
}

// For messages without any duration: the activity starts and ends in one call, so there is nothing
// for the caller to keep or end.
void OrvaneSyncDaemon::postOneShotMessage(OrvaneActivityType type, const QString& message)
{
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    OrvaneActivityFacility* facility = m_activityFacility;
    std::shared_ptr<OrvaneAccount> account = orvaneAccount();
    Dispatch::mainAsync([weak, facility, type, message, account] {
        facility->startAndEndActivityWithType(type, message, account);
        if (auto self = weak.lock()) self->logActivity(message);
    });
}

// Calls the facility directly on the calling thread, because the new activity has to be returned;
// only the log entry goes through the main thread. With a total, progress starts at 0 bytes.
std::shared_ptr<OrvaneActivity> OrvaneSyncDaemon::startActivity(OrvaneActivityType type,
                                                                const QString& message,
                                                                std::optional<quint64> totalBytes)
{
    std::shared_ptr<OrvaneActivity> activity =
        totalBytes ? m_activityFacility->startActivityWithType(type, message, *totalBytes, 0,
                                                               orvaneAccount())
                   : m_activityFacility->startActivityWithType(type, message, orvaneAccount());
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    Dispatch::mainAsync([weak, message] {
        if (auto self = weak.lock()) self->logActivity(message);
    });
    return activity;
}

void OrvaneSyncDaemon::updateActivityOnMain(const std::shared_ptr<OrvaneActivity>& activity,
                                            const QString& message,
                                            std::optional<quint64> totalBytes,
                                            std::optional<quint64> currentBytes)
{
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    OrvaneActivityFacility* facility = m_activityFacility;
    Dispatch::mainAsync([weak, facility, activity, message, totalBytes, currentBytes] {
        // Byte counts are passed on only as a pair; if either is missing, just the message
        // changes.
        if (totalBytes && currentBytes)
            facility->updateActivity(activity, message, *totalBytes, *currentBytes);
        else
            facility->updateActivity(activity, message);
        if (auto self = weak.lock()) self->logActivity(message);
    });
}

// With an empty account name, or a request that is not a QelOrvaneRequest, the request stays as it
// is. It has to be called before the request is queued.
void OrvaneSyncDaemon::turnToAccount(const HttpRequestPtr& request, const QString& accountName) const
{
    if (accountName.isEmpty()) return;
    if (auto storage = std::dynamic_pointer_cast<QelOrvaneRequest>(request))
        storage->setRequestUserFromDefaultTo(accountName, *orvane());
}

// Builds texts such as "Name (67%)" for the prefix "Name" and 2 of 3 bytes. A total of zero gives
// 0% instead of a division by zero. There is no upper limit, so more bytes than the total show
// over 100%.
QString OrvaneSyncDaemon::progressMessage(const QString& prefix, qint64 bytes, quint64 totalBytes)
{
    double percent = totalBytes ? double(bytes) * 100.0 / double(totalBytes) : 0.0;
    // Written as a negation so that NaN, which fails every comparison, becomes 0 as well as
    // negative values.
    if (!(percent >= 0.0)) percent = 0.0;
    // Both values go into a single arg call, so a %1 or %2 inside the prefix is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2%)").arg(prefix, QString::number(percent, 'f', 0));
}

// Keeps the latest messages, at most kActivityLogLimit, by dropping the oldest after each
// addition. A missing message is logged as an empty string.
void OrvaneSyncDaemon::logActivity(const std::optional<QString>& message)
{
    std::lock_guard lock(m_activityLogLock);
    m_activityLog.push_back(message.value_or(QString()));
    if (m_activityLog.size() > kActivityLogLimit) m_activityLog.pop_front();
}

QStringList OrvaneSyncDaemon::activityMessagesForTesting() const
{
    // The list is copied under the lock, as the main thread may be adding entries meanwhile. The
    // oldest message comes first.
    std::lock_guard lock(m_activityLogLock);
    return QStringList(m_activityLog.cbegin(), m_activityLog.cend());
}
