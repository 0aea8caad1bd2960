/*
 * Checks that renaming or deleting a field changes the metadata that refers to it and leaves the
 * rest of the database as it was. A table of cases drives one parameterized test: an optional step
 * alters the fixture's database, a snapshot is taken and edited into the expected state, the
 * service runs, and its log, counters and the new content are compared. The snapshot has to follow
 * the preparing step and precede the service call, because expectations are written as differences
 * from it. Separate tests cover a rename to the same name, title placeholders over two successive
 * changes, and an error halfway through a transaction opened by the caller.
 */
#include "application/meta/meta_reference_maintenance_service.h"
#include "data/db/db_executor.h"
#include "meta_reference_fixture.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {

// Totals expected from one act. Width hints have no member here because the test requires their
// count to be zero in every case.
struct Counters {
    qint64 updatedRows = 0;
    qint64 removedReferences = 0;
    qint64 renamedReferences = 0;
};

// One row of the table test. The log, the counters and the edits describe the same change from
// three sides, so a change to the fixture's data or to the service usually means updating them
// together.
struct ChangeCase {
    // Also becomes the test's name once every character that is not a letter or digit is replaced
    // by an underscore, so two names must still differ after that replacement.
    const char* name;
    // Run before the snapshot the expectation starts from.
    std::function<void(MetaReferenceFixtureTest&)> prepare;
    // Runs against a service built on the fixture's executor. It may chain several calls, as long
    // as it merges their results into the one that is checked.
    std::function<MetaReferenceRepairResult(MetaReferenceMaintenanceService&)> act;
    Counters counters;
    // Compared as a whole list, so the order in which the service visits the tables matters as
    // well as the wording.
    QStringList logLines;
    // Turns the snapshot taken after prepare into the expected content. Cells not edited here are
    // expected to keep their values.
    std::function<void(ExpectedContent&)> edits;
};

// Shared by the full database case and the one with dropped tables, so that both can use the same
// expected lines and edits.
MetaReferenceRepairResult renameCustomer(MetaReferenceMaintenanceService& service) {
    return service.renameFieldReferences(QStringLiteral("orders"), QStringLiteral("customer"),
                                         QStringLiteral("client"));
}

// Row 1 of meta_relation appears twice, first for its JSON columns and later for its foreign key,
// and counts as an update each time: 18 distinct rows give the 19 updated rows of the first case.
// Calendar sources, resource rules and their items log a line for a renamed scalar field or
// placeholder and then a closing "updated" line. A change to their filter_json or card_json shows
// only in that closing line.
const QStringList kRenameCustomerLines{
    R"(meta_relation#1 renamed references "customer" -> "client")",
    R"(view_preset rowid=1 renamed references "customer" -> "client" in columns_json, group_by_json, widths_json, filters_json, sort_json)",
    R"(view_preset rowid=2 renamed references "customer" -> "client" in columns_json, sort_json)",
    R"(view_template rowid=1 renamed references "customer" -> "client" in columns_json, widths_json, filters_json)",
    R"(view_preset_template rowid=1 renamed references "customer" -> "client" in columns_json, filters_json)",
    "meta_lookup rowid=1 renamed lookup field orders.customer -> client",
    "meta_formula rowid=1 renamed formula field orders.customer -> client",
    "meta_field_action rowid=1 renamed field action orders.customer -> client",
    "meta_action rowid=1 renamed action orders.customer -> client",
    "meta_rule rowid=1 renamed rule field orders.customer -> client",
    "meta_autofill rowid=1 renamed autofill trigger orders.customer -> client",
    "meta_autofill rowid=2 renamed autofill lookup orders.customer -> client",
    "meta_crossfilter rowid=1 renamed crossfilter field_a orders.customer -> client",
    "meta_relation rowid=1 renamed relation foreign key orders.customer -> client",
    R"(meta_rule#2 excluded_fields renamed "customer" -> "client")",
    R"(calendar_source#1 renamed resource_field "customer" -> "client")",
    R"(calendar_source#1 renamed title_template placeholder "customer" -> "client")",
    "calendar_source#1 updated: resource_field, filter_json, card_json, title_template",
    R"(resource_rule "Rooms" renamed status_field "customer" -> "client")",
    R"(resource_rule "Rooms" updated: status_field, filter_json)",
    R"(resource_rule_item#2 renamed resource_field "customer" -> "client")",
    "resource_rule_item#2 updated: resource_field",
    R"(resource_rule_item#3 renamed capacity_field "customer" -> "client")",
    "resource_rule_item#3 updated: capacity_field",
};

// JSON cells are given whole, so the parts that must survive are checked too. In view_preset row 1
// the column "customer.city" stays, while the filter path becomes "client.city"; in calendar cards
// the first path segment changes as well, giving "client.name". Prefixes such as "lookup:" and
// "self:" are kept and only the name after them changes. The longer name customer_id is left alone
// everywhere.
void renameCustomerEdits(ExpectedContent& e) {
    e.set(
         "meta_relation", 1, "fixed_preset",
         R"({"columns":["number","client","customer_id"],"totals":["qty"],"widths":{"client":120.0,"number":80.0},"sort":{"field":"client","asc":true}})")
        .set("meta_relation", 1, "display_fields", R"(["client","number"])")
        .set("view_preset", 1, "columns_json", R"(["number","client","customer.city","customer_id"])")
        .set("view_preset", 1, "group_by_json", R"(["client"])")
        .set("view_preset", 1, "widths_json", R"({"number":80.0,"client":140.0})")
        .set("view_preset", 1, "filters_json",
             R"([{"field":"client.city","op":"eq","value":"Oslo"},{"field":"qty","op":"gt","value":1}])")
        .set("view_preset", 1, "sort_json", R"({"row":{"field":"number","asc":true},"groups":{"client":false}})")
        .set("view_preset", 2, "columns_json", R"(["number","client"])")
        .set("view_preset", 2, "sort_json", R"({"field":"client","asc":false})")
        .set("view_template", 1, "columns_json", R"(["client"])")
        .set("view_template", 1, "widths_json", R"({"client":100.0})")
        .set("view_template", 1, "filters_json", R"([{"field":"lookup:client","op":"isNotNull"}])")
        .set("view_preset_template", 1, "columns_json", R"(["client","qty"])")
        .set("view_preset_template", 1, "filters_json",
             R"([{"op":"or","items":[{"field":"client","op":"eq","value":2},{"field":"qty","op":"eq","value":3}]}])")
        .set("meta_lookup", 1, "field_name", "client")
        .set("meta_formula", 1, "field_name", "client")
        .set("meta_field_action", 1, "field_name", "client")
        .set("meta_action", 1, "field_name", "client")
        .set("meta_rule", 1, "field_name", "client")
        .set("meta_autofill", 1, "trigger_field", "client")
        .set("meta_autofill", 2, "lookup_field", "client")
        .set("meta_crossfilter", 1, "field_a", "client")
        .set("meta_relation", 1, "foreign_key_in_child", "client")
        .set("meta_rule", 2, "excluded_fields", R"(["client","number","customer_id"])")
        .set("calendar_source", 1, "resource_field", "client")
        .set("calendar_source", 1, "filter_json", R"({"field":"client","op":"is_not_empty"})")
        .set(
            "calendar_source", 1, "card_json",
            R"({"title_fields":["client.name","number"],"subtitle_fields":["self:client","customer_id"],"compact_fields":[],"badge_fields":null})")
        .set("calendar_source", 1, "title_template", "{{client}} · {{ client }} / {{customer_id}}")
        .set("resource_rule", 1, "status_field", "client")
        .set(
            "resource_rule", 1, "filter_json",
            R"({"op":"and","items":[{"field":"client","op":"equals","value":1},{"field":"qty","op":"equals","value":2}]})")
        .set("resource_rule_item", 2, "resource_field", "client")
        .set("resource_rule_item", 3, "capacity_field", "client");
}

bool inDroppedTable(const QString& line) {
    for (const char* table : {"view_preset_template ", "calendar_source#", "resource_rule "})
        if (line.startsWith(QLatin1String(table))) return true;
    return line.startsWith(QLatin1String("resource_rule_item#"));
}

// Built during static initialization and copies kRenameCustomerLines, so that list has to stay
// defined above it in this file: objects at namespace scope are initialized in order of definition
// within one source file.
const ChangeCase kCases[] = {
    {"rename by exact name and by the first segment of a path; prefix-sharing names stay",
     nullptr,
     renameCustomer,
     {19, 0, 44},
     kRenameCustomerLines,
     renameCustomerEdits},
    {"delete",
     nullptr,
     [](MetaReferenceMaintenanceService& s) {
         // Rows that exist for the field, such as its lookup, formula or action, are erased, while
         // rows that only mention it lose the mention. Among the rule items, number 2 goes because
         // its resource_field is gone, but number 3 stays with an empty capacity_field. What is
         // left of a filter depends on its shape: an array becomes "[]", a group keeps its other
         // items, and the calendar's single condition becomes null. The relation row is counted
         // twice here too, once for the JSON cleanup and once for its deletion.
         return s.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("customer"));
     },
     {19, 36, 0},
     {
         R"(meta_relation#1 removed references to "customer")",
         R"(view_preset rowid=1 removed references to "customer" in columns_json, group_by_json, widths_json, filters_json, sort_json)",
         R"(view_preset rowid=2 removed references to "customer" in columns_json, sort_json)",
         R"(view_template rowid=1 removed references to "customer" in columns_json, widths_json, filters_json)",
         R"(view_preset_template rowid=1 removed references to "customer" in columns_json, filters_json)",
         "meta_lookup rowid=1 deleted lookup for orders.customer",
         "meta_formula rowid=1 deleted formula for orders.customer",
         "meta_field_action rowid=1 deleted field action for orders.customer",
         "meta_action rowid=1 deleted action for orders.customer",
         "meta_rule rowid=1 deleted rule for orders.customer",
         "meta_autofill rowid=1 deleted autofill target/trigger for orders.customer",
         "meta_autofill rowid=2 deleted autofill lookup/source for orders.customer",
         "meta_crossfilter rowid=1 deleted crossfilter for orders.customer",
         "meta_relation rowid=1 deleted relation linked by orders.customer",
         R"(meta_rule#2 excluded_fields removed "customer")",
         R"(calendar_source#1 cleared resource_field "customer")",
         R"(calendar_source#1 removed title_template placeholder "customer")",
         "calendar_source#1 updated: resource_field, filter_json, card_json, title_template",
         R"(resource_rule "Rooms" cleared status_field "customer")",
         R"(resource_rule "Rooms" updated: status_field, filter_json)",
         R"(resource_rule_item#2 deleted: resource_field "customer" was removed)",
         R"(resource_rule_item#3 cleared capacity_field "customer")",
         "resource_rule_item#3 updated: capacity_field",
     },
     [](ExpectedContent& e) {
         // The collection linked through the field goes with it.
         e.erase("meta_relation", 1)
             .set("view_preset", 1, "columns_json", R"(["number","customer.city","customer_id"])")
             .set("view_preset", 1, "group_by_json", "[]")
             .set("view_preset", 1, "widths_json", R"({"number":80.0})")
             .set("view_preset", 1, "filters_json", R"([{"field":"qty","op":"gt","value":1}])")
             .set("view_preset", 1, "sort_json", R"({"row":{"field":"number","asc":true},"groups":{}})")
             .set("view_preset", 2, "columns_json", R"(["number"])")
             .set("view_preset", 2, "sort_json", SqlValue())
             .set("view_template", 1, "columns_json", "[]")
             .set("view_template", 1, "widths_json", "{}")
             .set("view_template", 1, "filters_json", "[]")
             .set("view_preset_template", 1, "columns_json", R"(["qty"])")
             .set("view_preset_template", 1, "filters_json",
                  R"([{"op":"or","items":[{"field":"qty","op":"eq","value":3}]}])")
             .erase("meta_lookup", 1)
             .erase("meta_formula", 1)
             .erase("meta_field_action", 1)
             .erase("meta_action", 1)
             .erase("meta_rule", 1)
             .erase("meta_autofill", 1)
             .erase("meta_autofill", 2)
             .erase("meta_crossfilter", 1)
             .set("meta_rule", 2, "excluded_fields", R"(["number","customer_id"])")
             .set("calendar_source", 1, "resource_field", SqlValue())
             .set("calendar_source", 1, "filter_json", SqlValue())
             .set(
                 "calendar_source", 1, "card_json",
                 R"({"title_fields":["number"],"subtitle_fields":["customer_id"],"compact_fields":[],"badge_fields":null})")
             .set("calendar_source", 1, "title_template", " ·  / {{customer_id}}")
             .set("resource_rule", 1, "status_field", SqlValue())
             .set("resource_rule", 1, "filter_json",
                  R"({"op":"and","items":[{"field":"qty","op":"equals","value":2}]})")
             .erase("resource_rule_item", 2)
             .set("resource_rule_item", 3, "capacity_field", SqlValue());
     }},
    {"names that merely share a prefix with a stored name match nothing",
     nullptr,
     [](MetaReferenceMaintenanceService& s) {
         // Three near misses in one result: "customer_i" lies between customer and customer_id,
         // "custom" is shorter than customer, and the entity "order" is shorter than orders. Field
         // and entity both have to match in full, so the merged counters stay at zero and the log
         // stays empty.
         return s.renameFieldReferences(QStringLiteral("orders"), QStringLiteral("customer_i"), QStringLiteral("x"))
             .merge(s.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("custom")))
             .merge(s.deleteFieldReferences(QStringLiteral("order"), QStringLiteral("customer")));
     },
     {0, 0, 0},
     {},
     [](ExpectedContent&) {}},
    {"deleting the start field deletes the calendar source and disables the booking rule",
     nullptr,
     [](MetaReferenceMaintenanceService& s) {
         // The calendar source is erased, but the rule is only switched off and keeps "start_at"
         // in its start_field, since enabled is the one cell edited for it. That makes two rows
         // and two removed references.
         return s.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("start_at"));
     },
     {2, 2, 0},
     {
         R"(calendar_source#1 deleted: start_field "start_at" was removed)",
         R"(resource_rule "Rooms" disabled: start_field "start_at" was removed)",
         R"(resource_rule "Rooms" updated: enabled)",
     },
     [](ExpectedContent& e) { e.erase("calendar_source", 1).set("resource_rule", 1, "enabled", 0); }},
    {"deleting the start field of a rule that is already disabled changes nothing",
     [](MetaReferenceFixtureTest& t) { t.run(QStringLiteral("UPDATE resource_rule SET enabled = 0 WHERE id = 1")); },
     [](MetaReferenceMaintenanceService& s) {
         // Because prepare runs before the snapshot, enabled = 0 is already part of the expected
         // state. The rule then adds no log line and no count, and the totals drop from 2 and 2 to
         // 1 and 1.
         return s.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("start_at"));
     },
     {1, 1, 0},
     {R"(calendar_source#1 deleted: start_field "start_at" was removed)"},
     [](ExpectedContent& e) { e.erase("calendar_source", 1); }},
    {"deleting the end field clears it and disables the blocking rule left without an end",
     nullptr,
     [](MetaReferenceMaintenanceService& s) {
         // The rule has two cells changed, end_field and enabled, yet it counts as one updated row
         // and one removed reference. Disabling is a consequence and not a reference of its own,
         // so with the calendar source the totals are 2 and 2.
         return s.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("end_at"));
     },
     {2, 2, 0},
     {
         R"(calendar_source#1 cleared end_field "end_at")",
         "calendar_source#1 updated: end_field",
         R"(resource_rule "Rooms" cleared end_field "end_at")",
         R"(resource_rule "Rooms" disabled: no end_field or duration_field)",
         R"(resource_rule "Rooms" updated: end_field, enabled)",
     },
     [](ExpectedContent& e) {
         e.set("calendar_source", 1, "end_field", SqlValue())
             .set("resource_rule", 1, "end_field", SqlValue())
             .set("resource_rule", 1, "enabled", 0);
     }},
    {"deleting a resource entity's capacity field reaches items and other entities' auto-fills",
     nullptr,
     [](MetaReferenceMaintenanceService& s) {
         // An item's capacity_field is matched together with an entity: item 1 is cleared for
         // rooms.capacity, whereas item 3 reacts to orders.customer in the cases above. The item
         // itself survives with a null capacity_field, but the auto-fill row is deleted.
         return s.deleteFieldReferences(QStringLiteral("rooms"), QStringLiteral("capacity"));
     },
     {2, 2, 0},
     {
         "meta_autofill rowid=3 deleted autofill lookup/source for rooms.capacity",
         R"(resource_rule_item#1 cleared capacity_field "capacity")",
         "resource_rule_item#1 updated: capacity_field",
     },
     [](ExpectedContent& e) {
         e.erase("meta_autofill", 3).set("resource_rule_item", 1, "capacity_field", SqlValue());
     }},
    {"a database without the calendar, booking and view_preset_template tables",
     [](MetaReferenceFixtureTest& t) {
         // All five statements go through a single run call, and the case depends on every one
         // being executed. They run before the snapshot, so the expected content starts without
         // these tables.
         t.run(
             QStringLiteral("DROP TABLE view_preset_template; DROP TABLE calendar_source; DROP TABLE calendar_view; "
                            "DROP TABLE resource_rule_item; DROP TABLE resource_rule;"));
     },
     renameCustomer,
     {14, 0, 31},
     [] {
         // Works on a copy, because the full list is also needed by the first case. The updated
         // rows shrink in the same way: 19 less one template, one calendar source, one rule and
         // two items gives 14.
         QStringList lines = kRenameCustomerLines;
         lines.removeIf(inDroppedTable);
         return lines;
     }(),
     [](ExpectedContent& e) {
         // Has to come before the shared edits, so that those naming a dropped table are skipped
         // and one edit list serves both databases. The dropped calendar_view is not listed
         // because no edit touches it.
         e.without({"view_preset_template", "calendar_source", "resource_rule", "resource_rule_item"});
         renameCustomerEdits(e);
     }},
};

// GoogleTest finds this overload through the namespace of ChangeCase and prints the case's name in
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class MetaReferenceChangeTest : public MetaReferenceFixtureTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MetaReferenceChangeTest, ChangesExactlyTheNamedReferences) {
    const ChangeCase& c = GetParam();
    if (c.prepare) c.prepare(*this);
    // The baseline must be read before the service runs; taken later, it would already contain the
    // changes and the edits would prove nothing.
    ExpectedContent expected(snapshot());
    c.edits(expected);

    MetaReferenceMaintenanceService service(exec());
    const MetaReferenceRepairResult result = c.act(service);

    // These are EXPECT checks, so one mismatch does not hide the others, and a failing case still
    // reports its log, counters and cells together.
    EXPECT_EQ(result.logLines(), c.logLines);
    EXPECT_EQ(result.updatedRows(), c.counters.updatedRows);
    EXPECT_EQ(result.removedReferences(), c.counters.removedReferences);
    EXPECT_EQ(result.renamedReferences(), c.counters.renamedReferences);
    EXPECT_EQ(result.removedWidthHints(), 0);
    // Compares the complete content, so a write to a row or column that no edit names fails the
    // case even when the log and counters are right.
    expectSameContent(expected.content(), snapshot());
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaReferenceChangeTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest accepts only letters, digits and underscores in these names. The cast keeps a
    // negative char from reaching isalnum, for which the behavior would be undefined. For example,
    // "path; prefix-sharing" becomes "path__prefix_sharing".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// An executor that fails the test on any statement.
class NoSqlExecutor : public DbExecutor {
public:
    // The comma operator records the failure first and then yields an empty result. ADD_FAILURE
    // does not stop the test, so the service carries on and each further statement is reported
    // too.
    SqlRows rawQuery(const QString& sql, const SqlArgs&) override { return fail(sql), SqlRows{}; }
    qint64 rawInsert(const QString& sql, const SqlArgs&) override { return fail(sql), 0; }
    qint64 rawUpdate(const QString& sql, const SqlArgs&) override { return fail(sql), 0; }
    qint64 rawDelete(const QString& sql, const SqlArgs&) override { return fail(sql), 0; }
    SqlRows storedQuery(const QString& sql, const SqlArgs&) override { return fail(sql), SqlRows{}; }
    qint64 storedUpdate(const QString& sql, const SqlArgs&) override { return fail(sql), 0; }
    void checkUserExpression(const QString& sql, const QString&) override { fail(sql); }

private:
    static void fail(const QString& sql) { ADD_FAILURE() << "unexpected SQL: " << sql.toStdString(); }
};

// Needs no database: the result must equal a default-constructed one, and the executor reports any
// statement, even a mere read.
TEST(MetaReferenceMaintenanceServiceTest, RenamingAFieldToItsOwnNameIssuesNoSql) {
    NoSqlExecutor executor;
    EXPECT_EQ(MetaReferenceMaintenanceService(executor).renameFieldReferences(
                  QStringLiteral("orders"), QStringLiteral("customer"), QStringLiteral("customer")),
              MetaReferenceRepairResult());
}

TEST_F(MetaReferenceFixtureTest, CalendarTitlePlaceholdersFollowTheField) {
    MetaReferenceMaintenanceService service(exec());
    // Queries the database on every call, so each check sees what the preceding service call
    // stored.
    const auto title = [&] {
        return exec().rawQuery(QStringLiteral("SELECT title_template FROM calendar_source WHERE id = 1")).front().at(0);
    };
    // Renames the longer name first, to show that the placeholders for customer are not touched by
    // a change to customer_id.
    service.renameFieldReferences(QStringLiteral("orders"), QStringLiteral("customer_id"),
                                  QStringLiteral("customer_ref"));
    EXPECT_EQ(title(), SqlValue("{{customer}} · {{ customer }} / {{customer_ref}}"));
    // Removes both spellings, with and without spaces inside the braces. The text around them
    // stays, which is why two spaces remain between the dot and the slash.
    service.deleteFieldReferences(QStringLiteral("orders"), QStringLiteral("customer"));
    EXPECT_EQ(title(), SqlValue(" ·  / {{customer_ref}}"));
}

TEST_F(MetaReferenceFixtureTest, AnErrorMidwayReachesTheCallerWhoseRollbackUndoesEveryWrite) {
    // The calendar step fails after the relation, view and scalar steps wrote.
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction and its earlier
    // writes in place, which is what the test needs in order to look at a half-finished rename.
    run(
        QStringLiteral("CREATE TRIGGER no_source_updates BEFORE UPDATE ON calendar_source "
                       "BEGIN SELECT RAISE(ABORT, 'calendar sources are read-only'); END;"));
    const DbSnapshot before = snapshot();
    // The test plays the caller and owns the transaction. The trigger and the snapshot come before
    // it, so the rollback does not remove the trigger and the comparison starts from the untouched
    // metadata.
    run(QStringLiteral("BEGIN;"));
    EXPECT_ANY_THROW(MetaReferenceMaintenanceService(exec()).renameFieldReferences(
        QStringLiteral("orders"), QStringLiteral("customer"), QStringLiteral("client")));
    // Proves that an earlier step really wrote something that is still pending. Without this check
    // the final comparison would also pass if the service had failed before its first write.
    EXPECT_EQ(exec().rawQuery(QStringLiteral("SELECT field_name FROM meta_lookup WHERE id = 1")).front().at(0),
              SqlValue("client"));
    run(QStringLiteral("ROLLBACK;"));
    expectSameContent(before, snapshot());
}

}  // namespace
