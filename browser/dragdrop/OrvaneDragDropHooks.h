#pragma once

#include <functional>

#include <QModelIndex>
#include <QModelIndexList>
#include <Qt>

class QMimeData;

// What a view's model asks its window when a drag starts from it or a drop comes to it.
// Empty hooks: no drags, no drops. GUI thread.
struct OrvaneDragDropHooks
{
    // The data of a drag of these rows; null when they may not be dragged.
    std::function<QMimeData*(const QModelIndexList& indexes)> mimeData;
    // Whether the drop is taken (perform false) or was carried out (perform true). row is
    // -1 for a drop onto parent, else the row the drop falls before.
    std::function<bool(const QMimeData* data, Qt::DropAction action, int row,
                       const QModelIndex& parent, bool perform)>
        drop;
};
