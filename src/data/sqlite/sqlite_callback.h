#pragma once

#include <sqlite3.h>

#include <exception>
#include <type_traits>

// The one way code of the program runs inside a function SQLite calls (a
// hook, the authorizer, a progress or busy handler, an SQL function): an
// exception must never unwind through SQLite's C frames, which would leave
// the handle's locks, statements and transaction in a state SQLite cannot
// know of. Every such function hands its body to one of these, which catch
// everything and answer SQLite with the result given for a failure.
// (LayerOrder.SqliteCallbacksCatchEverything checks that each callback
// given to SQLite does.)
class SqliteCallback {
public:
    // Runs `body` and returns its result, or `failed` when it throws.
    template <typename Result, typename Body>
    static Result run(Result failed, Body&& body) noexcept {
        try {
            return static_cast<Result>(body());
        } catch (const std::exception& e) {
            note(e.what());
        } catch (...) {
            note(nullptr);
        }
        return failed;
    }

    // Runs `body`, which returns nothing; a throw is noted and dropped.
    template <typename Body>
    static void run(Body&& body) noexcept {
        static_assert(std::is_void_v<decltype(body())>, "give the result for a failure");
        try {
            body();
        } catch (const std::exception& e) {
            note(e.what());
        } catch (...) {
            note(nullptr);
        }
    }

    // Runs the body of an SQL function; a throw ends the call with an error
    // of the statement that called it, carrying the exception's text.
    template <typename Body>
    static void function(sqlite3_context* context, Body&& body) noexcept {
        try {
            body();
        } catch (const std::exception& e) {
            sqlite3_result_error(context, e.what(), -1);
        } catch (...) {
            sqlite3_result_error(context, "the function failed", -1);
        }
    }

private:
    // Logs what was caught, through SQLite's own log (which allocates
    // nothing of the program's and never throws).
    static void note(const char* what) noexcept {
        sqlite3_log(SQLITE_ERROR, "a callback of the program failed: %s", what ? what : "unknown exception");
    }
};
