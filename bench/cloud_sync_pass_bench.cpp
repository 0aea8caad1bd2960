// The local work of a sync pass beside raw SQLCipher doing the same work:
// turning the unsent change log into the request's change list and marking
// it sent, and applying a page of incoming changes. The HTTP exchange itself
// is left out; both sides do the same statements, decoding and JSON work.
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SyncBenchJson = nlohmann::ordered_json;

// An encrypted database with a record table `items` of `records` rows and a
// change log holding `sentRows` sent entries followed by one unsent upsert
// per record.
struct SyncPassFixture {
    SyncPassFixture(qint64 records, qint64 sentRows) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("sync.bq")));
        Sqlite3Executor exec(*db);
        SyncLogStore(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral("CREATE TABLE meta_entity(entity_key TEXT PRIMARY KEY, table_name TEXT)"));
        exec.rawUpdate(QStringLiteral("INSERT INTO meta_entity VALUES('items', 'items')"));
        exec.rawUpdate(QStringLiteral("CREATE TABLE items(id TEXT PRIMARY KEY, title TEXT, qty INTEGER, note TEXT)"));
        exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO items(id, title, qty, note) SELECT 'r' || i, 'Item ' || i, i % 50, "
                                      "'note' FROM n;")
                           .arg(records));
        if (sentRows > 0)
            exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                          "%1) INSERT INTO sync_log(table_name, record_id, op, data_json, "
                                          "changed_fields_json, ts, sent) SELECT 'items', 'old' || i, 'upsert', "
                                          "'{\"qty\":1}', '[\"qty\"]', '2024-01-01T00:00:00.000Z', 1 FROM n;")
                               .arg(sentRows));
        exec.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, "
                                      "ts, sent) SELECT 'items', 'r' || i, 'upsert', '{\"title\":\"Item ' || i || "
                                      "'\",\"qty\":' || (i % 50) || '}', '[\"title\",\"qty\"]', "
                                      "'2024-03-05T11:07:00.123Z', 0 FROM n;")
                           .arg(records));
        firstUnsent = exec.rawQuery(QStringLiteral("SELECT MIN(id) AS m FROM sync_log WHERE sent = 0"))
                          .front()
                          .value(QStringLiteral("m"))
                          .toInteger()
                          .value_or(0);
    }
    ~SyncPassFixture() { db->dispose(); }
    // Untimed: the unsent entries are unsent again.
    void unmark() {
        bench::rawExec(db->connection()->handle(),
                       ("UPDATE sync_log SET sent = 0 WHERE id >= " + std::to_string(firstUnsent)).c_str());
    }
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    qint64 firstUnsent = 0;
};

// The change list of a request as the pass writes it.
std::string syncBenchBody(const QList<CloudOutgoingChange>& changes) {
    SyncBenchJson list = SyncBenchJson::array();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const CloudOutgoingChange& c = changes.at(i);
        std::string clientId = "7:";
        for (qsizetype k = 0; k < c.localIds.size(); ++k) {
            if (k) clientId += '-';
            clientId += std::to_string(c.localIds.at(k));
        }
        list.push_back({{"change_ref", std::to_string(i)},
                        {"client_change_id", clientId},
                        {"table", c.table.toStdString()},
                        {"id", c.id.toStdString()},
                        {"op", c.op.toStdString()},
                        {"data", c.data},
                        {"changed_fields", c.changedFields},
                        {"ts", c.ts.toStdString()}});
    }
    return list.dump();
}

// 10k pending changes of 10k records: loaded, merged, cleaned, encoded as
// the request's change list and marked sent, beside a raw read of the same
// log rows with their JSON decoded, the same list encoded and the same
// UPDATE ... sent = 1 in chunks of 500 ids. The argument is the number of
// sent entries already in the log.
void BM_CloudSyncOutgoing(benchmark::State& state) {
    constexpr qint64 kRecords = 10'000;
    SyncPassFixture fixture(kRecords, state.range(0));
    Sqlite3Executor exec(*fixture.db);
    SyncLogStore store(exec);
    store.ensureSchema();
    CloudOutgoingChanges outgoing(exec, store, [](const QString&) {});
    sqlite3* handle = fixture.db->connection()->handle();
    bench::InListStatements mark(handle, "UPDATE sync_log SET sent = 1 WHERE id IN (");
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const CloudOutgoingChanges::Loaded loaded = outgoing.load();
                benchmark::DoNotOptimize(syncBenchBody(loaded.changes).size());
                QList<qint64> ids;
                for (const CloudOutgoingChange& c : loaded.changes) ids.append(c.localIds);
                outgoing.markSent(ids);
            },
            [&] {
                sqlite3_stmt* pending = nullptr;
                sqlite3_prepare_v2(handle,
                                   "SELECT id, table_name, record_id, op, data_json, changed_fields_json, ts FROM "
                                   "sync_log WHERE sent = 0 ORDER BY id ASC",
                                   -1, &pending, nullptr);
                SyncBenchJson list = SyncBenchJson::array();
                std::vector<qint64> ids;
                while (sqlite3_step(pending) == SQLITE_ROW) {
                    const qint64 id = sqlite3_column_int64(pending, 0);
                    ids.push_back(id);
                    const auto text = [&](int col) {
                        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(pending, col));
                        return p ? std::string(p, size_t(sqlite3_column_bytes(pending, col))) : std::string();
                    };
                    list.push_back({{"change_ref", std::to_string(ids.size() - 1)},
                                    {"client_change_id", "7:" + std::to_string(id)},
                                    {"table", text(1)},
                                    {"id", text(2)},
                                    {"op", text(3)},
                                    {"data", SyncBenchJson::parse(text(4))},
                                    {"changed_fields", SyncBenchJson::parse(text(5))},
                                    {"ts", text(6)}});
                }
                sqlite3_finalize(pending);
                benchmark::DoNotOptimize(list.dump().size());
                bench::rawExec(handle, "BEGIN");
                for (size_t start = 0; start < ids.size();) {
                    sqlite3_stmt* stmt = mark.bindChunk(ids, start, 500);
                    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
                    sqlite3_reset(stmt);
                }
                bench::rawExec(handle, "COMMIT");
            },
            [&] { fixture.unmark(); });
    }
    timer.report(2.0);
    state.counters["changes"] = double(kRecords);
}
BENCHMARK(BM_CloudSyncOutgoing)->Arg(0)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10k incoming upserts (half of existing records, half new) applied as a
// pass applies a page: one transaction, each change through the
// schema-driven applier (the table has no triggers, so no savepoint per
// change); beside raw upserts in one transaction, one prepared statement per
// column set, prepared once.
void BM_CloudSyncIncoming(benchmark::State& state) {
    constexpr qint64 kChanges = 10'000;
    SyncPassFixture fixture(kChanges / 2, 0);
    Sqlite3Executor exec(*fixture.db);
    sqlite3* handle = fixture.db->connection()->handle();
    std::vector<SyncBenchJson> changes;
    for (qint64 i = 1; i <= kChanges; ++i)
        changes.push_back({{"table", "items"},
                           {"id", std::string("r").append(std::to_string(i))},
                           {"op", "upsert"},
                           {"data", {{"title", std::string("Remote ").append(std::to_string(i))}, {"qty", i % 7}}}});
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO items(title, qty, id) VALUES(?, ?, ?) ON CONFLICT(id) DO UPDATE SET title = "
                       "excluded.title, qty = excluded.qty",
                       -1, &upsert, nullptr);
    const auto reset = [&] {
        bench::rawExec(handle, ("DELETE FROM items WHERE CAST(substr(id, 2) AS INTEGER) > " +
                                std::to_string(kChanges / 2))
                                   .c_str());
    };
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                CloudRemoteChangeApplier applier(exec);
                withTransaction(exec, [&] {
                    for (const SyncBenchJson& c : changes)
                        applier.apply(QString::fromStdString(c["table"].get<std::string>()), c["id"],
                                      QString::fromStdString(c["op"].get<std::string>()), c["data"]);
                });
            },
            [&] {
                bench::rawExec(handle, "BEGIN");
                for (const SyncBenchJson& c : changes) {
                    const std::string title = c["data"]["title"].get<std::string>();
                    const std::string id = c["id"].get<std::string>();
                    sqlite3_bind_text(upsert, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(upsert, 2, c["data"]["qty"].get<qint64>());
                    sqlite3_bind_text(upsert, 3, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
                    if (sqlite3_step(upsert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
                    sqlite3_reset(upsert);
                }
                bench::rawExec(handle, "COMMIT");
            },
            reset);
    }
    timer.report(2.0);
    sqlite3_finalize(upsert);
}
BENCHMARK(BM_CloudSyncIncoming)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
