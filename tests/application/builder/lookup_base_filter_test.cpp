/*
 * Checks how a lookup's stored filter JSON turns into a list of rows plus a join word, and how
 * those go back to JSON. readStored gives the pair that storedJson takes, so several cases feed
 * one into the other and compare the exact text, which fixes key order and spacing as well.
 * codeJson and crossCodeJson give JSON values instead of text, and they mark an empty result with
 * null. The last test resolves typed display fields against a small tree of path nodes.
 */
#include "application/builder/lookup_base_filter.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

TEST(LookupBaseFilterTest, TheOrExampleOpensAsTwoRowsAndSavesBackUnchanged) {
    const QString stored = t(
        R"({"op":"or","items":[{"field":"self:status","op":"eq","value":"1"},{"field":"lookup:paid","op":"isNull"}]})");
    const BaseFilterSeeds read = LookupBaseFilter::readStored(stored);
    EXPECT_EQ(read.join, t("or"));
    // A seed holds field, prefix, operator and value in that order, so "self:status" is split at
    // the colon. isNull has no value, which is nullopt and not empty text.
    EXPECT_EQ(read.seeds, (QList<FilterSeed>{FilterSeed{t("status"), t("self"), t("eq"), t("1")},
                                             FilterSeed{t("paid"), t("lookup"), t("isNull"), std::nullopt}}));
    EXPECT_EQ(LookupBaseFilter::storedJson(read.seeds, read.join), stored);
}

TEST(LookupBaseFilterTest, AFieldWithoutPrefixIsReadAsTheLookupsAndSavedWithThePrefix) {
    const BaseFilterSeeds read =
        LookupBaseFilter::readStored(t(R"({"op":"and","items":[{"field":" paid ","op":"ne","value":0}]})"));
    ASSERT_EQ(read.seeds.size(), 1);
    // Reading normalises three things: the blanks around paid go, the missing prefix becomes
    // lookup, and the number 0 becomes the text "0". Saving therefore writes a string where the
    // input had a number.
    EXPECT_EQ(read.seeds[0], (FilterSeed{t("paid"), t("lookup"), t("ne"), t("0")}));
    EXPECT_EQ(LookupBaseFilter::storedJson(read.seeds, read.join),
              t(R"({"op":"and","items":[{"field":"lookup:paid","op":"ne","value":"0"}]})"));
}

TEST(LookupBaseFilterTest, ASingleConditionIsOneRowSavedAsAnAndGroup) {
    const BaseFilterSeeds read = LookupBaseFilter::readStored(t(R"({"field":"self:kind","op":"like","value":"a"})"));
    EXPECT_EQ(read.join, t("and"));
    EXPECT_EQ(read.seeds, (QList<FilterSeed>{FilterSeed{t("kind"), t("self"), t("like"), t("a")}}));
    EXPECT_EQ(LookupBaseFilter::storedJson(read.seeds, read.join),
              t(R"({"op":"and","items":[{"field":"self:kind","op":"like","value":"a"}]})"));
}

// Broken JSON, a JSON array, blank text and no text at all end alike: no rows, with the join still
// set to "and".
TEST(LookupBaseFilterTest, UnreadableTextGivesNoRows) {
    for (const auto& stored : {std::optional<QString>(t("not json")), std::optional<QString>(t("[1]")),
                               std::optional<QString>(t("  ")), std::optional<QString>()}) {
        const BaseFilterSeeds read = LookupBaseFilter::readStored(stored);
        EXPECT_TRUE(read.seeds.isEmpty());
        EXPECT_EQ(read.join, t("and"));
    }
}

TEST(LookupBaseFilterTest, AnEmptyEqValueIsStoredAsEmptyTextAndShownAsNull) {
    const QList<FilterSeed> seeds{FilterSeed{t("paid"), t("lookup"), t("eq"), t("")}};
    EXPECT_EQ(LookupBaseFilter::storedJson(seeds, t("and")),
              t(R"({"op":"and","items":[{"field":"lookup:paid","op":"eq","value":""}]})"));
    // The same seed differs by output: the stored text keeps "" while the code form turns it into
    // null.
    const MetaJson::Json code = LookupBaseFilter::codeJson(seeds, t("and"));
    EXPECT_TRUE(code["items"][0]["value"].is_null());
}

TEST(LookupBaseFilterTest, RowsWithoutFieldAreNotStored) {
    // A row needs both a field and an operator; the first lacks the field, the second the
    // operator. With no usable row left the result is nullopt or null, not a group with empty
    // items.
    const QList<FilterSeed> none{FilterSeed{QString(), t("lookup"), t("eq"), t("1")},
                                 FilterSeed{t("x"), t("self"), std::nullopt, t("1")}};
    EXPECT_EQ(LookupBaseFilter::storedJson(none, t("or")), std::nullopt);
    EXPECT_TRUE(LookupBaseFilter::codeJson(none, t("or")).is_null());
    QList<FilterSeed> some = none;
    // isNotNull takes no value, so the text given here must not reach the JSON.
    some << FilterSeed{t("y"), t("self"), t("isNotNull"), t("ignored")};
    EXPECT_EQ(LookupBaseFilter::storedJson(some, t("or")),
              t(R"({"op":"or","items":[{"field":"self:y","op":"isNotNull"}]})"));
}

TEST(LookupBaseFilterTest, RelationPairsShowOnlyWhenComplete) {
    EXPECT_TRUE(LookupBaseFilter::crossCodeJson({CrossFilterSeed{t("a"), std::nullopt}}, t("and")).is_null());
    const MetaJson::Json code =
        LookupBaseFilter::crossCodeJson({CrossFilterSeed{t("a"), t("b")}, CrossFilterSeed{}}, t("or"));
    EXPECT_EQ(code, MetaJson::Json::parse(R"({"op":"or","items":[{"source":"a","target":"b"}]})"));
}

PathNode node(const char* path, const char* labelPath, QList<PathNode> children = {}) {
    PathNode n;
    n.dottedPath = t(path);
    n.labelPath = t(labelPath);
    n.label = t(labelPath);
    n.setChildren(std::move(children));
    return n;
}

TEST(LookupBaseFilterTest, DisplayFieldsTakeThePathOfATypedLabel) {
    // Two nodes share the label "Customer → Name"; the nested customer.name comes first in the
    // tree and is the one expected.
    const QList<PathNode> nodes{node("name", "Name"), node("title", "Title"),
                                node("customer", "Customer", {node("customer.name", "Customer → Name")}),
                                node("other", "Customer → Name"), node("id_label", "ID"),
                                // A node without a label: its children's label paths start afresh.
                                node("blank", "", {node("blank.code", "Code")})};
    struct Case {
        const char* typed;
        const char* stored;
    };
    // Commas, bars and backslashes separate entries and blank pieces are dropped, so " , | "
    // leaves nothing and falls back to id. Typed "ID" stays as it is although the node id_label
    // carries that label, and text that matches no label passes through unchanged.
    for (const Case& c : {Case{"name, Customer → Name", "name|customer.name"}, Case{"", "id"}, Case{" , | ", "id"},
                          Case{"ID", "ID"}, Case{"title, id", "title|id"}, Case{"Title\\a.b", "title|a.b"},
                          Case{"unknown", "unknown"}, Case{"Code", "blank.code"}})
        EXPECT_EQ(LookupBaseFilter::normalizeLookupLabelWithLabels(t(c.typed), nodes), t(c.stored)) << c.typed;
}

}  // namespace
