/*
 * Tests a transaction owned by an object, with begin, commit and rollback, on the encrypted test
 * database. Work done through exec() between begin() and commit() is kept, while an object dropped
 * when still active undoes it. The last test runs the COMMIT on a worker thread and checks that a
 * failing COMMIT leaves the transaction with the job, whose destructor then rolls it back.
 */
#include "data/db/long_transaction.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

class LongTransactionTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE t(v TEXT);"));
    }
    void insert(const char* v) { exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {v}); }
    qint64 count() {
        // Gives -1 when the cell is not an integer, which no expected count can match.
        return exec().rawQuery(QStringLiteral("SELECT count(*) AS n FROM t")).front().at(0).toInteger().value_or(-1);
    }
};

TEST_F(LongTransactionTest, CommitKeepsAndDroppingUndoes) {
    {
        LongTransaction job(exec(), QStringLiteral("Test job"));
        job.begin();
        insert("kept");
        job.commit();
        EXPECT_FALSE(job.active());
        // A second commit or rollback after the commit does nothing.
        job.commit();
        job.rollBack();
    }
    {
        LongTransaction job(exec(), QStringLiteral("Test job"));
        job.begin();
        insert("dropped");
        EXPECT_TRUE(job.active());
    }
    // The second job left its scope without a commit, so its destructor must have ended the
    // transaction; the one row left is "kept".
    EXPECT_FALSE(db().connection()->inTransaction());
    EXPECT_EQ(count(), 1);
}

TEST_F(LongTransactionTest, ABeginInsideAnotherTransactionFailsAndLeavesThatTransactionAlone) {
    exec().rawUpdate(QStringLiteral("BEGIN;"));
    insert("caller's");
    {
        LongTransaction job(exec(), QStringLiteral("Test job"));
        // SQLite refuses BEGIN inside an open transaction, so begin() throws and the job must not
        // count itself active; otherwise its destructor would roll back the caller's insert.
        EXPECT_ANY_THROW(job.begin());
        EXPECT_FALSE(job.active());
    }
    // Dropping the job that never began must not roll back the caller's work.
    ASSERT_TRUE(db().connection()->inTransaction());
    exec().rawUpdate(QStringLiteral("COMMIT;"));
    EXPECT_EQ(count(), 1);
}

TEST_F(LongTransactionTest, ACommitOffTheThreadKeepsEverythingOrReportsAndLeavesNothing) {
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child (id INTEGER PRIMARY KEY, "
                       "  parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                       "INSERT INTO parent (id) VALUES (1);"));
    struct Case {
        const char* name;
        int parentId;
        bool fails;
        qint64 kept;
    };
    const Case cases[] = {
        {"valid rows", 1, false, 2000},
        // The deferred key is checked by the COMMIT on the worker.
        {"a missing parent", 7, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids 1 to 2000 are inserted again in each case, so rows kept by the case before would
        // break the primary key.
        exec().rawUpdate(QStringLiteral("DELETE FROM child"));
        {
            LongTransaction job(exec(), QStringLiteral("Test job"));
            job.begin();
            // With parent id 7 all 2000 inserts succeed, as the missing parent is not reported
            // until COMMIT.
            exec().rawUpdate(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                               "INSERT INTO child (id, parent_id) SELECT i, ? FROM n"),
                {c.parentId});
            const std::exception_ptr error = runToEnd(job.commitOffThread());
            EXPECT_EQ(error != nullptr, c.fails);
            // Failed, the transaction is still the job's to roll back.
            EXPECT_EQ(job.active(), c.fails);
        }
        EXPECT_FALSE(db().connection()->inTransaction());
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM child")).toInteger(), c.kept);
    }
    // Waits until the global thread pool has no work left before the test returns.
    QThreadPool::globalInstance()->waitForDone();
}
