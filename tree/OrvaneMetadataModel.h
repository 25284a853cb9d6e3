#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// Key/value rows over a record's metadata for an information window. Keys are shown through
// MetadataKeyTransformer and typed through MetadataKeyFormatter; every edit hands the whole
// dictionary to the change callback at once. GUI thread.
class OrvaneMetadataModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Metadata = QMap<QString, QString>;
    static inline const QString kNewKey = QStringLiteral("key");
    static inline const QString kNewValue = QStringLiteral("value");

    explicit OrvaneMetadataModel(QObject* parent = nullptr);

    void setMetadata(const Metadata& metadata);
    Metadata metadata() const;
    void setChangeHandler(std::function<void(const Metadata&)> handler);
    void setEditable(bool editable);

    // A new row "key" / "value"; its row, or -1 when a key "key" exists.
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

    QList<QPair<QString, QString>> m_rows; // GUI thread
    std::function<void(const Metadata&)> m_changeHandler;
    bool m_editable = true;
};
