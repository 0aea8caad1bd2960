/*
 * Checks which calendar views and resource rules are reported as affected when an entity or one of
 * its fields is to be deleted. The fixture fills the calendar and resource tables with a small set
 * of rows, and each ImpactCase pairs a question with the names expected from those rows. One
 * parameterised test asks all the questions, and a plain test asks them without the tables.
 */
#include "builder_repo_fixture.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

struct ImpactCase {
    // Also used as the suffix of the generated test name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    QString entityKey;
    // None asks for the entity's impact.
    std::optional<QString> fieldName;
    // Compared as whole lists, so order and repeats count. Capitals sort before small letters:
    // "Zeta" comes before "alpha".
    QStringList calendarViews;
    QStringList resourceRules;
};

// GoogleTest finds this through the argument's namespace and prints the case name when a case
// fails.
void PrintTo(const ImpactCase& c, std::ostream* os) { *os << c.name; }

class BuilderRepoImpactTest : public BuilderRepoTest, public ::testing::WithParamInterface<ImpactCase> {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        createCalendarAndResourceTables();
        // View 1 has two sources on people but must be listed once. Views 3 and 4 and rule 5 use
        // people.start too, yet their names are blank or NULL, so no case expects them.
        run(QStringLiteral(
            "INSERT INTO calendar_view (id, name) VALUES (1, 'Visits'), (2, 'Shifts'), (3, '  '), (4, NULL), "
            "(5, 'Zeta'), (6, 'alpha'), (7, 'Orders only');"
            "INSERT INTO calendar_source (calendar_view_id, entity_key, start_field, end_field, color_field, "
            "filter_json, card_json) VALUES "
            "(1, 'people', 'start', NULL, NULL, NULL, NULL),"
            "(1, 'people', 'start', 'finish', NULL, NULL, NULL),"
            "(2, 'people', NULL, NULL, NULL, NULL, '[{\"field\":\"name\"}]'),"
            "(3, 'people', 'start', NULL, NULL, NULL, NULL),"
            "(4, 'people', 'start', NULL, NULL, NULL, NULL),"
            "(5, 'people', NULL, NULL, NULL, '{\"op\":\"and\",\"filters\":[{\"field\":\"a_b\"}]}', NULL),"
            "(6, 'people', NULL, NULL, 'status', NULL, NULL),"
            "(7, 'orders', 'start', NULL, NULL, NULL, NULL);"
            "INSERT INTO resource_rule (id, name, entity_key, start_field, status_field, filter_json) VALUES "
            "(1, 'Booking', 'people', 'start', NULL, NULL),"
            "(2, 'Capacity', 'rooms', 'start', NULL, NULL),"
            "(3, 'Usage', 'people', NULL, NULL, NULL),"
            "(4, 'Filtered', 'people', NULL, NULL, '[{\"field\":\"start\"}]'),"
            "(5, ' ', 'people', 'start', NULL, NULL);"
            "INSERT INTO resource_rule_item (rule_id, resource_entity_key, resource_field, usage_quantity_field, "
            "capacity_field) VALUES (2, 'people', NULL, NULL, 'seats'), (3, 'rooms', 'room_id', 'qty', 'seats'),"
            "(2, 'rooms', 'room_id', NULL, NULL);"));
    }
};

TEST_P(BuilderRepoImpactTest, ListsTheCalendarViewsAndResourceRulesThatUseIt) {
    const ImpactCase& c = GetParam();
    // The explicit conversions give both branches of the conditional the same type.
    const BuilderDeleteImpact impact = c.fieldName
                                           ? BuilderDeleteImpact(repo().fieldDeleteImpact(c.entityKey, *c.fieldName))
                                           : BuilderDeleteImpact(repo().entityDeleteImpact(c.entityKey));
    EXPECT_EQ(impact.calendarViews, c.calendarViews);
    EXPECT_EQ(impact.resourceRules, c.resourceRules);
    EXPECT_EQ(impact.hasImpact(), !c.calendarViews.isEmpty() || !c.resourceRules.isEmpty());
}

// The item rows show which entity owns a field name. A capacity field belongs to the item's
// resource: people.seats finds rule 2 and rooms.seats finds rule 3. The resource and usage fields
// belong to the rule's own entity: rule 3 is on people, so people.qty finds "Usage" while
// rooms.qty finds nothing. The field axb must not find the filter on a_b, as it would if the
// underscore acted as a LIKE wildcard.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderRepoImpactTest,
    ::testing::Values(ImpactCase{"entity",
                                 "people",
                                 std::nullopt,
                                 {"Shifts", "Visits", "Zeta", "alpha"},
                                 {"Booking", "Capacity", "Filtered", "Usage"}},
                      ImpactCase{"entityOnlyAsResource", "rooms", std::nullopt, {}, {"Capacity", "Usage"}},
                      ImpactCase{"unknownEntity", "nobody", std::nullopt, {}, {}},
                      ImpactCase{"startField", "people", QStringLiteral("start"), {"Visits"}, {"Booking", "Filtered"}},
                      ImpactCase{"endField", "people", QStringLiteral("finish"), {"Visits"}, {}},
                      ImpactCase{"colorField", "people", QStringLiteral("status"), {"alpha"}, {}},
                      ImpactCase{"fieldInCardJson", "people", QStringLiteral("name"), {"Shifts"}, {}},
                      ImpactCase{"fieldInFilterJson", "people", QStringLiteral("a_b"), {"Zeta"}, {}},
                      ImpactCase{"underscoreIsNoWildcard", "people", QStringLiteral("axb"), {}, {}},
                      ImpactCase{"capacityFieldOfResource", "people", QStringLiteral("seats"), {}, {"Capacity"}},
                      ImpactCase{"capacityFieldOfOtherResource", "rooms", QStringLiteral("seats"), {}, {"Usage"}},
                      ImpactCase{"resourceFieldOfBooking", "people", QStringLiteral("room_id"), {}, {"Usage"}},
                      ImpactCase{"usageFieldOfBooking", "people", QStringLiteral("qty"), {}, {"Usage"}},
                      ImpactCase{"resourceFieldOfOtherBooking", "rooms", QStringLiteral("room_id"), {}, {"Capacity"}},
                      ImpactCase{"usageFieldOfOtherEntity", "rooms", QStringLiteral("qty"), {}, {}},
                      ImpactCase{"fieldOfOtherEntity", "orders", QStringLiteral("start"), {"Orders only"}, {}}),
    [](const ::testing::TestParamInfo<ImpactCase>& info) { return std::string(info.param.name); });

// This uses the base fixture, which has neither group of tables. The queries must give an empty
// impact there and not fail on a missing table.
TEST_F(BuilderRepoTest, ImpactWithoutCalendarOrResourceTablesIsEmpty) {
    EXPECT_FALSE(repo().entityDeleteImpact(QStringLiteral("people")).hasImpact());
    EXPECT_FALSE(repo().fieldDeleteImpact(QStringLiteral("people"), QStringLiteral("start")).hasImpact());
}

}  // namespace
