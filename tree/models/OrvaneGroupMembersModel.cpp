/*
 * Shows and edits the members of one group, the one selected in the owning groups model. The rows
 * are a copy: an edit takes the whole group map from the owner, changes one list in it, writes the
 * map back through the owner and reloads the copy. The owner calls reload() itself when its
 * selection or its rows change.
 */
#include "tree/models/OrvaneGroupMembersModel.h"

#include "tree/models/OrvaneGroupsModel.h"

OrvaneGroupMembersModel::OrvaneGroupMembersModel(OrvaneGroupsModel* groups)
    : QAbstractListModel(groups), m_groups(groups)
{
}

void OrvaneGroupMembersModel::reload()
{
    beginResetModel();
    // value() gives an empty list for a name the map lacks, so without a selection the rows are
    // cleared.
    m_members = m_groups->groups().value(m_groups->groupAt(m_groups->selectedGroup()));
    endResetModel();
}

QString OrvaneGroupMembersModel::memberAt(int row) const
{
    return row >= 0 && row < m_members.size() ? m_members.at(row) : QString();
}

int OrvaneGroupMembersModel::addMember()
{
    const QString group = m_groups->groupAt(m_groups->selectedGroup());
    if (group.isEmpty() || m_members.contains(OrvaneGroupsModel::kNewMemberName)) return -1;
    OrvaneGroupsModel::Groups edited = m_groups->groups();
    edited[group].append(OrvaneGroupsModel::kNewMemberName);
    m_groups->write(edited);
    // The owner ignores the node's notification during write(), so the rows have to be refreshed
    // here.
    reload();
    return static_cast<int>(m_members.indexOf(OrvaneGroupsModel::kNewMemberName));
}

bool OrvaneGroupMembersModel::removeMember(int row)
{
    const QString group = m_groups->groupAt(m_groups->selectedGroup());
    if (group.isEmpty() || row < 0 || row >= m_members.size()) return false;
    OrvaneGroupsModel::Groups edited = m_groups->groups();
    // The row also indexes the stored list, because m_members is an unsorted copy of it.
    edited[group].removeAt(row);
    m_groups->write(edited);
    reload();
    return true;
}

int OrvaneGroupMembersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_members.size());
}

QVariant OrvaneGroupMembersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return memberAt(index.row());
}

bool OrvaneGroupMembersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QString group = m_groups->groupAt(m_groups->selectedGroup());
    const int row = index.row();
    if (role != Qt::EditRole || group.isEmpty() || row < 0 || row >= m_members.size()) return false;
    const std::optional<QString> name = OrvaneGroupsModel::formattedName(value.toString());
    // Retyping a member's own name is accepted, while a name that another row holds is refused.
    if (!name || (*name != m_members.at(row) && m_members.contains(*name))) return false;
    OrvaneGroupsModel::Groups edited = m_groups->groups();
    edited[group][row] = *name;
    m_groups->write(edited);
    reload();
    return true;
}

Qt::ItemFlags OrvaneGroupMembersModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
