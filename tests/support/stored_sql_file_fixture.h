#pragma once

#include "application/actions/meta_action_runner.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"
#include "data/repositories/meta_repo.h"
#include "domain/meta/meta_json.h"

#include <QFile>

#include <memory>

// Stored SQL run on an encrypted file as the program runs it: the customer
// and task tables seeded with five tasks, the metadata tables made, and
// actions run by a MetaActionRunner over the fixture's repository. A write is
// judged by the whole file (snapshot()): a refusal leaves it byte for byte
// as it was.
class StoredSqlFileTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        useEncryptedFile();
        createSchema();
        MetaRepo(exec()).ensureSchema();
        seedTasks();
    }
    void TearDown() override {
        m_runner.reset();
        EntityRepoTest::TearDown();
    }

    MetaActionRunner& runner() {
        if (!m_runner) m_runner = std::make_unique<MetaActionRunner>(repo());
        return *m_runner;
    }
    // The registry as the program reads it from the metadata tables, shared
    // with a fresh repository and runner.
    void loadRegistry() {
        m_runner.reset();
        *m_registry = MetaRepo(exec()).loadRegistry();
        resetRepo();
    }
    // The change log and the settings exist before the first snapshot, the
    // log holding one entry (an upsert of task 5).
    void makeLogTables() {
        repo().ensureCloudWritable();
        repo().logSyncUpsert(kTask, SqlValue(5));
    }
    void addEntity(const QString& key, const QString& table, const QString& primaryKey) {
        run(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {key, table, key, primaryKey, primaryKey});
    }
    void addRecordRule(const QString& excludedJson, const QString& condition, const QString& message) {
        run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled) "
                           "VALUES ('task', 'record', ?, ?, ?, 1)"),
            {excludedJson.isEmpty() ? SqlValue() : SqlValue(excludedJson), condition, message});
    }

    // A list of steps holding `object` alone, as meta_action stores it.
    static QString step(const MetaJson::Json& object) {
        return QString::fromStdString(MetaJson::Json::array({object}).dump());
    }
    static QString sqlStep(const QString& sql) { return step({{"type", "sql"}, {"sql", sql.toStdString()}}); }
    // The action "a" of `entity` (an update action), with these steps.
    void setAction(const QString& steps, const QString& entity = kTask) {
        run(QStringLiteral("DELETE FROM meta_action"));
        run(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, actions_json) "
                           "VALUES (?, 'a', 'update', ?)"),
            {entity, steps});
    }
    void runAction(const SqlValue& recordId, const QString& entity = kTask) {
        runner().runActionId(QStringLiteral("a"), recordId, repo().meta(entity));
    }

    // Every task as id:title:status:notes.
    QStringList tasks() {
        QStringList out;
        for (const SqlRow& row : rows(QStringLiteral("SELECT id, title, status, notes FROM task ORDER BY id")))
            out << row.at(0).toText() + u':' + row.at(1).toText() + u':' + row.at(2).toText() + u':' +
                       row.at(3).toText();
        return out;
    }
    // The whole file, the write-ahead log checkpointed into it first.
    QByteArray snapshot() {
        run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QFile file(dbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    std::unique_ptr<MetaActionRunner> m_runner;
};
