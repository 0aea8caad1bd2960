/*
 * Drives the real rule dialog and checks what it lets through, what ends up in the meta_rule table
 * and how its Settings pane and its code pane affect each other. Most tests go through create():
 * it stores the user's moves in the fake dialog provider and runs the page's create operation,
 * which calls askRule; that shows a dialog, plays the moves and returns the result to be stored.
 * The stored rows are then read back through an executor on the same open database. The last tests
 * build the dialog directly to check a refused condition, the choice between panes and tabs, and
 * whether texts fit.
 */
#include "presentation/features/builder/rule_dialog.h"

#include "application/builder/builder_page_state.h"
#include "application/builder/builder_repo.h"
#include "application/builder/builder_rule_ops.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "support/gtest_printers.h"
#include "support/screen_look.h"
#include "support/temp_dir_fixture.h"
#include "when_modal.h"
#include "support/utf8_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace builder;

namespace {

// Plays the user in a real rule dialog: `act` works on the open dialog, then
// the dialog's result (none when it stayed open) goes to the operation.
class DrivenRuleDialogs : public BuilderRulesDialogs {
public:
    // Has to be set before an operation asks for a rule, since askRule calls it without checking;
    // create() does that.
    std::function<void(RuleDialog&)> act;
    // The error under the code as it stood after the moves, or none when it was hidden. Kept here
    // because the dialog is gone by the time the test looks.
    std::optional<QString> codeError;
    bool stayedOpen = false;

    // The dialog is shown but not run modally, so the moves are played straight through and the
    // operation has its answer when this returns.
    std::optional<RuleResult> askRule(const RuleDialogInput& input) override {
        RuleDialog dialog(input, nullptr, QSize(1280, 800));
        dialog.show();
        act(dialog);
        QLabel* error = dialog.codePanel()->errorLabel();
        // isVisibleTo leaves aside whether the dialog itself is still shown. After a successful
        // save the dialog is hidden, and isVisible would then report each label in it as hidden
        // too.
        codeError = error->isVisibleTo(&dialog) ? std::optional<QString>(error->text()) : std::nullopt;
        stayedOpen = dialog.isVisible();
        return dialog.result();
    }
    // The remaining questions get a plain refusal, because the tests here do nothing but create
    // rules.
    bool confirmDeleteRule() override { return false; }
    std::optional<ActionRuleResult> askActionRule(const ActionRuleDialogInput&) override { return std::nullopt; }
    bool confirmDeleteActionRule() override { return false; }
    std::optional<FormActionResult> askFormAction(const FormActionDialogInput&) override { return std::nullopt; }
    bool confirmDeleteFormAction(const QString&) override { return false; }
};

void choose(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << qPrintable(value);
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
    // is sent by hand for code that listens to that signal.
    emit combo->activated(index);
}

// Writes into the editor itself and not through the panel's setCode, because a setCode write does
// not count as an edit and the code would go on following the settings.
void typeCode(RuleDialog& dialog, const QString& code) { dialog.codePanel()->editor()->setPlainText(code); }

// A rule dialog over an encrypted database with the table orders (fields
// code and total), through the page's rule operations.
class RuleDialogTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(t("rules.bq")));
        // The executor works on the same database object that the session gets below, so what the
        // page's operations write can be read back without opening the file again.
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        // The tables have to exist before the entity and its fields can be stored in them.
        MetaRepo(*m_exec).ensureSchema();
        BuilderRepo repo(*m_exec);
        repo.createEntity(t("orders"), t("orders"), t("Orders"), false);
        repo.createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        repo.createField(t("orders"), t("orders"), t("total"), t("Total"), t("real"), 1, false, false);
        sessions.set(std::make_shared<DbSession>(path(t("rules.bq")), 1, m_db));
        BuilderPageState::Environment env;
        env.sessions = &sessions;
        env.rulesDialogs = dialogs;
        m_state = std::make_unique<BuilderPageState>(env);
        // Comes after the session, the entity and the fields are in place; create() then relies on
        // there being a selected entity.
        m_state->reload();
    }
    void TearDown() override {
        // Released in the order of use: the page state holds a pointer to the sessions, and the
        // executor refers to the database that is disposed last.
        m_state.reset();
        m_exec.reset();
        m_db->dispose();
    }

    void create(std::function<void(RuleDialog&)> act) {
        dialogs->act = std::move(act);
        // The dialog and its moves run inside this call, so when create() returns the rule is
        // already stored or refused.
        BuilderRuleOps(*m_state).createRule(*m_state->selectedEntity());
    }
    // One text per rule in the form scope|field|exceptions|condition|message|enabled. In SQL,
    // joining with a NULL gives NULL for the whole text, so the columns that may be empty are
    // turned into the word NULL first. Ordering by id puts the newest rule last, which the tests
    // rely on when they take last().
    QStringList storedRules() {
        QStringList out;
        for (const SqlRow& row : m_exec->rawQuery(
                 t("SELECT scope || '|' || coalesce(field_name, 'NULL') || '|' || coalesce(excluded_fields, 'NULL') "
                   "|| '|' || when_expr || '|' || coalesce(message, 'NULL') || '|' || enabled AS r FROM meta_rule "
                   "ORDER BY id")))
            out << row.value(t("r")).toText();
        return out;
    }

    // Declared before the page state, which keeps a pointer to it, so it also outlives the state
    // on destruction.
    DbSessionProvider sessions;
    std::shared_ptr<DrivenRuleDialogs> dialogs = std::make_shared<DrivenRuleDialogs>();
    std::unique_ptr<BuilderPageState> m_state;
    std::unique_ptr<Sqlite3Executor> m_exec;

private:
    std::shared_ptr<SqliteDb> m_db;
};

// In the first case the scope is record, so the single field is not stored as such but joins the
// exceptions: total plus code gives ["total","code"] with the field NULL. The delete scope keeps
// its field. A rule is switched off by the JSON value false; the text "false" leaves it enabled as
// 1.
TEST_F(RuleDialogTest, EditedCodeIsStoredOrRefusedWithItsError) {
    struct Case {
        const char* name;
        const char* code;
        const char* stored;  // empty: nothing stored
        const char* error;   // empty: no error
    } cases[] = {
        {"record with a field", R"({"scope":"record","field":"code","exclude_fields":["total"],"when":"1 = 1"})",
         "record|NULL|[\"total\",\"code\"]|1 = 1|NULL|1", ""},
        {"delete with a field", R"({"scope":"delete","field":"code","when":"{t}.\"total\" > 2","message":"No"})",
         "delete|code|NULL|{t}.\"total\" > 2|No|1", ""},
        {"enabled false as text", R"({"scope":"delete","when":"1","enabled":"false"})", "delete|NULL|NULL|1|NULL|1",
         ""},
        {"enabled false", R"({"scope":"delete","when":"1","enabled":false})", "delete|NULL|NULL|1|NULL|0", ""},
        {"missing when", R"({"scope":"delete"})", "", "when is required."},
        {"field scope without field", R"({"scope":"field","when":"1"})", "", "field is required for scope=field."},
        {"not JSON", R"({"scope")", "", "JSON format error."},
        {"not an object", "[1]", "", "Rule code must be a JSON object."},
        {"condition the database refuses", R"({"scope":"delete","when":"{t}.\"nothing\" = 1"})", "",
         "Invalid expression: "},
        {"condition with a second statement", R"({"scope":"delete","when":"1); DELETE FROM orders; --"})", "",
         "Invalid expression: "},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the list read afterwards holds this case's rule or nothing.
        m_exec->rawUpdate(t("DELETE FROM meta_rule"));
        create([&](RuleDialog& dialog) {
            // The Settings pane's condition gates Save also for a rule from code.
            dialog.findChild<QPlainTextEdit*>(t("ruleWhen"))->setPlainText(t("1"));
            typeCode(dialog, t(c.code));
            EXPECT_TRUE(dialog.codeEdited()) << c.name;
            dialog.save();
        });
        EXPECT_EQ(storedRules(), *c.stored ? QStringList{t(c.stored)} : QStringList{}) << c.name;
        // The dialog must close exactly when a rule was stored; each refusal leaves it open with
        // the typed code.
        EXPECT_EQ(dialogs->stayedOpen, !*c.stored) << c.name;
        if (*c.error) {
            ASSERT_TRUE(dialogs->codeError.has_value()) << c.name;
            // Compared by its beginning, because after "Invalid expression: " the reason follows
            // and its wording is not fixed here.
            EXPECT_TRUE(dialogs->codeError->startsWith(t(c.error))) << c.name << " " << qPrintable(*dialogs->codeError);
        } else {
            EXPECT_FALSE(dialogs->codeError.has_value()) << c.name;
        }
    }
}

// The code holds a complete rule, but the condition in the Settings pane is empty, and that alone
// stops Save. The dialog stays open and shows nothing under the code.
TEST_F(RuleDialogTest, ACodeOnlyRuleWithoutASettingsConditionIsNotSaved) {
    create([](RuleDialog& dialog) {
        typeCode(dialog, t(R"({"scope":"delete","when":"1"})"));
        dialog.save();
    });
    EXPECT_TRUE(dialogs->stayedOpen);
    EXPECT_FALSE(dialogs->codeError.has_value()) << "no message";
    EXPECT_TRUE(storedRules().isEmpty());
}

TEST_F(RuleDialogTest, SettingsSaveAndTheCodeFollowsThemUntilEdited) {
    create([](RuleDialog& dialog) {
        choose(dialog.findChild<QComboBox*>(t("ruleScope")), t("field"));
        // The blanks at both ends are there on purpose: the code and the stored rule must have the
        // condition without them, just as the message below loses its own.
        dialog.findChild<QPlainTextEdit*>(t("ruleWhen"))->setPlainText(t(" {t}.\"total\" > 10 "));
        dialog.save();
        EXPECT_TRUE(dialog.isVisible()) << "scope field without a field";
        // Choosing a field is what rebuilds the code here, so the condition typed earlier can be
        // looked for in it afterwards.
        choose(dialog.findChild<QComboBox*>(t("ruleField")), t("total"));
        // Typed text reached the code with that rebuild.
        EXPECT_TRUE(dialog.codePanel()->code().contains(t(R"("field": "total")")));
        EXPECT_TRUE(dialog.codePanel()->code().contains(t(R"("when": "{t}.\"total\" > 10")")));
        dialog.findChild<QPlainTextEdit*>(t("ruleMessage"))->setPlainText(t(" Too big "));
        dialog.findChild<QCheckBox*>(t("ruleEnabled"))->setChecked(false);
        // Changes made in the Settings pane rewrite the code but must not count as edits of it, or
        // Save would take the rule from the code.
        EXPECT_FALSE(dialog.codeEdited());
        dialog.save();
    });
    EXPECT_EQ(storedRules(), QStringList{t("field|total|NULL|{t}.\"total\" > 10|Too big|0")});

    // Exceptions chosen under record edit stay with another scope.
    create([](RuleDialog& dialog) {
        // Armed before the button is clicked, since the field picker is modal and the click
        // returns only when it is closed.
        whenModal(t("multiFieldPickerDialog"), [](QWidget* picker) {
            auto* list = picker->findChild<QListWidget*>(t("multiFieldPickerList"));
            // Total (row 1) is checked before Code (row 0) to show that the exceptions keep the
            // order of choosing and not that of the list.
            list->item(1)->setCheckState(Qt::Checked);
            list->item(0)->setCheckState(Qt::Checked);
            picker->findChild<QPushButton*>(t("saveButton"))->click();
        });
        dialog.findChild<QPushButton*>(t("ruleSelectFields"))->click();
        const QList<QToolButton*> chips = dialog.findChildren<QToolButton*>(t("ruleExceptionChip"));
        ASSERT_EQ(chips.size(), 2);
        EXPECT_TRUE(chips.at(0)->text().startsWith(t("Total")));
        EXPECT_TRUE(dialog.codePanel()->code().contains(t("\"exclude_fields\": [\n    \"total\",\n    \"code\"\n  ]")));
        // A click on a chip takes its field out of the exceptions, so of total and code the code
        // is left.
        chips.at(0)->click();
        QApplication::processEvents();
        EXPECT_EQ(dialog.form().excludedFields, QStringList{t("code")});
        choose(dialog.findChild<QComboBox*>(t("ruleScope")), t("delete"));
        // The code shows null for the exceptions under the delete scope, while the form still
        // holds them. As the code was not edited, Save takes the form, and the stored rule has
        // ["code"].
        EXPECT_TRUE(dialog.codePanel()->code().contains(t(R"("exclude_fields": null)")));
        dialog.findChild<QPlainTextEdit*>(t("ruleWhen"))->setPlainText(t("1"));
        dialog.save();
    });
    EXPECT_EQ(storedRules().last(), t("delete|NULL|[\"code\"]|1|NULL|1"));

    // Once edited, the code no longer follows the Settings pane.
    create([](RuleDialog& dialog) {
        dialog.findChild<QPlainTextEdit*>(t("ruleWhen"))->setPlainText(t("2"));
        typeCode(dialog, t(R"({"scope":"delete","when":"3"})"));
        choose(dialog.findChild<QComboBox*>(t("ruleScope")), t("record"));
        EXPECT_EQ(dialog.codePanel()->code(), t(R"({"scope":"delete","when":"3"})"));
        // The settings now say record with condition 2 and the code says delete with condition 3.
        // The stored rule is the code's, because an edited code is what Save uses.
        dialog.save();
    });
    EXPECT_EQ(storedRules().last(), t("delete|NULL|NULL|3|NULL|1"));
}

TEST_F(RuleDialogTest, ARefusedConditionKeepsTheDialogOpenOnTheCodeTab) {
    RuleDialogInput input;
    input.checkCondition = [](const QString& condition) -> std::optional<QString> {
        if (condition == t("bad")) return t("Invalid expression: no");
        return std::nullopt;
    };
    // A screen 400 wide puts the panes into tabs, which the test needs in order to see Save switch
    // from Settings (0) to Code (1), where the error is shown.
    RuleDialog dialog(input, nullptr, QSize(400, 700));
    ASSERT_TRUE(dialog.split()->tabs());
    dialog.show();
    dialog.findChild<QPlainTextEdit*>(t("ruleWhen"))->setPlainText(t("bad"));
    dialog.save();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_EQ(dialog.codePanel()->errorLabel()->text(), t("Invalid expression: no"));
    EXPECT_EQ(dialog.split()->tabs()->currentIndex(), 1);
    // The next edit of the code clears the message.
    typeCode(dialog, t("{}"));
    EXPECT_FALSE(dialog.codePanel()->errorLabel()->isVisibleTo(&dialog));
}

// The panes stand side by side when both sides of the screen are at least 600, so 600 x 600 is
// still wide, while 599 x 900 and 1000 x 599 are not. The narrow sizes agree with a width of the
// screen less 72, held between 300 and 560, and a height of 62 percent, at least 320: 599 - 72 =
// 527 and 900 * 0.62 = 558.
TEST(RuleDialogLayoutTest, PanesAreTabsOnASmallScreen) {
    struct Case {
        QSize screen;
        QSize body;
        bool narrow;
    } cases[] = {
        {QSize(1280, 800), QSize(920, 560), false}, {QSize(600, 600), QSize(920, 560), false},
        {QSize(599, 900), QSize(527, 558), true},   {QSize(300, 400), QSize(300, 320), true},
        {QSize(1000, 599), QSize(560, 371), true},
    };
    for (const Case& c : cases) {
        const auto [body, narrow] = RuleDialog::layoutFor(c.screen);
        EXPECT_EQ(body, c.body) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(narrow, c.narrow) << c.screen.width() << "x" << c.screen.height();
    }
}

// The dialog over the app's smallest window in English and Russian, light
// and dark, wide and as tabs (the Settings and the Code tab), at its
// smallest size: nothing is cut. With
// BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(RuleDialogLookTest, TextsFit) {
    RuleDialogInput input;
    FieldRow code;
    code.name = t("code");
    code.label = t("Code");
    input.fields = {code};
    // A prefill with an exception, a condition and a message fills the panes, so that more than
    // empty inputs is measured.
    RuleRow prefill;
    prefill.scope = t("record");
    prefill.excludedFields = {t("code")};
    prefill.whenExpr = t("{t}.\"total\" > 10");
    prefill.message = t("Closed orders cannot be changed");
    input.prefill = prefill;
    forEachScreenLook([&](const ScreenLook& look) {
        // The app's smallest window on a large screen and on a small one.
        QWidget window;
        window.resize(460, 620);
        window.show();
        // The screen size is passed in and not taken from the real display: the first gives panes
        // side by side, the second tabs.
        for (const QSize screen : {QSize(1280, 800), QSize(360, 640)}) {
            RuleDialog dialog(input, &window, screen);
            dialog.show();
            // The smallest size the layout allows is where a text would be cut first.
            dialog.resize(dialog.minimumSizeHint());
            QApplication::processEvents();
            const std::string label = look.name() + "_" + std::to_string(screen.width());
            expectNothingCut(&dialog, label);
            if (look.russian) {
                // Shows that the translation is really in use; otherwise the Russian looks would
                // measure English texts.
                EXPECT_EQ(dialog.findChild<QComboBox*>(t("ruleScope"))->itemText(2), t("Запрет удаления записи"));
            }
            saveRender(&dialog, t("rule_dialog_") + QString::fromStdString(label));
            // Null when the panes stand side by side. With tabs the Code pane is hidden during the
            // first check and needs one of its own.
            if (QTabWidget* tabs = dialog.split()->tabs()) {
                tabs->setCurrentIndex(1);
                QApplication::processEvents();
                expectNothingCut(&dialog, label + "_code");
                saveRender(&dialog, t("rule_dialog_") + QString::fromStdString(label) + t("_code"));
            }
        }
    });
}

}  // namespace
