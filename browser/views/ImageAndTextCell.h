#pragma once

#include <optional>

#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

// A text row with an optional small icon before the title; a row without an icon and with
// a title is a group heading, drawn with its title centred vertically over the full width.
// Also the base of the preferences window's selection outline rows.
class ImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Every icon is shown at this size, whatever the image's own.
    static constexpr QSize kImageSize{16, 16};
    static constexpr int kImageInset = 3;

    explicit ImageAndTextCell(QObject* parent = nullptr);

    // The geometry of one row; imageSize none for a row without an icon.
    static QRect imageRectForBounds(const QRect& frame, QSize imageSize);
    static QRect titleRectForBounds(const QRect& frame, std::optional<QSize> imageSize);
    // The title of a group heading, centred vertically.
    static QRect groupTitleRectForBounds(const QRect& frame, int titleHeight);
    static QSize cellSize(QSize textSize, std::optional<QSize> imageSize);
    static bool isGroupCell(bool hasImage, const QString& title);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // The font of the rows: the system font at the small size.
    static QFont smallSystemFont(const QFont& base);
};
