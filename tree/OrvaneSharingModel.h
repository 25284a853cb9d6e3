#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>

#include "client/QelOrvaneSharingUser.h"

// The sharing rows of an information window: name, group and permission (shown through
// SharingUserPermissionTransformer) of each entry of a node's translatedPermissions. Every
// edit hands the whole list to the change callback at once. GUI thread.
class OrvaneSharingModel : public QAbstractTableModel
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
    const QList<QelOrvaneSharingUserPtr>& entries() const { return m_entries; }
    void setChangeHandler(std::function<void(const QList<QelOrvaneSharingUserPtr>&)> handler);
    void setEditable(bool editable);

    // A new entry without name or group, permission "read"; its row.
    int addRow();
    bool removeRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void changed();

    QList<QelOrvaneSharingUserPtr> m_entries; // GUI thread
    std::function<void(const QList<QelOrvaneSharingUserPtr>&)> m_changeHandler;
    bool m_editable = true;
};
