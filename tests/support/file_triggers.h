#pragma once

#include "data/sqlite/sqlite_connection.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

// Lets the triggers stored in the file run on this connection, as they
// never do on a connection of the program (SqliteConnection::openHandle).
// For tests that make a write fail or spread through a trigger of their
// own, to show how the code under test meets a failure or a write it did
// not make; lasts until the handle is opened again.
inline void letFileTriggersRun(SqliteConnection& connection) {
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// Lifts the defensive mode every connection of the program has, so that a
// test can damage a file's schema records as a hostile or broken file holds
// them (PRAGMA writable_schema); lasts until the handle is opened again.
inline void letSchemaRecordsBeWritten(SqliteConnection& connection) {
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}

// Every table's rows in the file, table by table in name order and row by
// row in rowid order (key order for a table without rowid), one line per
// row; the columns `masked` names per table (values two runs never write
// alike: times, random identities) read as "*". Two files that give the
// same text hold the same records.
inline QString wholeFileContents(SqliteConnection& connection,
                                 const QHash<QString, QStringList>& masked = {}) {
    QStringList out;
    const SqlRows tables = connection.query(QStringLiteral(
        "SELECT name, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master "
        "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"));
    for (const SqlRow& table : tables) {
        const QString name = table.at(0).toText();
        out.append(QStringLiteral("table ") + name);
        const QString quoted = QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString order = table.at(1).toInteger().value_or(0) != 0 ? QStringLiteral("1") : QStringLiteral("rowid");
        const QStringList hidden = masked.value(name);
        for (const SqlRow& row : connection.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(quoted, order))) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) {
                if (hidden.contains(row.keys().at(i)))
                    cells.append(QStringLiteral("*"));
                else
                    cells.append(row.at(i).isNull() ? QStringLiteral("null") : row.at(i).toText());
            }
            out.append(cells.join(QLatin1Char('|')));
        }
    }
    return out.join(QLatin1Char('\n'));
}
