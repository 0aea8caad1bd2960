#include "application/meta/relations_refresh_steps.h"
#include "support/file_triggers.h"
#include "support/stored_sql_file_fixture.h"

#include <gtest/gtest.h>

namespace {

// Stored SQL on an encrypted file whose task 2 is locked by an edit rule for
// every field but its status. Whatever changed a record's columns (the
// statement, a second column of it, a trigger of the user's table), its one
// change-log entry names and carries every column that changed, and the
// record's rules are asked about exactly those columns; a write refused
// leaves the file byte for byte as it was.
class StoredWriteColumnsTest : public StoredSqlFileTest {
protected:
    void SetUp() override {
        StoredSqlFileTest::SetUp();
        // The cases with triggers of the user's tables show the confinement
        // meeting writes its statement did not make; the program never runs
        // a file's triggers (FileTriggerWritesTest).
        letFileTriggersRun(*exec().connection());
        run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled) "
                           "VALUES ('task', 'record', '[\"status\"]', '{t}.\"id\" = 2', 'record 2 is locked', 1)"));
        makeLogTables();
        m_firstLogId = *scalar(QStringLiteral("SELECT MAX(id) FROM sync_log")).asInteger();
    }
    // The rows of `now` that differ from `seed`.
    static QStringList changedRows(const QStringList& seed, const QStringList& now) {
        QStringList out;
        for (const QString& row : now)
            if (!seed.contains(row)) out << row;
        return out;
    }
    // "op id data fields" of each entry written since the fixture's first.
    QStringList newEntries() {
        QStringList out;
        for (const SqlRow& row :
             rows(QStringLiteral("SELECT op, record_id, data_json, changed_fields_json FROM sync_log WHERE id > ? "
                                 "ORDER BY id"),
                  {m_firstLogId}))
            out << row.at(0).toText() + u' ' + row.at(1).toText() + u' ' + row.at(2).toText() + u' ' +
                       row.at(3).toText();
        return out;
    }
    void backToSeed() {
        run(QStringLiteral("DROP TRIGGER IF EXISTS tr; DELETE FROM task; "
                           "DELETE FROM customer;"));
        run(QStringLiteral("DELETE FROM sync_log WHERE id > ?"), {m_firstLogId});
        seedTasks();
    }

    struct Case {
        const char* what;
        // Run before the write (a trigger), undone after it.
        QString setup;
        // The steps of the action the write runs, set before it.
        QString steps;
        // The write; its failure's text is the result.
        std::function<void()> write;
        // Empty when the write must succeed; else a part of its error.
        QString error;
        // The rows that differ from the seed afterwards, and the new entries.
        QStringList changed;
        QStringList logged;
    };
    // Each case on the seed; a refused one leaves the file as it was.
    void check(const std::vector<Case>& cases) {
        const QStringList seed = tasks();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (!c.setup.isEmpty()) run(c.setup);
            if (!c.steps.isEmpty()) setAction(c.steps);
            const QByteArray before = snapshot();
            const QString error = errorText(c.write);
            if (c.error.isEmpty()) {
                EXPECT_EQ(error, QStringLiteral("<no error>"));
            } else {
                EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
                EXPECT_TRUE(snapshot() == before) << "the file changed";
            }
            EXPECT_EQ(changedRows(seed, tasks()), c.changed);
            EXPECT_EQ(newEntries(), c.logged);
            backToSeed();
        }
    }

    qint64 m_firstLogId = 0;
};

}  // namespace

TEST_F(StoredWriteColumnsTest, AStepsEntryCarriesEveryColumnItChangedAndItsRulesAskAboutThem) {
    const auto sql = [](const char* text) { return step({{"type", "sql"}, {"sql", text}}); };
    const auto targeted = [](const char* text) {
        return step({{"type", "sql"},
                     {"sql", text},
                     {"_target_entity", "task"},
                     {"_target", "status"},
                     {"_where", R"("id" = :_id)"}});
    };
    const QString twoColumns = sql(R"(UPDATE "task" SET "status" = 'done', "title" = 'Renamed' WHERE "id" = :_id)");
    const QString twoTargeted = targeted(R"(UPDATE "task" SET "status" = 'done', "title" = 'Renamed')");
    const QString statusOnly = sql(R"(UPDATE "task" SET "status" = 'done' WHERE "id" = :_id)");
    const QString stamp =
        "CREATE TRIGGER tr AFTER UPDATE OF status ON task BEGIN UPDATE task SET notes = 'stamped' WHERE id = new.id; "
        "END";
    const auto on = [this](qint64 id) { return [this, id] { runAction(id); }; };
    check({
        {"a second column of the statement", {}, twoColumns, on(1), {}, {"1:Renamed:done:none"},
         {R"(upsert 1 {"title":"Renamed","status":"done"} ["title","status"])"}},
        {"a second column past the declared target", {}, twoTargeted, on(1), {}, {"1:Renamed:done:none"},
         {R"(upsert 1 {"title":"Renamed","status":"done"} ["title","status"])"}},
        {"a column set to the value it had", {},
         sql(R"(UPDATE "task" SET "status" = 'open', "title" = 'Renamed' WHERE "id" = :_id)"), on(1), {},
         {"1:Renamed:open:none"}, {R"(upsert 1 {"title":"Renamed"} ["title"])"}},
        {"a column the user's trigger stamps", stamp, statusOnly, on(1), {}, {"1:Paint FENCE:done:stamped"},
         {R"(upsert 1 {"status":"done","notes":"stamped"} ["status","notes"])"}},
        {"the open column of the locked record", {}, statusOnly, on(2), {}, {"2:Fix roof:done:none"},
         {R"(upsert 2 {"status":"done"} ["status"])"}},
        {"a second, locked column of the locked record", {}, twoColumns, on(2), "record 2 is locked", {}, {}},
        {"a locked column past the declared target", {}, twoTargeted, on(2), "record 2 is locked", {}, {}},
        {"a locked column the user's trigger stamps", stamp, statusOnly, on(2), "record 2 is locked", {}, {}},
        {"a trigger of the change log that changes the locked record",
         "CREATE TRIGGER tr AFTER INSERT ON sync_log BEGIN UPDATE task SET title = 'hit' WHERE id = 2; END",
         statusOnly, on(1), "changed the table task", {}, {}},
    });
}

TEST_F(StoredWriteColumnsTest, ABulkChangesEntriesCarryEveryColumnItChanged) {
    const QString stamp =
        "CREATE TRIGGER tr AFTER UPDATE OF status ON task BEGIN UPDATE task SET notes = 'stamped' WHERE id = new.id; "
        "END";
    const auto bulk = [this](QList<qint64> ids) {
        return [this, ids] {
            QList<SqlValue> keys;
            for (qint64 id : ids) keys.append(SqlValue(id));
            repo().bulkUpdateByIds(kTask, keys, {{QStringLiteral("status"), BulkUpdateMode::Constant,
                                                  SqlValue(QStringLiteral("done")), std::nullopt}});
        };
    };
    check({
        {"the changed column only", {}, {}, bulk({1, 3}), {}, {"1:Paint FENCE:done:none", "3:Mow lawn:done:none"},
         {R"(upsert 1 {"status":"done"} ["status"])", R"(upsert 3 {"status":"done"} ["status"])"}},
        {"a column the user's trigger stamps", stamp, {}, bulk({1, 3}), {},
         {"1:Paint FENCE:done:stamped", "3:Mow lawn:done:stamped"},
         {R"(upsert 1 {"status":"done","notes":"stamped"} ["status","notes"])",
          R"(upsert 3 {"status":"done","notes":"stamped"} ["status","notes"])"}},
        {"the open column of the locked record", {}, {}, bulk({2}), {}, {"2:Fix roof:done:none"},
         {R"(upsert 2 {"status":"done"} ["status"])"}},
        {"a locked column the user's trigger stamps", stamp, {}, bulk({1, 2}), "record 2 is locked", {}, {}},
    });
}

TEST_F(StoredWriteColumnsTest, AChangeToARecordWhoseKeyCannotBeReadIsRefused) {
    // The hook cannot read a generated virtual column: every change of the
    // table would carry no key, and so name no record.
    run(QStringLiteral("CREATE TABLE gen (n INTEGER, k TEXT GENERATED ALWAYS AS ('k' || n) VIRTUAL, note TEXT);"
                       "INSERT INTO gen(n, note) VALUES (1, 'a'), (2, 'b');"));
    EntityMeta gen;
    gen.entityKey = QStringLiteral("gen");
    gen.tableName = QStringLiteral("gen");
    gen.primaryKey = QStringLiteral("k");
    for (const char* n : {"n", "k", "note"}) gen.fields.append(field(QLatin1String(n)));
    m_registry->insert(gen.entityKey, gen);
    repo().setRegistry(m_registry);
    const QString statusOnly =
        step({{"type", "sql"}, {"sql", R"(UPDATE "task" SET "status" = 'done' WHERE "id" = :_id)"}});
    check({
        {"a trigger that changes every record of it",
         "CREATE TRIGGER tr AFTER UPDATE ON task BEGIN UPDATE gen SET note = 'hit'; END",
         statusOnly, [this] { runAction(1); }, "nothing was written", {}, {}},
    });
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(note) FROM gen")), SqlValue(QStringLiteral("a,b")));
}

// What the capture tells apart as SQLite does: text by its bytes (two texts
// that are not UTF-8 read alike once decoded), tables by their names with
// only ASCII letters folded ("ЗАДАЧА" is not the table "Задача"), and keys by
// their type and value (1 and '1' in a column without affinity are two
// records). A refused write leaves the file as it was.
TEST_F(StoredWriteColumnsTest, ValuesNamesAndKeysAreToldApartAsSQLiteTellsThem) {
    run(QStringLiteral(
        "UPDATE task SET title = CAST(X'FF01' AS TEXT) WHERE id = 2;"
        "CREATE TABLE \"Задача\" (id INTEGER PRIMARY KEY, v TEXT);"
        "CREATE TABLE \"ЗАДАЧА\" (id INTEGER PRIMARY KEY, v TEXT);"
        "INSERT INTO \"Задача\" VALUES (1, 'a'); INSERT INTO \"ЗАДАЧА\" VALUES (1, 'b');"
        "CREATE TABLE keyed (id ANY PRIMARY KEY, title TEXT) STRICT;"
        "INSERT INTO keyed VALUES (1, 'number one'), ('1', 'text one');"
        "INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
        "VALUES ('keyed', 'record', 'typeof({t}.\"id\") = ''text''', 'the text key is locked', 1);"));
    addEntity(QStringLiteral("task"), QStringLiteral("task"), QStringLiteral("id"));
    addEntity(QStringLiteral("zadacha"), QStringLiteral("Задача"), QStringLiteral("id"));
    addEntity(QStringLiteral("keyed"), QStringLiteral("keyed"), QStringLiteral("id"));
    const struct {
        const char* what;
        QString entity;
        qint64 record;
        QString sql;
        // Empty when the step must succeed; else a part of its error.
        QString error;
    } cases[] = {
        {"a locked text changed to other bytes that decode alike", kTask, 2,
         R"(UPDATE "task" SET "status" = 'done', "title" = CAST(X'FE02' AS TEXT) WHERE "id" = :_id)",
         "record 2 is locked"},
        {"a plain table named as the entity's in other case", QStringLiteral("zadacha"), 1,
         R"(UPDATE "ЗАДАЧА" SET "v" = 'x' WHERE "id" = :_id)", {}},
        // The action asks the edit rules of the record its statement
        // targets, the locked text key: nothing runs.
        {"the locked text key beside the number key the step runs for", QStringLiteral("keyed"), 1,
         R"(UPDATE "keyed" SET "title" = 'renamed' WHERE "id" = '1')", {}},
        {"the number key the step runs for", QStringLiteral("keyed"), 1,
         R"(UPDATE "keyed" SET "title" = 'renamed' WHERE "id" = 1)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setAction(sqlStep(c.sql), c.entity);
        loadRegistry();
        const QByteArray before = snapshot();
        const QString error = errorText([&] { runAction(c.record, c.entity); });
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            EXPECT_TRUE(snapshot() == before) << "the file changed";
        }
    }
    // A refresh step asks no edit rules: what it changed alone decides, and
    // the text key is not the number key it runs for.
    RelationsRefreshSteps steps(exec(), *exec().connection());
    ActionStep refresh;
    refresh.sql = QStringLiteral(R"(UPDATE "keyed" SET "title" = 'refreshed' WHERE "id" = '1')");
    const QList<RefreshStepSql> ready = steps.prepare({{QStringLiteral("a"), std::nullopt, {refresh}}});
    const QByteArray beforeRefresh = snapshot();
    EXPECT_TRUE(errorText([&] {
                    steps.runSafeRules(ready, [](qsizetype, qsizetype) { return SqlValue(); }, repo(),
                                       QStringLiteral("keyed"), SqlValue(1));
                }).contains(QStringLiteral("which it was not run for")));
    EXPECT_TRUE(snapshot() == beforeRefresh);
    EXPECT_EQ(scalar(QStringLiteral("SELECT hex(title) FROM task WHERE id = 2")), SqlValue(QStringLiteral("FF01")));
    // The plain table changed; the entity's record neither changed nor was
    // logged.
    EXPECT_EQ(scalar(QStringLiteral("SELECT v FROM \"ЗАДАЧА\"")), SqlValue(QStringLiteral("x")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT v FROM \"Задача\"")), SqlValue(QStringLiteral("a")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE table_name IN ('Задача', 'zadacha')")),
              SqlValue(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(title, ',') FROM keyed")),
              SqlValue(QStringLiteral("renamed,text one")));
}
