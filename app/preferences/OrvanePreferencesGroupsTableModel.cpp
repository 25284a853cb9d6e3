#include "app/preferences/OrvanePreferencesGroupsTableModel.h"

#include "platform/ServerText.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/models/OrvaneGroupMembersModel.h"
#include "tree/models/OrvaneGroupsModel.h"

OrvanePreferencesGroupsTableModel::OrvanePreferencesGroupsTableModel(OrvaneGroupsModel* groups,
                                                                     QObject* parent)
    : QAbstractTableModel(parent), m_groups(groups)
{
    // The groups model resets on every change of the groups; so does this table.
    connect(m_groups, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { beginResetModel(); });
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // Member edits change only the members column.
    auto membersChanged = [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0, kMembersColumn), index(rowCount() - 1, kMembersColumn));
    };
    OrvaneGroupMembersModel* members = m_groups->membersModel();
    connect(members, &QAbstractItemModel::dataChanged, this, membersChanged);
    connect(members, &QAbstractItemModel::rowsInserted, this, membersChanged);
    connect(members, &QAbstractItemModel::rowsRemoved, this, membersChanged);
    connect(members, &QAbstractItemModel::modelReset, this, membersChanged);
}

QString OrvanePreferencesGroupsTableModel::membersText(int row) const
{
    const auto node = m_groups->accountNode();
    if (!node) return {};
    return node->translatedGroups().value(m_groups->groupAt(row)).join(QStringLiteral(", "));
}

int OrvanePreferencesGroupsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_groups->rowCount();
}

int OrvanePreferencesGroupsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant OrvanePreferencesGroupsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (index.column() == kNameColumn) return m_groups->data(m_groups->index(index.row()), role);
    if (role == Qt::DisplayRole) return membersText(index.row());
    if (role == Qt::ToolTipRole) return ServerText::toolTip(membersText(index.row()));
    return {};
}

bool OrvanePreferencesGroupsTableModel::setData(const QModelIndex& index, const QVariant& value,
                                                int role)
{
    if (!index.isValid() || index.column() != kNameColumn) return false;
    return m_groups->setData(m_groups->index(index.row()), value, role);
}

Qt::ItemFlags OrvanePreferencesGroupsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == kNameColumn) return m_groups->flags(m_groups->index(index.row()));
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant OrvanePreferencesGroupsTableModel::headerData(int section, Qt::Orientation orientation,
                                                       int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == kNameColumn ? QStringLiteral("Group") : QStringLiteral("Members");
}
