#pragma once

#include <type_traits>
#include <utility>

// The process-wide switch that stops change logging while cloud sync applies
// changes that came from the server, so that they are not sent back.
//
// The flag is not tied to a database or a call chain: every write made while
// it is set goes unlogged. The guarded body therefore must run to its end
// without waiting on the event loop (SQL here is synchronous), so that no
// unrelated write can fall inside it.
class SyncGuard {
public:
    // True while a guarded function runs.
    static bool active() { return s_active; }

    // Runs `fn` with change logging suppressed and returns its result, or
    // raises its failure again. The flag is restored on every path; a nested
    // call leaves it to the outermost one.
    template <typename Fn>
    static std::invoke_result_t<Fn> run(Fn&& fn) {
        if (s_active) return std::forward<Fn>(fn)();
        Scope scope;
        return std::forward<Fn>(fn)();
    }

private:
    struct Scope {
        Scope() { s_active = true; }
        ~Scope() { s_active = false; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static inline bool s_active = false;
};
