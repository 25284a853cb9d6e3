// Delete and Move to Trash: one preparation per object or pseudo-directory node, the
// requests they queue, and the finish handler of deletions (trash moves end in the move
// handler).
#include "browser/controller/OrvaneBrowserController.h"

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserServerRequest.h"

namespace Keys = OrvaneBrowserRequestKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using Kind = OrvaneBrowserController::QueueKind;
using ServerRequest = OrvaneBrowserServerRequest;

struct Preparation
{
    RoadPtr road;
    QelOrvanePtr orvane;
    OrvaneBrowserItem item;
    std::shared_ptr<HttpRequestQueue> queue;
};

ServerRequest::Setup deleteSetup(const Preparation& p, const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = request->userInfo();
    const QString fileName = userInfo ? userInfo->string(Keys::kFileName).value_or(QString()) : QString();
    return {.activityType = OrvaneActivityDelete,
            .message = QStringLiteral("Deleting '%1'").arg(fileName),
            .didFinishSelector = Keys::kDeleteObjectFinished,
            .operationType = Keys::kOperationDelete,
            .forceRefreshNodes = {p.item.parent}};
}

ServerRequest::Setup trashSetup(const Preparation& p, const HttpRequestPtr& request)
{
    return {.activityType = OrvaneActivityMove,
            .message = ServerRequest::transferMessage(QStringLiteral("Moving"), request),
            .didFinishSelector = Keys::kMoveFinished,
            .operationType = Keys::kOperationMove,
            .forceRefreshNodes = {p.item.parent}};
}

// Queues a pseudo-directory's requests one after another, stopping at a cancel.
template <typename MakeSetup>
void queueChain(const Preparation& p, Operation& operation,
                const QList<QelOrvaneObjectRequestPtr>& requests, MakeSetup makeSetup)
{
    HttpRequestPtr previous;
    for (const QelOrvaneObjectRequestPtr& request : requests) {
        if (operation.isCancelled()) return;
        previous = ServerRequest::queue(p.road, p.queue, request, makeSetup(p, request), previous);
    }
}

void prepareDelete(const Preparation& p, Operation& operation)
{
    if (operation.isCancelled()) return;
    if (p.item.isSingleItem()) {
        // The builder names it as the message shows it: the last component, "/" kept.
        const HttpRequestPtr request = OrvaneUtilities::deleteObjectRequestWithOrvane(
            *p.orvane, p.item.containerName, p.item.objectName);
        if (operation.isCancelled() || !request) return;
        ServerRequest::queue(p.road, p.queue, request, deleteSetup(p, request), nullptr);
        return;
    }
    const auto requests = OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(
        *p.orvane, p.item.containerName, p.item.objectName);
    if (operation.isCancelled() || !requests) return;
    queueChain(p, operation, *requests, deleteSetup);
}

void prepareTrash(const Preparation& p, Operation& operation)
{
    const QString trash = OrvaneBrowserController::kTrashContainerName;
    if (operation.isCancelled()) return;
    if (p.item.isSingleItem()) {
        const std::optional<QString> name =
            OrvaneUtilities::safeObjectNameForOrvane(*p.orvane, trash, p.item.objectName);
        if (operation.isCancelled() || !name) return;
        const HttpRequestPtr request = OrvaneUtilities::moveObjectRequestWithOrvane(
            *p.orvane, p.item.containerName, p.item.objectName, trash, *name, false);
        if (operation.isCancelled() || !request) return;
        ServerRequest::queue(p.road, p.queue, request, trashSetup(p, request), nullptr);
        return;
    }
    const std::optional<QString> name =
        OrvaneUtilities::safeSubdirNameForOrvane(*p.orvane, trash, p.item.objectName);
    if (operation.isCancelled() || !name) return;
    const auto requests = OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
        *p.orvane, p.item.containerName, p.item.objectName, trash, *name, false);
    if (operation.isCancelled() || !requests) return;
    queueChain(p, operation, *requests, trashSetup);
}

} // namespace

void OrvaneBrowserController::menuDelete(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    queueRemovals(false, nodes);
}

void OrvaneBrowserController::menuMoveToTrash(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    queueRemovals(true, nodes);
}

void OrvaneBrowserController::queueRemovals(bool toTrash,
                                            const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    if (!m_queues || !m_road || !m_orvane) return;
    const Kind kind = toTrash ? Kind::Move : Kind::Delete;
    for (const OrvaneNodePtr& node : nodes) {
        if (!node) continue;
        Preparation p{.road = m_road,
                      .orvane = m_orvane,
                      .item = OrvaneBrowserItem::fromNode(*node),
                      .queue = networkQueue(kind)};
        if (!p.item.isSingleItem() && !p.item.isTreeItem()) continue;
        auto operation = Operation::create([p, toTrash](Operation& self) {
            if (toTrash)
                prepareTrash(p, self);
            else
                prepareDelete(p, self);
        });
        preparationQueue(kind)->addOperation(operation);
    }
}

void OrvaneBrowserController::deleteObjectFinished(const RoadPtr& road,
                                                   const HttpRequestPtr& request)
{
    OrvaneBrowserServerRequest::finished(road, request, 204);
}
