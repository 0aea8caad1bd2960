#include "data/sqlite/program_tables.h"

#include "data/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <cstring>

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
