#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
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
    // Sets the counters; call once after the loop.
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

// Runs SQL on a raw handle, aborting the benchmark on error.
void rawExec(sqlite3* db, const char* sql);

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
