// EntityRepo::list of 1M rows of six columns sorted by a text column that no
// index serves, beside raw SQLCipher running the same SELECT with its ORDER
// BY and reading the rows into the same SqlTable.
// - ours_ms / raw_ms / ratio: the time of the two;
// - ours_mb: the most the resident set grows while `list` runs;
//   table_mb: the same for raw SQLCipher reading the rows without ORDER BY
//   into a SqlTable, that is the result table alone; raw_mb: the same for
//   the raw sorted read (SQLite's sorter beside the table);
// - mem_ratio = ours_mb / table_mb, and `target`, the bound on it.
#include "bench_support.h"
#include "rss_watch.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sql_table.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

constexpr double kTarget = 1.6;
const QStringList kColumns{QStringLiteral("id"),  QStringLiteral("name"),  QStringLiteral("code"),
                           QStringLiteral("qty"), QStringLiteral("price"), QStringLiteral("city_id")};

struct ListData {
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> meta = std::make_shared<MetaRegistry>();
    std::unique_ptr<EntityRepo> repo;

    ListData() {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("list.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        bench::rawExec(db->connection()->handle(),
                       "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, code TEXT, qty INTEGER, price REAL,"
                       " city_id INTEGER);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO item SELECT i, 'Item ' || ((i * 7919) % 1000003), 'C-' || (i % 9973), i % 500,"
                       " (i % 10000) / 100.0, 1 + i % 10000 FROM n;");
        EntityMeta item;
        item.entityKey = item.tableName = QStringLiteral("item");
        for (const QString& name : kColumns) {
            FieldMeta f;
            f.name = name;
            item.fields.append(f);
        }
        meta->insert(item.entityKey, item);
        repo = std::make_unique<EntityRepo>(*exec, meta, prefs);
    }
    ~ListData() {
        repo.reset();
        exec.reset();
        db->dispose();
    }
};

SqlTable ourList(ListData& data) {
    return data.repo->list(kColumns, QStringLiteral("item"), std::nullopt, SortSpec{QStringLiteral("name"), true}).rows;
}

SqlTable rawList(sqlite3* db, bool sorted) {
    const char* sql = sorted ? "SELECT id, name, code, qty, price, city_id FROM item ORDER BY name ASC"
                             : "SELECT id, name, code, qty, price, city_id FROM item";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    SqlTable::Builder table(std::make_shared<const SqlColumns>(kColumns));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        table.appendInteger(sqlite3_column_int64(stmt, 0));
        table.appendText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        table.appendText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)), sqlite3_column_bytes(stmt, 2));
        table.appendInteger(sqlite3_column_int64(stmt, 3));
        table.appendReal(sqlite3_column_double(stmt, 4));
        table.appendInteger(sqlite3_column_int64(stmt, 5));
        table.endRow();
    }
    sqlite3_finalize(stmt);
    return table.finish();
}

// The most the resident set grows while `read` runs and its table lives.
double peakMb(const std::function<SqlTable()>& read) {
    bench::settleHeap();
    bench::RssWatch watch;
    const SqlTable table = read();
    benchmark::DoNotOptimize(table.size());
    return watch.stop();
}

void BM_ListMemory1M(benchmark::State& state) {
    ListData data;
    sqlite3* handle = data.db->connection()->handle();
    {
        const SqlTable ours = ourList(data);
        const SqlTable raw = rawList(handle, true);
        if (ours.size() != raw.size()) throw std::runtime_error("row counts differ");
        for (qsizetype r = 0; r < ours.size(); r += 997)
            if (ours.value(r, 0) != raw.value(r, 0)) throw std::runtime_error("orders differ");
    }
    bench::RatioTimer timer(state);
    double ours = 0;
    double table = 0;
    double raw = 0;
    for (auto _ : state) {
        timer.run([&] { benchmark::DoNotOptimize(ourList(data).size()); },
                  [&] { benchmark::DoNotOptimize(rawList(handle, true).size()); });
        ours = std::max(ours, peakMb([&] { return ourList(data); }));
        table = std::max(table, peakMb([&] { return rawList(handle, false); }));
        raw = std::max(raw, peakMb([&] { return rawList(handle, true); }));
    }
    timer.report();
    state.counters["ours_mb"] = ours;
    state.counters["table_mb"] = table;
    state.counters["raw_mb"] = raw;
    state.counters["mem_ratio"] = table > 0 ? ours / table : 0;
    state.counters["target"] = kTarget;
}

}  // namespace

BENCHMARK(BM_ListMemory1M)->Unit(benchmark::kMillisecond)->Iterations(3);
