#pragma once

#include <QAbstractItemModel>

#include "browser/dragdrop/OrvaneDragDropHooks.h"

// The drag and drop side of the browser's item models: both carry the browser's item and
// file MIME types, copy or move, and leave every decision to the window's hooks. GUI thread.
class OrvaneDragDropModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Drags and drops are decided by the window.
    void setDragDropHooks(OrvaneDragDropHooks hooks) { m_dragDropHooks = std::move(hooks); }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

protected:
    explicit OrvaneDragDropModel(QObject* parent) : QAbstractItemModel(parent) {}

private:
    OrvaneDragDropHooks m_dragDropHooks; // GUI thread
};
