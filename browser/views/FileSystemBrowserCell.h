#pragma once

#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

// A column-browser row: a 16 x 16 icon column, the title after it and an optional label
// tint (the row's background colour at 0.2 opacity). Long titles are cut at their end.
class FileSystemBrowserCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kImageSide = 16;
    static constexpr int kTitleInset = 22;
    static constexpr int kCellHeight = 20;
    static constexpr qreal kLabelOpacity = 0.2;

    explicit FileSystemBrowserCell(QObject* parent = nullptr);

    static QRect imageRectForBounds(const QRect& frame);
    // Where the title goes (and an editor opens).
    static QRect titleRectForBounds(const QRect& frame);
    // Where the title text is drawn inside the title rectangle's row.
    static QRect textRectForBounds(const QRect& frame);
    static QSize cellSizeForBounds(QSize textSize);

    Qt::TextElideMode textElideMode() const { return m_elideMode; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    void setTextElideMode(Qt::TextElideMode mode) { m_elideMode = mode; }

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight; // set at construction, GUI thread
};
