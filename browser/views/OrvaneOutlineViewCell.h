#pragma once

#include "browser/views/ImageAndTextCell.h"

// A sidebar row: the node's display name and icon, never edited in place.
class OrvaneOutlineViewCell : public ImageAndTextCell
{
    Q_OBJECT

public:
    explicit OrvaneOutlineViewCell(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};
