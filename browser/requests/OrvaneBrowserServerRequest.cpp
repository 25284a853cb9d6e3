/*
 * Queues server-side requests and judges their answers. queue() fills the request's user info with
 * the activity, messages, handler names and retry count for the way back, then hands the request
 * to the network queue. When the answer comes, finished() checks for a cancelled handler and the
 * status code, and passes the request either to requestFailed or to completionTail.
 */
#include "browser/requests/OrvaneBrowserServerRequest.h"

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"

namespace Keys = OrvaneBrowserRequestKeys;

QString OrvaneBrowserServerRequest::transferMessage(const QString& verb,
                                                    const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    const auto name = [&](const char* key) {
        return userInfo ? userInfo->string(QString::fromLatin1(key)).value_or(QString()) : QString();
    };
    // All five values are filled in one pass, so a "%1" inside an object name is not replaced.
    // With "Copying", the result reads Copying 'docs/a.txt' to 'backup/a.txt'.
    return QStringLiteral("%1 '%2/%3' to '%4/%5'")
        .arg(verb, name("sourceContainerName"), name("sourceObjectName"),
             name("destinationContainerName"), name("destinationObjectName"));
}

HttpRequestPtr OrvaneBrowserServerRequest::queue(const RoadPtr& road,
                                                 const std::shared_ptr<HttpRequestQueue>& queue,
                                                 const HttpRequestPtr& request, const Setup& setup,
                                                 const HttpRequestPtr& previous)
{
    OrvaneBrowserController::makeRequestDelegate(road, request);
    const UserInfoPtr userInfo = request->userInfo() ? request->userInfo() : UserInfo::create();
    request->setUserInfo(userInfo);
    const std::shared_ptr<OrvaneActivity> activity =
        road->facility->startActivityWithType(setup.activityType, setup.message);
    OrvaneBrowserController::activityStarted(activity);
    userInfo->set(Keys::kForceRefreshNodes, setup.forceRefreshNodes);
    if (setup.refresh) userInfo->set(Keys::kRefresh, true);
    userInfo->set(Keys::kActivity, activity);
    userInfo->set(Keys::kStoppedActivityMessage, setup.message + QStringLiteral(" (stopped)"));
    userInfo->set(Keys::kFailedActivityMessage, setup.message + QStringLiteral(" (failed)"));
    userInfo->set(Keys::kFinishedActivityMessage, setup.message + QStringLiteral(" (finished)"));
    userInfo->set(Keys::kPriority, kPriority);
    userInfo->set(Keys::kRetries, Keys::kRetriesWhenQueued);
    userInfo->set(Keys::kDidFinishSelector, setup.didFinishSelector);
    userInfo->set(Keys::kDidFailSelector, Keys::kRequestFailed);
    // Held weakly, because the queue holds the request and a strong reference back would form a
    // cycle.
    userInfo->set(Keys::kNetworkQueue, std::weak_ptr<HttpRequestQueue>(queue));
    userInfo->set(Keys::kOperationType, setup.operationType);
    // The dependency and the user info have to be complete before addOperation, after which the
    // request may start on another thread.
    if (previous) request->addDependency(previous);
    OrvaneUtilities::prepareRequest(request, kPriority);
    queue->addOperation(request);
    return request;
}

// No operation stored, or a null one, counts as not cancelled.
bool OrvaneBrowserServerRequest::handlerCancelled(const UserInfo& userInfo)
{
    const auto operation = userInfo.get<std::shared_ptr<Operation>>(Keys::kOperation);
    return operation && *operation && (*operation)->isCancelled();
}

UserInfoPtr OrvaneBrowserServerRequest::handlerUserInfo(const RoadPtr& road,
                                                        const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return nullptr;
    // The request is handed to requestFailed here, so a caller that gets null must simply stop;
    // going on would finish the request twice.
    if (handlerCancelled(*userInfo)) {
        OrvaneBrowserController::requestFailed(road, request);
        return nullptr;
    }
    return userInfo;
}

void OrvaneBrowserServerRequest::finished(const RoadPtr& road, const HttpRequestPtr& request,
                                          int expectedStatus)
{
    const UserInfoPtr userInfo = handlerUserInfo(road, request);
    if (!userInfo) return;
    // Only the exact status passes: with 201 expected, 202 fails too. The mark is set first so
    // that it is in place when requestFailed runs.
    if (request->responseStatusCode() != expectedStatus) {
        userInfo->set(Keys::kUnexpectedResponseStatus, true);
        OrvaneBrowserController::requestFailed(road, request);
        return;
    }
    OrvaneBrowserController::completionTail(road, request);
}
