#pragma once

#include "core/async/timer_clock.h"

#include <QFuture>
#include <qcoro/qcorotask.h>

#include <chrono>

// Waiting for work of someone else's for a bounded time.
class BoundedWait {
public:
    // Awaits `work` for at most `limit` of `clock`: true when it finished
    // within the limit, false when the limit came first. The wait holds
    // nothing of the work's and the work holds nothing of the wait's: past
    // the limit the work runs on, and its owner sees to its end (awaits it
    // or cuts it off before it goes away). The caller resumes from the event
    // loop, never from inside the work or the clock's callback. The clock
    // must outlive the wait.
    static QCoro::Task<bool> finishes(QFuture<void> work, TimerClock& clock, std::chrono::milliseconds limit);
};
