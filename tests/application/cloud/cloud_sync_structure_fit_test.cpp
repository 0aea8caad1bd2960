#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_pass.h"
#include "cloud_sync_pass_fixture.h"
#include "data/sqlite/sqlite_db.h"

namespace {

using Json = nlohmann::ordered_json;

// Waiting edits fitted to the cloud's new structure, and received changes
// this device holds.
class CloudSyncStructureFitTest : public CloudSyncPassTest {
protected:
    static constexpr const char* kMetaFieldSql =
        "CREATE TABLE IF NOT EXISTS meta_field(id INTEGER PRIMARY KEY, entity_key TEXT NOT NULL, name TEXT NOT NULL)";
    static Json column(const char* name, const char* type, bool pk = false) {
        Json c{{"name", name}, {"type", type}};
        if (pk) c["pk"] = true;
        return c;
    }
    // The cloud's structure with the orders fields (meta_field ids 1 to 3)
    // named as given.
    void publish(int version, const char* first, const char* third) {
        cloudDb().schemaVersion = version;
        cloudDb().schema = {
            {"tables",
             {{{"name", "meta_entity"}, {"columns", {column("entity_key", "text", true), column("table_name", "text")}}},
              {{"name", "meta_field"},
               {"columns", {column("id", "integer", true), column("entity_key", "text"), column("name", "text")}}},
              {{"name", "orders"},
               {"columns", {column("id", "text", true), column(first, "text"), column("qty", "integer"),
                            column(third, "text")}}}}}};
        cloudDb().meta = {{"meta_entity", {{{"entity_key", "orders"}, {"table_name", "orders"}}}},
                          {"meta_field",
                           {{{"id", 1}, {"entity_key", "orders"}, {"name", first}},
                            {{"id", 2}, {"entity_key", "orders"}, {"name", "qty"}},
                            {{"id", 3}, {"entity_key", "orders"}, {"name", third}}}}};
    }
};

// A structure change renames `title` to `heading` and `note` to `title`
// while an edit of the old title waits on this device. Resolving sends it
// as the heading; the note (now `title`) is untouched on every device. An
// edit of a field the cloud dropped goes into the copy, never to another
// field.
TEST_F(CloudSyncStructureFitTest, AWaitingEditFollowsItsFieldThroughRenames) {
    exec().rawUpdate(QLatin1String(kMetaFieldSql));
    exec().rawUpdate(QStringLiteral("INSERT INTO meta_field(id, entity_key, name) VALUES (1, 'orders', 'title'), "
                                    "(2, 'orders', 'qty'), (3, 'orders', 'note')"));
    auto other = makePeer(QStringLiteral("other"));
    write(QStringLiteral("r"), {{"title", "Old title"}, {"note", "The note"}});
    runSync();
    other->sync();
    // The publishing device's structure: fields 1 and 3 renamed.
    publish(2, "heading", "title");
    cloudDb().rows["orders"]["r"].data = {{"id", "r"}, {"heading", "Old title"}, {"title", "The note"}};
    write(QStringLiteral("r"), {{"title", "New title"}});
    runSync();
    ASSERT_TRUE(service->isBlockedBySchemaChange());

    service->requestSchemaChangeResolution();
    runSync();
    const auto outcome = service->lastSchemaChangeResolution();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->sent, 1);
    EXPECT_EQ(outcome->keptInCopy, 0);
    EXPECT_EQ(serverRow(QStringLiteral("r")), Json({{"id", "r"}, {"heading", "New title"}, {"title", "The note"}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT heading || '|' || title FROM orders WHERE id = 'r'")).toText(),
              QStringLiteral("New title|The note"));
    other->sync();
    EXPECT_EQ(other->exec->rawQuery(QStringLiteral("SELECT heading, title FROM orders WHERE id = 'r'")).front().at(1).toText(),
              QStringLiteral("The note"));

    // Field 3 (now `title`) is dropped and a new field 4 takes its name: an
    // edit of field 3 has no field in the cloud and goes into a copy, never
    // to the new field of the same name.
    write(QStringLiteral("s"), {{"heading", "S heading"}});
    runSync();
    publish(3, "heading", "title");
    cloudDb().meta["meta_field"][2]["id"] = 4;
    cloudDb().rows["orders"]["r"].data["title"] = nullptr;
    exec().rawUpdate(QStringLiteral("UPDATE orders SET title = 'Lost?' WHERE id = 'r'"));
    log->insertChangeData(QStringLiteral("orders"), QStringLiteral("r"), QStringLiteral("upsert"),
                          [] {
                              SqlRow data;
                              data.set(QStringLiteral("title"), QStringLiteral("Lost?"));
                              return data;
                          }(),
                          QStringList{QStringLiteral("title")}, nowIso());
    runSync();
    ASSERT_TRUE(service->isBlockedBySchemaChange());
    service->requestSchemaChangeResolution();
    runSync();
    const auto second = service->lastSchemaChangeResolution();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->keptInCopy, 1);
    const Json cloudRow = serverRow(QStringLiteral("r"));
    EXPECT_NE(cloudRow["title"], "Lost?") << cloudRow.dump();
    EXPECT_EQ(cloudRow["heading"], "New title") << cloudRow.dump();
}

// A row of a table that keeps no records here (a rebuild held it: the
// database refused it) stays held pass after pass, with the state naming
// it, until the user sets it aside; it is never counted as written.
TEST_F(CloudSyncStructureFitTest, AHeldChangeThatNothingHereTakesStaysUntilSetAside) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE record_views(id TEXT PRIMARY KEY, entity_key TEXT NOT NULL)"));
    auto other = makePeer(QStringLiteral("other"));
    {
        CloudFailedChanges held(service->syncState());
        held.keepRefusedRow(QStringLiteral("record_views"), Json("v1"), Json{{"id", "v1"}, {"entity_key", nullptr}},
                            QStringLiteral("NOT NULL constraint failed: record_views.entity_key"));
        held.keepRefusedRow(QStringLiteral("gone_table"), Json("g1"), Json{{"id", "g1"}},
                            QStringLiteral("no such table: gone_table"));
        held.save();
    }
    for (int pass = 0; pass < 3; ++pass) {
        other->write(QStringLiteral("o%1").arg(pass), {{"title", "more"}});
        other->sync();
        runSync();
        CloudFailedChanges held(service->syncState());
        EXPECT_EQ(held.entries().size(), 2u) << pass;
        EXPECT_EQ(meta("cloud_sync_reason"), QString::fromLatin1(CloudSyncPass::kKeptChangesReason)) << pass;
        EXPECT_EQ(row(QStringLiteral("o%1").arg(pass)), QStringLiteral("more||")) << pass;
        for (const Json& entry : held.entries())
            EXPECT_EQ(entry["disposition"], "waits_for_structure") << entry.dump();
    }
    EXPECT_EQ(service->setAsideFailedChanges(), 2);
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(CloudFailedChanges(service->syncState()).setAsideEntries().size(), 2u);
}

// Resolving a structure change while another device holds the lease of
// the record whose change waits: the state says which record and what
// comes next, nothing is given up, and the resolution goes through by
// itself once the lease ends; or, when the user chooses, the change is kept
// in the copy and the database is rebuilt at once.
TEST_F(CloudSyncStructureFitTest, AChangeRefusedForALeaseSaysWhyAndHasAWayForward) {
    for (const bool keepInCopy : {false, true}) {
        SCOPED_TRACE(keepInCopy ? "kept in the copy" : "waits for the lease");
        const QString id = keepInCopy ? QStringLiteral("k") : QStringLiteral("w");
        auto other = makePeer(QStringLiteral("other-") + id);
        exec().rawUpdate(QLatin1String(kMetaFieldSql));
        exec().rawUpdate(QStringLiteral("INSERT OR IGNORE INTO meta_field(id, entity_key, name) VALUES "
                                        "(1, 'orders', 'title'), (2, 'orders', 'qty'), (3, 'orders', 'note')"));
        write(id, {{"title", "Old"}});
        runSync();
        other->sync();
        publish(keepInCopy ? 3 : 2, "title", "note");
        write(id, {{"title", "Mine"}});
        runSync();
        ASSERT_TRUE(service->isBlockedBySchemaChange());
        // The other device starts editing the record.
        const qint64 otherDevice = other->service->loadServerDeviceId().value_or(0);
        ASSERT_NE(otherDevice, 0);
        cloudDb().leases[FakeCloudModel::recordKey(QStringLiteral("orders"), id)] = {
            otherDevice, QStringLiteral("lease-other"), server->model().now() + 30'000};

        service->requestSchemaChangeResolution(keepInCopy);
        runSync();
        const auto outcome = service->lastSchemaChangeResolution();
        ASSERT_TRUE(outcome);
        if (keepInCopy) {
            EXPECT_TRUE(outcome->rebuilt);
            EXPECT_FALSE(outcome->localCopy.isEmpty());
            EXPECT_EQ(outcome->keptInCopy, 1);
            EXPECT_EQ(unsentCount(), 0);
            EXPECT_FALSE(service->isBlockedBySchemaChange());
            const std::shared_ptr<SqliteDb> copy = SqliteDb::openEncrypted(outcome->localCopy);
            EXPECT_EQ(Sqlite3Executor(*copy)
                          .rawQuery(QStringLiteral("SELECT title FROM orders WHERE id = 'k'"))
                          .front()
                          .at(0)
                          .toText(),
                      QStringLiteral("Mine"));
            copy->dispose();
            continue;
        }
        EXPECT_FALSE(outcome->rebuilt);
        EXPECT_EQ(outcome->leaseRefused, QStringList{QStringLiteral("orders w")});
        EXPECT_TRUE(meta("cloud_sync_detail").contains(QStringLiteral("Another device is editing orders w")))
            << meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(unsentCount(), 1);
        // Still held: the next pass says the same.
        runSync();
        EXPECT_TRUE(service->isBlockedBySchemaChange());
        EXPECT_TRUE(meta("cloud_sync_detail").contains(QStringLiteral("orders w")));
        // The lease ends: the next pass sends the change and rebuilds.
        server->model().advanceClock(31'000);
        runSync();
        EXPECT_FALSE(service->isBlockedBySchemaChange()) << meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(serverRow(id)["title"], "Mine");
        EXPECT_EQ(unsentCount(), 0);
    }
}

}  // namespace
