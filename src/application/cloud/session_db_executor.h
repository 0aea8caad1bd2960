/*
 * Puts a check in front of a Sqlite3Executor, so that work of a closed session stops before it
 * reaches the database. The operations share one shape: call the guard, then hand the arguments on
 * and return the inner result. The guard stops a call by throwing, and structureWriteGuard() alone
 * goes past it.
 */
#pragma once

#include "data/db/db_executor.h"
#include "data/db/sqlite3_executor.h"

#include <functional>

// The cloud sync service's executor: before each operation it asks its guard,
// which fails with "Cloud database session is closed" once the service has
// been disposed; otherwise the call goes unchanged to the wrapped executor.
class SessionDbExecutor : public DbExecutor {
public:
    // The guard must hold a callable, since calling an empty std::function throws
    // std::bad_function_call. Whatever it captures must stay valid as long as this executor is
    // used.
    SessionDbExecutor(Sqlite3Executor inner, std::function<void()> guard)
        : m_inner(std::move(inner)), m_guard(std::move(guard)) {}

    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override {
        // Asked anew at each call and never remembered, so a session closed between two calls
        // stops the second one. An override added later has to ask as well.
        m_guard();
        return m_inner.rawQuery(sql, args);
    }
    SqlTable rawQueryTable(const QString& sql, const SqlArgs& args = {}) override {
        m_guard();
        return m_inner.rawQueryTable(sql, args);
    }
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override {
        m_guard();
        return m_inner.rawInsert(sql, args);
    }
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override {
        m_guard();
        return m_inner.rawUpdate(sql, args);
    }
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override {
        m_guard();
        return m_inner.rawDelete(sql, args);
    }

    SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) override {
        m_guard();
        return m_inner.storedQuery(sql, args);
    }
    SqlTable storedQueryTable(const QString& sql, const SqlArgs& args = {}) override {
        m_guard();
        return m_inner.storedQueryTable(sql, args);
    }
    qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) override {
        m_guard();
        return m_inner.storedUpdate(sql, args);
    }
    void checkUserExpression(const QString& expression, const QString& tableName) override {
        m_guard();
        m_inner.checkUserExpression(expression, tableName);
    }
    std::shared_ptr<const TableSchema> schemaOf(const QString& table) override {
        m_guard();
        return m_inner.schemaOf(table);
    }
    // Passes the inner pointer on without asking the guard.
    StructureWriteGuard* structureWriteGuard() override { return m_inner.structureWriteGuard(); }

private:
    Sqlite3Executor m_inner;
    std::function<void()> m_guard;
};
