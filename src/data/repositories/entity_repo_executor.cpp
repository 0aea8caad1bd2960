/*
 * Runs parameterised SQL through a cache of prepared statements keyed by the exact SQL text.
 * rawQuery() and run() ask prepared() for a bound statement, step it and reset it on the way out;
 * when prepared() gives null, the wrapped executor does the work. atomically() wraps a callback in
 * a savepoint, using three statements held outside that cache. All of them share one connection,
 * whose row id and change count are read right after a write.
 */
#include "data/repositories/entity_repo_executor.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_statement.h"

#include <algorithm>
#include <tuple>

struct EntityRepoExecutor::Entry {
    std::unique_ptr<SqliteStatement> statement;
    // The result header, made once: the statements here name their result
    // columns, so the names stay the same across runs.
    std::shared_ptr<const SqlColumns> columns;
    // For each header column, the index of the statement column it is read from.
    std::vector<int> source;
    quint64 lastUse = 0;
    // False when the text holds more than one statement.
    bool single = true;
};

namespace {

// Resets a statement when its use ends, on every path, so that it holds no
// read lock and no bindings between uses.
class ResetOnExit {
public:
    explicit ResetOnExit(SqliteStatement& s) : m_s(s) {}
    ~ResetOnExit() { m_s.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    SqliteStatement& m_s;
};

bool onlySeparators(QByteArrayView tail) {
    // A comment after the last semicolon is neither, so such text goes to the wrapped executor.
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c == ';' || QChar::isSpace(c); });
}

}  // namespace

EntityRepoExecutor::EntityRepoExecutor(Sqlite3Executor inner) : m_inner(std::move(inner)) {}

// Defined here because the unique_ptr members need the complete Entry and SqliteStatement types to
// delete them.
EntityRepoExecutor::~EntityRepoExecutor() = default;

EntityRepoExecutor::Entry* EntityRepoExecutor::prepared(const QString& sql, const SqlArgs& args) {
    // Asked for on every call, even when the statement is cached, so that a disposed database
    // fails here.
    sqlite3* handle = m_inner.connection()->handle();
    if (args.empty()) return nullptr;
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        if (m_cache.size() >= static_cast<size_t>(kCacheCapacity)) {
            // At 48 entries the one with the smallest lastUse goes, found by a scan of the whole
            // map. A call may thus destroy another text's entry, so pointers to entries must not
            // be kept across calls.
            auto oldest = std::min_element(m_cache.begin(), m_cache.end(),
                                           [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
            m_cache.erase(oldest);
        }
        auto entry = std::make_unique<Entry>();
        const QByteArray utf8 = sql.toUtf8();
        QByteArrayView tail;
        entry->statement = std::make_unique<SqliteStatement>(handle, utf8, &tail);
        entry->single = !entry->statement->isEmpty() && onlySeparators(tail);
        if (entry->single) std::tie(entry->columns, entry->source) = entry->statement->distinctColumns();
        it = m_cache.emplace(sql, std::move(entry)).first;
    }
    Entry& entry = *it->second;
    entry.lastUse = ++m_useClock;
    // Text with several statements is cached as well, so later calls learn this without parsing it
    // again.
    if (!entry.single) return nullptr;
    entry.statement->bindAll(args);
    return &entry;
}

SqlRows EntityRepoExecutor::rawQuery(const QString& sql, const SqlArgs& args) {
    Entry* entry = prepared(sql, args);
    if (!entry) return m_inner.rawQuery(sql, args);
    SqliteStatement& stmt = *entry->statement;
    ResetOnExit reset(stmt);
    SqlRows rows;
    while (stmt.step()) {
        std::vector<SqlValue> values;
        values.reserve(entry->source.size());
        for (int col : entry->source) values.push_back(stmt.column(col));
        rows.emplace_back(entry->columns, std::move(values));
    }
    return rows;
}

void EntityRepoExecutor::run(const QString& sql, const SqlArgs& args) {
    Entry* entry = prepared(sql, args);
    if (!entry) {
        m_inner.rawUpdate(sql, args);
        return;
    }
    ResetOnExit reset(*entry->statement);
    entry->statement->run();
}

qint64 EntityRepoExecutor::rawInsert(const QString& sql, const SqlArgs& args) {
    run(sql, args);
    return m_inner.connection()->lastInsertRowId();
}

qint64 EntityRepoExecutor::rawUpdate(const QString& sql, const SqlArgs& args) {
    run(sql, args);
    return m_inner.connection()->changes();
}

qint64 EntityRepoExecutor::rawDelete(const QString& sql, const SqlArgs& args) { return rawUpdate(sql, args); }

SqliteStatement& EntityRepoExecutor::savepointStatement(std::unique_ptr<SqliteStatement>& slot, const char* sql) {
    sqlite3* handle = m_inner.connection()->handle();
    if (!slot) slot = std::make_unique<SqliteStatement>(handle, QByteArrayView(sql));
    return *slot;
}

void EntityRepoExecutor::atomically(const std::function<void()>& body) {
    // One name serves every level: RELEASE and ROLLBACK TO act on the most
    // recent savepoint of that name, which is always this call's own.
    SqliteStatement& savepoint = savepointStatement(m_savepoint, "SAVEPOINT entity_repo_write");
    {
        // Reset before the body starts, since a nested atomically() runs this same statement.
        ResetOnExit reset(savepoint);
        savepoint.run();
    }
    try {
        body();
        // This stays inside the try, so a RELEASE that fails is rolled back like a failed body.
        SqliteStatement& release = savepointStatement(m_release, "RELEASE entity_repo_write");
        ResetOnExit reset(release);
        release.run();
    } catch (...) {
        try {
            SqliteStatement& rollback = savepointStatement(m_rollback, "ROLLBACK TO entity_repo_write");
            {
                ResetOnExit reset(rollback);
                rollback.run();
            }
            // ROLLBACK TO undoes the writes but leaves the savepoint open; releasing it closes
            // this level, and the transaction too when it is the outermost.
            SqliteStatement& release = savepointStatement(m_release, "RELEASE entity_repo_write");
            ResetOnExit reset(release);
            release.run();
        } catch (...) {
            // The body's failure is the one reported.
        }
        throw;
    }
}
