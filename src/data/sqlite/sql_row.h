#pragma once

#include "data/sqlite/sql_value.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

// The column names of one query result, shared by all its rows: one entry per
// distinct name, in the order the names first appear.
class SqlColumns {
public:
    SqlColumns() = default;
    explicit SqlColumns(QStringList names);

    const QStringList& names() const { return m_names; }
    int size() const { return static_cast<int>(m_names.size()); }
    // Position of a name, or -1.
    int indexOf(const QString& name) const { return m_index.value(name, -1); }

private:
    QStringList m_names;
    QHash<QString, int> m_index;
};

// One result row: an ordered map from column name to value. Rows of one
// result share their column header, so a large result costs one value vector
// per row and no per-row map.
class SqlRow {
public:
    SqlRow();
    SqlRow(std::shared_ptr<const SqlColumns> columns, std::vector<SqlValue> values);
    // A row built from name/value pairs; a repeated name keeps the last value.
    SqlRow(std::initializer_list<std::pair<QString, SqlValue>> entries);

    const QStringList& keys() const { return m_columns->names(); }
    int size() const { return m_columns->size(); }
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& name) const { return m_columns->indexOf(name) >= 0; }

    // The value under a name; null when the row has no such column.
    const SqlValue& value(const QString& name) const;
    const SqlValue& operator[](const QString& name) const { return value(name); }
    const SqlValue& at(int index) const { return m_values.at(static_cast<size_t>(index)); }
    const std::vector<SqlValue>& values() const { return m_values; }
    const std::shared_ptr<const SqlColumns>& columns() const { return m_columns; }

    // Sets a value, appending the column when the row does not have it yet
    // (the shared header is then copied for this row alone).
    void set(const QString& name, SqlValue value);
    // Removes a column from this row (its header is copied).
    void remove(const QString& name);

    bool operator==(const SqlRow& other) const;

private:
    std::shared_ptr<const SqlColumns> m_columns;
    std::vector<SqlValue> m_values;
};

using SqlRows = std::vector<SqlRow>;
using SqlArgs = std::vector<SqlValue>;
