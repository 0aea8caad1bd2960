// The change log beside raw SQLCipher: appending entries and listing the
// unsent ones while the log already holds many unsent entries.
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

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

// Asking whether one record has an unsent entry, as the record form does
// before giving an edit lease back: SyncLogStore::hasUnsentChange beside one
// raw prepared statement running the same query, kLookups times each (every
// other id present, the rest past the end); the argument is the number of
// unsent entries. lookup_ms is our time per lookup, held to 1 ms at every
// size.
void BM_SyncLogUnsentLookup(benchmark::State& state) {
    constexpr int kLookups = 1000;
    const qint64 unsent = state.range(0);
    LogFixture fixture(unsent);
    Sqlite3Executor exec(*fixture.db);
    SyncLogStore store(exec);
    store.ensureSchema();
    sqlite3* handle = fixture.db->connection()->handle();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT 1 FROM sync_log WHERE sent = 0 AND table_name = ? AND record_id = ? LIMIT 1",
                           -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(handle));
    // Present ids spread over the whole log, absent ones beyond it.
    std::vector<qint64> ids;
    for (int i = 0; i < kLookups; ++i)
        ids.push_back(i % 2 ? unsent + 1 + i : 1 + (static_cast<qint64>(i) * 7919) % unsent);
    const QString table = QStringLiteral("item");
    int oursFound = 0;
    int rawFound = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                oursFound = 0;
                for (qint64 id : ids) oursFound += store.hasUnsentChange(table, SqlValue(id)) ? 1 : 0;
            },
            [&] {
                rawFound = 0;
                for (qint64 id : ids) {
                    const QByteArray text = QByteArray::number(id);
                    sqlite3_bind_text(raw, 1, "item", -1, SQLITE_STATIC);
                    sqlite3_bind_text(raw, 2, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                    const int rc = sqlite3_step(raw);
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
                    rawFound += rc == SQLITE_ROW ? 1 : 0;
                    sqlite3_reset(raw);
                }
            });
    }
    sqlite3_finalize(raw);
    if (oursFound != kLookups / 2 || rawFound != kLookups / 2) {
        state.SkipWithError("the lookups did not find every present record and only those");
        return;
    }
    timer.report();
    state.counters["lookup_ms"] = state.counters["ours_ms"] / kLookups;
    state.counters["raw_lookup_ms"] = state.counters["raw_ms"] / kLookups;
    bench::holdTo(state, "lookup_ms", 1.0);
}

// Two other designs of the change log measured against the one it has, all
// on raw statements in one run: 100k record inserts, each with its entry, in
// one transaction, over a log already holding the argument's unsent entries.
// ratio: the current table (indexes (sent, id), (sent, ts) and the partial
// (table_name, record_id)) over the same table without the (sent, ts) and
// (table_name, record_id) indexes, as if they were kept off the insert path;
// batch_ratio: entries written one statement each over the same entries
// written 50 to a statement after their records; former_ratio: the current
// table over the same table with the former partial (table_name, sent)
// index in place of (table_name, record_id), the price of the wider index on
// every append.
void BM_SyncLogDesigns(benchmark::State& state) {
    constexpr int kBatch = 50;
    LogFixture current(state.range(0));
    LogFixture lean(state.range(0));
    LogFixture former(state.range(0));
    for (LogFixture* f : {&current, &lean, &former})
        bench::rawExec(f->db->connection()->handle(),
                       "CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT, qty INTEGER)");
    bench::rawExec(lean.db->connection()->handle(),
                   "DROP INDEX idx_sync_log_sent_ts; DROP INDEX idx_sync_log_unsent_record");
    bench::rawExec(former.db->connection()->handle(),
                   "DROP INDEX idx_sync_log_unsent_record; "
                   "CREATE INDEX idx_sync_log_unsent_table ON sync_log(table_name, sent) WHERE sent = 0");
    const auto prepare = [](sqlite3* db, const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return stmt;
    };
    const auto step = [](sqlite3* db, sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    };
    const std::string logRow = "(?, ?, 'upsert', ?, '[\"title\",\"qty\"]', ?, 0)";
    std::string batchSql =
        "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) VALUES" + logRow;
    for (int i = 1; i < kBatch; ++i) batchSql += "," + logRow;
    // Writes kAppends records with their entries, `perStatement` entries to a
    // statement (each batch after its records).
    const auto write = [&](sqlite3* db, int perStatement) {
        sqlite3_stmt* record = prepare(db, "INSERT INTO item(title, qty) VALUES('Widget', ?)");
        sqlite3_stmt* log = prepare(db, perStatement == 1 ? "INSERT INTO sync_log(table_name, record_id, op, "
                                                            "data_json, changed_fields_json, ts, sent) VALUES" +
                                                                logRow
                                                          : batchSql);
        std::vector<QByteArray> ids;
        std::vector<QByteArray> data;
        std::vector<QByteArray> stamps;
        bench::rawExec(db, "BEGIN IMMEDIATE");
        for (int i = 0; i < kAppends; i += perStatement) {
            ids.clear();
            data.clear();
            stamps.clear();
            for (int k = 0; k < perStatement; ++k) {
                sqlite3_bind_int64(record, 1, i + k);
                step(db, record);
                ids.push_back(QByteArray::number(sqlite3_last_insert_rowid(db)));
                data.push_back("{\"title\":\"Widget\",\"qty\":" + QByteArray::number(i + k) + '}');
                stamps.push_back(EntityRepo::syncNowUtcIso().toUtf8());
            }
            for (int k = 0; k < perStatement; ++k) {
                const int at = 4 * k;
                sqlite3_bind_text(log, at + 1, "item", -1, SQLITE_STATIC);
                sqlite3_bind_text(log, at + 2, ids[k].constData(), static_cast<int>(ids[k].size()), SQLITE_STATIC);
                sqlite3_bind_text(log, at + 3, data[k].constData(), static_cast<int>(data[k].size()), SQLITE_STATIC);
                sqlite3_bind_text(log, at + 4, stamps[k].constData(), static_cast<int>(stamps[k].size()),
                                  SQLITE_STATIC);
            }
            step(db, log);
        }
        bench::rawCommitDeferringCheckpoint(db);
        sqlite3_finalize(record);
        sqlite3_finalize(log);
    };
    sqlite3* currentDb = current.db->connection()->handle();
    sqlite3* leanDb = lean.db->connection()->handle();
    sqlite3* formerDb = former.db->connection()->handle();
    const auto settle = [&] {
        for (sqlite3* db : {currentDb, leanDb, formerDb}) {
            bench::settleWal(db);
            // The fixture's entries are stamped 2024; the written ones now.
            bench::rawExec(db, "DELETE FROM item; DELETE FROM sync_log WHERE ts > '2025'");
            bench::settleWal(db);
        }
    };
    bench::RatioTimer indexes(state);
    bench::RatioTimer batches(state, "batch_");
    bench::RatioTimer formerIndex(state, "former_");
    for (auto _ : state) {
        indexes.run([&] { write(currentDb, 1); }, [&] { write(leanDb, 1); }, settle);
        batches.run([&] { write(currentDb, 1); }, [&] { write(currentDb, kBatch); }, settle);
        formerIndex.run([&] { write(currentDb, 1); }, [&] { write(formerDb, 1); }, settle);
    }
    indexes.report(bench::kNoTarget);
    batches.report(bench::kNoTarget);
    formerIndex.report(bench::kNoTarget);
}

}  // namespace

BENCHMARK(BM_SyncLogAppend)
    ->Arg(0)
    ->Arg(1'000'000)
    ->ArgName("unsent_before")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_SyncLogDesigns)
    ->Arg(0)
    ->Arg(1'000'000)
    ->ArgName("unsent_before")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_SyncLogUnsentLookup)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("unsent")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_SyncLogPending)->Arg(1'000'000)->ArgName("unsent")->Unit(benchmark::kMillisecond)->Iterations(4);
