#include "core/errors/app_exception.h"
#include "data/db/foreign_keys_off.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <functional>

// A parent table and a child pointing at it, so that a row without a parent
// shows whether enforcement is on.
class ForeignKeysOffTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        // The base class goes first, because exec() below needs the database it prepares.
        EncryptedDbTest::SetUp();
        exec().rawUpdate(
            QStringLiteral("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child(parent_id INTEGER REFERENCES parent(id));"));
    }
    bool enforced() { return scalar(QStringLiteral("PRAGMA foreign_keys")) == SqlValue(1); }
    // The parent table stays empty, so 7 refers to nothing and the insert fails while enforcement
    // is on.
    void insertOrphan() { exec().rawInsert(QStringLiteral("INSERT INTO child VALUES (?)"), {SqlValue(7)}); }

    // The guard over the executor or over the bare connection.
    void withGuard(bool overConnection, const std::function<void()>& body) {
        if (overConnection) {
            // The guard lives until the end of its branch, so body() runs under it, and an
            // exception from body() still destroys it on the way out.
            const ForeignKeysOff off(*db().connection());
            body();
        } else {
            const ForeignKeysOff off(exec());
            body();
        }
    }
};

TEST_F(ForeignKeysOffTest, RestoresThePreviousStateOnSuccessAndOnFailure) {
    for (const bool overConnection : {false, true}) {
        SCOPED_TRACE(overConnection ? "connection" : "executor");
        ASSERT_TRUE(enforced());
        EXPECT_THROW(insertOrphan(), AppException);

        withGuard(overConnection, [&] {
            EXPECT_FALSE(enforced());
            insertOrphan();
        });
        EXPECT_TRUE(enforced());

        // The exception must reach the caller with its own type, and enforcement must be back by
        // then.
        EXPECT_THROW(withGuard(overConnection,
                               [&] {
                                   EXPECT_FALSE(enforced());
                                   throw StateError(QStringLiteral("failed inside"));
                               }),
                     StateError);
        EXPECT_TRUE(enforced());
        EXPECT_THROW(insertOrphan(), AppException);
        // Removes the orphan that was let in under the guard, so the second pass starts from an
        // empty child table.
        exec().rawUpdate(QStringLiteral("DELETE FROM child;"));
    }
}

// The guard has to put back the earlier state and not simply switch enforcement on.
TEST_F(ForeignKeysOffTest, LeavesEnforcementOffWhenItWasOff) {
    exec().rawUpdate(QStringLiteral("PRAGMA foreign_keys = OFF;"));
    for (const bool fail : {false, true}) {
        try {
            withGuard(false, [&] {
                if (fail) throw StateError(QStringLiteral("failed inside"));
            });
        } catch (const StateError&) {
        }
        // Checked after both ways out; the second pass also relies on the first having left
        // enforcement off.
        EXPECT_FALSE(enforced()) << (fail ? "after a failure" : "after success");
    }
}
