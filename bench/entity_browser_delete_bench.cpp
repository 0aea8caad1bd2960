// Deletes and new records of the entity browser over BrowserFixture.
//
// BM_BrowserDeleteReferenced: deleting a city that about 100 of the 1M deals
// point at through their nullable lookup, through deleteSelected (lease,
// rules, delete actions, clearing the references with one UPDATE over the
// unindexed lookup column, the change-log entries, the delete, the grid
// reload) until the grid shows the city rows again; beside raw SQLCipher
// running the same statements and log entries in one transaction. The UI
// thread's CPU time of ours is reported as ui_ms.
//
// BM_BrowserCreateDeleteShown: a new deal stored by createRecord and then
// deleted by deleteSelected while the 1M deals are shown; each reloads the
// rows through the worker. Reports the longest UI stall of each.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/repositories/entity_repo.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include <sqlite3.h>

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stdexcept>

namespace {

using bench::BrowserFixture;
using bench::BrowserGrid;
using bench::BrowserSession;
using bench::LongestStall;
using bench::ShownBrowser;
using bench::StallMeter;
using bench::threadCpuMs;

// The one city that both sides delete. It must exist in the fixture with at least 50 deals
// pointing at it, or ReferencedCity throws before anything is timed.
constexpr qint64 kCity = 4242;

// Runs a nested event loop instead of sleeping, so queued signals and results posted to this
// thread are still delivered during the wait.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The caller owns the returned statement and must finalize it. Only the first statement in the
// text is compiled, so each call takes a single one.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return stmt;
}

// For statements that yield no rows: a returned row throws just as an error does. The reset makes
// the statement ready for another run but keeps its bound values.
void stepDone(sqlite3* db, sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
}

// The city and the deals that point at it, put back before every delete.
class ReferencedCity {
public:
    // Must run while the references are still intact, since it records what restore() later writes
    // back. The repository is kept by reference and has to outlive this object.
    explicit ReferencedCity(EntityRepo& repo) : m_repo(repo) {
        const SqlRows name = repo.executor().rawQuery(QStringLiteral("SELECT name FROM city WHERE id = ?"), {kCity});
        if (name.empty()) throw std::runtime_error("the city is missing");
        m_name = name.front().at(0);
        // The ids are kept because a delete sets city_id to NULL, after which this query could no
        // longer find the deals.
        for (const SqlRow& row :
             repo.executor().rawQuery(QStringLiteral("SELECT id FROM deal WHERE city_id = ? ORDER BY id"), {kCity}))
            m_deals.append(row.at(0));
        if (m_deals.size() < 50) throw std::runtime_error("too few deals point at the city");
        // The highest log id before the first delete, or 0 for an empty log, so the destructor
        // removes just the entries added after this point.
        m_logStart =
            repo.executor().rawQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM sync_log")).front().at(0);
    }
    // Log entries pile up over the rounds, as restore() leaves them alone; they are removed once,
    // here.
    ~ReferencedCity() {
        restore();
        m_repo.executor().rawUpdate(QStringLiteral("DELETE FROM sync_log WHERE id > ?"), {m_logStart});
    }
    // Can be called whether or not the city is currently deleted: the insert is ignored if the row
    // exists, and the update writes the same value again. The city goes in first so that no deal
    // is pointed at a missing row.
    void restore() {
        DbExecutor& db = m_repo.executor();
        db.rawUpdate(QStringLiteral("INSERT OR IGNORE INTO city(id, name) VALUES (?, ?)"), {kCity, m_name});
        // One placeholder per deal, with the city id first in the arguments for the SET. Deals 7
        // and 9 give "IN (?,?)" with the arguments 4242, 7, 9.
        QStringList marks;
        SqlArgs args{SqlValue(kCity)};
        for (const SqlValue& id : m_deals) {
            marks << QStringLiteral("?");
            args.push_back(id);
        }
        db.rawUpdate(QStringLiteral("UPDATE deal SET city_id = ? WHERE id IN (") + marks.join(QLatin1Char(',')) +
                         QLatin1Char(')'),
                     args);
    }
    qsizetype deals() const { return m_deals.size(); }

private:
    EntityRepo& m_repo;
    SqlValue m_name;
    QList<SqlValue> m_deals;
    SqlValue m_logStart;
};

// What deleteSelected writes, on the raw handle: the references cleared
// (the ids returned), each cleared deal read back and logged, the city
// deleted and logged.
void rawDelete(sqlite3* db) {
    // One transaction around everything, so the many log inserts share a single commit instead of
    // paying for one each.
    bench::rawExec(db, "BEGIN");
    sqlite3_stmt* clear = prepare(db, "UPDATE \"deal\" SET \"city_id\" = NULL WHERE \"city_id\" = ? RETURNING \"id\"");
    sqlite3_stmt* read = prepare(db, "SELECT * FROM \"deal\" WHERE \"id\" = ?");
    sqlite3_stmt* log = prepare(db,
                                "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts) "
                                "VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
    sqlite3_bind_int64(clear, 1, kCity);
    // The ids are gathered and the UPDATE is finalized before the loop below starts reading the
    // same table and writing the log.
    std::vector<qint64> ids;
    while (sqlite3_step(clear) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(clear, 0));
    sqlite3_finalize(clear);
    for (const qint64 id : ids) {
        sqlite3_bind_int64(read, 1, id);
        // The values are read and then dropped. The read is part of the work being compared, while
        // the log entry uses fixed JSON.
        std::vector<SqlValue> values;
        bench::appendRowValues(read, values);
        sqlite3_reset(read);
        const QByteArray key = QByteArray::number(id);
        sqlite3_bind_text(log, 1, "deal", -1, SQLITE_STATIC);
        // The key is a local buffer, so SQLite is told to copy it; the literals around it live for
        // the whole program and can be bound as static.
        sqlite3_bind_text(log, 2, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(log, 3, "upsert", -1, SQLITE_STATIC);
        sqlite3_bind_text(log, 4, "{\"city_id\":null}", -1, SQLITE_STATIC);
        sqlite3_bind_text(log, 5, "[\"city_id\"]", -1, SQLITE_STATIC);
        stepDone(db, log);
    }
    sqlite3_stmt* remove = prepare(db, "DELETE FROM \"city\" WHERE \"id\" = ?");
    sqlite3_bind_int64(remove, 1, kCity);
    stepDone(db, remove);
    sqlite3_finalize(remove);
    const QByteArray key = QByteArray::number(kCity);
    sqlite3_bind_text(log, 1, "city", -1, SQLITE_STATIC);
    sqlite3_bind_text(log, 2, key.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(log, 3, "delete", -1, SQLITE_STATIC);
    // The same log statement last held a deal's JSON, and a reset does not clear bindings. Without
    // these two NULLs the city's entry would carry that deal's data.
    sqlite3_bind_null(log, 4);
    sqlite3_bind_null(log, 5);
    stepDone(db, log);
    sqlite3_finalize(log);
    sqlite3_finalize(read);
    bench::rawExec(db, "COMMIT");
}

void BM_BrowserDeleteReferenced(benchmark::State& state) {
    BrowserSession session;
    BrowserGrid grid;
    StallMeter meter;
    std::unique_ptr<EntityBrowserController> controller;
    bench::openUntilShown(session, grid, meter, controller, BrowserFixture::kTarget);
    // Made after the city rows are shown and before the first delete. Being declared after the
    // session, it is destroyed first, so its destructor can still use the repository.
    ReferencedCity city(session.entityRepo());
    bench::RatioTimer timer(state);
    double uiMs = 0;
    double maxUiMs = 0;
    LongestStall stall;
    for (auto _ : state) {
        timer.run(
            [&] {
                // CPU time of this thread only, so time spent waiting for the worker's read is not
                // counted in ui_ms.
                const double cpuStart = threadCpuMs();
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    // Registered before the delete starts, so the reload cannot finish before
                    // anything is waiting for it.
                    grid.whenRowsShown(finish);
                    controller->deleteSelected();
                });
                const double cpu = threadCpuMs() - cpuStart;
                uiMs += cpu;
                maxUiMs = std::max(maxUiMs, cpu);
                stall.note(meter);
                // A delete that was refused or did nothing would otherwise pass as a very fast
                // one.
                const SqlRows left = session.entityRepo().executor().rawQuery(
                    QStringLiteral("SELECT COUNT(*) FROM deal WHERE city_id = ?"), {kCity});
                if (left.front().at(0) != SqlValue(0) || controller->state().selectedId)
                    throw std::runtime_error("the city was not deleted");
            },
            [&] { rawDelete(session.handle()); },
            [&] {
                // Both sides remove the same city, so it has to be put back and selected again
                // before the next delete. The selection goes by id, as nothing here reloads the
                // grid, and deleteSelected acts on that selection.
                city.restore();
                controller->selectRow(SqlValue(kCity));
                settle(5);
                if (!controller->state().detailRecord) throw std::runtime_error("the city was not selected");
            });
    }
    timer.report(bench::kNoTarget);
    const double n = static_cast<double>(state.iterations());
    // A mean over the iterations: 80 ms in total over 10 iterations reports 8, while ui_max_ms
    // keeps the slowest single delete.
    state.counters["ui_ms"] = uiMs / n;
    state.counters["ui_max_ms"] = maxUiMs;
    state.counters["references"] = static_cast<double>(city.deals());
    stall.report(state, "stall", bench::kUiStallTargetMs);
    grid.clear();
    controller->dispose();
}

// Each round ends with as many rows as it began with, so the rounds can repeat without restoring
// anything but the log.
void BM_BrowserCreateDeleteShown(benchmark::State& state) {
    ShownBrowser browser;
    EntityBrowserController& controller = *browser.controller;
    // Taken before the first create, so the cleanup after the loop drops only the log entries that
    // follow it.
    const SqlValue before = browser.session.entityRepo()
                                .executor()
                                .rawQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM sync_log"))
                                .front()
                                .at(0);
    LongestStall createStall;
    LongestStall deleteStall;
    double createMs = 0;
    double deleteMs = 0;
    for (auto _ : state) {
        createMs += browser.untilRowsShown([&] { controller.createRecord(); });
        createStall.note(browser.meter);
        // The new deal must be selected as well as shown: the delete below makes no selection of
        // its own and would otherwise have nothing to act on.
        if (!controller.state().selectedId || browser.grid.lastState().rows.size() != BrowserFixture::kRows + 1)
            throw std::runtime_error("the new deal is not shown");
        deleteMs += browser.untilRowsShown([&] { controller.deleteSelected(); });
        deleteStall.note(browser.meter);
        // The count must fall back from kRows + 1 to kRows, and the selection must be gone, before
        // the next round creates another deal.
        if (controller.state().selectedId || browser.grid.lastState().rows.size() != BrowserFixture::kRows)
            throw std::runtime_error("the deal was not deleted");
    }
    browser.session.entityRepo().executor().rawUpdate(QStringLiteral("DELETE FROM sync_log WHERE id > ?"), {before});
    const double n = static_cast<double>(state.iterations());
    state.counters["create_to_rows_ms"] = createMs / n;
    state.counters["delete_to_rows_ms"] = deleteMs / n;
    createStall.report(state, "create_stall", bench::kUiStallTargetMs);
    deleteStall.report(state, "delete_stall", bench::kUiStallTargetMs);
}

}  // namespace

// The iteration count is fixed, so the library does not pick one from the measured time, and the
// averages above cover 10 rounds.
BENCHMARK(BM_BrowserDeleteReferenced)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BrowserCreateDeleteShown)->Unit(benchmark::kMillisecond)->Iterations(5);
