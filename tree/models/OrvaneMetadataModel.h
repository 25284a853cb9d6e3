#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "tree/models/OrvaneEditableRowsModel.h"

// Key/value rows over a record's metadata for an information window. Keys are shown through
// MetadataKeyTransformer and typed through MetadataKeyFormatter; every edit hands the whole
// dictionary to the change callback at once. GUI thread.
class OrvaneMetadataModel
    : public OrvaneEditableRowsModel<QPair<QString, QString>, QMap<QString, QString>>
{
    Q_OBJECT

public:
    using Metadata = QMap<QString, QString>;
    static inline const QString kNewKey = QStringLiteral("key");
    static inline const QString kNewValue = QStringLiteral("value");

    explicit OrvaneMetadataModel(QObject* parent = nullptr);

    void setMetadata(const Metadata& metadata);
    Metadata metadata() const;

    // A new row "key" / "value"; its row, or -1 when a key "key" exists.
    int addRow();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    Metadata editedValue() const override { return metadata(); }
};
