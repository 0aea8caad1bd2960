#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of `pool`; the returned future finishes when it has
// run and, unless `work` returns void, carries its result. Await it with
// QCoro's QFuture support. `work` must not throw: catch inside it and carry
// the failure in the result.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnPool(QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

// A future that has finished already, for paths with nothing to run.
inline QFuture<void> finishedFuture() {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}
