#pragma once

#include "data/repositories/entity_repo_label_resolver.h"
#include "data/sqlite/sql_table.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The rows a grid shows: the compact table of a record read, the labels of
// its lookup columns and the rows patched since the read. Values are made
// when asked for, so a million rows cost the table's own memory and no
// object per row. Immutable: copies share everything, and a patch or a
// removal gives a new value. A removed row stays in the table and is only
// skipped, so removing one of a million rows copies no row. The memory of a
// large table is freed on a worker thread once its last copy goes.
class RecordRows {
public:
    // Labels by key, per lookup column name.
    using ColumnLabels = QHash<QString, std::shared_ptr<const SqlValueMap>>;

    RecordRows() = default;
    RecordRows(SqlTable table, const ColumnLabels& labels);

    qsizetype size() const { return m_table.size() - removedCount(); }
    bool empty() const { return size() == 0; }
    int columnCount() const { return m_table.columnCount(); }
    const QStringList& columnNames() const { return m_table.columns()->names(); }
    int columnIndex(const QString& name) const { return m_table.columns()->indexOf(name); }
    // The table as read: rows taken out since are still in it.
    const SqlTable& table() const { return m_table; }

    // The value shown: a lookup key replaced by its label where the target
    // has one, the key itself otherwise. A patched row shows its new values.
    SqlValue value(qsizetype row, int column) const;
    // The shown values of a row by column name.
    SqlRow row(qsizetype row) const;
    // The value as read, before labels and patches.
    SqlValue storedValue(qsizetype row, int column) const;

    // The position of the row whose `keyColumn` equals `id` (exact type and
    // value), or none; the column holds unique values (a primary key). No
    // index is kept per row: rows in key order (either way) are found by
    // halving, others by a scan of the column.
    std::optional<qsizetype> findRow(const QString& keyColumn, const SqlValue& id) const;

    // A copy in which `row` shows `values` (column name to stored value;
    // columns it lacks keep their shown value), lookup keys turned into
    // labels through `labels` (column name to key-to-label map).
    RecordRows patched(qsizetype row, const SqlRow& values, const ColumnLabels& labels) const;

    // A copy whose columns named in `labels` show those labels; patched rows
    // keep the values they show.
    RecordRows withLabels(const ColumnLabels& labels) const;
    // The labels a column shows, or null.
    std::shared_ptr<const SqlValueMap> labelsOf(const QString& column) const;

    // A copy without `row`; the rows after it move up by one.
    RecordRows without(qsizetype row) const;

    // The memory held beyond the table: labels and patches, roughly.
    qsizetype extraBytes() const;

private:
    qsizetype removedCount() const { return m_removed ? static_cast<qsizetype>(m_removed->size()) : 0; }
    // The table row of a shown row, and back; `tableRow` must not be removed.
    qsizetype tableRow(qsizetype row) const;
    qsizetype shownRow(qsizetype tableRow) const;
    bool isRemoved(qsizetype tableRow) const;
    SqlValue shown(int column, const SqlValue& stored) const;
    // The row holding the integer `wanted`, searched as if the column were
    // sorted; none when it is not found that way.
    std::optional<qsizetype> findInKeyOrder(int column, qint64 wanted) const;

    // A share of a large table's storage whose end frees it on a worker
    // thread: it is declared before the table, so it ends after it, and
    // the copy of the rows that goes last (the UI thread's, mostly) frees
    // a million rows' memory without waiting for it. Null for small tables.
    std::shared_ptr<const SqlTable> m_release;
    SqlTable m_table;
    // Per column: the labels of a lookup column, null otherwise.
    std::vector<std::shared_ptr<const SqlValueMap>> m_labels;
    // Patched rows by table row: their shown values in column order.
    std::shared_ptr<const QHash<qsizetype, QList<SqlValue>>> m_patches;
    // Removed table rows, ascending.
    std::shared_ptr<const std::vector<qsizetype>> m_removed;
};
