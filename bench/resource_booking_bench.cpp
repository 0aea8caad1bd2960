// Booking checks over large booking tables beside raw SQLCipher: the
// diagnostics of every stored booking against reading the same rows, and
// one save check against the same window query stepped raw.
#include "application/records/temporal_overlap_window.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "bench_support.h"
#include "booking_fixture.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "domain/meta/entity_meta.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QElapsedTimer>

#include <random>

namespace {

constexpr double kDiagnosticsTargetRatio = 4;
constexpr double kSaveCheckTargetMs = 5;
// The diagnostics over every booking (both rules) beside raw SQLCipher
// reading the same rows once, every value decoded; the argument is the
// number of bookings.
void BM_BookingDiagnostics(benchmark::State& state) {
    bench::BookingFixture fixture(static_cast<int>(state.range(0)));
    sqlite3* handle = fixture.db->connection()->handle();
    bench::RatioTimer timer(state);
    ResourceBookingDiagnosticsResult result;
    qsizetype violations = 0;
    qint64 checked = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                ResourceRuleRepo rules(*fixture.exec);
                result = ResourceBookingValidationService(rules).diagnoseActiveRules({}, fixture.registry);
                violations = result.violations.size();
                checked = result.checkedRecords;
            },
            [&] {
                std::vector<SqlValue> values;
                values.reserve(static_cast<size_t>(state.range(0)) * 7);
                bench::appendQueryValues(handle, "SELECT * FROM booking", values);
                benchmark::DoNotOptimize(values.data());
            },
            [&] { result = {}; });
    }
    state.counters["violations"] = static_cast<double>(violations);
    state.counters["checked"] = static_cast<double>(checked);
    timer.report(kDiagnosticsTargetRatio);
}

// One save check of a new booking in the middle of a 1M-row table whose
// room holds 10k bookings, beside the same window query stepped raw; check_ms
// is the check's own time.
void BM_BookingSaveCheck(benchmark::State& state) {
    static bench::BookingFixture fixture(1'000'000);
    sqlite3* handle = fixture.db->connection()->handle();
    SqlRow values;
    values.set(QStringLiteral("room_id"), SqlValue(42));
    values.set(QStringLiteral("starts"), SqlValue("2024-07-01T10:30:00"));
    values.set(QStringLiteral("ends"), SqlValue("2024-07-01T11:30:00"));
    values.set(QStringLiteral("dur"), SqlValue(60));
    values.set(QStringLiteral("qty"), SqlValue(1));
    // The statement the check runs: its window bounded by the resource's
    // largest duration and largest start-to-end span, both read once here.
    const TemporalOverlapWindow window({QStringLiteral("booking"), QStringLiteral("starts"), QStringLiteral("ends"),
                                        QStringLiteral("room_id"), QStringLiteral("dur"), std::nullopt, true});
    const TemporalOverlapWindow::Where spanQuery = window.largestEndSpanQuery(SqlValue(42));
    const std::optional<double> span =
        fixture.exec->rawQuery(spanQuery.sql, spanQuery.args).front().at(0).toReal().value_or(0.0);
    const std::optional<double> largest =
        fixture.exec->rawQuery(QStringLiteral("SELECT MAX(dur) FROM booking WHERE room_id = ?"), {SqlValue(42)})
            .front()
            .at(0)
            .toReal();
    const TemporalOverlapWindow::Where where =
        window.where(*DateTimeValue::local(2024, 7, 1, 10, 30), *DateTimeValue::local(2024, 7, 1, 11, 30), SqlValue(42),
                     largest, span);
    const std::string sql =
        (QStringLiteral("SELECT * FROM booking WHERE ") + where.sql + QStringLiteral(" AND starts IS NOT NULL"))
            .toStdString();
    bench::RatioTimer timer(state);
    double checkMs = 0;
    int checks = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                QElapsedTimer clock;
                clock.start();
                ResourceRuleRepo rules(*fixture.exec);
                const ResourceBookingValidationResult result =
                    ResourceBookingValidationService(rules).validateRecordChange(QStringLiteral("booking"), values,
                                                                                 std::nullopt, fixture.registry);
                benchmark::DoNotOptimize(result.violations.size());
                checkMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
                ++checks;
            },
            [&] {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr);
                int index = 1;
                for (const SqlValue& arg : where.args) {
                    if (arg.isText())
                        sqlite3_bind_text(stmt, index, arg.toText().toUtf8().constData(), -1, SQLITE_TRANSIENT);
                    else
                        sqlite3_bind_int64(stmt, index, *arg.asInteger());
                    ++index;
                }
                benchmark::DoNotOptimize(bench::stepAllRows(stmt));
                sqlite3_finalize(stmt);
            });
    }
    timer.report();
    state.counters["check_ms"] = checkMs / checks;
    bench::holdTo(state, "check_ms", kSaveCheckTargetMs);
}

}  // namespace

BENCHMARK(BM_BookingDiagnostics)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->ArgName("bookings")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BookingSaveCheck)->Unit(benchmark::kMillisecond)->Iterations(50);
