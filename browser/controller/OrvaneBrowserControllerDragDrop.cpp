/*
 * Turns drags and drops on the column browser and the sidebar into the controller's move, copy and
 * upload commands. A drag out of the browser records its nodes, their parent and a fresh token as
 * members, and the mime data carries the token; a drop of the own type counts only while that
 * token is still current. Each model reaches the controller through a hook that is called either
 * to test or to perform, and both calls build the same kind of plan, so one set of rules decides
 * both. An accepted plan's request runs later, from the event loop. Double clicks are connected
 * here too and end in a download.
 */
#include <algorithm>

#include <QCoreApplication>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "browser/dragdrop/OrvaneDragMimeData.h"
#include "browser/dragdrop/OrvaneDropRules.h"
#include "browser/models/OrvaneSidebarModel.h"
#include "tree/nodes/OrvaneNode.h"
#include "ui_OrvaneBrowserController.h"

namespace {

using OrvaneDropRules::NodeFacts;

QString itemsType()
{
    return QString::fromLatin1(OrvaneDropRules::kItemsMimeType);
}

// The local files of a drop from a file manager; other URLs are not ours to upload.
QStringList localPaths(const QMimeData& data)
{
    // A mixed drop is thinned, not refused: one file URL and one web URL give one path. The result
    // is empty if no URL is local, which the planners treat as nothing to drop.
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

// Compares by isEqual and not by pointer, so two objects can count as the same node. Null equals
// nothing, not even null: an unknown parent never passes for the dragged parent.
bool equalNodes(const OrvaneNodePtr& a, const OrvaneNodePtr& b)
{
    return a && b && a->isEqual(*b);
}

// Lets a view handle a drop of files, then answers Copy: files are uploaded, never taken,
// so a file manager that proposed a move must not delete them afterwards.
class FilesAreCopiedFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // sendEvent below runs the watched object's filters again, this one included. The flag
        // lets that nested delivery through to the view; without it the filter would call itself
        // without end.
        if (event->type() != QEvent::Drop || m_handling) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        // A drag of the own items may really be a move, so its action is left as the view sets it.
        if (!drop->mimeData() || drop->mimeData()->hasFormat(itemsType())) return false;
        m_handling = true;
        // Delivered synchronously, so the view's verdict can be read from the same event right
        // after.
        QCoreApplication::sendEvent(watched, event);
        m_handling = false;
        if (drop->isAccepted()) drop->setDropAction(Qt::CopyAction);
        // The view has already had the event. Passing it on would make it handle the drop, and
        // start the upload, a second time.
        return true;
    }

private:
    bool m_handling = false; // GUI thread
};

} // namespace

// What a drop would do: the action is the answer to the view, the request is what startDropped
// runs. The planners return nullopt for a refused drop, so a plan they return never holds
// IgnoreAction.
struct OrvaneBrowserController::DropPlan
{
    Qt::DropAction action = Qt::IgnoreAction;
    DropRequest request;
};

void OrvaneBrowserController::initDragAndDrop()
{
    // A plain drag moves; the copy modifier narrows it to a copy.
    m_ui->browser->setDragDropMode(QAbstractItemView::DragDrop);
    m_ui->browser->setDefaultDropAction(Qt::MoveAction);
    m_ui->outlineView->setDragDropMode(QAbstractItemView::DropOnly);
    m_ui->outlineView->setDropIndicatorShown(true);
    // Qt runs the filter installed last first, so this one sees a drop before the scroll area's
    // own viewport filter hands it to the view. The view owns the filter.
    m_ui->outlineView->viewport()->installEventFilter(new FilesAreCopiedFilter(m_ui->outlineView));

    OrvaneDragDropHooks browserHooks;
    browserHooks.mimeData = [this](const QModelIndexList& indexes) {
        return browserMimeData(indexes);
    };
    // With perform false the hook just answers whether the drop would be taken; with true it also
    // queues the command.
    browserHooks.drop = [this](const QMimeData* data, Qt::DropAction action, int row,
                               const QModelIndex& parent, bool perform) {
        return perform ? browserDrop(data, action, row, parent)
                       : browserDropAction(data, action, row, parent) != Qt::IgnoreAction;
    };
    m_browserModel->setDragDropHooks(std::move(browserHooks));

    OrvaneDragDropHooks sidebarHooks;
    // No mimeData hook here: the sidebar is DropOnly and starts no drags.
    sidebarHooks.drop = [this](const QMimeData* data, Qt::DropAction action, int row,
                               const QModelIndex& parent, bool perform) {
        return perform ? sidebarDrop(data, action, row, parent)
                       : sidebarDropAction(data, action, row, parent) != Qt::IgnoreAction;
    };
    m_sidebarModel->setDragDropHooks(std::move(sidebarHooks));

    connect(m_ui->browser, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) {
                browserDoubleAction(index, m_ui->browser->selectionAtLastPress());
            });
}

// Builds the payload and records the drag. Every refusal returns null before the members are
// touched, so a drag that fails to start leaves the earlier record as it was. The object is
// returned without a parent, for the caller to own.
QMimeData* OrvaneBrowserController::browserMimeData(const QModelIndexList& indexes)
{
    // A drag carries what the user selected: the view hands over the open folders of the
    // columns to the left too.
    QModelIndexList rows = OrvaneColumnView::userSelection(indexes, m_ui->browser->currentIndex());
    if (rows.isEmpty()) return nullptr;
    // A selection comes in no particular row order. Sorting makes the first node the topmost one,
    // which matters because planSidebarDrop judges a drag by its first node and staging follows
    // this order.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });

    std::vector<OrvaneNode::Kind> kinds;
    std::vector<OrvaneNodePtr> nodes;
    QStringList extensions;
    for (const QModelIndex& index : rows) {
        OrvaneNodePtr node = m_browserModel->sharedNodeForIndex(index);
        // One row without a node cancels the whole drag, so the user never drags fewer items than
        // are selected.
        if (!node || !index.isValid()) return nullptr;
        kinds.push_back(node->kind());
        const QelOrvaneObjectPtr object = node->orvaneObject();
        extensions.append(OrvaneDropRules::nameExtension(object ? object->name().value_or(QString())
                                                                : QString()));
        nodes.push_back(std::move(node));
    }
    if (!OrvaneDropRules::canDrag(kinds)) return nullptr;

    // These three members describe one drag and change together, here and in the ended callback
    // below.
    m_draggedNodes = std::move(nodes);
    m_draggedParentNode = m_browserModel->sharedNodeForIndex(rows.front().parent());
    m_dragToken = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // The drag may outlive the window's own fields: a column's child drag goes only when the
    // widgets are destroyed, after the controller's members. m_self is let go first.
    const std::weak_ptr<OrvaneBrowserController*> self = m_self;
    auto ended = [self](const QString& token) {
        const auto alive = self.lock();
        // A drag can end after the next one has begun. If A ends while B's token is current, the
        // tokens differ and B's nodes stay.
        if (!alive || (*alive)->m_dragToken != token) return;
        OrvaneBrowserController& controller = **alive;
        controller.m_dragToken.clear();
        controller.m_draggedNodes.clear();
        controller.m_draggedParentNode.reset();
    };
    // A file manager's drop asks for the files: the items are staged then, once per drag.
    auto stage = [self, nodes = m_draggedNodes, token = m_dragToken] {
        // The lambda holds its own copies of nodes and token, so it can still stage after the
        // members were cleared.
        const auto alive = self.lock();
        return alive ? (*alive)->stageDraggedItems(nodes, token) : QList<QUrl>();
    };
    return new OrvaneDragMimeData(m_dragToken, extensions, std::move(stage), std::move(ended));
}

// The format alone is not proof: another window or process can offer it with a token of its own,
// while m_draggedNodes belongs to this controller. A true result also guarantees that
// m_draggedNodes is not empty. The data must not be null.
bool OrvaneBrowserController::isLiveDrag(const QMimeData* data) const
{
    if (m_dragToken.isEmpty() || m_draggedNodes.empty()) return false;
    const auto payload = OrvaneDragMimeData::decode(data->data(itemsType()));
    return payload && payload->token == m_dragToken;
}

std::optional<OrvaneBrowserController::DropPlan>
OrvaneBrowserController::planBrowserDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                         const QModelIndex& parent)
{
    if (!data || !m_browserModel->rootNode()) return std::nullopt;

    // row -1 with a valid parent is a drop onto that row (or onto the empty space of the
    // column it opened, which resolves to the same node); otherwise into parent's column.
    OrvaneNodePtr target;
    if (row == -1 && parent.isValid()) {
        OrvaneNodePtr rowNode = m_browserModel->sharedNodeForIndex(parent);
        if (!rowNode) return std::nullopt;
        // A row that is not a target itself passes the drop to its parent, as if it had landed in
        // the column that lists the row.
        target = OrvaneDropRules::resolveColumnTarget(true, rowNode->kind()) ==
                         OrvaneDropRules::ColumnTarget::Row
                     ? rowNode
                     : m_browserModel->sharedNodeForIndex(parent.parent());
    } else {
        target = m_browserModel->sharedNodeForIndex(parent);
    }
    if (!target) return std::nullopt;
    const NodeFacts facts = NodeFacts::of(*target);

    // The own type first: an internal drop must never take the file-manager road.
    if (data->hasFormat(itemsType())) {
        // A finished or foreign drag ends here instead of falling through to the URL branch, where
        // asking for its URLs could start the staging download.
        if (!isLiveDrag(data)) return std::nullopt;
        // One item is enough to set this. Dragging folders a and b onto b/c sets it because of b,
        // although a alone would not.
        bool atOrBelow = false;
        for (const OrvaneNodePtr& dragged : m_draggedNodes)
            atOrBelow = atOrBelow || OrvaneDropRules::isAtOrBelow(facts, NodeFacts::of(*dragged));
        OrvaneDropRules::ItemsDrop drop;
        drop.target = facts;
        drop.targetIsDraggedParent = equalNodes(target, m_draggedParentNode);
        drop.targetAtOrBelowDragged = atOrBelow;
        drop.offered = proposed;
        const Qt::DropAction action = OrvaneDropRules::columnItemsAction(drop);
        if (action == Qt::IgnoreAction) return std::nullopt;
        // The request takes a copy of the dragged nodes: it runs after the drop, when the end of
        // the drag may already have cleared the member.
        return DropPlan{
            action,
            {.command = action == Qt::MoveAction ? DropCommand::Move : DropCommand::Copy,
             .paths = {},
             .nodes = m_draggedNodes,
             .target = target}};
    }
    if (data->hasUrls()) {
        QStringList paths = localPaths(*data);
        if (paths.isEmpty() || OrvaneDropRules::columnFilesAction(facts) == Qt::IgnoreAction)
            return std::nullopt;
        // Copy whatever was proposed, since files are uploaded and stay where they are.
        return DropPlan{Qt::CopyAction,
                        {.command = DropCommand::Upload,
                         .paths = std::move(paths),
                         .nodes = {},
                         .target = target}};
    }
    return std::nullopt;
}

std::optional<OrvaneBrowserController::DropPlan>
OrvaneBrowserController::planSidebarDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                         const QModelIndex& parent)
{
    if (!data) return std::nullopt;
    OrvaneNode* rowNode = m_sidebarModel->nodeForIndex(parent);
    OrvaneNodePtr target = rowNode ? rowNode->shared_from_this() : nullptr;
    OrvaneDropRules::SidebarDrop drop;
    // True just for a drop onto a row. Between rows, or on empty space with no node, it is false,
    // and without a node rowKind is a mere placeholder.
    drop.onRow = target && row == -1;
    drop.rowKind = target ? target->kind() : OrvaneNode::Kind::Node;
    drop.offered = proposed;
    QStringList paths;
    if (data->hasFormat(itemsType())) {
        if (!isLiveDrag(data)) return std::nullopt;
        const OrvaneNodePtr& first = m_draggedNodes.front();
        // front() is allowed because isLiveDrag refuses an empty drag. The first node speaks for
        // all: own means neither shared nor reached through a sharing account.
        drop.firstDraggedOwn = !first->shared() && !first->sharingAccount();
        drop.targetIsDraggedParent = equalNodes(target, m_draggedParentNode);
    } else if (data->hasUrls()) {
        paths = localPaths(*data);
        if (paths.isEmpty()) return std::nullopt;
        drop.files = true;
    } else {
        return std::nullopt;
    }
    const Qt::DropAction action = OrvaneDropRules::sidebarAction(drop);
    if (action == Qt::IgnoreAction) return std::nullopt;
    if (drop.files)
        return DropPlan{
            action,
            {.command = DropCommand::Upload, .paths = paths, .nodes = {}, .target = target}};
    return DropPlan{action,
                    {.command = action == Qt::MoveAction ? DropCommand::Move : DropCommand::Copy,
                     .paths = {},
                     .nodes = m_draggedNodes,
                     .target = target}};
}

Qt::DropAction OrvaneBrowserController::browserDropAction(const QMimeData* data,
                                                          Qt::DropAction proposed, int row,
                                                          const QModelIndex& parent)
{
    const auto plan = planBrowserDrop(data, proposed, row, parent);
    return plan ? plan->action : Qt::IgnoreAction;
}

bool OrvaneBrowserController::browserDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                          const QModelIndex& parent)
{
    // The drop asks again: the platform does not repeat the test before dropping.
    auto plan = planBrowserDrop(data, proposed, row, parent);
    if (!plan) return false;
    // True means the drop was taken, not that the command succeeded; it has not started yet.
    startDropped(std::move(plan->request));
    return true;
}

Qt::DropAction OrvaneBrowserController::sidebarDropAction(const QMimeData* data,
                                                          Qt::DropAction proposed, int row,
                                                          const QModelIndex& parent)
{
    const auto plan = planSidebarDrop(data, proposed, row, parent);
    return plan ? plan->action : Qt::IgnoreAction;
}

bool OrvaneBrowserController::sidebarDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                          const QModelIndex& parent)
{
    auto plan = planSidebarDrop(data, proposed, row, parent);
    if (!plan) return false;
    startDropped(std::move(plan->request));
    return true;
}

void OrvaneBrowserController::startDropped(DropRequest request)
{
    // After the drop has returned: an upload may ask questions and wait for the container's
    // block parameters, which must not hold the drag source.
    const QPointer<OrvaneBrowserController> self(this);
    // The timer's lambda owns the request, as the plan it came from is gone once the drop returns.
    // The observer is told before the command starts.
    QTimer::singleShot(0, this, [self, request = std::move(request)] {
        if (!self) return;
        if (self->m_dropObserver) self->m_dropObserver(request);
        switch (request.command) {
        case DropCommand::Upload:
            self->dropUploadFiles(request.paths, request.target);
            break;
        case DropCommand::Move:
            self->dropMoveNodes(request.nodes, request.target);
            break;
        case DropCommand::Copy:
            self->dropCopyNodes(request.nodes, request.target);
            break;
        }
    });
}

void OrvaneBrowserController::browserDoubleAction(const QModelIndex& clicked,
                                                  const std::optional<QModelIndexList>& selection)
{
    if (!clicked.isValid()) return;
    OrvaneNodePtr node = m_browserModel->sharedNodeForIndex(clicked);
    if (!node) return;
    std::vector<OrvaneNodePtr> nodes;
    // The selection noted at the press takes precedence; the current one stands in when none was
    // noted.
    const QModelIndexList selected = selection ? *selection : m_ui->browser->selectedPaths();
    // With rows 2 and 3 selected, a double click on 3 downloads both, while one on 5 downloads 5
    // alone.
    if (selected.contains(clicked)) {
        for (const QModelIndex& index : selected)
            if (OrvaneNodePtr each = m_browserModel->sharedNodeForIndex(index))
                nodes.push_back(std::move(each));
    } else {
        nodes.push_back(std::move(node));
    }
    menuDownload(nodes);
}

void OrvaneBrowserController::dropUploadFiles(const QStringList& paths, const OrvaneNodePtr& target)
{
    uploadFiles(paths, target);
}

void OrvaneBrowserController::dropMoveNodes(const std::vector<OrvaneNodePtr>& nodes,
                                            const OrvaneNodePtr& target)
{
    moveNodes(nodes, target);
}

void OrvaneBrowserController::dropCopyNodes(const std::vector<OrvaneNodePtr>& nodes,
                                            const OrvaneNodePtr& target)
{
    cpyNodes(nodes, target);
}
