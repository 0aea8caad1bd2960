/*
 * Both public constructors wrap their argument in callbacks and delegate to the private one, which
 * reads the setting before changing it. The callbacks hold a reference, so the executor or
 * connection must outlive the guard.
 */
#include "data/db/foreign_keys_off.h"

#include "data/db/db_executor.h"
#include "data/sqlite/sqlite_connection.h"

ForeignKeysOff::ForeignKeysOff(DbExecutor& db)
    : ForeignKeysOff([&db](const QString& sql) { return db.rawQuery(sql); },
                     [&db](const QString& sql) { db.rawUpdate(sql); }) {}

ForeignKeysOff::ForeignKeysOff(SqliteConnection& connection)
    : ForeignKeysOff([&connection](const QString& sql) { return connection.query(sql); },
                     [&connection](const QString& sql) { connection.execute(sql); }) {}

ForeignKeysOff::ForeignKeysOff(const Query& query, Run run) : m_run(std::move(run)) {
    const SqlRows state = query(QStringLiteral("PRAGMA foreign_keys;"));
    // No row or a null counts as off. A nested guard also finds it off and leaves restoring to the
    // outer one.
    m_wasOn = !state.empty() && state.front().at(0).toInteger().value_or(0) != 0;
    if (m_wasOn) m_run(QStringLiteral("PRAGMA foreign_keys = OFF;"));
}

ForeignKeysOff::~ForeignKeysOff() {
    if (!m_wasOn) return;
    try {
        m_run(QStringLiteral("PRAGMA foreign_keys = ON;"));
    } catch (...) {
        // Nothing to report it to from here; see the header.
    }
}
