#include "data/sqlite/program_tables.h"

#include "data/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <cstring>

namespace {

// The key column the program gives one of its tables: its rowid alias
// "id", a text key, or none it relies on (empty).
struct ExpectedKey {
    const char* column = nullptr;
    bool rowidAlias = false;
};

ExpectedKey expectedKeyOf(const QByteArray& table) {
    const char* name = table.constData();
    static const char* const textKeys[][2] = {
        {"app_meta", "key"}, {"meta_entity", "entity_key"}, {"view_preset_active", "entity_key"}};
    for (const auto& [owner, column] : textKeys)
        if (sqlite3_stricmp(name, owner) == 0) return {column, false};
    if (sqlite3_strnicmp(name, "meta_", 5) == 0) return {"id", true};
    static const char* const idTables[] = {"sync_log",        "view_preset",       "view_template",
                                           "calendar_view",   "calendar_source",   "calendar_resource",
                                           "resource_rule",   "resource_rule_item"};
    for (const char* owner : idTables)
        if (sqlite3_stricmp(name, owner) == 0) return {"id", true};
    return {};
}

bool hasKey(SqliteConnection& connection, const QString& table, const ExpectedKey& key) {
    int keyColumns = 0;
    bool found = false;
    for (const SqlRow& column :
         connection.query(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"), {SqlValue(table)})) {
        if (column.at(2).toInteger().value_or(0) == 0) continue;
        ++keyColumns;
        if (sqlite3_stricmp(column.at(0).toText().toUtf8().constData(), key.column) != 0) continue;
        found = !key.rowidAlias || sqlite3_stricmp(column.at(1).toText().toUtf8().constData(), "INTEGER") == 0;
    }
    // A table with no declared key (as files of older versions and simpler
    // tools hold some) keys its rows by rowid: nothing is redeclared.
    return keyColumns == 0 || (found && keyColumns == 1);
}

}  // namespace

bool ProgramTables::contains(const char* tableName) {
    if (!tableName) return false;
    for (const char* prefix : {"meta_", "sqlite_"})
        if (sqlite3_strnicmp(tableName, prefix, static_cast<int>(std::strlen(prefix))) == 0) return true;
    static const char* const names[] = {
        "app_meta",        "view_preset",     "view_preset_active", "view_preset_template", "view_template",
        "sync_log",        "sync_state",      "record_locks",       "record_views",         "calendar_view",
        "calendar_source", "calendar_resource", "resource_rule",    "resource_rule_item", "sync_held_changes",
    };
    for (const char* name : names)
        if (sqlite3_stricmp(tableName, name) == 0) return true;
    return false;
}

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
        const ExpectedKey key = expectedKeyOf(utf8);
        if (row.at(1).toText() != QStringLiteral("table") || row.at(2).toInteger().value_or(1) != 0 ||
            (key.column && !hasKey(connection, name, key)))
            out.append(name);
    }
    return out;
}
