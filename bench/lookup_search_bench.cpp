// A grid search over 200k orders whose lookup column points into a 1M-row
// city table: EntityRepo::list with the grid's text filter, which tests each
// lookup cell against its label in a sub-select of the one looked-up city,
// beside raw SQLCipher running one LEFT JOIN with the same tests on the same
// cells, both reading the rows into a SqlTable.
// - BM_LookupColumnSearch/0: a plain label ("name");
// - BM_LookupColumnSearch/1: a label of two levels and alternatives
//   ("name|country_id.region_id.title").
// `rows` is the number of rows found; `target` the ratio aimed at.
#include "bench_meta.h"
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/grid_text_filter.h"
#include "data/sqlite/sql_table.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr double kTarget = 1.5;
// Folded to lower case, this matches only city names that begin with "Ab" and carry a number
// starting with 12. City 12194 is one: 12194 % 26 is 0 and 12194 / 26 % 26 is 1, so its name is
// "Ab town 12194". Order ids, order titles and city ids cannot hold the text, so every hit comes
// through the label.
const QString kSearch = QStringLiteral("ab town 12");

EntityMeta entity(const char* key, std::initializer_list<const char*> fields, QList<LookupFieldMeta> lookups = {}) {
    return bench::entityMeta(key, fields, "id", std::move(lookups));
}

LookupFieldMeta lookup(const char* field, const char* target, const char* label) {
    return bench::lookupMeta(field, target, label);
}

// The label country_id.region_id.title starts at city, passes to country by city's lookup and to
// region by country's, then ends at region's title. The keys and fields have to match the tables
// SearchData creates.
std::shared_ptr<MetaRegistry> registry(const char* cityLabel) {
    auto r = std::make_shared<MetaRegistry>();
    for (const EntityMeta& e :
         {entity("region", {"id", "title"}),
          entity("country", {"id", "name", "region_id"}, {lookup("region_id", "region", "title")}),
          entity("city", {"id", "name", "country_id"}, {lookup("country_id", "country", "name")}),
          entity("orders", {"id", "title", "city_id"}, {lookup("city_id", "city", cityLabel)})})
        r->insert(e.entityKey, e);
    return r;
}

struct SearchData {
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> meta;
    std::unique_ptr<EntityRepo> repo;

    // Every value follows from i, so each run searches the same data. Order 1 points to city 1 +
    // 7919 = 7920, "Qs town 7920", in country 121 and region 2. As 7919 shares no factor with
    // 1000000, no two orders point to the same city.
    explicit SearchData(const char* cityLabel) : meta(registry(cityLabel)) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("search.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        bench::rawExec(db->connection()->handle(),
                       "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
                       "CREATE TABLE country (id INTEGER PRIMARY KEY, name TEXT, region_id INTEGER);"
                       "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT, country_id INTEGER);"
                       "CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT, city_id INTEGER);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                       "INSERT INTO region SELECT i, 'Région ' || i FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                       "INSERT INTO country SELECT i, 'Country ' || i, 1 + i % 20 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO city SELECT i, char(65 + i % 26, 97 + (i / 26) % 26) || ' town ' || i,"
                       " 1 + i % 200 FROM n;"
                       // Orders point all over the city table (a few at none).
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                       "INSERT INTO orders SELECT i, 'Order ' || i,"
                       " CASE WHEN i % 97 = 0 THEN NULL ELSE 1 + (i * 7919) % 1000000 END FROM n;");
        repo = std::make_unique<EntityRepo>(*exec, meta, prefs);
    }
    // Takes things down in the reverse of the order they were built: the repo made from the
    // executor, the executor made from the database, then the database. The directory is the first
    // member and so goes last, after the database is disposed.
    ~SearchData() {
        repo.reset();
        exec.reset();
        db->dispose();
    }
};

const QStringList kColumns{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("city_id")};

SqlTable ourSearch(SearchData& data) {
    EntityRepo& repo = *data.repo;
    const EntityMeta& orders = repo.meta(QStringLiteral("orders"));
    GridTextFilter filter;
    // The needle is folded here and again in rawSearch by the same function, so both sides look
    // for the same text.
    filter.needle = GridTextFilter::fold(kSearch);
    filter.columns = kColumns;
    // front() needs at least one lookup on orders; registry() gives it exactly one, city_id.
    const LookupFieldMeta& city = orders.lookups.front();
    // The label is resolved against the metadata of the looked-up entity, city, since its path
    // starts there, but it is stored under city_id, the column of orders being searched.
    filter.lookups.insert(city.fieldName,
                          GridTextFilter::lookupLabel(repo, repo.meta(city.lookupEntity), city.labelField));
    return repo.list(kColumns, QStringLiteral("orders"), std::nullopt, orders.defaultSort, {}, {}, std::nullopt, filter)
        .rows;
}

// The same tests as one join: each shown cell as text, case folded, holding
// the needle; the city cell shows the city's label when it has one.
SqlTable rawSearch(sqlite3* db, bool twoLevels) {
    // SQLite has no casefold, valuetext or labeljoin of its own, so this handle must have them
    // registered or the prepare fails. COALESCE turns to the text of city_id only when the label
    // test gives NULL.
    static const char* plain =
        "SELECT t.id AS id, t.title AS title, t.city_id AS city_id FROM orders t"
        " LEFT JOIN city c ON c.id = t.city_id"
        " WHERE instr(casefold(CAST(t.id AS TEXT)), ?1) > 0 OR instr(casefold(CAST(t.title AS TEXT)), ?1) > 0"
        " OR COALESCE(instr(casefold(valuetext(c.name)), ?1) > 0, instr(casefold(CAST(t.city_id AS TEXT)), ?1) > 0)"
        " ORDER BY t.id ASC";
    // The CASE makes the label NULL when no city row was joined, whatever labeljoin does with
    // missing parts, so that COALESCE can still fall back to the id.
    static const char* nested =
        "SELECT t.id AS id, t.title AS title, t.city_id AS city_id FROM orders t"
        " LEFT JOIN city c ON c.id = t.city_id LEFT JOIN country k ON k.id = c.country_id"
        " LEFT JOIN region r ON r.id = k.region_id"
        " WHERE instr(casefold(CAST(t.id AS TEXT)), ?1) > 0 OR instr(casefold(CAST(t.title AS TEXT)), ?1) > 0"
        " OR COALESCE(instr(casefold(valuetext(CASE WHEN c.id IS NULL THEN NULL ELSE labeljoin(c.name, r.title) END)),"
        " ?1) > 0, instr(casefold(CAST(t.city_id AS TEXT)), ?1) > 0)"
        " ORDER BY t.id ASC";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, twoLevels ? nested : plain, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const QByteArray needle = GridTextFilter::fold(kSearch).toUtf8();
    sqlite3_bind_text(stmt, 1, needle.constData(), static_cast<int>(needle.size()), SQLITE_TRANSIENT);
    SqlTable::Builder table(std::make_shared<const SqlColumns>(kColumns));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        table.appendInteger(sqlite3_column_int64(stmt, 0));
        table.appendText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        // sqlite3_column_int64 reads NULL as 0, so the type is tested first to keep the empty
        // city_id of every 97th order.
        if (sqlite3_column_type(stmt, 2) == SQLITE_NULL) {
            table.appendNull();
        } else {
            table.appendInteger(sqlite3_column_int64(stmt, 2));
        }
        table.endRow();
    }
    sqlite3_finalize(stmt);
    return table.finish();
}

void BM_LookupColumnSearch(benchmark::State& state) {
    const bool twoLevels = state.range(0) != 0;
    SearchData data(twoLevels ? "name|country_id.region_id.title" : "name");
    sqlite3* handle = data.db->connection()->handle();
    bench::RatioTimer timer(state);
    // The value -1 means that nothing has been counted yet. Afterwards both lambdas compare with
    // this one count, so a difference between the two sides, or between two passes, throws.
    qsizetype found = -1;
    for (auto _ : state) {
        timer.run(
            [&] {
                const SqlTable rows = ourSearch(data);
                if (found >= 0 && rows.size() != found) throw std::runtime_error("rows differ");
                found = rows.size();
                benchmark::DoNotOptimize(rows.size());
            },
            [&] {
                const SqlTable rows = rawSearch(handle, twoLevels);
                if (found >= 0 && rows.size() != found) throw std::runtime_error("raw rows differ");
                found = rows.size();
                benchmark::DoNotOptimize(rows.size());
            });
    }
    timer.report();
    state.counters["target"] = kTarget;
    state.counters["rows"] = static_cast<double>(found);
}

}  // namespace

// A fixed iteration count keeps the library from calling the function again just to estimate one,
// which would build the million cities anew each time.
BENCHMARK(BM_LookupColumnSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
