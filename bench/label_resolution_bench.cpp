// Labels of a 100k-row lookup column through EntityRepo::resolveLabels beside
// raw SQLCipher building the same key-to-label map in the same run.
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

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

// The raw way to the same map: the distinct keys bound in chunks of the same
// size into one statement per chunk size, each prepared once and reused (as
// the repository keeps its statements), joined through to the region for
// the nested path; each row decoded straight into a key and a label value as
// the repository hands them out. For the nested path the label is the name
// and the region title, each trimmed, joined by a space.
class RawLabels {
public:
    RawLabels(sqlite3* db, bool nested)
        : m_nested(nested),
          m_statements(db, nested
                               ? "SELECT o.id, o.name, r.title FROM owner o LEFT JOIN region r ON r.id = o.region_id "
                                 "WHERE o.id IN ("
                               : "SELECT o.id, o.name FROM owner o WHERE o.id IN (") {}

    SqlValueMap resolve(const SqlArgs& keys) {
        SqlValueMap labels;
        labels.reserve(keys.size());
        std::unordered_set<qint64> seen;
        seen.reserve(keys.size());
        std::vector<qint64> unique;
        unique.reserve(keys.size());
        for (const SqlValue& key : keys) {
            const qint64 id = *key.asInteger();
            if (seen.insert(id).second) unique.push_back(id);
        }
        constexpr size_t kChunk = EntityRepoLabelResolver::kMaxKeysPerStatement;
        for (size_t start = 0; start < unique.size();) {
            sqlite3_stmt* stmt = m_statements.bindChunk(unique, start, kChunk);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const SqlValue id(static_cast<qint64>(sqlite3_column_int64(stmt, 0)));
                if (!m_nested) {
                    labels.insert_or_assign(id, SqlValue(text(stmt, 1)));
                    continue;
                }
                const QString name = text(stmt, 1).trimmed();
                const QString region = text(stmt, 2).trimmed();
                labels.insert_or_assign(
                    id,
                    SqlValue(name.isEmpty() || region.isEmpty() ? name + region : name + QLatin1Char(' ') + region));
            }
            sqlite3_reset(stmt);
        }
        return labels;
    }

private:
    static QString text(sqlite3_stmt* stmt, int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column)) : QString();
    }

    bool m_nested;
    bench::InListStatements m_statements;
};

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
    RawLabels raw(handle, nested);
    const QString path = nested ? QStringLiteral("name|region_id.title") : QStringLiteral("name");
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const SqlValueMap labels = repo.resolveLabels(QStringLiteral("owner"), keys, path);
                if (labels.size() != static_cast<size_t>(kRows)) throw std::runtime_error("labels missing");
                benchmark::DoNotOptimize(labels.size());
            },
            [&] {
                const SqlValueMap labels = raw.resolve(keys);
                if (labels.size() != static_cast<size_t>(kRows)) throw std::runtime_error("labels missing");
                benchmark::DoNotOptimize(labels.size());
            });
    }
    timer.report(nested ? 2.0 : 1.5);
    db->dispose();
}

}  // namespace

BENCHMARK(BM_LabelsOfLookupColumn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
