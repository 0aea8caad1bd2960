/*
 * Stores a small schema through the builder repository, then checks how a dotted trigger target
 * such as customer.name becomes an UPDATE statement, a JSON step and an action id, and how stored
 * rules are read back into triggers. The resolver gets the table list once and asks two callbacks
 * for lookups and relations, so the repository must be filled before resolver() is called. The
 * last test needs no database and covers the trigger value type alone.
 */
#include "application/builder/field_triggers.h"

#include "application/actions/meta_action_runner.h"
#include "application/builder/builder_sql_check.h"
#include "builder_repo_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// orders (lookup customer -> clients, collection lines -> order_lines);
// clients in the table tbl_clients (lookup region -> regions, collection
// notes -> notes); order_lines (lookup region, collection subs -> notes).
class FieldTriggersTest : public BuilderRepoTest {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        // The name is passed as the label too. Entity key and table name are separate arguments
        // because clients is stored in tbl_clients.
        const auto field = [&](const char* entity, const char* table, const char* name, const char* type, int order) {
            r.createField(t(entity), t(table), t(name), t(name), t(type), order, false, false);
        };
        r.createEntity(t("regions"), t("regions"), t("Regions"), false);
        field("regions", "regions", "title", "text", 0);
        r.createEntity(t("clients"), t("tbl_clients"), t("Clients"), false);
        field("clients", "tbl_clients", "name", "text", 0);
        field("clients", "tbl_clients", "region", "int", 1);
        r.saveLookup(t("clients"), t("region"), t("regions"), t("title"));
        r.createEntity(t("notes"), t("notes"), t("Notes"), false);
        field("notes", "notes", "text", "text", 0);
        field("notes", "notes", "client_id", "int", 1);
        r.saveRelation(t("clients"), t("notes"), t("notes"), t("client_id"), QString(), 0);
        r.createEntity(t("orders"), t("orders"), t("Orders"), false);
        field("orders", "orders", "code", "text", 0);
        field("orders", "orders", "total", "real", 1);
        field("orders", "orders", "customer", "int", 2);
        r.saveLookup(t("orders"), t("customer"), t("clients"), t("name"));
        r.createEntity(t("order_lines"), t("order_lines"), t("Lines"), false);
        field("order_lines", "order_lines", "qty", "int", 0);
        field("order_lines", "order_lines", "order_id", "int", 1);
        // With this lookup every part of lines.region.title exists, so its refusal comes from the
        // order of the parts and not from a missing name.
        field("order_lines", "order_lines", "region", "int", 2);
        r.saveLookup(t("order_lines"), t("region"), t("regions"), t("title"));
        r.saveRelation(t("orders"), t("lines"), t("order_lines"), t("order_id"), QString(), 0);
        r.saveRelation(t("order_lines"), t("subs"), t("notes"), t("client_id"), QString(), 0);
    }

    // Takes the entity list as it is at the call, while lookups and relations are queried when the
    // resolver asks. The callbacks hold this, so the resolver must not be used after the fixture
    // is gone.
    TriggerTargetResolver resolver() {
        QList<EntityRow> tables;
        for (const SqlRow& row : repo().listEntities()) tables << EntityRow::fromRow(row);
        return TriggerTargetResolver(
            tables, t("orders"),
            [this](const QString& key) {
                // Counted before the query, so an entity without lookups is counted as well.
                ++lookupReads[key];
                QHash<QString, QString> map;
                for (const SqlRow& row : repo().listLookups(key))
                    map.insert(row.value(t("field_name")).toText(), row.value(t("lookup_entity")).toText());
                return map;
            },
            [this](const QString& key) {
                QList<RelationRow> list;
                for (const SqlRow& row : repo().listRelations(key)) list << RelationRow::fromRow(row);
                return list;
            });
    }

    QHash<QString, int> lookupReads;
};

struct TargetCase {
    // Becomes the suffix of the test name, so it must be unique and free of blanks and
    // punctuation.
    const char* name;
    const char* target;
    // The statement of the formula {t}."code" || '!' (written where <expr>
    // stands); none: not written.
    std::optional<const char*> sql;
};

class FieldTriggerTargetTest : public FieldTriggersTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(FieldTriggerTargetTest, ComposesTheStatementOfTheTarget) {
    const TargetCase& c = GetParam();
    TriggerTargetResolver targets = resolver();
    const std::optional<TriggerTargetInfo> info = targets.resolveTriggerTarget(t(c.target));
    if (!c.sql) {
        EXPECT_EQ(info, std::nullopt);
        return;
    }
    // Ends the test on a refused target, since *info is read below. The line break before the
    // closing parenthesis keeps a formula that ends in a -- comment from swallowing it.
    ASSERT_TRUE(info);
    // The expression enters enclosed, its closing parenthesis on a line of
    // its own.
    EXPECT_EQ(FieldTriggers::updateSql(*info, t(":code || '!'")),
              t(*c.sql).replace(t("<expr>"), t("(:code || '!'\n)")));
}

// A lookup step moves the row key one table on: customer.region.title goes from orders.customer to
// clients, whose region is fetched by the subselect, and that value is the id in regions.
// customer.notes.text needs no subselect, because customer already holds the client id that
// notes.client_id is compared with. After a collection, a lookup or a second collection is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Targets, FieldTriggerTargetTest,
    ::testing::Values(
        TargetCase{"ownField", " total ", R"(UPDATE "orders" SET "total" = <expr> WHERE "id" = :_id)"},
        TargetCase{"oneLookup", "customer.name",
                   R"(UPDATE "tbl_clients" SET "name" = <expr> WHERE "id" = {t}."customer")"},
        TargetCase{
            "twoLookups", "customer.region.title",
            R"(UPDATE "regions" SET "title" = <expr> WHERE "id" = (SELECT "region" FROM "tbl_clients" WHERE "id" = {t}."customer"))"},
        TargetCase{"collection", "lines.qty", R"(UPDATE "order_lines" SET "qty" = <expr> WHERE "order_id" = {t}."id")"},
        TargetCase{"lookupThenCollection", "customer.notes.text",
                   R"(UPDATE "notes" SET "text" = <expr> WHERE "client_id" = {t}."customer")"},
        TargetCase{"collectionThenLookup", "lines.region.title", std::nullopt},
        TargetCase{"twoCollections", "lines.subs.text", std::nullopt},
        TargetCase{"unknownFirstPart", "nothing.title", std::nullopt}, TargetCase{"onlyDots", " . ", std::nullopt},
        TargetCase{"blank", "  ", std::nullopt}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// Both targets go through one resolver. The first needs the lookups of orders and clients and the
// second those of orders again, so a count of 1 shows that the resolver kept what it had read.
TEST_F(FieldTriggersTest, ReadsEachTableLookupsOncePerSave) {
    TriggerTargetResolver targets = resolver();
    ASSERT_TRUE(targets.resolveTriggerTarget(t("customer.region.title")));
    ASSERT_TRUE(targets.resolveTriggerTarget(t("customer.name")));
    EXPECT_EQ(lookupReads.value(t("orders")), 1);
    EXPECT_EQ(lookupReads.value(t("clients")), 1);
}

TEST_F(FieldTriggersTest, StepKeepsItsKeysInOrderAndTheFormulaAsTyped) {
    TriggerTargetResolver targets = resolver();
    const auto info = targets.resolveTriggerTarget(t("customer.name"));
    ASSERT_TRUE(info);
    // Compared as text, so the order of the keys counts. The formula's {t}."code" becomes :code in
    // sql but stays as typed in _expr.
    EXPECT_EQ(
        FieldTriggers::stepsJson(*info, t("customer.name"), t(R"(upper({t}."code"))")),
        t(R"j([{"type":"sql","sql":"UPDATE \"tbl_clients\" SET \"name\" = (upper(:code)\n) WHERE \"id\" = {t}.\"customer\"","_target":"customer.name","_target_entity":"clients","_where":"\"id\" = {t}.\"customer\"","_expr":"upper({t}.\"code\")"}])j"));
    EXPECT_EQ(FieldTriggers::actionId(t("code"), t("customer.name"), 2), t("auto_code_to_customer.name_2"));
}

TEST_F(FieldTriggersTest, ReadsTheStoredTriggersOfTheField) {
    BuilderRepo r = repo();
    r.upsertActionRule(t("orders"), t("a"), t("field_change"),
                       t(R"([{"type":"sql","sql":"x","_target":"total","_expr":"1"}])"), t("code"), 0);
    // Without _target and _expr the trigger is taken from the SQL itself: the SET column gives
    // total, and :code turns back into {t}."code".
    r.upsertActionRule(t("orders"), t("b"), t("field_change"),
                       t(R"([{"type":"sql","sql":"UPDATE \"orders\" SET \"total\" = :code + 1 WHERE \"id\" = :_id"}])"),
                       t("code"), 1);
    // Steps that are not JSON are passed over and do not stop the reading of the other rules.
    r.upsertActionRule(t("orders"), t("c"), t("field_change"), t("not json"), t("code"), 2);
    // Left out of the result because it belongs to the field total; the next rule is left out for
    // its event, create.
    r.upsertActionRule(t("orders"), t("d"), t("field_change"), t(R"([{"type":"sql","_target":"x","_expr":"2"}])"),
                       t("total"), 3);
    r.upsertActionRule(t("orders"), t("e"), t("create"), t(R"([{"type":"sql","_target":"x","_expr":"3"}])"), t("code"),
                       4);
    r.upsertActionRule(t("orders"), t("f"), t("field_change"), t("[]"), t("code"), 5);
    EXPECT_EQ(FieldTriggers::extractTriggersFromRules(r.listActionRules(t("orders")), t("code")),
              (QList<TriggerRule>{TriggerRule{t("total"), t("1")}, TriggerRule{t("total"), t(R"({t}."code" + 1)")}}));
}

TEST(TriggerRuleTest, CopyWithReplacesOnlyWhatIsGiven) {
    const TriggerRule rule{QStringLiteral("a"), QStringLiteral("1")};
    // copyWith takes the expression first and the target second, the reverse of the member order,
    // and nullopt keeps the old value.
    EXPECT_EQ(rule.copyWith(QStringLiteral("2")), (TriggerRule{QStringLiteral("a"), QStringLiteral("2")}));
    EXPECT_EQ(rule.copyWith(std::nullopt, QStringLiteral("b")),
              (TriggerRule{QStringLiteral("b"), QStringLiteral("1")}));
    EXPECT_FALSE((TriggerRule{QStringLiteral("a"), QStringLiteral("  ")}).isComplete());
    EXPECT_FALSE((TriggerRule{std::nullopt, QStringLiteral("1")}).isComplete());
    EXPECT_TRUE(rule.isComplete());
}

}  // namespace
