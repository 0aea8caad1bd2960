#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

// A started timer; destroying the handle stops it. A callback never runs
// after its handle is gone.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
};

// Time and timers behind one seam, so schedulers can run in virtual time in
// tests. The process-wide clock (`system`) is Qt's event loop and a
// monotonic clock. Everything runs on the thread of the event loop.
class TimerClock {
public:
    virtual ~TimerClock() = default;

    // Milliseconds on a monotonic scale; only differences mean anything.
    virtual qint64 nowMs() const = 0;
    // Starts a timer that calls `fire` after `delay`, and again every
    // `delay` when `periodic`.
    virtual std::unique_ptr<ClockTimer> start(std::chrono::milliseconds delay, bool periodic,
                                              std::function<void()> fire) = 0;

    std::unique_ptr<ClockTimer> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) {
        return start(delay, false, std::move(fire));
    }
    std::unique_ptr<ClockTimer> periodic(std::chrono::milliseconds period, std::function<void()> fire) {
        return start(period, true, std::move(fire));
    }

    static TimerClock& system();
};
