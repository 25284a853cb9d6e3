#pragma once

#include "browser/views/ImageAndTextCell.h"

// The "path" column of the selection outline: a row's tree node shown by its display name
// and icon, never edited. Any other value is drawn as by the base cell.
class OrvanePreferencesSyncOutlineViewCell : public ImageAndTextCell
{
    Q_OBJECT

public:
    explicit OrvanePreferencesSyncOutlineViewCell(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
