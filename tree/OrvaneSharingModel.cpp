/*
 * Presents a list of entry pointers as a three-column table and writes cell edits straight into
 * those entries. Permissions pass through a transformer both ways: data() turns the stored value
 * into the shown one and setData() turns it back. Adding, removing and editing a row all end in
 * changed(), which hands the whole list to the handler, whereas setEntries() stays silent so that
 * filling the table is not reported as an edit.
 */
#include "tree/OrvaneSharingModel.h"

#include "services/ValueTransformer.h"
#include "services/ValueTransformerRegistry.h"

namespace {
// The lookup runs once, on the first call, and its result is kept from then on, null included;
// data() and setData() use the raw value when it is null.
const ValueTransformer* permissionTransformer()
{
    static const ValueTransformer* const transformer =
        ValueTransformerRegistry::valueTransformerForName(
            QStringLiteral("SharingUserPermissionTransformer"));
    return transformer;
}
} // namespace

OrvaneSharingModel::OrvaneSharingModel(QObject* parent) : QAbstractTableModel(parent) {}

void OrvaneSharingModel::setEntries(const QList<QelOrvaneSharingUserPtr>& entries)
{
    beginResetModel();
    // Copies the pointers, not the entries, so later cell edits change the caller's own objects.
    m_entries = entries;
    endResetModel();
}

void OrvaneSharingModel::setChangeHandler(
    std::function<void(const QList<QelOrvaneSharingUserPtr>&)> handler)
{
    m_changeHandler = std::move(handler);
}

// Gates cell edits only: flags() and setData() read it, addRow() and removeRow() do not, so the
// owner has to disable its row buttons as well.
void OrvaneSharingModel::setEditable(bool editable)
{
    m_editable = editable;
}

void OrvaneSharingModel::changed()
{
    if (m_changeHandler) m_changeHandler(m_entries);
}

int OrvaneSharingModel::addRow()
{
    const int row = static_cast<int>(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(
        QelOrvaneSharingUser::sharingUserWithName(QString(), std::nullopt, QStringLiteral("read")));
    endInsertRows();
    // Called after endInsertRows(), so the handler runs when the views already know the new row.
    changed();
    return row;
}

bool OrvaneSharingModel::removeRow(int row)
{
    if (row < 0 || row >= m_entries.size()) return false;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
    changed();
    return true;
}

int OrvaneSharingModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int OrvaneSharingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant OrvaneSharingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const QelOrvaneSharingUserPtr& entry = m_entries.at(index.row());
    switch (index.column()) {
    case kNameColumn:
        return entry->name().value_or(QString());
    case kGroupColumn:
        return entry->group().value_or(QString());
    default: {
        const QVariant permission =
            entry->permission() ? QVariant(*entry->permission()) : QVariant();
        // EditRole gets the shown text too, so an editor opens with what setData() can turn back.
        return permissionTransformer() ? permissionTransformer()->transformedValue(permission)
                                       : permission;
    }
    }
}

bool OrvaneSharingModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Editability is tested again here because a cell editor may still be open when editing is
    // switched off.
    if (!index.isValid() || role != Qt::EditRole || !m_editable || index.row() >= m_entries.size())
        return false;
    const QelOrvaneSharingUserPtr& entry = m_entries.at(index.row());
    const QString text = value.toString();
    switch (index.column()) {
    case kNameColumn:
        entry->setName(text);
        break;
    case kGroupColumn:
        // An emptied cell makes the group unset instead of storing an empty text.
        entry->setGroup(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        break;
    default:
        entry->setPermission(permissionTransformer()
                                 ? permissionTransformer()->reverseTransformedValue(text).toString()
                                 : text);
        break;
    }
    emit dataChanged(index, index);
    changed();
    return true;
}

Qt::ItemFlags OrvaneSharingModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (m_editable) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant OrvaneSharingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList titles = {QStringLiteral("User"), QStringLiteral("Group"),
                                       QStringLiteral("Permission")};
    return titles.value(section);
}
