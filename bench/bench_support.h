#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

// A temporary folder for benchmark databases, removed afterwards.
class ScratchDir {
public:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // An empty file at `name` (the way new database files start).
    QString emptyFile(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// The most a benchmark's figure may be: a ratio (ours / raw) or an absolute
// figure in the counter's own unit. None where no target is stated.
using Target = std::optional<double>;
inline constexpr Target kNoTarget = std::nullopt;
// The UI thread's budgets: no stall of 100 ms or more while a screen works,
// and a field save's UI-thread time until the grid shows the saved row.
inline constexpr double kUiStallTargetMs = 100;
inline constexpr double kFieldSaveUiTargetMs = 20;
// Writes with their change-log entries beside raw SQLCipher writing the same
// rows and log rows, and the first logged write after opening a file whose
// log holds 1M unsent entries.
inline constexpr double kLoggedWriteTargetRatio = 2;
inline constexpr double kFirstLoggedWriteTargetMs = 5;

// Prints the target of the counter `figure` beside it ("ratio" gets
// "target", "loop_ratio" "loop_target", any other name "<name>_target") and
// adds "<figure> <= <target> met" or "missed" to the benchmark's label; with
// no target the label says "<figure>: no target". Call after the counter is
// set.
void holdTo(benchmark::State& state, const std::string& figure, Target target);

// Measures our operation and the raw SQLCipher baseline doing the same work
// in the same run, each iteration, taking turns at going first so neither
// profits from the other's warm-up. Reports both times per iteration and
// their ratio (ours / raw) as counters. A second comparison in the same
// benchmark names its counters with a prefix ("loop_ratio").
class RatioTimer {
public:
    explicit RatioTimer(benchmark::State& state, std::string prefix = {})
        : m_state(state), m_prefix(std::move(prefix)) {}

    // Times both once; `prepare` (optional) runs untimed before each, and the
    // heap is settled before each.
    void run(const std::function<void()>& ours, const std::function<void()>& raw,
             const std::function<void()>& prepare = {});
    // Sets the counters and holds the ratio to `target`; call once after the
    // loop.
    void report(Target target);
    // The counters alone, for a caller that holds the ratio itself.
    void report();

private:
    static double measure(const std::function<void()>& body);

    benchmark::State& m_state;
    std::string m_prefix;
    bool m_oursFirst = false;
    double m_ours = 0;
    double m_raw = 0;
};

// Returns freed memory to a settled state (glibc keeps small freed blocks in
// per-size lists and merges them on the next large request), so one side of
// a comparison never pays for cleaning up after the other.
void settleHeap();

// CPU time used so far, in milliseconds: by the calling thread, and by the
// whole process (every thread).
double threadCpuMs();
double processCpuMs();

// Raw statements that differ only in the number of "?" in the IN list that
// ends them ("... IN (" + "?,?,?" + ")"), each prepared once on first use
// and kept, as our executor keeps its statements.
class InListStatements {
public:
    // `prefix` ends with "IN (".
    InListStatements(sqlite3* db, std::string prefix) : m_db(db), m_prefix(std::move(prefix)) {}
    ~InListStatements();
    InListStatements(const InListStatements&) = delete;
    InListStatements& operator=(const InListStatements&) = delete;

    // The statement for `count` values, reset after its last use.
    sqlite3_stmt* get(size_t count);
    // The statement for the keys from `start` on, at most `chunk` of them,
    // with those keys bound; `start` moves past them.
    sqlite3_stmt* bindChunk(const std::vector<qint64>& keys, size_t& start, size_t chunk);

private:
    sqlite3* m_db;
    std::string m_prefix;
    std::vector<std::pair<size_t, sqlite3_stmt*>> m_statements;
};

// Runs SQL on a raw handle, aborting the benchmark on error.
void rawExec(sqlite3* db, const char* sql);

// The COMMIT of a long raw write, ended as our long jobs end theirs: with
// the automatic checkpoint held back, so that copying the log into the file
// is left to settleWal on both sides instead of running inside one side's
// timing.
void rawCommitDeferringCheckpoint(sqlite3* db);
// Between the sides, untimed: waits for the checkpoints handed to workers,
// then copies the whole log into the file and truncates it, so each side
// starts with an empty log and no copy still running.
void settleWal(sqlite3* db);

// The raw baseline of a read: steps a prepared statement through all its rows
// and touches every value as its storage class gives it; returns a checksum
// so the work cannot be optimised away.
qint64 stepAllRows(sqlite3_stmt* stmt);

// Steps a prepared statement through all its rows and appends every value,
// decoded as the repositories decode them (integer, real, text, else null).
void appendRowValues(sqlite3_stmt* stmt, std::vector<SqlValue>& values);
// Prepares `sql` (no parameters), appends its values as appendRowValues does
// and finalizes it; aborts the benchmark when it cannot be prepared.
void appendQueryValues(sqlite3* db, const char* sql, std::vector<SqlValue>& values);

}  // namespace bench
