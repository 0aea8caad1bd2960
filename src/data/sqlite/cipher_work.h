#pragma once

#include "core/async/pool_future.h"

#include <QThreadPool>

#include <type_traits>
#include <utility>

// The shared pool's threads outlive the tasks they run, and the cipher
// library keeps state for every thread that used it until that thread ends.
// Work on database files that runs on the shared pool goes through here, so
// each task frees that state itself instead of leaving it to a thread exit
// that may come only as the process ends.
class CipherWork {
public:
    // Frees the cipher library's state for the calling thread; it is made
    // again by the next use on that thread.
    static void releaseThreadState();

    // runOnPool on the shared pool, freeing the thread's cipher state after
    // `work` has run.
    template <typename Work>
    static QFuture<std::invoke_result_t<Work>> run(Work work) {
        return runOnPool(*QThreadPool::globalInstance(), [work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
                work();
                releaseThreadState();
            } else {
                auto result = work();
                releaseThreadState();
                return result;
            }
        });
    }
};
