/*
 * Checks the two-way path between a rule's settings form and its JSON code. buildRuleCode writes a
 * form as text, parseRuleCode reads text back into a RuleResult or an error with the form as
 * fallback, and fromForm makes the same kind of result directly from the form. RuleForm itself
 * decides what survives a change of scope and how a stored row fills it. The tests need no files
 * or database.
 */
#include "application/builder/rule_code.h"

#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

RuleResult rule(const char* scope, std::optional<QString> field, QStringList excluded, const char* when,
                std::optional<QString> message, bool enabled) {
    return RuleResult{t(scope), std::move(field), std::move(excluded), t(when), std::move(message), enabled};
}

TEST(RuleCodeTest, BuildWritesEveryKeyInOrderWithTwoBlankIndent) {
    // enabled is not set in this form, yet the code shows true, so that is its default. The blanks
    // around the condition and the message are trimmed on output.
    RuleForm record;
    record.scope = t("record");
    record.excludedFields = {t("name"), t("note")};
    record.when = t("  {t}.\"closed\" = 1 ");
    record.message = t("  Closed. ");
    EXPECT_EQ(RuleCode::buildRuleCode(record),
              t("{\n  \"scope\": \"record\",\n  \"field\": null,\n  \"exclude_fields\": [\n    \"name\",\n    "
                "\"note\"\n  ],\n  \"when\": \"{t}.\\\"closed\\\" = 1\",\n  \"message\": \"Closed.\",\n  "
                "\"enabled\": true\n}"));

    // Exceptions kept under another scope are not shown; a blank message is null.
    RuleForm field = record;
    // The form is a copy of the record form, so it still holds the two exceptions when its scope
    // changes.
    field.setScope(t("field"));
    field.field = t("total");
    field.message = t("   ");
    field.enabled = false;
    EXPECT_EQ(RuleCode::buildRuleCode(field),
              t("{\n  \"scope\": \"field\",\n  \"field\": \"total\",\n  \"exclude_fields\": null,\n  \"when\": "
                "\"{t}.\\\"closed\\\" = 1\",\n  \"message\": null,\n  \"enabled\": false\n}"));
    // Neither setScope nor buildRuleCode clears the exceptions, so they are still in the form if
    // the scope goes back to record.
    EXPECT_EQ(field.excludedFields, (QStringList{t("name"), t("note")}));
}

TEST(RuleCodeTest, PickingAnotherScopeDropsTheField) {
    RuleForm form;
    form.setScope(t("field"));
    form.field = t("total");
    // Setting the scope it already has must not count as a change, or the chosen field would be
    // lost.
    form.setScope(t("field"));
    EXPECT_EQ(form.field, t("total"));
    form.setScope(t("delete"));
    EXPECT_FALSE(form.field.has_value());
}

TEST(RuleCodeTest, ParseReadsTheCodeWithTheSettingsAsFallback) {
    // These settings supply scope and enabled when the code leaves them out:
    // {"when":"x","enabled":false} becomes a disabled rule with scope delete. A value of the wrong
    // type, such as the text "false", counts as left out.
    RuleForm settings;
    settings.scope = t("delete");
    settings.enabled = true;
    struct Case {
        const char* name;
        const char* code;
        // Holds either the parsed rule or the reason for refusal, so one comparison covers both
        // outcomes. In the first case the scope is record, which keeps no field of its own: "code"
        // moves behind "total" in the exceptions and the field ends up empty.
        std::variant<RuleResult, RuleCodeError> expected;
    } cases[] = {
        {"record with a field: the field joins the exceptions, field_name none",
         R"({"scope":"record","field":"code","exclude_fields":["total"],"when":" x = 1 "})",
         rule("record", std::nullopt, {t("total"), t("code")}, "x = 1", std::nullopt, true)},
        {"record with a field already excepted is not added twice",
         R"({"scope":"record","field":"code","exclude_fields":["code"],"when":"x"})",
         rule("record", std::nullopt, {t("code")}, "x", std::nullopt, true)},
        {"delete with a field keeps it", R"({"scope":"delete","field":"code","when":"x","message":"  No. "})",
         rule("delete", t("code"), {}, "x", t("No."), true)},
        {"enabled as the text false is ignored", R"({"scope":"delete","when":"x","enabled":"false"})",
         rule("delete", std::nullopt, {}, "x", std::nullopt, true)},
        {"enabled as a boolean is read", R"({"when":"x","enabled":false})",
         rule("delete", std::nullopt, {}, "x", std::nullopt, false)},
        {"missing scope takes the settings scope, any other text is kept", R"({"scope":"audit","when":"x"})",
         rule("audit", std::nullopt, {}, "x", std::nullopt, true)},
        {"exceptions: nulls and blanks dropped, trimmed, duplicates kept",
         R"({"scope":"record","exclude_fields":[null," a ","",7,"a"],"when":"x"})",
         rule("record", std::nullopt, {t("a"), t("7"), t("a")}, "x", std::nullopt, true)},
        {"exclude_fields that is not a list", R"({"scope":"record","exclude_fields":"a","when":"x"})",
         rule("record", std::nullopt, {}, "x", std::nullopt, true)},
        {"missing when", R"({"scope":"delete"})", RuleCodeError::noCondition},
        {"blank when", R"({"scope":"delete","when":"   "})", RuleCodeError::noCondition},
        {"field scope without field", R"({"scope":"field","when":"x"})", RuleCodeError::noField},
        {"field scope with an empty field", R"({"scope":"field","field":"","when":"x"})", RuleCodeError::noField},
        {"not JSON", R"({"scope":)", RuleCodeError::notJson},
        {"not an object", R"(["when"])", RuleCodeError::notObject},
    };
    for (const Case& c : cases) EXPECT_EQ(RuleCode::parseRuleCode(t(c.code), settings), c.expected) << c.name;
}

TEST(RuleCodeTest, TheSettingsPaneGatesSaveAndGivesTheRule) {
    RuleForm form;
    EXPECT_FALSE(RuleCode::formPasses(form)) << "no condition";
    form.when = t("  x > 1 ");
    EXPECT_TRUE(RuleCode::formPasses(form));
    form.setScope(t("field"));
    EXPECT_FALSE(RuleCode::formPasses(form)) << "field scope without field";
    // An empty name is a set value and not nullopt, so formPasses must test for both.
    form.field = t("");
    EXPECT_FALSE(RuleCode::formPasses(form)) << "field scope with an empty name";
    form.field = t("total");
    form.message = t("  ");
    // fromForm keeps the exceptions under scope field, whereas buildRuleCode writes null for them
    // there.
    form.excludedFields = {t("total")};
    EXPECT_TRUE(RuleCode::formPasses(form));
    EXPECT_EQ(RuleCode::fromForm(form), rule("field", t("total"), {t("total")}, "x > 1", std::nullopt, true));
}

TEST(RuleCodeTest, ExcludedFieldsAreACompactArrayOrNone) {
    // An empty list gives nullopt and not the text "[]".
    EXPECT_EQ(RuleCode::excludedFieldsJson({}), std::nullopt);
    EXPECT_EQ(RuleCode::excludedFieldsJson({t("a"), t("b \"c\"")}), t(R"(["a","b \"c\""])"));
}

TEST(RuleCodeTest, AStoredRuleFillsTheForm) {
    RuleRow stored;
    stored.scope = t("record");
    stored.fieldName = t("code");
    stored.excludedFields = {t("code")};
    stored.whenExpr = t("x");
    stored.enabled = false;
    // The field name is dropped because the scope is record, but the stored exceptions are taken
    // over.
    const RuleForm form = RuleForm::initial(stored);
    EXPECT_EQ(form.scope, t("record"));
    EXPECT_FALSE(form.field.has_value()) << "the field is kept only for scope field";
    EXPECT_EQ(form.excludedFields, QStringList{t("code")});
    // The row has no message, which the form holds as empty text.
    EXPECT_EQ(form.message, QString());
    EXPECT_FALSE(form.enabled);
    // The same row under scope field now keeps its field name, so the scope alone decides.
    stored.scope = t("field");
    EXPECT_EQ(RuleForm::initial(stored).field, t("code"));
    // Without a stored row the form starts as an enabled rule for scope record.
    EXPECT_EQ(RuleForm::initial(std::nullopt).scope, t("record"));
    EXPECT_TRUE(RuleForm::initial(std::nullopt).enabled);
}

}  // namespace
