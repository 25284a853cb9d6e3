/*
 * Decides which entries a context menu shows and whether an Edit menu action is enabled, working
 * only from the values passed in and keeping no state between calls. build turns the click, the
 * selection or the root into either one folder or a list of nodes, then hands it to folderMode or
 * nodeMode, which append entries in display order. validate answers for the Edit menu without any
 * click. Both paths share the same ownership, copy, root and paste tests, so changing one of those
 * tests moves both menus together.
 */
#include "browser/controller/OrvaneBrowserMenu.h"

#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneObject.h"
#include "browser/requests/OrvaneBrowserItem.h"

namespace OrvaneBrowserMenu {

namespace {

using Kind = OrvaneNode::Kind;
using Nodes = std::vector<OrvaneNodePtr>;

// The one container name for which Move to Trash is offered; the comparison is exact and
// case-sensitive.
const QString kTrashingContainer = QStringLiteral("orvane");

// A null node matches no kind, so callers can pass nodes that may be absent.
bool is(const OrvaneNodePtr& node, Kind kind)
{
    return node && node->kind() == kind;
}

Entry separator()
{
    // An Entry's command defaults to Separator, so an empty initializer is already a complete
    // separator.
    return {};
}

Entry item(Command command, const QString& title, Nodes nodes = {}, OrvaneNodePtr node = nullptr)
{
    return {command, title, std::move(nodes), std::move(node)};
}

// One node gives its name, as in Cut "a.txt"; three give Cut 3 Items. Name and verb go into a
// single arg call, so a percent sequence inside a display name is not taken for a placeholder. The
// first node must not be null, which nodeMode checks before calling.
QString countedTitle(const char* verb, const Nodes& nodes)
{
    if (nodes.size() == 1)
        return QStringLiteral("%1 \"%2\"").arg(QLatin1String(verb), nodes.front()->displayName());
    return QStringLiteral("%1 %2 Items").arg(QLatin1String(verb)).arg(nodes.size());
}

QString pasteTitle(const Clipboard& clipboard)
{
    return clipboard.nodes.size() == 1 ? QStringLiteral("Paste Item") : QStringLiteral("Paste Items");
}

QString infoTitle(const OrvaneNodePtr& node)
{
    return is(node, Kind::Container) ? QStringLiteral("Info") : QStringLiteral("Info and Sharing");
}

bool rootIsContainer(const OrvaneNodePtr& root)
{
    return is(root, Kind::Container);
}

bool rootIsTrashingContainer(const OrvaneNodePtr& root)
{
    if (!rootIsContainer(root)) return false;
    const QelOrvaneContainerPtr container = root->orvaneContainer();
    // A root with no container object or no name does not match, which leaves out Move to Trash
    // but not Delete.
    return container && container->name().value_or(QString()) == kTrashingContainer;
}

bool copyable(const OrvaneNodePtr& node)
{
    // Own nodes of any kind can be copied; of the others, containers and accounts cannot. The node
    // is dereferenced, so it must not be null.
    return isOwn(*node) || (!is(node, Kind::Container) && !is(node, Kind::Account));
}

void folderMode(const OrvaneNodePtr& folder, const Clipboard& clipboard, Result& result)
{
    if (!folder) return;
    // These kinds produce no entries at all, not even Refresh.
    if (is(folder, Kind::Account) || is(folder, Kind::SharingAccounts) || is(folder, Kind::Empty))
        return;
    auto& entries = result.entries;
    if (isOwn(*folder)) {
        entries.push_back(item(Command::NewFolder, QStringLiteral("New Folder"), {}, folder));
        entries.push_back(separator());
    }
    entries.push_back(item(Command::Refresh, QStringLiteral("Refresh")));
    entries.push_back(separator());
    entries.push_back(item(Command::GetInfo, infoTitle(folder), {folder}));
    // The separator is added together with Paste, so the menu does not end on a bare line when
    // pasting is refused.
    if (pasteAllowed(folder, clipboard)) {
        entries.push_back(separator());
        entries.push_back(item(Command::Paste, pasteTitle(clipboard), {}, folder));
    }
}

void nodeMode(const Nodes& targets, const OrvaneNodePtr& root, const Clipboard& clipboard,
              Result& result)
{
    if (targets.empty() || !targets.front()) return;
    // The node tests below read the first node alone, so a mixed selection gets the entries its
    // first node allows, applied to all targets.
    const OrvaneNodePtr& first = targets.front();
    const bool own = isOwn(*first);
    const bool container = is(first, Kind::Container);
    const bool account = is(first, Kind::Account);
    auto& entries = result.entries;
    if (!container && !account) {
        entries.push_back(item(Command::Download, QStringLiteral("Download"), targets));
        entries.push_back(separator());
    }
    // Deleting needs an own node and a container as the root. Under the trashing container both
    // entries appear, under another container only Delete.
    if (own && rootIsContainer(root)) {
        if (rootIsTrashingContainer(root))
            entries.push_back(item(Command::MoveToTrash, QStringLiteral("Move to Trash"), targets));
        entries.push_back(item(Command::Delete, QStringLiteral("Delete"), targets));
        entries.push_back(separator());
    }
    entries.push_back(item(Command::Refresh, QStringLiteral("Refresh")));
    // Info is left out only for an account node whose sharingAccount() is set.
    if (!first->sharingAccount() || !account) {
        entries.push_back(separator());
        entries.push_back(item(Command::GetInfo, infoTitle(first), targets));
        // A container that is not own gets none of Cut, Copy or Paste below, so a separator here
        // would be left at the end of the menu.
        if (own || !container) entries.push_back(separator());
    }
    if (own) entries.push_back(item(Command::Cut, countedTitle("Cut", targets), targets));
    if (copyable(first)) entries.push_back(item(Command::Copy, countedTitle("Copy", targets), targets));
    // Paste goes into the target itself, so there must be exactly one and it must be a
    // subdirectory.
    if (targets.size() == 1 && is(first, Kind::Subdir) && pasteAllowed(first, clipboard))
        entries.push_back(item(Command::Paste, pasteTitle(clipboard), {}, first));
}

// The folder a selection stands for when no column was clicked: the root for none, the
// folder holding a single selected object, else the first selected node.
OrvaneNodePtr folderOfSelection(const Nodes& selection, const OrvaneNodePtr& root)
{
    if (selection.empty()) return root;
    // If parent() gives null, folderMode and pasteAllowed both accept it and offer nothing.
    if (selection.size() == 1 && is(selection.front(), Kind::Object))
        return selection.front()->parent();
    return selection.front();
}

} // namespace

bool isOwn(const OrvaneNode& node)
{
    return !node.shared() && !node.sharingAccount();
}

bool isPasteFolder(const OrvaneNode& node)
{
    // A node without an object is judged by its kind, with subdir false and no name.
    const QelOrvaneObjectPtr object = node.orvaneObject();
    return OrvaneBrowserItem::isFolderTarget(node.kind(), object && object->subdir(),
                                             object ? object->name().value_or(QString()) : QString());
}

bool pasteAllowed(const OrvaneNodePtr& folder, const Clipboard& clipboard)
{
    if (!folder || !clipboard.set || clipboard.nodes.empty()) return false;
    if (!isOwn(*folder) || !isPasteFolder(*folder)) return false;
    if (clipboard.copy) return true;
    // A copy may land in the folder it came from, a cut may not: nodes cut from A can go into B
    // but not back into A. With no parent recorded, a cut is accepted wherever the tests above
    // pass.
    return !(clipboard.parent && clipboard.parent->isEqual(*folder));
}

Result build(const Context& context)
{
    Result result;
    // An emptied clipboard offers nothing and is let go.
    Clipboard clipboard = context.clipboard;
    if (clipboard.set && clipboard.nodes.empty()) {
        result.clearClipboard = true;
        clipboard = {};
    }
    if (context.menu == Menu::Sidebar) {
        folderMode(context.sidebarNode, clipboard, result);
        return result;
    }
    if (context.columnClicked && context.clickedNode) {
        // A click inside the selection acts on all of it, a click outside on the clicked row
        // alone: with a and b selected, clicking b targets a and b, clicking c targets only c.
        const bool selected =
            std::find(context.selection.begin(), context.selection.end(), context.clickedNode) !=
            context.selection.end();
        nodeMode(selected ? context.selection : Nodes{context.clickedNode}, context.root, clipboard,
                 result);
        return result;
    }
    if (context.columnClicked) {
        // With no row hit, the column stands for its parent. An object gets node entries such as
        // Download; other kinds are treated as folders, and a null parent adds nothing.
        if (is(context.clickedColumnParent, Kind::Object))
            nodeMode({context.clickedColumnParent}, context.root, clipboard, result);
        else
            folderMode(context.clickedColumnParent, clipboard, result);
        return result;
    }
    folderMode(folderOfSelection(context.selection, context.root), clipboard, result);
    return result;
}

Validation validate(EditAction action, int tag, const Nodes& selection, const OrvaneNodePtr& root,
                    const Clipboard& clipboard)
{
    Validation validation;
    switch (action) {
    case EditAction::Cut:
    case EditAction::Copy:
    case EditAction::Delete: {
        if (selection.empty() || !selection.front()) return validation;
        const OrvaneNodePtr& first = selection.front();
        // These conditions mirror nodeMode's and must change with them, or the two menus would
        // disagree. For Delete, a root container named photos enables tag 1 but not tag 0.
        if (action == EditAction::Cut)
            validation.enabled = isOwn(*first);
        else if (action == EditAction::Copy)
            validation.enabled = copyable(first);
        else
            validation.enabled = isOwn(*first) && rootIsContainer(root) &&
                                 (tag != 0 || rootIsTrashingContainer(root));
        if (validation.enabled) validation.nodes = selection;
        return validation;
    }
    case EditAction::Paste: {
        // The same destination rule build uses when no column was clicked.
        const OrvaneNodePtr destination = folderOfSelection(selection, root);
        validation.enabled = pasteAllowed(destination, clipboard);
        if (validation.enabled) validation.node = destination;
        return validation;
    }
    case EditAction::Other:
        validation.enabled = true;
        return validation;
    }
    // Reached only by a value outside the enumerators; nothing is enabled then.
    return validation;
}

} // namespace OrvaneBrowserMenu
