#pragma once

#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "data/sqlite/table_schema.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class StructureWriteGuard;

// The interface through which every repository reads and writes. SQL uses
// `?` placeholders bound in order. With an empty argument list the write
// operations run the whole text as a script (several statements separated by
// ";"); with arguments the text must hold exactly one statement.
// Transactions are the statements "BEGIN;", "COMMIT;" and "ROLLBACK;" sent
// through rawUpdate (or withTransaction() for nestable ones).
class DbExecutor {
public:
    virtual ~DbExecutor() = default;

    // Runs the first statement of `sql`; all its rows in order.
    virtual SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) = 0;
    // As rawQuery, in the compact table form for large results.
    virtual SqlTable rawQueryTable(const QString& sql, const SqlArgs& args = {}) {
        return SqlTable::fromRows(rawQuery(sql, args));
    }
    // Runs `sql`; the connection's last insert row id afterwards.
    virtual qint64 rawInsert(const QString& sql, const SqlArgs& args) = 0;
    // Runs `sql`; the connection's change count afterwards.
    virtual qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) = 0;
    // As rawUpdate.
    virtual qint64 rawDelete(const QString& sql, const SqlArgs& args) = 0;
    // Commits the transaction of a long write job (thousands of rows): as
    // rawUpdate("COMMIT;"), where the connection can, without copying the
    // write-ahead log back into the file on the calling thread.
    virtual void commitLongTransaction() { rawUpdate(QStringLiteral("COMMIT;")); }
    // The same, awaited in the caller's event loop: where the connection can,
    // the COMMIT runs on a worker thread; elsewhere it runs here.
    virtual QCoro::Task<> commitLongTransactionOffThread() {
        commitLongTransaction();
        co_return;
    }

    // As rawQuery, rawQueryTable and rawUpdate, for SQL that comes from a
    // database file (formulas, joins, rule conditions, action steps, bulk
    // expressions): confined to reading and to writing rows of ordinary
    // tables (SqlAuthorizer); anything else fails before it runs.
    virtual SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) = 0;
    virtual SqlTable storedQueryTable(const QString& sql, const SqlArgs& args = {}) {
        return SqlTable::fromRows(storedQuery(sql, args));
    }
    virtual qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) = 0;
    // Checks an SQL expression a user wrote over the rows of `tableName`
    // (UserSqlCheck::checkExpression); fails with the reason.
    virtual void checkUserExpression(const QString& expression, const QString& tableName) = 0;

    // True when a unit of work begun now (withTransaction) may take the
    // write lock at once: the connection can write and has no transaction
    // open. Executors that cannot tell answer false; the unit then begins as
    // a deferred transaction.
    virtual bool canBeginImmediate() { return false; }

    // The structure guard of the connection underneath (SqliteConnection::
    // structureWrites); null for executors over no connection of their own.
    virtual StructureWriteGuard* structureWriteGuard() { return nullptr; }

    // The description of `table` in the main schema. Executors over a
    // connection answer from the connection's cache (SqliteConnection::
    // schemaOf); this default reads it afresh through rawQuery.
    virtual std::shared_ptr<const TableSchema> schemaOf(const QString& table) {
        return std::make_shared<const TableSchema>(
            TableSchema::read([this](const QString& sql, const SqlArgs& args) { return rawQuery(sql, args); }, table));
    }
};
