// Loading a registry whose every text stands at its bound (StoredTextBound):
// the time beside raw SQLCipher stepping the same rows and touching every
// text, and the peak growth of the resident set. Then a registry refused for
// one 4 MB title: the time and memory a refusal costs. Figures:
//   longest accepted: name 2,048, label 4,096, number 64, SQL 65,536,
//   JSON 1,048,576 characters;
//   peak_mib: the growth of the resident set while the registry at the
//   bounds is loaded and held.
#include "bench_support.h"
#include "rss_watch.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kEntities = 10;
constexpr int kFieldsPerEntity = 20;
// The ratio to raw stepping that the load at the bounds is held to: the
// check reads each text's length once, the registry decodes and parses it.
constexpr double kBoundsTargetRatio = 4;

// `stem` made exactly `length` characters long: its digits at the end, so
// names stay unique.
QString atLength(const QString& stem, qsizetype length) {
    return QString(length - stem.size(), QLatin1Char('n')) + stem;
}

QString jsonListAtLength(qsizetype length) {
    return QStringLiteral("[\"") + QString(length - 4, QLatin1Char('j')) + QStringLiteral("\"]");
}

void fillAtTheBounds(DbExecutor& db) {
    using B = StoredTextBound;
    const QString label(B::kLabelChars, QLatin1Char('L'));
    const QString sql = QStringLiteral("1+") + QString(B::kSqlChars - 2, QLatin1Char('1'));
    const QString json = jsonListAtLength(B::kJsonChars);
    for (int e = 0; e < kEntities; ++e) {
        const QString key = atLength(QStringLiteral("e%1").arg(e), B::kNameChars);
        db.rawInsert(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, "
                                    "default_sort_field, search_fields) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                     {key, key, label, atLength(QStringLiteral("id"), B::kNameChars),
                      atLength(QStringLiteral("f0"), B::kNameChars), atLength(QStringLiteral("f1"), B::kNameChars),
                      json});
        for (int f = 0; f < kFieldsPerEntity; ++f)
            db.rawInsert(QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, display_format, "
                                        "default_value, sort_order) VALUES(?, ?, ?, 'text', ?, ?, ?)"),
                         {key, atLength(QStringLiteral("f%1").arg(f), B::kNameChars), label, label, label,
                          QString(B::kNumberChars, QLatin1Char('9'))});
        db.rawInsert(QStringLiteral("INSERT INTO meta_formula(entity_key, field_name, select_expr) VALUES(?, ?, ?)"),
                     {key, atLength(QStringLiteral("f0"), B::kNameChars), sql});
        db.rawInsert(QStringLiteral("INSERT INTO meta_join(entity_key, join_key, join_sql) VALUES(?, ?, ?)"),
                     {key, atLength(QStringLiteral("j"), B::kNameChars), sql});
    }
}

class BoundsFixture {
public:
    BoundsFixture() {
        m_db = SqliteDb::openEncrypted(m_dir.emptyFile(QStringLiteral("bounds.bq")));
        Sqlite3Executor executor(*m_db);
        MetaRepo(executor).ensureSchema();
        m_db->tx([&] { fillAtTheBounds(executor); });
    }
    ~BoundsFixture() { m_db->dispose(); }
    SqliteDb& db() { return *m_db; }

private:
    bench::ScratchDir m_dir;
    std::shared_ptr<SqliteDb> m_db;
};

// The raw minimum: every row of the tables the load reads, stepped, every
// text's bytes touched.
qint64 rawStepAll(sqlite3* db) {
    qint64 sum = 0;
    for (const char* sql : {"SELECT * FROM meta_entity ORDER BY entity_key",
                            "SELECT * FROM meta_field ORDER BY entity_key, sort_order, id",
                            "SELECT * FROM meta_formula ORDER BY entity_key, id",
                            "SELECT * FROM meta_join ORDER BY entity_key, id"}) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        sum += bench::stepAllRows(stmt);
        sqlite3_finalize(stmt);
    }
    return sum;
}

void BM_RegistryAtTheTextBounds(benchmark::State& state) {
    BoundsFixture fixture;
    Sqlite3Executor executor(fixture.db());
    bench::RatioTimer timer(state);
    double peakMib = 0;
    for (auto _ : state) {
        timer.run([&] { benchmark::DoNotOptimize(MetaRepo(executor).loadRegistry().size()); },
                  [&] { benchmark::DoNotOptimize(rawStepAll(fixture.db().connection()->handle())); });
        bench::settleHeap();
        bench::RssWatch watch;
        {
            const MetaRegistry held = MetaRepo(executor).loadRegistry();
            if (held.size() != kEntities) throw std::runtime_error("the registry lost entities");
            peakMib = std::max(peakMib, watch.stop());
        }
    }
    timer.report(kBoundsTargetRatio);
    state.counters["peak_mib"] = peakMib;
    state.counters["longest_label"] = double(StoredTextBound::kLabelChars);
    state.counters["longest_json"] = double(StoredTextBound::kJsonChars);
}

void BM_RegistryRefusedForA4MbTitle(benchmark::State& state) {
    BoundsFixture fixture;
    Sqlite3Executor executor(fixture.db());
    executor.rawUpdate(QStringLiteral("UPDATE meta_entity SET title = ? WHERE rowid = 1"),
                       {QString(4'000'000, QLatin1Char('t'))});
    double peakMib = 0;
    for (auto _ : state) {
        bench::settleHeap();
        bench::RssWatch watch;
        try {
            MetaRepo(executor).loadRegistry();
            throw std::runtime_error("a 4 MB title loaded");
        } catch (const StoredTextTooLong&) {
        }
        peakMib = std::max(peakMib, watch.stop());
    }
    state.counters["peak_mib"] = peakMib;
}

}  // namespace

BENCHMARK(BM_RegistryAtTheTextBounds)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RegistryRefusedForA4MbTitle)->Unit(benchmark::kMillisecond)->Iterations(5);
