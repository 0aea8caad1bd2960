// The change log beside raw SQLCipher: appending entries and listing the
// unsent ones while the log already holds many unsent entries.
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kAppends = 100'000;

// An encrypted change log already holding `unsent` unsent entries.
struct LogFixture {
    explicit LogFixture(qint64 unsent) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("log.bq")));
        Sqlite3Executor exec(*db);
        SyncLogStore(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO sync_log(table_name, record_id, op, data_json, ts, sent) "
                                      "SELECT 'item', i, 'upsert', '{}', '2024-01-01T00:00:00.000Z', 0 FROM n;")
                           .arg(unsent));
    }
    ~LogFixture() { db->dispose(); }
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
};

// 100k appends through SyncLogStore::insertChangeData in one transaction
// beside the same inserts through one raw prepared statement with the same
// JSON texts encoded; the argument is the number of unsent entries already in
// the log.
void BM_SyncLogAppend(benchmark::State& state) {
    LogFixture fixture(state.range(0));
    SqliteDb& db = *fixture.db;
    Sqlite3Executor exec(db);
    SyncLogStore store(exec);
    store.ensureSchema();
    sqlite3* handle = db.connection()->handle();
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                       "VALUES(?, ?, ?, ?, ?, ?, 0)",
                       -1, &raw, nullptr);
    const SqlRow data{{QStringLiteral("title"), SqlValue("Widget")}, {QStringLiteral("qty"), SqlValue(3)}};
    const QStringList fields{QStringLiteral("title"), QStringLiteral("qty")};
    const QString ts = QStringLiteral("2024-03-05T11:07:00.123Z");

    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                db.tx([&] {
                    for (int i = 0; i < kAppends; ++i)
                        store.insertChangeData(QStringLiteral("item"), SqlValue(i), QStringLiteral("upsert"), data,
                                               fields, ts);
                });
            },
            [&] {
                db.tx([&] {
                    for (int i = 0; i < kAppends; ++i) {
                        const QByteArray id = QByteArray::number(i);
                        const QByteArray json = "{\"title\":\"Widget\",\"qty\":" + QByteArray::number(3) + '}';
                        sqlite3_bind_text(raw, 1, "item", -1, SQLITE_STATIC);
                        sqlite3_bind_text(raw, 2, id.constData(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(raw, 3, "upsert", -1, SQLITE_STATIC);
                        sqlite3_bind_text(raw, 4, json.constData(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
                        sqlite3_bind_text(raw, 5, "[\"title\",\"qty\"]", -1, SQLITE_STATIC);
                        sqlite3_bind_text(raw, 6, "2024-03-05T11:07:00.123Z", -1, SQLITE_STATIC);
                        if (sqlite3_step(raw) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
                        sqlite3_reset(raw);
                    }
                });
            });
    }
    timer.report(bench::kNoTarget);
    sqlite3_finalize(raw);
}

// Listing the unsent entries through SyncLogStore::pendingRows beside the
// same query stepped raw, every value read; the argument is the number of
// unsent entries.
void BM_SyncLogPending(benchmark::State& state) {
    LogFixture fixture(state.range(0));
    Sqlite3Executor exec(*fixture.db);
    SyncLogStore store(exec);
    store.ensureSchema();
    sqlite3* handle = fixture.db->connection()->handle();
    bench::RatioTimer timer(state);
    SqlRows rows;
    for (auto _ : state) {
        timer.run([&] { rows = store.pendingRows(); },
                  [&] {
                      sqlite3_stmt* pending = nullptr;
                      sqlite3_prepare_v2(handle,
                                         "SELECT id, table_name, record_id, op, data_json, changed_fields_json, ts "
                                         "FROM sync_log WHERE sent = 0 ORDER BY id ASC",
                                         -1, &pending, nullptr);
                      benchmark::DoNotOptimize(bench::stepAllRows(pending));
                      sqlite3_finalize(pending);
                  },
                  [&] { rows = {}; });
    }
    timer.report(bench::kNoTarget);
}

}  // namespace

BENCHMARK(BM_SyncLogAppend)->Arg(0)->Arg(1'000'000)->ArgName("unsent_before")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SyncLogPending)->Arg(1'000'000)->ArgName("unsent")->Unit(benchmark::kMillisecond)->Iterations(4);
