#pragma once

#include "data/sqlite/sql_table.h"
#include "application/records/record_rows.h"
#include "support/db_test_support.h"

#include <QStringList>

// Rows of the grid tests as the browser reads them: written into a table of
// an encrypted database file and read back in one query.
class GridRowsTest : public EncryptedDbTest {
protected:
    // Creates `table` with `columns` (SQL column definitions), inserts
    // `values` (SQL tuples such as "(1, 'a')") and reads the table back by id.
    RecordRows load(const QString& table, const QString& columns, const QStringList& values) {
        exec().rawUpdate(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        exec().rawUpdate(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + columns +
                         QStringLiteral(")"));
        for (qsizetype i = 0; i < values.size(); i += 500) {
            exec().rawUpdate(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES ") +
                             values.mid(i, 500).join(QStringLiteral(", ")));
        }
        return RecordRows(SqlTable::fromRows(exec().rawQuery(QStringLiteral("SELECT * FROM ") + table +
                                                             QStringLiteral(" ORDER BY rowid"))),
                          {});
    }
};
