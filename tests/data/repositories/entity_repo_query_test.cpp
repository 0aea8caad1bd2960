/*
 * Tests how list and single-record reads turn entity metadata into SQL, first on the text alone
 * and then against a database. The first tests call the condition compiler and the query builder
 * directly and compare statement text and bound values, so a change in spacing or in parameter
 * order shows here. The fixture tests then run `list` and `getById` on five seeded tasks and
 * compare ids, column names and errors. The last one takes a table with quotes in its names
 * through insert, update, list, read and delete.
 */
#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_condition_compiler.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/sqlite/sqlite_exception.h"

#include <gtest/gtest.h>

namespace {

// Leaving out `value` gives a filter without any value, which is not the same as one holding an
// empty list.
FilterSpec condition(const QString& field, FilterOp op, std::optional<MetaJson::Json> value = std::nullopt) {
    return FilterSpec{field, op, std::move(value)};
}

AndFilter where(std::initializer_list<FilterSpec> filters) { return AndFilter{QList<FilterSpec>(filters)}; }

// Fixes the row order, so the expected ids can be compared as lists.
const SortSpec kById{QStringLiteral("id"), true};

}  // namespace

// Values go into the parameters and the text holds just a `?` for each. `<>` needs the extra IS
// NULL because SQL yields NULL, not true, when it compares NULL with 'x', and such rows would drop
// out.
TEST(EntityRepoConditionCompilerTest, EveryOperatorCompilesWithBoundValues) {
    struct Case {
        FilterOp op;
        std::optional<MetaJson::Json> value;
        const char* sql;
        SqlArgs params;
    };
    const QString e = QStringLiteral("t.\"qty\"");
    // Edge cases: `true` is bound as 1, a comparison without a value binds NULL, and IsNull
    // ignores the 9 it is given. Empty lists become the constants 1=0 and 1=1, with nothing bound.
    const Case cases[] = {
        {FilterOp::Eq, 5, "t.\"qty\" = ?", {SqlValue(5)}},
        {FilterOp::Ne, "x", "(t.\"qty\" <> ? OR t.\"qty\" IS NULL)", {SqlValue("x")}},
        {FilterOp::Lt, 1.5, "t.\"qty\" < ?", {SqlValue(1.5)}},
        {FilterOp::Lte, true, "t.\"qty\" <= ?", {SqlValue(1)}},
        {FilterOp::Gt, std::nullopt, "t.\"qty\" > ?", {SqlValue()}},
        {FilterOp::Gte, 0, "t.\"qty\" >= ?", {SqlValue(0)}},
        {FilterOp::Like, "a%", "t.\"qty\" LIKE ?", {SqlValue("a%")}},
        {FilterOp::InList, MetaJson::Json::array({1, "b"}), "t.\"qty\" IN (?,?)", {SqlValue(1), SqlValue("b")}},
        {FilterOp::NotInList, MetaJson::Json::array({3}), "t.\"qty\" NOT IN (?)", {SqlValue(3)}},
        {FilterOp::InList, MetaJson::Json::array(), "1=0", {}},
        {FilterOp::NotInList, MetaJson::Json::array(), "1=1", {}},
        {FilterOp::IsNull, 9, "t.\"qty\" IS NULL", {}},
        {FilterOp::IsNotNull, std::nullopt, "t.\"qty\" IS NOT NULL", {}},
    };
    for (const Case& c : cases) {
        // A value already in the list must stay in front. Placeholders are matched by position, so
        // the compiler may append but not replace or reorder.
        SqlArgs params{SqlValue(QStringLiteral("earlier"))};
        const QString sql = EntityRepoConditionCompiler::compileFilterWithColumn(
            e, condition(QStringLiteral("qty"), c.op, c.value), params);
        EXPECT_EQ(sql, QLatin1String(c.sql));
        SqlArgs expected{SqlValue(QStringLiteral("earlier"))};
        expected.insert(expected.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(params, expected) << c.sql;
    }
}

TEST(EntityRepoConditionCompilerTest, ListOperatorsRefuseAnythingButAList) {
    // Three wrong values are tried with both operators: none at all, a single number and an
    // object.
    for (FilterOp op : {FilterOp::InList, FilterOp::NotInList}) {
        for (const std::optional<MetaJson::Json>& value :
             {std::optional<MetaJson::Json>(), std::optional<MetaJson::Json>(5),
              std::optional<MetaJson::Json>(MetaJson::Json::object())}) {
            SqlArgs params;
            EXPECT_THROW(EntityRepoConditionCompiler::compileFilterWithColumn(
                             QStringLiteral("x"), condition(QStringLiteral("f"), op, value), params),
                         ArgumentError);
            // The refusal comes before anything is bound, so the caller's parameters still match
            // its SQL text.
            EXPECT_TRUE(params.empty());
        }
    }
}

TEST(EntityRepoQueryBuilderTest, ExplicitAliasIsFoundOnlyAtTopLevelOutsideQuotes) {
    struct Case {
        const char* expr;
        bool alias;
    };
    // Brackets, quotes and comments hide an `as`, and a '(' inside [a(] does not count as an
    // opening bracket. A closing bracket may stand directly before AS. ' as ' counts although no
    // name follows, while 'a as' does not, because nothing comes after the word.
    const Case cases[] = {
        {"a * b AS total", true},
        {"a * b as t", true},
        {"(a as b)", false},
        {"'x as y'", false},
        {"\"col as x\"", false},
        {"CAST(a AS TEXT)", false},
        {"CAST(a AS TEXT) AS txt", true},
        {"a\tas b", true},
        {"a as\n\"t\"", true},
        {"CAST(a AS TEXT)AS t", true},
        {"a -- as b", false},
        {"a /* as */ b", false},
        {"[a as b]", false},
        {"`a as b`", false},
        {"[a(] as b", true},
        {"a as", false},
        {" as ", true},
        {"'it''s' as q", true},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntityRepoQueryBuilder::hasExplicitAlias(QString::fromUtf8(c.expr)), c.alias) << c.expr;
}

TEST(EntityRepoQueryBuilderTest, ListStatementTextWithFormulaJoinFilterSearchAndSort) {
    const MetaRegistry reg = EntityRepoTest::registry();
    const EntityMeta& task = reg[QStringLiteral("task")];
    const QStringList columns{"id", "title", "status", "qty", "price", "customer_id", "notes"};
    EntityRepoQueryBuilder::ListRequest request;
    // `customer_name` and `shout` are formulas and `ghost` is unknown. The unknown name disappears
    // from the selected columns and from the filter without an error.
    request.columns = {"title", "customer_name", "shout", "ghost"};
    request.filter = where({condition("customer_name", FilterOp::Eq, "acme"), condition("qty", FilterOp::Gt, 1),
                            condition("ghost", FilterOp::Eq, 1)});
    request.sort = {QStringLiteral("customer_name"), false};
    request.searchFields = {"title", "status"};
    // This condition is joined to the search by OR, inside the same brackets as the two LIKE
    // tests, so it widens the search but not the filter in front of it.
    request.searchOrFilters = {condition("qty", FilterOp::InList, MetaJson::Json::array({7}))};
    request.searchText = QStringLiteral("  PaInT ");
    const auto st = EntityRepoQueryBuilder::buildList(task, columns, request);
    ASSERT_TRUE(st);
    // `customer_name` is selected as stored but filtered and sorted through LOWER, and `shout`
    // keeps its own alias `loud`. The line feed after each formula ends a trailing `--` comment,
    // which would otherwise swallow the closing bracket.
    EXPECT_EQ(
        st->sql,
        QStringLiteral(
            "SELECT t.\"title\" AS \"title\", (c.\"name\"\n) AS \"customer_name\", (UPPER(t.\"title\")\n) AS loud\n"
            "FROM \"task\" t LEFT JOIN \"customer\" c ON c.\"id\" = t.\"customer_id\"\n"
            "WHERE (LOWER(c.\"name\")\n) = ? AND t.\"qty\" > ? AND (LOWER(CAST(t.\"title\" AS TEXT)) LIKE ? OR "
            "LOWER(CAST(t.\"status\" AS TEXT)) LIKE ? OR t.\"qty\" IN (?))\n"
            "ORDER BY (LOWER(c.\"name\")\n) DESC\n\n"));
    // The order follows the placeholders from left to right: two filters, the search text once per
    // searched field, then the OR filter. '  PaInT ' has been trimmed, lower-cased and wrapped in
    // '%'.
    EXPECT_EQ(st->args,
              (SqlArgs{SqlValue("acme"), SqlValue(1), SqlValue("%paint%"), SqlValue("%paint%"), SqlValue(7)}));
}

TEST(EntityRepoQueryBuilderTest, GetByIdStatementText) {
    const MetaRegistry reg = EntityRepoTest::registry();
    // A single record uses the alias b0 where the list uses t, and the formulas have to follow it.
    // The join is present because `customer_name` reads the customer table.
    const auto st = EntityRepoQueryBuilder::buildGetById(
        reg[QStringLiteral("task")], {"id", "title", "status", "qty", "price", "customer_id", "notes"}, SqlValue(3));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->sql, QStringLiteral("SELECT b0.\"id\" AS \"id\", b0.\"title\" AS \"title\", b0.\"status\" AS "
                                      "\"status\", b0.\"qty\" AS \"qty\", b0.\"price\" AS \"price\", "
                                      "b0.\"customer_id\" AS \"customer_id\", b0.\"notes\" AS \"notes\", "
                                      "(b0.\"qty\" * b0.\"price\"\n) AS \"total\", (c.\"name\"\n) AS \"customer_name\" "
                                      "FROM \"task\" b0 LEFT JOIN \"customer\" c ON c.\"id\" = b0.\"customer_id\" "
                                      "WHERE b0.\"id\" = ? LIMIT 1"));
}

TEST(EntityRepoQueryBuilderTest, KeyRangeReadsOnlyPlainColumns) {
    const MetaRegistry reg = EntityRepoTest::registry();
    EntityMeta task = reg[QStringLiteral("task")];
    // The formula fields read other columns and another table.
    EXPECT_FALSE(EntityRepoQueryBuilder::buildGetByKeyRange(
        task, {"id", "title", "status", "qty", "price", "customer_id", "notes"}, 512));
    task.formulas.clear();
    // The fields filled by the two formulas have to go along with the formulas, so that the
    // remaining ones are plain columns.
    task.fields.removeIf([&](const FieldMeta& f) { return f.name == u"total" || f.name == u"customer_name"; });
    // `extra` is passed as a column but must not be selected. The range excludes its lower end and
    // includes its upper end, so the upper key of one range can be the lower key of the next
    // without reading a row twice.
    EXPECT_EQ(EntityRepoQueryBuilder::buildGetByKeyRange(task, {"id", "title", "qty", "notes", "extra"}, 512),
              QStringLiteral("SELECT b0.\"id\" AS \"id\", b0.\"title\" AS \"title\", b0.\"qty\" AS \"qty\", "
                             "b0.\"notes\" AS \"notes\" FROM \"task\" b0 WHERE b0.\"id\" > ? AND b0.\"id\" <= ? "
                             "ORDER BY b0.\"id\" LIMIT 512"));
}

TEST_F(EntityRepoTest, ListFiltersAsEachOperatorMeans) {
    seedTasks();
    struct Case {
        const char* name;
        QList<FilterSpec> filters;
        QList<qint64> ids;
    };
    // Equality without a value binds NULL, and a comparison with NULL is never true, so no row
    // matches. LIKE finds 'Fix roof' for 'fix ROOF' since SQLite ignores ASCII case there, but
    // 'roof' alone finds nothing because no '%' is added. Several conditions are joined by AND.
    const Case cases[] = {
        {"ne keeps NULL", {condition("status", FilterOp::Ne, "open")}, {2, 3}},
        {"eq null matches nothing", {condition("status", FilterOp::Eq)}, {}},
        {"like binds unchanged", {condition("title", FilterOp::Like, "fix ROOF")}, {2}},
        {"like without wildcard is no substring search", {condition("title", FilterOp::Like, "roof")}, {}},
        {"empty inList matches none", {condition("qty", FilterOp::InList, MetaJson::Json::array())}, {}},
        {"empty notInList matches all",
         {condition("qty", FilterOp::NotInList, MetaJson::Json::array())},
         {1, 2, 3, 4, 5}},
        {"unknown field is dropped", {condition("nowhere", FilterOp::Eq, 1)}, {1, 2, 3, 4, 5}},
        {"formula filter expression", {condition("customer_name", FilterOp::Eq, "acme")}, {1, 3}},
        {"plain formula", {condition("total", FilterOp::Gte, 30)}, {2, 3}},
        {"is null", {condition("customer_id", FilterOp::IsNull)}, {4}},
        {"several conditions", {condition("status", FilterOp::Eq, "open"), condition("qty", FilterOp::Lt, 2)}, {4, 5}},
    };
    for (const Case& c : cases) {
        const PagedResult r = repo().list({"id"}, QStringLiteral("task"), AndFilter{c.filters}, kById);
        EXPECT_EQ(ids(r), c.ids) << c.name;
    }
}

TEST_F(EntityRepoTest, ListSearchesTheGivenFieldsWithItsOrFilters) {
    seedTasks();
    struct Case {
        const char* name;
        QStringList fields;
        QList<FilterSpec> orFilters;
        std::optional<QString> text;
        QList<qint64> ids;
    };
    // The search fields are replaced by the key field when none of them is known. SQLite's LOWER
    // changes ASCII letters alone, hence the case with a Cyrillic word. Blank text means no
    // search, so the OR filters, which exist to widen one, are not applied either.
    const Case cases[] = {
        {"key field by default, ASCII case folded", {}, {}, QStringLiteral("fence"), {1, 4}},
        {"upper-case text is lower-cased", {}, {}, QStringLiteral(" FENCE "), {1, 4}},
        {"non-ASCII letters are not folded by SQLite", {}, {}, QStringLiteral("плитка"), {}},
        {"given fields", {"status"}, {}, QStringLiteral("clos"), {2}},
        {"unknown fields fall back to the key field", {"nowhere"}, {}, QStringLiteral("roof"), {2}},
        {"or filters widen the search", {}, {condition("qty", FilterOp::Eq, 3)}, QStringLiteral("fence"), {1, 3, 4}},
        {"blank text ignores the or filters",
         {},
         {condition("qty", FilterOp::Eq, 3)},
         QStringLiteral("  "),
         {1, 2, 3, 4, 5}},
        {"an empty inList as the only part matches nothing",
         {"nowhere"},
         {condition("qty", FilterOp::InList, MetaJson::Json::array())},
         QStringLiteral("x"),
         {}},
    };
    for (const Case& c : cases) {
        // With an unknown key field there is no fallback left, and the empty list (1=0) is the
        // whole search. Keep this case last: the key field is not set back, and cases after it
        // that rely on the default would fail.
        if (QLatin1String(c.name).startsWith(QLatin1String("an empty")))
            entity(QStringLiteral("task")).keyField = QStringLiteral("nowhere");
        const PagedResult r =
            repo().list({"id"}, QStringLiteral("task"), std::nullopt, kById, c.fields, c.orFilters, c.text);
        EXPECT_EQ(ids(r), c.ids) << c.name;
    }
}

TEST_F(EntityRepoTest, ListSelectsFormulasUnderTheirNamesOrOwnAliasAndSorts) {
    seedTasks();
    // `id` is asked for twice and must come back once. The filter removes task 4, which has no
    // customer.
    const PagedResult r = repo().list({"id", "customer_name", "shout", "total", "id"}, QStringLiteral("task"),
                                      where({condition("customer_id", FilterOp::IsNotNull)}),
                                      SortSpec{QStringLiteral("customer_name"), true});
    ASSERT_EQ(r.rows.size(), 4u);
    // The `shout` column arrives under `loud`, the alias inside its formula, so callers have to
    // look it up by that name.
    EXPECT_EQ(r.rows[0].keys(), (QStringList{"id", "customer_name", "loud", "total"}));
    EXPECT_EQ(r.rows[0][QStringLiteral("customer_name")], SqlValue("Acme"));
    EXPECT_EQ(r.rows[0][QStringLiteral("loud")], SqlValue("PAINT FENCE"));
    EXPECT_EQ(r.rows[0][QStringLiteral("total")], SqlValue(3.0));
    // Tasks 1 and 3 belong to Acme and come first; 2 and 5 follow.
    EXPECT_EQ(ids(r).mid(2), (QList<qint64>{2, 5}));
    EXPECT_EQ(r.rows[0].columns(), r.rows[3].columns()) << "rows of one result share one column header";

    // The fallback to the primary key keeps the requested direction, so the ids run from 5 down to
    // 1.
    const PagedResult fallback =
        repo().list({"id"}, QStringLiteral("task"), std::nullopt, SortSpec{QStringLiteral("dropped_column"), false});
    EXPECT_EQ(ids(fallback), (QList<qint64>{5, 4, 3, 2, 1})) << "an unknown sort field sorts by the primary key";
}

TEST_F(EntityRepoTest, ListWithNothingToSelectRunsNoQuery) {
    MetaRegistry reg = registry();
    // A copy of a working entity that points to a table which does not exist. Without formulas
    // nothing is left that could be selected.
    EntityMeta ghost = reg[QStringLiteral("task")];
    ghost.entityKey = QStringLiteral("ghost");
    ghost.tableName = QStringLiteral("no_such_table");
    ghost.formulas.clear();
    reg.insert(ghost.entityKey, ghost);
    EntityRepo r(exec(), std::make_shared<MetaRegistry>(reg), m_prefs);
    // A query against the missing table would fail.
    EXPECT_TRUE(r.list({"title", "qty"}, QStringLiteral("ghost"), std::nullopt, kById).rows.empty());
    // Reading one record has to stop before the database too, and reports the record as not found.
    EXPECT_EQ(r.getById(QStringLiteral("ghost"), SqlValue(1)), std::nullopt);
}

TEST_F(EntityRepoTest, ListTakesOneHundredThousandKeys) {
    seedTasks();
    // Adds ids 6 to 120000 to the five seeded tasks, 120000 rows in all.
    run(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
                       "INSERT INTO task(id, title, qty) SELECT i, 'bulk', i FROM n"));
    MetaJson::Json keys = MetaJson::Json::array();
    // The keys are the even numbers from 2 to 200000. Half the rows match, and the keys above
    // 120000 belong to no row, which must do no harm. The count is far above SQLite's default
    // limit of 32766 bound parameters.
    for (int i = 1; i <= 100000; ++i) keys.push_back(i * 2);
    const PagedResult in =
        repo().list({"id"}, QStringLiteral("task"), where({condition("id", FilterOp::InList, keys)}), kById);
    ASSERT_EQ(in.rows.size(), 60000u);
    EXPECT_EQ(ids(in).front(), 2);
    EXPECT_EQ(ids(in).back(), 120000);
    const PagedResult notIn =
        repo().list({"id"}, QStringLiteral("task"), where({condition("id", FilterOp::NotInList, keys)}), kById);
    // The other half are the odd ids, starting at 1.
    EXPECT_EQ(notIn.rows.size(), 60000u);
    EXPECT_EQ(ids(notIn).front(), 1);
}

TEST_F(EntityRepoTest, BadInputFailsWithTheRightErrorAndChangesNothing) {
    seedTasks();
    // An unknown entity is a StateError and an unusable filter value an ArgumentError; errors
    // found by the database itself arrive as SqliteException below.
    EXPECT_THROW(repo().list({"id"}, QStringLiteral("nope"), std::nullopt, kById), StateError);
    EXPECT_THROW(repo().getById(QStringLiteral("nope"), SqlValue(1)), StateError);
    EXPECT_THROW(repo().list({"id"}, QStringLiteral("task"), where({condition("id", FilterOp::InList, 3)}), kById),
                 ArgumentError);

    // The formula text goes into the statement as it stands, so its mistake shows when the
    // statement is prepared. It is therefore selected by name in the next call.
    entity(QStringLiteral("task"))
        .formulas.insert(QStringLiteral("broken"), FormulaMeta{QStringLiteral("{t}.\"qty\" +* 2"), {}, {}});
    // The message is checked as well as the type, so try and catch are used in place of
    // EXPECT_THROW. FAIL covers the case where nothing is thrown.
    try {
        repo().list({"id", "broken"}, QStringLiteral("task"), std::nullopt, kById);
        FAIL() << "a formula that does not parse must fail";
    } catch (const SqliteException& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("syntax error")), -1) << e.what();
    }
    try {
        // A plain unknown field is dropped, but a dotted one is passed on to the SQL. Nothing in
        // this query joins the customer table, so the alias c is unknown to SQLite.
        repo().list({"id"}, QStringLiteral("task"), where({condition("c.name", FilterOp::Eq, 1)}), kById);
        FAIL() << "a dotted field that is no column must fail in the database";
    } catch (const SqliteException& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("no such column")), -1) << e.what();
    }
    EXPECT_EQ(count(QStringLiteral("task")), 5);
}

TEST_F(EntityRepoTest, GetByIdReadsTheWholeRecordWithFormulas) {
    seedTasks();
    // No column list is given: the formula values `total` and `customer_name` come along with the
    // stored columns.
    const auto row = repo().getById(QStringLiteral("task"), SqlValue(2));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value(QStringLiteral("title")), SqlValue("Fix roof"));
    EXPECT_EQ(row->value(QStringLiteral("total")), SqlValue(100.0));
    EXPECT_EQ(row->value(QStringLiteral("customer_name")), SqlValue("Borg"));
    // A missing record is an empty result, not an error.
    EXPECT_EQ(repo().getById(QStringLiteral("task"), SqlValue(99)), std::nullopt);
}

// Names come from files users import; a double quote inside one must stay
// part of the name instead of ending it.
TEST_F(EntityRepoTest, NamesHoldingDoubleQuotesStayNames) {
    // SQL writes a double quote inside a quoted name twice, so this table is called odd"table and
    // its column na"me. The metadata below holds the names in that plain form, and quoting is left
    // to the repo.
    run(QStringLiteral("CREATE TABLE \"odd\"\"table\" (id INTEGER PRIMARY KEY, \"na\"\"me\" TEXT, other TEXT)"));
    EntityMeta odd;
    odd.entityKey = QStringLiteral("odd");
    odd.tableName = QStringLiteral("odd\"table");
    odd.keyField = QStringLiteral("na\"me");
    for (const char* n : {"id", "na\"me", "other"}) odd.fields.append(field(QLatin1String(n)));
    EntityRepo r(exec(), std::make_shared<MetaRegistry>(MetaRegistry{{odd.entityKey, odd}}), m_prefs);

    const qint64 id = r.insert(QStringLiteral("odd"), SqlRow{{QStringLiteral("na\"me"), SqlValue("first")}});
    EXPECT_EQ(r.update(QStringLiteral("odd"), SqlValue(id), SqlRow{{QStringLiteral("na\"me"), SqlValue("second")}}), 1);
    // One call puts the quoted name into the column list, the filter, the sort and the search. No
    // search fields are given, so 'SEC' is looked for in the key field, na"me, and finds 'second'.
    const PagedResult listed =
        r.list({"na\"me"}, QStringLiteral("odd"), where({condition("na\"me", FilterOp::Eq, "second")}),
               SortSpec{QStringLiteral("na\"me"), true}, {}, {}, QStringLiteral("SEC"));
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(listed.rows[0].keys(), QStringList{QStringLiteral("na\"me")});
    EXPECT_EQ(r.getById(QStringLiteral("odd"), SqlValue(id))->value(QStringLiteral("na\"me")), SqlValue("second"));
    EXPECT_EQ(r.deleteRecord(QStringLiteral("odd"), SqlValue(id)), 1);
    // Insert, update and delete have each logged one row, under the plain table name and not the
    // entity key.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE table_name = 'odd\"table'")), SqlValue(3));
}
