// Rename in place: a committed edit of a name becomes a move within the item's container,
// after the service has said the new name is free.
#include "browser/controller/OrvaneBrowserController.h"

#include <QItemSelectionModel>

#include "platform/OperationQueue.h"
#include "platform/UserPrompt.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvaneContainerRequest.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserServerRequest.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"

namespace Keys = OrvaneBrowserRequestKeys;
using ServerRequest = OrvaneBrowserServerRequest;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
// Index into both the preparation and the network queues.
constexpr int kMoveKind = 0; // the move queues
constexpr int kOkStatus = 200;
constexpr int kNoContentStatus = 204;
constexpr int kNotFoundStatus = 404;

bool endsWithSlash(const QString& text)
{
    return text.endsWith(QLatin1Char('/'));
}

// Shows the name as it was typed, not the full path that was checked.
void nameTakenAlert(const QString& newName)
{
    UserPrompt::alert(
        QStringLiteral("Name Taken"),
        QStringLiteral("The name '%1' is already taken. Please choose a different name")
            .arg(newName));
}

// Taken and Failed both stop a rename, but only Taken still needs an alert from the caller.
enum class NameCheck
{
    Free,
    Taken,
    Failed, // its alert is queued
};

// A HEAD on the name: only a clear "not found" frees it. Anything else but 200 must not
// lead to a move, which would replace whatever stands there.
NameCheck checkObjectName(const QelOrvane& orvane, const QString& containerName,
                          const QString& objectName)
{
    const auto request =
        QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(orvane, containerName, objectName);
    // Waits for the reply, which is why the checks run inside the operation and not in
    // setObjectValue.
    OrvaneUtilities::startAndWaitForRequest(request);
    // A request that ended in an error has no status worth judging, so this is sorted out first.
    if (request->error()) {
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        return NameCheck::Failed;
    }
    const int status = request->responseStatusCode();
    // 200 means the name exists and 404 that it does not. A 403 or 500 says nothing about the name
    // and ends as Failed.
    if (status == kOkStatus) return NameCheck::Taken;
    if (status == kNotFoundStatus) return NameCheck::Free;
    OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
    return NameCheck::Failed;
}

// A pseudo-directory may exist only through the objects below it; moving onto it would
// merge two folders and replace same-named objects.
NameCheck checkPrefix(const QelOrvane& orvane, const QString& containerName, const QString& prefix)
{
    // One entry is enough to prove that the folder exists, hence the limit of 1. The caller
    // supplies the prefix with its slash: "docs/" does not match "docs2/x", while "docs" would.
    const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
        orvane, containerName, {.limit = 1, .prefix = prefix});
    OrvaneUtilities::startAndWaitForRequest(request);
    if (request->error()) {
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        return NameCheck::Failed;
    }
    const int status = request->responseStatusCode();
    // No match may be reported as 204 or as 200 with an empty list; both count as free.
    if (status == kNoContentStatus) return NameCheck::Free;
    if (status != kOkStatus) {
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return NameCheck::Failed;
    }
    return request->objects().isEmpty() ? NameCheck::Free : NameCheck::Taken;
}

// The stored name without its last component and the "/" before it (a trailing "/"
// disregarded); empty at the top of the container.
QString parentPath(QString objectName)
{
    // Without this chop "a/b/" would yield "a/b", the item itself. With it, "a/b/" and "a/b" both
    // yield "a", and "b" yields an empty path.
    if (endsWithSlash(objectName)) objectName.chop(1);
    const qsizetype slash = objectName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : objectName.left(slash);
}

// Each move of a rename travels the move road and finishes in moveFinished.
HttpRequestPtr queueRenameRequest(const RoadPtr& road,
                                  const std::shared_ptr<HttpRequestQueue>& queue,
                                  const OrvaneBrowserItem& item, const HttpRequestPtr& request,
                                  const HttpRequestPtr& previous)
{
    // Source and destination lie in the same folder, so only the item's parent needs a refresh.
    const ServerRequest::Setup setup{
        .activityType = OrvaneActivityMove,
        .message = ServerRequest::transferMessage(QStringLiteral("Moving"), request),
        .didFinishSelector = Keys::kMoveFinished,
        .operationType = Keys::kOperationMove,
        .forceRefreshNodes = {item.parent},
        .refresh = true};
    return ServerRequest::queue(road, queue, request, setup, previous);
}

// Checks the one new name and then queues one move within the same container and folder. All of it
// runs on a worker.
void renameSingleItem(const RoadPtr& road, Operation& operation, const QelOrvanePtr& orvane,
                      const OrvaneBrowserItem& item, const QString& newName,
                      const std::shared_ptr<HttpRequestQueue>& queue)
{
    if (operation.isCancelled()) return;
    QString destination = OrvaneBrowserItem::joinPath(parentPath(item.objectName), newName);
    // A slash typed at the end belongs to the new name: "new/" for the item "a/old" leads to
    // "a/new/".
    if (endsWithSlash(newName)) destination += QLatin1Char('/');
    const NameCheck check = checkObjectName(*orvane, item.containerName, destination);
    if (check == NameCheck::Taken) {
        nameTakenAlert(newName);
        return;
    }
    // Failed returns without a word because the check has already queued its alert.
    if (check == NameCheck::Failed || operation.isCancelled()) return;
    const HttpRequestPtr request = OrvaneUtilities::moveObjectRequestWithOrvane(
        *orvane, item.containerName, item.objectName, item.containerName, destination, false);
    if (operation.isCancelled() || !request) return;
    queueRenameRequest(road, queue, item, request, nullptr);
}

// A folder can exist as an object of its name, through objects below it, or both ways. The new
// name is therefore free only when neither check finds anything.
void renameTreeItem(const RoadPtr& road, Operation& operation, const QelOrvanePtr& orvane,
                    const OrvaneBrowserItem& item, const QString& newName,
                    const std::shared_ptr<HttpRequestQueue>& queue)
{
    if (operation.isCancelled()) return;
    QString destination = OrvaneBrowserItem::joinPath(parentPath(item.objectName), newName);
    NameCheck check = checkObjectName(*orvane, item.containerName, destination);
    // Runs only after a Free result, so a Taken or Failed from the first check is not overwritten.
    if (check == NameCheck::Free && !operation.isCancelled())
        check = checkPrefix(*orvane, item.containerName, destination + QLatin1Char('/'));
    if (check == NameCheck::Taken) {
        nameTakenAlert(newName);
        return;
    }
    if (check == NameCheck::Failed || operation.isCancelled()) return;
    // Added only after the checks, which work on the bare name; the prefix check appends a slash
    // of its own and would otherwise end up with two.
    if (item.subdir) destination += QLatin1Char('/');
    const auto requests = OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
        *orvane, item.containerName, item.objectName, item.containerName, destination, false);
    if (operation.isCancelled() || !requests) return;
    HttpRequestPtr previous;
    for (const QelOrvaneObjectRequestPtr& request : *requests) {
        // Moves already queued stay queued when the operation is cancelled here; only the
        // remaining ones are left out.
        if (operation.isCancelled()) return;
        // One after another; a failed move does not hold up the rest.
        previous = queueRenameRequest(road, queue, item, request, previous);
    }
}

} // namespace

// Takes a committed edit on the GUI thread. A refused value leaves the item as it is without a
// message; an accepted one starts the check and the move on the move queues and is remembered for
// followRename.
void OrvaneBrowserController::setObjectValue(const QString& value, OrvaneNode& item)
{
    // Cleared before the checks, so the early returns end the editing state too.
    m_editingItem = false;
    if (value.isEmpty()) return;
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    // A slash may stand only at the very end: "a/" passes, while "a/b" and "/a" are refused, since
    // they would carry the item into another folder.
    if (slash >= 0 && slash != value.size() - 1) return;
    // "/" alone would move the item onto its parent folder's own name.
    if (value == QStringLiteral("/")) return;
    // An unchanged name has to stop here, because the check would find the item itself and report
    // its name as taken.
    if (value == item.displayName()) return;
    if (!m_queues || !m_road || !m_orvane) return;

    // The operation works on this snapshot and does not touch the node from its worker.
    const OrvaneBrowserItem copy = OrvaneBrowserItem::fromNode(item);
    const bool single = copy.isSingleItem();
    // A typed trailing slash is accepted for single items only; renameTreeItem adds the one a
    // subdir needs by itself.
    if (!single && (!copy.isTreeItem() || endsWithSlash(value))) return;
    const QelOrvanePtr orvane = m_orvane;
    const RoadPtr road = m_road;
    const std::shared_ptr<HttpRequestQueue> queue = m_queues->network[kMoveKind];
    auto operation = Operation::create([road, orvane, copy, value, queue, single](Operation& self) {
        if (single)
            renameSingleItem(road, self, orvane, copy, value, queue);
        else
            renameTreeItem(road, self, orvane, copy, value, queue);
    });
    m_queues->preparation[kMoveKind]->addOperation(operation);
    // followRename compares display names, which come without the slash, so "new/" is remembered
    // as "new".
    QString shownName = value;
    if (endsWithSlash(shownName)) shownName.chop(1);
    // One rename is followed at a time: a later one replaces an earlier one that is still waiting.
    m_renameToFollow = RenameToFollow{item.parent(), shownName};
}

// Looks through newly listed rows for the renamed item and selects it. It keeps waiting while the
// rows belong to another folder or lack the name, and gives up when the folder is gone or the user
// has moved on.
void OrvaneBrowserController::followRename(const QModelIndex& parent, int first, int last)
{
    if (!m_renameToFollow || !m_browserModel) return;
    const OrvaneNodePtr folder = m_renameToFollow->parent.lock();
    if (!folder) {
        m_renameToFollow.reset();
        return;
    }
    // An invalid parent index stands for the top level, whose node is the root.
    const OrvaneNodePtr listed =
        parent.isValid() ? m_browserModel->sharedNodeForIndex(parent) : m_browserModel->rootNode();
    if (!listed || !listed->isEqual(*folder)) return;
    // The user went on elsewhere meanwhile: the selection is theirs.
    QItemSelectionModel* main = browser()->selectionModel();
    if (!main || main->currentIndex().parent() != parent) {
        m_renameToFollow.reset();
        return;
    }
    QAbstractItemView* column = browser()->columnListing(parent);
    // With no column to select in, the pending rename is kept for a later call.
    if (!column || !column->selectionModel()) return;
    // Both ends of the range belong to it.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_browserModel->index(row, 0, parent);
        OrvaneNode* node = m_browserModel->nodeForIndex(index);
        if (!node || node->displayName() != m_renameToFollow->name) continue;
        // Forgotten before the selection changes, so nothing set off by that change still finds it
        // pending.
        m_renameToFollow.reset();
        column->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // A column may have a selection model of its own. The main one must then be told as well,
        // or the browser's current item would stay where it was.
        if (column->selectionModel() != main)
            main->setCurrentIndex(index,
                                  QItemSelectionModel::Current | QItemSelectionModel::Select);
        return;
    }
}
