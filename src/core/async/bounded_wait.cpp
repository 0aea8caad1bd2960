#include "core/async/bounded_wait.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <memory>

namespace {

void finishOnce(QPromise<void>& either) {
    if (!either.future().isFinished()) either.finish();
}

// Finishes `either` when the work ends; holds only the two futures, so it
// may outlive everyone who waited.
QCoro::Task<> finishWhenDone(QFuture<void> work, std::shared_ptr<QPromise<void>> either) {
    try {
        co_await work;
    } catch (...) {
        // A failed work has ended all the same; its owner reports it.
    }
    finishOnce(*either);
}

}  // namespace

QCoro::Task<bool> BoundedWait::finishes(QFuture<void> work, TimerClock& clock, std::chrono::milliseconds limit) {
    if (work.isFinished()) co_return true;
    auto either = std::make_shared<QPromise<void>>();
    either->start();
    std::unique_ptr<ClockTimer> deadline = clock.singleShot(limit, [either] { finishOnce(*either); });
    QCoro::Task<> watching = finishWhenDone(work, either);
    Q_UNUSED(watching);
    // A future finished from here resumes this wait through its watcher, on
    // a later turn of the event loop.
    co_await either->future();
    deadline.reset();
    co_return work.isFinished();
}
