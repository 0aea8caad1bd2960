/*
 * Tells the program's own tables from the others by their role, and reads a file's schema to list
 * triggers and tables of another shape. Each listing is a query on SQLite's schema filtered
 * through contains(), so TableRoles alone decides which tables are the program's. misshapen() also
 * has hasKey() compare the declared primary key.
 */
#include "data/sqlite/program_tables.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_roles.h"

#include <sqlite3.h>

namespace {

bool hasKey(SqliteConnection& connection, const QString& table, const TableRoles::Key& key) {
    int keyColumns = 0;
    bool found = false;
    for (const SqlRow& column :
         connection.query(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"), {SqlValue(table)})) {
        // pk is 0 for a column outside the primary key, else its place in the key counted from 1.
        if (column.at(2).toInteger().value_or(0) == 0) continue;
        // Counted so that a key of two columns fails even if one of them is the expected one.
        ++keyColumns;
        if (sqlite3_stricmp(column.at(0).toText().toUtf8().constData(), key.column) != 0) continue;
        // Only the exact type INTEGER makes a key an alias of the rowid; INT PRIMARY KEY is an
        // ordinary key and fails where an alias is required.
        found = !key.rowidAlias || sqlite3_stricmp(column.at(1).toText().toUtf8().constData(), "INTEGER") == 0;
    }
    // A table with no declared key (as files of older versions and simpler
    // tools hold some) keys its rows by rowid: nothing is redeclared.
    return keyColumns == 0 || (found && keyColumns == 1);
}

}  // namespace

bool ProgramTables::contains(const char* tableName) { return TableRoles::is(tableName, TableRoles::Program); }

bool ProgramTables::contains(const QString& tableName) { return contains(tableName.toUtf8().constData()); }

QStringList ProgramTables::triggersOn(SqliteConnection& connection) {
    QStringList out;
    for (const SqlRow& row : connection.query(
             QStringLiteral("SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name")))
        if (contains(row.at(1).toText())) out.append(row.at(0).toText() + QStringLiteral(" on ") + row.at(1).toText());
    return out;
}

QStringList ProgramTables::userTriggers(SqliteConnection& connection) {
    QStringList out;
    for (const SqlRow& row : connection.query(
             QStringLiteral("SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name")))
        if (!contains(row.at(1).toText())) out.append(row.at(0).toText());
    return out;
}

QStringList ProgramTables::misshapen(SqliteConnection& connection) {
    QStringList out;
    for (const SqlRow& row : connection.query(
             QStringLiteral("SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main' ORDER BY name"))) {
        const QString name = row.at(0).toText();
        const QByteArray utf8 = name.toUtf8();
        if (!contains(utf8.constData()) || sqlite3_strnicmp(utf8.constData(), "sqlite_", 7) == 0) continue;
        const TableRoles::Key key = TableRoles::keyOf(utf8.constData());
        // A `wr` that cannot be read counts as 1, so a table passes only when it is known to have
        // a rowid.
        if (row.at(1).toText() != QStringLiteral("table") || row.at(2).toInteger().value_or(1) != 0 ||
            (key.column && !hasKey(connection, name, key)))
            out.append(name);
    }
    return out;
}
