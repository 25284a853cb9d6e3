#pragma once

#include <QList>

#include "client/QelOrvaneSharingUser.h"
#include "tree/models/OrvaneEditableRowsModel.h"

// The sharing rows of an information window: name, group and permission (shown through
// SharingUserPermissionTransformer) of each entry of a node's translatedPermissions. Every
// edit hands the whole list to the change callback at once. GUI thread.
class OrvaneSharingModel
    : public OrvaneEditableRowsModel<QelOrvaneSharingUserPtr, QList<QelOrvaneSharingUserPtr>>
{
    Q_OBJECT

public:
    enum Column
    {
        kNameColumn = 0,
        kGroupColumn = 1,
        kPermissionColumn = 2,
    };

    explicit OrvaneSharingModel(QObject* parent = nullptr);

    void setEntries(const QList<QelOrvaneSharingUserPtr>& entries);
    const QList<QelOrvaneSharingUserPtr>& entries() const { return m_rows; }

    // A new entry without name or group, permission "read"; its row.
    int addRow();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    QList<QelOrvaneSharingUserPtr> editedValue() const override { return m_rows; }
};
