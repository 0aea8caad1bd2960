// The top bar's cloud state with a linked database holding 1M unsent
// change-log entries: the count beside raw SQLCipher stepping the same
// statement, and the UI thread's share of one reload (read on the record
// reader's worker). Also the UI thread's longest stall while the diagnostic
// copy of a 1M-row database is written.
#include "application/cloud/cloud_bar_state.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/security/diagnostic_copy.h"
#include "bench_support.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/shell/top_bar.h"
#include "stall_meter.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// A linked encrypted database whose change log holds `unsent` unsent
// record changes (and a few preset ones).
struct LinkedFixture {
    explicit LinkedFixture(qint64 unsent) {
        path = dir.emptyFile(QStringLiteral("linked.bq"));
        db = SqliteDb::openEncrypted(path);
        Sqlite3Executor exec(*db);
        SyncLogStore(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO sync_log(table_name, record_id, op, data_json, ts, sent) "
                                      "SELECT CASE WHEN i % 1000 = 0 THEN 'view_preset' ELSE 'item' END, i, 'upsert', "
                                      "'{}', '2024-01-01T00:00:00.000Z', 0 FROM n;")
                           .arg(unsent));
        exec.rawUpdate(
            QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop'), "
                           "('cloud_sync_state', 'ok'), ('cloud_sync_reason', 'sync_ok')"));
        db->connection()->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    ~LinkedFixture() { db->dispose(); }

    bench::ScratchDir dir;
    QString path;
    std::shared_ptr<SqliteDb> db;
};

qint64 rawCount(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("no count");
    return sqlite3_column_int64(stmt, 0);
}

void BM_CloudBarPendingCountVsRaw(benchmark::State& state) {
    LinkedFixture fixture(state.range(0));
    const std::shared_ptr<SqliteDb> ours = SqliteDb::openEncrypted(fixture.path, true);
    const std::shared_ptr<SqliteDb> raw = SqliteDb::openEncrypted(fixture.path, true);
    Sqlite3Executor exec(*ours);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = CloudBarState::pendingCountSql().toUtf8();
    if (sqlite3_prepare_v2(raw->connection()->handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("prepare");
    int index = 1;
    for (const QString& table : SyncLogStore::alwaysLocalTables()) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(stmt, index++, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    }
    const qint64 expected = state.range(0) - state.range(0) / 1000;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                if (CloudBarState::countPending(exec) != expected) throw std::runtime_error("wrong count");
            },
            [&] {
                if (rawCount(stmt) != expected) throw std::runtime_error("wrong raw count");
            });
    }
    timer.report(bench::kNoTarget);
    sqlite3_finalize(stmt);
    ours->dispose();
    raw->dispose();
}

// One reload of the bar: the UI thread's CPU time from the request to the
// stored state, and its longest stall.
void BM_CloudBarReloadUiThread(benchmark::State& state) {
    LinkedFixture fixture(state.range(0));
    DbSessionProvider sessions;
    sessions.set(std::make_shared<DbSession>(fixture.path, 1, fixture.db, QStringLiteral("Shop")));
    TopBar::Options options;
    options.sessions = &sessions;
    options.location = [] { return QUrl(QStringLiteral("/entities")); };
    options.navigate = [](const QString&) {};
    auto bar = std::make_unique<TopBar>(options);
    bar->cloudTimer().stop();
    bench::StallMeter meter;
    bench::LongestStall stalls;
    // The first read opens the reader's connection.
    meter.runUntilFinished([&](const std::function<void()>& finish) {
        if (bar->isCloudReloadRunning()) {
            QObject::connect(bar.get(), &TopBar::cloudStateReloaded, &meter, finish, Qt::SingleShotConnection);
        } else {
            finish();
        }
    });
    if (bar->cloudState().pending != state.range(0) - state.range(0) / 1000) throw std::runtime_error("wrong count");
    double uiCpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        // The UI thread's time for one reload, waiting in a plain event loop
        // (the stall meter's own ticks would count as the bar's time).
        const double before = bench::threadCpuMs();
        QEventLoop loop;
        QObject::connect(bar.get(), &TopBar::cloudStateReloaded, &loop, &QEventLoop::quit, Qt::SingleShotConnection);
        bar->reloadCloudState();
        loop.exec();
        uiCpuMs += bench::threadCpuMs() - before;
        // Then the longest stall of another reload, with the meter ticking.
        wallMs += meter.runUntilFinished([&](const std::function<void()>& finish) {
            QObject::connect(bar.get(), &TopBar::cloudStateReloaded, &meter, finish, Qt::SingleShotConnection);
            bar->reloadCloudState();
        });
        stalls.note(meter);
    }
    state.counters["ui_thread_cpu_ms"] = uiCpuMs / static_cast<double>(state.iterations());
    state.counters["reload_wall_ms"] = wallMs / static_cast<double>(state.iterations());
    stalls.report(state, "ui_stall", bench::kUiStallTargetMs);
    bar.reset();
    sessions.value()->recordReader()->closeNow();
    sessions.set(nullptr);
}

QCoro::Task<> copyInto(const QString& source, const QString& target, std::function<void()> finish) {
    co_await DiagnosticCopy::write(source, target);
    finish();
}

// The diagnostic copy of a `rows`-row database on its worker: the UI
// thread's longest stall meanwhile.
void BM_DiagnosticCopyUiStall(benchmark::State& state) {
    bench::ScratchDir dir;
    const QString path = dir.emptyFile(QStringLiteral("big.bq"));
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
    bench::rawExec(db->connection()->handle(),
                   "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL)");
    const QByteArray fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            QByteArray::number(state.range(0)) +
                            ") INSERT INTO item SELECT i, 'name ' || i, i % 97, i / 3.0 FROM n";
    bench::rawExec(db->connection()->handle(), fill.constData());
    bench::StallMeter meter;
    bench::LongestStall stalls;
    double wallMs = 0;
    for (auto _ : state) {
        const QString target = dir.path(QStringLiteral("copy.sqlite"));
        QFile::remove(target);
        wallMs += meter.runUntilFinished([&](const std::function<void()>& finish) { copyInto(path, target, finish); });
        stalls.note(meter);
        if (!QFile::exists(target)) throw std::runtime_error("no copy");
    }
    state.counters["copy_wall_ms"] = wallMs / static_cast<double>(state.iterations());
    stalls.report(state, "ui_stall", bench::kUiStallTargetMs);
    db->dispose();
}

}  // namespace

BENCHMARK(BM_CloudBarPendingCountVsRaw)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CloudBarReloadUiThread)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DiagnosticCopyUiStall)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
