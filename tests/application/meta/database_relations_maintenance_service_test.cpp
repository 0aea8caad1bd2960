/*
 * Runs the refresh that brings stored records back in line with their entity's auto-fills and with
 * its update and field-change steps. A run repeats passes over the records until one leaves the
 * content hash as it was, or until ten have run, and then stores the hash it reached. Tests write
 * the metadata with writeEntity, add orders and call service().runNow(), then compare the counts
 * with the rows, sync_log and the stored hash. Two tests use run with a RunControl to step in
 * during pass 2, and two drive RelationsRefreshPass themselves inside a transaction they open and
 * roll back.
 */
#include "application/meta/relations_refresh_fixture.h"
#include "application/meta/relations_refresh_pass.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/scoped_local_zone.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/coro_wait.h"
#include "support/file_triggers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Passed for actions on the Update event, which belong to the record and not to one field.
const std::optional<QString> kNoField;

// Gives the text of the exception the body threw, or a null string if it threw none, so a refusal
// and its message can be checked in one expression.
QString errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

class DatabaseRelationsMaintenanceServiceTest : public RelationsRefreshTest {
protected:
    // The base set-up comes first because exec() depends on it. The table app_meta has to be there
    // for the stored hash and for the write-block rows that tests insert.
    void SetUp() override {
        RelationsRefreshTest::SetUp();
        MetaRepo(exec()).ensureAppMeta();
    }
    qint64 logCount() {
        // Until something is logged the sync_log table may not exist, and that counts as no
        // entries instead of an SQL error.
        if (count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sync_log'")) == 0) return 0;
        return count(QStringLiteral("SELECT count(*) FROM sync_log"));
    }
    // The stale orders: dates and cities to fill, quantities to total.
    void addStaleOrders() {
        // Arguments are id, customer, start date and qty, then the note where one is given. Order
        // 3 has no date or qty, and its customer has no city; order 4 has no customer or qty. Each
        // source of a fill is thus missing somewhere.
        addOrder(1, 1, "2024-02-29", 2);
        addOrder(2, 2, "2023-03-15", 3);
        addOrder(3, 3, SqlValue(), SqlValue());
        addOrder(4, SqlValue(), "2024-01-10");
    }
};

TEST_F(DatabaseRelationsMaintenanceServiceTest, StaleDatabaseComesIntoStepAndStoresTheHashItReached) {
    writeEntity(exec(), orders({action("totals", ActionEvent::FieldChange, QStringLiteral("qty"),
                                       {R"(UPDATE "orders" SET "total" = :qty * 10 WHERE "id" = :_id)"})}));
    addStaleOrders();

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Pass 1 fills; pass 2 rewrites the totals to what they are and ends.
    EXPECT_EQ(result, (DatabaseRelationsMaintenanceResult{2, 3, 4, 0, 0, true}));

    // The end is the day before the same date a year later. For 2024-02-29 that is 2025-02-28, the
    // day before 1 March; cutting the date to 28 February first and then stepping back would give
    // the 27th.
    const std::pair<qint64, const char*> ends[] = {{1, "2025-02-28"}, {2, "2024-03-14"}, {4, "2025-01-09"}};
    for (const auto& [id, end] : ends) EXPECT_EQ(orderValue(id, "end_date"), SqlValue(end)) << id;
    EXPECT_TRUE(orderValue(3, "end_date").isNull());
    EXPECT_EQ(orderValue(1, "customer_city"), SqlValue("Oslo"));
    EXPECT_EQ(orderValue(2, "customer_city"), SqlValue("Rome"));
    EXPECT_TRUE(orderValue(3, "customer_city").isNull()) << "a blank lookup leaves the target as it was";
    EXPECT_EQ(orderValue(1, "total"), SqlValue(20));
    EXPECT_EQ(orderValue(2, "total"), SqlValue(30));
    // One change-log entry per auto-filled record; steps are not logged.
    EXPECT_EQ(logCount(), 3);
    EXPECT_FALSE(exec().connection()->inTransaction());

    // The stored hash is the content the run reached, before its own write.
    // A negative hash is "-" and its magnitude, padded to 16 characters in all.
    const QString stored = storedHash().value_or(QString());
    static const QRegularExpression form(
        QStringLiteral(R"(^([0-9a-f-]{16,17})\|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"));
    const auto match = form.match(stored);
    ASSERT_TRUE(match.hasMatch()) << stored.toStdString();
    // The hash also covers app_meta, so the row the run added after hashing has to go before the
    // content can give the same value again.
    run(QStringLiteral("DELETE FROM app_meta WHERE key = 'db_refresh_hash'"));
    EXPECT_EQ(match.captured(1), contentHash());
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, InStepDatabaseConvergesInOnePassWithoutUpdates) {
    writeEntity(exec(), orders({action("seen", ActionEvent::Update, kNoField,
                                       {R"(UPDATE "orders" SET "note" = 'seen' WHERE "id" = :_id)"})}));
    // The orders already hold what the auto-fills and the step would write, note included, so
    // rewriting them leaves the content the same.
    run(
        QStringLiteral("INSERT INTO orders(id, customer, customer_city, start_date, end_date, note) VALUES "
                       "(1, 1, 'Oslo', '2024-03-05', '2025-03-04', 'seen'), (2, 2, 'Rome', NULL, NULL, 'seen')"));
    const auto before = contentHash();

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // The update action still runs once per record.
    EXPECT_EQ(result, (DatabaseRelationsMaintenanceResult{1, 0, 2, 0, 0, true}));
    EXPECT_EQ(logCount(), 0);
    // The stored value is the hash, a bar and then the time, so the prefix up to the bar must be
    // the hash from before the run.
    EXPECT_TRUE(storedHash().value_or(QString()).startsWith(*before + QLatin1Char('|')));
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, ContentThatAlwaysChangesRunsTenPassesAndStoresTheLastHash) {
    // The step writes the current time, so each pass leaves a different note and the hash does not
    // settle.
    writeEntity(exec(), orders({action("stamp", ActionEvent::Update, kNoField,
                                       {R"(UPDATE "orders" SET "note" = :_now_iso WHERE "id" = :_id)"})}));
    addOrder(1, 1, "2024-03-05");
    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Ten passes is the limit. The run then ends without an error, reports that it did not
    // converge, and still keeps its changes and its last hash; one order with one step per pass
    // gives 10 steps.
    EXPECT_EQ(result.passes, 10);
    EXPECT_FALSE(result.converged);
    EXPECT_EQ(result.ruleSteps, 10);
    const QString stored = storedHash().value_or(QString());
    EXPECT_EQ(stored.section(QLatin1Char('|'), 0, 0).size() >= 16, true) << stored.toStdString();
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, ButtonActionsAreNotPressedButOtherUpdateRulesRun) {
    // The action close is named by a form button and mark by a field button, which makes them
    // something a user presses. No button names plain, so it alone runs.
    EntityMeta entity = orders(
        {action("close", ActionEvent::Update, kNoField, {R"(UPDATE "orders" SET "note" = 'closed' WHERE "id" = :_id)"}),
         action("mark", ActionEvent::Update, kNoField, {R"(UPDATE "orders" SET "flag" = 1 WHERE "id" = :_id)"}),
         action("plain", ActionEvent::Update, kNoField, {R"(UPDATE "orders" SET "total" = 7 WHERE "id" = :_id)"})},
        {{QStringLiteral("close"), QStringLiteral("Close"), 0, std::nullopt}});
    // The index relies on the field order that orders() gives; a field added before this one there
    // would move the button to another field.
    entity.fields[8].fieldActions = {{QStringLiteral("mark"), QStringLiteral("Mark")}};
    writeEntity(exec(), entity);
    addOrder(1, 1, "2024-03-05", 1, "open");
    addOrder(2, 2, "2024-03-05", 1, "open");

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Two orders with one step each per pass: the button actions are not counted either.
    EXPECT_EQ(result.ruleSteps, 2 * result.passes);
    for (const qint64 id : {1, 2}) {
        EXPECT_EQ(orderValue(id, "note"), SqlValue("open")) << "form button pressed on " << id;
        EXPECT_TRUE(orderValue(id, "flag").isNull()) << "field button pressed on " << id;
        EXPECT_EQ(orderValue(id, "total"), SqlValue(7)) << id;
    }
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, FieldChangeRulesRunForFilledNonBoolFieldsWithOldAndNewValues) {
    writeEntity(
        exec(),
        orders({
            action("city", ActionEvent::FieldChange, QStringLiteral("customer_city"),
                   {R"(UPDATE "orders" SET "note" = coalesce(:_old, 'none') || '>' || :_new WHERE "id" = :_id)"}),
            action("flag", ActionEvent::FieldChange, QStringLiteral("flag"),
                   {R"(UPDATE "orders" SET "total" = 99 WHERE "id" = :_id)"}),
            action("blank", ActionEvent::FieldChange, QStringLiteral("  "),
                   {R"(UPDATE "orders" SET "total" = 98 WHERE "id" = :_id)"}),
        }));
    addOrder(1, 1, SqlValue());
    addOrder(2, SqlValue(), SqlValue());
    // Both flags are set, so a rule on a bool field that did run would show as a total of 99.
    run(QStringLiteral("UPDATE orders SET flag = 1"));

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Pass 1 sees none>Oslo, pass 2 Oslo>Oslo (auto-fill left it), pass 3
    // the same again.
    EXPECT_EQ(result.passes, 3);
    EXPECT_TRUE(result.converged);
    // Only the city rule of order 1 runs, once in each of the three passes. Order 2 has no
    // customer, so its city stays empty.
    EXPECT_EQ(result.ruleSteps, 3);
    EXPECT_EQ(orderValue(1, "note"), SqlValue("Oslo>Oslo"));
    EXPECT_TRUE(orderValue(2, "note").isNull()) << "an empty field runs no rule";
    EXPECT_TRUE(orderValue(1, "total").isNull()) << "rules of bool fields and blank names never run";
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, BlockedRecordIsNotCountedAndItsStepsSeeItsStoredValues) {
    writeEntity(exec(), orders({action("ends", ActionEvent::FieldChange, QStringLiteral("end_date"),
                                       {R"(UPDATE "orders" SET "total" = 1 WHERE "id" = :_id)"})}));
    // The rule refuses changes to a record whose note is locked, which is true of order 1 only.
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled, sort_order) "
                       "VALUES ('orders', 'record', 'note = ''locked''', 'Locked', 1, 0)"));
    addOrder(1, SqlValue(), "2024-03-05", SqlValue(), "locked");
    addOrder(2, SqlValue(), "2024-03-05", SqlValue(), "open");

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Order 1 would get an end date too, but the rule refuses the write. A refusal counts neither
    // as an update nor as an error, and it adds no log entry.
    EXPECT_EQ(result.autoFillUpdates, 1);
    EXPECT_EQ(result.errors, 0);
    EXPECT_TRUE(orderValue(1, "end_date").isNull());
    // The step belongs to end_date and runs only for a filled field. Since the stored date is
    // still empty, it must not run on the date that was computed and then refused.
    EXPECT_TRUE(orderValue(1, "total").isNull()) << "the steps ran on the value the rule refused";
    EXPECT_EQ(orderValue(2, "end_date"), SqlValue("2025-03-04"));
    EXPECT_EQ(orderValue(2, "total"), SqlValue(1));
    EXPECT_EQ(logCount(), 1);
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, FailingRecordIsUndoneAloneAndCounted) {
    // The first step touches the note of each order. The second sets qty to -1 only where it is 2,
    // so the CHECK fails for order 2 alone.
    writeEntity(exec(), orders({action("qty", ActionEvent::FieldChange, QStringLiteral("qty"),
                                       {R"(UPDATE "orders" SET "note" = 'touched' WHERE "id" = :_id)",
                                        R"(UPDATE "orders" SET "qty" = -1 WHERE "id" = :_id AND :qty = 2)"})}));
    // The failing record between two others of its group.
    addOrder(1, 2, "2024-03-05", 3);
    addOrder(2, 1, "2024-03-05", 2);
    addOrder(3, 2, "2024-03-05", 3);

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    EXPECT_EQ(result.passes, 2);
    // Order 2 fails once in each of the two passes, hence 2 errors. Orders 1 and 3 run two steps
    // each per pass, which makes 8; their second step matches no row and still counts, while the
    // undone steps of order 2 do not.
    EXPECT_EQ(result.errors, 2);
    EXPECT_EQ(result.autoFillUpdates, 2);
    EXPECT_EQ(result.ruleSteps, 8);
    // The CHECK failure undid the record's auto-fill and its first step too.
    EXPECT_TRUE(orderValue(2, "note").isNull());
    EXPECT_TRUE(orderValue(2, "end_date").isNull());
    EXPECT_EQ(orderValue(2, "qty"), SqlValue(2));
    for (const qint64 id : {1, 3}) {
        EXPECT_EQ(orderValue(id, "note"), SqlValue("touched")) << id;
        EXPECT_EQ(orderValue(id, "end_date"), SqlValue("2025-03-04")) << id;
    }
    // The failing record's log entry was undone with its auto-fill, so only orders 1 and 3 are
    // logged.
    EXPECT_EQ(logCount(), 2);
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, AStepThatChangesAnotherRecordIsRefusedAndChangesNothing) {
    // One case reaches past its record through a trigger of its own.
    letFileTriggersRun(*exec().connection());
    // One pass over three orders whose qty step (run for each) reaches past
    // its own record when run for order 1: that step is refused as one
    // error, and the other records stay as they were; the steps of orders
    // 2 and 3 still run.
    struct Case {
        const char* what;
        const char* schema;
        const char* step;
        qint64 ruleSteps;
        const char* check;
        SqlValue expected;
    };
    // The expected 2 steps are those of orders 2 and 3. In the first three cases the condition on
    // :_id makes their statement match nothing, and it counts all the same.
    const Case cases[] = {
        {"a step writes the next record", "",
         R"(UPDATE "orders" SET "start_date" = '2030-01-01' WHERE "id" = :_id + 1 AND :_id = 1)", 2,
         "SELECT start_date FROM orders WHERE id = 2", SqlValue("2024-03-05")},
        {"a step moves a later record to another key", "",
         R"(UPDATE "orders" SET "id" = 100 WHERE "id" = 3 AND :_id = 1)", 2,
         "SELECT count(*) FROM orders WHERE id = 3", SqlValue(1)},
        {"REPLACE deletes a later record", "CREATE UNIQUE INDEX orders_note ON orders(note)",
         R"(UPDATE OR REPLACE "orders" SET "note" = 'n3' WHERE "id" = :_id AND :_id = 1)", 2,
         "SELECT count(*) FROM orders WHERE id = 3", SqlValue(1)},
        {"a trigger empties the table",
         "CREATE TRIGGER orders_empty AFTER UPDATE OF total ON orders WHEN new.id = 1 BEGIN DELETE FROM orders; END",
         R"(UPDATE "orders" SET "total" = 1 WHERE "id" = :_id)", 2, "SELECT count(*) FROM orders", SqlValue(3)},
    };
    MemoryPreferenceStore prefs;
    for (const Case& c : cases) {
        // Each case runs in a transaction of its own, and the ROLLBACK at the end takes back its
        // index or trigger, its metadata and its orders, so the next case can add the same ids.
        run(QStringLiteral("BEGIN"));
        if (*c.schema) run(QString::fromUtf8(c.schema));
        writeEntity(
            exec(),
            orders({action("qty", ActionEvent::FieldChange, QStringLiteral("qty"), {QString::fromUtf8(c.step)})}));
        addOrder(1, 1, "2024-03-05", 3, "n1");
        addOrder(2, 2, "2024-03-05", 3, "n2");
        // The note n3 is what the REPLACE case collides with: under its unique index, giving order
        // 1 that note would delete order 3, though the statement names only order 1.
        addOrder(3, 1, "2024-03-05", 3, "n3");
        RelationsRefreshProgress progress;
        RelationsRefreshPass pass(exec(), prefs, progress);
        // With a deadline that never expires, one call carries the pass to its end and returns
        // true. No second pass follows, so the error is counted once.
        EXPECT_TRUE(pass.advance(QDeadlineTimer(QDeadlineTimer::Forever))) << c.what;
        EXPECT_EQ(pass.result().errors, 1) << c.what;
        EXPECT_EQ(pass.result().ruleSteps, c.ruleSteps) << c.what;
        EXPECT_EQ(scalar(QString::fromUtf8(c.check)), c.expected) << c.what;
        run(QStringLiteral("ROLLBACK"));
    }
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, InsertAndDeleteStepsAreLeftOutAndNotCounted) {
    letFileTriggersRun(*exec().connection());
    run(QStringLiteral(
        "CREATE TABLE audit (what TEXT);"
        "CREATE TRIGGER orders_audit AFTER UPDATE ON orders BEGIN INSERT INTO audit VALUES ('u'); END;"));
    // The action has three steps and only the middle one may run. The third begins with an UPDATE
    // but goes on to a DELETE.
    writeEntity(exec(), orders({action("mixed", ActionEvent::Update, kNoField,
                                       {R"(DELETE FROM "orders" WHERE "id" = :_id)",
                                        R"(UPDATE "orders" SET "note" = 'kept' WHERE "id" = :_id)",
                                        R"(UPDATE "orders" SET "total" = 1; DELETE FROM "customers")"})}));
    addOrder(1, SqlValue(), SqlValue());
    addOrder(2, SqlValue(), SqlValue());

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // One counted step per order and pass: steps that are left out are neither counted nor
    // reported as failures.
    EXPECT_EQ(result.ruleSteps, 2 * result.passes);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM orders WHERE note = 'kept'")), 2);
    // The mixed step was left out as a whole, so not even its UPDATE set a total.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM orders WHERE total IS NOT NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM customers")), 3);
    EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM audit")), 0) << "a trigger's insert does not count";
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, CancelInTheSecondPassLeavesTheDatabaseAsItWas) {
    writeEntity(exec(), orders({action("totals", ActionEvent::FieldChange, QStringLiteral("qty"),
                                       {R"(UPDATE "orders" SET "total" = :qty * 10 WHERE "id" = :_id)"})}));
    for (int id = 1; id <= 40; ++id) addOrder(id, 1 + id % 2, "2024-03-05", id);
    const auto before = contentHash();

    RelationsRefreshProgress last;
    DatabaseRelationsMaintenanceService::RunControl control;
    // A slice of zero makes the run report and check for a cancel after each small piece of work,
    // which lets the test stop it at a chosen record.
    control.slice = std::chrono::milliseconds(0);
    control.onProgress = [&](const RelationsRefreshProgress& progress) { last = progress; };
    // The answer depends on the last progress reported. Waiting for pass 2 with more than 5
    // records done makes sure that pass 1 has already written totals and end dates that need
    // undoing.
    control.cancelRequested = [&] { return last.pass == 2 && last.done > 5; };
    const auto outcome = runToEnd(service().run(control));
    ASSERT_FALSE(outcome.error);
    // The outer value says the run came to its end, and the inner one is empty because it was
    // cancelled.
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value) << "a cancelled run has no result";
    EXPECT_EQ(last.pass, 2);
    // The content is the same as before the run, so the passes share one transaction and the
    // finished first pass is undone along with the second.
    EXPECT_EQ(contentHash(), before);
    EXPECT_FALSE(exec().connection()->inTransaction());
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, RunLevelFailureRollsBackEveryPass) {
    // Pass 1 changes the record; as pass 2 begins the entity's table name
    // breaks (stored SQL may not write the metadata, so the test does it
    // inside the run), and pass 2 cannot list its keys.
    writeEntity(exec(), orders({action("note", ActionEvent::Update, kNoField,
                                       {R"(UPDATE "orders" SET "note" = 'x' WHERE "id" = :_id)"})}));
    addOrder(1, 1, "2024-03-05");
    const auto before = contentHash();
    bool broken = false;
    DatabaseRelationsMaintenanceService::RunControl control;
    // Progress after every record, so that pass 2 reports before it lists
    // its keys however fast the machine is.
    control.slice = std::chrono::milliseconds(0);
    control.onProgress = [&](const RelationsRefreshProgress& progress) {
        // The flag lets the break happen once, at the first report of pass 2, though later reports
        // may follow.
        if (progress.pass < 2 || broken) return;
        broken = true;
        // The write goes through the run's own connection and so falls inside its transaction. The
        // rollback restores the table name as well, which the hash comparison below relies on.
        exec().rawUpdate(
            QStringLiteral(R"(UPDATE "meta_entity" SET "table_name" = 'gone' WHERE "entity_key" = 'orders')"));
    };
    const auto outcome = runToEnd(service().run(control));
    ASSERT_TRUE(broken);
    ASSERT_TRUE(outcome.error);
    // A failure to list keys belongs to no single record, so it ends the run with an exception
    // instead of adding to the error count. The text names the table that could not be found.
    EXPECT_TRUE(errorOf([&] { std::rethrow_exception(outcome.error); }).contains(QStringLiteral("gone")));
    EXPECT_EQ(contentHash(), before);
    EXPECT_FALSE(exec().connection()->inTransaction());
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, StepsOutsideRowWritesAreRefusedPerRecord) {
    writeEntity(
        exec(),
        orders({action("drop", ActionEvent::Update, kNoField,
                       {R"(UPDATE "orders" SET "note" = 'x' WHERE "id" = :_id)", R"(DROP TABLE "meta_action")"})}));
    addOrder(1, 1, "2024-03-05");
    addOrder(2, 1, "2024-03-05");
    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Each of the two orders fails once in each pass, and the run itself still finishes.
    EXPECT_EQ(result.errors, 2 * result.passes);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM meta_action")), 1);
    EXPECT_TRUE(orderValue(1, "note").isNull());
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, RefusesInsideATransactionAndUnderTheWriteBlock) {
    writeEntity(exec(), orders());
    addOrder(1, 1, "2024-03-05");
    run(QStringLiteral("BEGIN"));
    // A run needs a transaction of its own to roll back, so it refuses to start inside one that is
    // already open.
    EXPECT_FALSE(errorOf([&] { service().runNow(); }).isEmpty());
    EXPECT_TRUE(exec().connection()->inTransaction()) << "the caller's transaction is left alone";
    run(QStringLiteral("ROLLBACK"));

    // These rows mark the database as linked to a cloud and blocked for writing, with the reason
    // the refusal must repeat.
    run(
        QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop'), "
                       "('cloud_write_blocked', '1'), ('cloud_write_block_reason', 'Server maintenance')"));
    const auto before = contentHash();
    EXPECT_EQ(errorOf([&] { service().runNow(); }), QStringLiteral("Server maintenance"));
    // Not even a new hash was stored, since the refusal comes before the first write.
    EXPECT_EQ(contentHash(), before);
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, DatesMoveByCalendarDaysAcrossDaylightSaving) {
    // In New York the clocks change on 2024-03-10 and 2024-11-03, so those days have 23 and 25
    // hours. Moving by blocks of 24 hours could end on the wrong day, while calendar days give
    // 2025-03-09 and 2025-11-02.
    const ScopedLocalZone zone("America/New_York");
    writeEntity(exec(), orders());
    addOrder(1, SqlValue(), "2024-03-10");
    addOrder(2, SqlValue(), "2024-11-03");
    service().runNow();
    EXPECT_EQ(orderValue(1, "end_date"), SqlValue("2025-03-09"));
    EXPECT_EQ(orderValue(2, "end_date"), SqlValue("2025-11-02"));
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, RulesSharingATargetLetTheLaterWinInTheOrderTheRecordFilledThem) {
    EntityMeta entity = orders(
        {action("ends", ActionEvent::FieldChange, QStringLiteral("end_date"),
                {R"(UPDATE "orders" SET "total" = length(:_new) WHERE "id" = :_id)"}),
         action("count", ActionEvent::Update, kNoField,
                {R"(UPDATE "orders" SET "qty" = coalesce(:nowhere, 5) + coalesce(:_other, 0) WHERE "id" = :_id)"})});
    // After the date and the city: the customer's name also fills end_date
    // (the later rule wins), and fills note only while it is empty.
    entity.autoFills.append({QStringLiteral("end_date"), QStringLiteral("customer"), AutoFillKind::FromLookup, false,
                             QStringLiteral("customers"), QStringLiteral("name"), std::nullopt});
    entity.autoFills.append({QStringLiteral("note"), QStringLiteral("customer"), AutoFillKind::FromLookup, true,
                             QStringLiteral("customers"), QStringLiteral("name"), std::nullopt});
    writeEntity(exec(), entity);
    addOrder(1, 1, "2024-03-05");
    addOrder(2, SqlValue(), "2024-03-05", SqlValue(), "kept");
    addOrder(3, 2, SqlValue(), SqlValue(), "kept");

    const DatabaseRelationsMaintenanceResult result = service().runNow();
    // Pass 2 fills the same values again and finds nothing to change, so the 3 updates come from
    // pass 1. The date that the name replaces in end_date is not a change of its own.
    EXPECT_EQ(result.passes, 2);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.autoFillUpdates, 3);

    struct Case {
        qint64 id;
        SqlValue endDate, city, note;
        qint64 total;
        const char* logged;
    };
    // The total is the length of the end date the step was given: 3 for Ann or Bob, 10 for
    // 2025-03-04. Order 2 has no customer, so the later rule leaves the date in place.
    const Case cases[] = {
        {1, SqlValue("Ann"), SqlValue("Oslo"), SqlValue("Ann"), 3,
         R"({"end_date":"Ann","customer_city":"Oslo","note":"Ann"})"},
        {2, SqlValue("2025-03-04"), SqlValue(), SqlValue("kept"), 10, R"({"end_date":"2025-03-04"})"},
        // No start date: the city is filled before the name reaches end_date.
        {3, SqlValue("Bob"), SqlValue("Rome"), SqlValue("kept"), 3, R"({"customer_city":"Rome","end_date":"Bob"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orderValue(c.id, "end_date"), c.endDate) << c.id;
        EXPECT_EQ(orderValue(c.id, "customer_city"), c.city) << c.id;
        EXPECT_EQ(orderValue(c.id, "note"), c.note) << c.id;
        EXPECT_EQ(orderValue(c.id, "total"), SqlValue(c.total)) << "the step saw the value written, on " << c.id;
        // Neither :nowhere nor :_other is a column, so the step computes 5 + 0.
        EXPECT_EQ(orderValue(c.id, "qty"), SqlValue(5)) << "names that are no column bind null, on " << c.id;
        EXPECT_EQ(scalar(QStringLiteral("SELECT data_json FROM sync_log WHERE record_id = ?"), {QString::number(c.id)}),
                  SqlValue(c.logged))
            << c.id;
    }
}

TEST_F(DatabaseRelationsMaintenanceServiceTest, ProgressShowsAnEntityOnceAllItsKeysAreCountedInSlices) {
    writeEntity(exec(), orders());
    // More keys than one count reads, with a gap and a negative rowid.
    run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO orders(id) SELECT i FROM n")
            .arg(RelationsRefreshPass::kCountChunk + 100));
    run(QStringLiteral("DELETE FROM orders WHERE id BETWEEN 10 AND 19"));
    addOrder(-5, SqlValue(), SqlValue());
    // The recursive insert gives kCountChunk + 100 keys, the gap takes away 10 and the order with
    // id -5 adds one. A count that started at 0 or assumed unbroken ids would be off.
    const qint64 keys = RelationsRefreshPass::kCountChunk + 100 - 10 + 1;

    MemoryPreferenceStore prefs;
    RelationsRefreshProgress progress;
    run(QStringLiteral("BEGIN"));
    {
        RelationsRefreshPass pass(exec(), prefs, progress);
        // An expired deadline: every call does one step of work.
        int callsAfterCustomers = 0;
        // The loop ends with the first finished order, after the customers were worked through and
        // the orders counted.
        while (progress.entity != QLatin1String("orders") || progress.done == 0) {
            // A false return means that work is left, as it must be while orders are still
            // waiting.
            ASSERT_FALSE(pass.advance(QDeadlineTimer(0)));
            if (progress.entity == QLatin1String("orders")) {
                EXPECT_EQ(progress.total, keys) << "shown before every key was counted";
            } else if (progress.done == 3) {
                ++callsAfterCustomers;
            }
        }
        EXPECT_EQ(progress.total, keys);
        // The last customer, leaving customers, starting orders and the
        // first of two counts (the second shows orders).
        EXPECT_EQ(callsAfterCustomers, 4);
    }
    // The inner block has destroyed the pass by now, so the transaction it worked in is rolled
    // back only after it is gone.
    run(QStringLiteral("ROLLBACK"));
}
