#include "browser/views/OrvaneColumnView.h"

#include <algorithm>

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>

#include "browser/dragdrop/OrvaneDropRules.h"

namespace {

// A column a little narrower than a list view's own hint, so that two columns and the
// preview fit a window of ordinary width.
class ColumnListView : public QListView
{
public:
    static constexpr int kColumnWidth = 190;
    ColumnListView(OrvaneColumnView& browser, QWidget* parent)
        : QListView(parent), m_browser(&browser)
    {
    }
    QSize sizeHint() const override { return QSize(kColumnWidth, QListView::sizeHint().height()); }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // The view's current row may lie in another column (the columns share one selection
        // model): its editor belongs there, not at an empty place of this column.
        if (index.isValid() && index.parent() != rootIndex())
            return m_browser && m_browser->editInItsColumn(index, trigger);
        return QListView::edit(index, trigger, event);
    }

    void startDrag(Qt::DropActions supportedActions) override
    {
        // The column view does not hand its drop action on to the columns it makes: without
        // it a plain drag would offer a copy.
        if (m_browser) setDefaultDropAction(m_browser->defaultDropAction());
        QListView::startDrag(supportedActions);
    }

    void dropEvent(QDropEvent* event) override
    {
        QListView::dropEvent(event);
        // Dropped files are uploaded, never taken: a file manager that proposed a move must
        // not delete its files afterwards.
        if (event->isAccepted() && event->mimeData() &&
            !event->mimeData()->hasFormat(QString::fromLatin1(OrvaneDropRules::kItemsMimeType)))
            event->setDropAction(Qt::CopyAction);
    }

private:
    QPointer<OrvaneColumnView> m_browser; // the column view that made this column
};

// A right-button press, release or double click on a view's viewport is eaten; the
// context-menu event still follows the press.
class RightClickFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void OrvaneColumnView::keepSelectionOnRightClick(QAbstractItemView& view)
{
    view.viewport()->installEventFilter(new RightClickFilter(&view));
}

OrvaneColumnView::OrvaneColumnView(QWidget* parent) : QColumnView(parent)
{
    setResizeGripsVisible(true);
}

QAbstractItemView* OrvaneColumnView::createColumn(const QModelIndex& rootIndex)
{
    // As the base does, with our column width.
    auto* column = new ColumnListView(*this, viewport());
    initializeColumn(column);
    if (m_delegateFactory)
        if (QAbstractItemDelegate* delegate = m_delegateFactory(*column))
            column->setItemDelegate(delegate);
    // Every row has the cell's height and the column's width: with one size for all, the
    // view asks no size of rows it does not draw (a column may hold tens of thousands).
    column->setUniformItemSizes(true);
    keepSelectionOnRightClick(*column);
    column->setRootIndex(rootIndex);
    column->viewport()->installEventFilter(this);
    if (model() && model()->canFetchMore(rootIndex)) model()->fetchMore(rootIndex);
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
    std::sort(shown.begin(), shown.end(),
              [](QAbstractItemView* a, QAbstractItemView* b) { return a->x() < b->x(); });
    return shown;
}

QAbstractItemView* OrvaneColumnView::columnListing(const QModelIndex& parent) const
{
    for (QAbstractItemView* column : columns())
        if (column->rootIndex() == parent) return column;
    return nullptr;
}

bool OrvaneColumnView::editInItsColumn(const QModelIndex& index, EditTrigger trigger)
{
    QAbstractItemView* listing = columnListing(index.parent());
    if (!listing || !(editTriggers() & trigger)) return false;
    listing->setFocus(Qt::OtherFocusReason);
    listing->edit(index);
    return true;
}

bool OrvaneColumnView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Edited over the view's own viewport, an editor would belong to no column.
    if (index.isValid()) return editInItsColumn(index, trigger);
    return QColumnView::edit(index, trigger, event);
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

bool OrvaneColumnView::eventFilter(QObject* watched, QEvent* event)
{
    // A double click's second press arrives as its own event type and keeps the snapshot.
    if (event->type() == QEvent::MouseButtonPress && selectionModel()) {
        m_selectionAtLastPress.clear();
        for (const QModelIndex& index : selectedPaths())
            m_selectionAtLastPress.append(index);
    }
    return QColumnView::eventFilter(watched, event);
}

namespace {

int depthOf(QModelIndex index)
{
    int depth = 0;
    for (; index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

QModelIndexList rowsIn(const QModelIndexList& selected, const QModelIndex& column)
{
    QModelIndexList rows;
    for (const QModelIndex& index : selected)
        if (index.parent() == column) rows.append(index);
    return rows;
}

} // namespace

QModelIndexList OrvaneColumnView::userSelection(const QModelIndexList& selected,
                                                const QModelIndex& current)
{
    if (current.isValid()) {
        for (QModelIndex column = current.parent();; column = column.parent()) {
            const QModelIndexList rows = rowsIn(selected, column);
            if (!rows.isEmpty()) return rows;
            if (!column.isValid()) break;
        }
    }
    // No current row, or none of its columns holds a selected row.
    const QModelIndex* deepest = nullptr;
    int deepestDepth = -1;
    for (const QModelIndex& index : selected) {
        const int depth = depthOf(index);
        if (depth > deepestDepth) {
            deepest = &index;
            deepestDepth = depth;
        }
    }
    return deepest ? rowsIn(selected, deepest->parent()) : QModelIndexList();
}

QModelIndexList OrvaneColumnView::selectedPaths() const
{
    // Each column shows the rows its own selection model holds: the view gives the columns
    // left of the current one models of their own, and its own model keeps the path.
    QModelIndexList shown;
    for (QAbstractItemView* column : columns()) {
        if (!column->selectionModel()) continue;
        for (const QModelIndex& index : column->selectionModel()->selectedIndexes())
            if (index.parent() == column->rootIndex() && !shown.contains(index))
                shown.append(index);
    }
    return userSelection(shown, currentIndex());
}

QModelIndexList OrvaneColumnView::selectionAtLastPress() const
{
    QModelIndexList indexes;
    for (const QPersistentModelIndex& index : m_selectionAtLastPress)
        if (index.isValid()) indexes.append(index);
    return indexes;
}
