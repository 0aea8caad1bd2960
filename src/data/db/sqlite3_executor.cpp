/*
 * Forwards executor calls to one shared SqliteConnection and keeps no state besides that pointer.
 * Raw calls use the connection's plain methods, while stored calls use its separate stored
 * variants. Writes run first and then ask the same connection for the row id or the change count.
 */
#include "data/db/sqlite3_executor.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_off_thread_commit.h"
#include "data/sqlite/user_sql_check.h"

#include <sqlite3.h>

Sqlite3Executor::Sqlite3Executor(std::shared_ptr<SqliteConnection> connection) : m_connection(std::move(connection)) {}

Sqlite3Executor::Sqlite3Executor(const SqliteDb& db) : Sqlite3Executor(db.connection()) {}

SqlRows Sqlite3Executor::rawQuery(const QString& sql, const SqlArgs& args) { return m_connection->query(sql, args); }

SqlTable Sqlite3Executor::rawQueryTable(const QString& sql, const SqlArgs& args) {
    return m_connection->queryTable(sql, args);
}

qint64 Sqlite3Executor::rawInsert(const QString& sql, const SqlArgs& args) {
    m_connection->execute(sql, args);
    // Read straight after the statement, since a later insert on this connection would replace the
    // id.
    return m_connection->lastInsertRowId();
}

qint64 Sqlite3Executor::rawUpdate(const QString& sql, const SqlArgs& args) {
    m_connection->execute(sql, args);
    return m_connection->changes();
}

qint64 Sqlite3Executor::rawDelete(const QString& sql, const SqlArgs& args) { return rawUpdate(sql, args); }

void Sqlite3Executor::commitLongTransaction() { m_connection->commitDeferringCheckpoint(); }

QCoro::Task<> Sqlite3Executor::commitLongTransactionOffThread() {
    // Held by the frame: the connection must outlive the worker's COMMIT.
    const std::shared_ptr<SqliteConnection> connection = m_connection;
    co_await SqliteOffThreadCommit::run(connection);
}

SqlRows Sqlite3Executor::storedQuery(const QString& sql, const SqlArgs& args) {
    return m_connection->queryStored(sql, args);
}

SqlTable Sqlite3Executor::storedQueryTable(const QString& sql, const SqlArgs& args) {
    return m_connection->queryTableStored(sql, args);
}

qint64 Sqlite3Executor::storedUpdate(const QString& sql, const SqlArgs& args) {
    m_connection->executeStored(sql, args);
    return m_connection->changes();
}

void Sqlite3Executor::checkUserExpression(const QString& expression, const QString& tableName) {
    UserSqlCheck::checkExpression(*m_connection, expression, tableName);
}

std::shared_ptr<const TableSchema> Sqlite3Executor::schemaOf(const QString& table) {
    return m_connection->schemaOf(table);
}

// The pointer leads into the connection, so it must not be kept longer than the connection lives.
StructureWriteGuard* Sqlite3Executor::structureWriteGuard() { return &m_connection->structureWrites(); }

bool Sqlite3Executor::canBeginImmediate() {
    // SQLite refuses a BEGIN inside an open transaction. sqlite3_db_readonly gives 0 only for a
    // writable database (1 is read-only, -1 an unknown name). On false, withTransaction falls back
    // to a savepoint.
    return !m_connection->inTransaction() && sqlite3_db_readonly(m_connection->handle(), "main") == 0;
}
