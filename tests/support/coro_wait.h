#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// The outcome of a coroutine run to its end in a nested event loop: its value
// or the exception it raised (QCoro::waitFor alone never returns when the
// coroutine throws).
template <typename T>
struct CoroOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
CoroOutcome<T> runToEnd(QCoro::Task<T> task) {
    CoroOutcome<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            out.value = co_await std::move(task);
        } catch (...) {
            out.error = std::current_exception();
        }
    }());
    return out;
}

inline std::exception_ptr runToEnd(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }());
    return error;
}

// Runs a task to its end, raising its failure again.
inline void waitForTask(QCoro::Task<> task) {
    if (auto error = runToEnd(std::move(task))) std::rethrow_exception(error);
}
