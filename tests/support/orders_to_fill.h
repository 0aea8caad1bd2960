#pragma once

#include "data/db/db_executor.h"

#include <QString>

// An "orders" entity of `count` records (ids 1..count) whose end dates an
// auto-fill rule derives from their start dates and which are still empty,
// so a whole-database refresh has every record to fill. Needs the metadata
// tables.
inline void createOrdersToFill(DbExecutor& exec, int count) {
    exec.rawUpdate(QStringLiteral(
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, start_date TEXT, end_date TEXT);"
        "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
        "VALUES ('orders', 'orders', 'Orders', 'id', 'id');"
        "INSERT INTO meta_field(entity_key, name, label, type) VALUES ('orders', 'id', 'Id', 'int'), "
        "('orders', 'start_date', 'Start', 'date'), ('orders', 'end_date', 'End', 'date');"
        "INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, only_if_empty, source_field) "
        "VALUES ('orders', 'end_date', 'start_date', 'datePlusYearMinusDay', 0, 'start_date');"));
    exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                  "INSERT INTO orders(id, start_date) SELECT i, '2024-03-05' FROM n"),
                   {SqlValue(qint64(count))});
}
