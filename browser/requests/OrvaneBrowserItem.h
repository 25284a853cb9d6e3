#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "tree/nodes/OrvaneNode.h"

// What a transfer's preparation reads of a node, copied on the GUI thread so that no worker
// thread ever reads a node. The node and its parent are held weakly, for the refresh lists
// of the completion road, and only locked on the GUI thread.
struct OrvaneBrowserItem
{
    OrvaneNode::Kind kind = OrvaneNode::Kind::Node;
    QString containerName;
    QString objectName; // empty for a container
    bool subdir = false; // the record is a listing's pseudo-directory row
    quint64 bytes = 0;
    std::optional<QString> sharingAccount;
    QString displayName;
    std::weak_ptr<OrvaneNode> node;
    std::weak_ptr<OrvaneNode> parent;

    // GUI thread.
    static OrvaneBrowserItem fromNode(OrvaneNode& node);

    // One object handled as itself: an object node, or a pseudo-directory node standing
    // for a stored object whose name ends in "/". Never a target of moves or new folders.
    static bool isSingleItem(OrvaneNode::Kind kind, bool subdir, const QString& objectName);
    // A pseudo-directory handled with every object below it.
    static bool isTreeItem(OrvaneNode::Kind kind, bool subdir, const QString& objectName);
    // What moves, copies, pastes and new folders may go into.
    static bool isFolderTarget(OrvaneNode::Kind kind, bool subdir, const QString& objectName);
    bool isSingleItem() const { return isSingleItem(kind, subdir, objectName); }
    bool isTreeItem() const { return isTreeItem(kind, subdir, objectName); }
    bool isFolderTarget() const { return isFolderTarget(kind, subdir, objectName); }

    // Joins a prefix and a name as path components: the bare name after an empty prefix,
    // else one "/" between them, a trailing "/" of either part dropped.
    static QString joinPath(const QString& prefix, const QString& name);
};
