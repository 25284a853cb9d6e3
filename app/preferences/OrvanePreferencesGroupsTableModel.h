#pragma once

#include <QAbstractTableModel>

class OrvaneGroupsModel;

// The groups table of the preferences window: the group rows of an OrvaneGroupsModel (the
// editable name) with a second, read-only column of the members' display names. GUI
// thread.
class OrvanePreferencesGroupsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kNameColumn = 0,
        kMembersColumn = 1,
    };

    explicit OrvanePreferencesGroupsTableModel(OrvaneGroupsModel* groups,
                                               QObject* parent = nullptr);

    OrvaneGroupsModel* groupsModel() const { return m_groups; }
    // The members of the group in the row, as shown.
    QString membersText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    OrvaneGroupsModel* m_groups; // not owned; outlives this model
};
