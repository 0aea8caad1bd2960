/*
 * Files each reported row change under its table, in one set of row ids per kind of write, and
 * answers from those sets whether one expected row was all that changed.
 */
#include "data/sqlite/row_write_report.h"

#include <sqlite3.h>

void RowWriteReport::note(int sqliteOp, const QString& tableName, qint64 rowId) {
    TableWrites& writes = tables[tableKey(tableName)];
    // A row inserted and then updated stands in both sets: they tell which kinds of write
    // occurred, not their order.
    switch (sqliteOp) {
    case SQLITE_INSERT: writes.inserted.insert(rowId); break;
    case SQLITE_DELETE: writes.deleted.insert(rowId); break;
    default: writes.updated.insert(rowId); break;
    }
}

bool RowWriteReport::onlyUpdated(const QString& tableName, qint64 rowId) const {
    const auto it = tables.constFind(tableKey(tableName));
    // An untouched table passes here but fails onlyDeleted(), which needs a delete to have
    // happened.
    if (it == tables.constEnd()) return true;
    if (!it->inserted.isEmpty() || !it->deleted.isEmpty()) return false;
    for (const qint64 id : it->updated) {
        if (id != rowId) return false;
    }
    return true;
}

bool RowWriteReport::onlyDeleted(const QString& tableName, qint64 rowId) const {
    const auto it = tables.constFind(tableKey(tableName));
    if (it == tables.constEnd()) return false;
    return it->inserted.isEmpty() && it->updated.isEmpty() && it->deleted.size() == 1 && it->deleted.contains(rowId);
}
