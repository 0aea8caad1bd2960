#include "data/db/long_transaction.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <memory>

class LongTransactionTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE t(v TEXT);"));
    }
    void insert(const char* v) { exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {v}); }
    qint64 count() { return exec().rawQuery(QStringLiteral("SELECT count(*) AS n FROM t")).front().at(0).toInteger().value_or(-1); }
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
    EXPECT_FALSE(db().connection()->inTransaction());
    EXPECT_EQ(count(), 1);
}

TEST_F(LongTransactionTest, ABeginInsideAnotherTransactionFailsAndLeavesThatTransactionAlone) {
    exec().rawUpdate(QStringLiteral("BEGIN;"));
    insert("caller's");
    {
        LongTransaction job(exec(), QStringLiteral("Test job"));
        EXPECT_ANY_THROW(job.begin());
        EXPECT_FALSE(job.active());
    }
    // Dropping the job that never began must not roll back the caller's work.
    ASSERT_TRUE(db().connection()->inTransaction());
    exec().rawUpdate(QStringLiteral("COMMIT;"));
    EXPECT_EQ(count(), 1);
}
