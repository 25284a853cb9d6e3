/*
 * Lists the group names of an account node and writes edits of them back to it. An edit copies the
 * node's whole group map, changes the copy, stores it and reloads the rows. Changes made elsewhere
 * arrive through the node's notification, which is ignored during the model's own writes. The
 * selection is a row number that has to be found again by name after each reload, and the members
 * model is reloaded with it.
 */
#include "tree/models/OrvaneGroupsModel.h"

#include "services/transformers/GroupAndGroupMemberFormatter.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/models/OrvaneGroupMembersModel.h"

OrvaneGroupsModel::OrvaneGroupsModel(QObject* parent)
    : QAbstractListModel(parent), m_members(new OrvaneGroupMembersModel(this))
{
}

OrvaneGroupsModel::~OrvaneGroupsModel()
{
    // The callback captures this, so it must not outlive the model.
    if (m_observer) NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void OrvaneGroupsModel::setAccountNode(const std::shared_ptr<OrvaneAccountNode>& node)
{
    // The old registration is bound to the previous node and has to go before m_node is replaced.
    if (m_observer) NotificationCenter::defaultCenter().removeObserver(m_observer);
    m_observer = 0;
    m_node = node;
    if (m_node) {
        m_observer = NotificationCenter::defaultCenter().observe(
            OrvaneAccountNode::kGroupsUpdatedNotificationName,
            static_cast<const OrvaneNode*>(m_node.get()),
            NotificationCenter::Delivery::PostingThread, [this](const Notification&) {
                if (!m_writing) reload();
            });
    }
    reload();
}

std::optional<QString> OrvaneGroupsModel::formattedName(const QString& typed)
{
    static const GroupAndGroupMemberFormatter formatter;
    std::optional<QString> replaced;
    if (!formatter.isPartialStringValid(typed, &replaced)) return std::nullopt;
    // Without a replacement from the formatter the typed text is kept as it is.
    return replaced.value_or(typed);
}

OrvaneGroupsModel::Groups OrvaneGroupsModel::groups() const
{
    return m_node ? m_node->translatedGroups() : Groups{};
}

void OrvaneGroupsModel::write(const Groups& groups)
{
    if (!m_node) return;
    // The node posts its notification inside setTranslatedGroups, on this same thread, so the flag
    // is needed just for that call.
    m_writing = true;
    m_node->setTranslatedGroups(groups);
    m_writing = false;
}

void OrvaneGroupsModel::reload()
{
    // The name is read before m_names changes, because rows can move: with a and c listed and c
    // selected as row 1, adding b makes c row 2. A name that is gone gives -1.
    const QString selected = groupAt(m_selected);
    beginResetModel();
    m_names = groups().keys();
    endResetModel();
    m_selected = static_cast<int>(m_names.indexOf(selected));
    m_members->reload();
}

void OrvaneGroupsModel::selectGroup(int row)
{
    m_selected = row >= 0 && row < m_names.size() ? row : -1;
    m_members->reload();
}

QString OrvaneGroupsModel::groupAt(int row) const
{
    return row >= 0 && row < m_names.size() ? m_names.at(row) : QString();
}

int OrvaneGroupsModel::addGroup()
{
    Groups edited = groups();
    if (!m_node || edited.contains(kNewGroupName)) return -1;
    edited.insert(kNewGroupName, {kNewMemberName});
    write(edited);
    reload();
    const int row = static_cast<int>(m_names.indexOf(kNewGroupName));
    selectGroup(row);
    return row;
}

bool OrvaneGroupsModel::removeGroup(int row)
{
    const QString name = groupAt(row);
    if (name.isEmpty()) return false;
    Groups edited = groups();
    edited.remove(name);
    write(edited);
    reload();
    return true;
}

int OrvaneGroupsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant OrvaneGroupsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return groupAt(index.row());
}

bool OrvaneGroupsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QString old = groupAt(index.row());
    if (role != Qt::EditRole || old.isEmpty()) return false;
    const std::optional<QString> name = formattedName(value.toString());
    Groups edited = groups();
    if (!name || (*name != old && edited.contains(*name))) return false;
    if (*name == old) return true;
    // The members move to the new key. As the map is sorted, the row can change too: with a and m,
    // renaming a to z moves it from row 0 to row 1.
    edited.insert(*name, edited.take(old));
    // Read before reload(), which no longer finds the old name and sets the selection to -1.
    const bool wasSelected = m_selected == index.row();
    write(edited);
    reload();
    if (wasSelected) selectGroup(static_cast<int>(m_names.indexOf(*name)));
    return true;
}

Qt::ItemFlags OrvaneGroupsModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
