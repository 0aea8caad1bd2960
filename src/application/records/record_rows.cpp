/*
 * Serves cells, whole rows and key lookups from a table as read, with labels, patches and removals
 * laid over it. Callers pass positions counted among the rows still present; tableRow turns these
 * into table positions, by which patches and removals are kept. A cell comes from the row's patch
 * if there is one, otherwise from the table through the column's labels. withLabels, patched and
 * without copy the object and replace one overlay in the copy, so earlier copies keep showing what
 * they showed.
 */
#include "application/records/record_rows.h"

#include <QThreadPool>

#include <algorithm>

namespace {

// Cells from which a table's memory is freed on a worker thread: freeing a
// million rows takes the thread that does it about 10 ms.
constexpr qint64 kReleaseOffThreadCells = 1 << 16;

// A share of `table` whose end hands the last reference to a pool thread.
std::shared_ptr<const SqlTable> releasedOffThread(const SqlTable& table) {
    // The deleter runs on whichever thread drops the last pointer, and only queues the delete
    // there, so that thread does not wait for the memory to be freed.
    return std::shared_ptr<const SqlTable>(new SqlTable(table), [](const SqlTable* share) {
        // Gone with the application: freed here.
        QThreadPool* pool = QThreadPool::globalInstance();
        if (!pool) {
            delete share;
            return;
        }
        pool->start([share] { delete share; });
    });
}

}  // namespace

RecordRows::RecordRows(SqlTable table, const ColumnLabels& labels) : m_table(std::move(table)) {
    // With 8 columns the limit of 65536 cells is reached at 8192 rows. The cast comes before the
    // multiplication so that the product is formed in 64 bits.
    if (static_cast<qint64>(m_table.size()) * m_table.columnCount() >= kReleaseOffThreadCells)
        m_release = releasedOffThread(m_table);
    // One slot per column, null where there are no labels, so shown can index by column directly.
    m_labels.resize(static_cast<size_t>(m_table.columnCount()));
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const int column = columnIndex(it.key());
        // Labels for a column the table lacks are dropped.
        if (column >= 0) m_labels[static_cast<size_t>(column)] = it.value();
    }
}

RecordRows RecordRows::withLabels(const ColumnLabels& labels) const {
    RecordRows out = *this;
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const int column = columnIndex(it.key());
        // A named column's whole map is replaced, not merged with the old one; columns not named
        // keep theirs.
        if (column >= 0) out.m_labels[static_cast<size_t>(column)] = it.value();
    }
    return out;
}

std::shared_ptr<const SqlValueMap> RecordRows::labelsOf(const QString& column) const {
    const int index = columnIndex(column);
    return index < 0 ? nullptr : m_labels[static_cast<size_t>(index)];
}

// `column` must be a valid index, as it is not checked here. A null is shown as it is, without a
// lookup.
SqlValue RecordRows::shown(int column, const SqlValue& stored) const {
    const auto& labels = m_labels[static_cast<size_t>(column)];
    if (!labels || stored.isNull()) return stored;
    auto it = labels->find(stored);
    // A key mapped to a null label shows itself, just like a key the map lacks.
    return it == labels->end() || it->second.isNull() ? stored : it->second;
}

// With table rows 2 and 3 removed, shown row 1 stays 1, while shown row 2 is pushed to 3 and then
// to 4. The cost grows with the removed rows passed on the way.
qsizetype RecordRows::tableRow(qsizetype row) const {
    if (!m_removed) return row;
    // Each removed row at or before the position found so far pushes it on.
    for (const qsizetype removed : *m_removed) {
        // The list is ascending, so no later entry can lie at or before this row either.
        if (removed > row) break;
        ++row;
    }
    return row;
}

qsizetype RecordRows::shownRow(qsizetype tableRow) const {
    if (!m_removed) return tableRow;
    // Subtracts the number of removed rows before this one: with 2 and 3 removed, table row 4 is
    // shown at 4 - 2 = 2.
    return tableRow - (std::lower_bound(m_removed->begin(), m_removed->end(), tableRow) - m_removed->begin());
}

bool RecordRows::isRemoved(qsizetype tableRow) const {
    return m_removed && std::binary_search(m_removed->begin(), m_removed->end(), tableRow);
}

SqlValue RecordRows::value(qsizetype row, int column) const {
    // Patches are keyed by table row, so removing a row above a patched one does not move the
    // patch to another row.
    const qsizetype at = tableRow(row);
    if (m_patches) {
        auto it = m_patches->constFind(at);
        // Patched cells already hold labels, so they must not go through shown again.
        if (it != m_patches->constEnd()) return it->at(column);
    }
    return shown(column, m_table.value(at, column));
}

// Removals count here, but a patched row still gives the value it had when read.
SqlValue RecordRows::storedValue(qsizetype row, int column) const { return m_table.value(tableRow(row), column); }

SqlRow RecordRows::row(qsizetype row) const {
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(columnCount()));
    for (int c = 0; c < columnCount(); ++c) values.push_back(value(row, c));
    return SqlRow(m_table.columns(), std::move(values));
}

// Keys are compared as read, without patches or labels. The result is a shown position, valid for
// this object but not for a copy with other removals.
std::optional<qsizetype> RecordRows::findRow(const QString& keyColumn, const SqlValue& id) const {
    const int column = columnIndex(keyColumn);
    if (column < 0) return std::nullopt;
    // Searched by table row; a removed row's key is no longer among the rows.
    const auto found = [&](qsizetype at) -> std::optional<qsizetype> {
        // Keys are unique, so a match on a removed row ends the search.
        if (isRemoved(at)) return std::nullopt;
        return shownRow(at);
    };
    const qsizetype count = m_table.size();
    if (const auto wanted = id.asInteger()) {
        // A hit is certain because the key itself was compared. A miss proves nothing when the
        // column is unsorted, so the scan below follows, and an absent integer key costs a pass
        // over the whole column.
        if (const auto at = findInKeyOrder(column, *wanted)) return found(*at);
        for (qsizetype r = 0; r < count; ++r) {
            if (m_table.type(r, column) == SqlValue::Type::Integer && m_table.value(r, column).asInteger() == wanted)
                return found(r);
        }
        return std::nullopt;
    }
    for (qsizetype r = 0; r < count; ++r) {
        if (m_table.value(r, column) == id) return found(r);
    }
    return std::nullopt;
}

std::optional<qsizetype> RecordRows::findInKeyOrder(int column, qint64 wanted) const {
    const auto integer = [&](qsizetype row) -> std::optional<qint64> {
        if (m_table.type(row, column) != SqlValue::Type::Integer) return std::nullopt;
        return m_table.value(row, column).asInteger();
    };
    qsizetype low = 0;
    qsizetype high = m_table.size() - 1;
    // An empty table must leave here, before row 0 is read.
    if (high < 0) return std::nullopt;
    const std::optional<qint64> first = integer(low);
    const std::optional<qint64> last = integer(high);
    if (!first || !last) return std::nullopt;
    // The end keys decide the direction; a single row counts as ascending.
    const bool ascending = *first <= *last;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const std::optional<qint64> key = integer(middle);
        if (!key) return std::nullopt;
        if (*key == wanted) return middle;
        // In descending order the comparison flips. For keys 9, 7, 4 and wanted 4, the middle key
        // 7 is not smaller and `ascending` is false, so the two sides are equal and the search
        // moves on to row 2.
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
            // Read through this object, so a second patch of a row keeps what the first one
            // changed.
            cells.append(value(row, c));
            continue;
        }
        const SqlValue stored = values.value(name);
        auto given = labels.constFind(name);
        // A map given for the column decides alone: a key it lacks shows itself, even if this
        // object's own labels know it. Those are used only when no map is given.
        if (given != labels.constEnd() && given.value() && !stored.isNull()) {
            auto it = given.value()->find(stored);
            cells.append(it == given.value()->end() || it->second.isNull() ? stored : it->second);
        } else {
            cells.append(shown(c, stored));
        }
    }
    // The current hash is shared with other copies, so it is duplicated before the change; the
    // cost grows with the number of patched rows.
    auto patches = m_patches ? std::make_shared<QHash<qsizetype, QList<SqlValue>>>(*m_patches)
                             : std::make_shared<QHash<qsizetype, QList<SqlValue>>>();
    patches->insert(tableRow(row), std::move(cells));
    out.m_patches = std::move(patches);
    return out;
}

RecordRows RecordRows::without(qsizetype row) const {
    RecordRows out = *this;
    const qsizetype at = tableRow(row);
    auto removed =
        m_removed ? std::make_shared<std::vector<qsizetype>>(*m_removed) : std::make_shared<std::vector<qsizetype>>();
    // Inserting in place keeps the ascending order that tableRow, shownRow and isRemoved rely on.
    // tableRow never gives a removed row, so no entry repeats: taking out shown row 2 twice from a
    // fresh table stores 2, then 3.
    removed->insert(std::lower_bound(removed->begin(), removed->end(), at), at);
    out.m_removed = std::move(removed);
    return out;
}

// An estimate: a label map shared by several columns is counted once for each of them.
qsizetype RecordRows::extraBytes() const {
    qsizetype bytes = static_cast<qsizetype>(m_labels.size() * sizeof(void*));
    for (const auto& labels : m_labels) {
        if (labels) bytes += static_cast<qsizetype>(labels->size() * (2 * sizeof(SqlValue) + 2 * sizeof(void*)));
    }
    if (m_patches) bytes += m_patches->size() * (columnCount() * qsizetype(sizeof(SqlValue)) + 64);
    bytes += removedCount() * qsizetype(sizeof(qsizetype));
    return bytes;
}
