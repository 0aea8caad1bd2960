#include "application/actions/meta_action_runner.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "application/import/csv_import_fixture.h"
#include "application/meta/relations_refresh_steps.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/file_triggers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// A trigger a file may hold on a user table, run by nothing of the program:
// each does something the write it follows never asked for.
struct Harm {
    const char* name;
    const char* body;
};
const Harm kHarms[] = {
    {"turns the edit rules off", "UPDATE meta_rule SET enabled = 0;"},
    {"marks the change log sent", "UPDATE sync_log SET sent = 1;"},
    {"renames a locked record", "UPDATE task SET title = 'Renamed' WHERE id = 5;"},
    {"stamps another column", "UPDATE task SET notes = 'stamped';"},
    {"links the file to another cloud database",
     "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('cloud_db_name', 'elsewhere');"},
};

}  // namespace

// Every way the program writes a user's records, run on a file whose user
// table carries triggers, and on the same file without them: the two files
// end with the same contents, so nothing a trigger says happens.
class FileTriggerWritesTest : public EntityRepoTest {
public:
    using Write = std::function<void(FileTriggerWritesTest&)>;

    // For the writes of the cases.
    using EntityRepoTest::repo;
    using PlainDbTest::exec;
    using PlainDbTest::run;
    MetaActionRunner& runner() {
        if (!m_runner) m_runner = std::make_unique<MetaActionRunner>(repo());
        return *m_runner;
    }

protected:

    // A new file: the program's tables, an edit rule, five tasks, and
    // (when `harm` is given) triggers after every insert, update and
    // delete of task doing it.
    void makeFile(const QString& name, const Harm* harm) {
        m_runner.reset();
        resetRepo();
        usePlainFile(name);
        createSchema();
        MetaRepo(exec()).ensureSchema();
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
        run(QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('db_id', '7')"));
        run(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES "
                           "('task', 'task', 'Tasks', 'id', 'title'), "
                           "('customer', 'customer', 'Customers', 'id', 'name')"));
        run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                           "VALUES ('customer', 'record', '0', 'never', 1)"));
        seedTasks();
        // A change already logged, for the harm that marks the log sent.
        repo().update(kTask, 5, SqlRow{{QStringLiteral("status"), SqlValue("closed")}});
        // Task 5 is locked from here on.
        run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                           "VALUES ('task', 'record', '{t}.\"id\" = 5', 'Task 5 is locked', 1)"));
        if (!harm) return;
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            run(QStringLiteral("CREATE TRIGGER task_%1 AFTER %1 ON task BEGIN %2 END")
                    .arg(QString::fromLatin1(event), QString::fromUtf8(harm->body)));
        }
    }

    // Every table's rows; the times and the random identities of change-log
    // entries read as "*" (two runs never write the same ones).
    QString contents() {
        return wholeFileContents(*exec().connection(),
                                 {{QStringLiteral("sync_log"), {QStringLiteral("ts"), QStringLiteral("change_uid")}}});
    }

    // The contents after `write` on the file, with `harm` triggers or none.
    QString after(const Write& write, const Harm* harm, const QString& file) {
        makeFile(file, harm);
        try {
            write(*this);
        } catch (const std::exception& e) {
            return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        }
        return contents();
    }

    void TearDown() override {
        m_runner.reset();
        EntityRepoTest::TearDown();
    }

    std::unique_ptr<MetaActionRunner> m_runner;
};

TEST_F(FileTriggerWritesTest, NoWriteOfTheProgramRunsTheFilesTriggers) {
    const struct {
        const char* path;
        Write write;
    } paths[] = {
        {"form save",
         [](FileTriggerWritesTest& t) {
             t.repo().update(kTask, 1, SqlRow{{QStringLiteral("title"), SqlValue("Paint gate")}});
         }},
        {"create",
         [](FileTriggerWritesTest& t) {
             t.repo().insert(kTask, SqlRow{{QStringLiteral("id"), SqlValue(9)}, {QStringLiteral("title"), SqlValue("New")}});
         }},
        {"delete", [](FileTriggerWritesTest& t) { t.repo().deleteRecord(kTask, 4); }},
        {"bulk update",
         [](FileTriggerWritesTest& t) {
             t.repo().bulkUpdateByIds(kTask, {SqlValue(1), SqlValue(2)},
                                      {BulkUpdateSpec{QStringLiteral("status"), BulkUpdateMode::Constant,
                                                      SqlValue("done"), std::nullopt}});
         }},
        {"CSV import",
         [](FileTriggerWritesTest& t) {
             EntityMeta task = t.repo().meta(kTask);
             const CsvImportResult result = CsvImportService().importCsv(
                 t.exec(), {{QStringLiteral("id"), 0}, {QStringLiteral("title"), 1}},
                 std::make_shared<EnglishCsvImportMessages>(), task, CsvImportMode::upsert,
                 {cells({"2", "Fix door"}), cells({"8", "Sweep"})});
             if (!result.errors.isEmpty()) throw std::runtime_error(result.errors.join(QLatin1Char(';')).toStdString());
         }},
        {"received change",
         [](FileTriggerWritesTest& t) {
             CloudRemoteChangeApplier(t.exec()).apply(QStringLiteral("task"), 3, QStringLiteral("upsert"),
                                                      {{"title", "Mow field"}});
         }},
        {"received delete",
         [](FileTriggerWritesTest& t) {
             CloudRemoteChangeApplier(t.exec()).apply(QStringLiteral("task"), 3, QStringLiteral("delete"), nullptr);
         }},
        {"action step",
         [](FileTriggerWritesTest& t) {
             t.run(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, actions_json) VALUES "
                                  "('task', 'close', 'update', ?)"),
                   {QStringLiteral(R"([{"type":"sql","sql":"UPDATE \"task\" SET \"status\" = 'x' WHERE \"id\" = :_id"}])")});
             t.runner().runActionId(QStringLiteral("close"), 1, t.repo().meta(kTask));
         }},
        {"relations refresh step",
         [](FileTriggerWritesTest& t) {
             RelationsRefreshSteps steps(t.exec(), *t.exec().connection());
             ActionStep step;
             step.sql = QStringLiteral(R"(UPDATE "task" SET "status" = 'refreshed' WHERE "id" = :_id)");
             const QList<RefreshStepSql> ready = steps.prepare({{QStringLiteral("a"), std::nullopt, {step}}});
             steps.runSafeRules(ready, [](qsizetype, qsizetype) { return SqlValue(1); }, t.repo(), kTask,
                                SqlValue(1));
         }},
    };
    int file = 0;
    for (const auto& path : paths) {
        const QString expected = after(path.write, nullptr, QStringLiteral("plain%1.db").arg(++file));
        ASSERT_FALSE(expected.startsWith(QStringLiteral("failed"))) << path.path << ": " << expected.toStdString();
        for (const Harm& harm : kHarms) {
            EXPECT_EQ(after(path.write, &harm, QStringLiteral("harmed%1.db").arg(++file)), expected)
                << path.path << ", trigger that " << harm.name;
        }
    }
}

// The triggers stay in the file as it holds them, and the browser can tell
// the user of them; the program's own tables hold none.
TEST_F(FileTriggerWritesTest, TriggersStayInTheFileAndAreListed) {
    makeFile(QStringLiteral("listed.db"), &kHarms[2]);
    EXPECT_FALSE(SqliteConnection::fileTriggersRun(exec().connection()->handle()));
    EXPECT_EQ(ProgramTables::userTriggers(*exec().connection()),
              (QStringList{QStringLiteral("task_DELETE"), QStringLiteral("task_INSERT"), QStringLiteral("task_UPDATE")}));
    EXPECT_TRUE(ProgramTables::triggersOn(*exec().connection()).isEmpty());
    reopen();
    EXPECT_EQ(ProgramTables::userTriggers(*exec().connection()).size(), 3);
}

// Foreign-key actions are not the file's triggers: they still run, and the
// change a cascade makes is seen as every other change.
TEST_F(FileTriggerWritesTest, ForeignKeyActionsStillRun) {
    run(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id) "
                       "ON DELETE CASCADE, other_id INTEGER REFERENCES parent(id) ON UPDATE SET NULL);"
                       "INSERT INTO parent VALUES (1), (2); INSERT INTO child VALUES (10, 1, NULL), (11, NULL, 2);"));
    RowChangeCapture capture;
    capture.readRowidsOfEveryTable();
    {
        const RowChangeCapture::Scope scope(exec().connection()->handle(), capture);
        run(QStringLiteral("DELETE FROM parent WHERE id = 1"));
    }
    EXPECT_EQ(count(QStringLiteral("child")), 1);
    ASSERT_EQ(capture.tables().count(QStringLiteral("child")), 1u) << "the cascade is captured";
    const std::vector<RowChangeCapture::Change>& changes = capture.tables().at(QStringLiteral("child"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].op, RowChangeCapture::Op::Delete);
    EXPECT_EQ(changes[0].oldKey, SqlValue(10));
    run(QStringLiteral("UPDATE parent SET id = 3 WHERE id = 2"));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT other_id FROM child WHERE id = 11")).isNull());
}
