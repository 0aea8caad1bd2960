/*
 * Checks timers from the shared clock against real time, pumping Qt events by hand so that
 * callbacks can run. Dropping a handle must stop its timer, so handles are dropped before, during
 * and after firing and the callbacks counted. The counters are declared before the handles and so
 * outlive them.
 */
#include "core/async/timer_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

void timerClockSpinFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(TimerClockTest, ProcessTimersFireAsAskedAndNeverAfterTheirHandleIsGone) {
    TimerClock& clock = TimerClock::system();
    const qint64 start = clock.nowMs();
    int single = 0;
    int periodic = 0;
    int dropped = 0;
    int selfCleared = 0;
    std::unique_ptr<ClockTimer> once = clock.singleShot(20ms, [&] { ++single; });
    std::unique_ptr<ClockTimer> every = clock.periodic(20ms, [&] { ++periodic; });
    std::unique_ptr<ClockTimer> gone = clock.singleShot(20ms, [&] { ++dropped; });
    gone.reset();
    // A one-shot timer that drops its own handle when it fires, as the
    // sync scheduler's debounce does.
    std::unique_ptr<ClockTimer> clearing;
    clearing = clock.singleShot(20ms, [&] {
        ++selfCleared;
        clearing.reset();
    });
    timerClockSpinFor(150);
    every.reset();
    const int periodicSoFar = periodic;
    timerClockSpinFor(60);
    EXPECT_EQ(single, 1);
    // 150 ms holds seven periods of 20 ms, but only three are asked for, so a slow machine still
    // passes.
    EXPECT_GE(periodicSoFar, 3);
    EXPECT_EQ(periodic, periodicSoFar);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(selfCleared, 1);
    EXPECT_EQ(clearing, nullptr);
    EXPECT_GE(clock.nowMs() - start, 200);
}

}  // namespace
