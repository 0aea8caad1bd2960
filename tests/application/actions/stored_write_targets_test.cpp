#include "application/actions/meta_action_runner.h"
#include "application/meta/relations_refresh_steps.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray targetsFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The task/customer tables on an encrypted file, with a registry loaded from
// the metadata tables as a file made elsewhere holds them. Each write is
// judged by the whole file: a refusal leaves it byte for byte as it was.
class StoredWriteTargetsTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        useEncryptedFile();
        createSchema();
        MetaRepo(exec()).ensureSchema();
        seedTasks();
        run(QStringLiteral("CREATE UNIQUE INDEX task_title ON task(title)"));
        addEntity("task", "task", "id");
        addEntity("customer", "customer", "id");
        // The log table and the other lazily made tables exist before the
        // first snapshot.
        loadRegistry();
        m_loaded->ensureCloudWritable();
    }
    void TearDown() override {
        m_runner.reset();
        m_loaded.reset();
        EntityRepoTest::TearDown();
    }
    void addEntity(const char* key, const char* table, const char* primaryKey) {
        run(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {key, table, key, primaryKey, primaryKey});
    }
    void loadRegistry() {
        m_runner.reset();
        m_loaded.reset();
        m_loadedRegistry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
        m_loaded = std::make_unique<EntityRepo>(exec(), m_loadedRegistry, m_prefs);
        m_runner = std::make_unique<MetaActionRunner>(*m_loaded);
    }
    static QString sqlStep(const QString& sql) {
        return QString::fromStdString(MetaJson::Json::array({{{"type", "sql"}, {"sql", sql.toStdString()}}}).dump());
    }
    // Runs `sql` as an update action of `entity` for record 1; the error.
    QString runStep(const QString& entity, const QString& sql) {
        run(QStringLiteral("DELETE FROM meta_action"));
        run(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, actions_json) "
                           "VALUES (?, 'a', 'update', ?)"),
            {entity, sqlStep(sql)});
        return errorText([&] { m_runner->runActionId(QStringLiteral("a"), 1, m_loaded->meta(entity)); });
    }
    QByteArray snapshot() {
        run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return targetsFileBytes(dbPath());
    }

    std::shared_ptr<MetaRegistry> m_loadedRegistry;
    std::unique_ptr<EntityRepo> m_loaded;
    std::unique_ptr<MetaActionRunner> m_runner;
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
            steps.runSafeRules(ready, [](qsizetype, qsizetype) { return SqlValue(1); }, *m_loaded, kTask,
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
