#pragma once

#include "core/async/timer_clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>

// Awaits `work` for at most `limit` of `clock`: true when the work ended
// (whatever its outcome) within the limit, false when the limit came first.
// After a time-out the work runs on to its end, unobserved; whatever it
// needs must therefore be owned by the task itself. The caller resumes from
// the event loop, never from inside the work or the clock's callback.
QCoro::Task<bool> endsWithin(TimerClock& clock, std::chrono::milliseconds limit, QCoro::Task<> work);
