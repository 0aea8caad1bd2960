/*
 * Exercises how a database session shares one connection handle with its cloud sync session, and
 * how a provider swaps the published session for the next. Sessions over the same handle get the
 * same sync session, so closing one of them ends the connection and the sync session for the
 * others too. The replacement tests walk through the order replaceOpen keeps: the leave check, the
 * onceLeft work, the close of the previous session, then publishing the next. Each early stop must
 * leave the published session and its handle untouched.
 */
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "core/errors/app_exception.h"
#include "support/db_test_support.h"
#include "support/coro_wait.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A cloud sync session whose close fails after doing its own part.
class FailingCloudSyncSession : public CloudSyncSession {
public:
    using CloudSyncSession::CloudSyncSession;
    // The base close is awaited first, so the sync session is shut down as usual before the error
    // appears. The throw happens inside the coroutine and therefore reaches whoever awaits the
    // task.
    QCoro::Task<> close() override {
        co_await CloudSyncSession::close();
        throw StateError(QStringLiteral("lease release failed"));
    }
};

}  // namespace

class DbSessionTest : public TempDirTest {
protected:
    // The factory is static and outlives a single test. Without this reset, a failing session set
    // up in one test would also be made in later ones.
    void TearDown() override { DbSession::setCloudSyncSessionFactory({}); }

    std::shared_ptr<SqliteDb> openNew(const QString& name) { return SqliteDb::openEncrypted(emptyFile(name)); }
};

TEST_F(DbSessionTest, CloseWithoutCloudSyncOnlyDisposesTheHandle) {
    auto db = openNew(QStringLiteral("a.bq"));
    DbSession session(db->path(), 1, db, QStringLiteral("A"));
    waitForTask(session.close());
    EXPECT_TRUE(db->isDisposed());
    // No cloudSync() call was made, so the lookup must give null and not create a session on the
    // way.
    EXPECT_EQ(DbSession::cloudSessionOf(*db), nullptr);
}

TEST_F(DbSessionTest, OneCloudSyncSessionPerHandle) {
    auto db = openNew(QStringLiteral("a.bq"));
    auto other = openNew(QStringLiteral("b.bq"));
    DbSession first(db->path(), 1, db, QStringLiteral("A"));
    // A rename publishes a new session object over the same handle.
    DbSession renamed(path(QStringLiteral("renamed.bq")), 1, db, QStringLiteral("Renamed"));
    // A second file with its own handle shows that the sharing follows the handle and is not
    // global.
    DbSession unrelated(other->path(), 1, other);

    const auto sync = first.cloudSync();
    EXPECT_EQ(first.cloudSync(), sync);
    EXPECT_EQ(renamed.cloudSync(), sync);
    EXPECT_NE(unrelated.cloudSync(), sync);
    // The sync session was first requested through `first`, so its service carries that path,
    // although `renamed` names another path for the same handle.
    EXPECT_EQ(sync->service().dbPath(), db->path());

    // Closing `renamed` is enough for `first` as well: both stand over `db`, which can be closed
    // only once.
    waitForTask(renamed.close());
    EXPECT_TRUE(db->isDisposed());
    EXPECT_TRUE(sync->coordinator().isDisposed());
    // The local `sync` pointer keeps the closed session object reachable. Its executor has to
    // refuse the query with a StateError and not run it on the disposed handle.
    try {
        sync->service().db().rawQuery(QStringLiteral("SELECT 1"));
        FAIL() << "closed session still runs SQL";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cloud database session is closed"));
    }
    EXPECT_EQ(DbSession::cloudSessionOf(*db), nullptr);
    EXPECT_FALSE(other->isDisposed());
    waitForTask(unrelated.close());
}

TEST_F(DbSessionTest, GuardedExecutorWorksWhileTheSessionIsOpen) {
    auto db = openNew(QStringLiteral("a.bq"));
    DbSession session(db->path(), 1, db);
    // The returned session pointer is not kept, so this reference relies on the sync session
    // staying alive elsewhere until close().
    DbExecutor& guarded = session.cloudSync()->service().db();
    guarded.rawUpdate(QStringLiteral("CREATE TABLE t(x);"));
    // The first row of an empty table gets rowid 1. The update and the delete below each touch
    // that one row and so report 1.
    EXPECT_EQ(guarded.rawInsert(QStringLiteral("INSERT INTO t VALUES(?)"), {1}), 1);
    EXPECT_EQ(guarded.rawUpdate(QStringLiteral("UPDATE t SET x = ?"), {2}), 1);
    EXPECT_EQ(guarded.rawQuery(QStringLiteral("SELECT x FROM t")).front().value(QStringLiteral("x")), SqlValue(2));
    EXPECT_EQ(guarded.rawDelete(QStringLiteral("DELETE FROM t WHERE x = ?"), {2}), 1);
    waitForTask(session.close());
}

TEST_F(DbSessionTest, HandleIsDisposedEvenWhenTheCloudSessionFailsToClose) {
    DbSession::setCloudSyncSessionFactory([](const SqliteDb& db, const QString& path) {
        return std::make_shared<FailingCloudSyncSession>(std::make_unique<CloudSyncService>(Sqlite3Executor(db), path));
    });
    auto db = openNew(QStringLiteral("a.bq"));
    DbSession session(db->path(), 1, db);
    // Without this call there would be no cloud session to fail, and the close would just dispose
    // the handle.
    const auto sync = session.cloudSync();
    try {
        waitForTask(session.close());
        FAIL() << "the close failure was swallowed";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("lease release failed"));
    }
    // Both must hold on the throwing path too, or a failed close would leave the file open with a
    // dead sync session still attached to it.
    EXPECT_TRUE(db->isDisposed());
    EXPECT_EQ(DbSession::cloudSessionOf(*db), nullptr);
}

TEST_F(DbSessionTest, EmptyNameReadsAsNone) {
    auto db = openNew(QStringLiteral("a.bq"));
    EXPECT_FALSE(DbSession(db->path(), 1, db, QString()).name().has_value());
    EXPECT_EQ(DbSession(db->path(), 3, db, QStringLiteral("N")).name(), QStringLiteral("N"));
    EXPECT_EQ(DbSession(db->path(), 3, db).schemaVersion(), 3);
}

TEST(DbSessionProviderTest, StartsEmptyAndNotifiesEveryReplacement) {
    DbSessionProvider provider;
    EXPECT_EQ(provider.value(), nullptr);
    QSignalSpy spy(&provider, &ObservableBase::changed);
    // A null handle is enough here, because set() only stores the pointer and notifies.
    auto session = std::make_shared<const DbSession>(QStringLiteral("/x.bq"), 1, nullptr);
    provider.set(session);
    // Setting the same session again still notifies: three calls give three signals, with no
    // comparison against the current value.
    provider.set(session);
    provider.set(nullptr);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(provider.value(), nullptr);
}

// The one way the open database is replaced: leave, close, publish.
class DbSessionReplaceTest : public DbSessionTest {
protected:
    DbSessionProvider provider;

    std::shared_ptr<const DbSession> sessionOver(const QString& name, std::optional<QString> title = std::nullopt) {
        auto db = openNew(name);
        return std::make_shared<const DbSession>(db->path(), 1, db, title);
    }
    // Runs the replacement to its end. An error is rethrown before the value is read, since a
    // failed run has no value to dereference.
    DbSessionProvider::Replacement replace(std::shared_ptr<const DbSession> next,
                                           DbSessionProvider::ReplaceOptions options = {}) {
        auto outcome = runToEnd(provider.replaceOpen(std::move(next), std::move(options)));
        if (outcome.error) std::rethrow_exception(outcome.error);
        return *outcome.value;
    }
};

TEST_F(DbSessionReplaceTest, KeptWorkChangesNothing) {
    const auto first = sessionOver(QStringLiteral("a.bq"));
    provider.set(first);
    int asked = 0;
    provider.setLeaveCheck([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    });
    const auto next = sessionOver(QStringLiteral("b.bq"));
    bool ranOnceLeft = false;
    // The assignment returns true, so this work would both record that it ran and let the
    // replacement go on.
    const auto replaced = replace(next, {.onlyOver = {}, .onceLeft = [&] { return ranOnceLeft = true; }});
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(replaced.left);
    EXPECT_FALSE(replaced.done);
    EXPECT_FALSE(ranOnceLeft);
    EXPECT_EQ(provider.value(), first);
    EXPECT_FALSE(first->db()->isDisposed());
    // The next connection is still the caller's to close.
    EXPECT_FALSE(next->db()->isDisposed());
    waitForTask(first->close());
    waitForTask(next->close());
}

TEST_F(DbSessionReplaceTest, TheOpenWorkIsLeftBeforeThePreviousSessionCloses) {
    const auto first = sessionOver(QStringLiteral("a.bq"));
    provider.set(first);
    bool openWhenAsked = false;
    provider.setLeaveCheck([&]() -> QCoro::Task<bool> {
        // Samples the handle at the moment of asking. Had the close come first, this would be
        // false and the open work could no longer be saved.
        openWhenAsked = !first->db()->isDisposed();
        co_return true;
    });
    const auto next = sessionOver(QStringLiteral("b.bq"));
    const auto replaced = replace(next);
    EXPECT_TRUE(openWhenAsked);
    EXPECT_TRUE(replaced.done);
    EXPECT_FALSE(replaced.closeFailure);
    EXPECT_EQ(provider.value(), next);
    EXPECT_TRUE(first->db()->isDisposed());
    waitForTask(next->close());
}

TEST_F(DbSessionReplaceTest, AFailedCloseStillPublishesTheNextAndSaysWhy) {
    DbSession::setCloudSyncSessionFactory([](const SqliteDb& db, const QString& path) {
        return std::make_shared<FailingCloudSyncSession>(std::make_unique<CloudSyncService>(Sqlite3Executor(db), path));
    });
    const auto first = sessionOver(QStringLiteral("a.bq"));
    (void)first->cloudSync();
    provider.set(first);
    const auto next = sessionOver(QStringLiteral("b.bq"));
    const auto replaced = replace(next);
    EXPECT_TRUE(replaced.done);
    // Must be an ASSERT, because rethrowing a null exception_ptr is undefined behaviour.
    ASSERT_TRUE(replaced.closeFailure);
    try {
        std::rethrow_exception(replaced.closeFailure);
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("lease release failed"));
    }
    // Never a session over the closed handle.
    EXPECT_TRUE(first->db()->isDisposed());
    EXPECT_EQ(provider.value(), next);
    DbSession::setCloudSyncSessionFactory({});
    waitForTask(next->close());
}

TEST_F(DbSessionReplaceTest, ASessionOverTheSameConnectionKeepsItOpen) {
    const auto first = sessionOver(QStringLiteral("a.bq"), QStringLiteral("Old"));
    provider.set(first);
    const auto renamed = std::make_shared<const DbSession>(first->path(), 1, first->db(), QStringLiteral("New"));
    const auto replaced = replace(renamed, {.onlyOver = first, .onceLeft = {}});
    EXPECT_TRUE(replaced.done);
    // Closing `first` here would dispose the connection that `renamed` is about to use, so the
    // close is skipped when both share a handle.
    EXPECT_FALSE(first->db()->isDisposed());
    EXPECT_EQ(provider.value(), renamed);
    waitForTask(renamed->close());
}

TEST_F(DbSessionReplaceTest, NothingIsPublishedOverAnotherSessionOrWhenTheWorkOnceLeftGivesUp) {
    const auto first = sessionOver(QStringLiteral("a.bq"));
    const auto other = sessionOver(QStringLiteral("b.bq"));
    provider.set(other);
    const auto renamed = std::make_shared<const DbSession>(first->path(), 1, first->db(), QStringLiteral("New"));
    bool ranOnceLeft = false;
    // The provider holds `other`, not `first`, so onlyOver blocks the publishing. The leave and
    // the onceLeft work have run by then, hence left is true while done is false.
    auto replaced = replace(renamed, {.onlyOver = first, .onceLeft = [&] { return ranOnceLeft = true; }});
    EXPECT_TRUE(replaced.left);
    EXPECT_TRUE(ranOnceLeft);
    EXPECT_FALSE(replaced.done);
    EXPECT_EQ(provider.value(), other);
    EXPECT_FALSE(other->db()->isDisposed());

    // A plain set() publishes without closing the session it replaces, so `other` stays open and
    // is closed separately below.
    provider.set(first);
    // With no onlyOver condition, the false result alone stops the replacement, before `first` is
    // closed.
    replaced = replace(renamed, {.onlyOver = {}, .onceLeft = [] { return false; }});
    EXPECT_TRUE(replaced.left);
    EXPECT_FALSE(replaced.done);
    EXPECT_EQ(provider.value(), first);
    EXPECT_FALSE(first->db()->isDisposed());
    waitForTask(first->close());
    waitForTask(other->close());
}
