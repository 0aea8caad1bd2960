/*
 * Feeds a view from one table value, m_rows, which every change replaces whole. Each writer does
 * so between or before the matching Qt signals: a reset, a layout change that carries persistent
 * indexes along, or dataChanged for a single row. The read methods convert cells from m_rows on
 * demand.
 */
#include "presentation/widgets/grid/record_table_model.h"

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordTableModel::setRows(RecordRows rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void RecordTableModel::refreshRows(RecordRows rows, const QString& keyColumn) {
    const int oldKey = m_rows.columnIndex(keyColumn);
    const int newKey = rows.columnIndex(keyColumn);
    // Moved indexes keep their column number, so the names must match in order too, not just the
    // key column.
    if (oldKey < 0 || newKey < 0 || rows.columnNames() != m_rows.columnNames()) {
        setRows(std::move(rows));
        return;
    }
    emit layoutAboutToBeChanged();
    // Taken after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // that signal.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const SqlValue key = m_rows.storedValue(index.row(), oldKey);
        std::optional<qsizetype> row;
        // Most records keep their place; only a moved one costs a scan.
        if (index.row() < rows.size() && rows.storedValue(index.row(), newKey) == key) {
            row = index.row();
        } else {
            row = rows.findRow(keyColumn, key);
        }
        // Appends one entry per index, so `from` and `to` stay paired. If key 7 moves from row 2
        // to row 3, its index follows to row 3; a vanished key gets an invalid index.
        to.append(row ? createIndex(static_cast<int>(*row), index.column()) : QModelIndex());
    }
    m_rows = std::move(rows);
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

bool RecordTableModel::patchRow(const QString& keyColumn, const SqlValue& id, const SqlRow& values,
                                const RecordRows::ColumnLabels& labels) {
    const std::optional<qsizetype> row = m_rows.findRow(keyColumn, id);
    if (!row) return false;
    m_rows = m_rows.patched(*row, values, labels);
    const int r = static_cast<int>(*row);
    // The max keeps the last column from becoming -1 in a table without columns.
    emit dataChanged(index(r, 0), index(r, std::max(0, m_rows.columnCount() - 1)));
    return true;
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.columnCount();
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_rows.columnCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const SqlValue value = m_rows.value(index.row(), index.column());
    // A null gives an empty QVariant in both roles, not a text for null.
    if (value.isNull()) return {};
    return role == Qt::DisplayRole ? QVariant(value.toText()) : value.toVariant();
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers fall to the base class, which numbers them from 1.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_rows.columnCount()) return {};
    return m_rows.columnNames().at(section);
}
