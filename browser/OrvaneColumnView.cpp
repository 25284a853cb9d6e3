#include "browser/OrvaneColumnView.h"

#include <algorithm>

OrvaneColumnView::OrvaneColumnView(QWidget* parent) : QColumnView(parent)
{
    setResizeGripsVisible(true);
}

QAbstractItemView* OrvaneColumnView::createColumn(const QModelIndex& rootIndex)
{
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    m_createdColumns.removeAll(nullptr);
    m_createdColumns.append(column);
    return column;
}

QList<QAbstractItemView*> OrvaneColumnView::columns() const
{
    // Columns past the current path are hidden at once and deleted later.
    QList<QAbstractItemView*> shown;
    for (const QPointer<QAbstractItemView>& column : m_createdColumns)
        if (column && !column->isHidden()) shown.append(column.data());
    std::sort(shown.begin(), shown.end(), [](QAbstractItemView* a, QAbstractItemView* b) {
        return a->x() < b->x();
    });
    return shown;
}

QList<QModelIndex> OrvaneColumnView::columnParents() const
{
    QList<QModelIndex> parents;
    for (QAbstractItemView* column : columns())
        parents.append(column->rootIndex());
    return parents;
}

std::optional<OrvaneColumnView::ColumnHit> OrvaneColumnView::columnHitAt(const QPoint& point) const
{
    for (QAbstractItemView* column : columns()) {
        const QRect area = column->geometry();
        if (!area.contains(point)) continue;
        const QPoint inColumn = column->viewport()->mapFrom(viewport(), point);
        const QModelIndex index = column->indexAt(inColumn);
        ColumnHit hit{column->rootIndex(), std::nullopt};
        if (index.isValid()) hit.row = index.row();
        return hit;
    }
    return std::nullopt;
}
