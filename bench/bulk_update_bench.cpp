// Bulk update of 100k records (one constant and one computed field) through
// EntityRepo beside raw SQLCipher doing the same work: UPDATEs of 400 keys
// each and, per record, the read-back and the change-log insert, all in one
// transaction.
#include "bench_support.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Must be a multiple of kChunk, because the raw side binds and reads back whole chunks only:
// 100,000 / 400 gives 250 full ones. The statement that fills the table repeats the number as a
// literal, so change both together.
constexpr int kRecords = 100'000;
constexpr int kChunk = 400;

// Takes the expected code because success differs by call: SQLITE_OK for a prepare, SQLITE_DONE
// for a write, SQLITE_ROW for a read that must find its record. The message belongs to the
// connection's latest failure, so check right after the call.
void check(sqlite3* db, int rc, int expected) {
    if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// The raw side: the same statements and log entries as the repository.
void rawBulkUpdate(sqlite3* db, sqlite3_stmt* update, sqlite3_stmt* readBack, sqlite3_stmt* log) {
    bench::rawExec(db, "BEGIN");
    // Keys run from 1 without gaps, so a chunk is just a start and a length: 1..400, 401..800, up
    // to 99,601..100,000.
    for (int start = 1; start <= kRecords; start += kChunk) {
        // Parameter 1 is the status and the keys follow it, hence i + 2: the 400 keys take
        // parameters 2 to 401. SQLITE_STATIC is enough for a literal, which outlives the
        // statement.
        sqlite3_bind_text(update, 1, "done", -1, SQLITE_STATIC);
        for (int i = 0; i < kChunk; ++i) sqlite3_bind_int64(update, i + 2, start + i);
        check(db, sqlite3_step(update), SQLITE_DONE);
        // A stepped statement has to be reset before it takes new bindings; the bind calls of the
        // next chunk would otherwise fail with SQLITE_MISUSE.
        sqlite3_reset(update);
        for (int id = start; id < start + kChunk; ++id) {
            sqlite3_bind_int64(readBack, 1, id);
            check(db, sqlite3_step(readBack), SQLITE_ROW);
            // Record 7 has qty 7 and gives {"status":"done","price":14.0}. The text is copied
            // here, before the reset below invalidates the column pointer. Nothing is escaped,
            // which works only because the status is a plain word.
            const QByteArray json =
                "{\"status\":\"" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(readBack, 0))) +
                "\",\"price\":" + QByteArray::number(sqlite3_column_double(readBack, 1), 'f', 1) + "}";
            sqlite3_reset(readBack);
            const QByteArray recordId = QByteArray::number(id);
            sqlite3_bind_text(log, 1, recordId.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(log, 2, json.constData(), -1, SQLITE_TRANSIENT);
            check(db, sqlite3_step(log), SQLITE_DONE);
            sqlite3_reset(log);
        }
    }
    bench::rawExec(db, "COMMIT");
}

// Both sides work on one connection and one table, so they share the file and its page cache.
// Tables, metadata and the raw statements are set up before the timer, leaving only the updates
// and their log entries to be measured.
void BM_BulkUpdate(benchmark::State& state) {
    bench::ScratchDir dir;
    auto db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("bulk.bq")));
    Sqlite3Executor exec(*db);
    sqlite3* handle = db->connection()->handle();
    bench::rawExec(handle,
                   "CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT, status TEXT, qty INTEGER, price "
                   "REAL)");
    // Prices start at 1 while the update writes qty * 2, an even number from 0 to 98, so no record
    // already holds its new price.
    bench::rawExec(handle,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                   "INSERT INTO item(id, title, qty, price) SELECT i, 'item ' || i, i % 50, 1 FROM n");
    // Has to precede the raw log insert's preparation, which fails if sync_log does not exist.
    SyncLogStore(exec).ensureSchema();

    EntityMeta item;
    item.entityKey = QStringLiteral("item");
    item.tableName = QStringLiteral("item");
    MemoryPreferenceStore prefs;
    EntityRepo repo(exec, std::make_shared<const MetaRegistry>(MetaRegistry{{item.entityKey, item}}), prefs);
    QList<SqlValue> ids;
    ids.reserve(kRecords);
    for (int i = 1; i <= kRecords; ++i) ids.append(SqlValue(i));
    const QList<BulkUpdateSpec> specs{
        {QStringLiteral("status"), BulkUpdateMode::Constant, SqlValue("done"), std::nullopt},
        {QStringLiteral("price"), BulkUpdateMode::Computed, {}, QStringLiteral("t.qty * 2")}};

    QByteArray updateSql = "UPDATE \"item\"\nSET \"status\" = ?, \"price\" = qty * 2\nWHERE \"id\" IN (?";
    // The text above already holds one placeholder, so the loop starts at 1 and adds the other
    // 399.
    for (int i = 1; i < kChunk; ++i) updateSql += ", ?";
    updateSql += ")\n";
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* readBack = nullptr;
    sqlite3_stmt* log = nullptr;
    check(handle, sqlite3_prepare_v2(handle, updateSql.constData(), -1, &update, nullptr), SQLITE_OK);
    check(handle, sqlite3_prepare_v2(handle, "SELECT status, price FROM item WHERE id = ?", -1, &readBack, nullptr),
          SQLITE_OK);
    check(handle,
          sqlite3_prepare_v2(handle,
                             "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, "
                             "sent) VALUES('item', ?, 'upsert', ?, '[\"status\",\"price\"]', "
                             "'2024-03-05T11:07:00.123Z', 0)",
                             -1, &log, nullptr),
          SQLITE_OK);

    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const BulkUpdateResult result = repo.bulkUpdateByIds(item.entityKey, ids, specs);
                // A repository run that skipped records would look fast, so a wrong count ends the
                // benchmark instead of yielding a ratio.
                if (result.updated != kRecords) throw std::runtime_error("bulk update missed records");
            },
            [&] { rawBulkUpdate(handle, update, readBack, log); },
            // Each side changes every record: a record written with the
            // values it has changes nothing and gets no entry.
            [&] { bench::rawExec(handle, "UPDATE item SET status = NULL, price = 1; DELETE FROM sync_log"); });
    }
    timer.report(bench::kLoggedWriteTargetRatio);
    // Released while db still holds the connection, since SQLite wants statements finalized before
    // their connection closes.
    sqlite3_finalize(update);
    sqlite3_finalize(readBack);
    sqlite3_finalize(log);
}

}  // namespace

BENCHMARK(BM_BulkUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);
