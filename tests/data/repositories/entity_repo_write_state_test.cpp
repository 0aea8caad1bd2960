#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/meta_repo.h"

#include <gtest/gtest.h>

#include <functional>

namespace {}  // namespace

// The repository keeps the cloud state and the absence of edit rules between
// writes; a change made by another connection to the same file, or through
// this connection by other code, must reach the very next write.
class EntityRepoWriteStateTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        seedTasks();
        MetaRepo(exec()).ensureSchema();
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
        // A registered device, so that inserts into a linked database succeed.
        m_prefs.setString(QStringLiteral("cloud_server_device_id_v1"), QStringLiteral("7"));
        m_other = SqliteDb::open(dbPath());
    }
    void TearDown() override {
        m_other->dispose();
        EntityRepoTest::TearDown();
    }

    // Runs SQL through the other connection or through this one.
    std::function<void(const QString&)> writer(bool otherConnection) {
        if (otherConnection) return [this](const QString& sql) { m_other->connection()->execute(sql); };
        return [this](const QString& sql) { run(sql); };
    }

    qint64 saveQty(qint64 qty) {
        SqlRow values;
        values.set(QStringLiteral("qty"), SqlValue(qty));
        return repo().update(kTask, SqlValue(1), values);
    }
    // The message of the state error an insert fails with; empty when it
    // succeeds.
    QString insertFailure() {
        try {
            repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("x")}});
            return {};
        } catch (const StateError& e) {
            return e.toString();
        }
    }

    std::shared_ptr<SqliteDb> m_other;
};

TEST_F(EntityRepoWriteStateTest, CloudBlockSetAndLiftedElsewhereReachesTheNextWrite) {
    for (const bool otherConnection : {true, false}) {
        SCOPED_TRACE(otherConnection ? "other connection" : "same connection");
        resetRepo();
        const auto write = writer(otherConnection);
        write(QStringLiteral("DELETE FROM app_meta"));
        // Not linked: the answer is now kept by the repository.
        EXPECT_EQ(insertFailure(), QString());

        write(
            QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop'), "
                           "('cloud_write_blocked', '1'), ('cloud_write_block_reason', 'Upgrade running')"));
        EXPECT_EQ(insertFailure(), QStringLiteral("Bad state: Upgrade running"));
        EXPECT_EQ(insertFailure(), QStringLiteral("Bad state: Upgrade running"));

        write(QStringLiteral("UPDATE app_meta SET value = 'Backup running' WHERE key = 'cloud_write_block_reason'"));
        EXPECT_EQ(insertFailure(), QStringLiteral("Bad state: Backup running"));

        write(QStringLiteral("UPDATE app_meta SET value = '0' WHERE key = 'cloud_write_blocked'"));
        EXPECT_EQ(insertFailure(), QString());
    }
}

TEST_F(EntityRepoWriteStateTest, EditRuleAddedAndDisabledElsewhereReachesTheNextUpdate) {
    qint64 qty = 10;
    for (const bool otherConnection : {true, false}) {
        SCOPED_TRACE(otherConnection ? "other connection" : "same connection");
        resetRepo();
        const auto write = writer(otherConnection);
        write(QStringLiteral("DELETE FROM meta_rule"));
        // No rule: the answer is now kept by the repository.
        EXPECT_EQ(saveQty(++qty), 1);

        write(
            QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                           "VALUES ('task', 'record', 't.id = 1', 'Locked', 1)"));
        EXPECT_EQ(saveQty(++qty), 0) << "the new rule blocks the change";
        EXPECT_EQ(repo().checkRecordUpdateBlocked(kTask, SqlValue(1), {QStringLiteral("qty")}),
                  std::optional<QString>(QStringLiteral("Locked")));

        write(QStringLiteral("UPDATE meta_rule SET enabled = 0"));
        EXPECT_EQ(saveQty(++qty), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")), SqlValue(qty));
    }
}

TEST_F(EntityRepoWriteStateTest, RuleTableCreatedAfterTheFirstWriteIsConsulted) {
    run(QStringLiteral("DROP TABLE meta_rule"));
    EXPECT_EQ(saveQty(21), 1);
    m_other->connection()->execute(QStringLiteral(
        "CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields "
        "TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER);"
        "INSERT INTO meta_rule(entity_key, scope, when_expr, enabled) VALUES ('task', 'record', '1', 1);"));
    EXPECT_EQ(saveQty(22), 0);
}
