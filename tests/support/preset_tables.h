#pragma once

#include "data/db/db_executor.h"

#include <QString>

// Makes the two tables of the view presets, as a new database has them.
inline void createPresetTables(DbExecutor& executor) {
    executor.rawUpdate(QStringLiteral(
        "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT NOT "
        "NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, filters_json TEXT, "
        "group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, is_template INTEGER NOT NULL "
        "DEFAULT 0, created_at TEXT, updated_at TEXT)"));
    executor.rawUpdate(
        QStringLiteral("CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL)"));
}
