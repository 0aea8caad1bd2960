// Loading the metadata registry of a large database beside a raw SQLCipher
// read of the same rows.
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

constexpr int kEntities = 200;
constexpr int kFieldsPerEntity = 40;

// A database file with kEntities entities of kFieldsPerEntity fields, each
// with lookups, collections, formulas, joins, buttons, layout and rules.
class MetaFixture {
public:
    MetaFixture() {
        const QString path = m_dir.filePath(QStringLiteral("bench.bq"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the database file");
        file.close();
        m_db = SqliteDb::openEncrypted(path);
        Sqlite3Executor executor(*m_db);
        MetaRepo(executor).ensureSchema();
        m_db->tx([&] { fill(executor); });
    }
    ~MetaFixture() { m_db->dispose(); }

    SqliteDb& db() { return *m_db; }

private:
    static void fill(DbExecutor& db) {
        const QString step = QString::fromUtf8(
            R"J([{"type":"sql","sql":"UPDATE t SET total = :v WHERE id = :_id","_target":"total","_where":"id = :_id"},)J"
            R"J({"type":"sql","sql":"INSERT INTO log(x) VALUES(:x)","_insert_entity":"log","_insert_fields":{"x":":x"}}])J");
        for (int e = 0; e < kEntities; ++e) {
            const QString key = QStringLiteral("entity_%1").arg(e, 3, 10, QLatin1Char('0'));
            const QString other = QStringLiteral("entity_%1").arg((e + 1) % kEntities, 3, 10, QLatin1Char('0'));
            db.rawInsert(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, "
                                        "sidebar_order, search_fields, auto_now_on_update) "
                                        "VALUES(?, ?, ?, 'id', 'f1', ?, '[\"f1\",\"f2\"]', '[\"f3\"]')"),
                         {key, key, key, e});
            for (int f = 0; f < kFieldsPerEntity; ++f)
                db.rawInsert(QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, is_nullable, width, "
                                            "display_format, sort_order) VALUES(?, ?, ?, ?, ?, 0.5, 'x', ?)"),
                             {key, QStringLiteral("f%1").arg(f), QStringLiteral("Field %1").arg(f),
                              f % 4 == 0 ? "int" : f % 4 == 1 ? "text" : f % 4 == 2 ? "date" : "real", f % 3 != 0, f});
            for (int i = 0; i < 5; ++i) {
                db.rawInsert(QStringLiteral("INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, "
                                            "base_filter) VALUES(?, ?, ?, 'f1', ?)"),
                             {key, QStringLiteral("f%1").arg(i), other,
                              QStringLiteral(R"({"op":"and","items":[{"field":"f2","op":"ne","value":0}]})")});
                db.rawInsert(QStringLiteral("INSERT INTO meta_formula(entity_key, field_name, select_expr, join_key) "
                                            "VALUES(?, ?, '{t}.f1 * 2', 'j1')"),
                             {key, QStringLiteral("calc%1").arg(i)});
                db.rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                            "actions_json, sort_order) VALUES(?, ?, 'field_change', 'f2', ?, ?)"),
                             {key, QStringLiteral("act%1").arg(i), step, i});
                db.rawInsert(QStringLiteral("INSERT INTO meta_field_action(entity_key, field_name, action_id, label) "
                                            "VALUES(?, ?, 'act0', 'Run')"),
                             {key, QStringLiteral("f%1").arg(i * 3)});
            }
            for (int i = 0; i < 2; ++i) {
                db.rawInsert(QStringLiteral("INSERT INTO meta_relation(entity_key, name, child_entity, "
                                            "foreign_key_in_child, fixed_preset, display_fields, extra_filter, sort_order) "
                                            "VALUES(?, ?, ?, 'f4', '{\"columns\":[\"f1\",\"f2\"],\"totals\":[\"f2\"]}', "
                                            "'[\"f1\"]', '{\"field\":\"f3\",\"op\":\"isNotNull\"}', ?)"),
                             {key, QStringLiteral("rel%1").arg(i), other, i});
                db.rawInsert(QStringLiteral("INSERT INTO meta_join(entity_key, join_key, join_sql) "
                                            "VALUES(?, ?, 'LEFT JOIN x ON x.id = {t}.f4')"),
                             {key, QStringLiteral("j%1").arg(i)});
                db.rawInsert(QStringLiteral("INSERT INTO meta_form_layout_item(entity_key, kind, label, sort_order) "
                                            "VALUES(?, 'tab', 'Tab', ?)"),
                             {key, i * 10});
                db.rawInsert(QStringLiteral("INSERT INTO meta_form_relation_item(entity_key, relation_id, sort_order) "
                                            "VALUES(?, ?, ?)"),
                             {key, e * 2 + i + 1, i});
                db.rawInsert(QStringLiteral("INSERT INTO meta_form_action(entity_key, action_id, label, sort_order) "
                                            "VALUES(?, 'act1', 'Go', ?)"),
                             {key, i});
            }
            db.rawInsert(QStringLiteral("INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, "
                                        "lookup_entity, lookup_field) VALUES(?, 'f5', 'f0', 'fromLookup', ?, 'f5')"),
                         {key, other});
            db.rawInsert(QStringLiteral("INSERT INTO meta_crossfilter(entity_key, field_a, field_b, b_entity, b_pk_field, "
                                        "a_field_in_b) VALUES(?, 'f0', 'f1', ?, 'id', 'f0')"),
                         {key, other});
        }
    }

    QTemporaryDir m_dir;
    std::shared_ptr<SqliteDb> m_db;
};

// The same thirteen reads with the same sort orders, each value decoded into
// the value type the repository reads rows into (texts as QString), every
// row kept; the registry's own structures are not built.
std::vector<SqlValue> rawRead(sqlite3* db) {
    static const char* queries[] = {
        "SELECT * FROM meta_entity ORDER BY entity_key",
        "SELECT * FROM meta_field ORDER BY entity_key, sort_order, id",
        "SELECT * FROM meta_lookup ORDER BY entity_key, id",
        "SELECT * FROM meta_relation ORDER BY entity_key, sort_order, id",
        "SELECT * FROM meta_autofill ORDER BY entity_key, id",
        "SELECT * FROM meta_crossfilter ORDER BY entity_key, id",
        "SELECT * FROM meta_form_action ORDER BY entity_key, sort_order, id",
        "SELECT * FROM meta_form_layout_item ORDER BY entity_key, sort_order, id",
        "SELECT * FROM meta_form_relation_item ORDER BY entity_key, sort_order, id",
        "SELECT * FROM meta_field_action ORDER BY entity_key, field_name, sort_order, id",
        "SELECT * FROM meta_formula ORDER BY entity_key, id",
        "SELECT * FROM meta_join ORDER BY entity_key, id",
        "SELECT * FROM meta_action ORDER BY entity_key, sort_order, id",
    };
    std::vector<SqlValue> values;
    for (const char* sql : queries) bench::appendQueryValues(db, sql, values);
    return values;
}

void BM_MetaRepoLoadRegistry(benchmark::State& state) {
    MetaFixture fixture;
    Sqlite3Executor executor(fixture.db());
    MetaRepo(executor).ensureSchema();
    sqlite3* handle = fixture.db().connection()->handle();
    qsizetype entities = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const MetaRegistry registry = MetaRepo(executor).loadRegistry();
                entities = registry.size();
                benchmark::DoNotOptimize(registry);
            },
            [&] { benchmark::DoNotOptimize(rawRead(handle).size()); });
    }
    timer.report();
    if (entities != kEntities) state.SkipWithError("the registry does not hold every entity");
}

}  // namespace

BENCHMARK(BM_MetaRepoLoadRegistry)->Unit(benchmark::kMillisecond)->Iterations(20);
