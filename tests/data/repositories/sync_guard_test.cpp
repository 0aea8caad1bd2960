/*
 * Checks a flag that is set while a function passed to SyncGuard::run() executes and cleared when
 * the outermost run ends, whether by return or by exception. The function's result or exception
 * must reach the caller.
 */
#include "data/repositories/sync_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SyncGuardTest, ActiveOnlyWhileTheGuardedFunctionRuns) {
    EXPECT_FALSE(SyncGuard::active());
    const int result = SyncGuard::run([] {
        EXPECT_TRUE(SyncGuard::active());
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(SyncGuard::active());
}

TEST(SyncGuardTest, NestedRunLeavesTheFlagToTheOuterOne) {
    SyncGuard::run([] {
        SyncGuard::run([] { EXPECT_TRUE(SyncGuard::active()); });
        EXPECT_TRUE(SyncGuard::active()) << "the inner run must not clear the outer run's flag";
    });
    EXPECT_FALSE(SyncGuard::active());
}

TEST(SyncGuardTest, FailureClearsTheFlagAndPropagates) {
    EXPECT_THROW(SyncGuard::run([]() -> int { throw std::runtime_error("remote change failed"); }), std::runtime_error);
    EXPECT_FALSE(SyncGuard::active());
    // A failure inside a nested run reaches the outer run, which still clears.
    EXPECT_THROW(SyncGuard::run([] { SyncGuard::run([] { throw std::runtime_error("inner"); }); }), std::runtime_error);
    EXPECT_FALSE(SyncGuard::active());
}
