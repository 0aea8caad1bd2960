/*
 * Checks the repair of stored references to missing fields and entities against a real database.
 * The parameterised cases take a snapshot of the prepared database, edit that copy into the
 * expected content and compare it with what repairAll leaves, so a change outside the listed edits
 * fails too. A second repairAll must then report nothing. The remaining tests cover rules that get
 * disabled, a repair that fails midway, and repairs run inside a transaction the caller has
 * opened.
 */
#include "application/meta/meta_reference_maintenance_service.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_exception.h"
#include "meta_reference_fixture.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {

// The field orders.customer vanishes from meta_field behind the builder's
// back (an older version, a hand edit): every reference to it is stale.
void dropCustomerField(MetaReferenceFixtureTest& t) {
    // The match is on the whole name. customer_id stays in meta_field, and the expected columns
    // ["number","customer_id"] show that a reference to it must survive.
    t.run(QStringLiteral("DELETE FROM meta_field WHERE entity_key = 'orders' AND name = 'customer'"));
}

void dropOptionalTables(MetaReferenceFixtureTest& t) {
    t.run(
        QStringLiteral("DROP TABLE view_preset_template; DROP TABLE calendar_source; DROP TABLE calendar_view; "
                       "DROP TABLE resource_rule_item; DROP TABLE resource_rule;"));
}

// The list is compared as a whole, so the order of the steps and of the lines within a step is
// part of the expectation. One row can give several lines: calendar_source#1 has one for the
// cleared column and one naming the updated columns.
const QStringList kRepairLines{
    "meta_relation#1 display_fields removed: customer",
    "meta_relation#1 fixed_preset cleaned: removedRefs=3, removedWidthHints=0",
    "view_preset rowid=1 updated columns_json, group_by_json, widths_json, filters_json, sort_json: removedRefs=6, "
    "removedWidthHints=0",
    "view_preset rowid=2 updated columns_json, sort_json: removedRefs=2, removedWidthHints=0",
    "view_preset rowid=4 updated widths_json: removedRefs=1, removedWidthHints=1",
    "view_template rowid=1 updated columns_json, widths_json, filters_json: removedRefs=3, removedWidthHints=0",
    "view_preset_template rowid=1 updated columns_json: removedRefs=1, removedWidthHints=0",
    R"(meta_rule#1 cleared field_name "customer")",
    "meta_rule#2 excluded_fields removed: customer",
    "meta_rule#3 excluded_fields removed: customer",
    R"(calendar_source#1 cleared resource_field "customer")",
    "calendar_source#1 updated: resource_field, filter_json, card_json",
    R"(resource_rule "Rooms" cleared status_field "customer")",
    R"(resource_rule "Rooms" updated: status_field, filter_json)",
    R"(resource_rule_item#2 deleted: resource_field "customer" is missing)",
    R"(resource_rule_item#3 cleared capacity_field "customer")",
    "resource_rule_item#3 updated: capacity_field",
};

// Turns a snapshot taken before the repair into the content expected after it. What an emptied
// value becomes depends on the column: group_by_json and the template's columns_json become [],
// widths_json becomes {}, while excluded_fields of meta_rule 3 and sort_json of view_preset 2
// become NULL.
void repairEdits(ExpectedContent& e) {
    e.set("meta_relation", 1, "fixed_preset",
          R"({"columns":["number","customer_id"],"totals":["qty"],"widths":{"number":80.0},"sort":null})")
        .set("meta_relation", 1, "display_fields", R"(["number"])")
        .set("view_preset", 1, "columns_json", R"(["number","customer_id"])")
        .set("view_preset", 1, "group_by_json", "[]")
        .set("view_preset", 1, "widths_json", R"({"number":80.0})")
        .set("view_preset", 1, "filters_json", R"([{"field":"qty","op":"gt","value":1}])")
        .set("view_preset", 1, "sort_json", R"({"row":{"field":"number","asc":true},"groups":{}})")
        .set("view_preset", 2, "columns_json", R"(["number"])")
        .set("view_preset", 2, "sort_json", SqlValue())
        // 1.5 is an outdated hint; 0 stays; id exists but is not a column.
        .set("view_preset", 4, "widths_json", R"({"city":0})")
        .set("view_template", 1, "columns_json", "[]")
        .set("view_template", 1, "widths_json", "{}")
        .set("view_template", 1, "filters_json", "[]")
        .set("view_preset_template", 1, "columns_json", R"(["qty"])")
        .set("meta_rule", 1, "field_name", SqlValue())
        .set("meta_rule", 2, "excluded_fields", R"(["number","customer_id"])")
        .set("meta_rule", 3, "excluded_fields", SqlValue())
        // The all-day markers of both sources are no field names and stay.
        .set("calendar_source", 1, "resource_field", SqlValue())
        .set("calendar_source", 1, "filter_json", SqlValue())
        .set("calendar_source", 1, "card_json",
             R"({"title_fields":["number"],"subtitle_fields":["customer_id"],"compact_fields":[],"badge_fields":null})")
        .set("resource_rule", 1, "status_field", SqlValue())
        .set("resource_rule", 1, "filter_json", R"({"op":"and","items":[{"field":"qty","op":"equals","value":2}]})")
        .erase("resource_rule_item", 2)
        .set("resource_rule_item", 3, "capacity_field", SqlValue());
}

// One database state and the outcome expected from repairing it. prepare runs before the snapshot,
// edits is applied to that snapshot, and the numbers and lines are compared with the result
// object.
struct RepairCase {
    const char* name;
    std::function<void(MetaReferenceFixtureTest&)> prepare;
    // A deleted row counts as well. The full case has 1 relation, 3 view presets, 1 view template,
    // 1 preset template, 3 rules, 1 calendar source, 1 resource rule and 2 rule items, one of them
    // deleted, which makes 13.
    qint64 updatedRows;
    // References are counted one by one, not per row, so the row view_preset 1 adds 6 to this
    // number but 1 to updatedRows.
    qint64 removedReferences;
    // Counted apart from the references. The single one expected is the outdated 1.5 in
    // view_preset 4, whose log line shows removedRefs=1 beside removedWidthHints=1.
    qint64 removedWidthHints;
    QStringList logLines;
    std::function<void(ExpectedContent&)> edits;
};

// Must stay below kRepairLines: both are initialised at run time in the order of their definition,
// and the cases copy that list. The second case follows from the first: without the preset
// template, calendar and booking rows, 13 - 1 - 1 - 1 - 2 = 8 rows remain.
const RepairCase kRepairCases[] = {
    {"stale field references are removed everywhere; malformed JSON and all-day markers stay", dropCustomerField, 13,
     28, 1, kRepairLines, repairEdits},
    {"a database without the calendar, booking and view_preset_template tables",
     [](MetaReferenceFixtureTest& t) {
         dropCustomerField(t);
         dropOptionalTables(t);
     },
     8, 19, 1,
     [] {
         QStringList lines = kRepairLines;
         // The prefix "resource_rule" has no separator, so that it also takes out the
         // resource_rule_item lines. "view_preset_template " ends in a space and leaves the
         // "view_preset rowid=" lines alone.
         lines.removeIf([](const QString& line) {
             return line.startsWith(QLatin1String("view_preset_template ")) ||
                    line.startsWith(QLatin1String("calendar_source#")) ||
                    line.startsWith(QLatin1String("resource_rule"));
         });
         return lines;
     }(),
     [](ExpectedContent& e) {
         // The dropped tables leave the expectation before repairEdits runs, because that function
         // still names rows in them.
         e.without({"view_preset_template", "calendar_source", "resource_rule", "resource_rule_item"});
         repairEdits(e);
     }},
    {"a database without meta_entity has nothing to judge by and stays as it is",
     [](MetaReferenceFixtureTest& t) { t.run(QStringLiteral("DROP TABLE meta_entity")); },
     0,
     0,
     0,
     {},
     [](ExpectedContent&) {}},
};

// GoogleTest finds this overload by its argument type and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added here and not in the fixture, so that the fixture also serves
// the plain TEST_F tests below.
class MetaReferenceRepairTest : public MetaReferenceFixtureTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(MetaReferenceRepairTest, RemovesExactlyTheStaleReferencesAndThenFindsNothing) {
    const RepairCase& c = GetParam();
    c.prepare(*this);
    // Taken after prepare, so the damage itself belongs to the expected content and the comparison
    // shows the effect of the repair alone.
    ExpectedContent expected(snapshot());
    c.edits(expected);

    MetaReferenceMaintenanceService service(exec());
    const MetaReferenceRepairResult result = service.repairAll();
    EXPECT_EQ(result.logLines(), c.logLines);
    EXPECT_EQ(result.updatedRows(), c.updatedRows);
    EXPECT_EQ(result.removedReferences(), c.removedReferences);
    EXPECT_EQ(result.renamedReferences(), 0);
    EXPECT_EQ(result.removedWidthHints(), c.removedWidthHints);
    expectSameContent(expected.content(), snapshot());

    // A default-constructed result has no changes to report. Equality with it means the first run
    // left nothing that a second run would still write or count.
    EXPECT_EQ(service.repairAll(), MetaReferenceRepairResult());
    expectSameContent(expected.content(), snapshot());
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaReferenceRepairTest, ::testing::ValuesIn(kRepairCases), [](const auto& info) {
    std::string name = info.param.name;
    // Test names may hold letters, digits and underscores only, so spaces and punctuation are
    // replaced; "calendar, booking" becomes "calendar__booking". The cast is needed because
    // isalnum is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// Reads the stored flag from the table, not from the repair's result. The rule must exist, since
// the first row is taken without a check.
SqlValue enabledOf(MetaReferenceFixtureTest& t, const char* rule) {
    return t.exec()
        .rawQuery(QStringLiteral("SELECT enabled FROM resource_rule WHERE name = ?"), {rule})
        .front()
        .value(QStringLiteral("enabled"));
}

// Disabling a rule does not mend what is wrong with it: the missing start field is still missing
// on the next run. The repair therefore has to notice that the rule is already off, or it would
// write and report it again.
TEST_F(MetaReferenceFixtureTest, RulesDisabledByARepairAreNotWrittenOrCountedAgain) {
    run(QStringLiteral("DELETE FROM meta_field WHERE entity_key = 'orders' AND name = 'start_at'"));
    // Ghost names an entity that is missing, and Open-ended has neither an end nor a duration
    // field. Together with Rooms, whose start_at was deleted above, that gives three different
    // reasons.
    run(
        QStringLiteral("INSERT INTO resource_rule(name, entity_key, start_field, enabled, conflict_policy) VALUES "
                       "('Ghost', 'ghosts', 'start', 1, 'blocking'), ('Open-ended', 'rooms', 'title', 1, 'blocking')"));
    MetaReferenceMaintenanceService service(exec());
    // Checked with contains and not as a full list, so further lines about start_at do not matter
    // here.
    const QStringList lines = service.repairAll().logLines();
    for (const char* line : {R"(resource_rule "Rooms" disabled: start_field "start_at" is missing)",
                             R"(resource_rule "Ghost" disabled: entity "ghosts" is missing)",
                             R"(resource_rule "Open-ended" disabled: no end_field or duration_field)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    for (const char* rule : {"Rooms", "Ghost", "Open-ended"}) EXPECT_EQ(enabledOf(*this, rule), SqlValue(0)) << rule;

    const DbSnapshot afterFirst = snapshot();
    EXPECT_EQ(service.repairAll(), MetaReferenceRepairResult());
    expectSameContent(afterFirst, snapshot());
}

// Prepares a repair that is bound to fail after part of its work: clearing status_field of the
// rule Rooms needs an UPDATE on resource_rule, which the trigger refuses.
class MetaReferenceRepairFailureTest : public MetaReferenceFixtureTest {
protected:
    void SetUp() override {
        MetaReferenceFixtureTest::SetUp();
        dropCustomerField(*this);
        // The booking step comes last: by then the relation, view, rule and
        // calendar steps have written.
        letFileTriggersRun(*exec().connection());
        // In SQLite, RAISE(ABORT) undoes the current statement but leaves the transaction and its
        // earlier writes in place. Undoing the earlier steps is therefore up to the repair itself.
        run(
            QStringLiteral("CREATE TRIGGER no_rule_updates BEFORE UPDATE ON resource_rule "
                           "BEGIN SELECT RAISE(ABORT, 'resource rules are read-only'); END;"));
    }
};

TEST_F(MetaReferenceRepairFailureTest, AnErrorMidwayLeavesNothingOfTheRepairWritten) {
    const DbSnapshot before = snapshot();
    EXPECT_THROW(MetaReferenceMaintenanceService(exec()).repairAll(), SqliteException);
    // The repair must also end the transaction it worked in; one left open would still hold the
    // connection after the exception.
    EXPECT_FALSE(exec().connection()->inTransaction());
    expectSameContent(before, snapshot());
}

TEST_F(MetaReferenceRepairFailureTest, InsideACallersTransactionOnlyTheRepairIsUndone) {
    const DbSnapshot before = snapshot();
    run(QStringLiteral("BEGIN;"));
    // A write of the caller from before the repair, which has to survive the repair's failure.
    run(QStringLiteral("UPDATE meta_entity SET title = 'Clients' WHERE entity_key = 'customers'"));
    EXPECT_THROW(MetaReferenceMaintenanceService(exec()).repairAll(), SqliteException);
    // An assertion, because the COMMIT below has nothing to commit if the failed repair ended the
    // caller's transaction.
    ASSERT_TRUE(exec().connection()->inTransaction());
    run(QStringLiteral("COMMIT;"));

    ExpectedContent expected(before);
    expected.set("meta_entity", 1, "title", "Clients");
    expectSameContent(expected.content(), snapshot());
}

TEST_F(MetaReferenceFixtureTest, ARepairInsideACallersTransactionIsUndoneByItsRollback) {
    dropCustomerField(*this);
    const DbSnapshot before = snapshot();
    run(QStringLiteral("BEGIN;"));
    // Makes sure the repair did write something; otherwise the comparison after the rollback would
    // hold trivially.
    EXPECT_GT(MetaReferenceMaintenanceService(exec()).repairAll().updatedRows(), 0);
    ASSERT_TRUE(exec().connection()->inTransaction());
    run(QStringLiteral("ROLLBACK;"));
    expectSameContent(before, snapshot());
}

}  // namespace
