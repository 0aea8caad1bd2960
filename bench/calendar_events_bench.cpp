// Calendar event loading over an encrypted 1M-row source spread over ten
// years, beside raw SQLCipher running the same range query and reading the
// same columns in the same run: a week, a month grid (six weeks) and a year
// without card texts. The source's card shows a lookup and a dotted path.
// The plain load that reads every row with a start and decides each in
// memory is timed once beside them for comparison (whole_table_ms).
#include "bench_support.h"
#include "calendar_fixture.h"

#include "application/calendar/calendar_event_repo.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace {

using bench::CalendarFixture;

// The raw way: the same statement, prepared once, bound to the range and
// stepped through all its rows, every column read.
// `steps`, when given, receives the statement's virtual machine steps and
// full-scan steps (the rows it visits beside those it returns).
qint64 rawRange(sqlite3* db, const CalendarEventRepo::SourceQuery& query, std::pair<int, int>* steps = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int index = 1;
    for (const SqlValue& value : query.args) {
        if (value.isInteger())
            sqlite3_bind_int64(stmt, index, *value.asInteger());
        else if (value.isReal())
            sqlite3_bind_double(stmt, index, *value.asReal());
        else if (value.isText()) {
            const QByteArray text = value.asText()->toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else
            sqlite3_bind_null(stmt, index);
        ++index;
    }
    const qint64 sum = bench::stepAllRows(stmt);
    if (steps) {
        *steps = {sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0),
                  sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)};
    }
    sqlite3_finalize(stmt);
    return sum;
}

// Arg: days in the range (7 week, 42 month grid, 365 year without texts).
void BM_CalendarEventsOfRange(benchmark::State& state) {
    CalendarFixture& f = CalendarFixture::get();
    const int days = static_cast<int>(state.range(0));
    const bool texts = days < 365;
    const CalendarRange range{*DateTimeValue::local(2025, 3, 3), *DateTimeValue::local(2025, 3, 3 + days)};
    const CalendarViewMeta v = f.view;
    CalendarEventRepo repo(*f.exec, f.meta);
    const EntityMeta& booking = f.meta["booking"];
    const auto query = repo.sourceQuery(booking, v.sources[0], std::nullopt, range, texts);
    sqlite3* handle = f.db->connection()->handle();
    qsizetype events = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const CalendarEventLoadResult result =
                    repo.loadEvents(QString("en"), range, v, CalendarEventRepo::LoadOptions{texts, true});
                events = result.events.size();
                if (events == 0) throw std::runtime_error("no events");
                benchmark::DoNotOptimize(events);
            },
            [&] { benchmark::DoNotOptimize(rawRange(handle, *query)); });
    }
    timer.report(texts ? 3.0 : 2.0);
    state.counters["events"] = static_cast<double>(events);
    std::pair<int, int> steps;
    rawRange(handle, *query, &steps);
    state.counters["raw_vm_steps"] = steps.first;
    state.counters["raw_fullscan_steps"] = steps.second;
    // The whole-table read, once, beside the figures above.
    const auto start = std::chrono::steady_clock::now();
    CalendarEventRepo::LoadOptions plain{texts, false};
    benchmark::DoNotOptimize(repo.loadEvents(QString("en"), range, v, plain).events.size());
    state.counters["whole_table_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BENCHMARK(BM_CalendarEventsOfRange)->Arg(7)->Arg(42)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(5);
