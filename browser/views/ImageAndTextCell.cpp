/*
 * Paints rows of two shapes, chosen by whether the model gives an icon: icon and title, or a bold
 * muted heading when there is only a title. Painting, size hints and editor placement ask one
 * helper for the icon's size, so they agree on whether the row has one. The font is shrunk both
 * when painting and when measuring; changing it in one place alone would make the hint disagree
 * with the drawn text.
 */
#include "browser/views/ImageAndTextCell.h"

#include <cmath>

#include <QApplication>
#include <QIcon>
#include <QPainter>

namespace {

// Serves as the test for an icon: the image's own size is never read, and none means the model
// gave no icon.
std::optional<QSize> iconSizeOf(const QModelIndex& index)
{
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (icon.isNull()) return std::nullopt;
    return ImageAndTextCell::kImageSize;
}

} // namespace

ImageAndTextCell::ImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ImageAndTextCell::imageRectForBounds(const QRect& frame, QSize imageSize)
{
    // Rounded up here, then raised by 1 below: a row of 20 gives 2 - 1 = 1, one of 21 gives 3 - 1
    // = 2.
    const int down = static_cast<int>(std::ceil((frame.height() - imageSize.height()) / 2.0));
    return QRect(frame.x() + kImageInset, frame.y() - 1 + down, imageSize.width(),
                 imageSize.height());
}

QRect ImageAndTextCell::titleRectForBounds(const QRect& frame, std::optional<QSize> imageSize)
{
    // With an icon the title starts at 3 + 16 + 2 = 21, without one at 5.
    const int slice = kImageInset + (imageSize ? imageSize->width() : 0);
    return QRect(frame.x() + slice + 2, frame.y() + 2, frame.width() - slice,
                 frame.height() - 4);
}

QRect ImageAndTextCell::groupTitleRectForBounds(const QRect& frame, int titleHeight)
{
    // Rounding down keeps the rectangle at least as tall as the title: a title of 15 in a row of
    // 20 gives d = 2 and height 16; a title of 23 gives d = -2 and height 24, past both edges of
    // the row.
    const int d = static_cast<int>(std::floor((frame.height() - titleHeight) / 2.0));
    return QRect(frame.x(), frame.y() + d, frame.width(), frame.height() - 2 * d);
}

QSize ImageAndTextCell::cellSize(QSize textSize, std::optional<QSize> imageSize)
{
    return QSize(textSize.width() + (imageSize ? imageSize->width() : 0) + kImageInset,
                 textSize.height());
}

bool ImageAndTextCell::isGroupCell(bool hasImage, const QString& title)
{
    return !hasImage && !title.isEmpty();
}

QFont ImageAndTextCell::smallSystemFont(const QFont& base)
{
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels, so 10 stands in and the result is 9.
    // Otherwise 13 becomes 12, and 7.5 stops at 7.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(std::max<qreal>(7.0, size - 1.0));
    return font;
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.font = smallSystemFont(opt.font);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QString title = opt.text;
    const QIcon icon = opt.icon;
    const std::optional<QSize> imageSize = iconSizeOf(index);

    // Returns before the style is called, so an empty row shows no selection or hover either.
    if (!imageSize && title.isEmpty()) return;

    // Selection and hover backgrounds come from the style; the text and icon are ours.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    painter->save();
    painter->setFont(opt.font);
    const QPalette::ColorRole textRole =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const QRect frame = opt.rect;
    QRect textRect;
    if (imageSize) {
        const QRect imageRect = imageRectForBounds(frame, *imageSize);
        const QIcon::Mode mode =
            (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        icon.paint(painter, imageRect, Qt::AlignCenter, mode);
        textRect = titleRectForBounds(frame, imageSize);
    } else {
        // A group heading: small capitals in the muted text colour, centred vertically.
        QFont heading = opt.font;
        // Set before measuring, so that centring and cutting use the bold metrics.
        heading.setBold(true);
        painter->setFont(heading);
        const int titleHeight = QFontMetrics(heading).height();
        textRect = groupTitleRectForBounds(frame, titleHeight).adjusted(4, 0, 0, 0);
        // A heading keeps this colour even when selected.
        painter->setPen(opt.palette.color(QPalette::Disabled, QPalette::Text));
        const QString elided =
            painter->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
        painter->restore();
        return;
    }
    painter->setPen(opt.palette.color(QPalette::Active, textRole));
    const QString elided =
        painter->fontMetrics().elidedText(title, opt.textElideMode, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.font = smallSystemFont(opt.font);
    const QFontMetrics metrics(opt.font);
    // At least 20 high, so that titleRectForBounds, which takes off 4, still leaves 16; a font 16
    // high gives 22 and leaves 18.
    const QSize text(metrics.horizontalAdvance(opt.text) + 8, std::max(metrics.height() + 6, 20));
    return cellSize(text, iconSizeOf(index));
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    editor->setGeometry(titleRectForBounds(option.rect, iconSizeOf(index)));
}
