#include "application/db/long_write_job_driver.h"

#include "application/db/long_write_job.h"
#include "core/async/event_loop_turn.h"

#include <QDeadlineTimer>

QCoro::Task<LongWriteJobDriver::Outcome> LongWriteJobDriver::run(LongWriteJob& job, Control control) {
    const auto cancelRequested = [&control] { return control.cancelRequested && control.cancelRequested(); };
    job.begin();
    bool cancelled = false;
    try {
        // Whatever shows the progress shows before the first slice of work.
        co_await EventLoopTurn();
        bool written = false;
        while (!written) {
            if (cancelRequested()) {
                cancelled = true;
                break;
            }
            written = job.advance(QDeadlineTimer(control.slice));
            if (control.onProgress) control.onProgress();
            // Let the event loop in; also after the last slice: the commit
            // is a slice of its own.
            co_await EventLoopTurn();
        }
        if (!cancelled && cancelRequested()) cancelled = true;
        // The COMMIT writes the whole transaction to the log: it runs off
        // this thread while the caller's dialog and gates stay as they are.
        if (!cancelled) co_await job.commitOffThread();
    } catch (...) {
        // Undone before the caller lets other writes in.
        job.rollBack();
        throw;
    }
    if (cancelled) {
        job.rollBack();
        co_return Outcome::Cancelled;
    }
    co_return Outcome::Committed;
}
