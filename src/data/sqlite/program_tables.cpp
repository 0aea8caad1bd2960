#include "data/sqlite/program_tables.h"

#include <sqlite3.h>

#include <cstring>

bool ProgramTables::contains(const char* tableName) {
    if (!tableName) return false;
    for (const char* prefix : {"meta_", "sqlite_"})
        if (sqlite3_strnicmp(tableName, prefix, static_cast<int>(std::strlen(prefix))) == 0) return true;
    static const char* const names[] = {
        "app_meta",        "view_preset",     "view_preset_active", "view_preset_template", "view_template",
        "sync_log",        "sync_state",      "record_locks",       "record_views",         "calendar_view",
        "calendar_source", "calendar_resource", "resource_rule",    "resource_rule_item",
    };
    for (const char* name : names)
        if (sqlite3_stricmp(tableName, name) == 0) return true;
    return false;
}

bool ProgramTables::contains(const QString& tableName) { return contains(tableName.toUtf8().constData()); }
