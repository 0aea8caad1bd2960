/*
 * Checks how filter text from the grid becomes repository conditions, and which orders those
 * conditions select. The value test calls the parsers alone; the fixture tests pass a preset or
 * search text through the builders, run the result with repo().list and compare ids. Label filters
 * depend on the lookup metadata in the registry, which one test rewrites in place before it builds
 * its filters.
 */
#include "data/repositories/entity_repo_label_fixture.h"
#include "application/records/grid_filter_utils.h"

#include <gtest/gtest.h>

namespace {

using Json = MetaJson::Json;

class GridFilterTest : public LabelFixtureTest {
protected:
    void SetUp() override {
        // The base runs first because fields[0] and fields[2] are indexed at once, so the orders
        // entry must already hold three fields.
        LabelFixtureTest::SetUp();
        EntityMeta& orders = (*m_registry)[QStringLiteral("orders")];
        orders.fields[0].type = FieldType::Int;
        orders.fields[2].type = FieldType::Int;
    }
    const EntityMeta& orders() { return repo().meta(QStringLiteral("orders")); }

    // The ids of the orders the conditions select.
    QList<qint64> matching(const QList<FilterSpec>& conditions) {
        QList<qint64> ids;
        const PagedResult result = repo().list({QStringLiteral("id")}, QStringLiteral("orders"), AndFilter{conditions},
                                               SortSpec{QStringLiteral("id"), true});
        for (const auto row : result.rows) ids << *row.value(QStringLiteral("id")).asInteger();
        return ids;
    }
};

}  // namespace

TEST(GridFilterValueTest, ValuesAreTypedByFieldType) {
    struct Case {
        FieldType type;
        Json raw;
        FilterOp op;
        std::optional<Json> expected;
    };
    // No value means no filter, while an empty array is still a value: "x,y" has items but none
    // parses, giving [], and " , ," has no items, giving none. " -0x1f " is trimmed and read as
    // -(16 + 15) = -31. Like wraps "ab" as "%ab%" but leaves "ab%", which already has a wildcard.
    const Case cases[] = {
        {FieldType::Int, nullptr, FilterOp::Eq, std::nullopt},
        {FieldType::Text, 12, FilterOp::Like, Json(12)},
        {FieldType::Int, true, FilterOp::Eq, Json(true)},
        {FieldType::Int, "  ", FilterOp::Eq, std::nullopt},
        {FieldType::Int, " -0x1f ", FilterOp::Eq, Json(-31)},
        {FieldType::Int, "12.5", FilterOp::Eq, std::nullopt},
        {FieldType::Real, "1 234,5", FilterOp::Gt, Json(1234.5)},
        {FieldType::Real, "abc", FilterOp::Eq, std::nullopt},
        {FieldType::Bool, "Да", FilterOp::Eq, Json(1)},
        {FieldType::Bool, "FALSE", FilterOp::Eq, Json(0)},
        {FieldType::Bool, "yes", FilterOp::Eq, std::nullopt},
        {FieldType::Text, "ab%", FilterOp::Like, Json("ab%")},
        {FieldType::Text, "ab", FilterOp::Like, Json("%ab%")},
        {FieldType::Date, "2024-01-02", FilterOp::Eq, Json("2024-01-02")},
        {FieldType::Int, "1, x ,3", FilterOp::InList, Json::array({1, 3})},
        {FieldType::Int, "x,y", FilterOp::NotInList, Json::array()},
        {FieldType::Int, " , ,", FilterOp::InList, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseGridFilterValue(c.type, c.raw, c.op), c.expected) << c.raw.dump();
    }
    EXPECT_EQ(parseLookupIdValue(FieldType::Text, QStringLiteral("5")), std::nullopt);
    EXPECT_EQ(parseLookupIdValue(FieldType::Real, QStringLiteral(" 2,5")), Json(2.5));
}

TEST_F(GridFilterTest, PresetFiltersSelectTheRightRecords) {
    struct Case {
        const char* name;
        PresetFilter filter;
        QList<qint64> expected;
    };
    // Customer 2 is Borg, so "2" and "Borg" both lead to order 2. Order 3 has no customer: ne
    // "Acme" drops it, yet ne "Nobody" keeps it, since a label that matches nothing excludes
    // nothing. An unparsable value leaves the list unrestricted, unlike eq "Nobody", which selects
    // no order.
    const Case cases[] = {
        {"key typed as a number", {"customer_id", FilterOp::Eq, "2"}, {2}},
        {"label text", {"customer_id", FilterOp::Eq, "Borg"}, {2}},
        {"label part", {"customer_id", FilterOp::Like, "c"}, {1}},
        {"other label, empty lookups excluded", {"customer_id", FilterOp::Ne, "Acme"}, {2, 4}},
        {"no label matches", {"customer_id", FilterOp::Ne, "Nobody"}, {1, 2, 3, 4}},
        {"eq without match", {"customer_id", FilterOp::Eq, "Nobody"}, {}},
        {"typed key list", {"customer_id", FilterOp::InList, "1, x, 4"}, {1, 4}},
        {"key comparison", {"customer_id", FilterOp::Gte, "2"}, {2, 4}},
        {"empty lookup", {"customer_id", FilterOp::IsNull, nullptr}, {3}},
        {"plain text like", {"title", FilterOp::Like, "ir"}, {1}},
        {"unparsable value adds nothing", {"id", FilterOp::Eq, "x"}, {1, 2, 3, 4}},
        {"unknown field adds nothing", {"ghost", FilterOp::Eq, "x"}, {1, 2, 3, 4}},
        {"blank lookup value adds nothing", {"customer_id", FilterOp::Eq, " "}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const ViewPreset preset(1, QStringLiteral("orders"), QStringLiteral("p"), {}, {}, {c.filter});
        EXPECT_EQ(matching(buildGridPresetFilters(repo(), orders(), preset)), c.expected) << c.name;
    }
}

TEST_F(GridFilterTest, LabelAlternativesAndBlankLabelsAreSearched) {
    (*m_registry)[QStringLiteral("orders")].lookups[0].labelField = QStringLiteral(" name | city_id.name |");
    // "Lund" is found through the second alternative, city_id.name, despite the spaces and the
    // trailing | in the label field.
    const ViewPreset byCity(1, QStringLiteral("orders"), QStringLiteral("p"), {}, {},
                            {{"customer_id", FilterOp::Eq, "Lund"}});
    EXPECT_EQ(matching(buildGridPresetFilters(repo(), orders(), byCity)), QList<qint64>{2});

    (*m_registry)[QStringLiteral("orders")].lookups[0].labelField = QStringLiteral(" ");
    // With a blank label field there is no label to match, and the value 4 itself comes back as
    // the id.
    const SqlArgs byId = resolveLookupIds(repo(), orders().lookups[0], FilterOp::Eq, SqlValue(4));
    EXPECT_EQ(byId, SqlArgs{SqlValue(4)});
}

TEST_F(GridFilterTest, SearchTextFindsRecordsThroughTheirLookupLabels) {
    EXPECT_TRUE(buildLookupSearchFilters(repo(), {"customer_id"}, orders(), QStringLiteral("  ")).isEmpty());
    // title is no lookup and the repeated customer_id counts once, so one filter remains; " BOR "
    // is trimmed and finds Borg, id 2, regardless of case.
    const QList<FilterSpec> search =
        buildLookupSearchFilters(repo(), {"title", "customer_id", "customer_id"}, orders(), QStringLiteral(" BOR "));
    ASSERT_EQ(search.size(), 1);
    EXPECT_EQ(search.front(), (FilterSpec{"customer_id", FilterOp::InList, Json::array({2})}));

    // The lookup filter widens the text search instead of narrowing it: order 2 comes from
    // customer 2, order 4 from "far" in its title.
    const PagedResult found =
        repo().list({QStringLiteral("id")}, QStringLiteral("orders"), std::nullopt,
                    SortSpec{QStringLiteral("id"), true}, {QStringLiteral("title")}, search, QStringLiteral("far"));
    QList<qint64> ids;
    for (const auto row : found.rows) ids << *row.value(QStringLiteral("id")).asInteger();
    EXPECT_EQ(ids, (QList<qint64>{2, 4}));

    // A search that matches no label still yields a filter, with an empty list as its value.
    const QList<FilterSpec> none = buildLookupSearchFilters(repo(), {"customer_id"}, orders(), QStringLiteral("zzz"));
    EXPECT_EQ(none.front().value, Json::array());
}
