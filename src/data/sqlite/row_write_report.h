#pragma once

#include "data/sqlite/row_change_capture.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// The rows one unit of work inserted, updated or deleted, by table: what a
// RowWriteRecording captured while it lived, rows deleted by REPLACE
// conflict resolution included. Table names are kept in lower case (SQLite
// compares them without regard to ASCII case). Rows of WITHOUT ROWID tables
// count as row 0; rows a DELETE without a WHERE clause prepared outside any
// recording empties at once are not seen.
struct RowWriteReport {
    struct TableWrites {
        QSet<qint64> inserted;
        QSet<qint64> updated;
        QSet<qint64> deleted;
    };

    QHash<QString, TableWrites> tables;

    // As SQLite compares table names: ASCII letters without regard to case.
    static QString tableKey(const QString& tableName) { return RowChangeCapture::tableKey(tableName); }

    void note(int sqliteOp, const QString& tableName, qint64 rowId);
    bool wrote(const QString& tableName) const { return tables.contains(tableKey(tableName)); }
    // True when the table saw no write but updates of the row `rowId`.
    bool onlyUpdated(const QString& tableName, qint64 rowId) const;
    // True when the table saw the delete of the row `rowId` and nothing else.
    bool onlyDeleted(const QString& tableName, qint64 rowId) const;
    bool isEmpty() const { return tables.isEmpty(); }
};

// Watches one table's rows while one record is worked on (see
// SqliteConnection::beginRowWatch): set when a row of the table other than
// `rowId` is inserted, updated or deleted, or `rowId` is inserted, deleted
// or given another rowid. Sees every row change SQLite makes, the rows
// REPLACE conflict resolution deletes included; in a table without rowid
// every change counts as another row's.
struct RowWatch {
    // Compared without regard to ASCII case.
    QByteArray table;
    qint64 rowId = 0;
    bool otherWrite = false;
};
