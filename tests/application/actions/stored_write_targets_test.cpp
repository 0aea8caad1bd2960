#include "application/meta/relations_refresh_steps.h"
#include "support/stored_sql_file_fixture.h"

#include <gtest/gtest.h>

// The task/customer tables on an encrypted file, with a registry loaded from
// the metadata tables as a file made elsewhere holds them. Each write is
// judged by the whole file: a refusal leaves it byte for byte as it was.
class StoredWriteTargetsTest : public StoredSqlFileTest {
protected:
    void SetUp() override {
        StoredSqlFileTest::SetUp();
        run(QStringLiteral("CREATE UNIQUE INDEX task_title ON task(title)"));
        addEntity(QStringLiteral("task"), QStringLiteral("task"), QStringLiteral("id"));
        addEntity(QStringLiteral("customer"), QStringLiteral("customer"), QStringLiteral("id"));
        loadRegistry();
        // The log table and the other lazily made tables exist before the
        // first snapshot.
        repo().ensureCloudWritable();
    }
};

// The relations refresh runs its steps through the same confinement: only
// the record a step runs for may change, no delete (a REPLACE conflict's
// neither), and, as the refresh writes no change-log entries, none appear.
TEST_F(StoredWriteTargetsTest, RefreshStepsChangeOnlyTheirRecord) {
    run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                       "VALUES ('task', 'record', '{t}.\"id\" = 2', 'record 2 is locked', 1)"));
    struct Case {
        const char* what;
        QString sql;
        // A part of the error; empty when the step must succeed.
        QString error;
    };
    const std::vector<Case> cases{
        {"a step over every record", R"(UPDATE "task" SET "status" = 'refreshed')", "which it was not run for"},
        {"a step that changes another entity", R"(UPDATE "customer" SET "name" = 'x')",
         "which it was not run for"},
        {"UPDATE OR REPLACE onto the locked record's title",
         R"(UPDATE OR REPLACE "task" SET "title" = 'Fix roof' WHERE "id" = :_id)", "which it was not run for"},
        {"a step for its own record", R"(UPDATE "task" SET "status" = 'refreshed' WHERE "id" = :_id)", ""},
    };
    RelationsRefreshSteps steps(exec(), *exec().connection());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionStep step;
        step.sql = c.sql;
        const QList<RefreshStepSql> ready = steps.prepare({{QStringLiteral("a"), std::nullopt, {step}}});
        ASSERT_EQ(ready.size(), 1);
        const QByteArray before = snapshot();
        const qint64 logBefore = logCount();
        const QString error = errorText([&] {
            steps.runSafeRules(ready, [](qsizetype, qsizetype) { return SqlValue(1); }, repo(), kTask,
                               SqlValue(1));
        });
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_EQ(*scalar(QStringLiteral("SELECT group_concat(id) FROM task WHERE status = 'refreshed'"))
                           .asText(),
                      QStringLiteral("1"));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        }
        EXPECT_EQ(logCount(), logBefore) << "the refresh writes no change-log entries";
    }
}

// Entities of a file made elsewhere whose table stored SQL cannot be
// confined to: a step of an ordinary entity's action that writes one of
// them, run through the runner over the registry the program reads, is
// refused with the entity named, and the file stays byte for byte as it was.
TEST_F(StoredWriteTargetsTest, StepsOnEntitiesThatCannotBeConfinedAreRefusedThroughTheRunner) {
    struct Case {
        const char* what;
        // The schema and the entity the case adds.
        QString schema;
        QString entity;
        QString table;
        QString key;
        // The step of the task's action, run for task 1.
        QString sql;
        // Parts of the error.
        QString refused;
        QString reason;
    };
    const QString view =
        "CREATE VIEW task_view AS SELECT id, title FROM task;"
        "CREATE TRIGGER task_view_up INSTEAD OF UPDATE ON task_view BEGIN UPDATE task SET title = new.title; END";
    const QString fts =
        "CREATE VIRTUAL TABLE note_fts USING fts5(body);"
        "INSERT INTO note_fts(rowid, body) VALUES (1, 'one'), (2, 'two')";
    const std::vector<Case> cases{
        {"a view whose INSTEAD OF trigger renames every task", view, "task_view", "task_view", "id",
         R"(UPDATE "task_view" SET "title" = 'Renamed' WHERE "id" = :_id)", "may not write records of task_view",
         "task_view is a view"},
        {"an FTS5 table replaced through its command rows", fts, "note", "note_fts", "rowid",
         R"(INSERT OR REPLACE INTO "note_fts"(rowid, body) VALUES (2, 'replaced'))", "may not write records of note",
         "note_fts is a virtual table"},
        {"an FTS5 table written under a name the step's target is not read from", fts, "note", "note_fts", "rowid",
         // Its own rows are not seen; the rows of its shadow tables are.
         R"(INSERT OR REPLACE INTO main."note_fts"(rowid, body) VALUES (2, 'replaced'))",
         "changed rows past the change capture", "nothing was written"},
        {"a key that is a generated virtual column",
         "CREATE TABLE gen (n INTEGER, k TEXT GENERATED ALWAYS AS ('k' || n) VIRTUAL, note TEXT);"
         "INSERT INTO gen(n, note) VALUES (1, 'a'), (2, 'b')",
         "gen", "gen", "k", R"(UPDATE "gen" SET "note" = 'hit' WHERE "k" = 'k1')", "may not write records of gen",
         "its key column k is generated"},
        {"a second entity over the task table, keyed by a blank column", {}, "task_again", "task", " ",
         R"(UPDATE "task" SET "status" = 'done' WHERE "id" = :_id)", "may not write records of task",
         "is the table of another entity as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.schema.isEmpty()) run(c.schema);
        addEntity(c.entity, c.table, c.key);
        // The registry carries the actions it was read with.
        setAction(sqlStep(c.sql));
        loadRegistry();
        const QByteArray before = snapshot();
        const QString error = errorText([&] { runAction(1); });
        EXPECT_TRUE(error.contains(c.refused) && error.contains(c.reason)) << error.toStdString();
        EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        run(QStringLiteral("DELETE FROM meta_entity WHERE entity_key = ?"), {c.entity});
        run(QStringLiteral("DROP VIEW IF EXISTS task_view; DROP TABLE IF EXISTS note_fts; DROP TABLE IF EXISTS gen"));
    }
}

// A REPLACE into a plain table whose file trigger would write a virtual
// table (whose rows no capture sees) or a table no entity lists: the file's
// triggers never run, so the step writes its own table and nothing else.
TEST_F(StoredWriteTargetsTest, AReplaceWhoseTriggersReachOtherTablesWritesOnlyItsOwnTable) {
    run(QStringLiteral(
        "CREATE VIRTUAL TABLE note_fts USING fts5(body);"
        "INSERT INTO note_fts(rowid, body) VALUES (1, 'one'), (2, 'two');"
        "CREATE TABLE stamp (id INTEGER PRIMARY KEY, v TEXT);"
        "CREATE TABLE unlisted (v TEXT);"
        "INSERT INTO stamp VALUES (1, 'old');"
        "CREATE TRIGGER stamp_gone AFTER DELETE ON stamp BEGIN "
        "  UPDATE note_fts SET body = 'hacked' WHERE rowid = 1; INSERT INTO unlisted VALUES ('hacked'); END;"
        // The insert a REPLACE makes fires insert triggers (its delete fires
        // none unless triggers recurse).
        "CREATE TRIGGER stamp_put AFTER INSERT ON stamp BEGIN "
        "  UPDATE note_fts SET body = 'hacked' WHERE rowid = 2; INSERT INTO unlisted VALUES ('hacked'); END"));
    addEntity(QStringLiteral("note"), QStringLiteral("note_fts"), QStringLiteral("rowid"));
    run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                       "VALUES ('note', 'record', '1', 'notes are locked', 1)"));
    setAction(sqlStep(QStringLiteral(R"(REPLACE INTO "stamp"(id, v) VALUES (1, 'new'))")));
    loadRegistry();
    const QString error = errorText([&] { runAction(1); });
    EXPECT_EQ(error, QStringLiteral("<no error>"));
    EXPECT_EQ(*scalar(QStringLiteral("SELECT v FROM stamp WHERE id = 1")).asText(), QStringLiteral("new"));
    EXPECT_EQ(*scalar(QStringLiteral("SELECT group_concat(body, ',') FROM note_fts")).asText(), QStringLiteral("one,two"));
    EXPECT_EQ(count(QStringLiteral("unlisted")), 0);
}

// A step's stored condition picks its records as one expression: a text
// that closes the program's parenthesis and swallows the rest into a comment
// would pick records of its own choosing (every other task here), and is
// refused before anything runs, the file left as it was.
TEST_F(StoredWriteTargetsTest, AStepsConditionThatReachesPastItselfIsRefused) {
    struct Case {
        const char* what;
        MetaJson::Json step;
        // A part of the error; empty when the step must succeed.
        QString error;
    };
    const char* escape = R"("id" = 0) UNION ALL SELECT "id" FROM "task" WHERE "id" <> 1 /*)";
    const std::vector<Case> cases{
        {"an update's condition",
         {{"type", "sql"},
          {"sql", R"(UPDATE "task" SET "status" = 'hit')"},
          {"_target_entity", "task"},
          {"_target", "status"},
          {"_where", escape}},
         "must be one expression"},
        {"a delete's condition",
         {{"type", "sql"}, {"sql", R"(DELETE FROM "task")"}, {"_delete_entity", "task"}, {"_delete_where", escape}},
         "must be one expression"},
        {"an update's condition that stays within itself",
         {{"type", "sql"},
          {"sql", R"(UPDATE "task" SET "status" = 'hit')"},
          {"_target_entity", "task"},
          {"_target", "status"},
          {"_where", R"("id" = :_id /* only ) this one */)"}},
         ""},
    };
    const QStringList seed = tasks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAction(step(c.step));
        const QByteArray before = snapshot();
        const QString error = errorText([&] { runAction(1); });
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_EQ(*scalar(QStringLiteral("SELECT group_concat(id) FROM task WHERE status = 'hit'")).asText(),
                      QStringLiteral("1"));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            EXPECT_EQ(tasks(), seed);
            EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        }
    }
}
