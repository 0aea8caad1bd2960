#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One column of a table as SQLite describes it (PRAGMA table_xinfo).
struct TableColumn {
    // How SQLite shows the column: the `hidden` field of table_xinfo.
    enum class Visibility { Ordinary = 0, Hidden = 1, GeneratedVirtual = 2, GeneratedStored = 3 };

    QString name;
    // The declared type as written ("" when none).
    QString declaredType;
    bool notNull = false;
    // The default as SQL text, NULL when the column has none.
    SqlValue defaultValue;
    // 1-based position in the primary key, 0 when the column is not part of it.
    int primaryKeyPosition = 0;
    Visibility visibility = Visibility::Ordinary;

    // Generated columns are computed: they take no value on insert.
    bool isGenerated() const {
        return visibility == Visibility::GeneratedVirtual || visibility == Visibility::GeneratedStored;
    }
};

// One foreign key of a table: its column pairs in key order. A `to` entry is
// a null QString where the key names no parent column (it then refers to
// the parent's primary key).
struct TableForeignKey {
    int id = 0;
    QString parentTable;
    QStringList from;
    QStringList to;
    QString onUpdate;
    QString onDelete;
    QString match;
};

// A trigger on a table: its name and CREATE text.
struct TableTrigger {
    QString name;
    QString sql;
};

// What one table of a connection's main schema looks like: its columns in
// order, its key, whether it has rowids and which column (if any) is their
// alias, its triggers and foreign keys. A plain value: it holds no
// connection and is read once by read(). A table that does not exist gives
// a description with exists() false and nothing else.
class TableSchema {
public:
    // Runs one read-only statement with bound arguments and returns its rows.
    using Query = std::function<SqlRows(const QString& sql, const SqlArgs& args)>;

    // Reads the description of `table` (the name as SQL would spell it,
    // without quotes) through `query`. Failures of `query` pass through.
    static TableSchema read(const Query& query, const QString& table);

    // The name as asked for.
    const QString& name() const { return m_name; }
    bool exists() const { return m_exists; }
    // "table", "view", "virtual" or "shadow" (PRAGMA table_list); "" when
    // the table does not exist.
    const QString& kind() const { return m_kind; }
    bool isWithoutRowid() const { return m_withoutRowid; }
    // True for a table whose rows have rowids: an existing table that is
    // neither WITHOUT ROWID nor a view (virtual tables answer by rowid too).
    bool hasRowid() const { return m_exists && m_kind != QLatin1String("view") && !m_withoutRowid; }
    // The column whose value is the rowid, as SQLite defines it: the one
    // primary key column of a rowid table declared exactly INTEGER, unless
    // written "INTEGER PRIMARY KEY DESC" in the column definition. Empty
    // when the table has no such column.
    const QString& rowidAlias() const { return m_rowidAlias; }

    // Every column in table order, hidden and generated ones included.
    const std::vector<TableColumn>& columns() const { return m_columns; }
    // The names of the columns PRAGMA table_info lists (generated and hidden
    // columns left out), in table order.
    const QStringList& ordinaryColumnNames() const { return m_ordinaryNames; }
    // The column of that name (case ignored, as SQLite does), or null.
    const TableColumn* column(QStringView name) const;
    // The primary key columns in key order; empty when there is no
    // declared primary key.
    QStringList primaryKey() const;

    const std::vector<TableForeignKey>& foreignKeys() const { return m_foreignKeys; }
    const std::vector<TableTrigger>& triggers() const { return m_triggers; }

private:
    QString m_name;
    bool m_exists = false;
    QString m_kind;
    bool m_withoutRowid = false;
    QString m_rowidAlias;
    std::vector<TableColumn> m_columns;
    QStringList m_ordinaryNames;
    std::vector<TableForeignKey> m_foreignKeys;
    std::vector<TableTrigger> m_triggers;
};
