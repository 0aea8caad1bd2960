#include "data/db/sqlite3_executor.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

Sqlite3Executor::Sqlite3Executor(std::shared_ptr<SqliteConnection> connection)
    : m_connection(std::move(connection)) {}

Sqlite3Executor::Sqlite3Executor(const SqliteDb& db) : Sqlite3Executor(db.connection()) {}

SqlRows Sqlite3Executor::rawQuery(const QString& sql, const SqlArgs& args) { return m_connection->query(sql, args); }

SqlTable Sqlite3Executor::rawQueryTable(const QString& sql, const SqlArgs& args) {
    return m_connection->queryTable(sql, args);
}

qint64 Sqlite3Executor::rawInsert(const QString& sql, const SqlArgs& args) {
    m_connection->execute(sql, args);
    return m_connection->lastInsertRowId();
}

qint64 Sqlite3Executor::rawUpdate(const QString& sql, const SqlArgs& args) {
    m_connection->execute(sql, args);
    return m_connection->changes();
}

qint64 Sqlite3Executor::rawDelete(const QString& sql, const SqlArgs& args) { return rawUpdate(sql, args); }
