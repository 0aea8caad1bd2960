#include "application/db/db_gate_jobs.h"

#include <gtest/gtest.h>

// The gate's rows of running work: a cancel marks its row and runs the
// job's stop once; a row that ended is gone with its stop.
TEST(DbGateJobsTest, ACancelMarksItsRowAndRunsTheStopOnce) {
    DbGateJobs jobs;
    int changes = 0;
    QObject::connect(&jobs, &DbGateJobs::changed, [&changes] { ++changes; });
    int stopsA = 0;
    int stopsB = 0;
    DbGateJob upload;
    upload.title = QStringLiteral("Studio");
    const int a = jobs.begin(upload, [&stopsA] { ++stopsA; });
    DbGateJob copy;
    copy.upload = false;
    copy.headline = QStringLiteral("Importing “Notes”…");
    const int b = jobs.begin(copy, [&stopsB] { ++stopsB; });
    ASSERT_NE(a, b);
    ASSERT_EQ(jobs.rows().size(), 2);
    EXPECT_EQ(jobs.rows().at(0).id, a);
    EXPECT_EQ(jobs.rows().at(1).headline, QStringLiteral("Importing “Notes”…"));

    jobs.moved(a, 10, 100);
    EXPECT_EQ(jobs.rows().at(0).done, 10);
    EXPECT_EQ(jobs.rows().at(0).total, 100);

    jobs.cancel(a);
    jobs.cancel(a);
    EXPECT_TRUE(jobs.cancelled(a));
    EXPECT_FALSE(jobs.cancelled(b));
    EXPECT_TRUE(jobs.rows().at(0).cancelling);
    EXPECT_FALSE(jobs.rows().at(1).cancelling);
    EXPECT_EQ(stopsA, 1);
    EXPECT_EQ(stopsB, 0);

    jobs.end(a);
    EXPECT_FALSE(jobs.cancelled(a));
    ASSERT_EQ(jobs.rows().size(), 1);
    EXPECT_EQ(jobs.rows().at(0).id, b);
    // A cancel of a row that ended, or of none, does nothing.
    jobs.cancel(a);
    jobs.cancel(12345);
    EXPECT_EQ(stopsA, 1);
    EXPECT_EQ(jobs.rows().at(0).cancelling, false);
    // begin, begin, moved, cancel, end.
    EXPECT_EQ(changes, 5);
}
