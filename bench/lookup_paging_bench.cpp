// Page 1,000 (rows 100,000 to 100,099) of a lookup picker and of a find
// dialog over a 1M-row target, read from where page 999 ended (the sort
// value and key it gives), beside raw SQLCipher reading the first page of
// the same statement: a deep page should cost what the first one does.
// The target has a two-level label ("name|country_id.region_id.title") and
// a base filter (active = 1) and is sorted by name, then key.
// - BM_LookupDeepPage/<find>/<indexed>: find = 0 for the picker
//   (EntityRepoLookupQuery::page), 1 for the find dialog's rows
//   (EntityRepoLookupQuery::rowsPage); indexed = 1 when an index on name
//   serves the sort, 0 when every page sorts the filtered rows.
// Counters: ours_ms / raw_ms / ratio / target as above; offset_ours_ms,
// offset_raw_ms and offset_ratio: the same deep page read by skipping
// 100,000 rows (LIMIT ? OFFSET ?), beside the same raw first page.
#include "bench_meta.h"
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_lookup_query.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr double kTarget = 1.2;
constexpr int kPage = LookupCandidateModel::kPageSize;
constexpr int kDeepOffset = 999 * kPage;
const QString kLabel = QStringLiteral("name|country_id.region_id.title");

EntityMeta entity(const char* key, std::initializer_list<const char*> fields, QList<LookupFieldMeta> lookups = {}) {
    return bench::entityMeta(key, fields, "name", std::move(lookups));
}

std::shared_ptr<MetaRegistry> registry() {
    const auto lookup = bench::lookupMeta;
    auto r = std::make_shared<MetaRegistry>();
    for (const EntityMeta& e :
         {entity("region", {"id", "title"}),
          entity("country", {"id", "name", "region_id"}, {lookup("region_id", "region", "title")}),
          entity("city", {"id", "name", "country_id", "active"}, {lookup("country_id", "country", "name")})})
        r->insert(e.entityKey, e);
    return r;
}

struct PagingData {
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> meta = registry();
    std::unique_ptr<EntityRepo> repo;

    explicit PagingData(bool indexed) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("paging.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        bench::rawExec(db->connection()->handle(),
                       "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
                       "CREATE TABLE country (id INTEGER PRIMARY KEY, name TEXT, region_id INTEGER);"
                       "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT, country_id INTEGER, active INTEGER);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                       "INSERT INTO region SELECT i, 'Région ' || i FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                       "INSERT INTO country SELECT i, 'Country ' || i, 1 + i % 20 FROM n;"
                       // Many cities share a name, so ties are broken by the key.
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO city SELECT i, char(65 + i % 26, 97 + (i / 26) % 26) || ' town ' || (i % 5000),"
                       " 1 + i % 200, i % 3 <> 0 FROM n;");
        if (indexed) bench::rawExec(db->connection()->handle(), "CREATE INDEX city_name ON city (name);");
        repo = std::make_unique<EntityRepo>(*exec, meta, prefs);
    }
    ~PagingData() {
        repo.reset();
        exec.reset();
        db->dispose();
    }
};

const QList<LookupCondition> kActive{
    LookupCondition::of(FilterSpec{QStringLiteral("active"), FilterOp::Eq, MetaJson::Json(1)})};

// One row of a page as the caller keeps it: the key, the label and where the
// row stands in the order.
struct RawRow {
    qint64 id;
    QString label;
    QString name;
};

// The statement of the picker (the city's label) or of the find dialog
// (the name and the country's label) written out: the label joins, the
// filter, the sort and the limit of a first page; every row decoded.
std::vector<RawRow> rawFirstPage(sqlite3* db, bool find) {
    static const char* picker =
        "SELECT t.id, valuetext(labeljoin(t.name, lk2.title)), t.name FROM city t"
        " LEFT JOIN country lk1 ON lk1.id = t.country_id LEFT JOIN region lk2 ON lk2.id = lk1.region_id"
        " WHERE t.active = ?1 ORDER BY t.name ASC, t.id ASC LIMIT ?2 OFFSET 0";
    static const char* findDialog =
        "SELECT t.id, valuetext(labeljoin(lk1.name, lk2.title)), t.name FROM city t"
        " LEFT JOIN country lk1 ON lk1.id = t.country_id LEFT JOIN region lk2 ON lk2.id = lk1.region_id"
        " WHERE t.active = ?1 ORDER BY t.name ASC, t.id ASC LIMIT ?2 OFFSET 0";
    const char* sql = find ? findDialog : picker;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_int64(stmt, 1, 1);
    sqlite3_bind_int64(stmt, 2, kPage + 1);
    std::vector<RawRow> rows;
    rows.reserve(kPage + 1);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto text = [stmt](int c) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                     sqlite3_column_bytes(stmt, c));
        };
        rows.push_back(RawRow{sqlite3_column_int64(stmt, 0), text(1), text(2)});
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Where page 1,000 starts: the last row of page 999, as that page gives it.
LookupPageStart deepStart(PagingData& data) {
    const SqlRows rows = data.exec->rawQuery(
        QStringLiteral("SELECT name, id FROM city WHERE active = 1 ORDER BY name, id LIMIT 1 OFFSET ?"),
        {SqlValue(qint64(kDeepOffset - 1))});
    if (rows.empty()) throw std::runtime_error("no deep row");
    return {kDeepOffset, LookupPageStart::Row{rows.front().at(0), rows.front().at(1)}};
}

QList<SqlValue> readPage(PagingData& data, bool find, const LookupPageStart& start) {
    EntityRepoLookupQuery query(*data.repo);
    QList<SqlValue> ids;
    if (find) {
        LookupRowsRequest request;
        request.columns = {QStringLiteral("id"), QStringLiteral("name")};
        request.labels = {{QStringLiteral("country_id"), QStringLiteral("name|region_id.title")}};
        request.conditions = kActive;
        const LookupRowsPage page = query.rowsPage(QStringLiteral("city"), request, kPage, start);
        for (const SqlRow& row : page.rows) ids.append(row.value(QStringLiteral("id")));
    } else {
        const LookupCandidatePage page = query.page(QStringLiteral("city"), kLabel, kActive, {}, kPage, start);
        for (const LookupCandidate& row : page.rows) ids.append(row.id);
    }
    if (ids.size() != kPage) throw std::runtime_error("short page");
    return ids;
}

void BM_LookupDeepPage(benchmark::State& state) {
    const bool find = state.range(0) != 0;
    PagingData data(state.range(1) != 0);
    sqlite3* handle = data.db->connection()->handle();
    const LookupPageStart start = deepStart(data);
    // The page read from the previous one is the page read by skipping rows.
    if (readPage(data, find, start) != readPage(data, find, LookupPageStart(kDeepOffset)))
        throw std::runtime_error("deep pages differ");
    bench::RatioTimer timer(state);
    bench::RatioTimer offset(state, "offset_");
    for (auto _ : state) {
        timer.run([&] { benchmark::DoNotOptimize(readPage(data, find, start).size()); },
                  [&] { benchmark::DoNotOptimize(rawFirstPage(handle, find).size()); });
        offset.run([&] { benchmark::DoNotOptimize(readPage(data, find, LookupPageStart(kDeepOffset)).size()); },
                   [&] { benchmark::DoNotOptimize(rawFirstPage(handle, find).size()); });
    }
    timer.report();
    offset.report();
    state.counters["target"] = kTarget;
}

}  // namespace

BENCHMARK(BM_LookupDeepPage)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"find", "indexed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
