#include "data/sqlite/sqlite_connection.h"

#include "core/async/timer_clock.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/background_checkpoint.h"
#include "data/sqlite/bounded_printf.h"
#include "data/sqlite/connection_lending.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_callback.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_statement.h"
#include "data/sqlite/storage_lost_error.h"
#include "data/sqlite/stored_sql_memory.h"
#include "data/sqlite/stored_sql_stopped.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// Virtual-machine steps between two looks at the interrupt check and the
// budget: a clock read per this many steps costs nothing measurable.
constexpr int kProgressSteps = 1000;

std::atomic<TimerClock*> g_storedSqlClock{nullptr};

qint64 storedSqlNow() {
    TimerClock* clock = g_storedSqlClock.load();
    return (clock ? *clock : TimerClock::system()).nowMs();
}

// The first column of the first row of a kept statement (0 without a row);
// the statement is reset afterwards.
qint64 firstInteger(SqliteStatement& stmt) {
    const SqliteStatement::ResetGuard reset(stmt);
    return stmt.step() ? sqlite3_column_int64(stmt.handle(), 0) : 0;
}

}  // namespace

int BoundedPrintf::openScratch(sqlite3** handle) {
    const int rc = sqlite3_open_v2(":memory:", handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK || !*handle) return rc;
    sqlite3_limit(*handle, SQLITE_LIMIT_LENGTH, SqliteConnection::kMaxValueBytes);
    sqlite3_limit(*handle, SQLITE_LIMIT_SQL_LENGTH, SqliteConnection::kMaxValueBytes);
    sqlite3_limit(*handle, SQLITE_LIMIT_ATTACHED, 0);
    return rc;
}

int SqliteConnection::openHandle(const char* filename, int flags, sqlite3** handle) {
    StoredSqlMemory::install();
    const int rc = sqlite3_open_v2(filename, handle, flags, nullptr);
    if (rc != SQLITE_OK || !*handle) return rc;
    BoundedPrintf::install(*handle);
    sqlite3_limit(*handle, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(*handle, SQLITE_LIMIT_SQL_LENGTH, kMaxValueBytes);
    // No part of the system attaches databases but the maintenance
    // connection, which raises this itself; refusing ATTACH keeps SQL stored
    // in files from elsewhere from writing files outside the database.
    sqlite3_limit(*handle, SQLITE_LIMIT_ATTACHED, 0);
    // A file's own triggers never run: they would write, with the program's
    // own writes, whatever they say (other records, the change log, the
    // settings), past every check of what a write reaches. The program makes
    // none and relies on none; foreign-key actions and RETURNING clauses are
    // not triggers of the file and still run. A trigger can still be created
    // (a copy of a file keeps the file's triggers as stored text). Functions
    // and virtual tables the file's schema uses must be harmless ones, and
    // the file's structure may be changed only by SQL, not by writing
    // SQLite's own records of it.
    if (!configureHandle(*handle)) return SQLITE_ERROR;
    return rc;
}

bool SqliteConnection::configureHandle(sqlite3* handle) {
    int triggers = 1;
    int trusted = 1;
    int defensive = 0;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers) == SQLITE_OK &&
           sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) == SQLITE_OK &&
           sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) == SQLITE_OK && triggers == 0 &&
           trusted == 0 && defensive == 1;
}

bool SqliteConnection::fileTriggersRun(sqlite3* handle) {
    int triggers = 1;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers) != SQLITE_OK || triggers != 0;
}

TimerClock* SqliteConnection::setStoredSqlClock(TimerClock* clock) { return g_storedSqlClock.exchange(clock); }

// Marks the connection as running one evaluation of stored SQL, with a
// deadline read now that nothing moves later; a nested evaluation ends no
// later than the one around it, which gets its own budget back.
class SqliteConnection::StoredEvaluation {
public:
    explicit StoredEvaluation(SqliteConnection& connection) : m_connection(connection), m_outer(connection.m_budget) {
        m_budget.deadlineMs = storedSqlNow() + kStoredSqlBudgetMs;
        if (m_outer) m_budget.deadlineMs = std::min(m_budget.deadlineMs, m_outer->deadlineMs);
        connection.m_budget = &m_budget;
    }
    ~StoredEvaluation() { m_connection.m_budget = m_outer; }
    StoredEvaluation(const StoredEvaluation&) = delete;
    StoredEvaluation& operator=(const StoredEvaluation&) = delete;

    // Runs `body`; a statement a budget stopped fails as StoredSqlStopped.
    template <typename Body>
    auto run(const QString& sql, Body body) {
        try {
            return body();
        } catch (const SqliteException& e) {
            if (m_memory.exceeded())
                throw StoredSqlStopped(sql, StoredSqlMemory::kBudgetBytes / (1024 * 1024),
                                       StoredSqlStopped::Budget::memory);
            if (m_budget.stopped && e.primaryCode() == SQLITE_INTERRUPT)
                throw StoredSqlStopped(sql, kStoredSqlBudgetMs / 1000);
            throw;
        }
    }

private:
    SqliteConnection& m_connection;
    Budget* m_outer;
    Budget m_budget;
    StoredSqlMemory::Scope m_memory;
};

SqliteConnection::SqliteConnection(sqlite3* handle) : m_handle(handle) {
    // Installed once: setting an authorizer expires every prepared statement.
    if (m_handle) m_authorizer.install(m_handle);
    installRollbackHook();
    installProgressHandler();
}

void SqliteConnection::installProgressHandler() {
    if (m_handle) sqlite3_progress_handler(m_handle, kProgressSteps, &SqliteConnection::onProgress, this);
}

int SqliteConnection::onProgress(void* self) {
    // A check that fails stops the statement.
    return SqliteCallback::run(1, [self] {
        auto* connection = static_cast<SqliteConnection*>(self);
        if (connection->m_interruptCheck && connection->m_interruptCheck()) return 1;
        Budget* budget = connection->m_budget;
        if (!budget) return 0;
        // Rows read or written do not move the deadline: an evaluation that
        // yields a row now and then after long work is stopped like one that
        // yields none.
        if (storedSqlNow() < budget->deadlineMs) return 0;
        budget->stopped = true;
        return 1;
    });
}

SqliteConnection::InterruptCheck SqliteConnection::setInterruptCheck(InterruptCheck check) {
    std::swap(m_interruptCheck, check);
    return check;
}

SqliteConnection::~SqliteConnection() { close(); }

sqlite3* SqliteConnection::handle() const {
    // Lent to a worker for a long write job's COMMIT: wait for it, never run
    // beside it on the same handle.
    ConnectionLending::waitWhileLent(this);
    if (m_lost) throw StorageLostError();
    if (!m_handle) throw StateError(QStringLiteral("Database connection is closed"));
    if (m_reopenDue && !m_reopening && !m_faultInCallerTransaction && sqlite3_get_autocommit(m_handle) != 0) {
        // The connection object stays the same for everyone who holds it;
        // only its handle is replaced.
        const_cast<SqliteConnection*>(this)->reopen();
    }
    return m_handle;
}

void SqliteConnection::reopen() {
    m_reopenDue = false;
    m_reopening = true;
    m_statements.clear();
    m_storedStatements.clear();
    // Statements prepared elsewhere (a running export) keep the old handle
    // alive until they are finalized; they fail on it as they would have.
    RowChangeCapture::Scope::endAllOn(m_handle);
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    try {
        m_handle = m_reopener();
        m_authorizer.install(m_handle);
        installRollbackHook();
        installProgressHandler();
        installRowListener();
        m_schemas.clear();
        if (m_handleSetup) m_handleSetup(*this);
        // The new handle's data version starts afresh: readings cached
        // against the old one must be taken again.
        ++m_watchedWrites;
    } catch (...) {
        if (m_handle) {
            m_statements.clear();
            m_storedStatements.clear();
            sqlite3_close_v2(m_handle);
            m_handle = nullptr;
        }
        m_reopening = false;
        m_lost = true;
        if (m_lostHandler) m_lostHandler();
        throw StorageLostError();
    }
    m_reopening = false;
}

void SqliteConnection::noteFailure(int extendedCode) {
    // An off-thread COMMIT ends the caller's transaction, committed or not.
    noteFault(extendedCode, false);
}

void SqliteConnection::noteFault(int extendedCode, bool callerTransactionOpen) {
    if (!m_reopener || m_reopening || !SqliteException::isStorageFault(extendedCode)) return;
    // Stored SQL past its memory budget: the handle is sound.
    if ((extendedCode & 0xff) == SQLITE_NOMEM && StoredSqlMemory::exceededOnThisThread()) return;
    m_reopenDue = true;
    if (callerTransactionOpen) m_faultInCallerTransaction = true;
}

void SqliteConnection::noteTransactionEnd(const QString& sql) {
    if (!m_faultInCallerTransaction || !m_handle || sqlite3_get_autocommit(m_handle) == 0) return;
    // COMMIT, END, ROLLBACK (not ROLLBACK TO a savepoint) or RELEASE, run or
    // failed, with no transaction open afterwards: the caller's transaction
    // is over.
    static const QRegularExpression ending(
        QStringLiteral("^\\s*(COMMIT|END|RELEASE|ROLLBACK(?!\\s+(TRANSACTION\\s+)?TO\\b))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (ending.match(sql).hasMatch()) m_faultInCallerTransaction = false;
}

template <typename Body>
auto SqliteConnection::guarded(const QString& sql, Body body) {
    if (m_structure.linkStale()) refreshStructureLink();
    m_structure.clearRefusal();
    const bool callerTransactionOpen = m_handle && sqlite3_get_autocommit(m_handle) == 0;
    noteRollback(sql);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            noteTransactionEnd(sql);
        } else {
            auto result = body();
            noteTransactionEnd(sql);
            return result;
        }
    } catch (const SqliteException& e) {
        noteFault(e.extendedCode(), callerTransactionOpen);
        noteTransactionEnd(sql);
        raiseStructureRefusal(e.extendedCode());
        throw;
    }
}

void SqliteConnection::setStructureWritePolicy(std::shared_ptr<const StructureWritePolicy> policy) {
    m_structure.setPolicy(std::move(policy));
    installRowListener();
}

void SqliteConnection::refreshStructureLink() {
    if (m_readingStructureLink) return;
    m_readingStructureLink = true;
    std::optional<QString> name;
    bool stale = false;
    try {
        // A file without app_meta has no link.
        if (!query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'app_meta';")).empty()) {
            const SqlRows rows =
                query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'cloud_db_name' LIMIT 1;"));
            const QString text = rows.empty() ? QString() : rows.front().at(0).toText().trimmed();
            if (!text.isEmpty()) name = text;
        }
    } catch (...) {
        // Asked again before the next statement, which most likely fails
        // the same way.
        stale = true;
    }
    m_readingStructureLink = false;
    m_structure.setLink(std::move(name), stale);
}

void SqliteConnection::raiseStructureRefusal(int extendedCode) const {
    if (extendedCode == SQLITE_CONSTRAINT_COMMITHOOK && m_structure.refusal()) throw StateError(*m_structure.refusal());
}

int SqliteConnection::onCommit(void* self) {
    // Decides from what the guard holds, runs no SQL; a commit that cannot
    // be decided is rolled back. Listeners hear only commits let through.
    return SqliteCallback::run(1, [self] {
        auto* connection = static_cast<SqliteConnection*>(self);
        if (connection->m_structure.refuseCommit()) return 1;
        for (const CommitListener& listener : connection->m_commitListeners) listener();
        return 0;
    });
}

void SqliteConnection::commitDeferringCheckpoint() {
    const qint64 pages = pauseAutoCheckpoint();
    try {
        execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        resumeAutoCheckpoint(pages, false);
        throw;
    }
    resumeAutoCheckpoint(pages, true);
}

qint64 SqliteConnection::pauseAutoCheckpoint() {
    const SqlRows current = query(QStringLiteral("PRAGMA wal_autocheckpoint;"));
    const qint64 pages = current.empty() ? 1000 : current.front().at(0).toInteger().value_or(1000);
    execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
    return pages;
}

void SqliteConnection::resumeAutoCheckpoint(qint64 pages, bool committed) {
    execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1;").arg(pages));
    if (!committed || pages <= 0) return;
    const char* file = sqlite3_db_filename(m_handle, "main");
    if (file && *file) BackgroundCheckpoint::start(QString::fromUtf8(file), m_encrypted);
}

void SqliteConnection::close() {
    ConnectionLending::waitWhileLent(this);
    if (!m_handle) return;
    m_statements.clear();
    m_storedStatements.clear();
    RowChangeCapture::Scope::endAllOn(m_handle);
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

std::unique_ptr<SqliteStatement> SqliteConnection::prepareStored(QByteArrayView sql, QByteArrayView* tail) {
    sqlite3* db = handle();
    const SqlAuthorizer::Scope confined(m_authorizer);
    m_authorizer.beginPrepare();
    std::unique_ptr<SqliteStatement> stmt;
    try {
        stmt = std::make_unique<SqliteStatement>(db, sql, tail);
    } catch (const SqliteException&) {
        if (!m_authorizer.refused().isEmpty()) throw StateError(SqlAuthorizer::refusalMessage(m_authorizer.refused()));
        throw;
    }
    m_authorizer.finishPrepare(stmt->handle());
    return stmt;
}

std::unique_ptr<SqliteStatement> SqliteConnection::prepareChecked(QByteArrayView sql, const SqlCheckRule& rule,
                                                                  QByteArrayView* tail) {
    sqlite3* db = handle();
    const SqlAuthorizer::CheckScope confined(m_authorizer, rule);
    m_authorizer.beginPrepare();
    try {
        return std::make_unique<SqliteStatement>(db, sql, tail);
    } catch (const SqliteException&) {
        if (!m_authorizer.refused().isEmpty())
            throw ArgumentError(QStringLiteral("not authorized: ") + m_authorizer.refused());
        throw;
    }
}

bool SqliteConnection::storedTextInsertsOrDeletes(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView rest(utf8);
    while (!rest.isEmpty()) {
        QByteArrayView tail;
        const auto stmt = prepareStored(rest, &tail);
        if (!stmt->isEmpty() && m_authorizer.insertedOrDeleted()) return true;
        if (tail.size() >= rest.size()) break;
        rest = tail;
    }
    return false;
}

std::unique_ptr<SqliteStatement> SqliteConnection::newStatement(QByteArrayView sql, QByteArrayView* tail, bool stored) {
    if (stored) return prepareStored(sql, tail);
    return std::make_unique<SqliteStatement>(handle(), sql, tail);
}

SqliteStatement& SqliteConnection::prepared(const QString& sql, bool stored) {
    SqliteStatementCache& cache = stored ? m_storedStatements : m_statements;
    handle();
    if (SqliteStatement* cached = cache.find(sql)) return *cached;
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView tail;
    auto stmt = newStatement(utf8, &tail, stored);
    if (!isBlankSql(tail)) throw ArgumentError(QStringLiteral("Only one statement may be run with arguments"));
    return cache.insert(sql, std::move(stmt));
}

void SqliteConnection::execute(const QString& sql, const SqlArgs& args) { run(sql, args, false); }

void SqliteConnection::executeStored(const QString& sql, const SqlArgs& args) {
    StoredEvaluation evaluation(*this);
    evaluation.run(sql, [&] { executeStoredUnbudgeted(sql, args); });
}

void SqliteConnection::executeStoredUnbudgeted(const QString& sql, const SqlArgs& args) {
    const SqlAuthorizer::Scope confined(m_authorizer);
    // A kept statement is prepared anew as it runs when the schema changed
    // since (a trigger was added): a refusal then fails its step, and is
    // named as one at its prepare would be.
    m_authorizer.beginPrepare();
    try {
        run(sql, args, true);
    } catch (const SqliteException& e) {
        if (e.primaryCode() == SQLITE_AUTH && !m_authorizer.refused().isEmpty())
            throw StateError(SqlAuthorizer::refusalMessage(m_authorizer.refused()));
        throw;
    }
}

void SqliteConnection::run(const QString& sql, const SqlArgs& args, bool stored) {
    guarded(sql, [&] { runUnguarded(sql, args, stored); });
}

void SqliteConnection::runUnguarded(const QString& sql, const SqlArgs& args, bool stored) {
    if (!args.empty()) {
        SqliteStatement& stmt = prepared(sql, stored);
        const SqliteStatement::ResetGuard reset(stmt);
        stmt.bindAll(args);
        stmt.run();
        return;
    }
    // A single statement without arguments (BEGIN, SAVEPOINT, RELEASE, ...)
    // is kept prepared like one with arguments; a script runs statement by
    // statement.
    handle();
    SqliteStatementCache& cache = stored ? m_storedStatements : m_statements;
    if (SqliteStatement* cached = cache.find(sql)) {
        const SqliteStatement::ResetGuard reset(*cached);
        cached->bindAll(args);
        cached->run();
        return;
    }
    if (sql.contains(QLatin1String("ROLLBACK"), Qt::CaseInsensitive)) ++m_rollbacks;
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView rest(utf8);
    bool first = true;
    while (!rest.isEmpty()) {
        QByteArrayView tail;
        auto stmt = newStatement(rest, &tail, stored);
        if (first && !stmt->isEmpty() && isBlankSql(tail)) {
            SqliteStatement& kept = cache.insert(sql, std::move(stmt));
            const SqliteStatement::ResetGuard reset(kept);
            kept.bindAll(args);
            kept.run();
            return;
        }
        first = false;
        if (!stmt->isEmpty()) {
            stmt->bindAll(args);
            stmt->run();
        }
        if (tail.size() >= rest.size()) break;
        rest = tail;
    }
}

template <typename Read>
auto SqliteConnection::withQuery(const QString& sql, const SqlArgs& args, Read read, bool stored) {
    return guarded(sql, [&] { return withQueryUnguarded(sql, args, read, stored); });
}

template <typename Read>
auto SqliteConnection::withQueryUnguarded(const QString& sql, const SqlArgs& args, Read read, bool stored) {
    if (args.empty()) {
        // Only the first statement runs; the rest of the text is ignored.
        const QByteArray utf8 = sql.toUtf8();
        const auto stmt = newStatement(utf8, nullptr, stored);
        stmt->bindAll(args);  // a statement with placeholders needs arguments
        return read(*stmt);
    }
    SqliteStatement& stmt = prepared(sql, stored);
    const SqliteStatement::ResetGuard reset(stmt);
    stmt.bindAll(args);
    return read(stmt);
}

SqlRows SqliteConnection::query(const QString& sql, const SqlArgs& args) {
    return withQuery(sql, args, [](SqliteStatement& stmt) { return readAll(stmt); }, false);
}

SqlTable SqliteConnection::queryTable(const QString& sql, const SqlArgs& args) {
    return withQuery(sql, args, [](SqliteStatement& stmt) { return readTable(stmt); }, false);
}

SqlRows SqliteConnection::queryStored(const QString& sql, const SqlArgs& args) {
    StoredEvaluation evaluation(*this);
    const SqlAuthorizer::Scope confined(m_authorizer);
    return evaluation.run(sql, [&] {
        return withQuery(sql, args, [](SqliteStatement& stmt) { return readAll(stmt); }, true);
    });
}

SqlTable SqliteConnection::queryTableStored(const QString& sql, const SqlArgs& args) {
    StoredEvaluation evaluation(*this);
    const SqlAuthorizer::Scope confined(m_authorizer);
    return evaluation.run(sql, [&] {
        return withQuery(sql, args, [](SqliteStatement& stmt) { return readTable(stmt); }, true);
    });
}

SqlRows SqliteConnection::readAll(SqliteStatement& stmt) {
    SqlRows rows;
    if (stmt.isEmpty()) return rows;
    // The column header is read after the first step: a reused statement is
    // prepared again there when the schema changed since its last run.
    if (!stmt.step()) return rows;
    auto [columns, source] = stmt.distinctColumns();
    do {
        std::vector<SqlValue> values;
        values.reserve(source.size());
        for (int col : source) values.push_back(stmt.column(col));
        rows.emplace_back(columns, std::move(values));
    } while (stmt.step());
    return rows;
}

SqlTable SqliteConnection::readTable(SqliteStatement& stmt) {
    if (stmt.isEmpty() || !stmt.step()) return {};
    auto [columns, source] = stmt.distinctColumns();
    SqlTable::Builder table(std::move(columns));
    sqlite3_stmt* s = stmt.handle();
    do {
        for (int col : source) {
            switch (sqlite3_column_type(s, col)) {
            case SQLITE_INTEGER: table.appendInteger(sqlite3_column_int64(s, col)); break;
            case SQLITE_FLOAT: table.appendReal(sqlite3_column_double(s, col)); break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
                table.appendText(text, sqlite3_column_bytes(s, col));
                break;
            }
            case SQLITE_BLOB: {
                const auto* data = static_cast<const char*>(sqlite3_column_blob(s, col));
                table.appendBlob(data, sqlite3_column_bytes(s, col));
                break;
            }
            default: table.appendNull(); break;
            }
        }
        table.endRow();
    } while (stmt.step());
    return table.finish();
}

qint64 SqliteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }

qint64 SqliteConnection::changes() const { return sqlite3_changes64(handle()); }

qint64 SqliteConnection::totalChanges() const { return sqlite3_total_changes64(handle()); }

bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(handle()) == 0; }

qint64 SqliteConnection::dataVersion() {
    const QString sql = QStringLiteral("PRAGMA data_version;");
    return guarded(sql, [&] { return firstInteger(prepared(sql, false)); });
}

qint64 SqliteConnection::schemaVersion() {
    const QString sql = QStringLiteral("PRAGMA main.schema_version;");
    return guarded(sql, [&] { return firstInteger(prepared(sql, false)); });
}

std::shared_ptr<const TableSchema> SqliteConnection::schemaOf(const QString& table) {
    return m_schemas.schemaOf(
        table,
        [this] {
            return TableSchemaCache::Stamp{schemaVersion(), m_rollbacks};
        },
        [this](const QString& sql, const SqlArgs& args) { return query(sql, args); });
}

void SqliteConnection::installRollbackHook() {
    // The connection is neither copied nor moved, so `this` stays valid for
    // the life of the handle.
    if (!m_handle) return;
    sqlite3_rollback_hook(m_handle, &SqliteConnection::onRollback, this);
    sqlite3_commit_hook(m_handle, &SqliteConnection::onCommit, this);
}

void SqliteConnection::onRollback(void* self) {
    SqliteCallback::run([self] {
        auto* connection = static_cast<SqliteConnection*>(self);
        ++connection->m_rollbacks;
        connection->m_structure.noteRollback();
    });
}

void SqliteConnection::noteRollback(const QString& sql) {
    // A ROLLBACK TO a savepoint may undo a schema change without the
    // rollback hook hearing of it. Only the first word is looked at here,
    // since this runs for every statement; scripts are searched whole where
    // they run (runUnguarded). A count too many only costs a fresh read of
    // the table descriptions.
    qsizetype start = 0;
    while (start < sql.size() && sql.at(start).isSpace()) ++start;
    if (QStringView(sql).sliced(start).startsWith(QLatin1String("ROLLBACK"), Qt::CaseInsensitive)) ++m_rollbacks;
}

void SqliteConnection::watchWrites(const QByteArray& tableName) {
    for (const QByteArray& watched : m_watchedTables) {
        if (sqlite3_stricmp(watched.constData(), tableName.constData()) == 0) return;
    }
    m_watchedTables.push_back(tableName);
    installRowListener();
}

void SqliteConnection::beginRowWatch(RowWatch* watch) {
    m_rowWatches.push_back(watch);
    installRowListener();
}

void SqliteConnection::endRowWatch(RowWatch* watch) {
    std::erase(m_rowWatches, watch);
    installRowListener();
}

void SqliteConnection::installRowListener() {
    // Every row written is heard through the pre-update hook, which SQLite
    // calls for tables of every kind (its update hook is never called for a
    // table without rowid), and only while someone listens: every other
    // write goes without its cost.
    if (!m_handle) return;
    const bool listening = m_structure.isActive() || !m_watchedTables.empty() || !m_rowWatches.empty();
    RowChangeCapture::setStandingListener(m_handle, listening ? &SqliteConnection::onRowWrite : nullptr, this);
}

void SqliteConnection::onRowWrite(void* self, int op, const char* database, const char* table, long long oldRowId,
                                  long long newRowId) {
    SqliteCallback::run([&] {
        auto* connection = static_cast<SqliteConnection*>(self);
        if (connection->m_structure.isActive() && database && std::strcmp(database, "main") == 0)
            connection->m_structure.noteRowWrite(op, table);
        for (RowWatch* watch : connection->m_rowWatches) {
            if (sqlite3_stricmp(watch->table.constData(), table) != 0) continue;
            // Only an update that keeps the watched row's rowid is its own.
            // A table without rowid gives 0 for every row: a change reported
            // so counts as another row's.
            if (op != SQLITE_UPDATE || oldRowId != watch->rowId || newRowId != watch->rowId || oldRowId == 0)
                watch->otherWrite = true;
        }
        for (const QByteArray& watched : connection->m_watchedTables) {
            if (sqlite3_stricmp(watched.constData(), table) == 0) {
                ++connection->m_watchedWrites;
                return;
            }
        }
    });
}
