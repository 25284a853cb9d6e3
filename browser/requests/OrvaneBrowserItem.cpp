/*
 * Copies what a transfer needs out of a node and classifies nodes as single items, trees or folder
 * targets. The classification uses only the kind, the subdir flag and the object name, so a copied
 * item can answer without touching its node.
 */
#include "browser/requests/OrvaneBrowserItem.h"

namespace {

// Drops one slash at most, so "a//" becomes "a/".
QString withoutTrailingSlash(QString text)
{
    if (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

} // namespace

OrvaneBrowserItem OrvaneBrowserItem::fromNode(OrvaneNode& node)
{
    OrvaneBrowserItem item;
    item.kind = node.kind();
    // A missing container, object or name leaves the text empty.
    if (const QelOrvaneContainerPtr container = node.orvaneContainer())
        item.containerName = container->name().value_or(QString());
    if (const QelOrvaneObjectPtr object = node.orvaneObject()) {
        item.objectName = object->name().value_or(QString());
        item.subdir = object->subdir();
        item.bytes = object->bytes();
    }
    item.sharingAccount = node.sharingAccount();
    item.displayName = node.displayName();
    item.node = node.weak_from_this();
    item.parent = node.parent();
    return item;
}

// With kind Subdir and the name "photos/", subdir false gives a single item and subdir true a
// tree.
bool OrvaneBrowserItem::isSingleItem(OrvaneNode::Kind kind, bool subdir, const QString& objectName)
{
    if (kind == OrvaneNode::Kind::Object) return true;
    return kind == OrvaneNode::Kind::Subdir && !subdir && objectName.endsWith(QLatin1Char('/'));
}

bool OrvaneBrowserItem::isTreeItem(OrvaneNode::Kind kind, bool subdir, const QString& objectName)
{
    return kind == OrvaneNode::Kind::Subdir && !isSingleItem(kind, subdir, objectName);
}

bool OrvaneBrowserItem::isFolderTarget(OrvaneNode::Kind kind, bool subdir,
                                       const QString& objectName)
{
    return kind == OrvaneNode::Kind::Container || isTreeItem(kind, subdir, objectName);
}

// "a/" and "b/" give "a/b"; a prefix of "/" is emptied first, so "b" alone comes back.
QString OrvaneBrowserItem::joinPath(const QString& prefix, const QString& name)
{
    const QString head = withoutTrailingSlash(prefix);
    const QString tail = withoutTrailingSlash(name);
    if (head.isEmpty()) return tail;
    return head + QLatin1Char('/') + tail;
}
