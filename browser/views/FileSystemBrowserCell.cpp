/*
 * Draws a column row in layers: the style paints selection, focus and arrow, then the label tint,
 * the icon and the cut title go on top. The static rectangle helpers hold the row's geometry for
 * painting, size hints and the editor, so a changed title inset moves the drawn text and the
 * editor together. How titles are cut comes from the stored elide mode, which a subclass may set
 * and painting reads on each call.
 */
#include "browser/views/FileSystemBrowserCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

FileSystemBrowserCell::FileSystemBrowserCell(QObject* parent) : QStyledItemDelegate(parent) {}

// A row of 20 puts the icon 2 down; in a row of 13, -1.5 is cut toward zero, so the icon starts 1
// above the row.
QRect FileSystemBrowserCell::imageRectForBounds(const QRect& frame)
{
    // The integer part of the half, as the row height may be below the icon's.
    const int down = static_cast<int>((frame.height() - kImageSide) / 2.0);
    return QRect(frame.x() + 4, frame.y() + down, kImageSide, kImageSide);
}

QRect FileSystemBrowserCell::titleRectForBounds(const QRect& frame)
{
    return QRect(frame.x() + kTitleInset, frame.y(), frame.width() - kTitleInset,
                 frame.height());
}

QRect FileSystemBrowserCell::textRectForBounds(const QRect& frame)
{
    // The top moves down by 1 and the height shrinks by 1, so the bottom edge stays that of the
    // title rectangle.
    return QRect(frame.x() + kTitleInset, frame.y() + 1, frame.width() - kTitleInset,
                 frame.height() - 1);
}

QSize FileSystemBrowserCell::cellSizeForBounds(QSize textSize)
{
    // The text's height is ignored: rows stay at kCellHeight whatever the font.
    return QSize(textSize.width() + kTitleInset, kCellHeight);
}

void FileSystemBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect frame = opt.rect;

    // The style draws selection, focus and the branch arrow of a column; we draw the rest.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    // initStyleOption took this brush from Qt::BackgroundRole; left in, the style would fill the
    // row at full strength beneath the faint tint.
    background.backgroundBrush = QBrush();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    painter->save();
    const QVariant label = index.data(Qt::BackgroundRole);
    if (label.canConvert<QColor>() && label.value<QColor>().isValid()) {
        painter->setOpacity(kLabelOpacity);
        painter->fillRect(frame, label.value<QColor>());
        // The icon and title must not inherit the tint's opacity.
        painter->setOpacity(1.0);
    }
    if (!opt.icon.isNull()) {
        const QIcon::Mode mode =
            (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        opt.icon.paint(painter, imageRectForBounds(frame), Qt::AlignCenter, mode);
    }
    const QRect textRect = textRectForBounds(frame);
    const QPalette::ColorRole textRole =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Active, textRole));
    // Leave room for the column's branch arrow, which the style draws at the right edge.
    const int arrowRoom = (opt.features & QStyleOptionViewItem::HasCheckIndicator) ? 16 : 14;
    // Only the cutting width is reduced: a row 190 wide leaves 190 - 22 - 14 = 154 for the text.
    const QString elided =
        painter->fontMetrics().elidedText(opt.text, m_elideMode, textRect.width() - arrowRoom);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

QSize FileSystemBrowserCell::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    return cellSizeForBounds(QSize(metrics.horizontalAdvance(opt.text) + 4, metrics.height()));
}

void FileSystemBrowserCell::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    editor->setGeometry(titleRectForBounds(option.rect));
}
