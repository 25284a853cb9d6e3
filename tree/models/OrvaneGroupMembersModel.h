#pragma once

#include <QAbstractListModel>
#include <QStringList>

class OrvaneGroupsModel;

// The member rows of the group selected in an OrvaneGroupsModel: one editable row per member
// display name. Owned by that model. GUI thread.
class OrvaneGroupMembersModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OrvaneGroupMembersModel(OrvaneGroupsModel* groups);

    // Adds the member "user" to the selected group; its row, or -1 when there is no group or
    // the member exists.
    int addMember();
    bool removeMember(int row);
    QString memberAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    friend class OrvaneGroupsModel;
    void reload();

    OrvaneGroupsModel* m_groups; // the owner
    QStringList m_members;       // GUI thread; the rows
};
