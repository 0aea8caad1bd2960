// Installing a template whose seed holds 100k rows over 20 tables (its
// manifest carrying the fingerprints, as published packages do), beside raw
// SQLCipher creating the same tables and inserting the same rows, each value
// bound from the same JSON, with one prepared statement per table, in one
// transaction on a new encrypted file.

#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_schema_tools.h"
#include "bench_support.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Shared by the package builder, the raw side's CREATE loop and the seed_rows counter, so both
// sides always work on the same number of tables.
constexpr int kInstallBenchTables = 20;

// Single source of the table names: the package's schema, metadata and seed and the raw CREATE
// statements all take them from here, so table 0 is items_0 on both sides.
std::string installBenchTable(int table) {
    return "items_" + std::to_string(table);
}

// Used for the meta_field rows alone. The same six columns are written out again in the schema, in
// the seed rows and in the raw CREATE TABLE, so a column added here has to be added in those
// places too.
const char* const kInstallBenchColumns[] = {"id", "name", "qty", "price", "note", "created"};

// A package of 20 user tables with `rowsPerTable` seed rows each, the
// metadata tables the install checks, and app_meta.
TemplateInstallService::Package installBenchPackage(int rowsPerTable) {
    TemplateInstallService::Package package;
    Json tables = Json::array();
    tables.push_back(Json::parse(R"({"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text"}]})"));
    tables.push_back(Json::parse(R"({"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]})"));
    tables.push_back(Json::parse(R"({"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},{"name":"name","type":"text"}]})"));
    package.meta = Json::object();
    package.meta["app_meta"] = Json::array();
    package.meta["meta_entity"] = Json::array();
    package.meta["meta_field"] = Json::array();
    package.seed = Json::object();
    // Runs on across the tables instead of restarting, because id is the primary key of
    // meta_field: items_0 takes 1 to 6, items_1 starts at 7, and the last table ends at 120.
    int fieldId = 0;
    for (int t = 0; t < kInstallBenchTables; ++t) {
        const std::string name = installBenchTable(t);
        // nlohmann reads a braced list as an object when every element is a pair that starts with
        // a string; otherwise it becomes an array. The column entries below rely on the same rule.
        Json table = {{"name", name}, {"columns", Json::array()}};
        table["columns"].push_back({{"name", "id"}, {"type", "integer"}, {"pk", true}});
        table["columns"].push_back({{"name", "name"}, {"type", "text"}, {"nullable", false}});
        table["columns"].push_back({{"name", "qty"}, {"type", "integer"}});
        table["columns"].push_back({{"name", "price"}, {"type", "real"}});
        table["columns"].push_back({{"name", "note"}, {"type", "text"}});
        table["columns"].push_back({{"name", "created"}, {"type", "datetime"}});
        tables.push_back(std::move(table));
        package.meta["meta_entity"].push_back({{"entity_key", name}, {"table_name", name}});
        for (const char* column : kInstallBenchColumns) {
            package.meta["meta_field"].push_back({{"id", ++fieldId}, {"entity_key", name}, {"name", column}});
        }
        Json rows = Json::array();
        for (int r = 1; r <= rowsPerTable; ++r) {
            Json row = Json::object();
            row["id"] = r;
            row["name"] = "Item " + std::to_string(r);
            row["qty"] = r % 50;
            // The product is a double even when it is whole (row 4 gives 1.0), so the JSON value
            // stays a float and the raw side binds it with sqlite3_bind_double.
            row["price"] = r * 0.25;
            // Every third row holds an explicit null instead of leaving the member out. All rows
            // of a table thus have the same members in the same order, which the raw insert
            // depends on.
            row["note"] = r % 3 == 0 ? Json() : Json("Note for row " + std::to_string(r));
            row["created"] = "2026-03-04T10:00:00.000";
            rows.push_back(std::move(row));
        }
        package.seed[name] = std::move(rows);
    }
    package.schema = {{"tables", std::move(tables)}};
    // As a publisher writes it: with the fingerprints, which the install
    // copies instead of computing.
    package.manifest = TemplateSchemaTools::buildManifest(std::nullopt, package.meta, package.schema["tables"],
                                                          package.seed, QStringLiteral("family"), QStringLiteral("tpl"));
    return package;
}

// The raw side: the install's CREATE TABLE statements and plain prepared
// inserts of every row, values taken from the JSON as the install takes them.
void installBenchRaw(const QString& path, const TemplateInstallService::Package& package) {
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
    sqlite3* handle = db->connection()->handle();
    bench::rawExec(handle, "BEGIN");
    bench::rawExec(handle, "CREATE TABLE IF NOT EXISTS \"app_meta\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
    bench::rawExec(handle, "CREATE TABLE IF NOT EXISTS \"meta_entity\" (\"entity_key\" TEXT PRIMARY KEY, \"table_name\" TEXT)");
    bench::rawExec(handle, "CREATE TABLE IF NOT EXISTS \"meta_field\" (\"id\" INTEGER PRIMARY KEY, \"entity_key\" TEXT, \"name\" TEXT)");
    for (int t = 0; t < kInstallBenchTables; ++t) {
        const std::string create = "CREATE TABLE IF NOT EXISTS \"" + installBenchTable(t) +
                                   "\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL, \"qty\" INTEGER, "
                                   "\"price\" REAL, \"note\" TEXT, \"created\" TEXT)";
        bench::rawExec(handle, create.c_str());
    }
    // Pointers keep the two JSON trees from being copied into the list, which would add to the raw
    // time.
    for (const Json* sections : {&package.meta, &package.seed}) {
        // The iterator form is needed for key(), which is the table name; a range-for would give
        // the rows alone.
        for (auto section = sections->begin(); section != sections->end(); ++section) {
            sqlite3_stmt* insert = nullptr;
            std::string columns;
            for (const Json& row : *section) {
                // The first row decides the statement for its whole table, and later rows are
                // bound by position. An empty section such as app_meta never gets here, and its
                // insert stays null.
                if (!insert) {
                    std::string names;
                    std::string marks;
                    for (auto member = row.begin(); member != row.end(); ++member) {
                        // For meta_entity the two strings end up as "entity_key","table_name" and
                        // ?,? with the comma written before every name but the first.
                        names += (names.empty() ? "\"" : ",\"") + member.key() + "\"";
                        marks += marks.empty() ? "?" : ",?";
                    }
                    const std::string sql = "INSERT INTO \"" + section.key() + "\"(" + names + ") VALUES(" + marks + ")";
                    sqlite3_prepare_v2(handle, sql.c_str(), -1, &insert, nullptr);
                }
                int index = 0;
                for (auto member = row.begin(); member != row.end(); ++member) {
                    const Json& value = member.value();
                    // SQLite numbers parameters from 1, so the index moves on before the bind.
                    ++index;
                    if (value.is_null()) {
                        sqlite3_bind_null(insert, index);
                    } else if (value.is_number_integer()) {
                        sqlite3_bind_int64(insert, index, value.get<std::int64_t>());
                    } else if (value.is_number_float()) {
                        sqlite3_bind_double(insert, index, value.get<double>());
                    } else {
                        // A reference into the package, not a copy. SQLITE_STATIC makes SQLite
                        // keep the bare pointer, which holds because the package is const here and
                        // outlives the step.
                        const std::string& text = value.get_ref<const std::string&>();
                        sqlite3_bind_text64(insert, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
                    }
                }
                if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
                // A reset keeps the old bindings; since each row binds every parameter again, the
                // null note of row 3 replaces the text of row 2.
                sqlite3_reset(insert);
            }
            // Finalizing a null statement is a harmless no-op, which covers the empty section.
            sqlite3_finalize(insert);
        }
    }
    bench::rawExec(handle, "PRAGMA user_version = 1");
    bench::rawExec(handle, "COMMIT");
    db->dispose();
}

// The package is built once, before the loop, so generating the JSON is in neither time, and both
// sides read the same const object.
void BM_TemplateInstall(benchmark::State& state) {
    const TemplateInstallService::Package package = installBenchPackage(static_cast<int>(state.range(0)));
    const TemplateInstallMessages messages;
    bench::ScratchDir dir;
    int round = 0;
    QString oursPath;
    QString rawPath;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        // A new number gives each iteration its own pair of files, such as ours_1.bq and raw_1.bq.
        // On a reused file, IF NOT EXISTS would skip the tables and the first repeated id would
        // break the primary key.
        ++round;
        oursPath = dir.emptyFile(QStringLiteral("ours_%1.bq").arg(round));
        rawPath = dir.emptyFile(QStringLiteral("raw_%1.bq").arg(round));
        timer.run(
            [&] {
                TemplateInstallService::buildDatabase(oursPath, package, messages, QStringLiteral("Bench"),
                                                      QStringLiteral("tpl"), QStringLiteral("1"));
            },
            [&] { installBenchRaw(rawPath, package); });
    }
    timer.report(1.5);
    // Seed rows alone: 5,000 per table over 20 tables gives 100,000. The 140 metadata rows (20
    // entities and 120 fields) are inserted too but not counted.
    state.counters["seed_rows"] = static_cast<double>(state.range(0)) * kInstallBenchTables;
}

}  // namespace

BENCHMARK(BM_TemplateInstall)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);
