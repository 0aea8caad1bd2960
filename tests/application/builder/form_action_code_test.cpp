/*
 * Checks the ways between the three shapes of a form button: the settings form, its JSON code and
 * the finished result. buildActionCode writes a form as JSON, parseActionCode reads JSON over a
 * form and yields a result or an error, and fromForm makes the result without the JSON. checkForm
 * tells whether the form is complete, while newActionId and fillFieldJson supply a button's id and
 * its SQL step. The tests work on plain values and need no database.
 */
#include "application/builder/form_action_code.h"

#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Stands in for the id source that parseActionCode calls with the label. The id depends on the
// label alone, so expected results can be written down: Make gives btn_new_Make.
QString newId(const QString& label) { return t("btn_new_") + label; }

// The comparison is on the exact text, so key order, the two-blank indent and the explicit nulls
// are part of what is checked.
TEST(FormActionCodeTest, BuildWritesTheCodeObject) {
    FormActionForm fill;
    // The blanks around the label are trimmed on writing. No id is set, which gives "action_id":
    // null.
    fill.label = t(" Total ");
    fill.targetField = t("total");
    fill.expression = t("{t}.\"a\" * 2");
    fill.formWidth = 0.5;
    EXPECT_EQ(FormActionCode::buildActionCode(fill),
              t("{\n  \"action_id\": null,\n  \"label\": \"Total\",\n  \"kind\": \"update_field\",\n  "
                "\"target_field\": \"total\",\n  \"expr\": \"{t}.\\\"a\\\" * 2\",\n  \"create\": null,\n  "
                "\"show_in_form\": true,\n  \"form_width\": 0.5\n}"));

    FormActionForm create;
    create.actionId = t("btn_x_1");
    create.label = t("Make");
    create.kind = FormActionKind::createRecord;
    create.createTable = t("task");
    create.setExpression(t("title"), t("{i}"));
    // Set while repeatOn is still off, so repeat_n is written as null although the form holds a
    // count.
    create.repeatCount = t("3");
    create.showInForm = false;
    EXPECT_EQ(FormActionCode::buildActionCode(create),
              t("{\n  \"action_id\": \"btn_x_1\",\n  \"label\": \"Make\",\n  \"kind\": \"create_record\",\n  "
                "\"target_field\": null,\n  \"expr\": null,\n  \"create\": {\n    \"entity\": \"task\",\n    "
                "\"fields\": {\n      \"title\": \"{i}\"\n    },\n    \"repeat_n\": null\n  },\n  "
                "\"show_in_form\": false,\n  \"form_width\": null\n}"))
        << "the repeat count shows only while the switch is on";
    create.repeatOn = true;
    // The count is written as the text it was typed as, not as a JSON number.
    EXPECT_TRUE(FormActionCode::buildActionCode(create).contains(t("\"repeat_n\": \"3\"")));
}

TEST(FormActionCodeTest, ExpressionsKeepTheirPlace) {
    FormActionForm form;
    form.setExpression(t("a"), t("1"));
    form.setExpression(t("b"), t("2"));
    // Setting a name that is already there replaces its value in place, so a stays ahead of b.
    // After clearExpression the name is new again and goes to the end.
    form.setExpression(t("a"), t("3"));
    EXPECT_EQ(form.fieldExpressions, (FieldExpressions{{t("a"), t("3")}, {t("b"), t("2")}}));
    form.clearExpression(t("a"));
    form.setExpression(t("a"), t("4"));
    EXPECT_EQ(form.fieldExpressions, (FieldExpressions{{t("b"), t("2")}, {t("a"), t("4")}}));
    EXPECT_EQ(form.expressionOf(t("a")), t("4"));
    EXPECT_EQ(form.expressionOf(t("c")), std::nullopt);
}

TEST(FormActionCodeTest, ParseReadsTheCodeWithTheSettingsAsFallback) {
    // These values are the fallback for keys that the code leaves out. showInForm is false here
    // because a fresh form has it on, so a result that ignored the settings would show.
    FormActionForm settings;
    settings.label = t("Settings title");
    settings.targetField = t("total");
    settings.expression = t("1");
    settings.showInForm = false;
    settings.formWidth = 0.25;

    FormActionResult fill;
    // The settings have no id, so the id comes from newId with the final label, here the one from
    // the settings.
    fill.actionId = t("btn_new_Settings title");
    fill.label = t("Settings title");
    fill.targetField = t("total");
    fill.expression = t("1");
    fill.showInForm = false;
    fill.formWidth = 0.25;
    FormActionResult fillFromCode = fill;
    fillFromCode.actionId = t("mine");
    fillFromCode.label = t("Code title");
    fillFromCode.targetField = t("code");
    fillFromCode.expression = t("2");
    fillFromCode.showInForm = true;
    fillFromCode.formWidth = 1.0;
    // The target and expression of the settings stay in the result of a create button too, since
    // the code does not name them. Field values become text: null gives an empty text and 7 gives
    // "7".
    FormActionResult create;
    create.actionId = t("btn_new_Make");
    create.label = t("Make");
    create.kind = FormActionKind::createRecord;
    create.targetField = t("total");
    create.expression = t("1");
    create.createTable = t("ghost");
    create.fieldExpressions = {{t("a"), t("")}, {t("b"), t("7")}};
    create.showInForm = false;
    create.formWidth = 0.25;
    FormActionResult createRepeat = create;
    createRepeat.repeatCount = t("5");
    FormActionResult createWithoutFields = create;
    createWithoutFields.fieldExpressions = {};

    struct Case {
        const char* name;
        const char* code;
        // A key of the wrong type counts as absent, so "show_in_form":"true" falls back to the
        // settings. A blank text counts as given: {"target_field":""} is an error although the
        // settings have total.
        std::variant<FormActionResult, FormActionCodeError> expected;
    } cases[] = {
        {"empty object: everything from the settings", "{}", fill},
        {"every key from the code",
         R"({"action_id":"mine","label":" Code title ","kind":"update_field","target_field":"code","expr":"2",)"
         R"("show_in_form":true,"form_width":1})",
         fillFromCode},
        {"show_in_form as text and form_width as text are ignored", R"({"show_in_form":"true","form_width":"1"})",
         fill},
        {"an unknown kind is a fill", R"({"kind":"other"})", fill},
        {"create with a table that the dialog does not know still reads",
         R"({"label":"Make","kind":"create_record","create":{"entity":"ghost","fields":{"a":null,"b":7}}})", create},
        {"create with repeat and a field",
         R"({"label":"Make","kind":"create_record","create":{"entity":"ghost","fields":{"a":null,"b":7},"repeat_n":5}})",
         createRepeat},
        {"create without fields and without repeat",
         R"({"label":"Make","kind":"create_record","create":{"entity":"ghost","repeat_n":"  "}})",
         [&] {
             // A blank repeat count stays in the result as typed, yet it does not ask for fields
             // as the count "2" does in the next case.
             FormActionResult r = createWithoutFields;
             r.repeatCount = t("  ");
             return r;
         }()},
        {"create with repeat and only blank fields",
         R"({"label":"Make","kind":"create_record","create":{"entity":"t","fields":{"a":" "},"repeat_n":"2"}})",
         FormActionCodeError::createNeedsFields},
        {"create without a table", R"({"label":"Make","kind":"create_record","create":{"entity":" "}})",
         FormActionCodeError::createNeedsTable},
        {"create with create not an object", R"({"label":"Make","kind":"create_record","create":[]})",
         FormActionCodeError::createNeedsTable},
        {"fill without expression", R"({"expr":" "})", FormActionCodeError::updateNeedsTargetAndExpr},
        {"fill without target", R"({"target_field":""})", FormActionCodeError::updateNeedsTargetAndExpr},
        {"blank label", R"({"label":"  "})", FormActionCodeError::noLabel},
        {"not JSON", "{", FormActionCodeError::notJson},
        {"not an object", "3", FormActionCodeError::notObject},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormActionCode::parseActionCode(t(c.code), settings, newId), c.expected) << c.name;

    // A stored button keeps its id unless the code names another.
    settings.actionId = t("btn_old_1");
    const auto kept = FormActionCode::parseActionCode(t("{}"), settings, newId);
    // Must hold before std::get, which throws when the variant carries an error.
    ASSERT_TRUE(std::holds_alternative<FormActionResult>(kept));
    EXPECT_EQ(std::get<FormActionResult>(kept).actionId, t("btn_old_1"));
}

// One form is carried through all the states and each step builds on the last, so the order of the
// statements matters.
TEST(FormActionCodeTest, TheSettingsPaneChecks) {
    FormActionForm form;
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::incomplete) << "no title";
    form.label = t("Go");
    form.targetField = t("total");
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::incomplete) << "no expression";
    form.expression = t("  ");
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::incomplete) << "blank expression";
    form.expression = t("1");
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::passes);
    // The target and expression set above stay in the form but no longer count; a create button is
    // judged by its table and repeat settings.
    form.kind = FormActionKind::createRecord;
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::incomplete) << "no table";
    form.createTable = t("task");
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::passes) << "no fields without repeat";
    form.repeatOn = true;
    form.repeatCount = t(" ");
    // Both the count and the fields are missing here, and the count is reported first.
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::needsRepeatCount);
    form.repeatCount = t("3");
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::needsFields);
    form.setExpression(t("title"), t("{i}"));
    EXPECT_EQ(FormActionCode::checkForm(form), FormActionFormCheck::passes);

    const FormActionResult result = FormActionCode::fromForm(form, t("btn_go_1"));
    EXPECT_EQ(result.repeatCount, t("3"));
    form.repeatOn = false;
    EXPECT_EQ(FormActionCode::fromForm(form, t("x")).repeatCount, std::nullopt) << "only while the switch is on";
}

// The id is btn_, the label trimmed, in lower case and with its blank as an underscore, then the
// number. A label without usable characters leaves that part empty, as in btn__5. A taken id gets
// _2, then _3, until it is free.
TEST(FormActionCodeTest, NewIdsAreFreeAmongTheTablesActions) {
    EXPECT_EQ(FormActionCode::newActionId(t(" Send mail "), 1765800000123, {}), t("btn_send_mail_1765800000123"));
    EXPECT_EQ(FormActionCode::newActionId(t("!!!"), 5, {}), t("btn__5"));
    EXPECT_EQ(FormActionCode::newActionId(t("Go"), 5, {t("btn_go_5")}), t("btn_go_5_2"));
    EXPECT_EQ(FormActionCode::newActionId(t("Go"), 5, {t("btn_go_5"), t("btn_go_5_2")}), t("btn_go_5_3"));
}

TEST(FormActionCodeTest, FillFieldStepIsExact) {
    EntityRow table;
    // The quotes in the table name are doubled for SQL and then escaped for JSON. The key column
    // comes from primaryKey, so oid must appear in place of id.
    table.tableName = t("my \"orders\"");
    table.primaryKey = t("oid");
    EXPECT_EQ(
        FormActionCode::fillFieldJson(table, t("total"), t("{t}.\"price\" * {t}.\"qty\"")),
        t(R"([{"type":"sql","sql":"UPDATE \"my \"\"orders\"\"\" SET \"total\" = (:price * :qty\n) WHERE \"oid\" = :_id",)"
          R"("_target":"total","_expr":"{t}.\"price\" * {t}.\"qty\""}])"));
}

}  // namespace
