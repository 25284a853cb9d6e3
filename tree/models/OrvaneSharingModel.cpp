/*
 * Presents sharing entries as a table of name, group and permission. The rows are pointers to the
 * entries, so an edit changes the entry object itself, and everyone else holding that pointer sees
 * it. After an edit the whole list goes to the change handler. Permissions pass through one
 * transformer in both directions, so data() and setData() must agree on it.
 */
#include "tree/models/OrvaneSharingModel.h"

#include "services/transformers/ValueTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"

namespace {
const ValueTransformer* permissionTransformer()
{
    // The lookup happens once, on first use, and its result is kept even when it is null, which is
    // why callers test it.
    static const ValueTransformer* const transformer =
        ValueTransformerRegistry::valueTransformerForName(
            QStringLiteral("SharingUserPermissionTransformer"));
    return transformer;
}
} // namespace

OrvaneSharingModel::OrvaneSharingModel(QObject* parent) : OrvaneEditableRowsModel(parent) {}

void OrvaneSharingModel::setEntries(const QList<QelOrvaneSharingUserPtr>& entries)
{
    resetRows(entries);
}

int OrvaneSharingModel::addRow()
{
    // The handler is called as part of the append, so it receives the new entry while the name is
    // still empty.
    return appendRow(
        QelOrvaneSharingUser::sharingUserWithName(QString(), std::nullopt, QStringLiteral("read")));
}

int OrvaneSharingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant OrvaneSharingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const QelOrvaneSharingUserPtr& entry = m_rows.at(index.row());
    switch (index.column()) {
    case kNameColumn:
        return entry->name().value_or(QString());
    case kGroupColumn:
        return entry->group().value_or(QString());
    default: {
        // A missing permission goes to the transformer as an invalid variant.
        const QVariant permission =
            entry->permission() ? QVariant(*entry->permission()) : QVariant();
        return permissionTransformer() ? permissionTransformer()->transformedValue(permission)
                                       : permission;
    }
    }
}

bool OrvaneSharingModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!takesEdit(index, role)) return false;
    const QelOrvaneSharingUserPtr& entry = m_rows.at(index.row());
    const QString text = value.toString();
    switch (index.column()) {
    case kNameColumn:
        entry->setName(text);
        break;
    case kGroupColumn:
        // An emptied group is stored as no group, whereas an emptied name is stored as an empty
        // string.
        entry->setGroup(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        break;
    default:
        // The cell holds the display text, which is turned back into the stored permission;
        // without a transformer both are the same.
        entry->setPermission(permissionTransformer()
                                 ? permissionTransformer()->reverseTransformedValue(text).toString()
                                 : text);
        break;
    }
    emit dataChanged(index, index);
    changed();
    return true;
}

QVariant OrvaneSharingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList titles = {QStringLiteral("User"), QStringLiteral("Group"),
                                       QStringLiteral("Permission")};
    // value() gives an empty title for a section outside 0 to 2.
    return titles.value(section);
}
