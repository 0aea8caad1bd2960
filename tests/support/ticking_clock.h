#pragma once

#include "core/async/timer_clock.h"

#include <atomic>

// Virtual time that moves a second on every reading, from any thread: a
// statement that reads the clock often enough runs past any time budget
// without a real wait. Starts no timers.
class TickingClock : public TimerClock {
public:
    qint64 nowMs() const override { return m_now.fetch_add(1000) + 1000; }
    std::unique_ptr<ClockTimer> start(std::chrono::milliseconds, bool, std::function<void()>) override {
        return nullptr;
    }
    // Readings so far.
    qint64 readings() const { return m_now.load() / 1000; }

private:
    mutable std::atomic<qint64> m_now{0};
};
