/*
 * Passes the drag and drop calls of Qt's views on to the hooks set by setDragDropHooks, and names
 * the two MIME types and the copy and move actions itself. Without a hook there is no drag data
 * and drops are refused.
 */
#include "browser/models/OrvaneDragDropModel.h"

#include "browser/dragdrop/OrvaneDropRules.h"

QStringList OrvaneDragDropModel::mimeTypes() const
{
    return {QString::fromLatin1(OrvaneDropRules::kItemsMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* OrvaneDragDropModel::mimeData(const QModelIndexList& indexes) const
{
    return m_dragDropHooks.mimeData ? m_dragDropHooks.mimeData(indexes) : nullptr;
}

bool OrvaneDragDropModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                          int, const QModelIndex& parent) const
{
    // The same hook answers here and in dropMimeData; its last argument is false for asking and
    // true for the drop itself.
    return m_dragDropHooks.drop && m_dragDropHooks.drop(data, action, row, parent, false);
}

bool OrvaneDragDropModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent)
{
    return m_dragDropHooks.drop && m_dragDropHooks.drop(data, action, row, parent, true);
}

Qt::DropActions OrvaneDragDropModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions OrvaneDragDropModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
