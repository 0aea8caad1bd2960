/*
 * Tests changing chosen fields of many records at once, by constant, by SQL expression or by
 * clearing, through the repo and through the job object. Repeated keys count once, fields that
 * cannot be written are dropped, and expressions are checked. The records then go through in
 * chunks of 400 within one transaction, with one change log entry for each record written. Blocked
 * and unknown keys are reported in the result. The preview takes the same keys and specs and
 * returns the new values without writing.
 */
#include "data/repositories/bulk_update_job.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"

#include <gtest/gtest.h>

namespace {

// A spec consists of field, mode, value and expression, in this order; a constant has no
// expression.
BulkUpdateSpec constant(const QString& field, SqlValue value) {
    return {field, BulkUpdateMode::Constant, std::move(value), std::nullopt};
}
// Leaves the value null, since the new value is worked out from the expression for each record.
BulkUpdateSpec computed(const QString& field, const QString& expression) {
    return {field, BulkUpdateMode::Computed, {}, expression};
}
// Needs neither value nor expression, as the field becomes null.
BulkUpdateSpec cleared(const QString& field) { return {field, BulkUpdateMode::Clear, {}, std::nullopt}; }

QList<SqlValue> keys(std::initializer_list<qint64> ids) {
    QList<SqlValue> out;
    for (qint64 id : ids) out.append(SqlValue(id));
    return out;
}

}  // namespace

class EntityRepoBulkUpdateTest : public EntityRepoTest {
protected:
    // `count` tasks with ids 1..count, qty = id, price = 1.
    void seedMany(int count) {
        // The recursion starts at 1 without a test, so count must be at least 1; 0 would still
        // insert record 1. The status is not set and stays null, which later tests use to count
        // the records written.
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO task(id, title, qty, price) SELECT i, 'task ' || i, i, 1 FROM n"),
            {SqlValue(count)});
    }
    // Gives the keys 1 to count, the ids that seedMany(count) inserts.
    QList<SqlValue> range(int count) {
        QList<SqlValue> out;
        for (int i = 1; i <= count; ++i) out.append(SqlValue(i));
        return out;
    }
};

TEST(EntityRepoBulkExprTest, ColumnReferencesKeepTheRowAlias) {
    // Outer blanks and a closing semicolon go, and {t} becomes the alias t. The third case has
    // "t." inside a longer name and inside quoted text, and neither may be touched. A lone
    // semicolon leaves an empty expression.
    const std::vector<std::pair<QString, QString>> cases{
        {" t.price * 2; ", "t.price * 2"},
        {R"({t}."price" * 2;)", R"(t."price" * 2)"},
        {"budget.x || 't.b'", "budget.x || 't.b'"},
        {";", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BulkUpdateJob::normalizeExpression(in), out) << in.toStdString();
}

TEST_F(EntityRepoBulkUpdateTest, WritesConstantComputedAndClearedFieldsAndLogsEachRecord) {
    seedTasks();
    // Key 1 is given twice and counts once, so the total is 2. The key field id and the field
    // total are asked for as well, yet neither reaches the log entry below: they are dropped, and
    // the other fields are still written.
    const BulkUpdateResult result = repo().bulkUpdateByIds(
        kTask, keys({1, 3, 1}),
        {constant(QStringLiteral("status"), SqlValue("done")),
         computed(QStringLiteral("price"), QStringLiteral("t.price * 2;")), cleared(QStringLiteral("customer_id")),
         constant(QStringLiteral("id"), SqlValue(99)), constant(QStringLiteral("total"), SqlValue(5))});
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(result.updated, 2);
    EXPECT_TRUE(result.blockedIds.isEmpty());
    const SqlRows stored = rows(QStringLiteral("SELECT id, status, price, customer_id FROM task ORDER BY id"));
    EXPECT_EQ(stored[0][QStringLiteral("status")], SqlValue("done"));
    // Record 1 had the price 1.5 and record 3 had 10, so doubling gives 3 and 20.
    EXPECT_EQ(stored[0][QStringLiteral("price")], SqlValue(3.0));
    EXPECT_TRUE(stored[0][QStringLiteral("customer_id")].isNull());
    EXPECT_EQ(stored[2][QStringLiteral("price")], SqlValue(20.0));
    EXPECT_EQ(stored[1][QStringLiteral("status")], SqlValue("closed")) << "records not asked for stay";

    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue("1"));
    // The entry holds the computed result 3.0 and not the expression, and a cleared field as null,
    // in the order of the specs.
    EXPECT_EQ(log[0][QStringLiteral("data_json")],
              SqlValue("{\"status\":\"done\",\"price\":3.0,\"customer_id\":null}"));
    EXPECT_EQ(log[0][QStringLiteral("ts")], log[1][QStringLiteral("ts")]) << "one time for the whole change";
}

TEST_F(EntityRepoBulkUpdateTest, NothingValidOrOnlyEmptyExpressionsWritesNothing) {
    seedTasks();
    // The first list names the key field and a field that does not exist; the second has an
    // expression that is empty once blanks and semicolon are stripped. Either way no spec is left
    // to write, but total still counts the two keys asked for.
    const std::vector<QList<BulkUpdateSpec>> cases{
        {constant(QStringLiteral("id"), SqlValue(9)), constant(QStringLiteral("nope"), SqlValue(1))},
        {computed(QStringLiteral("price"), QStringLiteral(" ; "))},
    };
    for (const auto& specs : cases) {
        const BulkUpdateResult result = repo().bulkUpdateByIds(kTask, keys({1, 2}), specs);
        EXPECT_EQ(result.total, 2);
        EXPECT_EQ(result.updated, 0);
    }
    EXPECT_EQ(logCount(), 0);
    // An empty key list is not an error and gives a total of 0.
    EXPECT_EQ(repo().bulkUpdateByIds(kTask, {}, {cleared(QStringLiteral("status"))}).total, 0);
}

TEST_F(EntityRepoBulkUpdateTest, RecordsBlockedByARuleKeepEveryValue) {
    seedTasks();
    run(
        QStringLiteral("CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields "
                       "TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER)"));
    // The rule covers closed records and exempts changes of the notes alone. Record 2 is closed,
    // and the change also clears qty, which is not exempt, so the record is blocked as a whole:
    // even its notes stay "none". Record 1 is open and is written.
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled) VALUES "
                       "('task', 'record', '[\"notes\"]', '{t}.\"status\" = ''closed''', 'closed', 1)"));
    const BulkUpdateResult result = repo().bulkUpdateByIds(
        kTask, keys({2, 1}), {constant(QStringLiteral("notes"), SqlValue("n")), cleared(QStringLiteral("qty"))});
    EXPECT_EQ(result.updated, 1);
    ASSERT_EQ(result.blockedIds.size(), 1);
    EXPECT_EQ(result.blockedIds[0], SqlValue(2));
    EXPECT_EQ(scalar(QStringLiteral("SELECT notes FROM task WHERE id = 2")), SqlValue("none"));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")).isNull());
}

TEST_F(EntityRepoBulkUpdateTest, CloudWriteBlockFailsBeforeAnythingAndPreviewStillWorks) {
    seedTasks();
    run(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    // The block is set by rows of app_meta, and the stored reason has to appear in the error text.
    run(
        QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop'), ('cloud_write_blocked', '1'), "
                       "('cloud_write_block_reason', 'maintenance')"));
    const auto specs = QList<BulkUpdateSpec>{constant(QStringLiteral("status"), SqlValue("x"))};
    EXPECT_TRUE(
        errorText([&] { repo().bulkUpdateByIds(kTask, keys({1}), specs); }).contains(QStringLiteral("maintenance")));
    // A preview writes nothing, so the block does not apply to it.
    EXPECT_EQ(repo().previewBulkUpdateByIds(kTask, keys({1}), specs).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM task WHERE id = 1")), SqlValue("open"));
}

TEST_F(EntityRepoBulkUpdateTest, PreviewShowsTheComputedValueAndWritesNothing) {
    seedTasks();
    // Key 3 is repeated but shown once, and the preview keeps the order of the keys: 3, then 1.
    // The price has two specs; the value shown is that of the computed one, and it starts from the
    // stored price, 10 * 2 = 20. Starting from the constant 1 it would be 2.
    const BulkUpdatePreview preview = repo().previewBulkUpdateByIds(
        kTask, keys({3, 1, 3}),
        {constant(QStringLiteral("price"), SqlValue(1)),
         computed(QStringLiteral("price"), QStringLiteral("{t}.\"price\" * 2;")), cleared(QStringLiteral("status")),
         constant(QStringLiteral("title"), SqlValue("t"))});
    ASSERT_EQ(preview.size(), 2);
    EXPECT_EQ(preview[0].first, SqlValue(3));
    EXPECT_EQ(preview[0].second.value(QStringLiteral("price")), SqlValue(20.0));
    EXPECT_EQ(preview[1].second.value(QStringLiteral("price")), SqlValue(3.0));
    // A cleared field is present in the preview, which tells it from a field that is not changed.
    EXPECT_TRUE(preview[1].second.contains(QStringLiteral("status")));
    EXPECT_EQ(preview[1].second.value(QStringLiteral("title")), SqlValue("t"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT price FROM task WHERE id = 3")), SqlValue(10.0));
    EXPECT_EQ(logCount(), 0);
}

TEST_F(EntityRepoBulkUpdateTest, ThousandKeysAreUpdatedInChunksAndEachIsLogged) {
    seedMany(1000);
    const BulkUpdateResult result =
        repo().bulkUpdateByIds(kTask, range(1000), {computed(QStringLiteral("qty"), QStringLiteral("qty + 1"))});
    EXPECT_EQ(result.updated, 1000);
    // The ids 1 to 1000 add up to 500500, and each qty grew by 1. A record missed or updated twice
    // at a chunk border would change the sum.
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(qty) FROM task")), SqlValue(500500 + 1000));
    EXPECT_EQ(logCount(), 1000);
}

TEST_F(EntityRepoBulkUpdateTest, FailureInALateChunkLeavesNothingWrittenOrLogged) {
    useEncryptedFile();
    createSchema();
    resetRepo();
    seedMany(1000);
    // Record 950 is in the third chunk; qty - 950 breaks its CHECK there only.
    run(QStringLiteral("UPDATE task SET qty = 0 WHERE id = 950"));
    // Record 950 goes from 0 to -1, while the others end at id - 1, which is 0 or more. The first
    // two chunks, records 1 to 800, have gone through by then and must be undone along with their
    // log entries.
    const QString error = errorText([&] {
        repo().bulkUpdateByIds(kTask, range(1000),
                               {constant(QStringLiteral("status"), SqlValue("x")),
                                computed(QStringLiteral("qty"), QStringLiteral("qty - 1"))});
    });
    EXPECT_TRUE(error.contains(QStringLiteral("CHECK constraint failed"))) << error.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NOT NULL")), SqlValue(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")), SqlValue(1));
    EXPECT_EQ(logCount(), 0);
}

// An expression becomes part of a larger SQL text, so it must not be able to close a bracket of
// that text, comment out its end or append a statement.
TEST_F(EntityRepoBulkUpdateTest, ExpressionsMustStayOneValueInPreviewAndUpdate) {
    useEncryptedFile();
    createSchema();
    resetRepo();
    seedMany(6);
    struct Case {
        const char* expression;
        std::optional<qint64> qtyOfRecord2;  // none: refused, nothing written
    };
    // With six records and qty equal to id, record 2 gives 2 * 10 = 20, then 2 + 1 = 3 with the
    // line comment ignored, and 2 + 6 = 8 with the subquery. The remaining texts try to add a
    // WHERE or FROM, another column or another statement, and have to be refused.
    const Case cases[] = {
        {"qty * 10", 20},
        {"t.qty + 1 -- one more", 3},
        {"{t}.\"qty\" + (SELECT COUNT(*) FROM task)", 8},
        {"(SELECT 'x' FROM task) WHERE 1 OR id IN (?, ?) /*", std::nullopt},
        {"1) FROM (SELECT 1) AS z WHERE 1 /*", std::nullopt},
        {"0 WHERE 1 --", std::nullopt},
        {"1), \"status\" = ('x'", std::nullopt},
        {"1; DELETE FROM task", std::nullopt},
        {"(SELECT 1 FROM task); PRAGMA rekey = 'x'", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Puts qty and status back, so that no case builds on the values of the one before. The
        // log is not emptied, which is why its size is taken as the base for this case.
        run(QStringLiteral("UPDATE task SET qty = id, status = NULL"));
        const qint64 logged = logCount();
        const QList<BulkUpdateSpec> specs{computed(QStringLiteral("qty"), QString::fromUtf8(c.expression))};
        if (c.qtyOfRecord2) {
            const BulkUpdatePreview preview = repo().previewBulkUpdateByIds(kTask, keys({2, 4}), specs);
            ASSERT_EQ(preview.size(), 2);
            EXPECT_EQ(preview[0].second.value(QStringLiteral("qty")), SqlValue(*c.qtyOfRecord2));
            const BulkUpdateResult result = repo().bulkUpdateByIds(kTask, keys({2, 4}), specs);
            EXPECT_EQ(result.updated, 2);
            EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 2")), SqlValue(*c.qtyOfRecord2));
            // The two new entries come from the update; the preview adds none.
            EXPECT_EQ(logCount(), logged + 2);
        } else {
            // errorText gives this text when nothing was thrown, so a difference means that the
            // call failed. The wording of the error is not compared here.
            EXPECT_NE(errorText([&] {
                          repo().previewBulkUpdateByIds(kTask, keys({2, 4}), specs);
                      }),
                      QStringLiteral("<no error>"));
            EXPECT_NE(errorText([&] {
                          repo().bulkUpdateByIds(kTask, keys({2, 4}), specs);
                      }),
                      QStringLiteral("<no error>"));
            EXPECT_EQ(logCount(), logged);
        }
        // Records 1, 3, 5 and 6 were not chosen and keep qty equal to id in accepted and refused
        // cases alike; a WHERE 1 that got through would change them.
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(qty) FROM task WHERE id NOT IN (2, 4)")),
                  SqlValue(QStringLiteral("1,3,5,6")));
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NOT NULL")), SqlValue(0));
    }
}

TEST_F(EntityRepoBulkUpdateTest, ChosenRecordsThatDoNotExistAreNotFoundAndNotLogged) {
    seedTasks();
    // Key 77 has no record. It counts in total and is listed as not found, but it does not stop
    // records 1 and 3 from being written.
    const BulkUpdateResult result =
        repo().bulkUpdateByIds(kTask, keys({1, 77, 3}), {constant(QStringLiteral("status"), SqlValue("done"))});
    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.updated, 2);
    ASSERT_EQ(result.notFoundIds.size(), 1);
    EXPECT_EQ(result.notFoundIds[0], SqlValue(77));
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue("1"));
    EXPECT_EQ(log[1][QStringLiteral("record_id")], SqlValue("3"));
}

// An expression is compiled alone as one read-only value over a row of the
// table before anything runs; the preview shows what the update writes, in
// the same context (alias t), quoted text untouched.
TEST_F(EntityRepoBulkUpdateTest, ExpressionsAreCheckedAloneAndPreviewEqualsWhatIsWritten) {
    useEncryptedFile();
    createSchema();
    resetRepo();
    seedTasks();
    struct Case {
        const char* field;
        const char* expression;
        // An empty optional stands for a refusal, while an SqlValue() inside it means that null is
        // the accepted result, as for the CASE expression, where qty is 1.
        std::optional<SqlValue> valueOfRecord1;  // none: refused, nothing written
    };
    const Case cases[] = {
        {"qty", "0, \"status\" = 1", std::nullopt},
        {"qty", "0 /*", std::nullopt},
        {"qty", "0) --", std::nullopt},
        {"qty", "1; DELETE FROM task", std::nullopt},
        {"qty", "(SELECT qty FROM task WHERE 1", std::nullopt},
        {"qty", "(SELECT 5 FROM task) WHERE 1", std::nullopt},
        {"qty", "nope + 1", std::nullopt},
        {"price", "\"price\" * 1.2", SqlValue(1.5 * 1.2)},
        {"notes", "CASE WHEN \"qty\" = 1 THEN NULL ELSE \"title\" END", SqlValue()},
        {"notes", "t.\"title\"", SqlValue("Paint FENCE")},
        {"notes", "{t}.\"title\" || 't.b'", SqlValue("Paint FENCEt.b")},
        {"notes", "upper(\"title\")", SqlValue("PAINT FENCE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Record 1 starts each case with qty 1 and status "open", so a refused expression that ran
        // after all would show in the check of these two values.
        run(QStringLiteral("UPDATE task SET qty = id, status = 'open', notes = 'none', price = 1.5 WHERE id = 1"));
        const qint64 logged = logCount();
        const QString field = QLatin1String(c.field);
        const QList<BulkUpdateSpec> specs{computed(field, QString::fromUtf8(c.expression))};
        if (c.valueOfRecord1) {
            // The preview is taken before the update, so both start from the same stored row.
            // Taken afterwards, it would multiply the price a second time.
            const BulkUpdatePreview preview = repo().previewBulkUpdateByIds(kTask, keys({1}), specs);
            ASSERT_EQ(preview.size(), 1);
            const BulkUpdateResult result = repo().bulkUpdateByIds(kTask, keys({1}), specs);
            EXPECT_EQ(result.updated, 1);
            const SqlValue written =
                scalar(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM task WHERE id = 1"));
            EXPECT_EQ(written, *c.valueOfRecord1);
            EXPECT_EQ(preview[0].second.value(field), written);
        } else {
            // Preview and update must both refuse with this prefix, which tells the expression
            // check from an error of the UPDATE itself.
            for (const QString& error : {errorText([&] { repo().previewBulkUpdateByIds(kTask, keys({1}), specs); }),
                                         errorText([&] { repo().bulkUpdateByIds(kTask, keys({1}), specs); })})
                EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid SQL expression: "))) << error.toStdString();
            EXPECT_EQ(logCount(), logged);
            EXPECT_EQ(scalar(QStringLiteral("SELECT qty || status FROM task WHERE id = 1")), SqlValue("1open"));
        }
        // All five records are still there, so the DELETE inside one of the expressions did not
        // run.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task")), SqlValue(5));
        // group_concat leaves out nulls, so three values stand for the other four records.
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(status) FROM task WHERE id > 1")),
                  SqlValue(QStringLiteral("closed,open,open")));
    }
}

// The rules are checked per chunk, one query per rule, and give the ids the
// single-record check gives: excluded fields, failing conditions and keys
// written as text included.
TEST_F(EntityRepoBulkUpdateTest, RulesCheckedPerChunkBlockTheIdsTheSingleCheckBlocks) {
    seedMany(900);
    run(
        QStringLiteral("CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields "
                       "TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER)"));
    // The first rule blocks qty 7, 107 and so on up to 807, nine records. The second and third
    // exempt a change of the status alone, and the fourth is disabled. The fifth blocks qty 4, and
    // its line comment must not swallow the SQL that follows the condition. A change of the status
    // therefore blocks 9 + 1 = 10 records.
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled) VALUES "
                       "('task', 'record', NULL, '{t}.\"qty\" % 100 = 7', 'seven', 1),"
                       "('task', 'record', '[\"status\"]', 't.qty > 850', 'late', 1),"
                       "('task', 'record', '[\"status\"]', 'no_such_column = 1', 'broken', 1),"
                       "('task', 'record', NULL, 't.qty = 3', 'off', 0),"
                       "('task', 'record', NULL, 't.qty = 4 -- comment', 'four', 1)"));
    QList<SqlValue> ids = range(900);
    ids[6] = SqlValue(QStringLiteral("7"));  // the key as text names the same record
    // The broken rule leaves a change of the status alone; of the notes too,
    // it cannot be evaluated and so blocks every record.
    const std::vector<std::pair<QStringList, qsizetype>> changes{
        {QStringList{QStringLiteral("status")}, 10},
        {QStringList{QStringLiteral("status"), QStringLiteral("notes")}, 900},
    };
    for (const auto& [fields, blocked] : changes) {
        SCOPED_TRACE(fields.join(QLatin1Char(',')).toStdString());
        QList<SqlValue> expected;
        // The single-record check runs before the update, so both checks judge the same stored
        // values.
        for (const SqlValue& id : ids)
            if (repo().checkRecordUpdateBlocked(kTask, id, fields)) expected.append(id);
        QList<BulkUpdateSpec> specs;
        for (const QString& f : fields) specs.append(constant(f, SqlValue("x")));
        const qint64 logged = logCount();
        const BulkUpdateResult result = repo().bulkUpdateByIds(kTask, ids, specs);
        EXPECT_EQ(expected.size(), blocked);
        // The lists are compared in order, so blocked keys must come back in the order in which
        // they were passed.
        EXPECT_EQ(result.blockedIds, expected);
        // That is 890 records for the status alone and none once the notes are changed too.
        EXPECT_EQ(result.updated, 900 - expected.size());
        EXPECT_EQ(logCount(), logged + 900 - expected.size());
        // The status starts as null and a written record gets "x", so the nulls left are the
        // blocked records.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NULL")), SqlValue(expected.size()));
        // Undoes this change for the next pass of the loop, which counts null statuses again.
        run(QStringLiteral("UPDATE task SET status = NULL, notes = 'none'"));
    }
}

// The job the dialog drives: chunk by chunk in its own transaction; a
// rollback after some chunks leaves rows and change log as they were.
TEST_F(EntityRepoBulkUpdateTest, JobRolledBackAfterSomeChunksLeavesNothing) {
    useEncryptedFile();
    createSchema();
    resetRepo();
    seedMany(1000);
    {
        // Creating the job writes nothing yet: total() is known before begin(), and the rows
        // change with the calls of runChunk().
        BulkUpdateJob job(repo(), kTask, range(1000),
                          {constant(QStringLiteral("status"), SqlValue("x")),
                           computed(QStringLiteral("qty"), QStringLiteral("qty * 2"))});
        EXPECT_EQ(job.total(), 1000);
        job.begin();
        job.runChunk();
        job.runChunk();
        EXPECT_EQ(job.done(), 2 * BulkUpdateJob::kChunk);
        // Two chunks of 400 are written and can be seen on this connection, although nothing is
        // committed yet.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status = 'x'")), SqlValue(800));
        job.rollBack();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NOT NULL")), SqlValue(0));
    // This is the sum of the ids 1 to 1000, so no doubled qty has stayed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(qty) FROM task")), SqlValue(500500));
    EXPECT_EQ(logCount(), 0);

    // A second job on the same repo can begin, because the rollback has ended the transaction of
    // the first one.
    BulkUpdateJob job(repo(), kTask, range(1000), {constant(QStringLiteral("status"), SqlValue("y"))});
    job.begin();
    int chunks = 0;
    // The caller drives the job until finished() and commits afterwards; 1000 records take chunks
    // of 400, 400 and 200.
    while (!job.finished()) {
        job.runChunk();
        ++chunks;
    }
    job.commit();
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(job.result().updated, 1000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status = 'y'")), SqlValue(1000));
    // These entries are from the second job alone, as the first one's went with its rollback.
    EXPECT_EQ(logCount(), 1000);
}
