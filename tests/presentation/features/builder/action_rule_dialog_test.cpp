/*
 * Drives the dialog that edits an action rule, which either inserts a row or deletes rows, through
 * its real widgets. Each test builds its dialog from the shared input, changes combos, rows and
 * buttons as a user would, and reads the unsaved state from form() and the saved one from
 * result(). A refused save leaves result() empty and the dialog open, so the same dialog can be
 * changed and saved again. The last two tests cover the size rule and the fit of the texts.
 */
#include "presentation/features/builder/action_rule_dialog.h"

#include "presentation/features/builder/action_field_expr_row.h"
#include "presentation/features/builder/delete_condition_source_row.h"
#include "support/gtest_printers.h"
#include "support/screen_look.h"
#include "support/utf8_text.h"
#include "builder_test_field_row.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace builder;

namespace {

EntityRow table(const char* key, const char* title, const char* pk = "id") {
    EntityRow row;
    row.entityKey = t(key);
    row.tableName = t(key);
    row.title = t(title);
    row.primaryKey = t(pk);
    return row;
}

// Setting the index from code does not emit activated, which Qt keeps for a user's choice, so it
// is emitted by hand. A value that is not in the list fails the test here, but the assertion
// leaves only this helper and the caller runs on.
void choose(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << qPrintable(value);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The two tables differ on purpose: the key of "lines" is "lid" while "notes" has "id", and both
// have a field "ref", so a switch between them can show what happens to same-named fields.
ActionRuleDialogInput input() {
    ActionRuleDialogInput in;
    in.tables = {table("lines", "Lines", "lid"), table("notes", "Notes")};
    // Any key other than "lines" gets the fields of "notes".
    in.fieldLoader = [](const QString& key) {
        if (key == t("lines")) return QList<FieldRow>{field("lid", "Id"), field("ref", "Order"), field("qty", "Qty")};
        return QList<FieldRow>{field("id", "Id"), field("ref", "Order"), field("text", "Text")};
    };
    in.currentFields = {field("code", "Code")};
    return in;
}

TEST(ActionRuleDialogTest, InsertFieldsAndTheirExpressions) {
    ActionRuleDialogInput in = input();
    in.prefill.insertTable = t("lines");
    // Stored for the key, which is not offered: kept and saved again.
    in.prefill.fieldExpressions = {{t("lid"), t("7")}, {t("qty"), t("2")}};
    ActionRuleDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    QStringList offered;
    for (const FieldRow& f : dialog.insertFields()) offered << f.name;
    // The primary key "lid" is left out, and the rest keep the loader's order, which the row
    // indexes below rely on.
    EXPECT_EQ(offered, (QStringList{t("ref"), t("qty")}));
    // The spaces around the title are there to be trimmed by the save.
    dialog.findChild<QLineEdit*>(t("actionRuleTitle"))->setText(t(" Add line "));
    dialog.save();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->label, t("Add line"));
    EXPECT_EQ(dialog.result()->fieldExpressions, in.prefill.fieldExpressions);

    // Clearing through a row removes the entry.
    ActionRuleDialog other(in, nullptr, QSize(1280, 800));
    other.show();
    const QList<ActionFieldExprRow*> rows = other.findChildren<ActionFieldExprRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows.at(0)->clearButton()->isEnabled()) << "ref has no expression";
    ASSERT_TRUE(rows.at(1)->clearButton()->isEnabled());
    rows.at(1)->clearButton()->click();
    // Lets work queued by the click finish before the form is read.
    QApplication::processEvents();
    EXPECT_EQ(other.form().fieldExpressions, (FieldExpressions{{t("lid"), t("7")}}));

    // Another insert table clears every expression, also of same-named fields.
    choose(other.findChild<QComboBox*>(t("actionRuleInsertTable")), t("notes"));
    // By now only the expression for "lid" is left. It has no row of its own, yet the change of
    // table must drop it too.
    EXPECT_TRUE(other.form().fieldExpressions.isEmpty());
    other.save();
    EXPECT_FALSE(other.result().has_value()) << "no expression: nothing happens";
    EXPECT_TRUE(other.isVisible());
}

TEST(ActionRuleDialogTest, DeleteConditionsAndSwitchingTheType) {
    ActionRuleDialogInput in = input();
    in.prefill.insertTable = t("lines");
    in.prefill.fieldExpressions = {{t("qty"), t("1")}};
    ActionRuleDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    choose(dialog.findChild<QComboBox*>(t("actionRuleKind")), t("delete"));
    dialog.save();
    // The filled insert part does not count once the kind is delete, so the save is refused.
    EXPECT_FALSE(dialog.result().has_value()) << "the delete part starts empty";
    choose(dialog.findChild<QComboBox*>(t("actionRuleDeleteTable")), t("notes"));
    EXPECT_EQ(dialog.form().conditionField, t("id")) << "the first field";
    auto* add = dialog.findChild<QPushButton*>(t("actionRuleAddCondition"));
    EXPECT_FALSE(add->isEnabled());
    // The source is set before the field is changed: choosing "ref" must keep it, as the enabled
    // button and the first half of the condition show.
    dialog.setConditionSource(t("{t}.\"id\""));
    choose(dialog.findChild<DeleteConditionSourceRow*>()->fieldCombo(), t("ref"));
    ASSERT_TRUE(add->isEnabled());
    add->click();
    // The row and the button are looked up again after each step, so the test does not depend on
    // the same widgets surviving an added condition.
    choose(dialog.findChild<DeleteConditionSourceRow*>()->fieldCombo(), t("text"));
    dialog.setConditionSource(t("{t}.\"code\""));
    dialog.findChild<QPushButton*>(t("actionRuleAddCondition"))->click();
    // The second condition is joined to the first with AND instead of replacing it.
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(t("actionRuleWhere"))->toPlainText(),
              t(R"("ref" = {t}."id" AND "text" = {t}."code")"));

    // Back to create and again to delete: each part kept its inputs.
    choose(dialog.findChild<QComboBox*>(t("actionRuleKind")), t("create"));
    EXPECT_EQ(dialog.form().fieldExpressions, (FieldExpressions{{t("qty"), t("1")}}));
    choose(dialog.findChild<QComboBox*>(t("actionRuleKind")), t("delete"));
    // The event and the kind are separate choices that share the value "delete": one says when the
    // rule runs, the other what it does.
    choose(dialog.findChild<QComboBox*>(t("actionRuleEvent")), t("delete"));
    dialog.save();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->event, t("delete"));
    EXPECT_EQ(dialog.result()->kind, t("delete"));
    EXPECT_EQ(dialog.result()->deleteTable, t("notes"));
    EXPECT_EQ(dialog.result()->deleteCondition, t(R"("ref" = {t}."id" AND "text" = {t}."code")"));
}

TEST(ActionRuleDialogTest, ARefusedExpressionKeepsTheDialogOpen) {
    ActionRuleDialogInput in = input();
    in.prefill.insertTable = t("lines");
    in.prefill.fieldExpressions = {{t("qty"), t("(SELECT")}};
    // Refuses whatever it is given. The expression is not empty, so the save gets as far as this
    // check and its message must reach the error label.
    in.check = [](const ActionRuleResult&) { return std::optional<QString>(t("Invalid expression: incomplete")); };
    ActionRuleDialog dialog(in, nullptr, QSize(1280, 800));
    dialog.show();
    dialog.save();
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_EQ(dialog.errorLabel()->text(), t("Invalid expression: incomplete"));
}

// A height is set when the window is narrow or low; the large one gets none. It is 62% of the
// window's height without the fraction: 900 gives 558 and 599 gives 371. For 480 that would be
// 297, and 320 is used instead. The width stops at 600, and a window of 320 still gets 300.
TEST(ActionRuleDialogTest, Size) {
    struct Case {
        QSize window;
        int width;
        std::optional<int> height;
    } cases[] = {
        {QSize(1280, 800), 600, std::nullopt},
        {QSize(500, 900), 440, 558},
        {QSize(320, 480), 300, 320},
        {QSize(900, 599), 600, 371},
    };
    for (const Case& c : cases) {
        const auto [width, height] = ActionRuleDialog::sizeFor(c.window);
        EXPECT_EQ(width, c.width) << c.window.width();
        EXPECT_EQ(height, c.height) << c.window.width();
    }
}

// The dialog in English and Russian, light and dark, over a large window and
// the app's smallest one, at its smallest size: nothing is cut, the field rows' buttons
// included. With BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(ActionRuleDialogLookTest, TextsFit) {
    forEachScreenLook([](const ScreenLook& look) {
        // The dialog stands over a window of the size it is laid out for.
        for (const char* kind : {"create", "delete"}) {
            for (const QSize window : {QSize(1280, 800), QSize(460, 620)}) {
                QWidget host;
                host.resize(window);
                host.show();
                // Both parts are filled whatever the kind, so the visible one always has content
                // to measure. The long expression puts the field row under pressure.
                ActionRuleDialogInput in = input();
                in.prefill.kind = t(kind);
                in.prefill.insertTable = t("lines");
                in.prefill.fieldExpressions = {{t("qty"), t("{t}.\"code\" || ' and a longer expression'")}};
                in.prefill.deleteTable = t("notes");
                in.prefill.deleteWhere = t("\"ref\" = {t}.\"id\"");
                ActionRuleDialog dialog(in, &host, window);
                dialog.show();
                // The events after this resize let the layout settle before anything is measured.
                dialog.resize(dialog.minimumSizeHint());
                QApplication::processEvents();
                // Look, kind and window width together keep the saved pictures from overwriting
                // each other.
                const std::string label = look.name() + "_" + kind + "_" + std::to_string(window.width());
                expectNothingCut(&dialog, label);
                // Shows that the translation is in force, since otherwise the Russian run would
                // measure English texts.
                if (look.russian) {
                    EXPECT_EQ(dialog.findChild<QComboBox*>(t("actionRuleEvent"))->itemText(1), t("При удалении"));
                }
                saveRender(&dialog, t("action_rule_dialog_") + QString::fromStdString(label));
            }
        }
    });
}

}  // namespace
