/*
 * Checks how much of a displayed relation has to be read again after a piece of work wrote some
 * rows. Helpers build a small registry, a report of written rows and a view preset; decide()
 * combines them into a plan that does nothing, patches given keys or reloads everything. A table
 * of cases compares the kind and both key sets, and a last test covers a child entity the registry
 * does not know.
 */
#include "application/relations/relation_refresh_plan.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// The table name differs from the entity key, so customer is stored as customer_t. Reports name
// tables while the plan's inputs name entities, and a mix-up of the two would show up as a failed
// case.
EntityMeta tableWithColumns(const char* key, QStringList fields) {
    EntityMeta e;
    e.entityKey = QLatin1String(key);
    e.tableName = QLatin1String(key) + QStringLiteral("_t");
    for (const QString& name : fields) {
        FieldMeta f;
        f.name = name;
        e.fields << f;
    }
    return e;
}

// Orders of customers: two lookups to the customer (by name and by code),
// one to a warehouse labelled through its region, a formula column; tags
// through a link table.
MetaRegistry registry() {
    EntityMeta customer = tableWithColumns("customer", {"id", "name", "code"});
    EntityMeta region = tableWithColumns("region", {"id", "name"});
    // The warehouse has no name of its own. An order's label for it follows region_id to the
    // region's name, so it depends on both warehouse_t and region_t.
    EntityMeta warehouse = tableWithColumns("warehouse", {"id", "region_id"});
    warehouse.lookups = {LookupFieldMeta{QStringLiteral("region_id"), QStringLiteral("region"), QStringLiteral("name"),
                                         std::nullopt, false}};
    EntityMeta orders = tableWithColumns("orders", {"id", "title", "customer_id", "owner_id", "warehouse_id"});
    orders.lookups = {
        LookupFieldMeta{QStringLiteral("customer_id"), QStringLiteral("customer"), QStringLiteral("name"), std::nullopt,
                        false},
        LookupFieldMeta{QStringLiteral("owner_id"), QStringLiteral("customer"), QStringLiteral("code|name"),
                        std::nullopt, false},
        LookupFieldMeta{QStringLiteral("warehouse_id"), QStringLiteral("warehouse"), QStringLiteral("region_id.name"),
                        std::nullopt, false},
    };
    // The formula is registered apart from the fields, so total is a column a view can show but
    // not one of the table's own fields.
    orders.formulas.insert(QStringLiteral("total"), FormulaMeta{});
    EntityMeta link = tableWithColumns("customer_tag", {"id", "customer_id", "tag_id"});
    EntityMeta audit = tableWithColumns("audit", {"id"});
    MetaRegistry out;
    for (const EntityMeta& e : {customer, region, warehouse, orders, link, audit}) out.insert(e.entityKey, e);
    return out;
}

// Rows are written as table, operation, row id, and are passed to note() with the operation first.
RowWriteReport writes(std::initializer_list<std::tuple<const char*, int, qint64>> rows) {
    RowWriteReport report;
    for (const auto& [table, op, rowId] : rows) report.note(op, QLatin1String(table), rowId);
    return report;
}

ViewPreset preset(QStringList columns, QList<PresetFilter> filters = {}) {
    ViewPreset::Changes changes;
    changes.columns = std::move(columns);
    changes.filters = std::move(filters);
    return ViewPreset().copyWith(changes);
}

// Cases are filled by position, so the members with defaults stand last. A case that changes
// rowidKeyed also has to spell out linked and filters before it.
struct PlanCase {
    const char* name;
    QStringList columns;
    RowWriteReport report;
    RelationRefreshPlan::Kind kind;
    QSet<qint64> childKeys;
    QHash<QString, QSet<qint64>> labelKeys;
    bool linked = false;
    QList<PresetFilter> filters = {};
    // Names entities, not tables. A row id from the report can serve as a key only for these;
    // taking customer out turns the patch for a changed customer into a reload.
    QSet<QString> rowidKeyed = {QStringLiteral("orders"), QStringLiteral("customer"), QStringLiteral("warehouse"),
                                QStringLiteral("region")};
};

TEST(RelationRefreshPlanTest, ReadsOnlyWhatTheWorkTouched) {
    using Kind = RelationRefreshPlan::Kind;
    // The operation codes are SQLite's own, the same ones its update hook reports.
    const int up = SQLITE_UPDATE;
    const QStringList plain{QStringLiteral("title")};
    const QStringList lookups{QStringLiteral("title"), QStringLiteral("customer_id"), QStringLiteral("owner_id")};
    // A patch needs to know exactly which keys to read. Customer 1 is shown through customer_id
    // and owner_id, so key 1 appears under both while childKeys stays empty; orders 2 and 5, one
    // updated and one inserted, become childKeys. Deletes, link table writes, dotted columns and
    // label paths through a written table reload instead. A formula column reloads even with an
    // empty report. A filter on customer_id reloads although the column is not shown, because a
    // new label can change which rows pass.
    const PlanCase cases[] = {
        {"nothing written", lookups, {}, Kind::none, {}, {}},
        {"an unrelated table", lookups, writes({{"audit_t", up, 1}}), Kind::none, {}, {}},
        {"the parent, no lookup column", plain, writes({{"customer_t", up, 1}}), Kind::none, {}, {}},
        {"the parent shown by two lookups",
         lookups,
         writes({{"customer_t", up, 1}}),
         Kind::patch,
         {},
         {{QStringLiteral("customer_id"), {1}}, {QStringLiteral("owner_id"), {1}}}},
        {"a target whose key is no rowid",
         lookups,
         writes({{"customer_t", up, 1}}),
         Kind::reload,
         {},
         {},
         false,
         {},
         {QStringLiteral("orders")}},
        {"a deleted target", lookups, writes({{"customer_t", SQLITE_DELETE, 1}}), Kind::reload, {}, {}},
        {"changed children",
         plain,
         writes({{"orders_t", up, 2}, {"orders_t", SQLITE_INSERT, 5}}),
         Kind::patch,
         {2, 5},
         {}},
        {"a deleted child", plain, writes({{"orders_t", SQLITE_DELETE, 2}}), Kind::reload, {}, {}},
        {"a child table whose key is no rowid",
         plain,
         writes({{"orders_t", up, 2}}),
         Kind::reload,
         {},
         {},
         false,
         {},
         {QStringLiteral("customer")}},
        {"the link table", plain, writes({{"customer_tag_t", SQLITE_INSERT, 9}}), Kind::reload, {}, {}, true},
        {"a formula column, nothing written",
         {QStringLiteral("title"), QStringLiteral("total")},
         {},
         Kind::reload,
         {},
         {}},
        {"a dotted column through the parent",
         {QStringLiteral("customer_id.code")},
         writes({{"customer_t", up, 1}}),
         Kind::reload,
         {},
         {}},
        {"a label path through a written table",
         {QStringLiteral("warehouse_id")},
         writes({{"region_t", up, 3}}),
         Kind::reload,
         {},
         {}},
        {"a label path through untouched tables",
         {QStringLiteral("warehouse_id")},
         writes({{"customer_t", up, 1}}),
         Kind::none,
         {},
         {}},
        {"a filter on a written target",
         plain,
         writes({{"customer_t", up, 1}}),
         Kind::reload,
         {},
         {},
         false,
         {PresetFilter{QStringLiteral("customer_id"), FilterOp::Like, MetaJson::Json("Ac")}}},
    };
    // The inputs hold a pointer to this registry, so it has to outlive the decide() calls.
    const MetaRegistry meta = registry();
    for (const PlanCase& c : cases) {
        RelationRefreshPlan::Inputs inputs;
        inputs.registry = &meta;
        inputs.childEntityKey = QStringLiteral("orders");
        // Without a link table via stays unset, and the children are tied to the parent directly.
        if (c.linked)
            inputs.via =
                RelationVia{QStringLiteral("customer_tag"), QStringLiteral("customer_id"), QStringLiteral("tag_id")};
        inputs.preset = preset(c.columns, c.filters);
        inputs.rowidKeyed = c.rowidKeyed;
        const RelationRefreshPlan plan = RelationRefreshPlan::decide(inputs, c.report);
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        // Both key sets are compared for each kind, so a none or reload plan must leave them
        // empty.
        EXPECT_EQ(plan.childKeys, c.childKeys) << c.name;
        EXPECT_EQ(plan.labelKeys, c.labelKeys) << c.name;
    }
}

// The report is empty, which gives none for a known child. With no metadata to judge by, the
// answer has to be a reload.
TEST(RelationRefreshPlanTest, AChildMissingFromTheRegistryReadsEverything) {
    const MetaRegistry meta = registry();
    RelationRefreshPlan::Inputs inputs;
    inputs.registry = &meta;
    inputs.childEntityKey = QStringLiteral("ghost");
    EXPECT_EQ(RelationRefreshPlan::decide(inputs, {}).kind, RelationRefreshPlan::Kind::reload);
}

}  // namespace
