/*
 * Tests the tree of field paths under a root table, which follows lookups into other tables and
 * relations into collections and gives its nodes labels, a value type and SQL with {t} for the
 * row's table. The fixture's rows let that SQL be run for an order, so both its text and its value
 * are checked. Further tests count the statements behind FieldPathTreeCache, and the last ones
 * open lazily made child nodes on snapshots made in memory. Node pointers lead into a
 * PathTreeResult, so a test keeps the result while it uses them.
 */
#include "application/builder/builder_sql_check.h"
#include "application/builder/field_path_tree.h"
#include "application/builder/field_path_tree_cache.h"
#include "builder_repo_fixture.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace builder;

namespace {

// Russian labels of the aggregates, as a page in Russian passes them.
class RussianMessages : public BuilderRepoMessages {
public:
    // Only the count and sum labels are overridden. The language test counts on the Min label and
    // "ID" still coming from the base class.
    QString pathCountLabel() const override { return QStringLiteral("Количество"); }
    QString pathSumPrefix() const override { return QStringLiteral("Сумма: "); }
};

// Visits a node before its children, in tree order. Calling children() makes the next level, so a
// full walk opens the whole tree; with a cycle of lookups it ends because the tree was built with
// a depth limit.
void forEachNode(const QList<PathNode>& nodes, const std::function<void(const PathNode&)>& visit) {
    for (const PathNode& node : nodes) {
        visit(node);
        forEachNode(node.children(), visit);
    }
}

// Compares whole dotted paths depth first instead of stepping along the segments, so it returns
// the first match in tree order, and a path that does not exist opens every node before the null
// comes back. The pointer leads into the given list and must not outlive it.
const PathNode* findNode(const QList<PathNode>& nodes, const QString& path) {
    for (const PathNode& node : nodes) {
        if (node.dottedPath == path) return &node;
        if (const PathNode* found = findNode(node.children(), path)) return found;
    }
    return nullptr;
}

}  // namespace

// Orders (the root, table "order") point to customers, customers to
// regions, regions to countries: a lookup chain three deep. Customers point
// back to an order (a cycle) and list their orders; orders list their lines.
// Orders and customers and lines each have a computed field; orders have a
// lookup to an entity that does not exist. Real rows in an encrypted file.
class FieldPathTreeTest : public BuilderRepoTest {
protected:
    FieldPathTreeTest() : BuilderRepoTest(true) {}

    // Describes the schema from the tables inwards: entities, then their fields, then the lookups,
    // relations and formulas that refer to them by name. The rows come last, since their columns
    // exist only after the createField calls.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        // The key serves as table name too. "order" is an SQL keyword, so an unquoted use of the
        // root table anywhere in the generated SQL fails at once.
        for (const char* key : {"order", "customer", "region", "country", "line"})
            r.createEntity(QLatin1String(key), QLatin1String(key), QLatin1String(key), false);
        // Adds a field to the table named like its entity. With column false only the description
        // is stored: computed fields have no column, and the "id" of customers describes the
        // column the table already has.
        const auto field = [&](const char* entity, const char* name, const char* label, const char* type,
                               bool column = true) {
            BuilderNewFieldOptions options;
            options.createColumn = column;
            r.createField(QLatin1String(entity), QLatin1String(entity), QLatin1String(name), QLatin1String(label),
                          QLatin1String(type), m_sort++, false, false, options);
        };
        field("order", "title", "Title", "text");
        field("order", "qty", "Qty", "int");
        field("order", "customer", "Customer", "int");
        field("order", "ghost_ref", "Ghost ref", "int");
        field("order", "total", "Total", "real", false);
        // Customers describe their primary key and orders do not. So customer.id takes the label
        // "Number", while the root gets a made-up node labelled "ID".
        field("customer", "id", "Number", "int", false);
        field("customer", "name", "Name", "text");
        field("customer", "region", "Region", "int");
        // Closes the cycle from orders to customers and back.
        field("customer", "best_order", "Best order", "int");
        field("customer", "score", "Score", "int", false);
        field("region", "name", "Name", "text");
        field("region", "country", "Country", "int");
        field("country", "name", "Name", "text");
        field("line", "order_id", "Order", "int");
        field("line", "amount", "Amount", "real");
        field("line", "sku", "SKU", "text");
        field("line", "shipped", "Shipped", "datetime_tz");
        // A type without aggregates: the tree must not offer a sum or a minimum of it.
        field("line", "note", "Note", "blob");
        field("line", "weight", "Weight", "real", false);
        r.saveLookup(QStringLiteral("order"), QStringLiteral("customer"), QStringLiteral("customer"),
                     QStringLiteral("name"));
        // No entity "ghost" is ever created. The path ghost_ref.id must still work, because it
        // needs nothing but the lookup column itself.
        r.saveLookup(QStringLiteral("order"), QStringLiteral("ghost_ref"), QStringLiteral("ghost"),
                     QStringLiteral("id"));
        r.saveLookup(QStringLiteral("customer"), QStringLiteral("region"), QStringLiteral("region"),
                     QStringLiteral("name"));
        r.saveLookup(QStringLiteral("customer"), QStringLiteral("best_order"), QStringLiteral("order"),
                     QStringLiteral("title"));
        r.saveLookup(QStringLiteral("region"), QStringLiteral("country"), QStringLiteral("country"),
                     QStringLiteral("name"));
        r.saveRelation(QStringLiteral("order"), QStringLiteral("lines"), QStringLiteral("line"),
                       QStringLiteral("order_id"), QStringLiteral("{}"), 0);
        r.saveRelation(QStringLiteral("customer"), QStringLiteral("orders"), QStringLiteral("order"),
                       QStringLiteral("customer"), QStringLiteral("{}"), 0);
        // The same child and foreign key as "orders", so the missing name is the only reason for
        // it to yield no node.
        r.saveRelation(QStringLiteral("customer"), QStringLiteral(""), QStringLiteral("order"),
                       QStringLiteral("customer"), QStringLiteral("{}"), 1);
        // In a formula {t} stands for the table the field belongs to. At the root it stays for the
        // caller to fill in; inside a subquery the tree replaces it with the quoted table name, as
        // in "order"."qty" * 2.
        r.saveFormula(QStringLiteral("order"), QStringLiteral("total"), QStringLiteral(R"({t}."qty" * 2)"));
        r.saveFormula(QStringLiteral("customer"), QStringLiteral("score"), QStringLiteral(R"(LENGTH({t}."name"))"));
        r.saveFormula(QStringLiteral("line"), QStringLiteral("weight"), QStringLiteral(R"({t}."amount" * 10)"));
        // Both orders belong to customer 1, whose best order is number 2, so a path through
        // best_order gives "Second" from either of them. The lines belong to order 1 only; order 2
        // shows what aggregates give without rows. No row of any table matches the 9 in ghost_ref.
        run(
            QStringLiteral("INSERT INTO country (id, name) VALUES (1, 'Norway');"
                           "INSERT INTO region (id, name, country) VALUES (1, 'West', 1);"
                           "INSERT INTO customer (id, name, region, best_order) VALUES (1, 'Acme', 1, 2);"
                           "INSERT INTO \"order\" (id, title, qty, customer, ghost_ref) VALUES (1, 'First', 3, 1, 9), "
                           "(2, 'Second', 5, 1, 9);"
                           "INSERT INTO line (id, order_id, amount, sku, shipped) VALUES (1, 1, 2.5, 'a', "
                           "'2024-01-02T10:00:00+01:00'), (2, 1, 4, 'b', '2024-03-04T10:00:00+01:00');"));
    }

    // Builds the tree for orders from a newly loaded snapshot, so changes made by a test are seen.
    PathTreeResult build(int depth, PathTreeOptions options, const BuilderRepoMessages& messages = {}) {
        BuilderRepo r = repo();
        const BuilderMetaSnapshot snapshot = BuilderMetaSnapshot::load(r);
        // options is a copy, so the map filled in here does not stick to the caller's object. A
        // map set by the caller is left as it is.
        if (!options.computedByEntity) options.computedByEntity = FieldPathTree::loadComputedFields(snapshot);
        return FieldPathTree::buildPathTree(messages, snapshot, QStringLiteral("order"), depth, options);
    }

    // A node's value for one order, as the record side computes it.
    SqlValue valueFor(const QString& sql, qint64 orderId) {
        // The {t} inside nested subqueries is replaced too, which ties them to the outer row: with
        // t.id = 1, t."customer" is the customer of order 1 at whatever depth it stands.
        QString text = sql;
        text.replace(QStringLiteral("{t}"), QStringLiteral("t"));
        return scalar(QStringLiteral("SELECT (") + text + QStringLiteral(") FROM \"order\" AS t WHERE t.id = ?"),
                      {orderId});
    }

    qint64 m_sort = 0;
};

// Looks up nodes of two trees by path and compares their labels, SQL and types, then runs the SQL
// for both orders. The exact text matters as well as the value, since different SQL could give the
// same result on these few rows.
TEST_F(FieldPathTreeTest, NodesCarryTheirLabelsSqlTypesAndValues) {
    PathTreeOptions all;
    all.includeCollections = true;
    all.includeCollectionAggs = true;
    PathTreeOptions fieldsOnly;
    fieldsOnly.includeCollections = true;
    // Affects the computed fields of the root table only: "customer.score" is still expected in
    // this tree.
    fieldsOnly.excludeComputed = true;
    const QString customerId = QStringLiteral(R"({t}."customer")");
    // The SQL of a column one lookup away. The inner part is the SQL of the lookup's own value, so
    // a longer path nests the same pattern once more for each further step.
    const auto inCustomer = [&](const char* column) {
        return QStringLiteral(R"((SELECT "%1" FROM "customer" WHERE "id" = %2))")
            .arg(QLatin1String(column), customerId);
    };
    struct Case {
        // Compared by address to choose the tree, so a case has to point at one of the two objects
        // above and not at a copy.
        const PathTreeOptions* options;
        QString path;
        QString labelPath;
        QString sql;
        FormulaValueType type;
        bool tz;
        // The values for orders 1 and 2. They are not looked at when sql is empty; an SqlValue()
        // beside an SQL text stands for a null result.
        SqlValue order1;
        SqlValue order2;
    };
    const QString arrow = QStringLiteral(" \u2192 ");
    // The figures follow from the rows. The total is qty * 2, so 3 and 5 give 6 and 10. The lines
    // of order 1 add up to 2.5 + 4 = 6.5, and their weights to 25 + 40 = 65. Order 2 has no lines:
    // count and sum give 0 through the outer COALESCE, while minimum and maximum have none and
    // give null.
    const std::vector<Case> cases{
        // No field is named "id": the synthetic node stands first.
        {&all, "id", "ID", R"({t}."id")", FormulaValueType::number, false, 1, 2},
        {&all, "title", "Title", R"({t}."title")", FormulaValueType::unknown, false, "First", "Second"},
        {&all, "total", "Total", R"({t}."qty" * 2)", FormulaValueType::number, false, 6, 10},
        // Under a lookup the primary key is the lookup column itself.
        {&all, "customer.id", "Customer" + arrow + "Number", customerId, FormulaValueType::number, false, 1, 1},
        {&all, "customer.name", "Customer" + arrow + "Name", inCustomer("name"), FormulaValueType::unknown, false,
         "Acme", "Acme"},
        {&all, "customer.score", "Customer" + arrow + "Score",
         R"((SELECT LENGTH("customer"."name") FROM "customer" WHERE "id" = {t}."customer"))", FormulaValueType::number,
         false, 4, 4},
        {&all, "customer.region.country.name", "Customer" + arrow + "Region" + arrow + "Country" + arrow + "Name",
         R"((SELECT "name" FROM "country" WHERE "id" = (SELECT "country" FROM "region" WHERE "id" = )"
         R"((SELECT "region" FROM "customer" WHERE "id" = {t}."customer"))))",
         FormulaValueType::unknown, false, "Norway", "Norway"},
        // The cycle back to orders, cut by the depth.
        {&all, "customer.best_order.title", "Customer" + arrow + "Best order" + arrow + "Title",
         R"((SELECT "title" FROM "order" WHERE "id" = (SELECT "best_order" FROM "customer" WHERE "id" = )"
         R"({t}."customer")))",
         FormulaValueType::unknown, false, "Second", "Second"},
        {&all, "ghost_ref.id", "Ghost ref" + arrow + "ID", R"({t}."ghost_ref")", FormulaValueType::number, false, 9, 9},
        {&all, "lines.__count", "lines" + arrow + "Count",
         R"(COALESCE((SELECT COUNT(*) FROM "line" WHERE "order_id" = {t}."id"), 0))", FormulaValueType::number, false,
         2, 0},
        {&all, "lines.sum.amount", "lines" + arrow + "Sum: Amount",
         R"(COALESCE((SELECT SUM(COALESCE("amount", 0)) FROM "line" WHERE "order_id" = {t}."id"), 0))",
         FormulaValueType::number, false, 6.5, 0},
        {&all, "lines.sum.weight", "lines" + arrow + "Sum: Weight",
         R"(COALESCE((SELECT SUM(COALESCE("line"."amount" * 10, 0)) FROM "line" WHERE "order_id" = {t}."id"), 0))",
         FormulaValueType::number, false, 65.0, 0},
        {&all, "lines.min.shipped", "lines" + arrow + "Min: Shipped",
         R"((SELECT MIN("shipped") FROM "line" WHERE "order_id" = {t}."id"))", FormulaValueType::date, true,
         "2024-01-02T10:00:00+01:00", SqlValue()},
        {&all, "lines.max.sku", "lines" + arrow + "Max: SKU",
         R"((SELECT MAX("sku") FROM "line" WHERE "order_id" = {t}."id"))", FormulaValueType::unknown, false, "b",
         SqlValue()},
        // A collection of a looked-up table counts that table's children.
        {&all, "customer.orders.__count", "Customer" + arrow + "orders" + arrow + "Count",
         R"(COALESCE((SELECT COUNT(*) FROM "order" WHERE "customer" = {t}."customer"), 0))", FormulaValueType::number,
         false, 2, 2},
        // Without aggregates a collection lists its fields, without SQL.
        {&fieldsOnly, "lines.amount", "lines" + arrow + "Amount", "", FormulaValueType::unknown, false, SqlValue(),
         SqlValue()},
        {&fieldsOnly, "customer.score", "Customer" + arrow + "Score",
         R"((SELECT LENGTH("customer"."name") FROM "customer" WHERE "id" = {t}."customer"))", FormulaValueType::number,
         false, 4, 4},
    };
    const PathTreeResult allTree = build(3, all);
    const PathTreeResult fieldsTree = build(3, fieldsOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const PathTreeResult& tree = c.options == &all ? allTree : fieldsTree;
        const PathNode* node = findNode(tree.nodes, c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->labelPath, c.labelPath);
        // The label is found by path as well as through the node, and the two have to agree.
        EXPECT_EQ(tree.labelsByPath.value(c.path), c.labelPath);
        EXPECT_EQ(node->sql, c.sql);
        EXPECT_EQ(node->valueType, c.type);
        EXPECT_EQ(node->isDateTimeTz, c.tz);
        // A field listed under a collection stands for many child rows, so it has no single value
        // to run.
        if (c.sql.isEmpty()) continue;
        EXPECT_EQ(valueFor(c.sql, 1), c.order1);
        EXPECT_EQ(valueFor(c.sql, 2), c.order2);
    }
}

// Checks paths that must exist and paths that must not, in the nodes and in labelsByPath alike, so
// the lookup by path cannot know a path the tree does not show.
TEST_F(FieldPathTreeTest, OptionsAndDepthDecideWhichPathsExist) {
    PathTreeOptions plain;
    PathTreeOptions excluding;
    excluding.excludeComputed = true;
    excluding.includeCollections = true;
    excluding.includeCollectionAggs = true;
    // A copy of the options above with the aggregates off: its collections list their fields
    // instead.
    PathTreeOptions listing = excluding;
    listing.includeCollectionAggs = false;
    struct Case {
        const char* name;
        int depth;
        const PathTreeOptions* options;
        QStringList present;
        QStringList absent;
    };
    // The depth is the number of lookups that can be opened on one way down. In
    // customer.best_order.customer.region the first three use up a depth of 3, so region is listed
    // but its name is not. Leaving out computed fields goes by table, not by level:
    // customer.orders leads back to the root table, so its total is dropped there too, while the
    // weight of lines stays.
    const std::vector<Case> cases{
        {"depth 0: lookups are leaves", 0, &plain, {"customer", "total", "id"}, {"customer.name", "lines"}},
        {"depth 3: three lookups away, the last level's lookups are leaves",
         3,
         &plain,
         {"customer.region.country.name", "customer.best_order.customer.region"},
         {"customer.best_order.customer.region.name", "lines", "lines.__count"}},
        {"root computed fields go, others stay",
         3,
         &excluding,
         {"customer.score", "lines.sum.weight", "customer.orders.__count", "customer.orders.sum.qty"},
         {"total", "customer.orders.sum.total", "customer.orders.max.total"}},
        {"a collection of the root table drops its computed fields",
         3,
         &listing,
         {"customer.orders.qty", "lines.weight"},
         {"customer.orders.total", "total"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PathTreeResult tree = build(c.depth, *c.options);
        for (const QString& path : c.present) {
            EXPECT_NE(findNode(tree.nodes, path), nullptr) << path.toStdString();
            EXPECT_TRUE(tree.labelsByPath.contains(path)) << path.toStdString();
        }
        for (const QString& path : c.absent) {
            EXPECT_EQ(findNode(tree.nodes, path), nullptr) << path.toStdString();
            EXPECT_FALSE(tree.labelsByPath.contains(path)) << path.toStdString();
        }
    }
    // The relation without a name yields no node: customers have one
    // collection only.
    const PathTreeResult tree = build(1, listing);
    const PathNode* customer = findNode(tree.nodes, QStringLiteral("customer"));
    ASSERT_NE(customer, nullptr);
    // Among the children of customer, a node without SQL that has children is a collection;
    // lookups and plain fields carry SQL. The two relations of customers would give 2 here if the
    // nameless one were not skipped.
    EXPECT_EQ(std::count_if(customer->children().cbegin(), customer->children().cend(),
                            [](const PathNode& n) { return n.sql.isEmpty() && !n.children().isEmpty(); }),
              1);
    // A blob field has no aggregates at all.
    const PathTreeResult aggs = build(0, excluding);
    // A depth of 0 is enough, because the root's collections do not count as lookups and show
    // their aggregates anyway.
    EXPECT_EQ(findNode(aggs.nodes, QStringLiteral("lines.min.note")), nullptr);
    EXPECT_EQ(findNode(aggs.nodes, QStringLiteral("lines.sum.note")), nullptr);
}

// Nodes keep how their SQL is made and write it when read: the texts are
// the ones a tree stored before, for every kind of node at every depth.
TEST_F(FieldPathTreeTest, SqlWrittenOnReadMatchesTheStoredTexts) {
    PathTreeOptions all;
    all.includeCollections = true;
    all.includeCollectionAggs = true;
    const PathTreeResult tree = build(3, all);
    // The way through the cycle: the customer of the order, then that customer's best order. As an
    // "id" under a lookup is the lookup column, this text is the SQL of customer.best_order.id
    // without a further query.
    const QString bestOrder = QStringLiteral(R"((SELECT "best_order" FROM "customer" WHERE "id" = {t}."customer"))");
    // One step more, wrapping the text above: the customer of the best order. The cases build
    // their expected SQL from these two, which keeps four nested queries readable.
    const QString bestOrderCustomer =
        QStringLiteral(R"((SELECT "customer" FROM "order" WHERE "id" = )") + bestOrder + ")";
    struct Case {
        QString path;
        QString sql;
        SqlValue order1;
    };
    // From order 1 the way leads to customer 1 and its best order 2, so the total is 5 * 2 = 10.
    // That order's customer has both orders, giving a quantity of 3 + 5 = 8 and a count of 2.
    // Order 2 has no lines, so the largest weight is null.
    const std::vector<Case> cases{
        {"customer.best_order.id", bestOrder, 2},
        {"customer.best_order.title", R"((SELECT "title" FROM "order" WHERE "id" = )" + bestOrder + ")", "Second"},
        {"customer.best_order.total", R"((SELECT "order"."qty" * 2 FROM "order" WHERE "id" = )" + bestOrder + ")", 10},
        {"customer.best_order.customer.id", bestOrderCustomer, 1},
        {"customer.best_order.customer.score",
         R"((SELECT LENGTH("customer"."name") FROM "customer" WHERE "id" = )" + bestOrderCustomer + ")", 4},
        {"customer.region.country.id",
         R"((SELECT "country" FROM "region" WHERE "id" = )"
         R"((SELECT "region" FROM "customer" WHERE "id" = {t}."customer")))",
         1},
        {"customer.orders.min.title", R"((SELECT MIN("title") FROM "order" WHERE "customer" = {t}."customer"))",
         "First"},
        {"customer.best_order.customer.orders.sum.qty",
         R"(COALESCE((SELECT SUM(COALESCE("qty", 0)) FROM "order" WHERE "customer" = )" + bestOrderCustomer + "), 0)",
         8},
        {"customer.best_order.customer.orders.__count",
         R"(COALESCE((SELECT COUNT(*) FROM "order" WHERE "customer" = )" + bestOrderCustomer + "), 0)", 2},
        {"customer.best_order.lines.max.weight",
         R"((SELECT MAX("line"."amount" * 10) FROM "line" WHERE "order_id" = )" + bestOrder + ")", SqlValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const PathNode* node = findNode(tree.nodes, c.path);
        ASSERT_NE(node, nullptr);
        // The method and the conversion of the sql member have to give the same text, since
        // callers use either.
        EXPECT_EQ(node->sqlText(), c.sql);
        EXPECT_EQ(QString(node->sql), c.sql);
        EXPECT_EQ(valueFor(node->sqlText(), 1), c.order1);
    }
    // Every plain field's SQL is the SQL of its dotted path; collections
    // and listed collection fields have none.
    BuilderRepo r = repo();
    const BuilderMetaSnapshot snapshot = BuilderMetaSnapshot::load(r);
    // Needed to leave computed fields out of the comparison below: their SQL comes from a formula,
    // not from the column their path names.
    const ComputedFieldMap computed = FieldPathTree::loadComputedFields(snapshot);
    int fields = 0;
    forEachNode(tree.nodes, [&](const PathNode& node) {
        const QString last = node.dottedPath.section(QLatin1Char('.'), -1);
        // Aggregates are recognised by their path, as they have no field of their own that
        // pathSqlExpr could follow.
        const bool aggregate = node.dottedPath.contains(QStringLiteral(".sum.")) ||
                               node.dottedPath.contains(QStringLiteral(".min.")) ||
                               node.dottedPath.contains(QStringLiteral(".max.")) || last == QLatin1String("__count");
        if (aggregate) return;
        // With aggregates on, a collection has at least its count node, so a node without SQL and
        // without children would be an error.
        if (node.sql.isEmpty()) {
            EXPECT_FALSE(node.children().isEmpty()) << node.dottedPath.toStdString();
            return;
        }
        bool isComputed = false;
        // Goes by the last name alone, in the sets of all tables. That is broader than needed: a
        // plain field with the name of a computed field elsewhere would be left out as well.
        for (const QSet<QString>& names : computed) isComputed = isComputed || names.contains(last);
        if (isComputed) return;
        ++fields;
        // The tree carries its SQL down level by level, while pathSqlExpr works it out from the
        // path and the snapshot alone. Both must give the same text.
        EXPECT_EQ(FieldPathTree::pathSqlExpr(snapshot, QStringLiteral("order"), node.dottedPath), node.sqlText())
            << node.dottedPath.toStdString();
    });
    // Keeps the comparison from passing on an empty walk, should the filters above ever leave out
    // too much.
    EXPECT_GT(fields, 20);
}

// Takes the SQL of the whole tree, not chosen paths, through BuilderSqlCheck::formula and then
// runs it for order 1. Generated SQL has to get past the same check as SQL a user types in.
TEST_F(FieldPathTreeTest, EveryNodeSqlPassesTheCheckAndRuns) {
    PathTreeOptions all;
    all.includeCollections = true;
    all.includeCollectionAggs = true;
    const PathTreeResult tree = build(3, all);
    BuilderSqlCheck check(*dbHandle()->connection());
    // Collects what the walk reached, so the list at the end can show that the harder kinds of
    // paths were really among the nodes checked.
    QSet<QString> checked;
    forEachNode(tree.nodes, [&](const PathNode& node) {
        if (node.sql.isEmpty()) return;
        checked.insert(node.dottedPath);
        EXPECT_EQ(check.formula(node.sql, QStringLiteral("order")), std::nullopt) << node.dottedPath.toStdString();
        EXPECT_NO_THROW(valueFor(node.sql, 1)) << node.dottedPath.toStdString();
    });
    // Fields three lookups away, computed fields and aggregates of the root
    // and of looked-up tables were among them.
    for (const char* path : {"customer.region.country.name", "customer.score", "total", "lines.sum.weight",
                             "customer.orders.max.title", "customer.best_order.customer.orders.__count"})
        EXPECT_TRUE(checked.contains(QLatin1String(path))) << path;
}

TEST_F(FieldPathTreeTest, AggregateLabelsFollowTheLanguage) {
    PathTreeOptions all;
    all.includeCollections = true;
    all.includeCollectionAggs = true;
    const RussianMessages russian;
    // Depth 0 suffices, since the labels in question stand under the root's own collection.
    const PathTreeResult tree = build(0, all, russian);
    const QString arrow = QStringLiteral(" \u2192 ");
    EXPECT_EQ(tree.labelsByPath.value(QStringLiteral("lines.__count")), QStringLiteral("lines") + arrow + "Количество");
    EXPECT_EQ(tree.labelsByPath.value(QStringLiteral("lines.sum.amount")),
              QStringLiteral("lines") + arrow + "Сумма: Amount");
    EXPECT_EQ(tree.labelsByPath.value(QStringLiteral("lines.min.amount")),
              QStringLiteral("lines") + arrow + "Min: Amount");
    EXPECT_EQ(tree.labelsByPath.value(QStringLiteral("id")), QStringLiteral("ID"));
}

// Checks the SQL made from a path alone, with no tree built.
TEST_F(FieldPathTreeTest, PathSqlFollowsLookupsAndRefusesOthers) {
    BuilderRepo r = repo();
    const BuilderMetaSnapshot snapshot = BuilderMetaSnapshot::load(r);
    const QString root = QStringLiteral("order");
    // Empty segments are skipped, so "..title." means the same as "title". A path of points only,
    // as in the last line, has no segment left and gives no SQL.
    EXPECT_EQ(FieldPathTree::pathSqlExpr(snapshot, root, QStringLiteral("..title.")), R"({t}."title")");
    // A final "id" adds no query of its own: the result is the region column of the customer.
    EXPECT_EQ(FieldPathTree::pathSqlExpr(snapshot, root, QStringLiteral("customer.region.id")),
              R"((SELECT "region" FROM "customer" WHERE "id" = {t}."customer"))");
    // "title" is a plain text field without a lookup, so there is no table in which "name" could
    // be found.
    EXPECT_EQ(FieldPathTree::pathSqlExpr(snapshot, root, QStringLiteral("title.name")), std::nullopt);
    EXPECT_EQ(FieldPathTree::pathSqlExpr(snapshot, root, QStringLiteral("...")), std::nullopt);
}

TEST_F(FieldPathTreeTest, ComputedFieldHelpers) {
    BuilderRepo r = repo();
    const ComputedFieldMap computed = FieldPathTree::loadComputedFields(BuilderMetaSnapshot::load(r));
    EXPECT_EQ(computed.value(QStringLiteral("order")), QSet<QString>{QStringLiteral("total")});
    EXPECT_EQ(computed.value(QStringLiteral("line")), QSet<QString>{QStringLiteral("weight")});
    // A table without computed fields has an entry with an empty set. The key is checked first
    // because value() returns an empty set for a missing key too, and the next line alone would
    // pass either way.
    ASSERT_TRUE(computed.contains(QStringLiteral("country")));
    EXPECT_TRUE(computed.value(QStringLiteral("country")).isEmpty());

    QList<FieldRow> fields;
    for (const SqlRow& row : r.listFields(QStringLiteral("order"))) fields << FieldRow::fromRow(row);
    const QList<FieldRow> plain = FieldPathTree::filterComputedFields(fields, computed.value("order"));
    // Exactly one field goes, the computed total; the check after it makes sure it is that one.
    ASSERT_EQ(plain.size(), fields.size() - 1);
    EXPECT_TRUE(std::none_of(plain.cbegin(), plain.cend(), [](const FieldRow& f) { return f.name == "total"; }));
    EXPECT_EQ(FieldPathTree::filterComputedFields(fields, {}), fields);

    // The three date types share one value type, and bool counts as a number. Text and blob give
    // no hint about their value and stay unknown.
    const std::vector<std::pair<const char*, FormulaValueType>> types{
        {"date", FormulaValueType::date},        {"datetime", FormulaValueType::date},
        {"datetime_tz", FormulaValueType::date}, {"int", FormulaValueType::number},
        {"real", FormulaValueType::number},      {"bool", FormulaValueType::number},
        {"text", FormulaValueType::unknown},     {"text_multiline", FormulaValueType::unknown},
        {"blob", FormulaValueType::unknown}};
    for (const auto& [type, expected] : types)
        EXPECT_EQ(FieldPathTree::formulaValueTypeFromFieldType(QLatin1String(type)), expected) << type;
}

// The six trees the edit-field dialog asks for, each with its computed-field
// map where it takes one.
static void openEditFieldDialog(FieldPathTreeCache& cache, BuilderRepo& repo, int depth) {
    // Opening the dialog makes eight calls on the cache: the computed-field map twice and six
    // trees. The statement counts in the test below depend on that number, so a call added here
    // changes them.
    const BuilderRepoMessages messages;
    PathTreeOptions full;
    full.excludeComputed = full.includeCollections = full.includeCollectionAggs = true;
    full.computedByEntity = cache.loadComputedFields(repo);
    cache.buildPathTree(messages, repo, QStringLiteral("order"), depth, full);
    cache.buildPathTree(messages, repo, QStringLiteral("order"), depth);
    // Depth 0 whatever the caller asks for, so this tree is the same in the shallow and the deep
    // round.
    cache.buildPathTree(messages, repo, QStringLiteral("customer"), 0);
    PathTreeOptions triggers;
    triggers.excludeComputed = triggers.includeCollections = true;
    triggers.computedByEntity = cache.loadComputedFields(repo);
    cache.buildPathTree(messages, repo, QStringLiteral("order"), depth, triggers);
    cache.buildPathTree(messages, repo, QStringLiteral("customer"), depth, triggers);
    cache.buildPathTree(messages, repo, QStringLiteral("region"), depth);
}

// Guards the cost of the cache first and its freshness after that. The counts must depend on the
// number of calls, not on the depth of the trees or the size of the schema.
TEST_F(FieldPathTreeTest, CachedTreesRunAFixedNumberOfStatements) {
    // Statements of opening the dialog twice on one cache, with the depth
    // and, in the second round, a schema grown by twenty lookup tables.
    const auto countTwoOpenings = [&](int depth) {
        // Wraps the fixture's executor and serves here as a counter of the statements that pass
        // through it.
        FailingExecutor counting(exec(), -1);
        BuilderRepo r(counting);
        // New for each measurement, so that the first opening starts with nothing loaded.
        FieldPathTreeCache cache;
        openEditFieldDialog(cache, r, depth);
        const int first = counting.counted();
        openEditFieldDialog(cache, r, depth);
        // The counter runs on, so the cost of the second opening is the difference.
        return std::pair{first, counting.counted() - first};
    };
    const auto small = countTwoOpenings(0);
    const auto deep = countTwoOpenings(3);
    BuilderRepo r = repo();
    // Adds a chain in which each table looks up the next one. The last points to "extra20", which
    // is not created, so a dangling lookup is part of the grown schema too.
    for (int i = 0; i < 20; ++i) {
        const QString key = QStringLiteral("extra%1").arg(i);
        r.createEntity(key, key, key, false);
        r.createField(key, key, QStringLiteral("next"), QStringLiteral("Next"), QStringLiteral("int"), 0, false, false);
        r.saveLookup(key, QStringLiteral("next"), QStringLiteral("extra%1").arg(i + 1), QStringLiteral("id"));
        r.saveLookup(QStringLiteral("region"), QStringLiteral("name"), key, QStringLiteral("id"));
    }
    const auto grown = countTwoOpenings(3);
    // Equal pairs for depths 0 and 3 and for the grown schema: a statement run per node, per level
    // or per table would make one of them differ.
    EXPECT_EQ(small, deep);
    EXPECT_EQ(deep, grown);
    // The second opening reads the metadata version once per call only.
    EXPECT_EQ(deep.second, 8);
    // The first opening runs five statements more than the second, 13 against 8. They are the one
    // load of the metadata, which the cache then keeps for the other calls.
    EXPECT_EQ(deep.first, deep.second + 5);

    // A new metadata version reads the snapshot again; a write that leaves
    // the stamp as it was stays unseen until the page clears the cache.
    FieldPathTreeCache cache;
    const BuilderRepoMessages messages;
    BuilderRepo plain = repo();
    // Writes the version the cache compares on each call. The steps below set it after adding a
    // field, so the value found by the next call is exactly the one given here.
    const auto stamp = [&](const char* version) {
        MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QLatin1String(version));
    };
    const auto addField = [&](const char* name) {
        plain.createField(QStringLiteral("country"), QStringLiteral("country"), QLatin1String(name),
                          QLatin1String(name), QStringLiteral("text"), 9, false, false);
    };
    const auto tree = [&] { return cache.buildPathTree(messages, plain, QStringLiteral("country"), 0); };
    stamp("v1");
    const auto before = tree();
    // The version is unchanged, so the cached tree is returned.
    EXPECT_EQ(tree(), before);
    addField("code");
    stamp("v2");
    const auto after = tree();
    EXPECT_NE(findNode(after->nodes, QStringLiteral("code")), nullptr);
    // The tree handed out earlier must not change when the cache reloads: whoever still holds it
    // goes on seeing the old fields.
    EXPECT_EQ(findNode(before->nodes, QStringLiteral("code")), nullptr);
    addField("dial");
    // Sets the same version again after the new field. The cache has nothing to tell the change
    // by, so the next call must still return the tree without "dial".
    stamp("v2");
    EXPECT_EQ(tree(), after);
    cache.clear();
    // Clearing drops the cached state although the version is still "v2", and the field appears.
    EXPECT_NE(findNode(tree()->nodes, QStringLiteral("dial")), nullptr);
}

namespace {

// A snapshot made in memory: small trees to check node by node, and names
// the builder's own writes refuse (a "." in a name, a name twice in a table).
class SnapshotMaker {
public:
    struct Field {
        const char* name;
        const char* label;
        const char* type;
    };

    // Enters a table whose name is also its key. It goes into both the map and the list of
    // entities, as the snapshot holds them side by side and they have to agree. Names are not
    // checked, which is what lets a case use an empty, dotted or repeated one.
    SnapshotMaker& table(const char* key, const std::vector<Field>& fields) {
        EntityRow entity;
        entity.entityKey = entity.tableName = QLatin1String(key);
        m_snapshot.entities.insert(entity.entityKey, entity);
        m_snapshot.entityList.append(entity);
        // The [] makes the entry even for a table without fields, as "d" is. The reference holds
        // through the loop because nothing else is added to the map meanwhile.
        QList<FieldRow>& rows = m_snapshot.fields[entity.entityKey];
        for (const Field& field : fields) {
            FieldRow row;
            row.entityKey = entity.entityKey;
            row.name = QString::fromUtf8(field.name);
            row.label = QString::fromUtf8(field.label);
            row.type = QLatin1String(field.type);
            rows.append(row);
        }
        return *this;
    }
    // Refers to the field by name only. If a table has that name twice, one lookup applies to both
    // fields, which a case below relies on.
    SnapshotMaker& lookup(const char* key, const char* field, const char* target) {
        LookupRow row;
        row.entityKey = QLatin1String(key);
        row.fieldName = QString::fromUtf8(field);
        row.lookupEntity = QLatin1String(target);
        m_snapshot.lookups[row.entityKey].append(row);
        return *this;
    }
    SnapshotMaker& relation(const char* key, const char* name, const char* child, const char* foreignKey) {
        RelationRow row;
        row.entityKey = QLatin1String(key);
        row.name = QLatin1String(name);
        row.childEntity = QLatin1String(child);
        row.foreignKeyInChild = QLatin1String(foreignKey);
        m_snapshot.relations[row.entityKey].append(row);
        return *this;
    }
    // The expression keeps its {t}, just as a stored formula does; the tree puts the table in.
    SnapshotMaker& formula(const char* key, const char* field, const char* expr) {
        m_snapshot.formulas[QLatin1String(key)].append({QLatin1String(field), QLatin1String(expr)});
        return *this;
    }
    // Refers to the maker's own member. Callers that chain on a temporary maker have to copy the
    // snapshot within the same expression, as returning it by value does.
    const BuilderMetaSnapshot& snapshot() const { return m_snapshot; }

private:
    BuilderMetaSnapshot m_snapshot;
};

// Orders ("a") with a computed score look up a "b", whose "back" looks up an
// order again; orders list their items ("c") and notes ("d", no fields).
BuilderMetaSnapshot smallSchema() {
    // No table here describes an "id", so the node lists expect the made-up "ID" first, both at
    // the root and under a lookup.
    return SnapshotMaker()
        .table("a", {{"name", "Name", "text"}, {"b", "B", "int"}, {"score", "Score", "int"}})
        .table("b", {{"title", "Title", "text"}, {"back", "Back", "int"}})
        .table("c", {{"a_id", "Order", "int"}})
        .table("d", {})
        .lookup("a", "b", "b")
        .lookup("b", "back", "a")
        .relation("a", "items", "c", "a_id")
        .relation("a", "notes", "d", "a_id")
        .formula("a", "score", R"(LENGTH({t}."name"))")
        .snapshot();
}

const char* typeName(FormulaValueType type) {
    switch (type) {
    case FormulaValueType::date: return "date";
    case FormulaValueType::number: return "number";
    case FormulaValueType::unknown: break;
    }
    // Reached through the break above. With no default label in the switch, a compiler can warn
    // about a value type that has no case.
    return "unknown";
}

// The tree in tree order, one line a node: its depth, dotted path, label,
// label path, SQL, value type and time-zone flag. Each node's children are
// asked for after hasChildren() has answered for them.
void listNodes(const QList<PathNode>& nodes, int depth, std::vector<std::string>& out) {
    for (const PathNode& node : nodes) {
        const bool announced = node.hasChildren();
        // The texts go in through a single arg() call, so a percent sign with a digit inside one
        // of them is not taken for a placeholder. The last two placeholders touch because the
        // time-zone part brings its own separator.
        out.push_back(QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6%7")
                          .arg(depth)
                          .arg(node.dottedPath, node.label, node.labelPath, node.sqlText(),
                               QLatin1String(typeName(node.valueType)),
                               node.isDateTimeTz ? QStringLiteral(" | tz") : QString())
                          .toStdString());
        const QList<PathNode>& children = node.children();
        EXPECT_EQ(announced, !children.isEmpty()) << node.dottedPath.toStdString();
        listNodes(children, depth + 1, out);
    }
}

// Opens every node, the last ones first.
void openBackwards(const QList<PathNode>& nodes) {
    // children() is called for its effect of making the level below. The index is signed, since an
    // unsigned one would never fall below zero and the loop would not end.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) openBackwards(nodes.at(i).children());
}

}  // namespace

// The nodes under the root level are made when first asked for; made in any
// order they are the nodes of the whole tree, with their labels, paths and
// SQL, in tree order.
TEST(FieldPathTreeLazyTest, OpenedTreeHoldsTheExpectedNodes) {
    // No database takes part: the snapshot is built in memory, so an expected list can hold the
    // complete tree.
    const BuilderMetaSnapshot snapshot = smallSchema();
    const BuilderRepoMessages messages;
    PathTreeOptions aggregates;
    aggregates.includeCollections = aggregates.includeCollectionAggs = true;
    PathTreeOptions listing;
    listing.includeCollections = listing.excludeComputed = true;
    // Leaving out computed fields needs to know which ones they are. The aggregate options leave
    // the map unset, and their tree still shows "score" with the SQL of its formula.
    listing.computedByEntity = FieldPathTree::loadComputedFields(snapshot);

    // The expected SQL is put together from these pieces: the order's "b", and below it the "back"
    // of that row, which is the id of another order.
    const std::string b = R"({t}."b")";
    const std::string back = R"((SELECT "back" FROM "b" WHERE "id" = {t}."b"))";
    // Starts at FROM and closes the query, so a line adds only "(SELECT" and a column in front to
    // read that other order.
    const std::string inBack = R"( FROM "a" WHERE "id" = )" + back + ")";
    // Left open on purpose: the id of the parent row follows, {t}."id" at the root or the text of
    // back further down.
    const std::string items = R"( FROM "c" WHERE "a_id" = )";
    struct Case {
        const char* name;
        int depth;
        const PathTreeOptions* options;
        std::vector<std::string> nodes;
    };
    // With depth 2 the lookups b and b.back are opened, and b.back.b is a leaf. Collections do not
    // use up depth, so items and notes still open under b.back. The table "d" has no fields: with
    // aggregates its collection has just the count, and in the listing tree nothing at all.
    const std::vector<Case> cases{
        {"aggregates two lookups deep",
         2,
         &aggregates,
         {
             R"(0 | id | ID | ID | {t}."id" | number)",
             R"(0 | name | Name | Name | {t}."name" | unknown)",
             "0 | b | B | B | " + b + " | number",
             "1 | b.id | ID | B → ID | " + b + " | number",
             R"(1 | b.title | Title | B → Title | (SELECT "title" FROM "b" WHERE "id" = {t}."b") | unknown)",
             "1 | b.back | Back | B → Back | " + back + " | number",
             "2 | b.back.id | ID | B → Back → ID | " + back + " | number",
             R"(2 | b.back.name | Name | B → Back → Name | (SELECT "name")" + inBack + " | unknown",
             R"(2 | b.back.b | B | B → Back → B | (SELECT "b")" + inBack + " | number",
             R"(2 | b.back.score | Score | B → Back → Score | (SELECT LENGTH("a"."name"))" + inBack + " | number",
             "2 | b.back.items | items | B → Back → items |  | unknown",
             "3 | b.back.items.__count | Count | B → Back → items → Count | COALESCE((SELECT COUNT(*)" + items + back +
                 "), 0) | number",
             R"(3 | b.back.items.sum.a_id | Sum: Order | B → Back → items → Sum: Order | )"
             R"(COALESCE((SELECT SUM(COALESCE("a_id", 0)))" +
                 items + back + "), 0) | number",
             R"(3 | b.back.items.min.a_id | Min: Order | B → Back → items → Min: Order | (SELECT MIN("a_id"))" + items +
                 back + ") | number",
             R"(3 | b.back.items.max.a_id | Max: Order | B → Back → items → Max: Order | (SELECT MAX("a_id"))" + items +
                 back + ") | number",
             "2 | b.back.notes | notes | B → Back → notes |  | unknown",
             "3 | b.back.notes.__count | Count | B → Back → notes → Count | "
             R"(COALESCE((SELECT COUNT(*) FROM "d" WHERE "a_id" = )" +
                 back + "), 0) | number",
             R"(0 | score | Score | Score | LENGTH({t}."name") | number)",
             "0 | items | items | items |  | unknown",
             "1 | items.__count | Count | items → Count | COALESCE((SELECT COUNT(*)" + items +
                 R"({t}."id"), 0) | number)",
             R"(1 | items.sum.a_id | Sum: Order | items → Sum: Order | COALESCE((SELECT SUM(COALESCE("a_id", 0)))" +
                 items + R"({t}."id"), 0) | number)",
             R"(1 | items.min.a_id | Min: Order | items → Min: Order | (SELECT MIN("a_id"))" + items +
                 R"({t}."id") | number)",
             R"(1 | items.max.a_id | Max: Order | items → Max: Order | (SELECT MAX("a_id"))" + items +
                 R"({t}."id") | number)",
             "0 | notes | notes | notes |  | unknown",
             R"(1 | notes.__count | Count | notes → Count | COALESCE((SELECT COUNT(*) FROM "d" WHERE "a_id" = )"
             R"({t}."id"), 0) | number)",
         }},
        // A collection of a table without fields has no children to open.
        {"collections listing their fields, root computed fields left out",
         0,
         &listing,
         {
             R"(0 | id | ID | ID | {t}."id" | number)",
             R"(0 | name | Name | Name | {t}."name" | unknown)",
             R"(0 | b | B | B | {t}."b" | number)",
             "0 | items | items | items |  | unknown",
             "1 | items.a_id | Order | items → Order |  | unknown",
             "0 | notes | notes | notes |  | unknown",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened from the first node to the last by listNodes, which also checks what
        // hasChildren() announced.
        const PathTreeResult inOrder =
            FieldPathTree::buildPathTree(messages, snapshot, QStringLiteral("a"), c.depth, *c.options);
        std::vector<std::string> listed;
        listNodes(inOrder.nodes, 0, listed);
        EXPECT_EQ(listed, c.nodes);

        // Every node asked for by its path first, the last one first, then
        // every node opened from the last one back.
        const PathTreeResult backwards =
            FieldPathTree::buildPathTree(messages, snapshot, QStringLiteral("a"), c.depth, *c.options);
        // Runs before any child of this second tree has been asked for, so a deep path has to find
        // its label with the levels above it still unopened. Part 1 of a line is the dotted path
        // and part 3 the label path.
        for (auto line = c.nodes.crbegin(); line != c.nodes.crend(); ++line) {
            const QStringList parts = QString::fromStdString(*line).split(QStringLiteral(" | "));
            EXPECT_EQ(backwards.labelsByPath.value(parts.at(1)), parts.at(3)) << *line;
        }
        openBackwards(backwards.nodes);
        // listNodes appends, so the lines of the first tree have to go.
        listed.clear();
        listNodes(backwards.nodes, 0, listed);
        EXPECT_EQ(listed, c.nodes);
        // The order of opening leaves no trace: the two results compare equal as whole trees,
        // beyond the properties that are listed.
        EXPECT_TRUE(inOrder.nodes == backwards.nodes);
    }
}

// Names with a "." in them, empty ones or a name twice in a table can give
// two lookup nodes one dotted path into one table. The table is listed under
// the first of them in tree order only, whichever of them is opened first.
TEST(FieldPathTreeLazyTest, ASharedDottedPathListsItsTableOnce) {
    using Row = std::vector<qsizetype>;
    struct Case {
        const char* name;
        BuilderMetaSnapshot snapshot;
        // The node that stays empty, opened first, and the one that lists
        // the table (none when the root visit itself holds the pair).
        Row empty;
        // Where both are given, the two rows must lead to nodes with the same dotted path.
        std::optional<Row> listing;
    };
    // In the first case the field "a.b" and the field "b" under "a" share the path a.b. The one
    // under "a" comes first in tree order, so root node 2 stays empty. In the second, both "x"
    // find the one lookup, and the later one stays empty. In the third, an empty name adds nothing
    // to the root's path, so the root itself already stands for that path and table. The tables
    // describe their "id", so no made-up node shifts the positions.
    const std::vector<Case> cases{
        {"a name with a dot",
         SnapshotMaker()
             .table("r", {{"id", "ID", "int"}, {"a", "A", "int"}, {"a.b", "A.B", "int"}})
             .table("s", {{"id", "ID", "int"}, {"b", "B", "int"}})
             .table("t", {{"id", "ID", "int"}, {"name", "Name", "text"}})
             .lookup("r", "a", "s")
             .lookup("r", "a.b", "t")
             .lookup("s", "b", "t")
             .snapshot(),
         {2},
         Row{1, 1}},
        {"a name twice in a table",
         SnapshotMaker()
             .table("r", {{"id", "ID", "int"}, {"x", "X", "int"}, {"x", "X again", "int"}})
             .table("t", {{"id", "ID", "int"}, {"name", "Name", "text"}})
             .lookup("r", "x", "t")
             .snapshot(),
         {2},
         Row{1}},
        {"an empty name looking up the root table",
         SnapshotMaker().table("r", {{"id", "ID", "int"}, {"", "Self", "int"}}).lookup("r", "", "r").snapshot(),
         {1},
         std::nullopt},
    };
    // Goes by positions, because the nodes in question share a path and findNode would return just
    // the first. {1, 1} is the second child of the second root node.
    const auto at = [](const QList<PathNode>& nodes, const Row& row) {
        const PathNode* node = &nodes.at(row.front());
        for (size_t i = 1; i < row.size(); ++i) node = &node->children().at(row.at(i));
        return node;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PathTreeResult tree =
            FieldPathTree::buildPathTree(BuilderRepoMessages(), c.snapshot, QStringLiteral("r"), 3);
        // Taken before the other node, whose children do not exist yet. It has to turn out empty
        // by its place in the tree, not because the table was already listed elsewhere.
        const PathNode* empty = at(tree.nodes, c.empty);
        // A node without children must say so up front, or a page would offer to open it and show
        // nothing.
        EXPECT_FALSE(empty->hasChildren());
        EXPECT_TRUE(empty->children().isEmpty());
        if (!c.listing) continue;
        const PathNode* listing = at(tree.nodes, *c.listing);
        EXPECT_EQ(listing->dottedPath, empty->dottedPath);
        // Fatal, since the next line reads the second child. The two are the "id" and "name" of
        // the table looked up.
        ASSERT_EQ(listing->children().size(), 2);
        // The children carry the labels of the node that lists them, not those of the empty one
        // with the same path.
        EXPECT_EQ(listing->children().at(1).labelPath, listing->labelPath + QStringLiteral(" → Name"));
    }
}
