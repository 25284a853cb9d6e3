#pragma once

#include <functional>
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

    // Makes the delegate of each new column, owned by that column. A delegate shared by
    // the columns has every column take its editors' signals, each editor but one foreign.
    using DelegateFactory = std::function<QAbstractItemDelegate*(QAbstractItemView& column)>;
    void setColumnDelegateFactory(DelegateFactory factory)
    {
        m_delegateFactory = std::move(factory);
    }
    // The shown column listing parent's children; null when none is shown.
    QAbstractItemView* columnListing(const QModelIndex& parent) const;
    // Opens the editor of the row in the column that lists it, whichever view the edit
    // began in (they share one current row); false when no column shows it or trigger is
    // not one that edits.
    bool editInItsColumn(const QModelIndex& index, EditTrigger trigger);

    // The list views of the shown columns, from the first (the root's children) on.
    QList<QAbstractItemView*> columns() const;
    // Each shown column's parent item; the first is the invalid index of the root.
    QList<QModelIndex> columnParents() const;
    // point in this view's viewport coordinates; none outside every column.
    std::optional<ColumnHit> columnHitAt(const QPoint& point) const;

    // What the user selected, from the selected rows and the current row: the rows
    // selected in the current row's column or, when that column has none, in the nearest
    // column to its left that has (the folder whose column was just opened). The open
    // folders of the columns further left stay selected in the selection model as the path
    // to that column; they are never part of it. Selection order is kept. Without a current
    // row, the deepest column with a selected row.
    static QModelIndexList userSelection(const QModelIndexList& selected,
                                         const QModelIndex& current);
    // The same for this view's selection: what every command, menu, double click and drag
    // acts on.
    QModelIndexList selectedPaths() const;

    // selectedPaths() as it was when the last mouse press on a column began. The first click
    // of a double click already changes the selection (a row that opens a column is dropped
    // once another row becomes current); the double click acts on what was selected.
    QModelIndexList selectionAtLastPress() const;

    // A right-click on view only opens its context menu for the row under it: the
    // selection and the current row (and so the browser's root and shown columns) stay.
    static void keepSelectionOnRightClick(QAbstractItemView& view);

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DelegateFactory m_delegateFactory;                   // GUI thread
    QList<QPointer<QAbstractItemView>> m_createdColumns; // GUI thread
    QList<QPersistentModelIndex> m_selectionAtLastPress; // GUI thread
};
