// Loading the metadata registry of a large database beside raw SQLCipher
// stepping the same queries into plain structures (RawRegistryRead).
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// With these sizes fill() inserts 14600 rows: 8000 fields, 1000 each of lookups, formulas, actions
// and field actions, 400 each of the five kinds in the two-pass loop, and 200 each of entities,
// autofills and cross filters.
constexpr int kEntities = 200;
constexpr int kFieldsPerEntity = 40;

// A database file with kEntities entities of kFieldsPerEntity fields, each
// with lookups, collections, formulas, joins, buttons, layout and rules.
class MetaFixture {
public:
    // The file is created empty and closed again before the database opens it. The schema has to
    // stand before fill() runs, because the inserts name its tables.
    MetaFixture() {
        const QString path = m_dir.filePath(QStringLiteral("bench.bq"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the database file");
        file.close();
        m_db = SqliteDb::openEncrypted(path);
        Sqlite3Executor executor(*m_db);
        MetaRepo(executor).ensureSchema();
        // One transaction around all the inserts spares a commit for each row.
        m_db->tx([&] { fill(executor); });
    }
    // Disposes the database while its directory still exists; the members are destroyed only after
    // this body.
    ~MetaFixture() { m_db->dispose(); }

    SqliteDb& db() { return *m_db; }

private:
    static void fill(DbExecutor& db) {
        // The delimiter J is needed because the SQL text holds a closing parenthesis followed by a
        // quote, which would end a plain raw string. The two pieces join into one JSON array of
        // two steps.
        const QString step = QString::fromUtf8(
            R"J([{"type":"sql","sql":"UPDATE t SET total = :v WHERE id = :_id","_target":"total","_where":"id = :_id"},)J"
            R"J({"type":"sql","sql":"INSERT INTO log(x) VALUES(:x)","_insert_entity":"log","_insert_fields":{"x":":x"}}])J");
        for (int e = 0; e < kEntities; ++e) {
            const QString key = QStringLiteral("entity_%1").arg(e, 3, 10, QLatin1Char('0'));
            // The next entity, wrapping at the end: entity_000 refers to entity_001 and entity_199
            // to entity_000. Every reference therefore names an entity that exists once the loop
            // is done.
            const QString other = QStringLiteral("entity_%1").arg((e + 1) % kEntities, 3, 10, QLatin1Char('0'));
            db.rawInsert(
                QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, "
                               "sidebar_order, search_fields, auto_now_on_update) "
                               "VALUES(?, ?, ?, 'id', 'f1', ?, '[\"f1\",\"f2\"]', '[\"f3\"]')"),
                {key, key, key, e});
            // Types repeat every four fields, so f0 is int, f1 text, f2 date, f3 real and f4 int
            // again. Every third field from f0 on is not nullable, which makes 14 of the 40.
            for (int f = 0; f < kFieldsPerEntity; ++f)
                db.rawInsert(QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, is_nullable, width, "
                                            "display_format, sort_order) VALUES(?, ?, ?, ?, ?, 0.5, 'x', ?)"),
                             {key, QStringLiteral("f%1").arg(f), QStringLiteral("Field %1").arg(f),
                              f % 4 == 0   ? "int"
                              : f % 4 == 1 ? "text"
                              : f % 4 == 2 ? "date"
                                           : "real",
                              f % 3 != 0, f});
            for (int i = 0; i < 5; ++i) {
                db.rawInsert(
                    QStringLiteral("INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, "
                                   "base_filter) VALUES(?, ?, ?, 'f1', ?)"),
                    {key, QStringLiteral("f%1").arg(i), other,
                     QStringLiteral(R"({"op":"and","items":[{"field":"f2","op":"ne","value":0}]})")});
                // All five formulas use join j1, which the loop below inserts in its second pass.
                // With fewer than two passes there, they would name a join that does not exist.
                db.rawInsert(QStringLiteral("INSERT INTO meta_formula(entity_key, field_name, select_expr, join_key) "
                                            "VALUES(?, ?, '{t}.f1 * 2', 'j1')"),
                             {key, QStringLiteral("calc%1").arg(i)});
                db.rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                            "actions_json, sort_order) VALUES(?, ?, 'field_change', 'f2', ?, ?)"),
                             {key, QStringLiteral("act%1").arg(i), step, i});
                // The fields are f0, f3, f6, f9 and f12, so kFieldsPerEntity must stay above 12
                // for all of them to exist. The action act0 comes from the first pass of this
                // loop.
                db.rawInsert(QStringLiteral("INSERT INTO meta_field_action(entity_key, field_name, action_id, label) "
                                            "VALUES(?, ?, 'act0', 'Run')"),
                             {key, QStringLiteral("f%1").arg(i * 3)});
            }
            for (int i = 0; i < 2; ++i) {
                db.rawInsert(
                    QStringLiteral("INSERT INTO meta_relation(entity_key, name, child_entity, "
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
                // The relation id is worked out, not read back: with two relations per entity,
                // numbered from 1 in order of insertion, entity 3 has 7 and 8, and 3 * 2 + 1 + 1
                // gives 8. The factor 2 has to follow the number of passes of this loop.
                db.rawInsert(QStringLiteral("INSERT INTO meta_form_relation_item(entity_key, relation_id, sort_order) "
                                            "VALUES(?, ?, ?)"),
                             {key, e * 2 + i + 1, i});
                // Both buttons run act1, which the five-pass loop above has inserted.
                db.rawInsert(QStringLiteral("INSERT INTO meta_form_action(entity_key, action_id, label, sort_order) "
                                            "VALUES(?, 'act1', 'Go', ?)"),
                             {key, i});
            }
            // The trigger f0 is also a lookup field pointing to the same other entity, so the
            // autofill has a lookup to take its value from.
            db.rawInsert(QStringLiteral("INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, "
                                        "lookup_entity, lookup_field) VALUES(?, 'f5', 'f0', 'fromLookup', ?, 'f5')"),
                         {key, other});
            db.rawInsert(
                QStringLiteral("INSERT INTO meta_crossfilter(entity_key, field_a, field_b, b_entity, b_pk_field, "
                               "a_field_in_b) VALUES(?, 'f0', 'f1', ?, 'id', 'f0')"),
                {key, other});
        }
    }

    // Declared before the database pointer and so destroyed after it; QTemporaryDir deletes the
    // directory with the file when it goes.
    QTemporaryDir m_dir;
    std::shared_ptr<SqliteDb> m_db;
};

// The raw minimum of a load: the same thirteen queries, each prepared once
// (our executor keeps its statements too), stepped into plain structures
// holding what the registry holds: texts decoded once into QString, numbers
// and booleans as stored, JSON columns parsed from the stored bytes with the
// same parser. Nothing is boxed into a variant, no text is made of a number,
// and the vectors are sized before they are filled. The registry's own
// grouping by entity is not done.
class RawRegistryRead {
public:
    using Json = MetaJson::Json;

    // Like the records below, this is an aggregate filled by position in read(). Its member order,
    // the column names given there and the indexes in the lambda must change together: two swapped
    // members of the same type would still compile and hold each other's values.
    struct Entity {
        QString key, table, title, primaryKey, keyField, sortField;
        qint64 sidebarOrder;
        bool sidebarHidden, sortAsc;
        Json searchFields, autoNowOnCreate, autoNowOnUpdate;
    };
    struct Field {
        QString entity, name, label, type, displayFormat, defaultValue, defaultExpr;
        bool nullable, readonly, hidden;
        double width, actionWidth;
        qint64 uiRows, sortOrder;
    };
    struct Lookup {
        QString entity, field, lookupEntity, labelField;
        Json baseFilter;
        bool search;
    };
    // The sort order is not kept as a value here; it survives only as the position in the vector,
    // which follows the ORDER BY of the query. FieldAction does the same.
    struct Relation {
        QString entity, name, child, foreignKey, parentField, viaEntity, viaParent, viaChild, addActionId;
        qint64 id;
        Json preset, displayFields, extraFilter;
        bool allowAdd;
    };
    struct AutoFill {
        QString entity, target, trigger, kind, lookupEntity, lookupField, sourceField;
        bool onlyIfEmpty;
    };
    struct CrossFilter {
        QString entity, fieldA, fieldB, bEntity, bPk, aInB, op;
    };
    struct FormAction {
        QString entity, actionId, label;
        qint64 sortOrder;
        bool hidden;
        double width;
    };
    struct LayoutItem {
        QString entity, kind, label;
        qint64 id, sortOrder;
        bool hidden;
    };
    struct RelationItem {
        QString entity;
        qint64 id, relationId, sortOrder;
        bool hidden;
    };
    struct FieldAction {
        QString entity, field, actionId, label;
    };
    struct Formula {
        QString entity, field, selectExpr, filterExpr, joinKey;
    };
    struct Join {
        QString entity, key, sql;
    };
    struct Action {
        QString entity, actionId, event, field;
        Json steps;
        qint64 sortOrder;
    };
    // One vector for each query. They stay flat: a record is tied to its entity only by the key it
    // carries, and the records of one entity stand next to each other because every query sorts by
    // entity_key first.
    struct Tables {
        std::vector<Entity> entities;
        std::vector<Field> fields;
        std::vector<Lookup> lookups;
        std::vector<Relation> relations;
        std::vector<AutoFill> autoFills;
        std::vector<CrossFilter> crossFilters;
        std::vector<FormAction> formActions;
        std::vector<LayoutItem> layoutItems;
        std::vector<RelationItem> relationItems;
        std::vector<FieldAction> fieldActions;
        std::vector<Formula> formulas;
        std::vector<Join> joins;
        std::vector<Action> actions;
        // Adds up all thirteen vectors, giving the benchmark one number that depends on every
        // table read.
        size_t size() const {
            return entities.size() + fields.size() + lookups.size() + relations.size() + autoFills.size() +
                   crossFilters.size() + formActions.size() + layoutItems.size() + relationItems.size() +
                   fieldActions.size() + formulas.size() + joins.size() + actions.size();
        }
    };

    // Prepares every statement and counts its rows up front, so neither is repeated by read(). The
    // tables must be filled before this runs, or the counts will be too low to size the vectors.
    explicit RawRegistryRead(sqlite3* db) : m_db(db) {
        // The order of this list is a contract with read(), which addresses the statements by
        // running number. A query added or moved here needs its each() call at the same place
        // there.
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
        for (const char* sql : queries) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db));
            m_statements.push_back(stmt);
            // Pushed together with the statement, so that one index serves both vectors.
            m_rows.push_back(count(sql));
        }
    }
    // The statements must be finalized while the connection is still open, so this object has to
    // go before the database is disposed.
    ~RawRegistryRead() {
        for (sqlite3_stmt* stmt : m_statements) sqlite3_finalize(stmt);
    }
    // A copy would hold the same statement pointers and finalize them a second time.
    RawRegistryRead(const RawRegistryRead&) = delete;
    RawRegistryRead& operator=(const RawRegistryRead&) = delete;

    // Runs the queries in the order they were prepared, with q moving on by one at each call. It
    // can be called again and again, since each() resets its statement, and every call returns
    // fresh vectors.
    Tables read() {
        Tables t;
        size_t q = 0;
        // The number passed to r.text() and the other readers is the place in this list of names,
        // not the column in the table: r.integer(6) reads sidebar_order wherever the table has it.
        each(q++, t.entities,
             {"entity_key", "table_name", "title", "primary_key", "key_field", "default_sort_field", "sidebar_order",
              "sidebar_hidden", "default_sort_asc", "search_fields", "auto_now_on_create", "auto_now_on_update"},
             [](const Row& r) {
                 return Entity{r.text(0),    r.text(1), r.text(2), r.text(3), r.text(4),  r.text(5),
                               r.integer(6), r.flag(7), r.flag(8), r.json(9), r.json(10), r.json(11)};
             });
        each(q++, t.fields,
             {"entity_key", "name", "label", "type", "display_format", "default_value", "default_expr", "is_nullable",
              "is_readonly", "is_hidden", "width", "action_width", "ui_rows", "sort_order"},
             [](const Row& r) {
                 return Field{r.text(0), r.text(1), r.text(2), r.text(3),  r.text(4),  r.text(5),     r.text(6),
                              r.flag(7), r.flag(8), r.flag(9), r.real(10), r.real(11), r.integer(12), r.integer(13)};
             });
        each(q++, t.lookups,
             {"entity_key", "field_name", "lookup_entity", "label_field", "base_filter", "lookup_enable_search"},
             [](const Row& r) { return Lookup{r.text(0), r.text(1), r.text(2), r.text(3), r.json(4), r.flag(5)}; });
        // The id stands at place 9, after the nine texts, because the record groups its members by
        // type and the names follow the record.
        each(q++, t.relations,
             {"entity_key", "name", "child_entity", "foreign_key_in_child", "parent_field", "via_entity",
              "via_parent_field", "via_child_field", "add_action_id", "id", "fixed_preset", "display_fields",
              "extra_filter", "allow_add"},
             [](const Row& r) {
                 return Relation{r.text(0), r.text(1), r.text(2),    r.text(3),  r.text(4),  r.text(5),  r.text(6),
                                 r.text(7), r.text(8), r.integer(9), r.json(10), r.json(11), r.json(12), r.flag(13)};
             });
        each(q++, t.autoFills,
             {"entity_key", "target_field", "trigger_field", "kind", "lookup_entity", "lookup_field", "source_field",
              "only_if_empty"},
             [](const Row& r) {
                 return AutoFill{r.text(0), r.text(1), r.text(2), r.text(3),
                                 r.text(4), r.text(5), r.text(6), r.flag(7)};
             });
        each(q++, t.crossFilters,
             {"entity_key", "field_a", "field_b", "b_entity", "b_pk_field", "a_field_in_b", "group_op"},
             [](const Row& r) {
                 return CrossFilter{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)};
             });
        each(q++, t.formActions, {"entity_key", "action_id", "label", "sort_order", "is_hidden", "form_width"},
             [](const Row& r) {
                 return FormAction{r.text(0), r.text(1), r.text(2), r.integer(3), r.flag(4), r.real(5)};
             });
        each(q++, t.layoutItems, {"entity_key", "kind", "label", "id", "sort_order", "is_hidden"}, [](const Row& r) {
            return LayoutItem{r.text(0), r.text(1), r.text(2), r.integer(3), r.integer(4), r.flag(5)};
        });
        each(q++, t.relationItems, {"entity_key", "id", "relation_id", "sort_order", "is_hidden"}, [](const Row& r) {
            return RelationItem{r.text(0), r.integer(1), r.integer(2), r.integer(3), r.flag(4)};
        });
        each(q++, t.fieldActions, {"entity_key", "field_name", "action_id", "label"}, [](const Row& r) {
            return FieldAction{r.text(0), r.text(1), r.text(2), r.text(3)};
        });
        each(q++, t.formulas, {"entity_key", "field_name", "select_expr", "filter_expr", "join_key"}, [](const Row& r) {
            return Formula{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)};
        });
        each(q++, t.joins, {"entity_key", "join_key", "join_sql"}, [](const Row& r) {
            return Join{r.text(0), r.text(1), r.text(2)};
        });
        each(q++, t.actions, {"entity_key", "action_id", "event", "field_name", "actions_json", "sort_order"},
             [](const Row& r) { return Action{r.text(0), r.text(1), r.text(2), r.text(3), r.json(4), r.integer(5)}; });
        return t;
    }

private:
    // The current row of a statement; value i is the column of the i-th name
    // given to each(), found once per statement.
    class Row {
    public:
        // Keeps a reference to the column list, which must outlive the row; each() holds both as
        // locals, the list first. One Row serves the whole result, as it always reads the row the
        // statement stands on.
        Row(sqlite3_stmt* stmt, const std::vector<int>& columns) : m_stmt(stmt), m_columns(columns) {}
        // NULL becomes a null QString, while an empty text gives an empty one that is not null.
        // The text is fetched before its length, so that the length is that of the UTF-8 form.
        // fromUtf8 copies the bytes, which SQLite may drop at the next step.
        QString text(size_t i) const {
            const int c = m_columns[i];
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
            return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, c)) : QString();
        }
        qint64 integer(size_t i) const { return sqlite3_column_int64(m_stmt, m_columns[i]); }
        double real(size_t i) const { return sqlite3_column_double(m_stmt, m_columns[i]); }
        // NULL reads as 0 and so as false; every other number than 0 is true.
        bool flag(size_t i) const { return sqlite3_column_int64(m_stmt, m_columns[i]) != 0; }
        // Parses straight from SQLite's buffer, without a QString in between; the bytes stay valid
        // because the statement does not step meanwhile. A NULL column gives a default value
        // without calling the parser.
        Json json(size_t i) const {
            const int c = m_columns[i];
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
            if (!bytes) return {};
            return Json::parse(bytes, bytes + sqlite3_column_bytes(m_stmt, c), nullptr, false);
        }

    private:
        sqlite3_stmt* m_stmt;
        const std::vector<int>& m_columns;
    };

    // Finds the columns by name, then turns each row into a record with make and appends it. The
    // statement has to stand before its first row, which is so after the prepare and after the
    // reset at the end.
    template <typename Record, typename Make>
    void each(size_t query, std::vector<Record>& out, std::initializer_list<const char*> names, Make make) {
        sqlite3_stmt* stmt = m_statements[query];
        std::vector<int> columns;
        columns.reserve(names.size());
        for (const char* name : names) {
            // SELECT * gives the columns in the order of the table, so places are looked up by
            // name and a new column in the schema shifts nothing. The search stops at the first
            // match.
            int found = -1;
            for (int c = 0; c < sqlite3_column_count(stmt) && found < 0; ++c)
                if (std::strcmp(sqlite3_column_name(stmt, c), name) == 0) found = c;
            // The message is the bare name of the missing column, which is enough to tell what the
            // schema lacks.
            if (found < 0) throw std::runtime_error(name);
            columns.push_back(found);
        }
        // Only a hint taken from the count at construction: if rows were added since, the vector
        // grows as usual and nothing is lost.
        out.reserve(m_rows[query]);
        const Row row(stmt, columns);
        while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(make(row));
        // Rewinds the statement for the next read() while keeping it prepared.
        sqlite3_reset(stmt);
    }

    // The rows a query gives, counted once so that every read sizes its
    // vector before filling it.
    size_t count(const char* sql) const {
        // The whole query becomes a sub-select, so the count always belongs to the very rows that
        // will be read.
        const std::string counting = std::string("SELECT count(*) FROM (") + sql + ")";
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db, counting.c_str(), -1, &stmt, nullptr);
        // If the prepare or the step fails the result is 0, which merely leaves the vector without
        // reserved space; finalizing a null statement does nothing.
        const size_t rows = sqlite3_step(stmt) == SQLITE_ROW ? static_cast<size_t>(sqlite3_column_int64(stmt, 0)) : 0;
        sqlite3_finalize(stmt);
        return rows;
    }

    sqlite3* m_db;
    std::vector<sqlite3_stmt*> m_statements;
    // The row count for the statement at the same index, used only to reserve space.
    std::vector<size_t> m_rows;
};

void BM_MetaRepoLoadRegistry(benchmark::State& state) {
    // The order of these locals matters: they are destroyed from last to first, so the raw
    // statements are finalized and the executor is gone before the fixture disposes the database.
    MetaFixture fixture;
    Sqlite3Executor executor(fixture.db());
    MetaRepo(executor).ensureSchema();
    RawRegistryRead raw(fixture.db().connection()->handle());
    qsizetype entities = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                // The repo is made anew on each pass, but the executor lives through all of them,
                // so statements it keeps serve the later passes too.
                const MetaRegistry registry = MetaRepo(executor).loadRegistry();
                entities = registry.size();
                benchmark::DoNotOptimize(registry);
            },
            [&] {
                const RawRegistryRead::Tables tables = raw.read();
                // A raw read that missed entities would make the comparison meaningless, so the
                // count is checked on every pass.
                if (tables.entities.size() != kEntities) throw std::runtime_error("entities missing");
                benchmark::DoNotOptimize(tables.size());
            });
    }
    timer.report(2);
    // Looks at the count left by the last pass, after the loop, and marks the benchmark as failed
    // instead of throwing. The start value 0 also ends here if no pass has set it.
    if (entities != kEntities) state.SkipWithError("the registry does not hold every entity");
}

}  // namespace

// The fixed count gives both sides twenty passes over one fixture, which is built once before the
// loop and not once per pass.
BENCHMARK(BM_MetaRepoLoadRegistry)->Unit(benchmark::kMillisecond)->Iterations(20);
