#pragma once

#include "data/db/db_executor.h"
#include "data/db/sqlite3_executor.h"

#include <QString>

#include <memory>
#include <unordered_map>

class SqliteStatement;

// The record repository's executor: a Sqlite3Executor that keeps the
// statements it runs with arguments prepared, so that a write costs binding
// and stepping rather than parsing its SQL again. Statements without
// arguments (scripts, savepoints, schema work) go straight to the wrapped
// executor. Borrows the connection like every executor; once the database is
// disposed every call fails with a state error.
class EntityRepoExecutor : public DbExecutor {
public:
    // Prepared statements kept at most; the least recently used goes first.
    static constexpr int kCacheCapacity = 48;

    explicit EntityRepoExecutor(Sqlite3Executor inner);
    ~EntityRepoExecutor() override;
    EntityRepoExecutor(const EntityRepoExecutor&) = delete;
    EntityRepoExecutor& operator=(const EntityRepoExecutor&) = delete;

    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override;
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override;
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override;
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override;

    Sqlite3Executor& inner() { return m_inner; }

private:
    struct Entry;
    // The prepared statement of `sql`, bound to `args`; none when the text
    // is not a single statement (the wrapped executor then handles it).
    SqliteStatement* prepared(const QString& sql, const SqlArgs& args);
    void run(const QString& sql, const SqlArgs& args);

    Sqlite3Executor m_inner;
    std::unordered_map<QString, std::unique_ptr<Entry>> m_cache;
    quint64 m_useClock = 0;
};
