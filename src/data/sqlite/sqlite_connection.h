#pragma once

#include "data/sqlite/row_write_report.h"
#include "data/sqlite/sql_authorizer.h"
#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "data/sqlite/sqlite_statement_cache.h"
#include "data/sqlite/structure_write_guard.h"
#include "data/sqlite/table_schema_cache.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct sqlite3;
class TimerClock;

// One open SQLite/SQLCipher connection, closed by close() or when the object
// goes away. Once closed, every use fails with a state error instead of
// touching a freed handle, so executors that outlive their database fail
// cleanly.
//
// Recovery after storage faults: once a statement failed with an I/O error,
// a full disk, damaged data or the cipher's "out of memory" (a page that did
// not decrypt), the library may keep the handle in an error state although
// the file is intact. The next use of the connection at a point where no
// transaction is open (neither in SQLite nor one its caller began and has
// not yet ended) then closes the handle and opens the file again through the
// reopener, underneath every executor and repository that holds the
// connection. When that open fails the connection stays closed, every use
// fails with StorageLostError, and the lost handler is told once.
class SqliteConnection {
public:
    // Opens the file again and returns a handle set up as the first one was;
    // fails by throwing.
    using Reopener = std::function<sqlite3*()>;

    // How long one evaluation of stored SQL may run, from its start; see
    // executeStored().
    static constexpr qint64 kStoredSqlBudgetMs = 10'000;
    // The largest text or BLOB value (and SQL text) any connection handles:
    // far above what records hold, far below what a runaway expression
    // could take (printf of a huge width, zeroblob, hex of it).
    static constexpr int kMaxValueBytes = 128 * 1024 * 1024;

    // The one place where handles are opened: sqlite3_open_v2 with the limits
    // every connection has (kMaxValueBytes, no attached files; a caller that
    // attaches raises that limit itself). Returns SQLite's result code;
    // `handle` is set as sqlite3_open_v2 sets it (also on failure, to be
    // closed by the caller).
    //
    // Every handle is also set up so that the triggers stored in a file
    // never run (ENABLE_TRIGGER off; only TEMP triggers, which no file can
    // hold, would), the file's schema is not trusted (trusted_schema off)
    // and SQLite's defensive mode is on. A handle that cannot be set up so
    // is refused (SQLITE_ERROR).
    static int openHandle(const char* filename, int flags, sqlite3** handle);
    // True when the triggers stored in the file would run on `handle`:
    // never on a handle from openHandle().
    static bool fileTriggersRun(sqlite3* handle);
    // The clock stored SQL's time budget is read from (the system clock
    // unless a test sets another); returns the one it replaces.
    static TimerClock* setStoredSqlClock(TimerClock* clock);

    explicit SqliteConnection(sqlite3* handle);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // The raw handle; fails when the connection is closed. Reopens a faulted
    // handle first (see above).
    sqlite3* handle() const;
    void close();

    // Recovery settings: how to open the file again, what to run on every
    // new handle after that (settings of the owner: pragmas, a progress
    // handler), and whom to tell, from the connection's thread, when the file
    // could not be opened again.
    void setReopener(Reopener reopener) { m_reopener = std::move(reopener); }
    void setHandleSetup(std::function<void(SqliteConnection&)> setup) { m_handleSetup = std::move(setup); }
    void setLostHandler(std::function<void()> handler) { m_lostHandler = std::move(handler); }
    const std::function<void()>& lostHandler() const { return m_lostHandler; }
    // Records a failure of a statement run on the handle outside this class
    // (an off-thread COMMIT, which ends its transaction either way).
    void noteFailure(int extendedCode);
    // True once a storage fault awaits a reopen.
    bool reopenDue() const { return m_reopenDue; }
    bool isLost() const { return m_lost; }

    // With no arguments runs every statement of `sql` as a script; with
    // arguments runs exactly one statement (text after it is an error). The
    // argument count must equal the placeholder count.
    void execute(const QString& sql, const SqlArgs& args = {});
    // Runs the first statement of `sql` and returns all its rows.
    SqlRows query(const QString& sql, const SqlArgs& args = {});
    // As query(), into the compact table form meant for large results.
    SqlTable queryTable(const QString& sql, const SqlArgs& args = {});

    // As execute(), query() and queryTable(), for SQL that comes from a
    // database file: every statement is prepared (and prepared anew after a
    // schema change) under the SqlAuthorizer, and is cached apart from the
    // connection's own statements, so a text prepared without confinement is
    // never reused here. A refused statement fails with "Stored SQL may not
    // run ..." before anything of it runs.
    //
    // Each call is one evaluation of stored SQL under a time budget: it is
    // stopped (StoredSqlStopped) once kStoredSqlBudgetMs have passed since
    // it started. Rows returned or written never extend it, so neither an
    // expression that computes for ever (a recursive CTE without end) nor
    // one that yields a row now and then after long work, or reads rows
    // for ever, runs past it. The program's own statements (execute(),
    // query()) have no budget. Each evaluation has a memory budget as well
    // (StoredSqlMemory): past it, it is stopped the same way.
    void executeStored(const QString& sql, const SqlArgs& args = {});
    SqlRows queryStored(const QString& sql, const SqlArgs& args = {});
    SqlTable queryTableStored(const QString& sql, const SqlArgs& args = {});
    // Prepares the first statement of `sql` under the SqlAuthorizer without
    // running it; `tail` receives the text after it.
    std::unique_ptr<SqliteStatement> prepareStored(QByteArrayView sql, QByteArrayView* tail = nullptr);
    // Prepares the first statement of `sql` under `rule`
    // (SqlAuthorizer::CheckScope), for a check only: never cached, never run
    // under the rule. A refusal fails with an ArgumentError "not authorized:
    // <what was refused>", invalid SQL with the SqliteException.
    std::unique_ptr<SqliteStatement> prepareChecked(QByteArrayView sql, const SqlCheckRule& rule,
                                                    QByteArrayView* tail = nullptr);
    // Prepares every statement of a stored text as executeStored would,
    // without running any: true when one of them inserts or deletes rows at
    // its top level (SqlAuthorizer::insertedOrDeleted). Refusals and SQL
    // errors fail as they would when run.
    bool storedTextInsertsOrDeletes(const QString& sql);

    // Commits the open transaction of a long write job. The automatic WAL
    // checkpoint that would follow on this thread (a large transaction
    // leaves a large log, and copying it back stalls the caller) is left to
    // a worker thread with a connection of its own. Opened with the
    // application key when `encrypted` was set for this connection.
    void commitDeferringCheckpoint();
    // The two halves around such a COMMIT, for callers that run it
    // themselves: the automatic checkpoint is paused (its page setting is
    // returned), then restored; after a COMMIT that succeeded the copy of the
    // log goes to BackgroundCheckpoint.
    qint64 pauseAutoCheckpoint();
    void resumeAutoCheckpoint(qint64 pages, bool committed);
    void setEncrypted(bool encrypted) { m_encrypted = encrypted; }

    qint64 lastInsertRowId() const;
    qint64 changes() const;
    // Rows inserted, updated or deleted since the connection opened (also
    // those later rolled back); grows only.
    qint64 totalChanges() const;
    bool inTransaction() const;
    // PRAGMA data_version, which moves when another connection commits; its
    // statement is kept prepared (the value is read as it runs).
    qint64 dataVersion();

    // PRAGMA schema_version of the main schema: moves with every schema
    // change, by this connection or another one to the same file.
    qint64 schemaVersion();
    // The description of `table` in the main schema, read once and kept
    // until the schema changes (see TableSchemaCache): a change by any
    // connection moves the schema version, and a rollback here (of a whole
    // transaction or to a savepoint) drops what was kept as well, since it
    // may take the version back.
    std::shared_ptr<const TableSchema> schemaOf(const QString& table);

    // Starts counting the rows this connection inserts, updates or deletes in
    // tables of this name (compared without regard to case, in any schema),
    // so that readings cached from them can tell when to read again. Changes
    // later rolled back count as well; schema changes do not.
    void watchWrites(const QByteArray& tableName);
    // The rows counted so far; grows only.
    quint64 watchedWrites() const { return m_watchedWrites; }

    // A reason of the connection's owner to stop the running statement
    // (a closing worker, a cancelled check), asked every few thousand
    // virtual-machine steps on the connection's thread; true stops the
    // statement with SQLITE_INTERRUPT. Returns the check it replaces.
    using InterruptCheck = std::function<bool()>;
    InterruptCheck setInterruptCheck(InterruptCheck check);

    // Has `watch` told of every row write until endRowWatch(watch); a watch
    // costs a name comparison per write, far less than a recording.
    void beginRowWatch(RowWatch* watch);
    void endRowWatch(RowWatch* watch);

    // Keeps the structure of the file, once it is linked to a cloud
    // database, from changing while `policy` refuses (StructureWriteGuard):
    // such a transaction is rolled back at its commit, which fails with the
    // refusal. Null lifts the guard.
    void setStructureWritePolicy(std::shared_ptr<const StructureWritePolicy> policy);
    StructureWriteGuard& structureWrites() { return m_structure; }
    // Called inside SQLite before each commit of this connection is
    // written, once the connection's own check of the commit (the
    // structure guard) has let it through; a listener runs no SQL. Lets a
    // harness stop the process at a chosen commit beside that check.
    using CommitListener = std::function<void()>;
    void addCommitListener(CommitListener listener) { m_commitListeners.push_back(std::move(listener)); }

private:
    static bool configureHandle(sqlite3* handle);
    // A ready statement for one-statement SQL, from the cache or freshly
    // prepared (then cached); fails when text follows the statement.
    SqliteStatement& prepared(const QString& sql, bool stored);
    std::unique_ptr<SqliteStatement> newStatement(QByteArrayView sql, QByteArrayView* tail, bool stored);
    void executeStoredUnbudgeted(const QString& sql, const SqlArgs& args);
    void run(const QString& sql, const SqlArgs& args, bool stored);
    void runUnguarded(const QString& sql, const SqlArgs& args, bool stored);
    // Runs `read` on the statement for `sql` with its arguments bound: the
    // first statement of a one-off text without arguments, else a cached one
    // (reset afterwards on every path).
    template <typename Read>
    auto withQuery(const QString& sql, const SqlArgs& args, Read read, bool stored);
    template <typename Read>
    auto withQueryUnguarded(const QString& sql, const SqlArgs& args, Read read, bool stored);
    static SqlRows readAll(SqliteStatement& stmt);
    static SqlTable readTable(SqliteStatement& stmt);

    // One evaluation of stored SQL under the time budget (see
    // executeStored); nested evaluations keep their own deadline.
    class StoredEvaluation;
    struct Budget {
        qint64 deadlineMs = 0;
        bool stopped = false;
    };
    static int onProgress(void* self);
    void installProgressHandler();

    // Hears every row written while the structure guard is active or a
    // table or row is watched (RowChangeCapture's standing listener): tells
    // the guard, counts watched tables and feeds the row watches.
    static void onRowWrite(void* self, int op, const char* database, const char* table, long long oldRowId,
                           long long newRowId);
    void installRowListener();
    static void onRollback(void* self);
    static int onCommit(void* self);
    void installRollbackHook();
    // Reads the file's cloud link for the structure guard when due.
    void refreshStructureLink();
    // Raises the refusal of a commit the structure guard refused, when
    // `extendedCode` is that commit's failure.
    void raiseStructureRefusal(int extendedCode) const;
    void noteRollback(const QString& sql);

    // Runs `body` (one statement or script) and notes a storage fault it
    // raises, and the end of a caller's transaction it brings.
    template <typename Body>
    auto guarded(const QString& sql, Body body);
    void noteFault(int extendedCode, bool callerTransactionOpen);
    void noteTransactionEnd(const QString& sql);
    void reopen();

    sqlite3* m_handle;
    bool m_encrypted = false;
    Reopener m_reopener;
    std::function<void(SqliteConnection&)> m_handleSetup;
    std::function<void()> m_lostHandler;
    bool m_reopenDue = false;
    // A transaction the caller began was open when the fault came: the
    // reopen waits for the caller's COMMIT, ROLLBACK or RELEASE.
    bool m_faultInCallerTransaction = false;
    bool m_reopening = false;
    bool m_lost = false;
    SqliteStatementCache m_statements;
    SqliteStatementCache m_storedStatements;
    SqlAuthorizer m_authorizer;
    std::vector<QByteArray> m_watchedTables;
    quint64 m_watchedWrites = 0;
    std::vector<RowWatch*> m_rowWatches;
    InterruptCheck m_interruptCheck;
    Budget* m_budget = nullptr;
    TableSchemaCache m_schemas;
    quint64 m_rollbacks = 0;
    StructureWriteGuard m_structure;
    std::vector<CommitListener> m_commitListeners;
    bool m_readingStructureLink = false;
};
