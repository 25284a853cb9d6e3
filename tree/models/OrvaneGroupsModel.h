#pragma once

#include <memory>

#include <QAbstractListModel>
#include <QMap>
#include <QStringList>

#include "platform/NotificationCenter.h"

class OrvaneAccountNode;
class OrvaneGroupMembersModel;

// The group rows of an account node's translatedGroups, for the groups form: one editable row
// per group name. Edits go into the node's translatedGroups; a new set of groups from the
// node (its groups-updated notification) reloads the rows. Names are typed through
// GroupAndGroupMemberFormatter. GUI thread.
class OrvaneGroupsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using Groups = QMap<QString, QStringList>;

    static inline const QString kNewGroupName = QStringLiteral("group");
    static inline const QString kNewMemberName = QStringLiteral("user");

    explicit OrvaneGroupsModel(QObject* parent = nullptr);
    ~OrvaneGroupsModel() override;

    std::shared_ptr<OrvaneAccountNode> accountNode() const { return m_node; }
    void setAccountNode(const std::shared_ptr<OrvaneAccountNode>& node);

    // The members of the selected group.
    OrvaneGroupMembersModel* membersModel() const { return m_members; }
    int selectedGroup() const { return m_selected; }
    void selectGroup(int row);

    // Adds the group "group" with the member "user" and selects it; its row, or -1 when a
    // group of that name exists.
    int addGroup();
    bool removeGroup(int row);
    QString groupAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The typed name as it is kept (lower-cased), or none when the formatter refuses it.
    static std::optional<QString> formattedName(const QString& typed);

private:
    friend class OrvaneGroupMembersModel;

    Groups groups() const;
    // Stores the groups in the node without reloading from its notification.
    void write(const Groups& groups);
    void reload();

    std::shared_ptr<OrvaneAccountNode> m_node; // GUI thread
    NotificationCenter::Token m_observer = 0;  // GUI thread
    QStringList m_names;                       // GUI thread; the rows
    int m_selected = -1;                       // GUI thread
    bool m_writing = false;                    // GUI thread
    OrvaneGroupMembersModel* m_members;        // owned as a child
};
