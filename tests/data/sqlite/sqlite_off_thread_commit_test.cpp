#include "data/sqlite/sqlite_off_thread_commit.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What the commit hook saw: the thread that ran the COMMIT, and whether the
// thread that asked for it served its event loop before the COMMIT ended.
struct CommitWatch {
    QSemaphore proceed;
    std::atomic<Qt::HANDLE> thread{nullptr};
    std::atomic<bool> proceeded{false};
    std::atomic<bool> returned{false};

    static int hook(void* self) {
        auto* watch = static_cast<CommitWatch*>(self);
        watch->thread = QThread::currentThreadId();
        watch->proceeded = watch->proceed.tryAcquire(1, 5000);
        watch->returned = true;
        return 0;
    }
};

// The COMMIT of a long write job run on a worker thread (the transaction's
// pages written to the log there) while the owner's event loop goes on.
class SqliteOffThreadCommitTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(
            QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child (id INTEGER PRIMARY KEY, "
                           "  parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED, payload BLOB);"
                           "INSERT INTO parent (id) VALUES (1);"));
    }
    void TearDown() override {
        if (!db().isDisposed()) sqlite3_commit_hook(connection().handle(), nullptr, nullptr);
        // The background checkpoint opens the file: done before the folder goes.
        QThreadPool::globalInstance()->waitForDone();
        EncryptedDbTest::TearDown();
    }

    SqliteConnection& connection() { return *db().connection(); }
    // 3,000 rows (about 2 MB) under one open transaction, all pointing at
    // `parentId`.
    void writeRows(int parentId) {
        exec().rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
        exec().rawUpdate(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO child (id, parent_id, payload) SELECT i, ?, randomblob(600) FROM n"),
            {parentId});
    }
    void watchCommits(CommitWatch& watch) { sqlite3_commit_hook(connection().handle(), &CommitWatch::hook, &watch); }
    qint64 children() { return scalar(QStringLiteral("SELECT count(*) FROM child")).toInteger().value_or(-1); }
};

TEST_F(SqliteOffThreadCommitTest, TheCommitRunsOnAWorkerWhileTheEventLoopGoesOn) {
    // Above the transaction's pages: only the background copy can move them
    // into the file.
    exec().rawUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 700"));
    writeRows(1);
    const qint64 sizeBefore = QFileInfo(dbPath()).size();
    CommitWatch watch;
    watchCommits(watch);
    // Served only by this thread's event loop; the hook waits for it, so the
    // commit cannot end before this thread has taken events again.
    QTimer::singleShot(0, [&] { watch.proceed.release(); });

    EXPECT_EQ(runToEnd(SqliteOffThreadCommit::run(db().connection())), nullptr);

    EXPECT_TRUE(watch.proceeded) << "the thread awaiting the commit served no events while it ran";
    EXPECT_NE(watch.thread.load(), nullptr);
    EXPECT_NE(watch.thread.load(), QThread::currentThreadId());
    EXPECT_FALSE(connection().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInteger(), 700);

    // The log was copied back by a worker of its own (keyed as this
    // connection is), and every row is in the file for a fresh connection.
    sqlite3_commit_hook(connection().handle(), nullptr, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_GT(QFileInfo(dbPath()).size(), sizeBefore + 1024 * 1024);
    db().dispose();
    const auto fresh = SqliteDb::openEncrypted(dbPath(), true);
    EXPECT_EQ(fresh->connection()->query(QStringLiteral("SELECT count(*) FROM child")).front().at(0).toInteger(), 3000);
    fresh->dispose();
}

TEST_F(SqliteOffThreadCommitTest, AFailedCommitReachesTheCallerAndTheRollbackLeavesNothing) {
    // A deferred foreign key is checked by the COMMIT itself.
    writeRows(99);
    const std::exception_ptr error = runToEnd(SqliteOffThreadCommit::run(db().connection()));
    ASSERT_NE(error, nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    } catch (...) {
        ADD_FAILURE() << "not an SQLite error";
    }
    // The transaction stays open for the caller, with the checkpoint setting
    // back as it was.
    EXPECT_TRUE(connection().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInteger(), 1000);
    exec().rawUpdate(QStringLiteral("ROLLBACK;"));
    EXPECT_EQ(children(), 0);
}

TEST_F(SqliteOffThreadCommitTest, TheOwnersUseWaitsUntilTheWorkerIsDone) {
    writeRows(1);
    CommitWatch watch;
    watchCommits(watch);
    // The task runs up to its wait for the worker; the worker's COMMIT is
    // held in the hook until another thread lets it go.
    QCoro::Task<> commit = SqliteOffThreadCommit::run(db().connection());
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        watch.proceed.release();
    });
    // Used meanwhile on this thread: waits for the COMMIT instead of running
    // beside it on the same handle.
    const qint64 seen = children();
    EXPECT_TRUE(watch.returned) << "the connection was used while the worker had it";
    EXPECT_EQ(seen, 3000);
    releaser.join();
    EXPECT_EQ(runToEnd(std::move(commit)), nullptr);
    EXPECT_FALSE(connection().inTransaction());
}

}  // namespace
