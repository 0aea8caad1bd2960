/*
 * Tests a reader that runs callbacks over an EntityRepo on a thread other than the caller's, with
 * a connection of its own to the same database file. A read is started with read() and driven to
 * its end by runToEnd(), and its outcome holds either a value or an exception. Tickets from one
 * ReadSequence let a later read stop or skip an earlier one. The tests also cover writes refused
 * by the connection, a stored formula stopped by its budget, a file that cannot open, and closing
 * through the reader or its session.
 */
#include "application/db/db_session.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/stored_sql_stopped.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/ticking_clock.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class RecordReaderTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        // The base class runs first, because exec() needs the opened database.
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT)"));
        exec().rawUpdate(QStringLiteral("INSERT INTO item VALUES (1, 'one')"));
        EntityMeta item;
        item.entityKey = QStringLiteral("item");
        item.tableName = QStringLiteral("item");
        item.keyField = QStringLiteral("name");
        m_registry = std::make_shared<const MetaRegistry>(MetaRegistry{{item.entityKey, item}});
    }

    // Reads the item ids sorted by id and turns a failed outcome back into a thrown exception, so
    // that tests can use EXPECT_THROW on it. Without a ticket argument the read gets a default
    // one.
    QList<qint64> ids(RecordReader& reader, ReadTicket ticket = {}) {
        auto outcome = runToEnd(reader.read<QList<qint64>>(
            m_registry,
            [](EntityRepo& repo) {
                QList<qint64> out;
                const SqlTable rows = repo.list({QStringLiteral("id")}, QStringLiteral("item"), std::nullopt,
                                                SortSpec{QStringLiteral("id"), true})
                                          .rows;
                for (const auto row : rows) out << *row.value(QStringLiteral("id")).asInteger();
                return out;
            },
            std::move(ticket)));
        if (outcome.error) std::rethrow_exception(outcome.error);
        return *outcome.value;
    }

    std::shared_ptr<const MetaRegistry> m_registry;
};

TEST_F(RecordReaderTest, ReadsOffTheCallingThreadAndSeesEveryCommit) {
    RecordReader reader(dbPath());
    // Taken here and captured by value, as the callback calls get_id() on the thread it runs on.
    const auto caller = std::this_thread::get_id();
    auto thread =
        runToEnd(reader.read<bool>(m_registry, [caller](EntityRepo&) { return std::this_thread::get_id() != caller; }));
    ASSERT_FALSE(thread.error);
    EXPECT_TRUE(*thread.value);

    EXPECT_EQ(ids(reader), QList<qint64>({1}));
    // Written through the test's own connection; the next read must see it, so the reader may not
    // hold on to an old snapshot between reads.
    exec().rawUpdate(QStringLiteral("INSERT INTO item VALUES (2, 'two')"));
    EXPECT_EQ(ids(reader), QList<qint64>({1, 2}));
    db().tx([&] { exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE id = 1")); });
    EXPECT_EQ(ids(reader), QList<qint64>({2}));
}

TEST_F(RecordReaderTest, TheConnectionOnlyReads) {
    RecordReader reader(dbPath());
    auto outcome = runToEnd(reader.read<int>(m_registry, [](EntityRepo& repo) {
        // The callback uses the raw executor and not the repo's own methods, so the refusal has to
        // come from the connection itself.
        repo.executor().rawUpdate(QStringLiteral("DELETE FROM item"));
        return 0;
    }));
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM item")), SqlValue(1));
}

// A read that would never end on its own stops once a later read of its
// sequence is asked for; a queued read that is already stale never starts.
TEST_F(RecordReaderTest, LaterTicketsInterruptAndSkipEarlierReads) {
    RecordReader reader(dbPath());
    ReadSequence sequence;
    std::atomic<bool> started = false;
    const ReadTicket first = sequence.next();
    // The recursion has no limit and max() needs its last row, so this query yields nothing until
    // it is interrupted.
    auto endless = reader.read<SqlValue>(
        m_registry,
        [&started](EntityRepo& repo) {
            started = true;
            return repo.executor()
                .rawQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                         "SELECT max(x) FROM c"))
                .front()
                .at(0);
        },
        first);
    while (!started) std::this_thread::yield();
    QElapsedTimer clock;
    clock.start();
    // Taking a ticket is what outdates the earlier ones: after these two calls the running read
    // must stop, and `stale` is outdated before its read is even asked for.
    const ReadTicket stale = sequence.next();
    const ReadTicket latest = sequence.next();

    // The running read ends with an error from SQLite, while the one that never started ends with
    // ReadSuperseded below.
    auto endlessOutcome = runToEnd(std::move(endless));
    ASSERT_TRUE(endlessOutcome.error);
    EXPECT_THROW(std::rethrow_exception(endlessOutcome.error), SqliteException);
    EXPECT_LT(clock.elapsed(), 10000);

    EXPECT_THROW(ids(reader, stale), ReadSuperseded);
    EXPECT_EQ(ids(reader, latest), QList<qint64>({1}));
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(latest.isCurrent());
}


// The grid's read of a formula that computes far too long ends on the
// worker with an error naming the stored text, instead of spinning; the
// next read works.
TEST_F(RecordReaderTest, AFormulaPastItsBudgetEndsTheReadWithAnError) {
    TickingClock ticking;
    // The setter returns the clock it replaces, which is put back at the end because `ticking` is
    // a local of this test.
    TimerClock* const before = SqliteConnection::setStoredSqlClock(&ticking);
    // A copy of the entity gets the formula and goes into a new registry. m_registry stays without
    // it, so the last read of this test does not run the formula.
    EntityMeta item = m_registry->value(QStringLiteral("item"));
    item.formulas.insert(QStringLiteral("slow"),
                         FormulaMeta{QStringLiteral("(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                                                    "WHERE n < 3000000) SELECT count(*) FROM r)"),
                                     std::nullopt, std::nullopt});
    const auto registry = std::make_shared<const MetaRegistry>(MetaRegistry{{item.entityKey, item}});
    RecordReader reader(dbPath());
    auto outcome = runToEnd(reader.read<qsizetype>(registry, [](EntityRepo& repo) {
        // Asking for the column `slow` is what makes the formula run.
        return repo.list({QStringLiteral("id"), QStringLiteral("slow")}, QStringLiteral("item"), std::nullopt,
                         SortSpec{QStringLiteral("id"), true})
            .rows.size();
    }));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const StoredSqlStopped& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("WITH RECURSIVE r(n)"))) << e.message().toStdString();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error: " << e.what();
    }
    EXPECT_EQ(ids(reader), QList<qint64>({1}));
    SqliteConnection::setStoredSqlClock(before);
}

TEST_F(RecordReaderTest, AFileThatCannotOpenFailsEachReadAndAClosedReaderRefuses) {
    RecordReader missing(path(QStringLiteral("absent.bq")));
    EXPECT_THROW(ids(missing), StateError);
    // Asked twice, because the first failed open must not change how the next read fails.
    EXPECT_THROW(ids(missing), StateError);

    RecordReader reader(dbPath());
    EXPECT_EQ(ids(reader), QList<qint64>({1}));
    // One read has succeeded by now, so the StateError below comes from the close and not from
    // opening the file.
    waitForTask(reader.close());
    EXPECT_TRUE(reader.isClosed());
    EXPECT_THROW(ids(reader), StateError);
}

TEST_F(RecordReaderTest, TheSessionClosesItsReaderBeforeTheHandle) {
    DbSession session(dbPath(), 1, dbHandle());
    const std::shared_ptr<RecordReader> reader = session.recordReader();
    // A second session over the same handle gives the same reader object, and the read below shows
    // that dropping this temporary session does not close it.
    EXPECT_EQ(DbSession(dbPath(), 1, dbHandle()).recordReader(), reader);
    EXPECT_EQ(ids(*reader), QList<qint64>({1}));
    waitForTask(session.close());
    EXPECT_TRUE(reader->isClosed());
    EXPECT_TRUE(db().isDisposed());
}

}  // namespace
