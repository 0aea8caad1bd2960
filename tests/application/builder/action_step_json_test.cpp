/*
 * Checks the JSON steps that the builder composes for rules and buttons from three sides: their
 * exact text, their reading back into the editor's form, and their effect when the action runner
 * executes them. The fixture creates the tables, fields and lookups in a real database and keeps a
 * matching table list whose first entry is the source record's entity. Editor expressions name a
 * source field as {t}."name", while composed inserts use the parameter :name, and the reader turns
 * the latter back into the former.
 */
#include "application/actions/meta_action_runner.h"
#include "application/builder/action_step_json.h"
#include "application/builder/action_step_reader.h"
#include "application/builder/builder_sql_check.h"
#include "builder_repo_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// The key and the table name are separate because they may differ: the log entity's table is my
// "log". Members not set here keep their defaults.
EntityRow table(const char* key, const char* name, const char* pk = "id") {
    EntityRow row;
    row.entityKey = QLatin1String(key);
    row.tableName = QString::fromUtf8(name);
    row.primaryKey = QLatin1String(pk);
    return row;
}

// Takes a SqlValue and not a string, so that a row whose actions_json is NULL can be made as well.
SqlRow actionRow(const QString& actionId, const SqlValue& json) {
    SqlRow row;
    row.set(QStringLiteral("action_id"), actionId);
    row.set(QStringLiteral("actions_json"), json);
    return row;
}

}  // namespace

// Projects (the source) and tasks link both ways; a log table with a quote
// in its name; a real encrypted file.
class ActionStepJsonTest : public BuilderRepoTest {
protected:
    ActionStepJsonTest() : BuilderRepoTest(true) {}

    // Entities come first, then their fields, then the lookups, as each refers by name to what was
    // made before it.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        r.createEntity(QStringLiteral("project"), QStringLiteral("project"), QStringLiteral("Project"), false);
        r.createEntity(QStringLiteral("task"), QStringLiteral("task"), QStringLiteral("Task"), false);
        r.createEntity(QStringLiteral("log"), QStringLiteral("my \"log\""), QStringLiteral("Log"), false);
        // The table name is passed beside the entity key because the log table is not named after
        // its entity.
        const auto field = [&](const char* entity, const char* tableName, const char* name, const char* type) {
            r.createField(QLatin1String(entity), QString::fromUtf8(tableName), QLatin1String(name), QLatin1String(name),
                          QLatin1String(type), 0, false, false);
        };
        field("project", "project", "name", "text");
        field("project", "project", "last_task", "int");
        field("task", "task", "title", "text");
        field("task", "task", "project", "int");
        field("task", "task", "other_project", "int");
        field("task", "task", "step", "int");
        field("log", "my \"log\"", "what", "text");
        // The task's first lookup to projects is the one that counts.
        r.saveLookup(QStringLiteral("task"), QStringLiteral("project"), QStringLiteral("project"),
                     QStringLiteral("name"));
        // A second link from tasks to projects. A rule that fills only this one with the project's
        // id must get no back-reference.
        r.saveLookup(QStringLiteral("task"), QStringLiteral("other_project"), QStringLiteral("project"),
                     QStringLiteral("name"));
        // The link in the other direction: last_task is the column that a back-reference step
        // writes on the project.
        r.saveLookup(QStringLiteral("project"), QStringLiteral("last_task"), QStringLiteral("task"),
                     QStringLiteral("title"));
        // The project must stay first, because source() returns the front entry.
        m_tables = {table("project", "project"), table("task", "task"), table("log", "my \"log\"")};
    }

    const EntityRow& source() const { return m_tables.front(); }

    QList<EntityRow> m_tables;
};

// The SQL and the editor's own form are stored side by side: the statement carries :name, while
// _insert_fields keeps {t}."name" as it was typed, so the editor can show the rule again without
// parsing SQL.
TEST_F(ActionStepJsonTest, ActionRulesBecomeExactSteps) {
    // This step follows the insert. :_created_id is the id of the task just made and :_id the
    // project the action runs for, so the project ends up pointing at its new task.
    const QString backRef = QStringLiteral(
        R"({"type":"sql","sql":"UPDATE \"project\" SET \"last_task\" = :_created_id WHERE \"id\" = :_id",)"
        R"("_target":"last_task","_target_entity":"project","_where":"\"id\" = :_id",)"
        R"("_backref_target_field":"project","_backref_source_field":"last_task"})");
    struct Case {
        const char* name;
        ActionRuleResult result;
        QString json;
    };
    // The label is optional, and leaving it out is written as a JSON null, not as an empty text.
    const auto create = [](FieldExpressions fields, const char* table = "task",
                           std::optional<QString> label = QStringLiteral("Make")) {
        ActionRuleResult r;
        r.event = QStringLiteral("create");
        r.kind = QStringLiteral("create");
        r.label = label;
        r.insertTable = QLatin1String(table);
        r.fieldExpressions = std::move(fields);
        return r;
    };
    // A delete has its condition in the editor form in the SQL too, so {t}."id" is not turned into
    // :id as in an insert. The condition stands in parentheses, with a line break before the
    // closing one, so a trailing -- comment in it cannot swallow that parenthesis.
    ActionRuleResult remove;
    remove.event = QStringLiteral("delete");
    remove.kind = QStringLiteral("delete");
    remove.deleteTable = QStringLiteral("task");
    remove.deleteCondition = QStringLiteral(R"("project" = {t}."id")");
    // In the first case step holds only blanks and drops out, which leaves the columns title and
    // project with the values :name || ' x' and :id. Since project is the task's first lookup to
    // the source and gets the source's id, the back-reference step is added.
    const std::vector<Case> cases{
        {"blank entries are dropped, order kept, the link to the source id adds the back-reference",
         create({{"title", R"({t}."name" || ' x')"}, {"step", "  "}, {"project", R"({t}."id")"}}),
         QStringLiteral(R"([{"type":"sql","sql":"INSERT INTO \"task\" (\"title\", \"project\") VALUES )"
                        R"~((:name || ' x', :id)","_label":"Make","_insert_entity":"task","_insert_fields":)~"
                        R"({"title":"{t}.\"name\" || ' x'","project":"{t}.\"id\""}},)") +
             backRef + "]"},
        {"the stored form of the source id counts too", create({{"project", ":id"}}),
         QStringLiteral(R"~([{"type":"sql","sql":"INSERT INTO \"task\" (\"project\") VALUES (:id)","_label":"Make",)~"
                        R"("_insert_entity":"task","_insert_fields":{"project":":id"}},)") +
             backRef + "]"},
        {"another field of the source is no link, nor a second lookup to it",
         create({{"project", R"({t}."name")"}, {"other_project", R"({t}."id")"}}, "task", std::nullopt),
         QStringLiteral(R"([{"type":"sql","sql":"INSERT INTO \"task\" (\"project\", \"other_project\") VALUES )"
                        R"~((:name, :id)","_label":null,"_insert_entity":"task","_insert_fields":)~"
                        R"({"project":"{t}.\"name\"","other_project":"{t}.\"id\""}}])")},
        {"a table name with a quote is quoted; no lookup, no back-reference",
         create({{"what", R"('made ' || {t}."name")"}}, "log"),
         QStringLiteral(R"([{"type":"sql","sql":"INSERT INTO \"my \"\"log\"\"\" (\"what\") VALUES )"
                        R"~(('made ' || :name)","_label":"Make","_insert_entity":"log","_insert_fields":)~"
                        R"({"what":"'made ' || {t}.\"name\""}}])")},
        {"a table that is gone gives an empty name", create({{"project", R"({t}."id")"}}, "gone"),
         QStringLiteral(R"~([{"type":"sql","sql":"INSERT INTO \"\" (\"project\") VALUES (:id)","_label":"Make",)~"
                        R"("_insert_entity":"gone","_insert_fields":{"project":"{t}.\"id\""}}])")},
        {"a delete keeps the editor form", remove,
         QStringLiteral(R"~([{"type":"sql","sql":"DELETE FROM \"task\" WHERE (\"project\" = {t}.\"id\"\n)",)~"
                        R"("_label":null,"_delete_entity":"task","_delete_where":"\"project\" = {t}.\"id\""}])")},
    };
    BuilderRepo r = repo();
    // The JSON is compared as text, so the order of the keys and the spacing count as well.
    for (const Case& c : cases)
        EXPECT_EQ(ActionStepJson::buildActionRuleJson(c.result, m_tables, r, source()), c.json) << c.name;
}

// A button's step also stores the repeat count under _repeat_n. With a count of 3 the recursive
// query starts with i = 1 and adds rows while i < 3, which gives i = 1, 2, 3 and so three inserts.
// There is no back-reference then, as that step writes a single :_created_id.
TEST_F(ActionStepJsonTest, CreateRecordStepsAndTheirReadingBack) {
    struct Case {
        const char* name;
        FieldExpressions fields;
        std::optional<QString> repeat;
        QString json;
    };
    const std::vector<Case> cases{
        {"repetition: the recursive form, no back-reference, tokens kept in the fields",
         {{"title", R"({t}."name" || '-' || {i})"}, {"project", R"({t}."id")"}},
         QStringLiteral("3"),
         QStringLiteral(R"([{"type":"sql","sql":"WITH RECURSIVE seq(i, n) AS (\n  SELECT 1, 3\n  UNION ALL\n  )"
                        R"(SELECT i + 1, n FROM seq WHERE i < n\n)\nINSERT INTO \"task\" (\"title\", \"project\")\n)"
                        R"(SELECT :name || '-' || i, :id FROM seq\n","_insert_entity":"task","_insert_fields":)"
                        R"({"title":"{t}.\"name\" || '-' || {i}","project":"{t}.\"id\""},"_repeat_n":"3"}])")},
        {"a blank repeat count is no repetition and is kept; no field gives DEFAULT VALUES",
         {{"title", " "}},
         QStringLiteral("  "),
         QStringLiteral(R"([{"type":"sql","sql":"INSERT INTO \"task\" DEFAULT VALUES","_insert_entity":"task",)"
                        R"("_insert_fields":{},"_repeat_n":"  "}])")},
        {"without repetition the link to the source adds the back-reference",
         {{"project", R"({t}."id")"}},
         std::nullopt,
         QStringLiteral(R"~([{"type":"sql","sql":"INSERT INTO \"task\" (\"project\") VALUES (:id)",)~"
                        R"("_insert_entity":"task","_insert_fields":{"project":"{t}.\"id\""},"_repeat_n":null},)"
                        R"({"type":"sql","sql":"UPDATE \"project\" SET \"last_task\" = :_created_id WHERE \"id\" = )"
                        R"(:_id","_target":"last_task","_target_entity":"project","_where":"\"id\" = :_id",)"
                        R"("_backref_target_field":"project","_backref_source_field":"last_task"}])")},
    };
    BuilderRepo r = repo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString json =
            ActionStepJson::buildCreateActionJson(c.fields, c.repeat, r, source(), m_tables, QStringLiteral("task"));
        // The exact text comes first; the reading below then starts from the same JSON.
        EXPECT_EQ(json, c.json);
        // Read back: what was built, blank entries aside.
        const SqlRows rows{actionRow(QStringLiteral("other"), QStringLiteral("[]")),
                           actionRow(QStringLiteral("btn"), QStringLiteral("not json")),
                           actionRow(QStringLiteral("btn"), json)};
        // The reader has to pass over the row of another action, then over a row with the right id
        // whose JSON cannot be parsed, and take the third.
        const auto info = ActionStepReader::extractInsertActionInfo(rows, QStringLiteral("btn"));
        // Stops the test here, because the info is dereferenced below.
        ASSERT_TRUE(info);
        FieldExpressions kept;
        // Blank expressions are never written, so they cannot come back. The repeat count does
        // come back unchanged, even when it is only blanks.
        for (const auto& entry : c.fields)
            if (!entry.second.trimmed().isEmpty()) kept.append(entry);
        EXPECT_EQ(*info, (InsertActionInfo{QStringLiteral("task"), kept, c.repeat}));
    }
    // Neither a step that inserts nothing nor a NULL in place of the JSON yields any info.
    EXPECT_FALSE(ActionStepReader::extractInsertActionInfo(
        {actionRow(QStringLiteral("btn"), QStringLiteral(R"([{"type":"sql","sql":"x"}])")),
         actionRow(QStringLiteral("btn"), SqlValue())},
        QStringLiteral("btn")));
}

// A fill-field step is read from _target and _expr when it has them, and otherwise from its UPDATE
// statement, whose keywords may be in lower case. In the second case :name becomes {t}."name",
// while :_id stays, because parameters starting with an underscore are system values. An
// expression that already contains {t} is left whole, so its :c is not converted.
TEST_F(ActionStepJsonTest, FillFieldStepsAndUpdateStatementsReadBack) {
    struct Case {
        const char* name;
        QString json;
        std::optional<TriggerInfo> info;
    };
    const std::vector<Case> cases{
        {"target and expression stored as such",
         QStringLiteral(R"([{"type":"sql","sql":"x","_target":"customer.name","_expr":"{t}.\"a\""}])"),
         TriggerInfo{"customer.name", R"({t}."a")"}},
        {"parsed from the statement, parameters back in editor form, system values kept",
         QStringLiteral(
             R"([{"type":"sql","sql":"UPDATE \"task\" SET \"title\" = :name || :_id WHERE \"id\" = :_id"}])"),
         TriggerInfo{"title", R"({t}."name" || :_id)"}},
        {"an expression already in editor form stays",
         QStringLiteral(R"([{"type":"sql","sql":"update t set \"a\"={t}.\"b\" + :c where 1"}])"),
         TriggerInfo{"a", R"({t}."b" + :c)"}},
        {"a doubled quote in the column reads as one",
         QStringLiteral(R"([{"type":"sql","sql":"UPDATE t SET \"a\"\"b\" = 1 WHERE 1"}])"), TriggerInfo{"a\"b", "1"}},
        {"an expression over two lines does not match",
         QStringLiteral(R"([{"type":"sql","sql":"UPDATE t SET \"a\" = 1 +\n2 WHERE 1"}])"), std::nullopt},
        {"no WHERE does not match", QStringLiteral(R"([{"type":"sql","sql":"UPDATE t SET \"a\" = 1"}])"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionStepReader::extractActionInfo({actionRow(QStringLiteral("f"), c.json)}, QStringLiteral("f")),
                  c.info)
            << c.name;

    // Letters outside ASCII and digits belong to the parameter's name; the leading underscore
    // keeps :_created_id out of the conversion.
    EXPECT_EQ(ActionStepReader::fromActionExpr(QStringLiteral(":név + :_created_id * :x1")),
              QStringLiteral(R"({t}."név" + :_created_id * {t}."x1")"));
    // The other direction. Only names with {t}. in front become parameters, so the plain column
    // "c" stays as it is.
    EXPECT_EQ(ActionStepJson::toActionExpr(QStringLiteral(R"({t}."a" * {t}."b" + "c" + {t}."d""e")")),
              QStringLiteral(R"(:a * :b + "c" + :d"e)"));
    // The tokens become i and n, the columns of the recursive query. A bare N counts as a token
    // only as a whole word, so Nx is left alone.
    EXPECT_EQ(ActionStepJson::toRepeatExpr(QStringLiteral("{i} + {n} + {N} + N + Nx")),
              QStringLiteral("i + n + n + n + Nx"));
    // The key column is code here, which shows that id is accepted as the source's id even when
    // the key has another name.
    const EntityRow keyed = table("p", "p", "code");
    struct IdCase {
        const char* expr;
        bool isSource;
    };
    // The expression must be the id and nothing more: outer blanks are ignored, but a different
    // case, a missing quote or an added + 0 makes it no link.
    for (const IdCase& c : std::vector<IdCase>{{R"( {t}."code" )", true},
                                               {R"({t}."id")", true},
                                               {":code", true},
                                               {":id", true},
                                               {R"({t}.code)", false},
                                               {R"({t}."Code")", false},
                                               {R"({t}."code" + 0)", false},
                                               {R"({t}."name")", false}})
        EXPECT_EQ(ActionStepJson::isSourceIdExpr(keyed, QLatin1String(c.expr)), c.isSource) << c.expr;
}

// Goes the whole way: compose the steps, check them, store them, load the registry and run them.
// The later parts build on the records that the earlier ones leave behind.
TEST_F(ActionStepJsonTest, StepsRunThroughTheActionEngine) {
    BuilderRepo r = repo();
    // On create of a project: a task linked back; on delete: its tasks go.
    ActionRuleResult onCreate;
    onCreate.event = onCreate.kind = QStringLiteral("create");
    onCreate.insertTable = QStringLiteral("task");
    onCreate.fieldExpressions = {{"title", R"('for ' || {t}."name")"}, {"project", R"({t}."id")"}};
    ActionRuleResult onDelete;
    onDelete.event = onDelete.kind = QStringLiteral("delete");
    onDelete.deleteTable = QStringLiteral("task");
    onDelete.deleteCondition = QStringLiteral(R"("project" = {t}."id")");
    const QString createJson = ActionStepJson::buildActionRuleJson(onCreate, m_tables, r, source());
    const QString deleteJson = ActionStepJson::buildActionRuleJson(onDelete, m_tables, r, source());
    // The count reads last_task, which the create rule fills through its back-reference. Any
    // number minus itself plus 3 is 3. Were last_task still NULL, the count would be NULL, i < n
    // would not hold, and only one task would be made.
    const QString buttonJson = ActionStepJson::buildCreateActionJson(
        {{"title", R"({t}."name" || ' #' || {i})"}, {"step", "{i}"}, {"project", R"({t}."id")"}},
        QStringLiteral("{t}.\"last_task\" - {t}.\"last_task\" + 3"), r, source(), m_tables, QStringLiteral("task"));

    // Everything composed passes the check first.
    const BuilderSqlCheck check(*dbHandle()->connection());
    for (const QString& expr :
         {QStringLiteral(R"('for ' || {t}."name")"), QStringLiteral(R"({t}."id")"),
          QStringLiteral(R"({t}."name" || ' #' || {i})"), QStringLiteral("{t}.\"last_task\" - {t}.\"last_task\" + 3")})
        EXPECT_EQ(check.insertExpression(expr), std::nullopt) << expr.toStdString();
    EXPECT_EQ(check.deleteCondition(onDelete.deleteCondition, QStringLiteral("task")), std::nullopt);
    // The statement of the back-reference step, checked against the table and the column it is to
    // write.
    EXPECT_EQ(
        check.updateStatement(QStringLiteral(R"(UPDATE "project" SET "last_task" = :_created_id WHERE "id" = :_id)"),
                              QStringLiteral("project"), QStringLiteral("last_task")),
        std::nullopt);

    r.upsertActionRule(QStringLiteral("project"), QStringLiteral("rule_create_1"), QStringLiteral("create"),
                       createJson);
    r.upsertActionRule(QStringLiteral("project"), QStringLiteral("rule_delete_1"), QStringLiteral("delete"),
                       deleteJson);
    // Stored under the update event but started below by its id.
    r.upsertActionRule(QStringLiteral("project"), QStringLiteral("btn_make_1"), QStringLiteral("update"), buttonJson);
    // Plain SQL runs no actions, so project 1 has no task until the runner is called. The task of
    // project 2 is there to show that the delete rule spares other projects.
    run(QStringLiteral("INSERT INTO project (id, name) VALUES (1, 'Roof'), (2, 'Yard')"));
    run(QStringLiteral("INSERT INTO task (title, project) VALUES ('keep', 2)"));

    MemoryPreferenceStore prefs;
    // Loaded only now, because the registry carries the actions as they were stored when it was
    // read.
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    const EntityMeta& project = entities.meta(QStringLiteral("project"));

    // The create rule must run before the button, whose repeat count needs last_task.
    runner.run(ActionEvent::Create, 1, project);
    const SqlRows created = rows(QStringLiteral("SELECT id, title, project FROM task WHERE project = 1"));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().value("title"), SqlValue("for Roof"));
    // The back-reference step ran after the insert and received the new task's id.
    EXPECT_EQ(scalar(QStringLiteral("SELECT last_task FROM project WHERE id = 1")), created.front().value("id"));

    runner.runActionId(QStringLiteral("btn_make_1"), 1, project);
    // The task from the create rule also belongs to project 1, but its step was never filled, so
    // the NULL filter leaves just the button's tasks.
    const SqlRows made =
        rows(QStringLiteral("SELECT step, title FROM task WHERE project = 1 AND step IS NOT NULL ORDER BY step"));
    ASSERT_EQ(made.size(), 3u);
    // The token {i} counts from 1, so the titles run from Roof #1 to Roof #3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i].value("step"), SqlValue(i + 1));
        EXPECT_EQ(made[i].value("title"), SqlValue(QStringLiteral("Roof #%1").arg(i + 1)));
    }

    // The project's row still exists, and its id limits the delete. The four tasks of project 1
    // go, one from the rule and three from the button, and the one of project 2 remains.
    runner.run(ActionEvent::Delete, 1, project);
    EXPECT_EQ(count(QStringLiteral("task"), QStringLiteral("project = 1")), 0);
    EXPECT_EQ(count(QStringLiteral("task")), 1);
}
