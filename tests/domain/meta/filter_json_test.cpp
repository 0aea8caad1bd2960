// The stored JSON forms of filters and presets, read leniently.
#include "domain/meta/fixed_preset.h"
#include "domain/meta/filter_group.h"

#include <gtest/gtest.h>

namespace {

MetaJson::Json json(const char* text) { return MetaJson::Json::parse(text); }

}  // namespace

// Compares the written text as well as the value read back, since the order of the keys is part of
// the stored form.
TEST(FilterJson, SpecsAndGroupsRoundTripInStoredOrder) {
    // The value list mixes an integer, a text, a null and a fraction, to show that elements keep
    // their own JSON types and are not turned into text.
    const FilterSpec condition{QStringLiteral("owner.name"), FilterOp::InList, json(R"([1, "b", null, 2.5])")};
    EXPECT_EQ(MetaJson::encode(condition.toJson()),
              QStringLiteral(R"({"field":"owner.name","op":"inList","value":[1,"b",null,2.5]})"));
    EXPECT_EQ(FilterSpec::fromJson(condition.toJson()), condition);

    // A filter without a value is written without the "value" key, not with a null.
    const FilterSpec noValue{QStringLiteral("x"), FilterOp::IsNotNull, std::nullopt};
    EXPECT_EQ(MetaJson::encode(noValue.toJson()), QStringLiteral(R"({"field":"x","op":"isNotNull"})"));

    const FilterGroup group{FilterGroupOp::Or, {condition, noValue}};
    EXPECT_EQ(MetaJson::encode(group.toJson()),
              QStringLiteral(R"({"op":"or","items":[{"field":"owner.name","op":"inList","value":[1,"b",null,2.5]},)"
                             R"({"field":"x","op":"isNotNull"}]})"));
    EXPECT_EQ(FilterGroup::fromJson(group.toJson()), group);
    // A single filter becomes a group of one joined by And, the form in which lone filters are
    // read by the group reader.
    EXPECT_EQ(FilterGroup::fromSpec(noValue), (FilterGroup{FilterGroupOp::And, {noValue}}));

    // 64-bit integers survive exactly.
    const FilterSpec big{QStringLiteral("id"), FilterOp::Eq, json("9007199254740993")};
    EXPECT_EQ(
        MetaJson::encode(*FilterSpec::fromJson(json(MetaJson::toUtf8(MetaJson::encode(big.toJson())).c_str()))->value),
        QStringLiteral("9007199254740993"));
}

// The same text goes through both readers. A lone filter is accepted by each, the group reader
// wrapping it, while an object with an "items" array is read as a group and gives no single
// filter.
TEST(FilterJson, LenientReading) {
    const FilterSpec aEq1{QStringLiteral("a"), FilterOp::Eq, json("1")};
    const FilterSpec aEq{QStringLiteral("a"), FilterOp::Eq, std::nullopt};
    // An unknown operator such as "between" reads as Eq, but a missing one rejects the filter, as
    // does a null field. A null value is the same as no value. Within a group, bad items are
    // dropped and the good ones kept; if none is left, there is no group. The group's own operator
    // is case-sensitive, so "OR" reads as And.
    const struct {
        const char* text;
        std::optional<FilterSpec> condition;
        std::optional<FilterGroup> group;
    } cases[] = {
        {R"({"field":"a","op":"eq","value":1})", aEq1, FilterGroup::fromSpec(aEq1)},
        {R"({"field":"a","op":"between"})", aEq, FilterGroup::fromSpec(aEq)},
        {R"({"field":"a","op":"eq","value":null})", aEq, FilterGroup::fromSpec(aEq)},
        {R"({"field":5,"op":"eq"})", FilterSpec{QStringLiteral("5"), FilterOp::Eq, {}},
         FilterGroup::fromSpec({QStringLiteral("5"), FilterOp::Eq, {}})},
        {R"({"field":"a"})", std::nullopt, std::nullopt},
        {R"({"field":null,"op":"eq"})", std::nullopt, std::nullopt},
        {R"([{"field":"a","op":"eq"}])", std::nullopt, std::nullopt},
        {R"("a")", std::nullopt, std::nullopt},
        {R"({"op":"OR","items":[{"field":"a","op":"eq"}]})", std::nullopt, FilterGroup{FilterGroupOp::And, {aEq}}},
        {R"({"op":"or","items":[{"field":"a","op":"eq"},3,{"op":"eq"}]})", std::nullopt,
         FilterGroup{FilterGroupOp::Or, {aEq}}},
        {R"({"items":[{"field":"a","op":"eq"}]})", std::nullopt, FilterGroup{FilterGroupOp::And, {aEq}}},
        {R"({"items":[]})", std::nullopt, std::nullopt},
        {R"({"op":"or","items":["x"]})", std::nullopt, std::nullopt},
        // Without an "items" array the object is one filter.
        {R"({"items":"x","field":"a","op":"eq"})", aEq, FilterGroup::fromSpec(aEq)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterSpec::fromJson(json(c.text)), c.condition) << c.text;
        EXPECT_EQ(FilterGroup::fromJson(json(c.text)), c.group) << c.text;
    }
}

// A preset needs a "columns" array, which may be empty. Totals are optional.
TEST(FilterJson, FixedPresets) {
    const FixedPreset preset{{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b")}};
    EXPECT_EQ(MetaJson::encode(preset.toJson()), QStringLiteral(R"({"columns":["a","b"],"totals":["b"]})"));
    EXPECT_EQ(FixedPreset::fromJson(preset.toJson()), preset);
    // Unknown keys such as "widths" are ignored, and totals of the wrong type read as an empty
    // list. Entries of "columns" all become text, so the null turns into a column called "null"
    // instead of being skipped.
    const struct {
        const char* text;
        std::optional<FixedPreset> expected;
    } cases[] = {
        {R"({"columns":[],"widths":{"a":3},"sort":{}})", FixedPreset{}},
        {R"({"columns":["a",1,null],"totals":{"a":1}})", FixedPreset{{"a", "1", "null"}, {}}},
        {R"({"columns":"a"})", std::nullopt},
        {R"({"totals":["a"]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedPreset::fromJson(json(c.text)), c.expected) << c.text;
}

TEST(MetaJsonText, ParseAndTextForms) {
    // Blank text, broken JSON and text after the end of the value all give none, with no
    // exception. Spaces around a complete value are accepted.
    EXPECT_EQ(MetaJson::parse(QString()), std::nullopt);
    EXPECT_EQ(MetaJson::parse(QStringLiteral(" \n\t")), std::nullopt);
    EXPECT_EQ(MetaJson::parse(QStringLiteral("[1,")), std::nullopt);
    EXPECT_EQ(MetaJson::parse(QStringLiteral("[1] x")), std::nullopt);
    EXPECT_EQ(MetaJson::parse(QStringLiteral(" [1] ")), json("[1]"));
    EXPECT_EQ(MetaJson::parse(QStringLiteral("\"é\"")), json("\"\xC3\xA9\""));
    // Builds arrays nested to a given depth: for 2 it gives [[]].
    const auto nested = [](int depth) { return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')); };
    EXPECT_TRUE(MetaJson::parse(nested(MetaJson::kMaxDepth)).has_value());
    // The limit is inclusive: kMaxDepth levels are read and one more is refused. The much deeper
    // text below must also end in a plain none, not in a crash.
    EXPECT_EQ(MetaJson::parse(nested(MetaJson::kMaxDepth + 1)), std::nullopt);
    EXPECT_EQ(MetaJson::parse(nested(100000)), std::nullopt);

    // Every element yields a text, so the list is as long as the array. Strings lose their quotes,
    // a nested object becomes its compact JSON, and null becomes the word "null".
    EXPECT_EQ(MetaJson::textList(json(R"(["a", 3, -1.5, true, null, {"k":[1]}, "é"])")),
              (QStringList{"a", "3", "-1.5", "true", "null", R"({"k":[1]})", "é"}));
    // An object is no list, and the answer is none, not an empty list.
    EXPECT_EQ(MetaJson::textList(json(R"({"a":1})")), std::nullopt);
    EXPECT_EQ(MetaJson::encodeList({QStringLiteral("a\"b"), QStringLiteral("ä")}),
              QStringLiteral("[\"a\\\"b\",\"ä\"]"));
}
