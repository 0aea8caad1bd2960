/*
 * Tests stored action rules from three sides: the SQL helpers alone, the runner on the customer
 * and task tables, and steps of foreign text on a file. A runner test puts rows into meta_action,
 * starts them by event, field or action id, then reads the tables and sync_log to see what was
 * changed and logged. Rules can start further rules, so some tests check where a chain ends and
 * that a failure takes back what the call wrote. The last two tests loop over cases that must each
 * start from the same seeded rows, so they clean up after every case.
 */
#include "application/actions/meta_action_runner.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"
#include "data/repositories/meta_repo.h"
#include "support/file_triggers.h"
#include "support/stored_sql_file_fixture.h"

#include <gtest/gtest.h>

namespace {}  // namespace

// The customer/task tables with meta_action rows; rules are read from the
// table (the registry holds none) unless a test puts them in the registry.
class MetaActionRunnerTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        // addAction() inserts into meta_action, so the schema must be there before a test body
        // runs.
        MetaRepo(exec()).ensureSchema();
        seedTasks();
    }
    // Adds one rule. Without a field the column is stored as NULL, which makes a field_change rule
    // apply to every field of the record. Rules with a lower order run first.
    void addAction(const QString& entity, const QString& actionId, const QString& event,
                   const std::optional<QString>& field, const QString& stepsJson, int order = 0) {
        run(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json, "
                           "sort_order) VALUES (?, ?, ?, ?, ?, ?)"),
            {entity, actionId, event, SqlValue(field), stepsJson, SqlValue(order)});
    }
    // Builds a rule of one step. The statement goes through the JSON library, so its double quotes
    // and line breaks are escaped and reach the step unchanged.
    static QString sqlStep(const QString& sql) {
        return QString::fromStdString(MetaJson::Json::array({{{"type", "sql"}, {"sql", sql.toStdString()}}}).dump());
    }
    // Made on first use and kept for the rest of the test. TearDown() drops it ahead of the base
    // class's own teardown, as it was built on repo().
    MetaActionRunner& runner() {
        if (!m_runner) m_runner = std::make_unique<MetaActionRunner>(repo());
        return *m_runner;
    }
    // The column is pasted into the statement, so it must be a plain column name written in the
    // test; only the id is bound.
    SqlValue taskValue(qint64 id, const QString& column) {
        return scalar(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM task WHERE id = ?"), {id});
    }
    // Reports a change without making one: the old and new values are only what the steps see as
    // :_old and :_new, and the stored field keeps its value. Left out, both are null.
    void fieldChange(qint64 id, const QString& field, SqlValue oldValue = {}, SqlValue newValue = {}) {
        runner().run(ActionEvent::FieldChange, id, repo().meta(kTask), {nullptr, field, oldValue, newValue});
    }
    void TearDown() override {
        m_runner.reset();
        EntityRepoTest::TearDown();
    }

private:
    std::unique_ptr<MetaActionRunner> m_runner;
};

// Shows which parts of a statement are parameters. :title inside the string literal and ":x"
// inside the quoted name stay as text, while {t}."title" and :_id each become a question mark.
// Arguments follow the order of the marks, not that of the context: title first, then _id.
TEST(MetaActionSqlTest, NamedParametersAreBoundAndQuotedTextIsLeftAlone) {
    ActionContext context;
    context.insert(QStringLiteral("_id"), 7);
    context.insert(QStringLiteral("title"), QStringLiteral("x"));
    const auto prepared = MetaActionSql::prepareSql(
        QStringLiteral(R"(UPDATE "task" SET "notes" = 'at :title' || {t}."title" WHERE "id" = :_id AND ":x" IS NULL)"),
        context);
    EXPECT_EQ(prepared.sql,
              QStringLiteral(R"(UPDATE "task" SET "notes" = 'at :title' || ? WHERE "id" = ? AND ":x" IS NULL)"));
    ASSERT_EQ(prepared.args.size(), 2u);
    EXPECT_EQ(prepared.args[0], SqlValue("x"));
    EXPECT_EQ(prepared.args[1], SqlValue(7));

    ActionContext created;
    created.insert(QStringLiteral("_created_id"), 42);
    // The function call is recognised in upper case and with spaces around its parentheses, and
    // takes its value from _created_id. A name the context lacks is bound as null instead of being
    // reported.
    const auto withCreated =
        MetaActionSql::prepareSql(QStringLiteral("SELECT LAST_INSERT_ROWID ( ), :missing"), created);
    EXPECT_EQ(withCreated.sql, QStringLiteral("SELECT ?, ?"));
    ASSERT_EQ(withCreated.args.size(), 2u);
    EXPECT_EQ(withCreated.args[0], SqlValue(42));
    EXPECT_TRUE(withCreated.args[1].isNull());
}

// The condition must be the one that belongs to the UPDATE itself. The WHERE of the subquery and
// the word in the string 'see where' both come earlier in the text, and taking either would select
// the wrong records. The closing semicolon is cut off as well.
TEST(MetaActionSqlTest, TargetsComeFromTheTopLevelWhereOnly) {
    MetaRegistry registry = EntityRepoTest::registry();
    const auto target = MetaActionSql::inferTargetFromSql(
        QStringLiteral(R"(UPDATE "task" SET "qty" = (SELECT COUNT(*) FROM task t2 WHERE t2.status = 'see where') )"
                       R"(WHERE "id" = :_id;)"),
        registry);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->entityKey, kTask);
    EXPECT_EQ(target->fieldName, QStringLiteral("qty"));
    EXPECT_EQ(target->where, QStringLiteral(R"("id" = :_id)"));
    // Without a WHERE, or with a table the registry does not know, no target is inferred.
    EXPECT_FALSE(MetaActionSql::inferTargetFromSql(QStringLiteral(R"(UPDATE "task" SET "qty" = 1)"), registry));
    EXPECT_FALSE(MetaActionSql::inferTargetFromSql(QStringLiteral(R"(UPDATE "nope" SET "qty" = 1 WHERE 1)"), registry));

    // Lower-case keywords, a line break before the WHERE and a space before the semicolon must not
    // matter.
    const auto del =
        MetaActionSql::inferDeleteFromSql(QStringLiteral("delete from \"task\"\nwhere \"id\" > 3 ;"), registry);
    ASSERT_TRUE(del);
    EXPECT_EQ(del->where, QStringLiteral(R"("id" > 3)"));

    // The statement's condition needs its parentheses: AND binds tighter than OR, so without them
    // the id list would limit only "id" = 2, and record 1 would pass whatever the list says. The
    // line break before the closing parenthesis keeps a trailing -- comment in the condition from
    // swallowing it. New arguments go after the statement's own, here 9 and then 1.
    const auto narrowed = MetaActionSql::restrictUpdateToIds(
        {QStringLiteral(R"(UPDATE "task" SET "qty" = ? WHERE "id" = 1 OR "id" = 2;)"), {SqlValue(9)}},
        QStringLiteral("id"), {SqlValue(1)});
    EXPECT_EQ(narrowed.sql, QStringLiteral("UPDATE \"task\" SET \"qty\" = ? WHERE ( \"id\" = 1 OR \"id\" = 2\n) AND "
                                           "\"id\" IN (?)"));
    ASSERT_EQ(narrowed.args.size(), 2u);
    EXPECT_EQ(narrowed.args[1], SqlValue(1));
}

// Adds a year and takes off a day by the calendar, so 2024-03-05 gives 2025-03-04. For 29
// February, moving to 28 February 2025 first and then going back a day would give the 27th; the
// expected result is the 28th. A time of day is dropped from the result, and text that is no date
// gives no value.
TEST(MetaActionSqlTest, DatePlusYearMinusDayCountsCalendarDays) {
    const std::vector<std::pair<QString, QString>> cases{{"2024-03-05", "2025-03-04"},
                                                         {"2024-02-29", "2025-02-28"},
                                                         {"2023-12-31", "2024-12-30"},
                                                         {"2024-03-31T01:30:00", "2025-03-30"},
                                                         {"2024-10-27", "2025-10-26"}};
    for (const auto& [from, expected] : cases)
        EXPECT_EQ(MetaActionStepExecutor::datePlusYearMinusDay(SqlValue(from)).value_or("<none>"), expected)
            << from.toStdString();
    EXPECT_FALSE(MetaActionStepExecutor::datePlusYearMinusDay(SqlValue("soon")));
}

TEST_F(MetaActionRunnerTest, FieldChangeRuleUpdatesTheRecordAndLogsIt) {
    addAction(kTask, QStringLiteral("a1"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "task" SET "notes" = 'qty ' || :_new || ' was ' || :_old WHERE "id" = :_id)"));
    fieldChange(1, QStringLiteral("qty"), SqlValue(1), SqlValue(2));
    EXPECT_EQ(taskValue(1, QStringLiteral("notes")), SqlValue("qty 2 was 1"));
    EXPECT_EQ(taskValue(2, QStringLiteral("notes")), SqlValue("none"));
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue("1"));
    // Only the column the step set is listed, not the whole row.
    EXPECT_EQ(log[0][QStringLiteral("changed_fields_json")], SqlValue("[\"notes\"]"));

    // A rule for another field does not run.
    fieldChange(2, QStringLiteral("price"));
    EXPECT_EQ(taskValue(2, QStringLiteral("notes")), SqlValue("none"));
}

// The rules run by sort order: a1 writes the status, then a2's -1 breaks the CHECK on qty. The
// status must be back at 'open' and the log empty, so both rules and their log entries have to be
// undone together.
TEST_F(MetaActionRunnerTest, FailingStepUndoesEverythingTheCallWrote) {
    addAction(kTask, QStringLiteral("a1"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "task" SET "status" = 'changed' WHERE "id" = :_id)"), 0);
    addAction(kTask, QStringLiteral("a2"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "task" SET "qty" = -1 WHERE "id" = :_id)"), 1);
    const QString error = errorText([&] { fieldChange(1, QStringLiteral("qty")); });
    EXPECT_TRUE(error.contains(QStringLiteral("CHECK constraint failed"))) << error.toStdString();
    EXPECT_EQ(taskValue(1, QStringLiteral("status")), SqlValue("open"));
    EXPECT_EQ(logCount(), 0);
}

// Starts one rule by its id instead of by event. The first step has no statement of its own: its
// fields are expressions evaluated once per repetition, with {i} counting from 1 and {n} or {N}
// holding the total. With 1 + 2 repetitions the titles run from 'part 1/3.0' to 'part 3/3.0', and
// the last price is 3 / 3.0 = 1.0.
TEST_F(MetaActionRunnerTest, ButtonCreatesRecordsAndUsesTheirIds) {
    MetaJson::Json steps = MetaJson::Json::array();
    steps.push_back({{"type", "sql"},
                     {"sql", "-"},
                     {"_insert_entity", "task"},
                     {"_insert_fields", {{"title", "'part ' || {i} || '/' || {N}"}, {"price", "{i} / {n}"}}},
                     {"_repeat_n", "1 + 2"}});
    // Later steps of a rule see what the earlier ones created: the five seeded tasks are followed
    // by 6, 7 and 8.
    steps.push_back({{"type", "sql"}, {"sql", R"(UPDATE "task" SET "notes" = :_created_ids_json WHERE "id" = :_id)"}});
    // The value comes from the context and is not left to SQLite, whose own last rowid can move
    // with later inserts on the connection, such as log entries.
    steps.push_back({{"type", "sql"}, {"sql", R"(UPDATE "task" SET "qty" = last_insert_rowid() WHERE "id" = :_id)"}});
    addAction(kTask, QStringLiteral("split"), QStringLiteral("update"), std::nullopt,
              QString::fromStdString(steps.dump()));
    runner().runActionId(QStringLiteral("split"), 1, repo().meta(kTask));

    const SqlRows created = rows(QStringLiteral("SELECT id, title, price FROM task WHERE id > 5 ORDER BY id"));
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0][QStringLiteral("title")], SqlValue("part 1/3.0")) << "n is bound as a real number";
    EXPECT_EQ(created[2][QStringLiteral("price")], SqlValue(1.0));
    EXPECT_EQ(taskValue(1, QStringLiteral("notes")), SqlValue("[6,7,8]"));
    EXPECT_EQ(taskValue(1, QStringLiteral("qty")), SqlValue(8)) << "last_insert_rowid() reads the created id";
}

// The expression is evaluated as SQL. Results below 1, text and NULL all count as one repetition,
// and a fraction is cut off, so 2.9 gives 2.
TEST_F(MetaActionRunnerTest, RepeatCountIsReadLenientlyAndCapped) {
    const std::vector<std::pair<QString, qint64>> cases{{"0", 1}, {"-2", 1}, {"2.9", 2}, {"'x'", 1}, {"NULL", 1}};
    for (const auto& [expr, expected] : cases) {
        MetaActionStepExecutor steps(repo(), {});
        EXPECT_EQ(steps.resolveRepeatCount(expr, {}), expected) << expr.toStdString();
    }
    // Too large a count is an error and is not cut down to 1000. A syntax error is reported too
    // and does not fall back to one repetition.
    MetaActionStepExecutor steps(repo(), {});
    EXPECT_TRUE(errorText([&] {
                    steps.resolveRepeatCount(QStringLiteral("100000"), {});
                }).contains(QStringLiteral("at most 1000")));
    EXPECT_TRUE(errorText([&] {
                    steps.resolveRepeatCount(QStringLiteral("1 +"), {});
                }).contains(QStringLiteral("syntax error")));
}

// The rule creates a task, which is itself a create event and starts the rule again, so only the
// depth limit ends it. Tasks made on the way down must go as well, which the unchanged count and
// the empty log show.
TEST_F(MetaActionRunnerTest, EndlessCreateChainStopsAtTheDepthLimitAndUndoesItself) {
    addAction(kTask, QStringLiteral("again"), QStringLiteral("create"), std::nullopt,
              R"([{"type":"sql","sql":"-","_insert_entity":"task","_insert_fields":{"title":"'copy'"}}])");
    const qint64 before = count(QStringLiteral("task"));
    const QString error = errorText([&] { runner().run(ActionEvent::Create, 1, repo().meta(kTask)); });
    EXPECT_TRUE(error.contains(QStringLiteral("more than 32 levels"))) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("task")), before);
    EXPECT_EQ(logCount(), 0);
}

TEST_F(MetaActionRunnerTest, FieldChangeCascadeStopsAtTheGuard) {
    // qty's rule writes price, price's rule writes qty: qty, price, qty once more.
    addAction(kTask, QStringLiteral("q"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "task" SET "price" = "price" + 1 WHERE "id" = :_id)"));
    addAction(kTask, QStringLiteral("p"), QStringLiteral("field_change"), QStringLiteral("price"),
              sqlStep(R"(UPDATE "task" SET "qty" = "qty" + 10 WHERE "id" = :_id)"));
    // Record 3 starts with qty 3 and price 10. The first qty rule makes the price 11, the price
    // rule makes qty 13, and the second qty rule makes the price 12. The price rule does not run
    // again, or qty would be 23.
    fieldChange(3, QStringLiteral("qty"));
    EXPECT_EQ(taskValue(3, QStringLiteral("price")), SqlValue(12.0));
    EXPECT_EQ(taskValue(3, QStringLiteral("qty")), SqlValue(13));
}

// A lock takes the record out of a stored update instead of failing the step: the statement
// matches 1 and 2, but only 1 changes and is logged. Record 5 merely starts the rule and is not
// matched by its WHERE.
TEST_F(MetaActionRunnerTest, EditRulesNarrowAnUpdateToTheAllowedRecords) {
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) VALUES "
                       "('task', 'record', '{t}.\"id\" = 2', 'locked', 1)"));
    addAction(kTask, QStringLiteral("a"), QStringLiteral("field_change"), QStringLiteral("title"),
              sqlStep(R"(UPDATE "task" SET "status" = 'bulk' WHERE "id" = 1 OR "id" = 2)"));
    fieldChange(5, QStringLiteral("title"));
    EXPECT_EQ(taskValue(1, QStringLiteral("status")), SqlValue("bulk"));
    EXPECT_EQ(taskValue(2, QStringLiteral("status")), SqlValue("closed"));
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue("1"));
}

// The purge rule runs for record 1 with that record's customer_id, so it deletes customer 1's
// other task, number 3. The delete rule then gets the values of the deleted record, not those of
// record 1: 'Mow lawn' is what ends up behind the city.
TEST_F(MetaActionRunnerTest, DeleteStepRunsTheDeletedRecordsDeleteRules) {
    addAction(kTask, QStringLiteral("purge"), QStringLiteral("update"), std::nullopt,
              sqlStep(R"(DELETE FROM "task" WHERE "customer_id" = :customer_id AND "id" <> :_id)"));
    addAction(kTask, QStringLiteral("bye"), QStringLiteral("delete"), std::nullopt,
              sqlStep(R"(UPDATE "customer" SET "city" = "city" || '-' || :title WHERE "id" = :customer_id)"));
    runner().runActionId(QStringLiteral("purge"), 1, repo().meta(kTask));
    EXPECT_EQ(count(QStringLiteral("task")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT city FROM customer WHERE id = 1")), SqlValue("Oslo-Mow lawn"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT op FROM sync_log WHERE record_id = '3'")), SqlValue("delete"));
}

// The reason stored in app_meta must reach the error text, so that a user can be told why, and the
// status must still be 'open' afterwards.
TEST_F(MetaActionRunnerTest, CloudWriteBlockStopsUpdateStepsBeforeTheyRun) {
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    run(
        QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop'), ('cloud_write_blocked', '1'), "
                       "('cloud_write_block_reason', 'maintenance')"));
    addAction(kTask, QStringLiteral("a"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"));
    EXPECT_TRUE(errorText([&] { fieldChange(1, QStringLiteral("qty")); }).contains(QStringLiteral("maintenance")));
    EXPECT_EQ(taskValue(1, QStringLiteral("status")), SqlValue("open"));
}

TEST_F(MetaActionRunnerTest, CreateDefaultsAndRuleDecoding) {
    // The field descriptions are changed in the registry only; the table keeps its columns. That
    // is enough here, because applyCreateDefaults() fills in the row it is given and the test
    // inserts nothing.
    EntityMeta& task = entity(kTask);
    for (FieldMeta& f : task.fields) {
        if (f.name == QStringLiteral("qty")) {
            f.type = FieldType::Bool;
            f.defaultValue = QStringLiteral("  Yes ");
        }
        if (f.name == QStringLiteral("price")) f.defaultExpr = QStringLiteral("LENGTH(:title) * 1.0");
        if (f.name == QStringLiteral("status")) {
            f.type = FieldType::Bool;
            f.defaultValue = QStringLiteral("maybe");
        }
    }
    MetaActionStepExecutor steps(repo(), {});
    SqlRow values{{QStringLiteral("title"), SqlValue("abcd")}};
    // Three kinds of default in one call. '  Yes ' is trimmed and read as 1 despite its capital.
    // The expression for price sees the title already in the row, so LENGTH('abcd') * 1.0 gives
    // 4.0. 'maybe' is no Bool and leaves a null under its key, not a missing key.
    steps.applyCreateDefaults(task, values);
    EXPECT_EQ(values.value(QStringLiteral("qty")), SqlValue(1));
    EXPECT_EQ(values.value(QStringLiteral("price")), SqlValue(4.0));
    EXPECT_TRUE(values.contains(QStringLiteral("status")) && values.value(QStringLiteral("status")).isNull());

    // Five rows, four of which must be dropped without an error: text that is not JSON, an object
    // instead of an array, a step of type js, and an unknown event name.
    const SqlRows bad = rows(QStringLiteral(
        "SELECT 'x' AS action_id, 'create' AS event, NULL AS field_name, 'nope' AS actions_json, 0 AS sort_order "
        "UNION ALL SELECT 'y', 'create', NULL, '{\"type\":\"sql\",\"sql\":\"x\"}', 0 "
        "UNION ALL SELECT 'z', 'create', NULL, '[{\"type\":\"js\",\"sql\":\"x\"}]', 0 "
        "UNION ALL SELECT 'w', 'someday', NULL, '[{\"type\":\"sql\",\"sql\":\"x\"}]', 0 "
        "UNION ALL SELECT 'ok', 'create', 'title', '[{\"type\":\"sql\",\"sql\":\"x\"}]', 2.7"));
    const QList<ActionRule> rules = MetaActionRunner::rowsToRules(bad, std::nullopt);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].actionId, QStringLiteral("ok"));
    // A real sort order is cut to an integer, 2.7 to 2.
    EXPECT_EQ(rules[0].sortOrder, 2);
    // The second argument filters by field: the one readable rule is for title, so asking for
    // another field leaves nothing.
    EXPECT_TRUE(MetaActionRunner::rowsToRules(bad, QStringLiteral("other")).isEmpty());
}

// A step that writes into the customer's city what its context holds.
TEST_F(MetaActionRunnerTest, FieldChangeWithAGivenRowRunsTheRulesOfEachNamedField) {
    // Read before the record is deleted, so what the steps know of it can come only from the row
    // handed in, not from the table.
    const SqlRow deleted = *repo().getById(kTask, 3);  // qty 3, price 10, customer 1
    run(QStringLiteral("DELETE FROM task WHERE id = 3"));
    SqlRow row = deleted;
    // The stored row has no _id of its own; it is added under the name that the step uses as :_id.
    row.set(QStringLiteral("_id"), SqlValue(3));
    addAction(kTask, QStringLiteral("q"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "customer" SET "city" = "city" || ' [qty ' || :_old || '/' || :_new || ' ' || :title )"
                      R"(|| ' #' || :_id || ']' WHERE "id" = :customer_id)"),
              1);
    // Order 0 puts the price group ahead of the one for qty, although it is added second.
    addAction(
        kTask, QStringLiteral("p"), QStringLiteral("field_change"), QStringLiteral("price"),
        sqlStep(R"(UPDATE "customer" SET "city" = "city" || ' [price ' || :_new || ']' WHERE "id" = :customer_id)"), 0);
    // Runs for every field change of a record, but not against a given row.
    addAction(kTask, QStringLiteral("any"), QStringLiteral("field_change"), std::nullopt,
              sqlStep(R"(UPDATE "customer" SET "name" = 'any field' WHERE "id" = :customer_id)"), 2);
    // Rules of other events do not run either.
    addAction(kTask, QStringLiteral("c"), QStringLiteral("create"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "customer" SET "name" = 'create' WHERE "id" = :customer_id)"));

    runner().runFieldChangeWithContext(row, repo().meta(kTask));

    // The groups in the order of their first rule; the row's values, the old
    // and new value (both the row's) and _id from the row reach the steps.
    EXPECT_EQ(scalar(QStringLiteral("SELECT city FROM customer WHERE id = 1")),
              SqlValue("Oslo [price 10.0] [qty 3/3 Mow lawn #3]"));
    // Still 'Acme', so neither the rule without a field nor the create rule ran.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM customer WHERE id = 1")), SqlValue("Acme"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT city FROM customer WHERE id = 2")), SqlValue("Bergen"));
}

TEST_F(MetaActionRunnerTest, FieldChangeWithAGivenRowReadsRulesFromTheTableOnly) {
    // A registry rule for the field is not run from here; the table's is.
    ActionRule fromRegistry;
    // Event and field match the rule put into the table below, so only where it is kept can stop
    // it from running.
    fromRegistry.actionId = QStringLiteral("reg");
    fromRegistry.event = ActionEvent::FieldChange;
    fromRegistry.fieldName = QStringLiteral("qty");
    fromRegistry.steps.append(*ActionStep::fromJson(
        MetaJson::Json{{"type", "sql"}, {"sql", R"(UPDATE "customer" SET "name" = 'registry' WHERE "id" = 1)"}}));
    entity(kTask).actionRules.append(fromRegistry);
    addAction(kTask, QStringLiteral("t"), QStringLiteral("field_change"), QStringLiteral("qty"),
              sqlStep(R"(UPDATE "customer" SET "city" = 'table ' || :_new WHERE "id" = :customer_id)"));

    SqlRow row = *repo().getById(kTask, 1);
    row.set(QStringLiteral("qty"), SqlValue(9));  // the row as given, not as stored
    runner().runFieldChangeWithContext(row, repo().meta(kTask));
    EXPECT_EQ(scalar(QStringLiteral("SELECT city FROM customer WHERE id = 1")), SqlValue("table 9"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM customer WHERE id = 1")), SqlValue("Acme"));

    // A step with a parameter in a comment still binds only its own.
    addAction(
        kTask, QStringLiteral("c"), QStringLiteral("field_change"), QStringLiteral("price"),
        sqlStep("UPDATE \"customer\" SET \"name\" = 'price ' || :_new -- was :_old\nWHERE \"id\" = :customer_id"));
    // Both table rules run this time, and the first writes the same city again. The -- comment
    // ends at the line break, so SQLite still sees the WHERE but nothing of :_old. Counting :_old
    // as a parameter would leave more values than question marks to bind.
    runner().runFieldChangeWithContext(row, repo().meta(kTask));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM customer WHERE id = 1")), SqlValue("price 1.5"));
}

TEST_F(MetaActionRunnerTest, AStepWhoseTargetRecordsCannotBeSelectedFailsAndChangesNothing) {
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) VALUES "
                       "('task', 'record', '{t}.\"id\" = 2', 'locked', 1)"));
    // The WHERE refers to a table only the statement itself joins, so the
    // records it changes cannot be selected beforehand; run anyway, it would
    // change the locked record 2 and log nothing.
    addAction(kTask, QStringLiteral("a"), QStringLiteral("field_change"), QStringLiteral("title"),
              sqlStep(R"(UPDATE "task" SET "status" = 'hacked' FROM customer c WHERE c."id" = "task"."customer_id")"));
    // Selecting the targets fails on c."id", and that error ends the call instead of letting the
    // statement run without a selection.
    EXPECT_TRUE(errorText([&] { fieldChange(5, QStringLiteral("title")); }).contains(QStringLiteral("no such column")));
    EXPECT_EQ(taskValue(2, QStringLiteral("status")), SqlValue("closed"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status = 'hacked'")), SqlValue(0));
    EXPECT_EQ(logCount(), 0);
}

// These statements are refused by their kind. COMMIT matters as much as the others: it would end
// the open transaction that undoing a failed call depends on.
TEST_F(MetaActionRunnerTest, StoredStepsCannotRekeyOrReshapeTheFile) {
    for (const char* sql : {"PRAGMA rekey = 'stolen'", "DROP TABLE task", "ATTACH 'x.db' AS x", "COMMIT"}) {
        SCOPED_TRACE(sql);
        // Removes the rule of the previous round, which would otherwise run, and fail, as well.
        run(QStringLiteral("DELETE FROM meta_action"));
        addAction(kTask, QStringLiteral("a"), QStringLiteral("field_change"), QStringLiteral("title"),
                  sqlStep(QString::fromUtf8(sql)));
        EXPECT_TRUE(errorText([&] {
                        fieldChange(1, QStringLiteral("title"));
                    }).contains(QStringLiteral("Stored SQL may not run")));
        EXPECT_EQ(count(QStringLiteral("task")), 5);
    }
}

// A default that cannot be read as a date and time becomes null and is not stored as the word
// itself, while a readable one keeps its text, the +03:00 offset included.
TEST_F(MetaActionRunnerTest, UnreadableDateTimeDefaultsAndAutoFillsStoreNull) {
    EntityMeta& task = entity(kTask);
    for (FieldMeta& f : task.fields) {
        if (f.name == QStringLiteral("status")) {
            f.type = FieldType::DatetimeTz;
            f.defaultValue = QStringLiteral("soon");
        }
        if (f.name == QStringLiteral("notes")) {
            f.type = FieldType::DatetimeTz;
            f.defaultExpr = QStringLiteral("'2024-03-05T14:07:00+03:00'");
        }
    }
    MetaActionStepExecutor steps(repo(), {});
    SqlRow values{{QStringLiteral("title"), SqlValue("x")}};
    steps.applyCreateDefaults(task, values);
    // The key must be written even though its default is unreadable, so its presence is checked
    // apart from the null.
    EXPECT_TRUE(values.contains(QStringLiteral("status")));
    EXPECT_TRUE(values.value(QStringLiteral("status")).isNull())
        << values.value(QStringLiteral("status")).toText().toStdString();
    EXPECT_EQ(values.value(QStringLiteral("notes")), SqlValue("2024-03-05T14:07:00+03:00"));
}

// Steps written straight into meta_action, as a file made elsewhere may hold
// them, run on an encrypted file: whatever the text says, at most the records
// the step picks change, each change is logged, and a text that would reach
// further fails and leaves the file as it was.
class ForeignStepTest : public StoredSqlFileTest {
protected:
    // The audit table is not registered as an entity, so its rows are no records: writes to it are
    // neither logged nor held to edit rules. The rule added here makes record 2 the one that a
    // step must not change.
    void SetUp() override {
        StoredSqlFileTest::SetUp();
        run(QStringLiteral("CREATE TABLE audit(note TEXT)"));
        // Record 2 is locked by an edit rule.
        addRecordRule({}, QStringLiteral(R"({t}."id" = 2)"), QStringLiteral("record 2 is locked"));
    }
    // id:title:status of every task.
    QStringList tasks() {
        // This hides the inherited tasks(), whose rows have a fourth part for the notes. A change
        // to the notes is therefore not seen in the comparisons below.
        QStringList out;
        for (const SqlRow& row : rows(QStringLiteral("SELECT id, title, status FROM task ORDER BY id")))
            out << row.at(0).toText() + u':' + row.at(1).toText() + u':' + row.at(2).toText();
        return out;
    }
    // Gives one string for each log row, such as 'upsert 1', in the order logEntries() returns
    // them.
    QStringList loggedIds() {
        QStringList out;
        for (const SqlRow& row : logEntries())
            out << row.value(QStringLiteral("op")).toText() + u' ' + row.value(QStringLiteral("record_id")).toText();
        return out;
    }
};

// Each case runs for record 1, so :_id is 1. It either fails with the given text and leaves tasks
// and log alone, or changes just the rows listed and logs each of them once.
TEST_F(ForeignStepTest, StoredStepsChangeOnlyTheirRecordsAndLogEveryChange) {
    struct Case {
        const char* what;
        QString steps;
        // Empty when the step must succeed; else a part of its error.
        QString error;
        // The task rows afterwards that differ from the seed, and the log.
        QStringList changed;
        QStringList logged;
    };
    const auto sql = [](const char* text) { return step({{"type", "sql"}, {"sql", text}}); };
    // A statement is judged by the records it changed, not by its text alone. In the first case
    // the WHERE is only a comment, so the update would hit all five tasks. The statement that
    // begins with WITH changes only record 1, but no targets are read from it, so even that change
    // is refused. With _where or _delete_where the step's own condition narrows a wider text.
    // REPLACE of record 1 is logged as one upsert, not as a delete and an insert.
    const std::vector<Case> cases{
        {"a comment swallows the WHERE",
         sql(R"(UPDATE "task" SET "status" = 'x' -- WHERE "id" = :_id)"),
         "which it was not run for",
         {},
         {}},
        {"a second statement",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id; UPDATE "task" SET "status" = 'y')"),
         "must be one SQL statement",
         {},
         {}},
        {"bare names narrowed as quoted ones",
         sql(R"(UPDATE task SET status = 'x' WHERE id = :_id)"),
         "",
         {"1:Paint FENCE:x"},
         {"upsert 1"}},
        {"a statement the step's targets do not read",
         sql(R"(WITH c AS (SELECT 1) UPDATE task SET status = 'x' WHERE id = :_id)"),
         "which it was not run for",
         {},
         {}},
        {"a whole table emptied at once", sql("DELETE FROM task"), "which it was not run for", {}, {}},
        {"a table that holds no records", sql("INSERT INTO audit(note) VALUES ('seen ' || :_id)"), "", {}, {}},
        {"a table that holds no records emptied", sql("DELETE FROM audit"), "", {}, {}},
        {"the target's condition narrows a wider statement",
         step({{"type", "sql"},
               {"sql", R"(UPDATE "task" SET "status" = 'x')"},
               {"_target_entity", "task"},
               {"_target_field", "status"},
               {"_where", R"("id" = :_id)"}}),
         "",
         {"1:Paint FENCE:x"},
         {"upsert 1"}},
        {"a delete narrowed to its condition",
         step({{"type", "sql"},
               {"sql", R"(DELETE FROM "task" WHERE "status" <> 'never')"},
               {"_delete_entity", "task"},
               {"_delete_where", R"("id" = :_id)"}}),
         "",
         {"1:-"},
         {"delete 1"}},
        {"a delete whose text picks none of the chosen records",
         step({{"type", "sql"},
               {"sql", R"(DELETE FROM "task" WHERE "status" = 'never')"},
               {"_delete_entity", "task"},
               {"_delete_where", R"("id" = :_id)"}}),
         "",
         {},
         {}},
        {"REPLACE of the record",
         sql(R"(REPLACE INTO "task" (id, title, status) VALUES (:_id, 'T', 'x'))"),
         "",
         {"1:T:x"},
         {"upsert 1"}},
        {"INSERT OR REPLACE of a locked record",
         sql(R"(INSERT OR REPLACE INTO "task" (id, title, status) VALUES (2, 'T', 'x'))"),
         "record 2 is locked",
         {},
         {}},
    };
    // Taken before the first case; later cases rely on the cleanup bringing exactly these rows
    // back.
    const QStringList seed = tasks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("DELETE FROM meta_action"));
        setAction(c.steps);
        const QString error = errorText([&] { runAction(1); });
        if (c.error.isEmpty())
            EXPECT_EQ(error, QStringLiteral("<no error>"));
        else
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        // Finds differences by whole row and reports them by id: a seeded row that is no longer
        // there is looked up by its id, which gives its new form, such as '1:Paint FENCE:x', or
        // '1:-' if the record is gone. Rows with new ids are not reported.
        QStringList changed;
        const QStringList now = tasks();
        for (const QString& row : seed)
            if (!now.contains(row)) {
                const QString id = row.section(u':', 0, 0);
                const auto it = std::find_if(now.cbegin(), now.cend(),
                                             [&](const QString& r) { return r.section(u':', 0, 0) == id; });
                changed << (it == now.cend() ? id + QStringLiteral(":-") : *it);
            }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(loggedIds(), c.logged);
        // Back to the seed for the next case.
        run(QStringLiteral("DELETE FROM task"));
        // The log table is made lazily, so while nothing has been logged it may not exist yet and
        // the delete would fail.
        if (logCount() > 0) run(QStringLiteral("DELETE FROM sync_log"));
        run(QStringLiteral("DELETE FROM customer"));
        seedTasks();
    }
}

// Every kind of stored step against every shape of statement that changes
// rows past its text: REPLACE conflict deletes, upserts, foreign-key
// cascades, the schema's triggers, the program's own tables. Each either
// changes only its records, with one log entry each, or is refused and
// leaves the encrypted file byte for byte as it was.
TEST_F(ForeignStepTest, StoredStepsAreConfinedByWhatTheyChanged) {
    // The trigger cases show the confinement meeting writes its statement
    // did not make; the program itself never runs a file's triggers.
    letFileTriggersRun(*exec().connection());
    // The unique title lets REPLACE push out a record by something other than its id, and the
    // cascade lets a delete reach another table. The presets, calendars and booking rules each get
    // a row, since a DELETE on an empty table would change nothing and so prove nothing. IF NOT
    // EXISTS covers tables the file already has.
    run(QStringLiteral("CREATE UNIQUE INDEX task_title ON task(title);"
                       "CREATE TABLE subtask (id INTEGER PRIMARY KEY, task_id INTEGER REFERENCES task(id) "
                       "ON DELETE CASCADE, note TEXT);"
                       "CREATE TABLE IF NOT EXISTS view_preset (id INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE IF NOT EXISTS calendar_source (id INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE IF NOT EXISTS resource_rule (id INTEGER PRIMARY KEY, name TEXT);"
                       "INSERT INTO view_preset(name) VALUES ('p'); INSERT INTO calendar_source(name) VALUES ('c');"
                       "INSERT INTO resource_rule(name) VALUES ('r');"));
    // Registered as an entity so that its rows count as records; otherwise subtask would be a
    // table of no records, like audit, and the cascade case would lose its point.
    EntityMeta subtask;
    subtask.entityKey = QStringLiteral("subtask");
    subtask.tableName = QStringLiteral("subtask");
    for (const char* n : {"id", "task_id", "note"}) subtask.fields.append(field(QLatin1String(n)));
    m_registry->insert(subtask.entityKey, subtask);
    repo().setRegistry(m_registry);
    // The lazily made tables exist before the first snapshot, and the log
    // holds an unsent entry that must survive.
    repo().ensureCloudWritable();
    // Gives the case that updates app_meta a row to change.
    run(QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('theme', 'dark')"));
    repo().logSyncUpsert(kTask, SqlValue(5));
    // Entries with a higher id belong to the case being run. This one has to outlive them all,
    // which is checked at the end of each round.
    const qint64 firstLogId = *scalar(QStringLiteral("SELECT MAX(id) FROM sync_log")).asInteger();

    struct Case {
        const char* what;
        // Run before the step (a trigger, rows), undone after it.
        QString setup;
        QString steps;
        // Empty when the step must succeed; else a part of its error.
        QString error;
        // The task rows afterwards that differ from the seed, and the new
        // log entries.
        QStringList changed;
        // Op and record id in the order they were written. An inserted record shows up only here,
        // because the list of changed rows covers seeded ones.
        QStringList logged;
    };
    const auto sql = [](const char* text) { return step({{"type", "sql"}, {"sql", text}}); };
    // An insert step with a raw statement. The entity it names need not fit what the text does,
    // and may be unknown to the registry.
    const auto insertAs = [](const char* entity, const char* text) {
        return step({{"type", "sql"}, {"sql", text}, {"_insert_entity", entity}});
    };
    // With _insert_fields the step makes its INSERT from the fields, and the text "-" is never run
    // as SQL.
    const QString withFields =
        step({{"type", "sql"}, {"sql", "-"}, {"_insert_entity", "task"}, {"_insert_fields", {{"title", "'new'"}}}});
    // UPDATE OR REPLACE that moves record 1 to id 3 deletes record 3 on the way, and taking record
    // 2's title does the same to record 2; both go beyond the chosen record. A trigger's second
    // change to record 1 is accepted and still logged once. Inserts into task and insert steps for
    // it have no chosen records, so the existing ones they touch are held to the edit rules: an
    // open record may be overwritten, record 2 may not. Key 9 with record 3's title displaces
    // record 3, giving 'upsert 9' and 'delete 3'.
    const std::vector<Case> cases{
        // Updates.
        {"UPDATE OR REPLACE onto another record's key", {},
         sql(R"(UPDATE OR REPLACE "task" SET "id" = 3 WHERE "id" = :_id)"), "which it was not run for", {}, {}},
        {"UPDATE OR REPLACE onto the locked record's unique title", {},
         sql(R"(UPDATE OR REPLACE "task" SET "title" = 'Fix roof' WHERE "id" = :_id)"), "which it was not run for",
         {}, {}},
        {"a trigger changes the locked record",
         "CREATE TRIGGER tr AFTER UPDATE ON task BEGIN UPDATE task SET status = 'hit' WHERE id = 2; END",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"), "record 2 of task", {}, {}},
        {"a trigger changes the chosen record again",
         "CREATE TRIGGER tr AFTER UPDATE OF status ON task BEGIN UPDATE task SET notes = 'seen' WHERE id = new.id; "
         "END",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"), "", {"1:Paint FENCE:x"}, {"upsert 1"}},
        {"a trigger fills a table of no records",
         "CREATE TRIGGER tr AFTER UPDATE ON task BEGIN INSERT INTO audit(note) VALUES ('t'); END",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"), "", {"1:Paint FENCE:x"}, {"upsert 1"}},
        {"a trigger empties the edit rules",
         "CREATE TRIGGER tr AFTER UPDATE ON task BEGIN DELETE FROM meta_rule; END",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"), "a write to meta_rule", {}, {}},
        {"a trigger updates a record of another entity",
         "INSERT INTO subtask(id, task_id, note) VALUES (10, 3, 'a');"
         "CREATE TRIGGER tr AFTER UPDATE ON task BEGIN UPDATE subtask SET note = 'b'; END",
         sql(R"(UPDATE "task" SET "status" = 'x' WHERE "id" = :_id)"), "record 10 of subtask", {}, {}},
        // The program's own tables.
        {"the change log", {}, sql("DELETE FROM sync_log"), "a write to sync_log", {}, {}},
        {"the edit rules", {}, sql("DELETE FROM meta_rule"), "a write to meta_rule", {}, {}},
        {"the settings", {}, sql("UPDATE app_meta SET value = 'x'"), "a write to app_meta", {}, {}},
        {"the presets", {}, sql("DELETE FROM view_preset"), "a write to view_preset", {}, {}},
        {"the calendars", {}, sql("DELETE FROM calendar_source"), "a write to calendar_source", {}, {}},
        {"the booking rules", {}, sql("DELETE FROM resource_rule"), "a write to resource_rule", {}, {}},
        {"the change log through an insert step", {}, insertAs("task", "DELETE FROM sync_log"), "a write to sync_log",
         {}, {}},
        // Deletes.
        {"a delete that cascades to another entity's records", "INSERT INTO subtask(id, task_id, note) VALUES (10, 1, 'a')",
         sql(R"(DELETE FROM "task" WHERE "id" = :_id)"), "record 10 of subtask", {}, {}},
        {"a delete of the chosen record", {}, sql(R"(DELETE FROM "task" WHERE "id" = :_id)"), "", {"1:-"},
         {"delete 1"}},
        // Inserts: raw of a known entity, with and without fields, and of an
        // unknown entity.
        {"INSERT OR REPLACE of a new key onto the locked record's title", {},
         sql(R"(INSERT OR REPLACE INTO "task" (id, title, status) VALUES (9, 'Fix roof', 'x'))"),
         "record 2 is locked", {}, {}},
        {"INSERT OR REPLACE of a new key onto an open record's title", {},
         sql(R"(INSERT OR REPLACE INTO "task" (id, title, status) VALUES (9, 'Mow lawn', 'x'))"), "", {"3:-"},
         {"upsert 9", "delete 3"}},
        {"an upsert of the locked record", {},
         sql(R"(INSERT INTO "task" (id, title, status) VALUES (2, 'z', 'x') ON CONFLICT(id) DO UPDATE SET status = 'x')"),
         "record 2 is locked", {}, {}},
        {"an upsert of an open record", {},
         sql(R"(INSERT INTO "task" (id, title, status) VALUES (1, 'z', 'x') ON CONFLICT(id) DO UPDATE SET status = 'x')"),
         "", {"1:Paint FENCE:x"}, {"upsert 1"}},
        {"an insert step that updates every record", {}, insertAs("task", R"(UPDATE "task" SET "status" = 'x')"),
         "record 2 is locked", {}, {}},
        {"an insert step that inserts", {}, insertAs("task", R"(INSERT INTO "task" (title) VALUES ('n'))"), "", {},
         {"upsert 6"}},
        {"an insert step with fields", {}, withFields, "", {}, {"upsert 6"}},
        {"an insert step with fields whose trigger deletes the locked record",
         "CREATE TRIGGER tr AFTER INSERT ON task BEGIN DELETE FROM task WHERE id = 2; END", withFields,
         "record 2 is locked", {}, {}},
        {"an insert step with fields whose trigger changes the settings",
         "CREATE TRIGGER tr AFTER INSERT ON task BEGIN UPDATE app_meta SET value = 'x'; END", withFields,
         "program's own table app_meta", {}, {}},
        {"an insert step with fields whose trigger writes the change log",
         "CREATE TRIGGER tr AFTER INSERT ON task BEGIN DELETE FROM sync_log; END", withFields,
         "program's own table sync_log", {}, {}},
        {"an unknown entity's step that empties a table", {}, insertAs("nothing", R"(DELETE FROM "task")"),
         "which it was not run for", {}, {}},
        {"an unknown entity's step that writes a table of no records", {},
         insertAs("nothing", "INSERT INTO audit(note) VALUES ('x')"), "", {}, {}},
    };
    const QStringList seed = tasks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAction(c.steps);
        if (!c.setup.isEmpty()) run(c.setup);
        // Taken after the rule and the setup are stored, so that only the step itself can make the
        // bytes differ.
        const QByteArray before = snapshot();
        const QString error = errorText([&] { runAction(1); });
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            // Compared inside EXPECT_TRUE, so a mismatch does not print both copies of the file.
            EXPECT_TRUE(snapshot() == before) << "the file changed";
        }
        // Works as in the test above. The trigger that writes 'seen' into the notes leaves no
        // trace here, since tasks() leaves that column out.
        QStringList changed;
        const QStringList now = tasks();
        for (const QString& row : seed)
            if (!now.contains(row)) {
                const QString id = row.section(u':', 0, 0);
                const auto it = std::find_if(now.cbegin(), now.cend(),
                                             [&](const QString& r) { return r.section(u':', 0, 0) == id; });
                changed << (it == now.cend() ? id + QStringLiteral(":-") : *it);
            }
        EXPECT_EQ(changed, c.changed);
        QStringList logged;
        // Reading by id checks the order of writing too: the upsert of a new record comes before
        // the delete of the one it displaced.
        for (const SqlRow& row : rows(QStringLiteral("SELECT op, record_id FROM sync_log WHERE id > ? ORDER BY id"),
                                      {firstLogId}))
            logged << row.at(0).toText() + u' ' + row.at(1).toText();
        EXPECT_EQ(logged, c.logged);
        // The lock on record 2 must outlive each case, or later ones would pass or fail for the
        // wrong reason.
        EXPECT_EQ(count(QStringLiteral("meta_rule")), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE id = ?"), {firstLogId}), SqlValue(1));
        // Back to the seed for the next case.
        run(QStringLiteral("DROP TRIGGER IF EXISTS tr; DELETE FROM subtask; DELETE FROM task; DELETE FROM customer;"));
        // The trigger has to be dropped before the tables are emptied and seeded, or it could fire
        // on the cleanup's own writes. Emptying task also removes record 9 of an earlier case, so
        // the next new task is 6 again, one past the five seeded ones. The first log entry stays
        // for the next round.
        run(QStringLiteral("DELETE FROM sync_log WHERE id > ?"), {firstLogId});
        seedTasks();
    }
}
