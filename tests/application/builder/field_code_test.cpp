/*
 * Checks the JSON code form of a field's settings in both directions. FieldCode::buildCode writes
 * an EditFieldSettings as an object, and FieldCode::parse reads text back against those settings,
 * giving either an EditFieldResult or a FieldCodeError. The parameterised suite starts from the
 * object written for settings(), changes one thing and looks at one outcome, so the untouched keys
 * keep their written values. The tests after it look at what is written: which values become null,
 * in what order the keys stand, and how EditFieldSettings::result shapes the same settings without
 * the code in between.
 */
#include "application/builder/field_code.h"

#include <gtest/gtest.h>

#include <functional>

using namespace builder;
using Json = MetaJson::Json;

namespace {

// A multiline text field with a computed formula, a lookup with one base
// condition, one relation pair and one trigger.
EditFieldSettings settings() {
    // No row count is set on this field, yet the tests expect 3 rows: EditFieldSettings::initial
    // has to supply them for the multiline field.
    FieldRow field;
    field.id = 7;
    field.entityKey = QStringLiteral("orders");
    field.name = QStringLiteral("note");
    field.label = QStringLiteral("Note");
    field.type = QStringLiteral("text_multiline");
    // False on purpose: the nullable cases put 1 and "true" into the code, and a reading that took
    // either for true would turn this value over.
    field.isNullable = false;
    // The width that has to come back when the code holds a text such as "0.5" in place of a
    // number.
    field.width = 0.4;
    field.displayFormat = QStringLiteral("link");
    LookupRow lookup;
    // The stored form has a bar between the names. The code object shows the same list as "name,
    // city", and the result goes back to the bar.
    lookup.labelField = QStringLiteral("name|city");
    BaseFilterSeeds base;
    // The parts are field, side, operator and value. isNull compares with nothing, so the value
    // stays empty and the written item {"field": "lookup:paid", "op": "isNull"} has no value key.
    base.seeds << FilterSeed{QStringLiteral("paid"), QStringLiteral("lookup"), QStringLiteral("isNull"), {}};
    CrossFilterSeeds cross;
    // Source first, then target: this pair is written as {"source": "customer", "target": "id"}.
    cross.seeds << CrossFilterSeed{QStringLiteral("customer"), QStringLiteral("id")};
    return EditFieldSettings::initial(field, lookup, QStringLiteral("{t}.\"a\" + 1"), base, cross,
                                      {TriggerRule{QStringLiteral("code"), QStringLiteral("'x'")}});
}

// One change of the code and its outcome. A case that expects a refusal sets error and may leave
// check null; an accepted case must set check, because the test calls it without asking whether it
// is there.
struct CodeCase {
    // Becomes the test's name unchanged, so it has to be unique and made of letters, digits and
    // underscores. The test also compares it with "currentInvalidNameAccepted", so renaming that
    // case switches off its special settings.
    const char* name;
    // Edits the code object the dialog wrote; a raw text replaces it.
    std::function<void(Json&)> edit;
    // For texts that no edit of an object can give, such as a JSON list or something that is not
    // JSON.
    std::optional<QString> raw;
    std::optional<FieldCodeError> error;
    std::function<void(const EditFieldResult&)> check;
};

class FieldCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Writes the settings as code, applies the case and parses the text against the same settings
// object. That object is more than a source: the cases expect it to supply the values the code
// lacks or spells wrongly, and to be what the type and the current name are compared with.
TEST_P(FieldCodeTest, ReadsEditedCode) {
    const CodeCase& c = GetParam();
    EditFieldSettings s = settings();
    // A new name with a blank is refused, as nameWithBlank shows; the name the field already has
    // must pass. It is set before buildCode so that the code and the settings agree on it,
    // otherwise it would count as a new name.
    if (std::string(c.name) == "currentInvalidNameAccepted") s.name = QStringLiteral("old name");
    Json code = FieldCode::buildCode(s);
    // A std::function made from nullptr tests as false, so such cases parse the code just as it
    // was written.
    if (c.edit) c.edit(code);
    const QString text = c.raw ? *c.raw : QString::fromStdString(code.dump(2));
    const FieldCodeParse parsed = FieldCode::parse(text, s, {});
    if (c.error) {
        EXPECT_EQ(parsed.error, c.error);
        // A refusal must not come with a half-read result.
        EXPECT_FALSE(parsed.result);
        return;
    }
    ASSERT_FALSE(parsed.error);
    // Fatal, because the line after it dereferences the optional.
    ASSERT_TRUE(parsed.result);
    c.check(*parsed.result);
}

// Values of the wrong JSON type leave the setting alone, while numbers are adapted: a ui_rows of
// 4.7 is cut to 4. Missing keys differ: label and ui_rows fall back to the settings, but a missing
// display_format means none. An empty formula removes the formula, and a blank default value
// becomes no value. For filters and triggers, null, an empty list or a list without a single
// object keeps the stored rows, whereas one usable item replaces them.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldCodeTest,
    ::testing::Values(
        CodeCase{"unchanged", nullptr, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) {
                     // Compares the whole round trip with what the settings give without any code,
                     // so a key lost or altered on the way shows here even if no other case looks
                     // at it.
                     EditFieldSettings s = settings();
                     EXPECT_EQ(r, s.result({}));
                 }},
        CodeCase{"nullableOneKeepsSwitch", [](Json& j) { j["nullable"] = 1; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_FALSE(r.nullable); }},
        CodeCase{"nullableTextTrueKeepsSwitch", [](Json& j) { j["nullable"] = "true"; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_FALSE(r.nullable); }},
        CodeCase{"readonlyJsonTrueTaken", [](Json& j) { j["readonly"] = true; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_TRUE(r.readonly); }},
        CodeCase{"widthOne", [](Json& j) { j["width"] = 1; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.width, 1.0); }},
        CodeCase{"widthTextKeepsStoredWidth", [](Json& j) { j["width"] = "0.5"; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.width, 0.4); }},
        CodeCase{"uiRowsCut", [](Json& j) { j["ui_rows"] = 4.7; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.uiRows, 4); }},
        CodeCase{"uiRowsMissingTakesSettingsRows", [](Json& j) { j.erase("ui_rows"); }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.uiRows, 3); }},
        CodeCase{"nameWithBlank", [](Json& j) { j["name"] = "my field"; }, std::nullopt, FieldCodeError::invalidName,
                 nullptr},
        CodeCase{"newValidName", [](Json& j) { j["name"] = " remark "; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.name, QStringLiteral("remark")); }},
        CodeCase{"currentInvalidNameAccepted", nullptr, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.name, QStringLiteral("old name")); }},
        CodeCase{"typeChanged", [](Json& j) { j["type"] = "int"; }, std::nullopt, FieldCodeError::typeChanged, nullptr},
        CodeCase{"labelBlank", [](Json& j) { j["label"] = "  "; }, std::nullopt, FieldCodeError::labelRequired,
                 nullptr},
        CodeCase{"labelMissingTakesSettings", [](Json& j) { j.erase("label"); }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.label, QStringLiteral("Note")); }},
        CodeCase{"jsonList", nullptr, QStringLiteral("[1, 2]"), FieldCodeError::notObject, nullptr},
        CodeCase{"notJson", nullptr, QStringLiteral("{name: note"), FieldCodeError::jsonFormat, nullptr},
        CodeCase{"emptyFormulaRemovesIt", [](Json& j) { j["formula"] = ""; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.computedFormula, std::nullopt); }},
        CodeCase{"formulaNumberInTextForm", [](Json& j) { j["formula"] = 42; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.computedFormula, QStringLiteral("42")); }},
        CodeCase{"displayFormatRemoved", [](Json& j) { j.erase("display_format"); }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.displayFormat, std::nullopt); }},
        CodeCase{"nullBaseFilterKeepsRows", [](Json& j) { j["base_filter"] = nullptr; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.baseFilters, settings().baseFilters); }},
        CodeCase{"baseFilterItemsWithoutObjectKeepsRows",
                 [](Json& j) { j["base_filter"] = Json::parse(R"({"op":"or","items":[1,"x"]})"); }, std::nullopt,
                 std::nullopt,
                 [](const EditFieldResult& r) {
                     // Neither 1 nor "x" is an object, so no row can be read and the stored ones
                     // stay.
                     EXPECT_EQ(r.baseFilters, settings().baseFilters);
                     // The join stays with its rows: the "or" in the code is not taken when its
                     // items are not.
                     EXPECT_EQ(r.baseJoin, QStringLiteral("and"));
                 }},
        CodeCase{"baseFilterFromCode",
                 [](Json& j) {
                     // The side and the field share one text, split at the colon: "self:status" is
                     // the field "status" on the side "self".
                     j["base_filter"] =
                         Json::parse(R"({"op":"or","items":[{"field":"self:status","op":"ne","value":2}]})");
                 },
                 std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) {
                     // The JSON number 2 arrives as the text "2", since a seed holds its value as
                     // text. The row stands in place of the stored "paid" row, not beside it.
                     EXPECT_EQ(r.baseFilters,
                               (QList<FilterSeed>{FilterSeed{QStringLiteral("status"), QStringLiteral("self"),
                                                             QStringLiteral("ne"), QStringLiteral("2")}}));
                     // With a usable item the join comes from the code too, in place of the stored
                     // "and".
                     EXPECT_EQ(r.baseJoin, QStringLiteral("or"));
                 }},
        CodeCase{"crossFilterFromCode",
                 [](Json& j) { j["cross_filter"] = Json::parse(R"({"items":[{"source":"a","target":"b"}]})"); },
                 std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) {
                     // The stored customer and id pair is replaced. The code gives no "op" here,
                     // and the items are read all the same.
                     EXPECT_EQ(r.crossFilters,
                               (QList<CrossFilterSeed>{CrossFilterSeed{QStringLiteral("a"), QStringLiteral("b")}}));
                 }},
        CodeCase{
            "triggersFromCode", [](Json& j) { j["triggers"] = Json::parse(R"([{"target":"total","expr":"1"}, 5])"); },
            std::nullopt, std::nullopt,
            [](const EditFieldResult& r) {
                // The 5 beside the object is skipped without refusing the list, and the stored
                // trigger for "code" is gone.
                EXPECT_EQ(r.triggers, (QList<TriggerRule>{TriggerRule{QStringLiteral("total"), QStringLiteral("1")}}));
            }},
        CodeCase{"emptyTriggerListKeepsRows", [](Json& j) { j["triggers"] = Json::array(); }, std::nullopt,
                 std::nullopt, [](const EditFieldResult& r) { EXPECT_EQ(r.triggers, settings().triggers); }},
        CodeCase{"defaultValueBlank", [](Json& j) { j["default_value"] = " "; }, std::nullopt, std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.defaultValue, std::nullopt); }},
        CodeCase{"labelFieldsNormalized", [](Json& j) { j["lookup_label_fields"] = "title, id"; }, std::nullopt,
                 std::nullopt,
                 [](const EditFieldResult& r) { EXPECT_EQ(r.lookupLabelFields, QStringLiteral("title|id")); }}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST(FieldCodeBuildTest, WritesTheSettingsWithTheirNullRules) {
    EditFieldSettings s = settings();
    // Set together with a default formula: the formula is written and this value comes out as
    // null.
    s.defaultValue = QStringLiteral("  x ");
    s.defaultExpr = QStringLiteral("date('now')");
    // A row with neither target nor expression is written as two nulls, not dropped, so a row that
    // was just added still shows in the code.
    s.triggers << TriggerRule{};
    const Json code = FieldCode::buildCode(s);
    // The raw string needs its own delimiter: the text holds a closing parenthesis followed by a
    // quote in "date('now')", which would end a plain R"(...)" early.
    const Json expected = Json::parse(R"json({
        "name": "note", "label": "Note", "type": "text_multiline", "nullable": false, "readonly": false,
        "hidden": false, "width": 0.4, "display_format": "link", "ui_rows": 3, "default_value": null,
        "default_expr": "date('now')", "lookup_label_fields": "name, city", "lookup_enable_search": false,
        "formula": "{t}.\"a\" + 1",
        "base_filter": {"op": "and", "items": [{"field": "lookup:paid", "op": "isNull"}]},
        "cross_filter": {"op": "and", "items": [{"source": "customer", "target": "id"}]},
        "triggers": [{"target": "code", "expr": "'x'"}, {"target": null, "expr": null}]})json");
    EXPECT_EQ(code, expected);
    // The key order is the dialog's.
    QStringList keys;
    // The expected order is not alphabetical, so this passes only while Json keeps its keys in the
    // order of insertion.
    for (auto it = code.begin(); it != code.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"name", "label", "type", "nullable", "readonly", "hidden", "width", "display_format",
                                 "ui_rows", "default_value", "default_expr", "lookup_label_fields",
                                 "lookup_enable_search", "formula", "base_filter", "cross_filter", "triggers"}));
    EXPECT_TRUE(FieldCode::codeText(s).startsWith(QStringLiteral("{\n  \"name\": \"note\",")));
}

// A field with no lookup, formula, filter or trigger. Settings that do not apply are written as
// null, but the label fields still get "id".
TEST(FieldCodeBuildTest, WithoutLookupTheSearchFlagIsNullAndTheLabelFieldsId) {
    FieldRow field;
    field.name = QStringLiteral("n");
    field.label = QStringLiteral("N");
    const EditFieldSettings s = EditFieldSettings::initial(field, std::nullopt, std::nullopt, {}, {}, {});
    const Json code = FieldCode::buildCode(s);
    // Indexing a const object cannot add a missing key, so these keys have to be present with a
    // null value rather than left out.
    EXPECT_TRUE(code["lookup_enable_search"].is_null());
    EXPECT_EQ(code["lookup_label_fields"], "id");
    EXPECT_TRUE(code["base_filter"].is_null());
    EXPECT_TRUE(code["cross_filter"].is_null());
    EXPECT_TRUE(code["ui_rows"].is_null());
}

// Checks the clean-up that EditFieldSettings::result makes on its own: of a default value and a
// default formula set together the formula stays and "5" is dropped, and the label loses its outer
// blanks.
TEST(FieldCodeBuildTest, SettingsResultDropsTheDefaultValueUnderADefaultFormula) {
    EditFieldSettings s = settings();
    s.defaultValue = QStringLiteral("5");
    s.defaultExpr = QStringLiteral("1 + 1");
    s.label = QStringLiteral("  Note  ");
    const EditFieldResult r = s.result({});
    EXPECT_EQ(r.defaultValue, std::nullopt);
    EXPECT_EQ(r.defaultExpr, QStringLiteral("1 + 1"));
    EXPECT_EQ(r.label, QStringLiteral("Note"));
    EXPECT_EQ(r.uiRows, 3);
    EXPECT_EQ(r.width, 0.4);
    EXPECT_EQ(r.lookupLabelFields, QStringLiteral("name|city"));
}

}  // namespace
