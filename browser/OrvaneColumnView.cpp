#include "browser/OrvaneColumnView.h"

#include <algorithm>

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>

#include "browser/OrvaneDropRules.h"

namespace {

// A column a little narrower than a list view's own hint, so that two columns and the
// preview fit a window of ordinary width.
class ColumnListView : public QListView
{
public:
    static constexpr int kColumnWidth = 190;
    using QListView::QListView;
    QSize sizeHint() const override { return QSize(kColumnWidth, QListView::sizeHint().height()); }

protected:
    void dropEvent(QDropEvent* event) override
    {
        QListView::dropEvent(event);
        // Dropped files are uploaded, never taken: a file manager that proposed a move must
        // not delete its files afterwards.
        if (event->isAccepted() && event->mimeData() &&
            !event->mimeData()->hasFormat(QString::fromLatin1(OrvaneDropRules::kItemsMimeType)))
            event->setDropAction(Qt::CopyAction);
    }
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
        default: break;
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
    auto* column = new ColumnListView(viewport());
    initializeColumn(column);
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
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            m_selectionAtLastPress.append(index);
    }
    return QColumnView::eventFilter(watched, event);
}

QModelIndexList OrvaneColumnView::selectionAtLastPress() const
{
    QModelIndexList indexes;
    for (const QPersistentModelIndex& index : m_selectionAtLastPress)
        if (index.isValid()) indexes.append(index);
    return indexes;
}
