#include "data/sqlite/background_checkpoint.h"

#include "data/sqlite/sqlite_connection.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <thread>

#include <gtest/gtest.h>

namespace {

// A long write job's commit: the log is not copied back on the committing
// thread; a worker with its own connection copies it, and every row is
// there for a fresh connection afterwards.
class BackgroundCheckpointTest : public EncryptedDbTest {
protected:
    void writeManyPages() {
        exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB)"));
        exec().rawUpdate(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        exec().rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
        // About 1,500 pages: past the automatic checkpoint's 1,000.
        exec().rawUpdate(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                           "INSERT INTO t (id, payload) SELECT i, randomblob(900) FROM n"));
    }
    qint64 fileSize() const { return QFileInfo(dbPath()).size(); }
};

TEST_F(BackgroundCheckpointTest, TheCommitLeavesTheCopyToAWorker) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // The pool's one thread is held until the commit has returned, so the
    // worker's copy cannot have started before the checks below.
    QSemaphore held;
    QSemaphore release;
    pool->start([&] {
        held.release();
        release.acquire();
    });
    held.acquire();

    writeManyPages();
    const qint64 before = fileSize();
    db().connection()->commitDeferringCheckpoint();
    EXPECT_EQ(fileSize(), before) << "the committing thread copied the log back";
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInteger(), 1000);
    EXPECT_FALSE(db().connection()->inTransaction());

    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_GT(fileSize(), before + 4 * 1024 * 1024);

    // The worker copied every frame: nothing is left for a checkpoint here.
    const SqlRows done = exec().rawQuery(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front().at(1).toInteger(), done.front().at(2).toInteger());
    db().dispose();
    const auto fresh = SqliteDb::openEncrypted(dbPath(), true);
    EXPECT_EQ(fresh->connection()->query(QStringLiteral("SELECT count(*) FROM t")).front().at(0).toInteger(), 6000);
    fresh->dispose();
}

TEST_F(BackgroundCheckpointTest, AFailedCommitKeepsTheAutomaticCheckpoint) {
    exec().rawUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 250"));
    // No transaction is open: COMMIT fails.
    EXPECT_ANY_THROW(db().connection()->commitDeferringCheckpoint());
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInteger(), 250);
}

TEST_F(BackgroundCheckpointTest, AMissingFileIsNoCrash) {
    EXPECT_FALSE(BackgroundCheckpoint::run(dbPath() + QStringLiteral(".gone"), true));
}

}  // namespace

namespace {

// A reader that holds an old snapshot while the checkpoint runs keeps the
// log from being emptied; the checkpoint waits it out and empties the log
// once the reader has ended.
TEST_F(BackgroundCheckpointTest, AReaderInTheWayIsWaitedOutAndTheLogEmptied) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB)"));
    exec().rawUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    const auto reader = SqliteDb::openEncrypted(dbPath(), true);
    reader->connection()->execute(QStringLiteral("BEGIN;"));
    reader->connection()->query(QStringLiteral("SELECT count(*) FROM t"));
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO t (id, payload) SELECT i, randomblob(900) FROM n"));
    const QString wal = dbPath() + QStringLiteral("-wal");
    ASSERT_GT(QFileInfo(wal).size(), 1024 * 1024);

    QSemaphore started;
    bool emptied = false;
    std::thread checkpoint([&] {
        started.release();
        // Attempts until the hang guard: the reader ends when this thread
        // gets its turn, however busy the machine.
        emptied = BackgroundCheckpoint::run(dbPath(), true, kWaitGuardMs / 50, std::chrono::milliseconds(50));
    });
    started.acquire();
    QThread::msleep(300);
    EXPECT_GT(QFileInfo(wal).size(), 1024 * 1024) << "the log was emptied under a reader";
    reader->connection()->execute(QStringLiteral("COMMIT;"));
    checkpoint.join();
    reader->dispose();
    EXPECT_TRUE(emptied);
    EXPECT_EQ(QFileInfo(wal).size(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM t")).toInteger(), 2000);
}

TEST_F(BackgroundCheckpointTest, AReaderThatNeverEndsEndsTheAttemptsAfterTheirBound) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    exec().rawUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    const auto reader = SqliteDb::openEncrypted(dbPath(), true);
    reader->connection()->execute(QStringLiteral("BEGIN;"));
    reader->connection()->query(QStringLiteral("SELECT count(*) FROM t"));
    exec().rawUpdate(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
    EXPECT_FALSE(BackgroundCheckpoint::run(dbPath(), true, 3, std::chrono::milliseconds(1)));
    reader->connection()->execute(QStringLiteral("COMMIT;"));
    reader->dispose();
}

}  // namespace
