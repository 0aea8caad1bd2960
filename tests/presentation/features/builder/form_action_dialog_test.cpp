/*
 * Drives the form action dialog as a user would, through its named child widgets, its code pane
 * and submit(), and then reads the outcome. input() supplies a small schema, each test sets the
 * prefill before building a dialog from it, and a refused submit() leaves result() empty. The
 * reason for a refusal shows up in lastSnackText() or in the code pane's error label. The tests
 * move from the Settings pane to the code pane, then to which of the two wins, and end with the
 * layout in both languages and themes.
 */
#include "presentation/features/builder/form_action_dialog.h"

#include "presentation/features/builder/action_field_expr_row.h"
#include "presentation/features/builder/code_panel.h"
#include "support/gtest_printers.h"
#include "support/screen_look.h"
#include "support/utf8_text.h"
#include "builder_test_field_row.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace builder;

namespace {

// The key serves as both entityKey and tableName, so one text identifies the table in either role.
// The primary key defaults to "id"; "task" passes "tid", which shows that the key is found through
// primaryKey and not by a fixed name.
EntityRow table(const char* key, const char* title, const char* pk = "id") {
    EntityRow row;
    row.entityKey = t(key);
    row.tableName = t(key);
    row.title = t(title);
    row.primaryKey = t(pk);
    return row;
}

// QComboBox emits activated only for a choice made by the user, so setCurrentIndex alone would not
// reach slots connected to that signal; it is emitted by hand. A value that is not in the combo
// fails the test and leaves the selection as it was.
void choose(QComboBox* combo, const QVariant& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The dialog over a table with the fields total and note; tasks offer
// their key "tid", title and step.
FormActionDialogInput input() {
    FormActionDialogInput in;
    in.fields = {field("total", "Total"), field("note", "Note")};
    in.tables = {table("project", "Projects"), table("task", "Tasks", "tid")};
    // Only "task" has fields to load; any other key, "project" included, gives an empty list.
    in.fieldLoader = [](const QString& key) {
        if (key == t("task"))
            return QList<FieldRow>{field("tid", "Id"), field("title", "Title"), field("step", "Step")};
        return QList<FieldRow>{};
    };
    // A predictable id lets a test state the whole expected result: the label " Go " is trimmed
    // and gives "btn_Go_1".
    in.newActionId = [](const QString& label) { return t("btn_") + label.trimmed() + t("_1"); };
    return in;
}

TEST(FormActionDialogTest, FillFieldFromTheSettings) {
    FormActionDialogInput in = input();
    // The prefill has neither a label nor an action id, and the save button reads "Create". The
    // next test supplies both and gets "Save".
    in.prefill.targetField = t("total");
    FormActionDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    EXPECT_EQ(dialog.findChild<QPushButton*>(t("saveButton"))->text(), t("Create"));
    dialog.submit();
    EXPECT_FALSE(dialog.result().has_value()) << "no title";
    dialog.findChild<QLineEdit*>(t("formActionTitle"))->setText(t(" Go "));
    dialog.submit();
    EXPECT_FALSE(dialog.result().has_value()) << "no expression";
    // A missing expression refuses the save without a snack text, unlike the repeat and field
    // refusals of the next test.
    EXPECT_TRUE(dialog.lastSnackText().isEmpty());
    // Moves the target away from the prefilled "total", so the result shows that the choice in the
    // combo replaces the prefill.
    choose(dialog.findChild<QComboBox*>(t("formActionTarget")), t("note"));
    choose(dialog.findChild<QComboBox*>(t("formActionWidth")), 0.33);
    dialog.findChild<QCheckBox*>(t("formActionShow"))->setChecked(false);
    // The formula builder's result, as its button sets it.
    const_cast<FormActionForm&>(dialog.form()).expression = t("{t}.\"total\" || ''");
    dialog.submit();
    ASSERT_TRUE(dialog.result().has_value());
    FormActionResult expected;
    expected.actionId = t("btn_Go_1");
    expected.label = t("Go");
    expected.targetField = t("note");
    expected.expression = t("{t}.\"total\" || ''");
    expected.showInForm = false;
    expected.formWidth = 0.33;
    EXPECT_EQ(*dialog.result(), expected);
}

TEST(FormActionDialogTest, CreateRecordWithRepeat) {
    FormActionDialogInput in = input();
    in.prefill.label = t("Make");
    // Differs in case from what newActionId would make of the label "Make" ("btn_Make_1"), so the
    // check at the end proves that an existing id is kept and not generated again.
    in.prefill.actionId = t("btn_make_1");
    FormActionDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    EXPECT_EQ(dialog.findChild<QPushButton*>(t("saveButton"))->text(), t("Save"));
    choose(dialog.findChild<QComboBox*>(t("formActionKind")), int(FormActionKind::createRecord));
    dialog.submit();
    EXPECT_FALSE(dialog.result().has_value()) << "no table";
    // Choosing the table brings in its three fields. "tid" is the primary key and drops out, which
    // leaves two fields and two expression rows.
    choose(dialog.findChild<QComboBox*>(t("formActionTable")), t("task"));
    QStringList offered;
    for (const FieldRow& f : dialog.insertFields()) offered << f.name;
    EXPECT_EQ(offered, (QStringList{t("title"), t("step")})) << "the table's key is not offered";
    EXPECT_EQ(dialog.findChildren<ActionFieldExprRow*>().size(), 2);

    // Both the count and the field expressions are missing now. The count is reported first, and
    // the missing fields only once it is filled in, so each submit() below meets the next refusal
    // in that order.
    dialog.findChild<QCheckBox*>(t("formActionRepeat"))->setChecked(true);
    dialog.submit();
    EXPECT_EQ(dialog.lastSnackText(), t("Specify N for repeat."));
    // form() gives const access to the dialog's own form. Writing through the cast changes what
    // the next submit() reads, without opening the formula builder.
    const_cast<FormActionForm&>(dialog.form()).repeatCount = t("3");
    dialog.submit();
    EXPECT_EQ(dialog.lastSnackText(), t("create_record requires fields (create.fields)."));
    // "title" stays without an expression and is absent from the result, so one filled field out
    // of two is enough to save.
    const_cast<FormActionForm&>(dialog.form()).setExpression(t("step"), t("{i}"));
    dialog.submit();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->actionId, t("btn_make_1"));
    EXPECT_EQ(dialog.result()->kind, FormActionKind::createRecord);
    EXPECT_EQ(dialog.result()->createTable, t("task"));
    EXPECT_EQ(dialog.result()->repeatCount, t("3"));
    EXPECT_EQ(dialog.result()->fieldExpressions, (FieldExpressions{{t("step"), t("{i}")}}));
}

TEST(FormActionDialogTest, TheCodePaneAndTheCheck) {
    struct Case {
        const char* name;
        const char* code;
        // What the check callback answers in this case. With nullopt it has no objection, so an
        // expected error must come from the dialog's own validation of the code.
        std::optional<FormActionRefusal> refusal;
        const char* error;  // empty: the dialog closes
        // Compared only when the dialog closes; in the cases with an error the value is not read.
        bool showInForm;
    } cases[] = {
        {"hidden button", R"({"label":"Go","target_field":"note","expr":"1","show_in_form":false})", std::nullopt, "",
         false},
        {"no label", R"({"label":" "})", std::nullopt, "label is required.", true},
        {"fill without expression", R"({"expr":""})", std::nullopt, "update_field requires target_field and expr.",
         true},
        {"create without table", R"({"kind":"create_record","create":{}})", std::nullopt,
         "create_record requires a table (create.entity).", true},
        {"create with repeat and no fields", R"({"kind":"create_record","create":{"entity":"task","repeat_n":"2"}})",
         std::nullopt, "create_record requires fields (create.fields).", true},
        {"create into a table that does not exist", R"({"kind":"create_record","create":{"entity":"ghost"}})",
         FormActionRefusal{FormActionRefusal::Kind::unknownTable, {}},
         "create_record requires a table (create.entity).", true},
        {"a constant N above the limit",
         R"({"kind":"create_record","create":{"entity":"task","fields":{"step":"{i}"},"repeat_n":"5000"}})",
         FormActionRefusal{FormActionRefusal::Kind::repeatTooLarge, {}}, "N may be at most 1000.", true},
        {"SQL refused", R"({"expr":"(SELECT"})",
         FormActionRefusal{FormActionRefusal::Kind::sql, t("Invalid expression: x")}, "Invalid expression: x", true},
        {"not JSON", "{", std::nullopt, "JSON format error.", true},
        {"not an object", "[]", std::nullopt, "Code must be a JSON object.", true},
    };
    for (const Case& c : cases) {
        FormActionDialogInput in = input();
        // The Settings pane is filled in completely, because submit() checks it even when the code
        // was edited. The error seen is then the code's own: an empty "expr" in the code is
        // refused although the settings hold "2".
        in.prefill.label = t("Settings");
        in.prefill.targetField = t("total");
        in.prefill.expression = t("2");
        in.check = [&c](const FormActionResult&) { return c.refusal; };
        FormActionDialog dialog(in, nullptr, QSize(1280, 800));
        dialog.show();
        dialog.codePanel()->editor()->setPlainText(t(c.code));
        EXPECT_TRUE(dialog.codeEdited()) << c.name;
        dialog.submit();
        if (*c.error) {
            EXPECT_FALSE(dialog.result().has_value()) << c.name;
            EXPECT_EQ(dialog.codePanel()->errorLabel()->text(), t(c.error)) << c.name;
            // isVisibleTo asks whether the label would show whenever the dialog does, so the check
            // does not depend on the state of the dialog's window.
            EXPECT_TRUE(dialog.codePanel()->errorLabel()->isVisibleTo(&dialog)) << c.name;
        } else {
            ASSERT_TRUE(dialog.result().has_value()) << c.name;
            EXPECT_EQ(dialog.result()->showInForm, c.showInForm) << c.name;
            // The prefill says "total" and the code says "note": a value given in the code wins
            // over the settings.
            EXPECT_EQ(dialog.result()->targetField, t("note")) << c.name;
        }
    }
}

TEST(FormActionDialogTest, TheCodeFollowsTheSettingsUntilEdited) {
    FormActionDialogInput in = input();
    in.prefill.targetField = t("total");
    FormActionDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    choose(dialog.findChild<QComboBox*>(t("formActionWidth")), 0.5);
    EXPECT_TRUE(dialog.codePanel()->code().contains(t("\"form_width\": 0.5")));
    // Replacing the text counts as an edit. From here a change in the settings no longer rewrites
    // the code, so the width 0.25 chosen next does not appear in it.
    dialog.codePanel()->editor()->setPlainText(t(R"({"label":"Code","expr":"1"})"));
    choose(dialog.findChild<QComboBox*>(t("formActionWidth")), 0.25);
    EXPECT_EQ(dialog.codePanel()->code(), t(R"({"label":"Code","expr":"1"})"));
    // The Settings pane still gates: it has no title and no expression yet.
    dialog.submit();
    EXPECT_FALSE(dialog.result().has_value());
    // These two values only get the Settings pane past its check. The result takes the label
    // "Code" and the expression "1" from the code instead.
    dialog.findChild<QLineEdit*>(t("formActionTitle"))->setText(t("Settings"));
    const_cast<FormActionForm&>(dialog.form()).expression = t("9");
    dialog.submit();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->label, t("Code"));
    EXPECT_EQ(dialog.result()->expression, t("1"));
    EXPECT_EQ(dialog.result()->formWidth, 0.25) << "not in the code: the Settings value";
}

// The dialog over the app's smallest window in English and Russian, light
// and dark, wide and as tabs, at its smallest size: nothing is cut, the field rows' buttons included. With
// BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(FormActionDialogLookTest, TextsFit) {
    forEachScreenLook([](const ScreenLook& look) {
        // The app's smallest window on a large screen and on a small one.
        QWidget window;
        window.resize(460, 620);
        window.show();
        for (const QSize screen : {QSize(1280, 800), QSize(360, 640)}) {
            for (const FormActionKind kind : {FormActionKind::updateField, FormActionKind::createRecord}) {
                FormActionDialogInput in = input();
                in.prefill.kind = kind;
                in.prefill.targetField = t("total");
                in.prefill.expression = t("{t}.\"total\" * 2");
                in.prefill.createTable = t("task");
                // Gives "title" an expression and leaves "step" without one, so the create form is
                // measured with a filled and an empty row together.
                in.prefill.fieldExpressions = {{t("title"), t("{t}.\"note\" || ' ' || {i}")}};
                in.prefill.repeatCount = t("3");
                FormActionDialog dialog(in, &window, screen);
                dialog.show();
                // The smallest size the layout allows is where a text would be cut first. Pending
                // layout events have to run before the widths are measured.
                dialog.resize(dialog.minimumSizeHint());
                QApplication::processEvents();
                const std::string label = look.name() + (kind == FormActionKind::createRecord ? "_create_" : "_fill_") +
                                          std::to_string(screen.width());
                expectNothingCut(&dialog, label);
                // Proves that the translation is in effect; otherwise the Russian pass would
                // measure the English texts a second time.
                if (look.russian) {
                    EXPECT_EQ(dialog.findChild<QCheckBox*>(t("formActionRepeat"))->text(), t("Повторить N раз"));
                }
                saveRender(&dialog, t("form_action_dialog_") + QString::fromStdString(label));
            }
        }
    });
}

}  // namespace
