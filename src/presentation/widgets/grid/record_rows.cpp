/*
 * Reads a table through two layers: label maps per column, which swap a stored value for the one
 * to show, and patches, which replace whole rows. value() asks the patches first and the labels
 * second, while findRow() bypasses both and compares stored keys. patched() leaves its object
 * unchanged and returns a copy with one more replaced row.
 */
#include "presentation/widgets/grid/record_rows.h"

RecordRows::RecordRows(SqlTable table, const ColumnLabels& labels) : m_table(std::move(table)) {
    // One slot for each column, empty or not, because shown() indexes by column without a check.
    // Labels for a column the table does not have are dropped below.
    m_labels.resize(static_cast<size_t>(m_table.columnCount()));
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const int column = columnIndex(it.key());
        if (column >= 0) m_labels[static_cast<size_t>(column)] = it.value();
    }
}

// Falls back to the stored value when the column has no labels, the value is null or has no entry,
// or the entry is null.
SqlValue RecordRows::shown(int column, const SqlValue& stored) const {
    const auto& labels = m_labels[static_cast<size_t>(column)];
    if (!labels || stored.isNull()) return stored;
    auto it = labels->find(stored);
    return it == labels->end() || it->second.isNull() ? stored : it->second;
}

SqlValue RecordRows::value(qsizetype row, int column) const {
    if (m_patches) {
        auto it = m_patches->constFind(row);
        // Patched cells were turned into shown values when the patch was made, so they must not go
        // through the labels again.
        if (it != m_patches->constEnd()) return it->at(column);
    }
    return shown(column, m_table.value(row, column));
}

SqlRow RecordRows::row(qsizetype row) const {
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(columnCount()));
    for (int c = 0; c < columnCount(); ++c) values.push_back(value(row, c));
    return SqlRow(m_table.columns(), std::move(values));
}

std::optional<qsizetype> RecordRows::findRow(const QString& keyColumn, const SqlValue& id) const {
    const int column = columnIndex(keyColumn);
    if (column < 0) return std::nullopt;
    const qsizetype count = size();
    if (const auto wanted = id.asInteger()) {
        // A miss here proves nothing, as the rows may not be in key order; the full scan then
        // decides.
        if (const auto row = findInKeyOrder(column, *wanted)) return row;
        for (qsizetype r = 0; r < count; ++r) {
            if (m_table.type(r, column) == SqlValue::Type::Integer && m_table.value(r, column).asInteger() == wanted)
                return r;
        }
        return std::nullopt;
    }
    for (qsizetype r = 0; r < count; ++r) {
        if (m_table.value(r, column) == id) return r;
    }
    return std::nullopt;
}

// A binary search that takes its direction from the first and last key. For 9, 7, 4, 2 and a
// wanted 4 it is descending: the middle key 7 is too large, so low moves to 2, where 4 is found. A
// hit is right in any order, since the key itself is compared; with duplicate keys it may be any
// of them. A key met on the way that is no integer ends the search.
std::optional<qsizetype> RecordRows::findInKeyOrder(int column, qint64 wanted) const {
    const auto integer = [&](qsizetype row) -> std::optional<qint64> {
        if (m_table.type(row, column) != SqlValue::Type::Integer) return std::nullopt;
        return m_table.value(row, column).asInteger();
    };
    qsizetype low = 0;
    qsizetype high = size() - 1;
    if (high < 0) return std::nullopt;
    const std::optional<qint64> first = integer(low);
    const std::optional<qint64> last = integer(high);
    if (!first || !last) return std::nullopt;
    const bool ascending = *first <= *last;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const std::optional<qint64> key = integer(middle);
        if (!key) return std::nullopt;
        if (*key == wanted) return middle;
        if ((*key < wanted) == ascending)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return std::nullopt;
}

RecordRows RecordRows::patched(qsizetype row, const SqlRow& values, const ColumnLabels& labels) const {
    RecordRows out = *this;
    QList<SqlValue> cells;
    cells.reserve(columnCount());
    for (int c = 0; c < columnCount(); ++c) {
        const QString& name = columnNames().at(c);
        if (!values.contains(name)) {
            // A column left out of `values` keeps what is shown now, including an earlier patch of
            // this row.
            cells.append(value(row, c));
            continue;
        }
        const SqlValue stored = values.value(name);
        auto given = labels.constFind(name);
        // Labels given for the column take the place of the table's own for this row: a value they
        // lack is shown as stored, without asking shown().
        if (given != labels.constEnd() && given.value() && !stored.isNull()) {
            auto it = given.value()->find(stored);
            cells.append(it == given.value()->end() || it->second.isNull() ? stored : it->second);
        } else {
            cells.append(shown(c, stored));
        }
    }
    // The map is copied before the insert, because `out` still shares it with this object, whose
    // rows would change too.
    auto patches = m_patches ? std::make_shared<QHash<qsizetype, QList<SqlValue>>>(*m_patches)
                             : std::make_shared<QHash<qsizetype, QList<SqlValue>>>();
    patches->insert(row, std::move(cells));
    out.m_patches = std::move(patches);
    return out;
}

// An estimate of the memory beside the table, from entry counts and fixed allowances. With 8-byte
// pointers, five columns without labels or patches give 40.
qsizetype RecordRows::extraBytes() const {
    qsizetype bytes = static_cast<qsizetype>(m_labels.size() * sizeof(void*));
    for (const auto& labels : m_labels) {
        if (labels) bytes += static_cast<qsizetype>(labels->size() * (2 * sizeof(SqlValue) + 2 * sizeof(void*)));
    }
    if (m_patches) bytes += m_patches->size() * (columnCount() * qsizetype(sizeof(SqlValue)) + 64);
    return bytes;
}
