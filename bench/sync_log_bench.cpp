// The change log beside raw SQLCipher: appending entries and listing the
// unsent ones while the log already holds many unsent entries.
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAppends = 100'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// 100k appends through SyncLogStore::insertChangeData in one transaction
// beside the same inserts through one raw prepared statement; the argument
// is the number of unsent entries already in the log.
void BM_SyncLogAppend(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.bq"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the database file");
    file.close();
    auto db = SqliteDb::openEncrypted(path);
    Sqlite3Executor exec(*db);
    SyncLogStore store(exec);
    store.ensureSchema();
    exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO sync_log(table_name, record_id, op, data_json, ts, sent) "
                                  "SELECT 'item', i, 'upsert', '{}', '2024-01-01T00:00:00.000Z', 0 FROM n;")
                       .arg(state.range(0)));
    sqlite3* handle = db->connection()->handle();
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                       "VALUES(?, ?, ?, ?, ?, ?, 0)",
                       -1, &raw, nullptr);
    const SqlRow data{{QStringLiteral("title"), SqlValue("Widget")}, {QStringLiteral("qty"), SqlValue(3)}};
    const QStringList fields{QStringLiteral("title"), QStringLiteral("qty")};
    const QString ts = QStringLiteral("2024-03-05T11:07:00.123Z");

    Clock::duration storeTime{}, rawTime{}, pendingTime{}, rawPendingTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        db->tx([&] {
            for (int i = 0; i < kAppends; ++i)
                store.insertChangeData(QStringLiteral("item"), SqlValue(i), QStringLiteral("upsert"), data, fields, ts);
        });
        storeTime += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(store.pendingRows().size());
        pendingTime += Clock::now() - start;

        state.PauseTiming();
        start = Clock::now();
        db->tx([&] {
            for (int i = 0; i < kAppends; ++i) {
                const QByteArray id = QByteArray::number(i);
                sqlite3_bind_text(raw, 1, "item", -1, SQLITE_STATIC);
                sqlite3_bind_text(raw, 2, id.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(raw, 3, "upsert", -1, SQLITE_STATIC);
                sqlite3_bind_text(raw, 4, "{\"title\":\"Widget\",\"qty\":3}", -1, SQLITE_STATIC);
                sqlite3_bind_text(raw, 5, "[\"title\",\"qty\"]", -1, SQLITE_STATIC);
                sqlite3_bind_text(raw, 6, "2024-03-05T11:07:00.123Z", -1, SQLITE_STATIC);
                if (sqlite3_step(raw) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
                sqlite3_reset(raw);
            }
        });
        rawTime += Clock::now() - start;
        start = Clock::now();
        sqlite3_stmt* pending = nullptr;
        sqlite3_prepare_v2(handle,
                           "SELECT id, table_name, record_id, op, data_json, changed_fields_json, ts FROM sync_log "
                           "WHERE sent = 0 ORDER BY id ASC",
                           -1, &pending, nullptr);
        qint64 checksum = 0;
        while (sqlite3_step(pending) == SQLITE_ROW) {
            checksum += sqlite3_column_int64(pending, 0);
            for (int c = 1; c < 7; ++c) {
                sqlite3_column_text(pending, c);
                checksum += sqlite3_column_bytes(pending, c);
            }
        }
        sqlite3_finalize(pending);
        benchmark::DoNotOptimize(checksum);
        rawPendingTime += Clock::now() - start;
        state.ResumeTiming();
    }
    sqlite3_finalize(raw);
    db->dispose();
    const double n = static_cast<double>(state.iterations());
    state.counters["store_append_us"] = ms(storeTime) * 1000 / n / kAppends;
    state.counters["raw_append_us"] = ms(rawTime) * 1000 / n / kAppends;
    state.counters["append_ratio_vs_raw"] = ms(storeTime) / ms(rawTime);
    state.counters["pending_ratio_vs_raw"] = ms(pendingTime) / ms(rawPendingTime);
}

}  // namespace

BENCHMARK(BM_SyncLogAppend)->Arg(0)->Arg(1'000'000)->ArgName("unsent_before")->Unit(benchmark::kMillisecond)->Iterations(2);
