#pragma once

#include "core/async/timer_clock.h"

#include <atomic>

// Virtual time that moves a step (a second unless set otherwise) on every
// reading, from any thread: a statement that reads the clock often enough
// runs past any time budget without a real wait. Starts no timers.
class TickingClock : public TimerClock {
public:
    explicit TickingClock(qint64 stepMs = 1000) : m_step(stepMs) {}

    qint64 nowMs() const override {
        m_readings.fetch_add(1);
        return m_now.fetch_add(m_step.load()) + m_step.load();
    }
    std::unique_ptr<ClockTimer> start(std::chrono::milliseconds, bool, std::function<void()>) override {
        return nullptr;
    }
    // Readings so far.
    qint64 readings() const { return m_readings.load(); }
    // How far each later reading moves the time.
    void setStepMs(qint64 stepMs) { m_step.store(stepMs); }

private:
    mutable std::atomic<qint64> m_now{0};
    mutable std::atomic<qint64> m_readings{0};
    std::atomic<qint64> m_step;
};
