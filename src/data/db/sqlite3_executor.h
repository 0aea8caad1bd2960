#pragma once

#include "data/db/db_executor.h"

#include <memory>

class SqliteConnection;
class SqliteDb;

// The executor over the connection of an open SqliteDb. It borrows the
// connection: it never opens or closes it, and once the SqliteDb is disposed
// every call fails with a state error. Cheap to make; make one where needed.
class Sqlite3Executor : public DbExecutor {
public:
    explicit Sqlite3Executor(std::shared_ptr<SqliteConnection> connection);
    explicit Sqlite3Executor(const SqliteDb& db);

    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override;
    SqlTable rawQueryTable(const QString& sql, const SqlArgs& args = {}) override;
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override;
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override;
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override;
    void commitLongTransaction() override;
    QCoro::Task<> commitLongTransactionOffThread() override;
    SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) override;
    SqlTable storedQueryTable(const QString& sql, const SqlArgs& args = {}) override;
    qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) override;
    void checkUserExpression(const QString& expression, const QString& tableName) override;
    std::shared_ptr<const TableSchema> schemaOf(const QString& table) override;

    bool canBeginImmediate() override;
    StructureWriteGuard* structureWriteGuard() override;
    const std::shared_ptr<SqliteConnection>& connection() const { return m_connection; }

private:
    std::shared_ptr<SqliteConnection> m_connection;
};
