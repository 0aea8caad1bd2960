#pragma once

#include "core/async/timer_clock.h"

#include <map>
#include <memory>

// Virtual time for schedulers under test: nothing fires until `advance`,
// which moves the clock forward and runs the timers that fall due in time
// order (timers due at the same moment in the order they were started),
// letting the event loop run its posted work after each one.
class ManualTimerClock : public TimerClock {
public:
    qint64 nowMs() const override { return m_now; }
    std::unique_ptr<ClockTimer> start(std::chrono::milliseconds delay, bool periodic,
                                      std::function<void()> fire) override;

    // Runs posted events and the timers due within `by`, then sets the clock
    // to the end of that span.
    void advance(std::chrono::milliseconds by);
    // Moves the clock forward and runs the timers that fall due, without
    // running the event loop: for a caller inside an event's handler.
    void step(std::chrono::milliseconds by);
    // Runs posted events without moving the clock.
    static void settle();
    // Timers still armed.
    int armedCount() const { return static_cast<int>(m_timers.size()); }
    // The delay of the timer armed last: the step a request waits in.
    std::chrono::milliseconds lastDelay() const { return m_lastDelay; }

private:
    void _fireDue(std::chrono::milliseconds by, bool settleBetween);

    struct Armed {
        qint64 due;
        qint64 period;  // 0 for a single shot
        std::shared_ptr<std::function<void()>> fire;
    };
    class Handle;

    qint64 m_now = 0;
    std::chrono::milliseconds m_lastDelay{0};
    quint64 m_nextId = 1;
    std::map<quint64, Armed> m_timers;
};
