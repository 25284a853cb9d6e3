#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "tree/nodes/OrvaneNode.h"

// What the browser's context menus and Edit menu offer, decided from plain values so that
// the decisions can be read and tested apart from the widgets. GUI thread (nodes are read).
namespace OrvaneBrowserMenu {

enum class Command
{
    Separator,
    Download,
    NewFolder,
    MoveToTrash,
    Delete,
    Refresh,
    GetInfo,
    Cut,
    Copy,
    Paste,
};

// One menu item: its title, its command and what the command acts on (nodes for most,
// the folder node alone for New Folder and Paste).
struct Entry
{
    Command command = Command::Separator;
    QString title{};
    std::vector<OrvaneNodePtr> nodes{};
    OrvaneNodePtr node{};
};

struct Clipboard
{
    bool set = false; // a cut or copy was made (it may have emptied since)
    std::vector<OrvaneNodePtr> nodes{};
    OrvaneNodePtr parent{};
    bool copy = false;
};

enum class Menu
{
    Browser,
    Sidebar,
};

struct Context
{
    Menu menu = Menu::Browser;
    // Browser: whether a column was clicked, its parent node, and the node of the clicked
    // row when a row was clicked.
    bool columnClicked = false;
    OrvaneNodePtr clickedColumnParent{};
    OrvaneNodePtr clickedNode{};
    // Browser: the selected nodes in selection order.
    std::vector<OrvaneNodePtr> selection{};
    // Browser: the parent of column 0.
    OrvaneNodePtr root{};
    // Sidebar: the clicked row's node, or the selected row's when none was clicked.
    OrvaneNodePtr sidebarNode{};
    Clipboard clipboard{};
};

struct Result
{
    std::vector<Entry> entries{};
    // The clipboard was set but held nothing: the caller clears it.
    bool clearClipboard = false;
};

Result build(const Context& context);

enum class EditAction
{
    Cut,
    Copy,
    Paste,
    Delete,
    Other,
};

struct Validation
{
    bool enabled = false;
    std::vector<OrvaneNodePtr> nodes{}; // cut, copy, delete
    OrvaneNodePtr node{};               // paste
};

// The Edit menu's actions, from the current selection (never a click). Delete with tag 0
// is Move to Trash, with any other tag Delete.
Validation validate(EditAction action, int tag, const std::vector<OrvaneNodePtr>& selection,
                    const OrvaneNodePtr& root, const Clipboard& clipboard);

// Node tests the decisions share.
bool isOwn(const OrvaneNode& node);
bool isPasteFolder(const OrvaneNode& node);
bool pasteAllowed(const OrvaneNodePtr& folder, const Clipboard& clipboard);

} // namespace OrvaneBrowserMenu
