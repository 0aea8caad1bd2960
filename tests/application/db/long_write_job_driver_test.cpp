#include "application/db/long_write_job_driver.h"

#include "application/db/long_write_job.h"
#include "data/db/long_transaction.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Inserts `total` numbered rows into "item", one per chunk, in one long
// transaction; the row `failAt` fails.
class NumberedRows : public LongWriteJob {
public:
    NumberedRows(DbExecutor& db, int total, int failAt = -1)
        : m_db(db), m_transaction(db, QStringLiteral("test rows")), m_total(total), m_failAt(failAt) {}
    void begin() override { m_transaction.begin(); }
    bool advance(const QDeadlineTimer&) override {
        if (m_done < m_total) {
            ++m_done;
            m_db.rawInsert(m_done == m_failAt ? QStringLiteral("INSERT INTO nowhere VALUES (1)")
                                              : QStringLiteral("INSERT INTO item(n) VALUES (?)"),
                           {SqlValue(m_done)});
        }
        return m_done >= m_total;
    }
    QCoro::Task<> commitOffThread() override { return m_transaction.commitOffThread(); }
    void rollBack() override { m_transaction.rollBack(); }
    int done() const { return m_done; }

private:
    DbExecutor& m_db;
    LongTransaction m_transaction;
    int m_total;
    int m_failAt;
    int m_done = 0;
};

}  // namespace

class LongWriteJobDriverTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE item (n INTEGER)"));
    }
    qint64 items() { return scalar(QStringLiteral("SELECT COUNT(*) FROM item")).toInteger().value_or(-1); }
};

// The job commits unless Cancel is asked: before a slice, or after the last
// slice while the commit waits its turn. A cancelled job is rolled back and
// told by the outcome alone.
TEST_F(LongWriteJobDriverTest, CancelRollsBackAndIsReportedByTheOutcome) {
    const struct {
        const char* name;
        // Cancel once this many rows are written; -1 never.
        int cancelAfter;
        LongWriteJobDriver::Outcome outcome;
        qint64 items;
    } cases[] = {
        {"never", -1, LongWriteJobDriver::Outcome::Committed, 5},
        {"at once", 0, LongWriteJobDriver::Outcome::Cancelled, 0},
        {"midway", 2, LongWriteJobDriver::Outcome::Cancelled, 0},
        {"after the last slice", 5, LongWriteJobDriver::Outcome::Cancelled, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM item"));
        NumberedRows job(exec(), 5);
        int progressCalls = 0;
        LongWriteJobDriver::Control control;
        control.slice = std::chrono::milliseconds(0);
        control.onProgress = [&] { ++progressCalls; };
        control.cancelRequested = [&] { return c.cancelAfter >= 0 && job.done() >= c.cancelAfter; };

        const auto outcome = runToEnd(LongWriteJobDriver::run(job, std::move(control)));

        ASSERT_FALSE(outcome.error);
        EXPECT_EQ(outcome.value, std::optional<LongWriteJobDriver::Outcome>(c.outcome));
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(progressCalls, c.cancelAfter < 0 ? 5 : c.cancelAfter) << "one call per slice";
        EXPECT_FALSE(exec().connection()->inTransaction());
    }
}

// A failing slice rolls back what the slices before it wrote and reaches
// the caller.
TEST_F(LongWriteJobDriverTest, AFailingSliceRollsBackEverythingAndIsThrown) {
    NumberedRows job(exec(), 5, 3);

    const auto outcome = runToEnd(LongWriteJobDriver::run(job, {}));

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(job.done(), 3);
    EXPECT_EQ(items(), 0);
    EXPECT_FALSE(exec().connection()->inTransaction());
}
