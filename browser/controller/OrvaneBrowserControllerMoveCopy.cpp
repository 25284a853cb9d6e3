// Moves and copies on the server: the two entry points, the preparations that turn an item
// into queued requests, their finish handlers, and the internal clipboard.
#include "browser/controller/OrvaneBrowserController.h"

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserServerRequest.h"
#include "browser/dragdrop/OrvaneDropRules.h"
#include "browser/requests/OrvanePendingNames.h"

namespace Keys = OrvaneBrowserRequestKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using Kind = OrvaneBrowserController::QueueKind;
using ServerRequest = OrvaneBrowserServerRequest;

// What a preparation knows of its target, taken on the GUI thread.
struct Target
{
    QString containerName;
    QString prefix; // the stored name of a pseudo-directory target, empty for a container
    // Held weakly, so a waiting preparation does not keep the node alive. The preparations only
    // pass it on to the refresh list and never look inside it.
    std::weak_ptr<OrvaneNode> node;
};

// Everything one preparation works with; copied into its block.
struct Preparation
{
    // Selects the move or the copy form throughout: request builder, activity type, finish handler
    // and refresh list.
    bool move = false;
    RoadPtr road;
    QelOrvanePtr orvane;
    OrvaneBrowserItem item;
    Target target;
    bool intoOwnParent = false; // the target is the item's parent (node equality)
    std::shared_ptr<HttpRequestQueue> queue;
};

// Removes one slash at most, so "a/b/" and "a/b" compare equal; an empty name stays empty.
QString withoutTrailingSlash(QString name)
{
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

// The target is the item itself or lies below it: a move or copy there would put the item
// into itself.
bool targetsItself(const OrvaneBrowserItem& item, const Target& target,
                   const std::optional<QString>& targetSharingAccount)
{
    // The same stored name in another account or container is a different object, so both have to
    // match before the names mean anything.
    if (item.sharingAccount != targetSharingAccount || item.containerName != target.containerName)
        return false;
    const QString name = withoutTrailingSlash(item.objectName);
    const QString prefix = withoutTrailingSlash(target.prefix);
    // An empty prefix is the top of the container, which lies below no item.
    if (name.isEmpty() || prefix.isEmpty()) return false;
    // The added slash keeps neighbours apart: for the item "docs" the targets "docs" and
    // "docs/old" are caught, while "docs2" is not.
    return prefix == name || prefix.startsWith(name + QLatin1Char('/'));
}

// A free name beside the item for a copy into its own folder, reserved until the copies
// that write it are gone; none when no name could be had.
template <typename Pick>
std::optional<OrvanePendingNames::Chosen> chooseCopyName(const Preparation& p, const Pick& pick)
{
    // The road refers to the queues weakly. Once they are gone no name can be reserved, and the
    // caller then queues nothing.
    const auto queues = p.road->queues.lock();
    if (!queues) return std::nullopt;
    // The pick is told which names are already spoken for, so a second copy started before the
    // first is written does not settle on the same name.
    return queues->pendingNames->choose(p.target.containerName, [&](const QSet<QString>& taken) {
        return pick(*p.orvane, p.target.containerName, p.item.objectName, taken);
    });
}

// Puts the reservation into the request's own dictionary, which ties its life to the requests that
// write the name. Transfers that needed no new name pass an empty reservation and leave the
// request as it is.
void holdReservation(const HttpRequestPtr& request, const OrvanePendingNames::Reservation& held)
{
    if (!held || !request) return;
    // An existing dictionary is kept, so the entries it already has survive.
    if (!request->userInfo()) request->setUserInfo(UserInfo::create());
    request->userInfo()->set(Keys::kNameReservation, held);
}

// The destination when the item goes elsewhere: joined under the target's prefix, keeping
// the trailing "/" the stored object or the listing entry has.
QString joinedDestination(const Preparation& p, bool keepSlash)
{
    // With the prefix "old" and the display name "docs" the result is "old/docs", or "old/docs/"
    // when the slash is kept.
    QString name = OrvaneBrowserItem::joinPath(p.target.prefix, p.item.displayName);
    if (keepSlash) name += QLatin1Char('/');
    return name;
}

// Collects what differs between the two operations. The finish selector decides which handler gets
// the reply, so it has to change together with the activity type and the operation type.
ServerRequest::Setup setupFor(const Preparation& p, const HttpRequestPtr& request, bool treeItem)
{
    ServerRequest::Setup setup;
    setup.message = ServerRequest::transferMessage(
        p.move ? QStringLiteral("Moving") : QStringLiteral("Copying"), request);
    if (p.move) {
        setup.activityType = OrvaneActivityMove;
        setup.didFinishSelector = Keys::kMoveFinished;
        setup.operationType = Keys::kOperationMove;
        // A move alters two listings, the folder the item leaves and the one it enters. A copy
        // leaves the source untouched and names only the target.
        setup.forceRefreshNodes = {p.item.parent, p.target.node};
        // True for the requests of a tree move only; a copy leaves this field at its default.
        setup.refresh = treeItem;
    } else {
        setup.activityType = OrvaneActivityCopy;
        setup.didFinishSelector = Keys::kCopyFinished;
        setup.operationType = Keys::kOperationCopy;
        setup.forceRefreshNodes = {p.target.node};
    }
    return setup;
}

// Runs on a worker: settles the destination name, has one request built and queues it without a
// predecessor. Cancellation is checked again between the steps, because the operation may be
// cancelled while one of them is under way.
void prepareSingleItem(const Preparation& p, Operation& operation)
{
    if (operation.isCancelled()) return;
    const bool endsWithSlash = p.item.objectName.endsWith(QLatin1Char('/'));
    QString destination;
    OrvanePendingNames::Reservation reservation;
    // Only a copy into the item's own folder needs a new name; the joined destination would be the
    // source itself.
    if (!p.move && p.intoOwnParent) {
        const auto free = chooseCopyName(p, &OrvaneUtilities::safeObjectNameForOrvane);
        // Without a free name the copy is dropped, since falling back on the joined name would
        // write onto the source.
        if (!free) return;
        destination = free->name;
        reservation = free->reservation;
    } else {
        destination = joinedDestination(p, endsWithSlash);
    }
    if (operation.isCancelled()) return;
    const HttpRequestPtr request =
        p.move ? OrvaneUtilities::moveObjectRequestWithOrvane(*p.orvane, p.item.containerName,
                                                              p.item.objectName,
                                                              p.target.containerName, destination,
                                                              true)
               : OrvaneUtilities::cpyObjectRequestWithOrvane(*p.orvane, p.item.containerName,
                                                             p.item.objectName,
                                                             p.target.containerName, destination,
                                                             true, p.item.sharingAccount);
    if (operation.isCancelled() || !request) return;
    // The reservation has to be attached before queueing, as the request may run at any time
    // afterwards.
    holdReservation(request, reservation);
    ServerRequest::queue(p.road, p.queue, request, setupFor(p, request, false), nullptr);
}

// Follows the same course as prepareSingleItem, but the builder returns a list of requests, which
// are chained one behind the other.
void prepareTreeItem(const Preparation& p, Operation& operation)
{
    if (operation.isCancelled()) return;
    QString destination;
    OrvanePendingNames::Reservation reservation;
    if (!p.move && p.intoOwnParent) {
        const auto free = chooseCopyName(p, &OrvaneUtilities::safeSubdirNameForOrvane);
        if (!free) return;
        destination = free->name;
        reservation = free->reservation;
    } else {
        // Here the item's subdir flag decides about the trailing slash, whereas a single item goes
        // by its stored name.
        destination = joinedDestination(p, p.item.subdir);
    }
    if (operation.isCancelled()) return;
    const auto requests =
        p.move ? OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
                     *p.orvane, p.item.containerName, p.item.objectName, p.target.containerName,
                     destination, true)
               : OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
                     *p.orvane, p.item.containerName, p.item.objectName, p.target.containerName,
                     destination, true, p.item.sharingAccount);
    // A null list ends the preparation here; an empty one passes and simply queues nothing.
    if (operation.isCancelled() || !requests) return;
    HttpRequestPtr previous;
    for (const QelOrvaneObjectRequestPtr& request : *requests) {
        // Cancelling halfway keeps the remaining requests out of the queue but does not take back
        // those already in it.
        if (operation.isCancelled()) return;
        // All requests of the copy share one reservation, so the name stays taken until the last
        // of them has let go of it.
        holdReservation(request, reservation);
        // One at a time, in listing order, whatever the outcome of the one before.
        previous = ServerRequest::queue(p.road, p.queue, request, setupFor(p, request, true),
                                        previous);
    }
}

} // namespace

bool OrvaneBrowserController::moveNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                                        const std::shared_ptr<OrvaneNode>& toNode)
{
    return queueTransfers(true, nodes, toNode);
}

bool OrvaneBrowserController::cpyNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                                       const std::shared_ptr<OrvaneNode>& toNode)
{
    return queueTransfers(false, nodes, toNode);
}

// Turns each suitable node into one preparation operation. False means that there is no target or
// that it cannot take items; true means only that the target was acceptable, even if every node
// was skipped, and says nothing about the outcome on the server.
bool OrvaneBrowserController::queueTransfers(bool move,
                                             const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                                             const std::shared_ptr<OrvaneNode>& toNode)
{
    if (!toNode) return false;
    // Names, parent, target and sharing account are all taken now, on the GUI thread.
    const OrvaneBrowserItem targetItem = OrvaneBrowserItem::fromNode(*toNode);
    if (!targetItem.isFolderTarget()) return false;
    if (!m_queues || !m_road || !m_orvane) return true;
    const Target target{.containerName = targetItem.containerName,
                        .prefix = targetItem.objectName,
                        .node = toNode};
    const Kind kind = move ? Kind::Move : Kind::Copy;
    for (const OrvaneNodePtr& node : nodes) {
        // Unsuitable nodes are passed over one by one, so the rest of the selection is still
        // transferred.
        if (!node) continue;
        Preparation p{.move = move,
                      .road = m_road,
                      .orvane = m_orvane,
                      .item = OrvaneBrowserItem::fromNode(*node),
                      .target = target,
                      .intoOwnParent = false,
                      .queue = networkQueue(kind)};
        const bool single = p.item.isSingleItem();
        if (!single && !p.item.isTreeItem()) continue;
        if (targetsItself(p.item, target, targetItem.sharingAccount)) continue;
        // A node without a parent keeps false and is treated as going elsewhere.
        if (const OrvaneNodePtr parent = node->parent()) p.intoOwnParent = parent->isEqual(*toNode);
        // The block owns a copy of the preparation, so it depends neither on this loop nor on the
        // tree, and it keeps the road and the network queue alive while it waits.
        auto operation = Operation::create([p, single](Operation& self) {
            if (single)
                prepareSingleItem(p, self);
            else
                prepareTreeItem(p, self);
        });
        preparationQueue(kind)->addOperation(operation);
    }
    return true;
}

// Receives the replies of renames as well as of moves, since both are queued with kMoveFinished;
// 201 is the expected status.
void OrvaneBrowserController::moveFinished(const RoadPtr& road, const HttpRequestPtr& request)
{
    OrvaneBrowserServerRequest::finished(road, request, 201);
}

void OrvaneBrowserController::copyFinished(const RoadPtr& road, const HttpRequestPtr& request)
{
    OrvaneBrowserServerRequest::finished(road, request, 201);
}

void OrvaneBrowserController::menuCut(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    fillClipboard(nodes, false);
}

void OrvaneBrowserController::menuCopy(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    fillClipboard(nodes, true);
}

// Replaces the whole clipboard, so an empty selection clears it. The parent of the first node
// stands for the entire selection and is null when the list is empty or its first entry is null.
void OrvaneBrowserController::fillClipboard(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                                            bool copy)
{
    m_clipboardNodes = nodes;
    m_clipboardParentNode = nodes.empty() || !nodes.front() ? nullptr : nodes.front()->parent();
    m_clipboardCopy = copy;
}

// A copied selection stays on the clipboard and can be pasted repeatedly. A cut one is used up by
// the first paste that gets past the checks below.
void OrvaneBrowserController::menuPaste(const std::shared_ptr<OrvaneNode>& target)
{
    if (m_clipboardNodes.empty() || !target) return;
    // A local copy is needed because the cut branch empties the member before it hands the nodes
    // to moveNodes.
    const std::vector<std::shared_ptr<OrvaneNode>> items = m_clipboardNodes;
    if (m_clipboardCopy) {
        cpyNodes(items, target);
        return;
    }
    // Pasting a cut into the folder it came from would change nothing, so it is ignored and the
    // cut remains available.
    if (m_clipboardParentNode && m_clipboardParentNode->isEqual(*target)) return;
    // A cut folder cannot go into itself or below it: nothing moves and the cut stays.
    const OrvaneDropRules::NodeFacts into = OrvaneDropRules::NodeFacts::of(*target);
    // One offending item stops the whole paste, whereas queueTransfers would skip that item and
    // move the others.
    for (const OrvaneNodePtr& item : items)
        if (item && OrvaneDropRules::isAtOrBelow(into, OrvaneDropRules::NodeFacts::of(*item)))
            return;
    m_clipboardNodes.clear();
    m_clipboardParentNode.reset();
    moveNodes(items, target);
}
