/*
 * Tests the stages an update action passes through before it runs: loading the rules from
 * meta_action, dropping steps that would insert or delete records, and turning field references in
 * the SQL into bound parameters. The stages are checked separately. The first test needs no
 * database, as prepareSql works on text and a context of values; the others use the customers and
 * orders fixture.
 */
#include "application/meta/relations_refresh_fixture.h"
#include "application/meta/relations_refresh_steps.h"
#include "data/sqlite/sqlite_connection.h"

#include <gtest/gtest.h>

// The first five spellings of the same statement must give identical SQL and arguments. In
// receipt."qty" the t is the end of a longer word, so that reference stays and the id is the sole
// argument. Text inside single quotes or after -- stays as it is, even where it looks like a
// reference.
TEST(RelationsRefreshStepsTest, TablePrefixesBecomeParametersOnlyAsWholeWordsOutsideQuotes) {
    ActionContext context;
    context.insert(QStringLiteral("qty"), 4);
    context.insert(QStringLiteral("_id"), 9);
    const QString bound = QStringLiteral(R"(UPDATE "orders" SET "total" = 2 * ? WHERE "id" = ?)");
    // A null second member stands for the shared text in bound, with both values as arguments.
    // Otherwise the member is the expected text, in which just the id was replaced.
    const std::pair<const char*, const char*> cases[] = {
        {R"(UPDATE "orders" SET "total" = 2 * :qty WHERE "id" = :_id)", nullptr},
        {R"(UPDATE "orders" SET "total" = 2 * {t}."qty" WHERE "id" = :_id)", nullptr},
        {R"(UPDATE "orders" SET "total" = 2 * (t)."qty" WHERE "id" = :_id)", nullptr},
        {R"(UPDATE "orders" SET "total" = 2 * t."qty" WHERE "id" = :_id)", nullptr},
        {R"(UPDATE "orders" SET "total" = 2 * T."qty" WHERE "id" = :_id)", nullptr},
        {R"(UPDATE "orders" SET "total" = 2 * receipt."qty" WHERE "id" = :_id)",
         R"(UPDATE "orders" SET "total" = 2 * receipt."qty" WHERE "id" = ?)"},
        {R"(UPDATE "orders" SET "note" = ':qty t."qty"' WHERE "id" = :_id -- :qty)",
         R"(UPDATE "orders" SET "note" = ':qty t."qty"' WHERE "id" = ? -- :qty)"},
    };
    for (const auto& [sql, expected] : cases) {
        const PreparedActionSql prepared = RelationsRefreshSteps::prepareSql(QString::fromUtf8(sql), context);
        if (expected) {
            EXPECT_EQ(prepared.sql, QString::fromUtf8(expected)) << sql;
            EXPECT_EQ(prepared.args, (SqlArgs{SqlValue(9)})) << sql;
        } else {
            EXPECT_EQ(prepared.sql, bound) << sql;
            // The arguments must follow the order of the question marks in the text: 4 for qty
            // comes before 9 for the id.
            EXPECT_EQ(prepared.args, (SqlArgs{SqlValue(4), SqlValue(9)})) << sql;
        }
    }
}

class RelationsRefreshStepsDbTest : public RelationsRefreshTest {};

// The first word of a step does not settle the matter. A DELETE may follow a comment, a WITH
// clause or an earlier statement, and REPLACE counts as an insert, while a WITH clause may also
// lead to a plain UPDATE that has to be kept.
TEST_F(RelationsRefreshStepsDbTest, StepsThatInsertOrDeleteAreFoundAsSQLitePreparesThem) {
    // The trigger makes updates of customers insert into audit, so an insert seen while preparing
    // an UPDATE may belong to the trigger and must not cost the step its place.
    run(QStringLiteral(
        "CREATE TABLE audit (what TEXT);"
        "CREATE TRIGGER customers_audit AFTER UPDATE ON customers BEGIN INSERT INTO audit VALUES ('u'); END;"));
    const std::pair<const char*, bool> cases[] = {
        {"   DELETE FROM customers WHERE id = :_id", false},
        {"Insert into customers(name) values ('x')", false},
        {"-- first a comment\nDELETE FROM customers", false},
        {"/* block */ delete from customers", false},
        {"WITH old AS (SELECT 1 AS id) DELETE FROM customers WHERE id IN (SELECT id FROM old)", false},
        {"REPLACE INTO customers(id, name) VALUES (1, 'x')", false},
        {"INSERT OR REPLACE INTO customers(id) VALUES (1)", false},
        {"UPDATE customers SET name = 'x'; DELETE FROM customers", false},
        {"UPDATE customers SET name = 'x' WHERE id = :_id", true},
        {"WITH n AS (SELECT 'x' AS v) UPDATE customers SET name = (SELECT v FROM n)", true},
        {"UPDATE customers SET city = 'y'", true},  // its trigger inserts, the step does not
        {"UPDATE nowhere SET a = 1", true},         // kept: it fails on each record
    };
    RelationsRefreshSteps steps(exec(), *exec().connection());
    for (const auto& [sql, kept] : cases) {
        ActionStep step;
        step.sql = QString::fromUtf8(sql);
        // Each action has one step, so the size tells whether the step was kept: an action left
        // without steps disappears from the result.
        EXPECT_EQ(steps.prepare({{QStringLiteral("a"), std::nullopt, {step}}}).size(), kept ? 1 : 0) << sql;
    }
    // The SQL is a plain UPDATE that would be kept on its own. Setting insertEntity is enough to
    // have the step dropped.
    ActionStep named;
    named.sql = QStringLiteral("UPDATE customers SET name = 'x'");
    named.insertEntity = QStringLiteral("customers");
    EXPECT_TRUE(steps.prepare({{QStringLiteral("a"), std::nullopt, {named}}}).isEmpty());
    // The three customers from SetUp are still there, although several of the texts above would
    // have deleted or added rows.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM customers")), 3) << "nothing ran";
}

TEST_F(RelationsRefreshStepsDbTest, ActionsLoadInTableOrderWithDecodableStepsOnly) {
    // Writes the rows directly, since the broken JSON needed here has to reach the table
    // unchanged.
    const auto add = [&](const char* id, const char* event, const SqlValue& field, const char* json, int order) {
        run(QStringLiteral(
                "INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json, sort_order) "
                "VALUES ('orders', ?, ?, ?, ?, ?)"),
            {id, event, field, json, order});
    };
    // Has the higher sort_order but is inserted first, and it is expected first: sort_order does
    // not decide the order of the result.
    add("b", "update", SqlValue(), R"([{"type":"sql","sql":"UPDATE x SET a = 1"}])", 2);
    // Of the four elements, the blank SQL, the element of another type and the bare number are
    // passed over, which leaves S1 as the one step.
    add("a", "update", "qty", R"([{"type":"sql","sql":"  "},{"type":"note"},7,{"type":"sql","sql":"S1"}])", 1);
    add("c", "update", SqlValue(), "not json", 0);
    // Valid JSON, but an object and not an array of steps, so the action yields nothing, just like
    // the unreadable one before it.
    add("d", "update", SqlValue(), R"({"type":"sql","sql":"S2"})", 0);
    // Well formed but for another event, so the query for update actions must leave it out.
    add("e", "field_change", "qty", R"([{"type":"sql","sql":"S3"}])", 0);
    const QList<ActionRuleLite> rules = RelationsRefreshSteps::loadActionRules(exec(), "orders", ActionEvent::Update);
    // Stops the test here on a wrong size, because the lines below index into the list.
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].actionId, QStringLiteral("b"));
    EXPECT_FALSE(rules[0].fieldName);
    EXPECT_EQ(rules[1].actionId, QStringLiteral("a"));
    EXPECT_EQ(rules[1].fieldName, QStringLiteral("qty"));
    ASSERT_EQ(rules[1].steps.size(), 1);
    EXPECT_EQ(rules[1].steps[0].sql, QStringLiteral("S1"));
}
