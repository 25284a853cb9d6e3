#include "app/preferences/OrvanePreferencesSyncOutlineViewCell.h"

#include "app/preferences/OrvanePreferencesSyncOutlineModel.h"
#include "tree/nodes/OrvaneNode.h"

OrvanePreferencesSyncOutlineViewCell::OrvanePreferencesSyncOutlineViewCell(QObject* parent)
    : ImageAndTextCell(parent)
{
}

QWidget* OrvanePreferencesSyncOutlineViewCell::createEditor(QWidget*, const QStyleOptionViewItem&,
                                                            const QModelIndex&) const
{
    return nullptr;
}

void OrvanePreferencesSyncOutlineViewCell::initStyleOption(QStyleOptionViewItem* option,
                                                           const QModelIndex& index) const
{
    ImageAndTextCell::initStyleOption(option, index);
    auto* node = static_cast<OrvaneNode*>(
        index.data(OrvanePreferencesSyncOutlineModel::kNodeRole).value<void*>());
    if (!node) return;
    option->text = node->displayName();
    option->icon = node->icon();
    option->features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
}
