#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <Qt>

#include "tree/nodes/OrvaneNode.h"

// What the browser's drag and drop decides, as pure functions of what it reads of the nodes,
// so that every rule can be tried without a window or a drag.
namespace OrvaneDropRules {

// The type of a drag of this browser's own items.
inline constexpr const char* kItemsMimeType = "application/x-orvane-browser-items";

// What the rules read of one node. GUI thread (made from a node).
struct NodeFacts
{
    OrvaneNode::Kind kind = OrvaneNode::Kind::Node;
    bool shared = false;       // in the "shared by me" tree
    bool otherAccount = false; // in another user's account ("shared with me")
    QString containerName;
    QString objectName; // empty without an object record
    bool subdir = false; // the record is a listing's pseudo-directory row

    static NodeFacts of(OrvaneNode& node);
    bool ownAccount() const { return !shared && !otherAccount; }
};

// Rows may be dragged unless one of them is exactly a container or an account node.
bool canDrag(const std::vector<OrvaneNode::Kind>& kinds);

// The name extension a drag lists for an object name: "pdf" for "docs/report.pdf", the empty
// text for a name ending in "/" or without a dot in its last part.
QString nameExtension(const QString& objectName);

// Where a drop in the column browser goes: into the column's parent (between rows, on empty
// space, or on an object row, so that a drop on an object goes into the folder showing it),
// or into the row's node.
enum class ColumnTarget
{
    ColumnParent,
    Row,
};
ColumnTarget resolveColumnTarget(bool onRow, OrvaneNode::Kind rowKind);

// Whether the node lies at or below the dragged one (same container, same path or below it);
// nothing may be moved or copied into itself.
bool isAtOrBelow(const NodeFacts& node, const NodeFacts& dragged);

// The column browser's answer to files from a file manager on the resolved target: Copy,
// whatever the drag offers, into the user's own folders and into the containers and
// pseudo-directories of another user's account; nothing under "shared by me" or on another
// user's account node.
Qt::DropAction columnFilesAction(const NodeFacts& target);

// The column browser's answer to items of this browser on the resolved target. Only folders
// of the user's own account take them; with Move in the offered actions a move, refused into
// the items' own parent (even when Copy is offered too); else with Copy a copy. Never into a
// dragged item itself or below it.
struct ItemsDrop
{
    NodeFacts target;
    bool targetIsDraggedParent = false;
    bool targetAtOrBelowDragged = false;
    Qt::DropActions offered;
};
Qt::DropAction columnItemsAction(const ItemsDrop& drop);

// The sidebar takes drops only onto a container row. Files: Copy. Items of this browser: a
// move when the first dragged item is the user's own and Move is offered, refused onto their
// own parent; in every other case a copy when offered.
struct SidebarDrop
{
    bool onRow = false; // onto a row, not between rows
    OrvaneNode::Kind rowKind = OrvaneNode::Kind::Node;
    bool files = false; // else items of this browser
    bool firstDraggedOwn = false;
    bool targetIsDraggedParent = false;
    Qt::DropActions offered;
};
Qt::DropAction sidebarAction(const SidebarDrop& drop);

} // namespace OrvaneDropRules
