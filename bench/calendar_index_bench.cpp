// Saving a calendar source on the calendar builder page over an encrypted
// 1M-row table: the source written and the page reloaded on the UI thread,
// then the start-column indexes built on the index builder's connection
// while the page shows its progress indicator, until the page is settled;
// beside raw SQLCipher creating the same indexes on the same table in the
// same run. The UI thread's longest stall during the whole save is held to
// 100 ms (save_stall_ms); ours_ms is the time until the indexes are there.
// plain_index_ms is one raw CREATE INDEX over the start column alone, for
// comparison.
#include "bench_support.h"
#include "stall_meter.h"

#include "application/builder/builder_repo.h"
#include "application/calendar/calendar_event_repo.h"
#include "application/calendar/calendar_repo.h"
#include "application/records/temporal_overlap_window.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/db/index_builder.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/calendar_builder/calendar_builder_controller.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kDays = 3652;

struct Fixture {
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    DbSessionProvider sessions;
    MetaRegistry registry;
    QStringList indexStatements;

    Fixture() {
        const QString file = dir.emptyFile(QStringLiteral("calendar_index.bq"));
        db = SqliteDb::openEncrypted(file);
        exec = std::make_unique<Sqlite3Executor>(*db);
        MetaRepo(*exec).ensureSchema();
        BuilderRepo builder(*exec);
        builder.createEntity("booking", "booking", "Bookings", false);
        builder.createField("booking", "booking", "title", "Title", "text", 0, false, false);
        builder.createField("booking", "booking", "starts_at", "Starts", "datetime", 1, false, false);
        builder.createField("booking", "booking", "ends_at", "Ends", "datetime", 2, false, false);
        sqlite3* handle = db->connection()->handle();
        const std::string minute = "CAST(i * " + std::to_string(kDays * 1440.0 / kRows) + " AS INTEGER)";
        const std::string fill = "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(kRows) +
                                 ") INSERT INTO booking(id, title, starts_at, ends_at) SELECT i, 'Booking ' || i, "
                                 "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || " +
                                 minute +
                                 " || ' minutes'), "
                                 "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || (" +
                                 minute + " + 30 + (i % 5) * 30) || ' minutes') FROM n; COMMIT;";
        bench::rawExec(handle, fill.c_str());
        CalendarRepo(*exec).createCalendarView("Bookings");
        registry = MetaRepo(*exec).loadRegistry();
        indexStatements = CalendarEventRepo::windowOf(registry["booking"], source()).ensureIndexStatements();
        sessions.set(std::make_shared<DbSession>(file, 1, db));
    }

    static CalendarSourceMeta source() {
        CalendarSourceMeta s;
        s.entityKey = "booking";
        s.startField = "starts_at";
        s.endField = QString("ends_at");
        s.titleTemplate = "{{title}}";
        s.allDayField = CalendarSourceMeta::kTimedMarker;
        return s;
    }

    // Back to a view without sources and a table without our indexes.
    void reset() {
        exec->rawUpdate("DELETE FROM calendar_source");
        for (const SqlRow& row : exec->rawQuery("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                "tbl_name = 'booking' AND sql IS NOT NULL"))
            exec->rawUpdate("DROP INDEX \"" + row.at(0).toText().replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                            "\"");
    }
    qint64 indexCount() {
        return *exec->rawQuery(
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'booking' "
                        "AND sql IS NOT NULL")
                    .front()
                    .at(0)
                    .toInteger();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CalendarSourceSaveBuildsStartIndex(benchmark::State& state) {
    Fixture& f = fixture();
    CalendarBuilderController controller(&f.sessions);
    controller.reload();
    if (!controller.selectedView()) throw std::runtime_error("no view");
    CalendarSourceDraft draft;
    draft.entityKey = "booking";
    draft.startField = "starts_at";
    draft.endField = QString("ends_at");
    draft.allDayField = CalendarSourceMeta::kTimedMarker;
    draft.titleTemplate = "{{title}}";
    draft.card.titleFields = QStringList{"title"};
    sqlite3* handle = f.db->connection()->handle();
    // The builder's connection is opened once per database, on its first
    // build; open it before the timing.
    QCoro::waitFor(f.sessions.value()->indexBuilder()->build({}));
    bench::StallMeter meter;
    bench::LongestStall stall;
    double plainMs = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    QObject::connect(&controller, &CalendarBuilderController::indexesSettled, &meter, finish,
                                     Qt::SingleShotConnection);
                    controller.saveSource(std::nullopt, draft);
                    if (!controller.buildingIndexes()) finish();
                });
                stall.note(meter);
                if (f.indexCount() != f.indexStatements.size()) throw std::runtime_error("indexes not built");
            },
            [&] {
                for (const QString& statement : f.indexStatements)
                    bench::rawExec(handle, statement.toUtf8().constData());
            },
            [&] {
                f.reset();
                controller.reload();
            });
        f.reset();
        const auto start = std::chrono::steady_clock::now();
        bench::rawExec(handle, "CREATE INDEX plain_start ON booking(starts_at)");
        plainMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    timer.report();
    stall.report(state, "save_stall", bench::kUiStallTargetMs);
    state.counters["plain_index_ms"] = plainMs / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CalendarSourceSaveBuildsStartIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
