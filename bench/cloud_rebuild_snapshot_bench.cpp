// The safety snapshot a cloud rebuild takes of the open database, on a
// database of 1M record rows, beside raw SQLCipher doing the same work on
// the calling thread: an online backup of the keyed file into a new keyed
// file and a full integrity check of the copy.
// - snapshot_stall_ms: the longest the UI thread stays away from its event
//   loop (a 5 ms timer) while the snapshot is taken; target under 100 ms;
// - ours_ms / raw_ms / ratio: the whole snapshot beside the raw copy and
//   check.
#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_sync_service.h"
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "stall_meter.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace {

constexpr qint64 kSnapshotBenchRows = 1'000'000;

// A keyed database as the app keeps a linked one, with 1M record rows.
struct SnapshotBenchDb {
    SnapshotBenchDb() {
        path = dir.emptyFile(QStringLiteral("linked.bq"));
        db = SqliteDb::openEncrypted(path);
        sqlite3* handle = db->connection()->handle();
        bench::rawExec(handle,
                       "CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT);"
                       "CREATE TABLE items(id INTEGER PRIMARY KEY, title TEXT, qty INTEGER, price REAL, note TEXT);"
                       "BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle, "INSERT INTO items VALUES (?,?,?,?,?)", -1, &insert, nullptr);
        for (qint64 i = 1; i <= kSnapshotBenchRows; ++i) {
            const std::string title = "Item " + std::to_string(i);
            const std::string note = "note " + std::to_string(i % 977);
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_text(insert, 2, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, i % 97);
            sqlite3_bind_double(insert, 4, double(i % 1000) / 4.0);
            sqlite3_bind_text(insert, 5, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        bench::rawExec(handle, "COMMIT;");
        bench::settleWal(handle);
    }
    ~SnapshotBenchDb() { db->dispose(); }

    bench::ScratchDir dir;
    QString path;
    std::shared_ptr<SqliteDb> db;
};

// Raw SQLCipher: the keyed file copied by one online backup step into a new
// keyed file, then the copy's integrity check.
void rawSnapshot(const QString& source, const QString& target) {
    QFile::remove(target);
    QFile(target).open(QIODevice::WriteOnly);
    const auto from = SqliteDb::openEncrypted(source, true);
    const auto to = SqliteDb::openEncrypted(target);
    sqlite3_backup* backup = sqlite3_backup_init(to->connection()->handle(), "main", from->connection()->handle(), "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) throw std::runtime_error("raw backup failed");
    sqlite3_backup_finish(backup);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(to->connection()->handle(), "PRAGMA integrity_check", -1, &check, nullptr);
    if (sqlite3_step(check) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
        throw std::runtime_error("raw copy is damaged");
    sqlite3_finalize(check);
    to->dispose();
    from->dispose();
    QFile::remove(target);
}

void BM_CloudRebuildSnapshotStall(benchmark::State& state) {
    SnapshotBenchDb data;
    CloudSyncService service(Sqlite3Executor(*data.db), data.path);
    bench::StallMeter meter;
    bench::LongestStall stall;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                QString taken;
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    [](CloudSyncService& s, QString& out, std::function<void()> done) -> QCoro::Task<> {
                        out = co_await s.takeRebuildSnapshot();
                        done();
                    }(service, taken, finish);
                });
                stall.note(meter);
                if (taken.isEmpty()) throw std::runtime_error("no snapshot");
                service.dropRebuildSnapshots();
            },
            [&] { rawSnapshot(data.path, data.dir.path(QStringLiteral("raw-copy.bq"))); });
    }
    timer.report(bench::kNoTarget);
    stall.report(state, "snapshot_stall", bench::kUiStallTargetMs);
    state.counters["rows"] = static_cast<double>(kSnapshotBenchRows);
    service.dispose();
}

}  // namespace

BENCHMARK(BM_CloudRebuildSnapshotStall)->Unit(benchmark::kMillisecond)->Iterations(3);
