/*
 * Copies the app_meta table into a hash for display, where a session without a database or a
 * failing query is no error to the caller.
 */
#include "application/db/app_meta_reader.h"

#include "application/db/db_session.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"

#include <exception>

QHash<QString, QString> AppMetaReader::readAll(const DbSession& session) {
    QHash<QString, QString> values;
    if (!session.db()) return values;
    try {
        Sqlite3Executor exec(*session.db());
        // Columns are read by position below, so key must stay first and value second.
        for (const SqlRow& row : exec.rawQuery(QStringLiteral("SELECT key, value FROM app_meta;"))) {
            const QString key = row.at(0).toText();
            if (key.isEmpty()) continue;
            values.insert(key, row.at(1).isNull() ? QString() : row.at(1).toText());
        }
    } catch (const std::exception&) {
        // The caller then shows what was read (nothing when the query failed).
    }
    return values;
}
