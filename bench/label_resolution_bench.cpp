// Labels of a 100k-row lookup column through EntityRepo::resolveLabels beside
// raw SQLCipher joining the looked-up table for the same rows in the same run.
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kRows = 100'000;

EntityMeta entity(const char* key, std::initializer_list<const char*> fields, QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = QLatin1String(key);
    e.tableName = QLatin1String(key);
    for (const char* name : fields) {
        FieldMeta f;
        f.name = QLatin1String(name);
        e.fields.append(f);
    }
    e.lookups = std::move(lookups);
    return e;
}

MetaRegistry registry() {
    const LookupFieldMeta toRegion{QStringLiteral("region_id"), QStringLiteral("region"), QStringLiteral("title"),
                                   std::nullopt, false};
    MetaRegistry r;
    r.insert(QStringLiteral("region"), entity("region", {"id", "title"}));
    r.insert(QStringLiteral("owner"), entity("owner", {"id", "name", "region_id"}, {toRegion}));
    return r;
}

// Steps a statement and touches every value as a grid would.
qint64 rawRead(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    qint64 checksum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        checksum += sqlite3_column_int64(stmt, 0);
        for (int c = 1; c < sqlite3_column_count(stmt); ++c) checksum += sqlite3_column_bytes(stmt, c);
    }
    sqlite3_finalize(stmt);
    return checksum;
}

// Arg 0: a plain label field; arg 1: a field and a path through a further
// lookup ("name|region_id.title").
void BM_LabelsOfLookupColumn(benchmark::State& state) {
    bench::ScratchDir dir;
    auto db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("labels.bq")));
    Sqlite3Executor exec(*db);
    sqlite3* handle = db->connection()->handle();
    bench::rawExec(handle,
                   "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
                   "CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT, region_id INTEGER);"
                   "CREATE TABLE item (id INTEGER PRIMARY KEY, owner_id INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                   "INSERT INTO region SELECT i, 'Region ' || i FROM n;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                   "INSERT INTO owner SELECT i, 'Owner ' || i, 1 + i % 100 FROM n;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                   "INSERT INTO item SELECT i, 1 + (i * 7919) % 100000 FROM n;");
    MemoryPreferenceStore prefs;
    EntityRepo repo(exec, std::make_shared<MetaRegistry>(registry()), prefs);

    // The grid's loaded lookup column: one distinct key per row.
    SqlArgs keys;
    keys.reserve(kRows);
    for (const SqlRow& row : exec.rawQuery(QStringLiteral("SELECT owner_id FROM item ORDER BY id")))
        keys.push_back(row.at(0));

    const bool nested = state.range(0) == 1;
    const QString path = nested ? QStringLiteral("name|region_id.title") : QStringLiteral("name");
    const char* rawSql = nested ? "SELECT i.id, o.name, r.title FROM item i LEFT JOIN owner o ON o.id = i.owner_id "
                                  "LEFT JOIN region r ON r.id = o.region_id"
                                : "SELECT i.id, o.name FROM item i LEFT JOIN owner o ON o.id = i.owner_id";
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const SqlValueMap labels = repo.resolveLabels(QStringLiteral("owner"), keys, path);
                if (labels.size() != static_cast<size_t>(kRows)) throw std::runtime_error("labels missing");
                benchmark::DoNotOptimize(labels.size());
            },
            [&] { benchmark::DoNotOptimize(rawRead(handle, rawSql)); });
    }
    timer.report();
    db->dispose();
}

}  // namespace

BENCHMARK(BM_LabelsOfLookupColumn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
