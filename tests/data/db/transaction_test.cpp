#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class WithTransactionTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE t(v TEXT);"));
    }
    void insert(const char* v) { exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {v}); }
    QStringList values() {
        QStringList out;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT v FROM t ORDER BY rowid")))
            out.append(row.value(QStringLiteral("v")).toText());
        return out;
    }
};

TEST_F(WithTransactionTest, CommitsOnSuccessAndUndoesEverythingOnFailure) {
    withTransaction(exec(), [&] { insert("a"); });
    EXPECT_FALSE(db().connection()->inTransaction());
    EXPECT_THROW(withTransaction(exec(),
                                 [&] {
                                     insert("b");
                                     throw StateError(QStringLiteral("late failure"));
                                 }),
                 StateError);
    EXPECT_FALSE(db().connection()->inTransaction());
    EXPECT_EQ(values(), QStringList{QStringLiteral("a")});
}

TEST_F(WithTransactionTest, NestsInsideACallersTransaction) {
    exec().rawUpdate(QStringLiteral("BEGIN;"));
    insert("outer");
    // An inner unit that fails is undone alone; the caller goes on.
    try {
        withTransaction(exec(), [&] {
            insert("inner-failed");
            throw ArgumentError(QStringLiteral("no"));
        });
    } catch (const ArgumentError&) {
    }
    withTransaction(exec(), [&] { insert("inner-kept"); });
    EXPECT_TRUE(db().connection()->inTransaction());
    exec().rawUpdate(QStringLiteral("ROLLBACK;"));
    // The caller's rollback undoes the inner unit it committed.
    EXPECT_TRUE(values().isEmpty());

    withTransaction(exec(), [&] {
        insert("outer");
        EXPECT_THROW(withTransaction(exec(),
                                     [&] {
                                         insert("inner");
                                         throw StateError(QStringLiteral("x"));
                                     }),
                     StateError);
    });
    EXPECT_EQ(values(), QStringList{QStringLiteral("outer")});
}

// A unit that reads before it writes while another connection holds the
// write lock (an index build, say): it waits for that writer in its busy
// timeout and is stored, instead of failing at its first write with
// "database is locked" as a deferred transaction that has read does.
TEST_F(WithTransactionTest, AUnitWaitsForAWriterOfAnotherConnection) {
    const std::shared_ptr<SqliteDb> other = SqliteDb::openEncrypted(dbPath());
    other->connection()->execute(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO t(v) VALUES ('other');"));
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other->connection()->execute(QStringLiteral("COMMIT;"));
    });
    QStringList seen;
    EXPECT_NO_THROW(withTransaction(exec(), [&] {
        seen = values();
        insert("unit");
    }));
    committer.join();
    EXPECT_EQ(seen, QStringList{QStringLiteral("other")});
    EXPECT_EQ(values(), (QStringList{QStringLiteral("other"), QStringLiteral("unit")}));
    other->dispose();
}
