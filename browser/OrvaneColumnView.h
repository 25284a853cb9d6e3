#pragma once

#include <optional>

#include <QColumnView>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>

// The column browser: a QColumnView that can tell which columns it shows, with the item
// each column lists the children of, and what lies under a point.
class OrvaneColumnView : public QColumnView
{
    Q_OBJECT

public:
    // What a point of the view falls on: the column's parent item and the row under the
    // point, none between or below the rows.
    struct ColumnHit
    {
        QModelIndex parent;
        std::optional<int> row;
    };

    explicit OrvaneColumnView(QWidget* parent = nullptr);

    // The list views of the shown columns, from the first (the root's children) on.
    QList<QAbstractItemView*> columns() const;
    // Each shown column's parent item; the first is the invalid index of the root.
    QList<QModelIndex> columnParents() const;
    // point in this view's viewport coordinates; none outside every column.
    std::optional<ColumnHit> columnHitAt(const QPoint& point) const;

    // The selection as it was when the last mouse press on a column began. The first click
    // of a double click already changes the selection (a row that opens a column is dropped
    // once another row becomes current); the double click acts on what was selected.
    QModelIndexList selectionAtLastPress() const;

    // A right-click on view only opens its context menu for the row under it: the
    // selection and the current row (and so the browser's root and shown columns) stay.
    static void keepSelectionOnRightClick(QAbstractItemView& view);

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QAbstractItemView>> m_createdColumns; // GUI thread
    QList<QPersistentModelIndex> m_selectionAtLastPress; // GUI thread
};
