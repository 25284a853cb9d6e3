#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>

// The rows of an editable table of an information window. Every edit hands the whole edited
// value (made from the rows by editedValue()) to the change callback at once; while the
// model is not editable it takes no edits. GUI thread.
template <typename Row, typename Value> class OrvaneEditableRowsModel : public QAbstractTableModel
{
public:
    void setChangeHandler(std::function<void(const Value&)> handler)
    {
        m_changeHandler = std::move(handler);
    }
    void setEditable(bool editable) { m_editable = editable; }

    bool removeRow(int row)
    {
        if (row < 0 || row >= m_rows.size()) return false;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
        changed();
        return true;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (m_editable) flags |= Qt::ItemIsEditable;
        return flags;
    }

protected:
    explicit OrvaneEditableRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

    // What the change callback receives.
    virtual Value editedValue() const = 0;
    void changed()
    {
        if (m_changeHandler) m_changeHandler(editedValue());
    }

    void resetRows(QList<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Appends the row and reports the change; its row.
    int appendRow(Row row)
    {
        const int index = static_cast<int>(m_rows.size());
        beginInsertRows({}, index, index);
        m_rows.append(std::move(row));
        endInsertRows();
        changed();
        return index;
    }
    // The model takes the edit setData was given for index.
    bool takesEdit(const QModelIndex& index, int role) const
    {
        return index.isValid() && role == Qt::EditRole && m_editable && index.row() < m_rows.size();
    }

    QList<Row> m_rows; // GUI thread

private:
    std::function<void(const Value&)> m_changeHandler; // GUI thread
    bool m_editable = true;                            // GUI thread
};
