#pragma once

#include "data/db/db_executor.h"
#include "data/db/sqlite3_executor.h"

#include <QString>

#include <functional>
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

    // Runs `body` as one unit, like withTransaction(): a savepoint that
    // commits when outermost and otherwise nests inside the caller's
    // transaction; when the body throws, its writes are undone before the
    // error is raised again. The savepoint statements are prepared once,
    // which matters when a caller makes 100k writes in one transaction.
    void atomically(const std::function<void()>& body);

private:
    struct Entry;
    // The prepared statement of `sql`, bound to `args`; none when the text
    // is not a single statement (the wrapped executor then handles it).
    Entry* prepared(const QString& sql, const SqlArgs& args);
    void run(const QString& sql, const SqlArgs& args);

    SqliteStatement& savepointStatement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

    Sqlite3Executor m_inner;
    std::unique_ptr<SqliteStatement> m_savepoint;
    std::unique_ptr<SqliteStatement> m_release;
    std::unique_ptr<SqliteStatement> m_rollback;
    std::unordered_map<QString, std::unique_ptr<Entry>> m_cache;
    quint64 m_useClock = 0;
};
