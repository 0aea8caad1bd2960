/*
 * Drives the builder page's rule operations against an encrypted database and reads the resulting
 * meta tables back with SQL. A test scripts the dialog's answer and calls an operation of
 * BuilderRuleOps, which asks the dialog, writes the rule and reads the state's lists again. A
 * cancelled dialog or a failed write must leave the stored rules as they were. Rules that a test
 * inserts directly bypass the state, so selectEntity follows before they are used. The last tests
 * exercise ActionRuleForm and newActionRuleId alone, without a database.
 */
#include "application/builder/builder_rule_ops.h"

#include "application/actions/meta_action_runner.h"
#include "application/builder/action_rule_form.h"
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

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace builder;

namespace {

// Answers the rule dialogs in the user's place and keeps what they were
// given.
class ScriptedRuleDialogs : public BuilderRulesDialogs {
public:
    // Left unset, it plays a user who cancels.
    std::optional<RuleResult> rule;
    // Holds the last input and stays unset until the dialog is asked for, which is how a test sees
    // that it was not opened.
    std::optional<RuleDialogInput> shown;
    bool deleteAnswer = false;
    int deleteAsked = 0;

    std::optional<RuleResult> askRule(const RuleDialogInput& input) override {
        shown = input;
        return rule;
    }
    bool confirmDeleteRule() override {
        ++deleteAsked;
        return deleteAnswer;
    }

    // A function rather than a fixed answer, because the edit test builds its answers from the
    // prefill it receives. With none set the dialog counts as cancelled.
    std::function<std::optional<ActionRuleResult>(const ActionRuleDialogInput&)> answerAction;
    // The kept copy includes the check and field loader callbacks, so tests can call them after
    // the operation has returned.
    std::optional<ActionRuleDialogInput> shownAction;
    bool deleteActionAnswer = false;
    int deleteActionAsked = 0;

    std::optional<ActionRuleResult> askActionRule(const ActionRuleDialogInput& input) override {
        shownAction = input;
        return answerAction ? answerAction(input) : std::nullopt;
    }
    bool confirmDeleteActionRule() override {
        ++deleteActionAsked;
        return deleteActionAnswer;
    }
    std::optional<FormActionResult> askFormAction(const FormActionDialogInput&) override { return std::nullopt; }
    bool confirmDeleteFormAction(const QString&) override { return false; }
};

// The page's state over an encrypted database opened as the session, with the
// table orders (fields code and total) selected.
class BuilderRuleOpsTest : public BuilderRepoTest {
protected:
    BuilderRuleOpsTest() : BuilderRepoTest(/*encrypted=*/true) {}

    // The base fixture comes first, as repo() and dbHandle() belong to it. Both fields are created
    // before reload so that the state finds them.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(t("orders"), t("orders"), t("Orders"), false);
        repo().createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        repo().createField(t("orders"), t("orders"), t("total"), t("Total"), t("real"), 1, false, false);
        // The session shares the fixture's own database handle, so what the operations write is
        // visible to the queries of the tests.
        sessions.set(std::make_shared<DbSession>(path(t("rules.db")), 1, dbHandle()));
        BuilderPageState::Environment env;
        // Only a pointer is handed over, so sessions has to outlive the state; TearDown sees to
        // that by dropping the state early.
        env.sessions = &sessions;
        env.rulesDialogs = dialogs;
        m_state = std::make_unique<BuilderPageState>(env);
        m_state->reload();
        // A fatal failure here keeps the test body from running, where orders() would dereference
        // a missing selection.
        ASSERT_EQ(m_state->selectedEntityKey(), t("orders"));
    }
    void TearDown() override {
        m_state.reset();
        BuilderRepoTest::TearDown();
    }

    BuilderPageState& state() { return *m_state; }
    BuilderRuleOps ops() { return BuilderRuleOps(*m_state); }
    // Returns a copy, so it stays valid when an operation reads the lists again; a table must be
    // selected.
    EntityRow orders() { return *state().selectedEntity(); }
    // Compared before and after an operation: a saved rule changes it, while a cancelled dialog or
    // a failed write must not.
    std::optional<QString> metaVersion() { return MetaRepo(exec()).getAppMeta(t("meta_version")); }
    // Every column of meta_rule but the id, as text, in id order.
    QStringList storedRules() {
        // The coalesce calls are needed because joining NULL with || makes the whole text NULL in
        // SQLite.
        return column(
            t("SELECT scope || '|' || coalesce(field_name, 'NULL') || '|' || coalesce(excluded_fields, "
              "'NULL') || '|' || when_expr || '|' || coalesce(message, 'NULL') || '|' || enabled || '|' || "
              "sort_order FROM meta_rule ORDER BY id"));
    }
    static RuleResult rule(const char* scope, std::optional<QString> field, QStringList excluded, const char* when) {
        return RuleResult{t(scope), std::move(field), std::move(excluded), t(when), std::nullopt, true};
    }

    DbSessionProvider sessions;
    std::shared_ptr<ScriptedRuleDialogs> dialogs = std::make_shared<ScriptedRuleDialogs>();

private:
    std::unique_ptr<BuilderPageState> m_state;
};

// The two new rules get 1 and 2; after the first is deleted the largest left is 2, so the third
// gets 3.
TEST_F(BuilderRuleOpsTest, NewRulesTakeOnePlusTheLargestLoadedSortOrder) {
    dialogs->rule = rule("delete", std::nullopt, {}, "{t}.\"total\" > 100");
    ops().createRule(orders());
    dialogs->rule = RuleResult{t("record"), std::nullopt, {t("code"), t("total")}, t("1"), t("Locked."), false};
    ops().createRule(orders());
    EXPECT_EQ(storedRules(), (QStringList{t("delete|NULL|NULL|{t}.\"total\" > 100|NULL|1|1"),
                                          t("record|NULL|[\"code\",\"total\"]|1|Locked.|0|2")}));
    ASSERT_EQ(state().rules().size(), 2) << "the lists are read again";

    // Deleting does not renumber; the next one follows the largest left.
    dialogs->deleteAnswer = true;
    ops().deleteRule(orders(), state().rules().front());
    dialogs->rule = rule("field", t("code"), {}, "0");
    ops().createRule(orders());
    EXPECT_EQ(storedRules(),
              (QStringList{t("record|NULL|[\"code\",\"total\"]|1|Locked.|0|2"), t("field|code|NULL|0|NULL|1|3")}));
    // Removes the rule at 3 behind the state's back. Selecting the table again drops it from the
    // loaded list, so the largest is 2 and the next rule gets 3 once more; with the old list still
    // loaded it would get 4.
    run(t("DELETE FROM meta_rule WHERE sort_order = 3"));
    state().selectEntity(t("orders"));
    ops().createRule(orders());
    EXPECT_EQ(column(t("SELECT sort_order FROM meta_rule ORDER BY id")), (QStringList{t("2"), t("3")}));
}

TEST_F(BuilderRuleOpsTest, TheDialogGetsTheFieldsThePathTreeAndTheConditionCheck) {
    dialogs->rule.reset();
    const std::optional<QString> before = metaVersion();
    ops().createRule(orders());
    ASSERT_TRUE(dialogs->shown.has_value());
    EXPECT_EQ(dialogs->shown->fields, state().fields());
    EXPECT_FALSE(dialogs->shown->prefill.has_value());
    QStringList paths;
    for (const PathNode& node : dialogs->shown->nodes) paths << node.dottedPath;
    EXPECT_TRUE(paths.contains(t("code")) && paths.contains(t("total"))) << qPrintable(paths.join(t(",")));
    EXPECT_EQ(count(t("meta_rule")), 0) << "cancelled";
    EXPECT_EQ(metaVersion(), before);

    // The check prepares the condition over the table, as the record side runs it.
    ASSERT_TRUE(dialogs->shown->checkCondition);
    struct Case {
        const char* condition;
        bool accepted;
    } cases[] = {
        {"{t}.\"total\" > 100", true},         {"{t}.\"code\" = 'A' AND {t}.\"total\" IS NULL", true},
        {"{t}.\"nothing\" = 1", false},        {"1 = (", false},
        {"1); DELETE FROM orders; --", false},
    };
    // The check returns a value only for a refused condition, hence the negation. An unknown
    // column, an open parenthesis and an added second statement all have to be refused.
    for (const Case& c : cases)
        EXPECT_EQ(!dialogs->shown->checkCondition(t(c.condition)).has_value(), c.accepted) << c.condition;
    EXPECT_EQ(count(t("orders")), 0);
}

// The row stores NULL as its exceptions, but loading adds the rule's own field, so saving
// unchanged input writes ["total"]. The sort order 7 has to come from the loaded row, as the
// dialog's result carries no such value.
TEST_F(BuilderRuleOpsTest, EditKeepsTheSortOrderAndStoresTheRowsOwnFieldAsException) {
    run(
        t("INSERT INTO meta_rule (entity_key, scope, field_name, excluded_fields, when_expr, message, enabled, "
          "sort_order) VALUES ('orders', 'field', 'total', NULL, '1', 'No.', 1, 7)"));
    state().selectEntity(t("orders"));
    ASSERT_EQ(state().rules().size(), 1);
    // Copied, because editing reads the list again and a reference into the old one could dangle.
    const RuleRow loaded = state().rules().front();
    ASSERT_EQ(loaded.excludedFields, QStringList{t("total")});

    // The dialog gives back what it was prefilled with (saved from Settings).
    dialogs->rule = RuleResult{loaded.scope,    loaded.fieldName, loaded.excludedFields,
                               loaded.whenExpr, loaded.message,   loaded.enabled};
    const std::optional<QString> before = metaVersion();
    ops().editRule(orders(), loaded);
    EXPECT_EQ(dialogs->shown->prefill, loaded);
    EXPECT_EQ(storedRules(), QStringList{t("field|total|[\"total\"]|1|No.|1|7")});
    EXPECT_NE(metaVersion(), before);
}

// The spaces around the first condition are still there afterwards: toggling writes the stored
// text back without trimming. The message and the sort orders 4 and 5 stay too.
TEST_F(BuilderRuleOpsTest, ToggleChangesOnlyEnabled) {
    run(
        t("INSERT INTO meta_rule (entity_key, scope, field_name, excluded_fields, when_expr, message, enabled, "
          "sort_order) VALUES ('orders', 'record', NULL, '[]', ' {t}.\"total\" > 1 ', NULL, 1, 4), "
          "('orders', 'record', NULL, '[\"code\"]', 'x', 'Msg', 0, 5)"));
    state().selectEntity(t("orders"));
    ops().toggleRule(orders(), state().rules().at(0), false);
    ops().toggleRule(orders(), state().rules().at(1), true);
    // An empty exception list is written as NULL.
    EXPECT_EQ(storedRules(),
              (QStringList{t("record|NULL|NULL| {t}.\"total\" > 1 |NULL|0|4"), t("record|NULL|[\"code\"]|x|Msg|1|5")}));
    EXPECT_FALSE(state().rules().at(0).enabled);
}

TEST_F(BuilderRuleOpsTest, DeleteAsksFirstAndCancelKeepsTheRule) {
    run(
        t("INSERT INTO meta_rule (entity_key, scope, when_expr, enabled, sort_order) "
          "VALUES ('orders', 'delete', '1', 1, 1)"));
    state().selectEntity(t("orders"));
    dialogs->deleteAnswer = false;
    ops().deleteRule(orders(), state().rules().front());
    EXPECT_EQ(dialogs->deleteAsked, 1);
    EXPECT_EQ(count(t("meta_rule")), 1);
    dialogs->deleteAnswer = true;
    ops().deleteRule(orders(), state().rules().front());
    EXPECT_EQ(count(t("meta_rule")), 0);
    EXPECT_TRUE(state().rules().isEmpty());
}

// The trigger makes the insert fail with a text of its own, which has to come through in
// state().error(). The unchanged meta_version shows that a failed write does not count as a
// change.
TEST_F(BuilderRuleOpsTest, AFailedWriteShowsItsTextAndStoresNothing) {
    letFileTriggersRun(*exec().connection());
    run(t("CREATE TRIGGER refuse BEFORE INSERT ON meta_rule BEGIN SELECT RAISE(ABORT, 'rules are closed'); END"));
    const std::optional<QString> before = metaVersion();
    dialogs->rule = rule("delete", std::nullopt, {}, "1");
    ops().createRule(orders());
    ASSERT_TRUE(state().error().has_value());
    EXPECT_TRUE(state().error()->contains(t("rules are closed"))) << qPrintable(*state().error());
    EXPECT_EQ(count(t("meta_rule")), 0);
    EXPECT_EQ(metaVersion(), before);
}

TEST_F(BuilderRuleOpsTest, WithoutADatabaseNothingHappens) {
    sessions.set(nullptr);
    // An answer is scripted, so a cancelled dialog cannot be mistaken for one that was not shown.
    dialogs->rule = rule("delete", std::nullopt, {}, "1");
    ops().createRule(EntityRow{});
    EXPECT_FALSE(dialogs->shown.has_value());
}

}  // namespace

namespace {

// Action rules of orders: on create a line in order_lines, on delete its
// lines go.
class BuilderActionRuleOpsTest : public BuilderRuleOpsTest {
protected:
    // The second table is created after the base setup, so the state has to reload to list it. The
    // tests count on orders staying selected.
    void SetUp() override {
        BuilderRuleOpsTest::SetUp();
        repo().createEntity(t("order_lines"), t("order_lines"), t("Lines"), false);
        repo().createField(t("order_lines"), t("order_lines"), t("order_ref"), t("Order"), t("int"), 0, false, false);
        repo().createField(t("order_lines"), t("order_lines"), t("note"), t("Note"), t("text"), 1, false, false);
        state().reload();
    }
    // {t} stands for the order being created: for order 1 with code A the line gets order_ref 1
    // and the note "for A".
    static ActionRuleResult onCreate() {
        ActionRuleResult r;
        r.event = r.kind = t("create");
        r.label = t("Line");
        r.insertTable = t("order_lines");
        r.fieldExpressions = {{t("order_ref"), t("{t}.\"id\"")}, {t("note"), t("'for ' || {t}.\"code\"")}};
        return r;
    }
    // Removes the lines whose order_ref is the id of the deleted order and leaves those of other
    // orders.
    static ActionRuleResult onDelete() {
        ActionRuleResult r;
        r.event = r.kind = t("delete");
        r.deleteTable = t("order_lines");
        r.deleteCondition = t("\"order_ref\" = {t}.\"id\"");
        return r;
    }
    QStringList storedActions() {
        return column(
            t("SELECT event || '|' || sort_order || '|' || coalesce(field_name, 'NULL') FROM meta_action "
              "ORDER BY id"));
    }
};

// Sort orders run through all actions of the table, whatever made them, and start at 1 for an
// empty list. The steps are compared with what buildActionRuleJson gives for the same input, so
// their exact text is left to that function.
TEST_F(BuilderActionRuleOpsTest, NewRulesFollowEveryActionOfTheTable) {
    dialogs->answerAction = [](const ActionRuleDialogInput&) { return onCreate(); };
    ops().createActionRule(orders());
    EXPECT_EQ(storedActions(), QStringList{t("create|1|NULL")});
    const QString id = scalar(t("SELECT action_id FROM meta_action")).toText();
    EXPECT_TRUE(QRegularExpression(t("^rule_create_\\d{13}$")).match(id).hasMatch()) << qPrintable(id);
    BuilderRepo r = repo();
    EXPECT_EQ(scalar(t("SELECT actions_json FROM meta_action")).toText(),
              ActionStepJson::buildActionRuleJson(onCreate(), state().entities(), r, orders()));

    // A form button's action at 7: the next rule takes 8.
    repo().upsertActionRule(t("orders"), t("btn_x"), t("update"), t("[]"), std::nullopt, 7);
    state().selectEntity(t("orders"));
    dialogs->answerAction = [](const ActionRuleDialogInput&) { return onDelete(); };
    ops().createActionRule(orders());
    EXPECT_EQ(storedActions(), (QStringList{t("create|1|NULL"), t("update|7|NULL"), t("delete|8|NULL")}));
    EXPECT_EQ(nextActionRuleSortOrder({}), 1);
}

// The dialog's prefill is worked back from the stored steps, while id and sort order come from the
// loaded row. The second rule holds no JSON, to show how the dialog opens when the steps cannot be
// read.
TEST_F(BuilderActionRuleOpsTest, EditKeepsIdAndPositionAndOpensFromTheSteps) {
    BuilderRepo r = repo();
    r.upsertActionRule(t("orders"), t("rule_create_5"), t("create"),
                       ActionStepJson::buildActionRuleJson(onCreate(), state().entities(), r, orders()), std::nullopt,
                       3);
    r.upsertActionRule(t("orders"), t("rule_delete_6"), t("delete"), t("not json"), std::nullopt, 4);
    state().selectEntity(t("orders"));
    const ActionRuleRow created = state().actionRules().at(0);
    const ActionRuleRow broken = state().actionRules().at(1);

    // Switching the event: same id (still holding "create") and position.
    dialogs->answerAction = [](const ActionRuleDialogInput& input) {
        // Only the event changes here and the kind stays create. The two are separate: the event
        // says when the rule runs, the kind what it does.
        ActionRuleForm form = input.prefill;
        form.event = t("delete");
        return form.saveResult();
    };
    ops().editActionRule(orders(), created);
    EXPECT_EQ(dialogs->shownAction->prefill.kind, t("create"));
    EXPECT_EQ(dialogs->shownAction->prefill.label, t("Line"));
    EXPECT_EQ(dialogs->shownAction->prefill.insertTable, t("order_lines"));
    EXPECT_EQ(dialogs->shownAction->prefill.fieldExpressions, onCreate().fieldExpressions);
    EXPECT_EQ(column(t("SELECT action_id || '|' || event || '|' || sort_order FROM meta_action ORDER BY id")),
              (QStringList{t("rule_create_5|delete|3"), t("rule_delete_6|delete|4")}));

    // Unreadable steps: only the event is prefilled; saving replaces them.
    dialogs->answerAction = [](const ActionRuleDialogInput& input) {
        ActionRuleForm form = input.prefill;
        // With no steps to read, the kind falls back to create even though the stored event is
        // delete.
        EXPECT_EQ(form.kind, t("create"));
        EXPECT_EQ(form.label, QString());
        EXPECT_FALSE(form.insertTable.has_value());
        form.kind = t("delete");
        form.pickDeleteTable(t("order_lines"));
        form.deleteWhere = t(" 1 = 0 ");
        return form.saveResult();
    };
    ops().editActionRule(orders(), broken);
    EXPECT_EQ(dialogs->shownAction->prefill.event, t("delete"));
    // The condition is trimmed, and the line break before the closing parenthesis matters in SQL:
    // a condition ending in a -- comment would otherwise swallow the parenthesis. The ~ delimiter
    // is needed because the text itself contains a parenthesis followed by a quote, which would
    // end a plain raw string.
    EXPECT_EQ(scalar(t("SELECT actions_json FROM meta_action WHERE action_id = 'rule_delete_6'")).toText(),
              t(R"~([{"type":"sql","sql":"DELETE FROM \"order_lines\" WHERE (1 = 0\n)","_label":null,)~"
                R"("_delete_entity":"order_lines","_delete_where":"1 = 0"}])"));
}

TEST_F(BuilderActionRuleOpsTest, DeleteAsksFirst) {
    repo().upsertActionRule(t("orders"), t("rule_delete_1"), t("delete"), t("[]"), std::nullopt, 1);
    state().selectEntity(t("orders"));
    dialogs->deleteActionAnswer = false;
    ops().deleteActionRule(orders(), state().actionRules().front());
    EXPECT_EQ(count(t("meta_action")), 1);
    dialogs->deleteActionAnswer = true;
    ops().deleteActionRule(orders(), state().actionRules().front());
    EXPECT_EQ(dialogs->deleteActionAsked, 2);
    EXPECT_EQ(count(t("meta_action")), 0);
    EXPECT_TRUE(state().actionRules().isEmpty());
}

TEST_F(BuilderActionRuleOpsTest, TheDialogChecksExpressionsAndConditions) {
    ops().createActionRule(orders());
    ASSERT_TRUE(dialogs->shownAction.has_value());
    const ActionRuleDialogInput& input = *dialogs->shownAction;
    EXPECT_EQ(input.currentFields, state().fields());
    EXPECT_EQ(input.tables, state().entities());
    QStringList loaded;
    for (const FieldRow& f : input.fieldLoader(t("order_lines"))) loaded << f.name;
    EXPECT_EQ(loaded, (QStringList{t("order_ref"), t("note")}));

    ActionRuleResult create = onCreate();
    EXPECT_EQ(input.check(create), std::nullopt);
    create.fieldExpressions.append({t("note"), t("1, 2")});
    EXPECT_TRUE(input.check(create).has_value());
    // Balanced parentheses do not help: the semicolon starts a second statement, and the check
    // must refuse it.
    create.fieldExpressions = {{t("note"), t("   ")}, {t("order_ref"), t("(SELECT 1); DROP TABLE orders")}};
    EXPECT_TRUE(input.check(create).has_value());
    ActionRuleResult remove = onDelete();
    EXPECT_EQ(input.check(remove), std::nullopt);
    remove.deleteCondition = t("no_such_column = 1");
    EXPECT_TRUE(input.check(remove).has_value());
    remove.deleteCondition = t("1; DELETE FROM orders");
    EXPECT_TRUE(input.check(remove).has_value());
}

// The runner is called by hand, because rows inserted with plain SQL do not go through it. Order 2
// has a line from the start to show that the delete rule for order 1 leaves it alone.
TEST_F(BuilderActionRuleOpsTest, CreatedRulesRunOnCreateAndDelete) {
    dialogs->answerAction = [](const ActionRuleDialogInput&) { return onCreate(); };
    ops().createActionRule(orders());
    dialogs->answerAction = [](const ActionRuleDialogInput&) { return onDelete(); };
    ops().createActionRule(orders());
    run(t("INSERT INTO orders (id, code) VALUES (1, 'A'), (2, 'B')"));
    run(t("INSERT INTO order_lines (order_ref, note) VALUES (2, 'keep')"));

    MemoryPreferenceStore prefs;
    // Loaded after both rules are saved, so that the registry contains them.
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    const EntityMeta& meta = entities.meta(t("orders"));
    runner.run(ActionEvent::Create, 1, meta);
    EXPECT_EQ(column(t("SELECT order_ref || ':' || note FROM order_lines ORDER BY id")),
              (QStringList{t("2:keep"), t("1:for A")}));
    // The order itself is still in the table: this runs only the rule's step, and the line made
    // for order 1 goes while 2:keep stays.
    runner.run(ActionEvent::Delete, 1, meta);
    EXPECT_EQ(column(t("SELECT order_ref || ':' || note FROM order_lines ORDER BY id")), QStringList{t("2:keep")});
}

// Follows one form through both kinds. The insert part and the delete part keep separate inputs,
// and saveResult gives a result only when the part of the current kind is complete: a table with
// at least one filled expression, or a table with a condition.
TEST(ActionRuleFormTest, InputsOfEachPartAndSave) {
    ActionRuleForm form;
    EXPECT_EQ(form.event, t("create"));
    EXPECT_EQ(form.kind, t("create"));
    form.pickInsertTable(t("a"));
    form.setExpression(t("x"), t("1"));
    form.setExpression(t("id"), t("2"));
    form.pickInsertTable(t("b"));
    EXPECT_TRUE(form.fieldExpressions.isEmpty()) << "another insert table clears every expression";
    EXPECT_EQ(form.saveResult(), std::nullopt) << "no expression";
    form.setExpression(t("x"), t("  "));
    EXPECT_EQ(form.saveResult(), std::nullopt) << "only blank expressions";
    form.setExpression(t("y"), t("{t}.\"id\""));

    // The delete part keeps its own inputs while the type switches.
    form.kind = t("delete");
    EXPECT_EQ(form.saveResult(), std::nullopt) << "no delete table";
    form.pickDeleteTable(t("c"));
    EXPECT_EQ(form.saveResult(), std::nullopt) << "no condition";
    EXPECT_FALSE(form.canAddCondition());
    form.conditionField = t("ref");
    form.conditionSource = t("{t}.\"id\"");
    form.addCondition();
    // A quote inside a name is doubled when the condition is written, so we"ird becomes "we""ird";
    // the new part is joined to the earlier one with AND.
    form.conditionField = t("we\"ird");
    form.conditionSource = t("{t}.\"code\"");
    form.addCondition();
    EXPECT_EQ(form.deleteWhere, t(R"("ref" = {t}."id" AND "we""ird" = {t}."code")"));
    EXPECT_EQ(form.conditionField, t("we\"ird")) << "the choice stays";
    // Another delete table clears the chosen field, but the condition already written stays and is
    // saved below.
    form.pickDeleteTable(t("d"));
    EXPECT_FALSE(form.conditionField.has_value());
    form.label = t("  ");
    const std::optional<ActionRuleResult> removal = form.saveResult();
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ(removal->kind, t("delete"));
    EXPECT_FALSE(removal->label.has_value());
    EXPECT_EQ(removal->deleteTable, t("d"));
    EXPECT_EQ(removal->deleteCondition, form.deleteWhere);

    form.kind = t("create");
    form.label = t(" Made ");
    const std::optional<ActionRuleResult> creation = form.saveResult();
    ASSERT_TRUE(creation.has_value());
    EXPECT_EQ(creation->label, t("Made"));
    EXPECT_EQ(creation->insertTable, t("b"));
    EXPECT_EQ(creation->fieldExpressions, (FieldExpressions{{t("x"), t("  ")}, {t("y"), t("{t}.\"id\"")}}))
        << "the whole map, blank entries included";
}

// A taken id gets a number behind it, starting at 2: with rule_delete_17 and rule_delete_17_2 in
// use the next one ends in _3.
TEST(ActionRuleFormTest, NewIdsAreFreeAmongTheTablesActions) {
    EXPECT_EQ(newActionRuleId(t("create"), 17, {}), t("rule_create_17"));
    EXPECT_EQ(newActionRuleId(t("delete"), 17, {t("rule_delete_17")}), t("rule_delete_17_2"));
    EXPECT_EQ(newActionRuleId(t("delete"), 17, {t("rule_delete_17"), t("rule_delete_17_2")}), t("rule_delete_17_3"));
}

}  // namespace
