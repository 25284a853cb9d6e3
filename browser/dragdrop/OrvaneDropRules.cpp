/*
 * Answers what may be dragged and what a drop does from plain values, with no state kept between
 * calls. NodeFacts::of copies what the rules need out of a node; the functions for the column
 * browser and the sidebar then turn such facts and the offered actions into one drop action,
 * IgnoreAction being the refusal. Whether the target is the dragged items' parent, or lies at or
 * below one of them, arrives as a flag that the caller has worked out beforehand.
 */
#include "browser/dragdrop/OrvaneDropRules.h"

#include "browser/requests/OrvaneBrowserItem.h"

namespace OrvaneDropRules {

namespace {

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

} // namespace

NodeFacts NodeFacts::of(OrvaneNode& node)
{
    // A missing record or name leaves the text empty, and isAtOrBelow reads an empty dragged name
    // as the whole container.
    NodeFacts facts;
    facts.kind = node.kind();
    facts.shared = node.shared();
    facts.otherAccount = node.sharingAccount().has_value();
    if (const QelOrvaneContainerPtr container = node.orvaneContainer())
        facts.containerName = container->name().value_or(QString());
    if (const QelOrvaneObjectPtr object = node.orvaneObject()) {
        facts.objectName = object->name().value_or(QString());
        facts.subdir = object->subdir();
    }
    return facts;
}

// An empty list passes, since nothing in it forbids the drag.
bool canDrag(const std::vector<OrvaneNode::Kind>& kinds)
{
    for (const OrvaneNode::Kind kind : kinds) {
        if (kind == OrvaneNode::Kind::Container || kind == OrvaneNode::Kind::Account) return false;
    }
    return true;
}

QString nameExtension(const QString& objectName)
{
    if (objectName.endsWith(QLatin1Char('/'))) return {};
    const QString last = objectName.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // lastIndexOf gives -1 without a dot and 0 for a leading one, so ".profile" has no extension
    // while "archive.tar.gz" gives "gz".
    if (dot <= 0) return {};
    return last.mid(dot + 1);
}

ColumnTarget resolveColumnTarget(bool onRow, OrvaneNode::Kind rowKind)
{
    if (!onRow || rowKind == OrvaneNode::Kind::Object) return ColumnTarget::ColumnParent;
    return ColumnTarget::Row;
}

bool isAtOrBelow(const NodeFacts& node, const NodeFacts& dragged)
{
    if (node.otherAccount != dragged.otherAccount || node.containerName != dragged.containerName)
        return false;
    const QString draggedPath = withoutTrailingSlash(dragged.objectName);
    // A dragged container holds everything in it; containers are never dragged, but the
    // answer stays right for them.
    if (draggedPath.isEmpty()) return true;
    const QString path = withoutTrailingSlash(node.objectName);
    // The added slash keeps siblings apart: with "docs/" dragged, "docs/a.pdf" is below it but
    // "docs2/a.pdf" is not.
    return path == draggedPath || path.startsWith(draggedPath + QLatin1Char('/'));
}

Qt::DropAction columnFilesAction(const NodeFacts& target)
{
    if (target.shared) return Qt::IgnoreAction;
    const bool folderKind =
        target.kind == OrvaneNode::Kind::Container || target.kind == OrvaneNode::Kind::Subdir;
    if (target.otherAccount && !folderKind) return Qt::IgnoreAction;
    return Qt::CopyAction;
}

Qt::DropAction columnItemsAction(const ItemsDrop& drop)
{
    const NodeFacts& target = drop.target;
    if (!target.ownAccount() || drop.targetAtOrBelowDragged) return Qt::IgnoreAction;
    const bool folder =
        OrvaneBrowserItem::isFolderTarget(target.kind, target.subdir, target.objectName);
    if (drop.offered.testFlag(Qt::MoveAction))
        return folder && !drop.targetIsDraggedParent ? Qt::MoveAction : Qt::IgnoreAction;
    if (drop.offered.testFlag(Qt::CopyAction)) return folder ? Qt::CopyAction : Qt::IgnoreAction;
    return Qt::IgnoreAction;
}

Qt::DropAction sidebarAction(const SidebarDrop& drop)
{
    if (!drop.onRow || drop.rowKind != OrvaneNode::Kind::Container) return Qt::IgnoreAction;
    if (drop.files) return Qt::CopyAction;
    // The parent check applies to moves alone: a copy-only drag onto the items' own parent still
    // gets Copy.
    if (drop.firstDraggedOwn && drop.offered.testFlag(Qt::MoveAction))
        return drop.targetIsDraggedParent ? Qt::IgnoreAction : Qt::MoveAction;
    return drop.offered.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

} // namespace OrvaneDropRules
