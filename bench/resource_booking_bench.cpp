// Booking checks over large booking tables beside raw SQLCipher: the
// diagnostics of every stored booking against reading the same rows, and
// one save check against the same window query stepped raw.
#include "application/records/temporal_overlap_window.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "bench_support.h"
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
constexpr int kResources = 100;

// `bookings` bookings spread evenly over 100 rooms of capacity 2, each an
// hour long two hours after the previous one of its room; about one in ten
// moved to overlap the previous one, and one in a hundred of those to meet
// two others. Two enabled rules: one with an end field, one with a
// duration and a usage quantity.
struct BookingFixture {
    explicit BookingFixture(int bookings) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("bookings.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        exec->rawUpdate(QStringLiteral(
            "CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT, cap INTEGER);"
            "CREATE TABLE booking (id INTEGER PRIMARY KEY, room_id INTEGER, starts TEXT, ends TEXT, dur INTEGER, "
            "qty INTEGER, note TEXT);"));
        exec->rawUpdate(QStringLiteral("BEGIN;"));
        for (int r = 1; r <= kResources; ++r)
            exec->rawInsert(QStringLiteral("INSERT INTO room VALUES (?, ?, 2)"), {r, QStringLiteral("Room %1").arg(r)});
        std::mt19937 random(7);
        const qint64 base = DateTimeValue::local(2024, 1, 1)->microsecondsSinceEpoch();
        constexpr qint64 hour = 3'600'000'000;
        for (int i = 0; i < bookings; ++i) {
            const int room = 1 + i % kResources;
            const qint64 slot = i / kResources;
            qint64 start = base + slot * 2 * hour;
            const unsigned roll = random() % 1000;
            if (roll < 100) start -= hour + hour / 2;  // overlaps the previous booking
            if (roll < 1) start -= hour / 4;
            const DateTimeValue from = *DateTimeValue::fromMicrosecondsSinceEpoch(start, false);
            const DateTimeValue to = *DateTimeValue::fromMicrosecondsSinceEpoch(start + hour, false);
            exec->rawInsert(QStringLiteral("INSERT INTO booking (room_id, starts, ends, dur, qty, note) VALUES "
                                           "(?, ?, ?, 60, 1, 'booked')"),
                            {room, formatStorageDateTime(from), formatStorageDateTime(to)});
        }
        exec->rawUpdate(QStringLiteral("COMMIT;"));
        ResourceRuleRepo rules(*exec);
        const qint64 ends = rules.createRule(QStringLiteral("Ends"), QStringLiteral("booking"),
                                             QStringLiteral("starts"), QStringLiteral("ends"), std::nullopt, true,
                                             ResourceConflictPolicy::Blocking);
        rules.createRuleItem({.ruleId = ends, .resourceEntityKey = QStringLiteral("room"),
                              .resourceField = QStringLiteral("room_id"), .capacity = 2});
        const qint64 lengths = rules.createRule(QStringLiteral("Lengths"), QStringLiteral("booking"),
                                                QStringLiteral("starts"), std::nullopt, QStringLiteral("dur"), true,
                                                ResourceConflictPolicy::Warning);
        rules.createRuleItem({.ruleId = lengths, .resourceEntityKey = QStringLiteral("room"),
                              .resourceField = QStringLiteral("room_id"), .capacityField = QStringLiteral("cap"),
                              .usageQuantityField = QStringLiteral("qty")});
        for (const char* key : {"booking", "room"}) {
            EntityMeta e;
            e.entityKey = e.tableName = e.title = e.keyField = QLatin1String(key);
            registry.insert(e.entityKey, e);
        }
        rules.ensureBookingIndexes(registry);
    }
    ~BookingFixture() {
        exec.reset();
        db->dispose();
    }
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MetaRegistry registry;
};

// The diagnostics over every booking (both rules) beside raw SQLCipher
// reading the same rows once, every value decoded; the argument is the
// number of bookings.
void BM_BookingDiagnostics(benchmark::State& state) {
    BookingFixture fixture(static_cast<int>(state.range(0)));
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
    static BookingFixture fixture(1'000'000);
    sqlite3* handle = fixture.db->connection()->handle();
    SqlRow values;
    values.set(QStringLiteral("room_id"), SqlValue(42));
    values.set(QStringLiteral("starts"), SqlValue("2024-07-01T10:30:00"));
    values.set(QStringLiteral("ends"), SqlValue("2024-07-01T11:30:00"));
    values.set(QStringLiteral("dur"), SqlValue(60));
    values.set(QStringLiteral("qty"), SqlValue(1));
    const TemporalOverlapWindow window({QStringLiteral("booking"), QStringLiteral("starts"), QStringLiteral("ends"),
                                        QStringLiteral("room_id"), QStringLiteral("dur")});
    const TemporalOverlapWindow::Where where =
        window.where(*DateTimeValue::local(2024, 7, 1, 10, 30), *DateTimeValue::local(2024, 7, 1, 11, 30), SqlValue(42));
    const std::string sql = (QStringLiteral("SELECT * FROM booking WHERE ") + where.sql +
                             QStringLiteral(" AND starts IS NOT NULL"))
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
                const ResourceBookingValidationResult result = ResourceBookingValidationService(rules).validateRecordChange(
                    QStringLiteral("booking"), values, std::nullopt, fixture.registry);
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

BENCHMARK(BM_BookingDiagnostics)->Arg(25'000)->Arg(50'000)->Arg(100'000)->ArgName("bookings")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BookingSaveCheck)->Unit(benchmark::kMillisecond)->Iterations(50);
