/*
 * Checks how the buttons of a form are stored, edited, deleted, checked and run. A button is two
 * rows under one action id: meta_form_action holds label, position and width, and meta_action
 * holds the steps as JSON, so both have to be written or removed together. The tests script the
 * dialog's answer, call BuilderFormActionOps with the project table selected, and compare the
 * stored rows. The last tests hand stored buttons to MetaActionRunner and look at the records they
 * change.
 */
#include "application/builder/builder_form_action_ops.h"

#include "application/actions/meta_action_runner.h"
#include "application/builder/builder_page_state.h"
#include "application/db/db_session_provider.h"
#include "builder_repo_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Answers the button dialogs in the user's place: `answer` sees what the
// dialog was given and returns what the user saved.
class ScriptedButtonDialogs : public BuilderRulesDialogs {
public:
    // An empty function stands for a user who cancels. A test may swap it between two operations,
    // since the page state shares this very object.
    std::function<std::optional<FormActionResult>(const FormActionDialogInput&)> answer;
    // Holds the latest input only. It stays set after a cancel, so a test can read the prefill of
    // a dialog that saved nothing.
    std::optional<FormActionDialogInput> shown;
    bool deleteAnswer = false;
    QStringList deleteAsked;

    // The rule dialogs answer as if cancelled, since these tests deal with buttons alone.
    std::optional<RuleResult> askRule(const RuleDialogInput&) override { return std::nullopt; }
    bool confirmDeleteRule() override { return false; }
    std::optional<ActionRuleResult> askActionRule(const ActionRuleDialogInput&) override { return std::nullopt; }
    bool confirmDeleteActionRule() override { return false; }
    std::optional<FormActionResult> askFormAction(const FormActionDialogInput& input) override {
        shown = input;
        return answer ? answer(input) : std::nullopt;
    }
    bool confirmDeleteFormAction(const QString& label) override {
        // Noted before the answer is given, so that a declined deletion also shows which label the
        // user was asked about.
        deleteAsked << label;
        return deleteAnswer;
    }
};

// Projects and tasks over an encrypted database opened as the session, the
// project table selected; a field at sort order 4.
class BuilderFormActionOpsTest : public BuilderRepoTest {
protected:
    BuilderFormActionOpsTest() : BuilderRepoTest(/*encrypted=*/true) {}

    // The order counts: tables, remembered selection and session must be in place before reload(),
    // which finds the page's content through them.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(t("project"), t("project"), t("Project"), false);
        // name is created first but sits at 4, and total at 2. So the first field by position is
        // total and the next free position is 5; several tests depend on these numbers.
        repo().createField(t("project"), t("project"), t("name"), t("Name"), t("text"), 4, false, false);
        repo().createField(t("project"), t("project"), t("total"), t("Total"), t("real"), 2, false, false);
        repo().createEntity(t("task"), t("task"), t("Task"), false);
        repo().createField(t("task"), t("task"), t("title"), t("Title"), t("text"), 0, false, false);
        repo().createField(t("task"), t("task"), t("step"), t("Step"), t("int"), 1, false, false);
        repo().createField(t("task"), t("task"), t("project"), t("Project"), t("int"), 2, false, false);
        // Makes the page open with project selected, which the assertion at the end of SetUp()
        // confirms.
        MetaRepo(exec()).setAppMeta(t("builder_last_entity_key"), t("project"));
        sessions.set(std::make_shared<DbSession>(path(t("buttons.db")), 1, dbHandle()));
        BuilderPageState::Environment env;
        // The environment gets a plain pointer, so the provider has to outlive the page state. It
        // does, as TearDown() resets the page state while the fixture's members still exist.
        env.sessions = &sessions;
        env.rulesDialogs = dialogs;
        m_state = std::make_unique<BuilderPageState>(env);
        m_state->reload();
        ASSERT_EQ(m_state->selectedEntityKey(), t("project"));
    }
    void TearDown() override {
        // The page state works on the database session, so it goes before the base class tears
        // down what its own SetUp() made.
        m_state.reset();
        BuilderRepoTest::TearDown();
    }

    BuilderFormActionOps ops() { return BuilderFormActionOps(*m_state); }
    // Dereferences the selection without asking, so a table must be selected; SetUp() asserts that
    // one is.
    EntityRow project() { return *m_state->selectedEntity(); }
    QList<EntityRow> tables() { return m_state->entities(); }
    // In SQL, joining text with NULL gives NULL, so without coalesce a button that has no width
    // would lose its whole line.
    QStringList buttons() {
        return column(
            t("SELECT action_id || '|' || label || '|' || sort_order || '|' || is_hidden || '|' || "
              "coalesce(form_width, 'NULL') FROM meta_form_action ORDER BY id"));
    }
    QStringList actions() {
        return column(
            t("SELECT action_id || '|' || event || '|' || coalesce(field_name, 'NULL') || '|' || sort_order "
              "|| '|' || actions_json FROM meta_action ORDER BY id"));
    }
    // Leaves `kind` at its default, and the tests count on that being the fill kind; create() has
    // to set its own.
    static FormActionResult fill(const char* id, const char* target, const char* expr) {
        FormActionResult r;
        r.actionId = t(id);
        r.label = t("Fill");
        r.targetField = t(target);
        r.expression = t(expr);
        return r;
    }
    // The repeat count is expression text and not a number, because it may be computed from the
    // record, as in `{t}."total" + 1`.
    static FormActionResult create(const char* id, const char* table, FieldExpressions fields,
                                   std::optional<QString> repeat) {
        FormActionResult r;
        r.actionId = t(id);
        r.label = t("Make");
        r.kind = FormActionKind::createRecord;
        r.createTable = t(table);
        r.fieldExpressions = std::move(fields);
        r.repeatCount = std::move(repeat);
        return r;
    }
    // Calls the static check directly on the connection, with no dialog involved and nothing
    // stored. An empty result means the button is accepted.
    std::optional<FormActionRefusal> check(const FormActionResult& result) {
        return BuilderFormActionOps::check(*dbHandle()->connection(), project(), tables(), result, nullptr);
    }

    DbSessionProvider sessions;
    std::shared_ptr<ScriptedButtonDialogs> dialogs = std::make_shared<ScriptedButtonDialogs>();
    std::unique_ptr<BuilderPageState> m_state;
};

// The button is stored at 5, one above the field name at 4, and showInForm false becomes is_hidden
// 1.
TEST_F(BuilderFormActionOpsTest, AFillFieldButtonIsTwoRowsWithTheExactStep) {
    dialogs->answer = [](const FormActionDialogInput& input) {
        FormActionResult r = fill("", "total", "{t}.\"total\" * 2");
        // The id comes from the generator in the dialog's input, so the test knows only its
        // beginning and reads the full id back from the table.
        r.actionId = input.newActionId(t("Double it"));
        r.label = t("Double it");
        r.formWidth = 0.5;
        r.showInForm = false;
        return r;
    };
    ops().addFormAction(project());
    ASSERT_TRUE(dialogs->shown.has_value());
    EXPECT_EQ(dialogs->shown->prefill.targetField, t("total")) << "the first field";
    EXPECT_EQ(dialogs->shown->prefill.kind, FormActionKind::updateField);
    EXPECT_EQ(dialogs->shown->tables, tables());
    const QString id = column(t("SELECT action_id FROM meta_form_action")).value(0);
    EXPECT_TRUE(id.startsWith(t("btn_double_it_"))) << qPrintable(id);
    // After the largest form position (the field at 4).
    EXPECT_EQ(buttons(), QStringList{id + t("|Double it|5|1|0.5")});
    // In the stored SQL `{t}."total"` has become the parameter `:total`. The expression stands in
    // brackets with a line break before the closing one, so a comment at its end cannot swallow
    // the WHERE. `_target` and `_expr` keep the field and the expression as the user gave them.
    EXPECT_EQ(
        actions(),
        QStringList{
            id +
            t(R"(|update|NULL|0|[{"type":"sql","sql":"UPDATE \"project\" SET \"total\" = (:total * 2\n) WHERE \"id\" = :_id","_target":"total","_expr":"{t}.\"total\" * 2"}])")});
    EXPECT_EQ(m_state->formActions().size(), 1) << "the page reloaded";
}

// An id is made of the title, the milliseconds and, when that is taken, a counter: Go at 42 gives
// btn_go_42, and once that is stored btn_go_42_2. The first button uses the fixed time 42, so the
// collision does not depend on the clock.
TEST_F(BuilderFormActionOpsTest, NewIdsMadeInOneMillisecondDoNotCollide) {
    dialogs->answer = [](const FormActionDialogInput& input) {
        FormActionResult r = fill("", "total", "1");
        // The same millisecond as a stored button of the same title.
        r.actionId = FormActionCode::newActionId(t("Go"), 42, {});
        EXPECT_EQ(input.newActionId(t("Go")).left(7), t("btn_go_"));
        return r;
    };
    ops().addFormAction(project());
    dialogs->answer = [](const FormActionDialogInput& input) {
        FormActionResult r = fill("", "total", "2");
        r.actionId = input.newActionId(t("Go"));
        return r;
    };
    ops().addFormAction(project());
    EXPECT_EQ(count(t("meta_form_action")), 2);
    EXPECT_EQ(count(t("meta_action")), 2);

    // The generator itself, given the ids taken.
    QSet<QString> taken;
    for (const QString& id : column(t("SELECT action_id FROM meta_action"))) taken.insert(id);
    EXPECT_EQ(FormActionCode::newActionId(t("Go"), 42, taken), t("btn_go_42_2"));
}

// The trigger refuses the steps, so finding no button row shows that this write was undone with
// them. The unchanged meta_version shows that a failed save leaves no stamp either.
TEST_F(BuilderFormActionOpsTest, AFailingSecondWriteLeavesNoButtonWithoutSteps) {
    letFileTriggersRun(*exec().connection());
    run(t("CREATE TRIGGER refuse BEFORE INSERT ON meta_action BEGIN SELECT RAISE(ABORT, 'no steps'); END"));
    const std::optional<QString> before = MetaRepo(exec()).getAppMeta(t("meta_version"));
    dialogs->answer = [](const FormActionDialogInput&) { return fill("btn_a_1", "total", "1"); };
    ops().addFormAction(project());
    ASSERT_TRUE(m_state->error().has_value());
    EXPECT_TRUE(m_state->error()->contains(t("no steps")));
    EXPECT_EQ(count(t("meta_form_action")), 0);
    EXPECT_EQ(MetaRepo(exec()).getAppMeta(t("meta_version")), before);
}

// Follows three buttons through the edit dialog: one that creates records, one that fills a field,
// and one whose steps cannot be read. First come cancelled edits that only look at the prefill,
// then two that save.
TEST_F(BuilderFormActionOpsTest, EditOpensFromTheStoredStepsAndKeepsTheSortOrder) {
    BuilderRepo r = repo();
    r.upsertFormAction(t("project"), t("btn_make_1"), t("Make"), 9, false, 0.33);
    // The steps come from the builder's own functions and not from literal JSON, so the test fails
    // when what they write and what the edit dialog reads drift apart.
    r.upsertActionRule(
        t("project"), t("btn_make_1"), t("update"),
        ActionStepJson::buildCreateActionJson({{t("title"), t("{i}")}}, t("3"), r, project(), tables(), t("task")));
    r.upsertFormAction(t("project"), t("btn_fill_1"), t("Fill"), 3, true, std::nullopt);
    r.upsertActionRule(t("project"), t("btn_fill_1"), t("update"),
                       FormActionCode::fillFieldJson(project(), t("name"), t("upper({t}.\"name\")")));
    r.upsertFormAction(t("project"), t("btn_broken_1"), t("Broken"), 4, true, std::nullopt);
    // The repository takes the steps as plain text, so this unreadable value gets past the check
    // that a save from the dialog would go through.
    r.upsertActionRule(t("project"), t("btn_broken_1"), t("update"), t("not json"));
    m_state->selectEntity(t("project"));
    const QList<FormActionRow> stored = m_state->formActions();
    ASSERT_EQ(stored.size(), 3);
    // ADD_FAILURE marks the test as failed but does not leave the lambda, so an empty row has to
    // be returned after it.
    const auto button = [&](const char* id) {
        for (const FormActionRow& b : stored)
            if (b.actionId == t(id)) return b;
        ADD_FAILURE() << id;
        return FormActionRow{};
    };

    // With no answer the edits are cancelled, so the prefills can be read one after another while
    // the stored rows stay as they are.
    dialogs->answer = nullptr;
    ops().editFormAction(project(), button("btn_make_1"));
    FormActionForm expected;
    expected.actionId = t("btn_make_1");
    expected.label = t("Make");
    expected.kind = FormActionKind::createRecord;
    expected.targetField = t("total");
    expected.showInForm = false;
    expected.formWidth = 0.33;
    expected.createTable = t("task");
    expected.fieldExpressions = {{t("title"), t("{i}")}};
    expected.repeatOn = true;
    expected.repeatCount = t("3");
    EXPECT_EQ(dialogs->shown->prefill.kind, expected.kind);
    EXPECT_EQ(dialogs->shown->prefill.createTable, expected.createTable);
    EXPECT_EQ(dialogs->shown->prefill.fieldExpressions, expected.fieldExpressions);
    EXPECT_EQ(dialogs->shown->prefill.repeatCount, expected.repeatCount);
    EXPECT_TRUE(dialogs->shown->prefill.repeatOn);
    EXPECT_FALSE(dialogs->shown->prefill.showInForm);
    EXPECT_EQ(dialogs->shown->prefill.formWidth, 0.33);
    EXPECT_EQ(dialogs->shown->prefill.actionId, t("btn_make_1"));

    ops().editFormAction(project(), button("btn_fill_1"));
    EXPECT_EQ(dialogs->shown->prefill.kind, FormActionKind::updateField);
    EXPECT_EQ(dialogs->shown->prefill.targetField, t("name"));
    EXPECT_EQ(dialogs->shown->prefill.expression, t("upper({t}.\"name\")"));

    // Unreadable steps: a fill button on the first field, no expression.
    ops().editFormAction(project(), button("btn_broken_1"));
    EXPECT_EQ(dialogs->shown->prefill.kind, FormActionKind::updateField);
    EXPECT_EQ(dialogs->shown->prefill.targetField, t("total"));
    EXPECT_EQ(dialogs->shown->prefill.expression, std::nullopt);
    EXPECT_EQ(dialogs->shown->prefill.label, t("Broken"));

    // Saving keeps the row's sort order; a new id stores a second button.
    dialogs->answer = [](const FormActionDialogInput&) { return fill("btn_fill_1", "total", "7"); };
    // The answer carries the id of the edited button, so its row is updated: it stays at 3 and now
    // fills total with 7 instead of name.
    ops().editFormAction(project(), button("btn_fill_1"));
    dialogs->answer = [](const FormActionDialogInput&) { return fill("btn_other", "total", "8"); };
    // Here the answer has another id. btn_broken_1 remains, and btn_other is stored beside it at
    // the same position 4, which is why the query below also sorts by id.
    ops().editFormAction(project(), button("btn_broken_1"));
    EXPECT_EQ(column(t("SELECT action_id || ':' || sort_order FROM meta_form_action ORDER BY sort_order, id")),
              (QStringList{t("btn_fill_1:3"), t("btn_broken_1:4"), t("btn_other:4"), t("btn_make_1:9")}));
    EXPECT_EQ(scalar(t("SELECT actions_json FROM meta_action WHERE action_id = 'btn_fill_1'")).toText(),
              FormActionCode::fillFieldJson(project(), t("total"), t("7")));
}

// Declining leaves the button in place; agreeing removes it together with its steps and reloads
// the page. Both calls can use the same row, as it was copied before the first one.
TEST_F(BuilderFormActionOpsTest, DeleteAsksAndRemovesBothRows) {
    repo().upsertFormAction(t("project"), t("btn_a"), t("Send"), 1, true, std::nullopt);
    repo().upsertActionRule(t("project"), t("btn_a"), t("update"), t("[]"));
    m_state->selectEntity(t("project"));
    const FormActionRow button = m_state->formActions().front();
    dialogs->deleteAnswer = false;
    ops().deleteFormAction(project(), button);
    EXPECT_EQ(dialogs->deleteAsked, QStringList{t("Send")});
    EXPECT_EQ(count(t("meta_form_action")), 1);
    dialogs->deleteAnswer = true;
    ops().deleteFormAction(project(), button);
    EXPECT_EQ(count(t("meta_form_action")), 0);
    EXPECT_EQ(count(t("meta_action")), 0);
    EXPECT_TRUE(m_state->formActions().isEmpty());
}

TEST_F(BuilderFormActionOpsTest, TheCheckRefusesWhatWouldNotRunAsStored) {
    using Kind = FormActionRefusal::Kind;
    // A constant count is compared with the limit at once, blanks around it ignored: 1000 passes
    // and " 1001 " is refused. A computed count such as total + 1 depends on the record, so it is
    // accepted here. An empty field expression, as for step, is accepted too.
    struct Case {
        const char* name;
        FormActionResult result;
        // No value means that the check has to accept the button.
        std::optional<Kind> refusal;
    } cases[] = {
        {"fill expression over the record", fill("a", "total", "{t}.\"total\" + length({t}.\"name\")"), std::nullopt},
        {"fill expression calling an unknown function", fill("a", "total", "no_such_function({t}.\"total\")"),
         Kind::sql},
        {"fill expression closing the statement", fill("a", "total", "1 WHERE 0; DELETE FROM project; --"), Kind::sql},
        {"fill of a column that does not exist", fill("a", "gone", "1"), Kind::sql},
        {"create with fields and a computed count",
         create("b", "task", {{t("title"), t("{t}.\"name\" || {i}")}, {t("step"), t("")}}, t("{t}.\"total\" + 1")),
         std::nullopt},
        {"create with the count at the limit", create("b", "task", {{t("step"), t("{i}")}}, t("1000")), std::nullopt},
        {"create with a constant count above the limit", create("b", "task", {{t("step"), t("{i}")}}, t(" 1001 ")),
         Kind::repeatTooLarge},
        {"create with a count that is two values", create("b", "task", {{t("step"), t("{i}")}}, t("1, 2")), Kind::sql},
        {"create with a bad expression", create("b", "task", {{t("title"), t("(SELECT")}}, std::nullopt), Kind::sql},
        {"create into a table that does not exist", create("b", "ghost", {}, std::nullopt), Kind::unknownTable},
        {"create without a table", create("b", "", {}, std::nullopt), Kind::unknownTable},
    };
    for (const Case& c : cases) {
        const std::optional<FormActionRefusal> refusal = check(c.result);
        // Reduces the refusal to its kind, or to no value, so that accepted and refused cases go
        // through the same comparison.
        EXPECT_EQ(refusal ? std::optional<Kind>(refusal->kind) : std::nullopt, c.refusal)
            << c.name << " " << (refusal ? qPrintable(refusal->message) : "");
        if (refusal && refusal->kind == Kind::sql) {
            EXPECT_TRUE(refusal->message.startsWith(t("Invalid expression: "))) << c.name;
        }
    }
    // The checks worked without a single record in the table, and they added none.
    EXPECT_EQ(count(t("project")), 0);
}

// The line break ends the first comment. Placed bare after SET, this text would read `0 WHERE 1`
// and comment out the real condition, so that all records would change. Inside the brackets a
// WHERE cannot be parsed, so the expression is refused.
TEST_F(BuilderFormActionOpsTest, TheWriteChecksAgainWhateverTheDialogSaid) {
    // A dialog (or any other caller) that hands over what the check refuses:
    // nothing is stored and the page says why.
    dialogs->answer = [](const FormActionDialogInput&) { return fill("btn_bad", "total", "0 --\nWHERE 1 --"); };
    ops().addFormAction(project());
    EXPECT_EQ(buttons(), QStringList{});
    EXPECT_EQ(actions(), QStringList{});
    ASSERT_TRUE(m_state->error());
    EXPECT_TRUE(m_state->error()->startsWith(t("Invalid expression: "))) << qPrintable(*m_state->error());
}

// The step is stored as `(0 --`, a line break, then `) WHERE "id" = :_id`. The comment ends at the
// break, so the condition still holds: record 1 goes to 0 while 2 and 3 keep 7 and 9.
TEST_F(BuilderFormActionOpsTest, AFillExpressionEndingInACommentChangesOnlyItsRecord) {
    dialogs->answer = [](const FormActionDialogInput&) { return fill("btn_zero", "total", "0 --"); };
    ops().addFormAction(project());
    ASSERT_EQ(count(t("meta_action")), 1);
    run(t("INSERT INTO project (id, name, total) VALUES (1, 'a', 5), (2, 'b', 7), (3, 'c', 9)"));

    MemoryPreferenceStore prefs;
    // Loaded after the button was saved, so that what it reads from the meta tables includes the
    // button.
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    runner.runActionId(t("btn_zero"), 1, entities.meta(t("project")));
    EXPECT_EQ(column(t("SELECT id || '=' || total FROM project ORDER BY id")),
              (QStringList{t("1=0.0"), t("2=7.0"), t("3=9.0")}));
    EXPECT_EQ(column(t("SELECT record_id FROM sync_log")), QStringList{t("1")});
}

// Both buttons are stored under the event update, yet neither creating a record nor changing a
// field may start them; runActionId() does.
TEST_F(BuilderFormActionOpsTest, StoredButtonsRunByActionIdOnly) {
    dialogs->answer = [](const FormActionDialogInput&) {
        return fill("btn_fill", "total", "length({t}.\"name\") * 10");
    };
    ops().addFormAction(project());
    dialogs->answer = [](const FormActionDialogInput&) {
        // With a count of 3, {i} runs from 1 to 3 while {N} stays 3, which gives titles from "Roof
        // 1/3" to "Roof 3/3". The cast makes the total print as a whole number.
        return create("btn_make", "task",
                      {{t("title"), t("{t}.\"name\" || ' ' || {i} || '/' || CAST({N} AS INTEGER)")},
                       {t("step"), t("{i}")},
                       {t("project"), t("{t}.\"id\"")}},
                      t("3"));
    };
    ops().addFormAction(project());
    ASSERT_EQ(count(t("meta_action"), t("event = 'update'")), 2);
    // total is left NULL, so a fill button started by mistake would show at once: length('Roof') *
    // 10 is 40.
    run(t("INSERT INTO project (id, name) VALUES (1, 'Roof')"));

    MemoryPreferenceStore prefs;
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    const EntityMeta& meta = entities.meta(t("project"));

    // Creating a record and saving a field run no button.
    runner.run(ActionEvent::Create, 1, meta);
    runner.run(ActionEvent::FieldChange, 1, meta, {nullptr, t("name"), SqlValue(), SqlValue(t("Roof"))});
    EXPECT_TRUE(scalar(t("SELECT total FROM project WHERE id = 1")).isNull());
    EXPECT_EQ(count(t("task")), 0);

    runner.runActionId(t("btn_fill"), 1, meta);
    // Compared within SQL, where 40.0 equals 40, because total is a real column and would not come
    // back as an integer.
    EXPECT_EQ(scalar(t("SELECT total = 40 FROM project WHERE id = 1")), SqlValue(1));
    runner.runActionId(t("btn_make"), 1, meta);
    EXPECT_EQ(column(t("SELECT step || ':' || title || ':' || project FROM task ORDER BY step")),
              (QStringList{t("1:Roof 1/3:1"), t("2:Roof 2/3:1"), t("3:Roof 3/3:1")}));
}

}  // namespace
