// The road every browser request comes back by: first-level handlers on the GUI thread,
// the named handler as an operation on the callback queue of the request's kind, retries
// through requestFailed, and the completion tail on the GUI thread.
#include "browser/controller/OrvaneBrowserController.h"

#include <QFile>
#include <QHash>

#include "platform/Dispatch.h"
#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "platform/http/HttpTransfer.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneDownloadGroup.h"
#include "browser/requests/OrvaneBrowserUploadKeys.h"

namespace Keys = OrvaneBrowserRequestKeys;
namespace UploadKeys = OrvaneBrowserUploadKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using NodeRefs = std::vector<std::weak_ptr<OrvaneNode>>;

std::shared_ptr<OrvaneActivity> activityOf(const UserInfo& userInfo)
{
    return userInfo.get<std::shared_ptr<OrvaneActivity>>(Keys::kActivity).value_or(nullptr);
}

std::shared_ptr<OrvaneDownloadGroup::Ticket> downloadTicketOf(const UserInfo& userInfo)
{
    return userInfo.get<std::shared_ptr<OrvaneDownloadGroup::Ticket>>(Keys::kDownloadTicket)
        .value_or(nullptr);
}

// A download that ends without its file leaves nothing in the user's folder: what arrived
// so far and its validator are kept only for a retry to continue from. Called once the
// attempt is over, when the network thread no longer writes them.
void discardPartialDownload(const HttpRequestPtr& request)
{
    if (!request) return;
    const QString destination = request->downloadDestinationPath();
    if (destination.isEmpty()) return;
    QFile::remove(HttpTransfer::partialPathFor(destination));
    QFile::remove(HttpTransfer::validatorPathFor(destination));
}

// Ends the request's activity with the message stored under key, on the GUI thread: a stop
// or a failure, never the arrival, for a download's group.
void endActivityLater(const RoadPtr& road, const HttpRequestPtr& request,
                      const UserInfoPtr& userInfo, const QString& key)
{
    discardPartialDownload(request);
    if (!userInfo) return;
    if (const auto ticket = downloadTicketOf(*userInfo)) ticket->end(false);
    const std::shared_ptr<OrvaneActivity> activity = activityOf(*userInfo);
    const std::optional<QString> message = userInfo->string(key);
    OrvaneActivityFacility* facility = road->facility;
    Dispatch::mainAsync([facility, activity, message] {
        if (facility && activity) facility->endActivity(activity, message);
    });
}

std::shared_ptr<Operation> operationOf(const UserInfoPtr& userInfo)
{
    if (!userInfo) return nullptr;
    return userInfo->get<std::shared_ptr<Operation>>(Keys::kOperation).value_or(nullptr);
}

} // namespace

void OrvaneBrowserController::makeRequestDelegate(const RoadPtr& road, const HttpRequestPtr& request)
{
    if (!road || !request) return;
    const std::weak_ptr<OrvaneBrowserController*> window = road->window;
    request->setFinishedHandler([window](const HttpRequestPtr& finished) {
        if (auto alive = window.lock()) (*alive)->performRequestFinishedDelegateInBackground(finished);
    });
    request->setFailedHandler([window](const HttpRequestPtr& failed) {
        if (auto alive = window.lock()) (*alive)->performRequestFailedDelegateInBackground(failed);
    });
}

OrvaneBrowserController::RequestHandler OrvaneBrowserController::requestHandler(const QString& name)
{
    static const QHash<QString, RequestHandler> handlers = {
        {Keys::kDownloadObjectFinished, &OrvaneBrowserController::downloadObjectFinished},
        {Keys::kRequestFailed, &OrvaneBrowserController::requestFailed},
        {UploadKeys::kUploadDirectoryObjectFinished,
         &OrvaneBrowserController::uploadDirectoryObjectFinished},
        {UploadKeys::kUploadObjectUsingHashMapFinished,
         &OrvaneBrowserController::uploadObjectUsingHashMapFinished},
        {UploadKeys::kUploadMissingBlockFinished,
         &OrvaneBrowserController::uploadMissingBlockFinished},
        {Keys::kMoveFinished, &OrvaneBrowserController::moveFinished},
        {Keys::kCopyFinished, &OrvaneBrowserController::copyFinished},
        {Keys::kDeleteObjectFinished, &OrvaneBrowserController::deleteObjectFinished},
    };
    return handlers.value(name, nullptr);
}

namespace {

// Steps shared by both first-level handlers: the named handler as an operation on the
// callback queue of the request's kind.
void queueHandler(const RoadPtr& road, const HttpRequestPtr& request, const QString& selectorKey)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    const auto queues = road->queues.lock();
    const std::optional<int> kind =
        OrvaneBrowserQueues::kindOfOperationType(userInfo->string(Keys::kOperationType).value_or(QString()));
    const auto handler =
        OrvaneBrowserController::requestHandler(userInfo->string(selectorKey).value_or(QString()));
    if (!queues || !kind || !handler) {
        endActivityLater(road, request, userInfo, Keys::kStoppedActivityMessage);
        return;
    }
    auto operation = Operation::create([road, request, handler](Operation&) { handler(road, request); });
    operation->setCompletion([road, request, userInfo] {
        // The attempt that is current now: a retry may have replaced this one's operation.
        const std::shared_ptr<Operation> current = operationOf(userInfo);
        if (current && current->isCancelled())
            endActivityLater(road, request, userInfo, Keys::kStoppedActivityMessage);
    });
    userInfo->set(Keys::kOperation, operation);
    queues->callback[std::size_t(*kind)]->addOperation(operation);
}

} // namespace

void OrvaneBrowserController::performRequestFinishedDelegateInBackground(const HttpRequestPtr& request)
{
    if (!request || !m_road) return;
    queueHandler(m_road, request, Keys::kDidFinishSelector);
}

void OrvaneBrowserController::performRequestFailedDelegateInBackground(const HttpRequestPtr& request)
{
    if (!request || !m_road) return;
    if (request->isCancelled()) {
        const UserInfoPtr userInfo = request->userInfo();
        const auto handler = requestHandler(
            userInfo ? userInfo->string(Keys::kDidFailSelector).value_or(QString()) : QString());
        if (handler)
            handler(m_road, request);
        else
            endActivityLater(m_road, request, userInfo, Keys::kStoppedActivityMessage);
        return;
    }
    queueHandler(m_road, request, Keys::kDidFailSelector);
}

void OrvaneBrowserController::requestFailed(const RoadPtr& road, const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    // A cancelled handler operation: its completion reports the stop.
    if (const std::shared_ptr<Operation> operation = operationOf(userInfo);
        operation && operation->isCancelled())
        return;
    if (request->isCancelled()) {
        endActivityLater(road, request, userInfo, Keys::kStoppedActivityMessage);
        return;
    }
    const qint64 retries = userInfo->integer(Keys::kRetries).value_or(0);
    const auto queue =
        userInfo->get<std::weak_ptr<HttpRequestQueue>>(Keys::kNetworkQueue).value_or(
            std::weak_ptr<HttpRequestQueue>()).lock();
    if (retries > 0 && queue) {
        const HttpRequestPtr copy = OrvaneUtilities::copyRequest(request);
        // The client lets go of a request's handlers once it delivered them, so the copy gets
        // the first-level handlers anew.
        makeRequestDelegate(road, copy);
        userInfo->set(Keys::kRetries, retries - 1);
        userInfo->set(Keys::kUnexpectedResponseStatus, false);
        if (const auto progress =
                userInfo->get<HttpRequest::ProgressHandler>(Keys::kDownloadProgressHandler))
            copy->setDownloadProgressHandler(*progress);
        if (const auto progress =
                userInfo->get<HttpRequest::ProgressHandler>(UploadKeys::kUploadProgressHandler))
            copy->setUploadProgressHandler(*progress);
        OrvaneUtilities::prepareRequest(copy, int(userInfo->integer(Keys::kPriority).value_or(0)));
        queue->addOperation(copy);
        // The copy stops with its group like the attempt it replaces.
        if (const auto ticket = downloadTicketOf(*userInfo)) ticket->group()->addRequest(copy, nullptr);
        return;
    }
    endActivityLater(road, request, userInfo, Keys::kFailedActivityMessage);
    if (userInfo->get<bool>(Keys::kUnexpectedResponseStatus).value_or(false))
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
    else
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
}

void OrvaneBrowserController::completionTail(const RoadPtr& road, const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    const std::shared_ptr<OrvaneActivity> activity = activityOf(*userInfo);
    const std::optional<QString> message = userInfo->string(Keys::kFinishedActivityMessage);
    const NodeRefs forceRefreshNodes = userInfo->get<NodeRefs>(Keys::kForceRefreshNodes).value_or(NodeRefs());
    const NodeRefs refreshNodes = userInfo->get<NodeRefs>(Keys::kRefreshNodes).value_or(NodeRefs());
    const bool forceRefresh = userInfo->get<bool>(Keys::kForceRefresh).value_or(false);
    const bool refresh = userInfo->get<bool>(Keys::kRefresh).value_or(false);
    Dispatch::mainAsync([road, activity, message, forceRefreshNodes, refreshNodes, forceRefresh,
                         refresh] {
        if (road->facility && activity) road->facility->endActivity(activity, message);
        // The nodes are locked here, on the GUI thread, where they live and die.
        for (const auto& weak : forceRefreshNodes)
            if (const auto node = weak.lock()) node->forceRefresh();
        for (const auto& weak : refreshNodes)
            if (const auto node = weak.lock()) node->refresh();
        const auto window = road->window.lock();
        if (!window) return;
        OrvaneBrowserController* controller = *window;
        if (forceRefresh)
            controller->forceRefresh(controller);
        else if (refresh)
            controller->refresh(controller);
    });
}
