// The context menus of the column browser and the sidebar, rebuilt at each opening, and
// the window's Edit menu, enabled from the selection and the clipboard.
#include "browser/controller/OrvaneBrowserController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>

#include "ui_OrvaneBrowserController.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/controller/OrvaneBrowserMenu.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "browser/models/OrvaneSidebarModel.h"

namespace Menu = OrvaneBrowserMenu;

namespace {

using Nodes = std::vector<OrvaneNodePtr>;

// Tags of the Edit menu's two delete items.
constexpr int kMoveToTrashTag = 0;
constexpr int kDeleteTag = 1;
// Marks the items that validateEditMenu switches on and off. Its value is the EditAction; the tag
// travels separately in the item's data.
const char* const kEditActionProperty = "orvaneEditAction";

// Indexes that no longer lead to a node are left out, so the result can be shorter than the
// selection but holds no null.
Nodes selectedNodes(const OrvaneColumnView& browser, const OrvaneBrowserModel& model)
{
    Nodes nodes;
    for (const QModelIndex& index : browser.selectedPaths())
        if (OrvaneNodePtr node = model.sharedNodeForIndex(index)) nodes.push_back(std::move(node));
    return nodes;
}

// A snapshot of the window's clipboard. It counts as set if there are nodes or a parent, so a
// parent with no nodes is still a clipboard to judge.
Menu::Clipboard clipboardOf(const OrvaneBrowserController& window)
{
    return {.set = !window.clipboardNodes().empty() || window.clipboardParentNode() != nullptr,
            .nodes = window.clipboardNodes(),
            .parent = window.clipboardParentNode(),
            .copy = window.clipboardCopy()};
}

} // namespace

void OrvaneBrowserController::installMenus()
{
    m_ui->browser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->browser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { browserMenuNeedsUpdate(point); });
    m_ui->outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    OrvaneColumnView::keepSelectionOnRightClick(*m_ui->outlineView);
    connect(m_ui->outlineView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { outlineViewMenuNeedsUpdate(point); });

    m_editMenu = menuBar()->addMenu(QStringLiteral("Edit"));
    // The triggered handler captures action and tag by value, because this lambda and its
    // parameters are gone when installMenus returns.
    const auto add = [this](const QString& title, const QKeySequence& keys, Menu::EditAction action,
                            int tag) {
        QAction* item = m_editMenu->addAction(title);
        item->setShortcut(keys);
        item->setData(tag);
        item->setProperty(kEditActionProperty, int(action));
        connect(item, &QAction::triggered, this, [this, action, tag] {
            // From the selection as it is now, not as it was when the menu was last enabled.
            const Menu::Validation v =
                Menu::validate(action, tag, selectedNodes(*m_ui->browser, *m_browserModel),
                               m_rootNode, clipboardOf(*this));
            // Reached when the state changed after the item was last enabled. Nothing ran, so
            // nothing needs validating again.
            if (!v.enabled) return;
            switch (action) {
            case Menu::EditAction::Cut:
                menuCut(v.nodes);
                break;
            case Menu::EditAction::Copy:
                menuCopy(v.nodes);
                break;
            case Menu::EditAction::Paste:
                menuPaste(v.node);
                break;
            case Menu::EditAction::Delete:
                // Both delete items share one action; the tag alone tells trash from final
                // deletion, here and in validate.
                if (tag == kMoveToTrashTag)
                    menuMoveToTrash(v.nodes);
                else
                    menuDelete(v.nodes);
                break;
            case Menu::EditAction::Other:
                break;
            }
            // Cut and Copy can change the clipboard without touching the selection, so no signal
            // would bring Paste up to date.
            validateEditMenu();
        });
    };
    add(QStringLiteral("Cut"), QKeySequence::Cut, Menu::EditAction::Cut, 0);
    add(QStringLiteral("Copy"), QKeySequence::Copy, Menu::EditAction::Copy, 0);
    add(QStringLiteral("Paste"), QKeySequence::Paste, Menu::EditAction::Paste, 0);
    m_editMenu->addSeparator();
    add(QStringLiteral("Move to Trash"), QKeySequence(Qt::Key_Delete), Menu::EditAction::Delete,
        kMoveToTrashTag);
    add(QStringLiteral("Delete"), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
        Menu::EditAction::Delete, kDeleteTag);
    m_editMenu->addSeparator();
    // Added without the edit property, so validateEditMenu passes it over and it stays enabled.
    QAction* refreshItem = m_editMenu->addAction(QStringLiteral("Refresh"));
    refreshItem->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refreshItem, &QAction::triggered, this, [this] { refresh(this); });
    // Catches what changed without a selection signal, such as the clipboard, before the user sees
    // the menu.
    connect(m_editMenu, &QMenu::aboutToShow, this, [this] { validateEditMenu(); });
    // A disabled action ignores its shortcut, so the state must follow the selection even while
    // the menu stays closed. The browser needs its model by now: Qt creates the selection model in
    // setModel, and setting another model later would leave this connection on the old one.
    connect(m_ui->browser->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { validateEditMenu(); });
    validateEditMenu();
}

void OrvaneBrowserController::validateEditMenu()
{
    if (!m_editMenu || !m_browserModel) return;
    // Read once before the loop, so that all items are judged on the same selection and clipboard.
    const Nodes selection = selectedNodes(*m_ui->browser, *m_browserModel);
    const Menu::Clipboard clipboard = clipboardOf(*this);
    for (QAction* item : m_editMenu->actions()) {
        const QVariant action = item->property(kEditActionProperty);
        // Separators and Refresh carry no edit property.
        if (!action.isValid()) continue;
        item->setEnabled(Menu::validate(Menu::EditAction(action.toInt()), item->data().toInt(),
                                        selection, m_rootNode, clipboard)
                             .enabled);
    }
}

namespace {

// Fills menu afresh with the entries, each item running its command on what it carries.
void fillMenu(QMenu& menu, OrvaneBrowserController& window, const std::vector<Menu::Entry>& entries)
{
    // Deletes the items the menu owns, and their connections with them, so a command from the last
    // opening cannot run again.
    menu.clear();
    for (const Menu::Entry& entry : entries) {
        if (entry.command == Menu::Command::Separator) {
            menu.addSeparator();
            continue;
        }
        // "&" marks a shortcut letter in an item's text; one in a name stays a character.
        QAction* item = menu.addAction(QString(entry.title).replace(u'&', QStringLiteral("&&")));
        // The entry is copied into the handler. popup() returns at once, and the caller's entries
        // are gone by the time the user picks an item.
        QObject::connect(item, &QAction::triggered, &window, [&window, entry] {
            switch (entry.command) {
            case Menu::Command::Download:
                window.menuDownload(entry.nodes);
                break;
            case Menu::Command::NewFolder:
                window.menuNewFolder(entry.node);
                break;
            case Menu::Command::MoveToTrash:
                window.menuMoveToTrash(entry.nodes);
                break;
            case Menu::Command::Delete:
                window.menuDelete(entry.nodes);
                break;
            case Menu::Command::Refresh:
                window.refresh(&window);
                break;
            case Menu::Command::GetInfo:
                window.menuGetInfo(entry.nodes);
                break;
            case Menu::Command::Cut:
                window.menuCut(entry.nodes);
                break;
            case Menu::Command::Copy:
                window.menuCopy(entry.nodes);
                break;
            case Menu::Command::Paste:
                window.menuPaste(entry.node);
                break;
            case Menu::Command::Separator:
                break;
            }
            // Keeps the Edit menu in step, since the command may have changed the clipboard, as
            // with Cut or Copy.
            window.validateEditMenu();
        });
    }
}

} // namespace

// Rebuilds the menu and opens it at the point. With fromClick false the point only places the
// menu, and the entries follow from the selection, the root and the clipboard.
void OrvaneBrowserController::browserMenuNeedsUpdate(const QPoint& viewportPoint, bool fromClick)
{
    if (!m_browserMenu || !m_browserModel) return;
    Menu::Context context{.menu = Menu::Menu::Browser,
                          .selection = selectedNodes(*m_ui->browser, *m_browserModel),
                          .root = m_rootNode,
                          .clipboard = clipboardOf(*this)};
    if (fromClick) {
        if (const auto hit = m_ui->browser->columnHitAt(viewportPoint)) {
            context.columnClicked = true;
            // The first column has an invalid parent index and stands for the root. A hit below
            // the last row names a column but no row, so clickedNode stays unset while the
            // column's parent is known.
            context.clickedColumnParent = hit->parent.isValid()
                                              ? m_browserModel->sharedNodeForIndex(hit->parent)
                                              : m_rootNode;
            if (hit->row)
                context.clickedNode = m_browserModel->sharedNodeForIndex(
                    m_browserModel->index(*hit->row, 0, hit->parent));
        }
    }
    const Menu::Result result = Menu::build(context);
    // build works on copies and can only report that the clipboard should go; the window's own
    // nodes and parent are cleared here, both together, since either one alone still counts as
    // set.
    if (result.clearClipboard) {
        setClipboardNodes({});
        setClipboardParentNode(nullptr);
    }
    fillMenu(*m_browserMenu, *this, result.entries);
    if (!m_browserMenu->isEmpty())
        m_browserMenu->popup(m_ui->browser->viewport()->mapToGlobal(viewportPoint));
}

void OrvaneBrowserController::outlineViewMenuNeedsUpdate(const QPoint& viewportPoint)
{
    if (!m_outlineViewMenu || !m_sidebarModel) return;
    QModelIndex row = m_ui->outlineView->indexAt(viewportPoint);
    // A click on empty space speaks for the current row. With no current row either, node stays
    // null and build gets no sidebar node.
    if (!row.isValid()) row = m_ui->outlineView->currentIndex();
    OrvaneNodePtr node;
    // The shared pointer keeps the node alive for the menu entries, even if the sidebar drops it
    // while the menu is open.
    if (row.isValid())
        if (OrvaneNode* raw = m_sidebarModel->nodeForIndex(row)) node = raw->shared_from_this();
    const Menu::Result result = Menu::build(
        {.menu = Menu::Menu::Sidebar, .sidebarNode = node, .clipboard = clipboardOf(*this)});
    if (result.clearClipboard) {
        setClipboardNodes({});
        setClipboardParentNode(nullptr);
    }
    fillMenu(*m_outlineViewMenu, *this, result.entries);
    if (!m_outlineViewMenu->isEmpty())
        m_outlineViewMenu->popup(m_ui->outlineView->viewport()->mapToGlobal(viewportPoint));
}

void OrvaneBrowserController::menuGetInfo(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    // Each node gets its own info call, in the order given; null pointers are skipped.
    for (const OrvaneNodePtr& node : nodes)
        if (node) node->showOrvaneNodeInfo(this);
}
