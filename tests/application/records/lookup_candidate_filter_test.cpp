/*
 * Checks which records a lookup field offers, and in what order, given the values of the order
 * being edited. Each table case sends a base filter group, cross filters and a record through
 * candidates() and compares the ids, sorted by name; the later tests cover a read that fails and
 * single self conditions. A self: condition is tested against the edited record, a lookup: or
 * unprefixed one against the candidates. Cross filters tie two fields of the record together
 * through the cities table.
 */
#include "application/records/lookup_candidate_filter.h"

#include "lookup_candidate_fixture.h"
#include "support/filter_group_json.h"

#include <gtest/gtest.h>

namespace {

// Field b holds a cities id, and aInB is the column or dotted path in that city's row that gives
// the value for field a. The resolver is fixed to cities, so b has to be a city field.
CrossFilterGroup cross(const char* a, const char* b, const char* aInB, FilterGroupOp op = FilterGroupOp::And) {
    return CrossFilterGroup{QLatin1String(a), QLatin1String(b), op,
                            BToAResolver{QStringLiteral("cities"), QStringLiteral("id"), QLatin1String(aInB)}};
}

// The row carries id 1 and just the values named; a self condition on a field left out sees null.
SqlRow order(std::initializer_list<std::pair<const char*, SqlValue>> values) {
    SqlRow row;
    row.set(QStringLiteral("id"), SqlValue(qint64(1)));
    for (const auto& [name, value] : values) row.set(QLatin1String(name), value);
    return row;
}

// field is the lookup whose candidates are listed, and record is the order being edited. expected
// is compared as a list, so it must follow name order, not id order.
struct FilterCase {
    const char* name;
    const char* field;
    const char* base;
    QList<CrossFilterGroup> cross;
    SqlRow record;
    QList<qint64> expected;
};

// Cities by name: Bergen 2, Lund 3, Malmo 4, Nowhere 6, Oslo 1, Turku 5.
// Countries by name: Finland 3, Norway 1, Sweden 2.
const QList<qint64> kAllCities{2, 3, 4, 6, 1, 5};
const QList<qint64> kAllCountries{3, 1, 2};
const SqlValue kOpen(QStringLiteral("open"));
const SqlValue kClosed(QStringLiteral("closed"));

}  // namespace

TEST_F(LookupCandidateTest, BaseFiltersAndCrossFiltersGiveTheCandidatesInOrder) {
    // country is A and city is B. Listing cities narrows them to the record's country; listing
    // countries goes the other way, so city 3, Lund, offers just country 2, Sweden.
    const CrossFilterGroup countryCity = cross("country", "city", "country");
    // Under and, a self condition that fails empties the list whatever the candidates hold. Under
    // or, one that holds admits every city, even past the cross filter on country 2; one that
    // fails restricts nothing when it stands alone, whereas candidate conditions that match no row
    // give an empty list. In the union case country 2 gives 3 and 4, "Lund" gives 3 again and
    // "Finland" gives 5, hence 3, 4, 5.
    const QList<FilterCase> cases{
        {"and: a self miss admits nothing",
         "city",
         R"({"op":"and","items":[{"field":"self:status","op":"eq","value":"open"},{"field":"active","op":"eq","value":1}]})",
         {},
         order({{"status", kClosed}}),
         {}},
        {"and: self hit, then the candidate condition",
         "city",
         R"({"op":"and","items":[{"field":"self:status","op":"eq","value":"open"},{"field":"lookup:active","op":"eq","value":1}]})",
         {},
         order({{"status", kOpen}}),
         {3, 4, 6, 1}},
        {"or: a self hit admits everything, the cross filter too",
         "city",
         R"({"op":"or","items":[{"field":"self:status","op":"eq","value":"open"},{"field":"lookup:active","op":"eq","value":1}]})",
         {countryCity},
         order({{"status", kOpen}, {"country", SqlValue(qint64(2))}}),
         kAllCities},
        {"or: self conditions only, none holds, restrict nothing",
         "city",
         R"({"op":"or","items":[{"field":"self:status","op":"eq","value":"open"}]})",
         {},
         order({{"status", kClosed}}),
         kAllCities},
        {"or: the union of candidate conditions, each once",
         "city",
         R"({"op":"or","items":[{"field":"country","op":"eq","value":2},{"field":"name","op":"eq","value":"Lund"},{"field":"country.name","op":"eq","value":"Finland"}]})",
         {},
         order({}),
         {3, 4, 5}},
        {"or: candidate conditions that match nothing",
         "city",
         R"({"op":"or","items":[{"field":"name","op":"eq","value":"Paris"}]})",
         {},
         order({}),
         {}},
        {"and: ne on country.name keeps cities without a country",
         "city",
         R"({"op":"and","items":[{"field":"country.name","op":"ne","value":"Norway"}]})",
         {},
         order({}),
         {3, 4, 6, 5}},
        {"and: eq on country.name",
         "city",
         R"({"op":"and","items":[{"field":"lookup:country.name","op":"eq","value":"Sweden"}]})",
         {},
         order({}),
         {3, 4}},
        {"or: ne on country.name",
         "city",
         R"({"op":"or","items":[{"field":"country.name","op":"ne","value":"Norway"}]})",
         {},
         order({}),
         {3, 4, 6, 5}},
        {"a real against non-numeric text: eq fails",
         "city",
         R"({"op":"and","items":[{"field":"self:rate","op":"eq","value":"abc"}]})",
         {},
         order({{"rate", SqlValue(2.5)}}),
         {}},
        {"a real against non-numeric text: ne holds",
         "city",
         R"({"op":"and","items":[{"field":"self:rate","op":"ne","value":"abc"}]})",
         {},
         order({{"rate", SqlValue(2.5)}}),
         kAllCities},
        {"a real against a comma decimal",
         "city",
         R"({"op":"and","items":[{"field":"self:rate","op":"eq","value":"2,5"}]})",
         {},
         order({{"rate", SqlValue(2.5)}}),
         kAllCities},
        {"a 0/1 flag matches \"1\"",
         "city",
         R"({"op":"and","items":[{"field":"self:flag","op":"eq","value":"1"}]})",
         {},
         order({{"flag", SqlValue(qint64(1))}}),
         kAllCities},
        {"a 0/1 flag does not match \"true\"",
         "city",
         R"({"op":"and","items":[{"field":"self:flag","op":"eq","value":"true"}]})",
         {},
         order({{"flag", SqlValue(qint64(1))}}),
         {}},
        {"a self condition through a lookup path",
         "city",
         R"({"op":"and","items":[{"field":"self:status_id.name","op":"eq","value":"open"}]})",
         {},
         order({{"status_id", SqlValue(qint64(1))}}),
         kAllCities},
        {"a self path that does not resolve sees null",
         "city",
         R"({"op":"and","items":[{"field":"self:status_id.name","op":"isNull"}]})",
         {},
         order({}),
         kAllCities},
        {"cross filter, B side: A empty restricts nothing", "city", "", {countryCity}, order({}), kAllCities},
        {"cross filter, B side: A set", "city", "", {countryCity}, order({{"country", SqlValue(qint64(2))}}), {3, 4}},
        {"cross filter, B side through a dotted path in B",
         "city",
         "",
         {cross("country_name", "city", "country.name")},
         order({{"country_name", SqlValue(QStringLiteral("Sweden"))}}),
         {3, 4}},
        {"cross filter, A side: B set offers the A record B names",
         "country",
         "",
         {countryCity},
         order({{"city", SqlValue(qint64(3))}}),
         {2}},
        {"cross filter, A side: B empty restricts nothing", "country", "", {countryCity}, order({}), kAllCountries},
        {"cross filter or: an A value that matches no B record admits nothing",
         "city",
         "",
         {cross("country", "city", "country", FilterGroupOp::Or)},
         order({{"country", SqlValue(qint64(99))}}),
         {}},
        {"cross filter or: the union over the groups",
         "city",
         "",
         {cross("country", "city", "country", FilterGroupOp::Or), cross("country_name", "city", "country.name")},
         order({{"country", SqlValue(qint64(3))}, {"country_name", SqlValue(QStringLiteral("Sweden"))}}),
         {3, 4, 5}},
        {"base filter and cross filter together",
         "city",
         R"({"op":"and","items":[{"field":"active","op":"eq","value":1}]})",
         {countryCity},
         order({{"country", SqlValue(qint64(1))}}),
         {1}},
    };
    // In the last case active keeps 3, 4, 6 and 1, and country 1 holds Bergen (2) and Oslo (1), so
    // both filters together leave 1. In the cross filter union, country 3 gives Turku (5) and
    // "Sweden" gives 3 and 4. A country of 99 admits nothing, while a missing country leaves the
    // list whole.
    for (const FilterCase& c : cases) {
        EXPECT_EQ(candidates(QLatin1String(c.field), c.record, group(c.base), c.cross), c.expected) << c.name;
    }
}

// The unknown column has to surface as an exception, because an empty list would look the same as
// a filter that no city meets.
TEST_F(LookupCandidateTest, AFilterOnAColumnTheTargetLacksFailsTheRead) {
    EXPECT_THROW(candidates(QStringLiteral("city"), order({}),
                            group(R"({"op":"and","items":[{"field":"no_such","op":"eq","value":1}]})")),
                 std::exception);
}

TEST_F(LookupCandidateTest, SelfConditionsFollowTheOperatorTable) {
    struct Case {
        const char* json;
        // Placed in the record's status field before the condition is tested.
        SqlValue v;
        bool holds;
    };
    // Null counts as a value of its own: ne null fails on it, while ne "x" and notInList hold. Two
    // numeric texts compare as numbers, so "9" is below "10", which text order would reverse. like
    // respects case, and a bare "%" does not match "open". inList needs an array: the plain string
    // "open" fails even against "open".
    const QList<Case> cases{
        {R"({"field":"self:status","op":"ne","value":null})", SqlValue(), false},
        {R"({"field":"self:status","op":"ne","value":"x"})", SqlValue(), true},
        {R"({"field":"self:status","op":"lt","value":"10"})", SqlValue(QStringLiteral("9")), true},
        {R"({"field":"self:status","op":"gte","value":"ten"})", SqlValue(QStringLiteral("9")), false},
        {R"({"field":"self:status","op":"like","value":"%pe%"})", kOpen, true},
        {R"({"field":"self:status","op":"like","value":"%PE%"})", kOpen, false},
        {R"({"field":"self:status","op":"like","value":"%"})", kOpen, false},
        {R"({"field":"self:status","op":"like","value":null})", SqlValue(), true},
        {R"({"field":"self:status","op":"inList","value":["open","closed"]})", kOpen, true},
        {R"({"field":"self:status","op":"inList","value":"open"})", kOpen, false},
        {R"({"field":"self:status","op":"notInList","value":["closed"]})", kOpen, true},
        {R"({"field":"self:status","op":"notInList","value":["open"]})", SqlValue(), true},
        {R"({"field":"self:status","op":"isNotNull"})", kOpen, true},
    };
    for (const Case& c : cases) {
        // Both results are dereferenced unchecked, so the json of a new case must parse and form a
        // condition.
        const FilterSpec spec = *FilterSpec::fromJson(*MetaJson::parse(QString::fromUtf8(c.json)));
        // Each case needs its own filter, because the record under test is handed over at
        // construction.
        LookupCandidateFilter filter(
            *m_repo, {m_registry->value(QStringLiteral("orders")), order({{"status", c.v}}), QStringLiteral("city"),
                      m_registry->value(QStringLiteral("cities")), std::nullopt});
        EXPECT_EQ(filter.matchesSelfFilter(spec), c.holds) << c.json;
    }
    // An unknown prefix such as other: stays part of the name, and the dots of a path are kept.
    EXPECT_EQ(LookupCandidateFilter::stripScope(QStringLiteral("self:a.b")), QStringLiteral("a.b"));
    EXPECT_EQ(LookupCandidateFilter::stripScope(QStringLiteral("lookup:a")), QStringLiteral("a"));
    EXPECT_EQ(LookupCandidateFilter::stripScope(QStringLiteral("other:a")), QStringLiteral("other:a"));
    EXPECT_TRUE(LookupCandidateFilter::isSelfScope(QStringLiteral("self:a")));
    // The prefix counts only at the start; a self: further in does not make the field a self
    // field.
    EXPECT_FALSE(LookupCandidateFilter::isSelfScope(QStringLiteral("lookup:self:a")));
}
