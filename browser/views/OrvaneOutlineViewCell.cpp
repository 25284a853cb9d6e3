#include "browser/views/OrvaneOutlineViewCell.h"

OrvaneOutlineViewCell::OrvaneOutlineViewCell(QObject* parent) : ImageAndTextCell(parent) {}

QWidget* OrvaneOutlineViewCell::createEditor(QWidget*, const QStyleOptionViewItem&,
                                             const QModelIndex&) const
{
    return nullptr;
}
