/*
 * Times our operations against raw SQLite ones, turns the results into counters and labels, and
 * gives the raw side its statement helpers. RatioTimer adds up both sides over the iterations; its
 * report sets the counters first and then passes the ratio to holdTo, which looks the figure up by
 * name. The raw helpers prepare, bind and step statements so that each value is really read.
 * Failing SQL in rawExec aborts the process, while a failed prepare in the other helpers throws
 * std::runtime_error.
 */
#include "bench_support.h"

#include <QFile>
#include <QThreadPool>

#include <sqlite3.h>

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>

namespace bench {

// Opening for writing creates the file and would also truncate an existing one, so the name must
// not belong to a database still needed. The file is closed when `f` goes out of scope.
QString ScratchDir::emptyFile(const QString& name) const {
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    return p;
}

// The steady clock is not moved by changes to the system time.
double RatioTimer::measure(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void RatioTimer::run(const std::function<void()>& ours, const std::function<void()>& raw,
                     const std::function<void()>& prepare) {
    // Flipped before use, so the first call starts with ours and the second with raw. When it is
    // false, turn 0 gives (true == false), hence raw, and turn 1 gives (false == false), hence
    // ours.
    m_oursFirst = !m_oursFirst;
    for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (turn == 0) == m_oursFirst;
        // Runs before the heap is settled, so that whatever it frees is cleaned up outside the
        // timing too.
        if (prepare) prepare();
        settleHeap();
        (oursNow ? m_ours : m_raw) += measure(oursNow ? ours : raw);
    }
}

void RatioTimer::report(Target target) {
    // The counters have to exist first, since holdTo finds the ratio among them.
    report();
    holdTo(m_state, m_prefix + "ratio", target);
}

// The averages assume one run() per iteration. The ratio comes from the totals, so long iterations
// weigh more than in a mean of single ratios; it is 0 when no raw time was recorded.
void RatioTimer::report() {
    const double n = static_cast<double>(m_state.iterations());
    m_state.counters[m_prefix + "ours_ms"] = m_ours / n;
    m_state.counters[m_prefix + "raw_ms"] = m_raw / n;
    m_state.counters[m_prefix + "ratio"] = m_raw > 0 ? m_ours / m_raw : 0;
}

void holdTo(benchmark::State& state, const std::string& figure, Target target) {
    std::string verdict = figure + ": no target";
    if (target) {
        static const std::string kRatio = "ratio";
        const bool ratio = figure.size() >= kRatio.size() && figure.ends_with(kRatio);
        const std::string name =
            ratio ? figure.substr(0, figure.size() - kRatio.size()) + "target" : figure + "_target";
        state.counters[name] = *target;
        const auto it = state.counters.find(figure);
        // A figure that was not set as a counter counts as missed.
        const bool met = it != state.counters.end() && it->second.value <= *target;
        char limit[32];
        // %g drops trailing zeros, so a limit of 100 reads "open_stall <= 100 met".
        std::snprintf(limit, sizeof limit, "%g", *target);
        verdict = figure + " <= " + limit + (met ? " met" : " missed");
    }
    // Google Benchmark has no label getter, so the verdicts of each state are
    // kept here with the value each was given for. A state at a reused
    // address still holds those of an earlier benchmark: they go once their
    // figure is no longer among its counters or holds another value (an
    // earlier benchmark's "ratio" must not speak for a later one that sets
    // a ratio without a target), and a figure held again replaces its
    // verdict.
    struct Held {
        std::string figure;
        double value;
        std::string verdict;
    };
    static std::map<const benchmark::State*, std::vector<Held>> verdicts;
    auto& held = verdicts[&state];
    std::erase_if(held, [&](const Held& entry) {
        const auto it = state.counters.find(entry.figure);
        return it == state.counters.end() || it->second.value != entry.value || entry.figure == figure;
    });
    const auto it = state.counters.find(figure);
    // The value is kept to recognise the verdict later: the next call for this state drops the
    // entry if the counter has changed since.
    held.push_back({figure, it != state.counters.end() ? it->second.value : 0.0, verdict});
    std::string label;
    // Rebuilt from all held verdicts, because SetLabel replaces the whole label: "open_stall <=
    // 100 met; keystroke_stall <= 100 met".
    for (const Held& entry : held) label += (label.empty() ? "" : "; ") + entry.verdict;
    state.SetLabel(label);
}

namespace {

// Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000,000 ns give 2500.
double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }

void settleHeap() {
#if defined(__GLIBC__)
    // Gives free heap memory back to the system, with no padding kept at the top. Without glibc
    // the function does nothing.
    malloc_trim(0);
#endif
}

// Takes several statements in one string. sqlite3_exec stops at the first that fails, and the
// message may be null.
void rawExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "benchmark SQL failed: %s\n", error ? error : "?");
        std::abort();
    }
}

// Must run before the connection closes, as the statements belong to it.
InListStatements::~InListStatements() {
    for (const auto& [count, stmt] : m_statements) sqlite3_finalize(stmt);
}

// A linear search is enough for the few lengths a chunked loop asks for. `count` must be at least
// 1, because the list starts with one "?"; a count of 3 ends the text with "?,?,?)". A statement
// is kept only once it has been prepared successfully.
sqlite3_stmt* InListStatements::get(size_t count) {
    for (const auto& [known, stmt] : m_statements)
        if (known == count) return stmt;
    std::string sql = m_prefix + "?";
    for (size_t i = 1; i < count; ++i) sql += ",?";
    sql += ')';
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    m_statements.emplace_back(count, stmt);
    return stmt;
}

// Meant for a loop while `start` is below keys.size(). With 250 keys and a chunk of 100 it binds
// 100, 100 and 50, moving `start` to 100, 200 and 250. SQLite accepts bindings only on a reset
// statement, so a kept one must be reset before its length comes round again.
sqlite3_stmt* InListStatements::bindChunk(const std::vector<qint64>& keys, size_t& start, size_t chunk) {
    const size_t count = std::min(chunk, keys.size() - start);
    sqlite3_stmt* stmt = get(count);
    for (size_t i = 0; i < count; ++i) sqlite3_bind_int64(stmt, static_cast<int>(i + 1), keys[start + i]);
    start += count;
    return stmt;
}

void rawCommitDeferringCheckpoint(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // SQLite's own default, used if the current setting cannot be read.
    int pages = 1000;
    if (sqlite3_prepare_v2(db, "PRAGMA wal_autocheckpoint", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        pages = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    // Zero turns the automatic checkpoint off for this connection; the setting read above is put
    // back after the commit.
    sqlite3_wal_autocheckpoint(db, 0);
    rawExec(db, "COMMIT");
    sqlite3_wal_autocheckpoint(db, pages);
}

void settleWal(sqlite3* db) {
    // Waiting comes first, since a checkpoint still running on a worker could keep this one from
    // finishing.
    QThreadPool::globalInstance()->waitForDone();
    rawExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// A row of 7, 2.9, 'abc' and NULL adds 7 + 2 + 3 = 12. Text is fetched before its length is added,
// so its bytes are really read; nulls and blobs add nothing.
qint64 stepAllRows(sqlite3_stmt* stmt) {
    qint64 checksum = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: checksum += sqlite3_column_int64(stmt, c); break;
            case SQLITE_FLOAT: checksum += static_cast<qint64>(sqlite3_column_double(stmt, c)); break;
            case SQLITE_TEXT:
                sqlite3_column_text(stmt, c);
                checksum += sqlite3_column_bytes(stmt, c);
                break;
            default: break;
            }
        }
    }
    return checksum;
}

void appendQueryValues(sqlite3* db, const char* sql, std::vector<SqlValue>& values) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    appendRowValues(stmt, values);
    sqlite3_finalize(stmt);
}

}  // namespace bench

// Values are appended in one flat run, row after row: counted from the old end of `values`, column
// c of row r is at r * columns + c. Each text is copied into a QString, because SQLite's buffer
// lasts only until the next step.
void bench::appendRowValues(sqlite3_stmt* stmt, std::vector<SqlValue>& values) {
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: values.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt, c)); break;
            case SQLITE_TEXT:
                values.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                      sqlite3_column_bytes(stmt, c)));
                break;
            default: values.emplace_back(); break;
            }
        }
    }
}
