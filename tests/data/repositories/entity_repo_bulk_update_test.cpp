#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"

#include <gtest/gtest.h>

namespace {

const QString kTask = QStringLiteral("task");

BulkUpdateSpec constant(const QString& field, SqlValue value) {
    return {field, BulkUpdateMode::Constant, std::move(value), std::nullopt};
}
BulkUpdateSpec computed(const QString& field, const QString& expression) {
    return {field, BulkUpdateMode::Computed, {}, expression};
}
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
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO task(id, title, qty, price) SELECT i, 'task ' || i, i, 1 FROM n"),
            {SqlValue(count)});
    }
    QList<SqlValue> range(int count) {
        QList<SqlValue> out;
        for (int i = 1; i <= count; ++i) out.append(SqlValue(i));
        return out;
    }
};

TEST(EntityRepoBulkExprTest, ColumnReferencesBecomeBareNames) {
    const std::vector<std::pair<QString, QString>> cases{
        {" t.price * 2; ", "price * 2"},
        {R"({t}."price" * 2;)", R"("price" * 2)"},
        {"budget.x + t.qty", "budget.x + qty"},
        {"_t.a + 1", "_t.a + 1"},
        {";", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EntityRepo::_normalizeBulkExpr(in), out) << in.toStdString();
}

TEST_F(EntityRepoBulkUpdateTest, WritesConstantComputedAndClearedFieldsAndLogsEachRecord) {
    seedTasks();
    const BulkUpdateResult result =
        repo().bulkUpdateByIds(kTask, keys({1, 3, 1}),
                               {constant(QStringLiteral("status"), SqlValue("done")),
                                computed(QStringLiteral("price"), QStringLiteral("t.price * 2;")),
                                cleared(QStringLiteral("customer_id")), constant(QStringLiteral("id"), SqlValue(99)),
                                constant(QStringLiteral("total"), SqlValue(5))});
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(result.updated, 2);
    EXPECT_TRUE(result.blockedIds.isEmpty());
    const SqlRows stored = rows(QStringLiteral("SELECT id, status, price, customer_id FROM task ORDER BY id"));
    EXPECT_EQ(stored[0][QStringLiteral("status")], SqlValue("done"));
    EXPECT_EQ(stored[0][QStringLiteral("price")], SqlValue(3.0));
    EXPECT_TRUE(stored[0][QStringLiteral("customer_id")].isNull());
    EXPECT_EQ(stored[2][QStringLiteral("price")], SqlValue(20.0));
    EXPECT_EQ(stored[1][QStringLiteral("status")], SqlValue("closed")) << "records not asked for stay";

    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue("1"));
    EXPECT_EQ(log[0][QStringLiteral("data_json")],
              SqlValue("{\"status\":\"done\",\"price\":3.0,\"customer_id\":null}"));
    EXPECT_EQ(log[0][QStringLiteral("ts")], log[1][QStringLiteral("ts")]) << "one time for the whole change";
}

TEST_F(EntityRepoBulkUpdateTest, NothingValidOrOnlyEmptyExpressionsWritesNothing) {
    seedTasks();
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
    EXPECT_EQ(repo().bulkUpdateByIds(kTask, {}, {cleared(QStringLiteral("status"))}).total, 0);
}

TEST_F(EntityRepoBulkUpdateTest, RecordsBlockedByARuleKeepEveryValue) {
    seedTasks();
    run(QStringLiteral("CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields "
                       "TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER)"));
    run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled) VALUES "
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
    run(QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop'), ('cloud_write_blocked', '1'), "
                       "('cloud_write_block_reason', 'maintenance')"));
    const auto specs = QList<BulkUpdateSpec>{constant(QStringLiteral("status"), SqlValue("x"))};
    EXPECT_TRUE(errorText([&] { repo().bulkUpdateByIds(kTask, keys({1}), specs); })
                    .contains(QStringLiteral("maintenance")));
    EXPECT_EQ(repo().previewBulkUpdateByIds(kTask, keys({1}), specs).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM task WHERE id = 1")), SqlValue("open"));
}

TEST_F(EntityRepoBulkUpdateTest, PreviewShowsTheComputedValueAndWritesNothing) {
    seedTasks();
    const BulkUpdatePreview preview = repo().previewBulkUpdateByIds(
        kTask, keys({3, 1, 3}),
        {constant(QStringLiteral("price"), SqlValue(1)), computed(QStringLiteral("price"), QStringLiteral("{t}.\"price\" * 2;")),
         cleared(QStringLiteral("status")), constant(QStringLiteral("title"), SqlValue("t"))});
    ASSERT_EQ(preview.size(), 2);
    EXPECT_EQ(preview[0].first, SqlValue(3));
    EXPECT_EQ(preview[0].second.value(QStringLiteral("price")), SqlValue(20.0));
    EXPECT_EQ(preview[1].second.value(QStringLiteral("price")), SqlValue(3.0));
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
    const QString error = errorText([&] {
        repo().bulkUpdateByIds(kTask, range(1000), {constant(QStringLiteral("status"), SqlValue("x")),
                                                     computed(QStringLiteral("qty"), QStringLiteral("qty - 1"))});
    });
    EXPECT_TRUE(error.contains(QStringLiteral("CHECK constraint failed"))) << error.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NOT NULL")), SqlValue(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")), SqlValue(1));
    EXPECT_EQ(logCount(), 0);
}

TEST_F(EntityRepoBulkUpdateTest, ExpressionsMustStayOneValueInPreviewAndUpdate) {
    useEncryptedFile();
    createSchema();
    resetRepo();
    seedMany(6);
    struct Case {
        const char* expression;
        std::optional<qint64> qtyOfRecord2;  // none: refused, nothing written
    };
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
            EXPECT_EQ(logCount(), logged + 2);
        } else {
            EXPECT_NE(errorText([&] { repo().previewBulkUpdateByIds(kTask, keys({2, 4}), specs); }),
                      QStringLiteral("<no error>"));
            EXPECT_NE(errorText([&] { repo().bulkUpdateByIds(kTask, keys({2, 4}), specs); }),
                      QStringLiteral("<no error>"));
            EXPECT_EQ(logCount(), logged);
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(qty) FROM task WHERE id NOT IN (2, 4)")),
                  SqlValue(QStringLiteral("1,3,5,6")));
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task WHERE status IS NOT NULL")), SqlValue(0));
    }
}

TEST_F(EntityRepoBulkUpdateTest, ChosenRecordsThatDoNotExistAreNotFoundAndNotLogged) {
    seedTasks();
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
