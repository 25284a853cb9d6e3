/*
 * Presents a metadata map as rows of a key and a value. setMetadata fills the rows without calling
 * the change handler, while an edit changes one row and then reports a map rebuilt from all of
 * them. That rebuild needs distinct keys, which addRow and setData ensure by refusing a key that
 * another row has.
 */
#include "tree/models/OrvaneMetadataModel.h"

#include "services/transformers/MetadataKeyFormatter.h"
#include "services/transformers/MetadataKeyTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"

OrvaneMetadataModel::OrvaneMetadataModel(QObject* parent) : OrvaneEditableRowsModel(parent) {}

void OrvaneMetadataModel::setMetadata(const Metadata& metadata)
{
    // Rows start in the key order of the map, and a renamed or added key is not sorted in until
    // the next setMetadata.
    QList<QPair<QString, QString>> rows;
    for (auto entry = metadata.cbegin(); entry != metadata.cend(); ++entry)
        rows.append({entry.key(), entry.value()});
    resetRows(std::move(rows));
}

OrvaneMetadataModel::Metadata OrvaneMetadataModel::metadata() const
{
    Metadata metadata;
    // With two equal keys insert() would keep just the later value.
    for (const auto& [key, value] : m_rows)
        metadata.insert(key, value);
    return metadata;
}

int OrvaneMetadataModel::addRow()
{
    for (const auto& row : m_rows)
        if (row.first == kNewKey) return -1;
    return appendRow({kNewKey, kNewValue});
}

int OrvaneMetadataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant OrvaneMetadataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const auto& [key, value] = m_rows.at(index.row());
    // An editor gets the stored key, not the transformed one shown in the table.
    if (role == Qt::EditRole) return index.column() == 0 ? key : value;
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 1) return value;
    // Looked up once, on first use; if that finds nothing, the stored key is shown from then on.
    static const ValueTransformer* const keys =
        ValueTransformerRegistry::valueTransformerForName(QStringLiteral("MetadataKeyTransformer"));
    return keys ? keys->transformedValue(key) : QVariant(key);
}

bool OrvaneMetadataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!takesEdit(index, role)) return false;
    auto& row = m_rows[index.row()];
    if (index.column() == 1) {
        row.second = value.toString();
    } else {
        static const MetadataKeyFormatter formatter;
        std::optional<QString> replaced;
        if (!formatter.isPartialStringValid(value.toString(), &replaced)) return false;
        const QString key = replaced.value_or(value.toString());
        // The edited row is left out of the comparison, so confirming a key unchanged is no
        // conflict.
        for (qsizetype other = 0; other < m_rows.size(); ++other)
            if (other != index.row() && m_rows.at(other).first == key) return false;
        row.first = key;
    }
    emit dataChanged(index, index);
    changed();
    return true;
}

QVariant OrvaneMetadataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Key") : QStringLiteral("Value");
}
