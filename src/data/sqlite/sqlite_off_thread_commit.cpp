/*
 * Runs COMMIT on a CipherWork worker while the awaiting coroutine stays suspended. The automatic
 * checkpoint is paused and the connection lent out around it, and both are undone whether the
 * COMMIT succeeds or fails. The worker hands its result back as plain data, and run() turns a
 * failure into an exception only after the lending has ended and the checkpoint is resumed.
 */
#include "data/sqlite/sqlite_off_thread_commit.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/connection_lending.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include <QCoro/QCoroFuture>

#include <sqlite3.h>

namespace {

// What the worker's COMMIT left: the error, when it failed.
struct CommitOutcome {
    int code = SQLITE_OK;
    QString message;
};

// COMMIT through the bare handle: nothing of the connection object
// (statement caches, recordings) is touched off its owner's thread.
CommitOutcome commitOn(sqlite3* db) {
    CommitOutcome outcome;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "COMMIT;", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        // Read before the finalize below, while the handle still describes this failure; run()
        // needs the extended code to tell a commit hook's refusal from other errors.
        outcome.code = sqlite3_extended_errcode(db);
        if (outcome.code == SQLITE_OK) outcome.code = rc;
        outcome.message = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    return outcome;
}

}  // namespace

QCoro::Task<> SqliteOffThreadCommit::run(std::shared_ptr<SqliteConnection> connection) {
    const qint64 pages = connection->pauseAutoCheckpoint();
    sqlite3* db = connection->handle();
    const void* owner = connection.get();
    ConnectionLending::lend(owner);
    QFuture<CommitOutcome> running;
    try {
        running = CipherWork::run([db, owner] {
            const CommitOutcome outcome = commitOn(db);
            // Ended on the worker before the future finishes, so the owner can use the connection
            // as soon as the coroutine resumes.
            ConnectionLending::giveBack(owner);
            return outcome;
        });
    } catch (...) {
        // The job did not start, so the lending ends here, and the checkpoint is resumed with
        // false because nothing was committed.
        ConnectionLending::giveBack(owner);
        connection->resumeAutoCheckpoint(pages, false);
        throw;
    }
    const CommitOutcome outcome = co_await running;
    // Taken before the statements below clear it.
    const std::optional<QString> refusal = outcome.code == SQLITE_CONSTRAINT_COMMITHOOK
                                               ? connection->structureWrites().refusal()
                                               : std::nullopt;
    connection->resumeAutoCheckpoint(pages, outcome.code == SQLITE_OK);
    if (refusal) {
        connection->noteFailure(outcome.code);
        throw StateError(*refusal);
    }
    if (outcome.code != SQLITE_OK) {
        connection->noteFailure(outcome.code);
        throw SqliteException(outcome.message, outcome.code, QStringLiteral("COMMIT;"),
                              SqliteException::Operation::write);
    }
}
