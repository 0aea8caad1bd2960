// Samples for check_wait_guards_selftest.sh: each line ending in "caught"
// must be reported by the check, and no other line.
void samples() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));  // caught
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));  // caught
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitGuardMs));
    const bool shown = QTest::qWaitFor(  // caught
        [&] { return dialog != nullptr; },
        30000);
    (void)QTest::qWaitFor([&] { return found != nullptr; }, 5000);  // caught
    EXPECT_FALSE(QTest::qWaitFor([&] { return asked; }, 300));
    ASSERT_TRUE(spinUntil([&] { return ready; }, 10000));  // caught
    ASSERT_TRUE(spinUntil([&] { return ready; }));
    QTRY_COMPARE(frames, 1);  // caught
    QTRY_VERIFY_WITH_TIMEOUT(stored == 2, 10000);  // caught
    QTRY_COMPARE_WITH_TIMEOUT(frames, 1, kWaitGuardMs);
}
bool waitIdle(int ms = 20000) { return true; }  // caught
Dialog* waitForDialog(int timeoutMs = 10000) { return nullptr; }  // caught
bool waitIdle(int ms = kWaitGuardMs) { return true; }
void waitLoaded(Grid& grid, int loads = 1) {}
