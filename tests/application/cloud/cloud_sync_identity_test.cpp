#include "application/cloud/cloud_device_identity.h"
#include "cloud_sync_pass_fixture.h"
#include "data/sqlite/sqlite_db.h"

namespace {

using Json = nlohmann::ordered_json;

// Changes named by a client change id that the server has seen before: the
// devices below share one server device id with a file whose change log
// started over. The server must take every new change.
class CloudSyncIdentityTest : public CloudSyncPassTest {
protected:
    // How many changes of the record the server took.
    qsizetype serverChangesOf(const QString& id) {
        qsizetype n = 0;
        for (const FakeCloudModel::Change& change : cloudDb().changes)
            if (change.table == QLatin1String("orders") && change.id == id) ++n;
        return n;
    }
};

// A database downloaded again on the same installation, and a second
// installation that a server which forgot its devices gave the same device
// id: both start their change log at 1 under the device id that already sent
// changes 1 to 3. Their new edits reach the cloud and the state says so.
TEST_F(CloudSyncIdentityTest, NewEditsUnderAReusedDeviceIdAreNeverTakenForOldOnes) {
    struct Case {
        const char* name;
        bool sameInstallation;
    };
    for (const Case& c : {Case{"downloaded again", true}, Case{"device id given again", false}}) {
        SCOPED_TRACE(c.name);
        cloudDb().rows.clear();
        cloudDb().changes.clear();
        cloudDb().clientChangeIds.clear();
        cloudDb().serverSeq = 0;
        server->model().forgetDevices();
        auto first = makePeer(QStringLiteral("first-") + QString::fromLatin1(c.name).split(QLatin1Char(' ')).first());
        for (const char* id : {"e1", "e2", "e3"}) first->write(QLatin1String(id), {{"title", id}});
        first->sync();
        ASSERT_EQ(first->meta("cloud_sync_state"), QStringLiteral("ok"));
        const std::optional<qint64> deviceId = first->service->loadServerDeviceId();
        ASSERT_TRUE(deviceId);

        auto again = makePeer(QStringLiteral("again-") + QString::fromLatin1(c.name).split(QLatin1Char(' ')).first());
        if (c.sameInstallation) {
            again->prefs.setString(CloudDeviceIdentity::kInstallIdKey,
                                   CloudDeviceIdentity(first->prefs).ensureInstallId());
            CloudDeviceIdentity(again->prefs).saveServerDeviceId(*deviceId);
        } else {
            server->model().forgetDevices();
        }
        for (const char* id : {"n1", "n2", "n3"}) again->write(QLatin1String(id), {{"title", id}});
        again->sync();
        EXPECT_EQ(again->service->loadServerDeviceId(), deviceId);
        for (const char* id : {"n1", "n2", "n3"}) {
            EXPECT_EQ(serverRow(QLatin1String(id)), Json({{"title", id}})) << id;
            EXPECT_EQ(serverChangesOf(QLatin1String(id)), 1) << id;
        }
        EXPECT_EQ(again->meta("cloud_sync_state"), QStringLiteral("ok"));
        // And the first file's own next edit as well.
        first->write(QStringLiteral("e4"), {{"title", "e4"}});
        first->sync();
        EXPECT_EQ(serverRow(QStringLiteral("e4")), Json({{"title", "e4"}}));
    }
}

// Without a server device id no change goes out: a change sent without its
// name is applied a second time when the answer to it is lost. It waits,
// the state says why, and it goes out once, named, when the device is
// registered.
TEST_F(CloudSyncIdentityTest, NoChangeGoesOutWithoutItsIdAndALostAnswerAppliesItOnce) {
    server->setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::answer(503, "busy").keep());
    write(QStringLiteral("a"), {{"title", "Tea"}});
    server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::of(FakeCloudFault::Kind::dropConnection));
    runSync();
    server->clearFault(QStringLiteral("cloud/sync"));
    runSync();
    EXPECT_FALSE(service->loadServerDeviceId());
    EXPECT_EQ(serverChangesOf(QStringLiteral("a")), 0);
    EXPECT_EQ(unsentCount(), 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("pending"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_device_unregistered"));
    for (qsizetype i = 0; i < requestsTo("cloud/sync"); ++i) EXPECT_TRUE(syncBody(i)["changes"].empty()) << i;

    server->clearFault(QStringLiteral("cloud/device_register"));
    server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::of(FakeCloudFault::Kind::dropConnection));
    runSync();
    server->clearFault(QStringLiteral("cloud/sync"));
    runSync();
    EXPECT_EQ(serverChangesOf(QStringLiteral("a")), 1);
    EXPECT_EQ(serverRow(QStringLiteral("a")), Json({{"title", "Tea"}}));
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
}

// Entries written before they had identities get theirs before any goes
// out, and every entry keeps its identity for good.
TEST_F(CloudSyncIdentityTest, EveryEntryHasItsOwnLastingIdentity) {
    exec().rawUpdate(QStringLiteral("DROP TABLE sync_log"));
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, record_id TEXT NOT "
        "NULL, op TEXT NOT NULL, data_json TEXT, changed_fields_json TEXT, ts TEXT NOT NULL, sent INTEGER NOT NULL "
        "DEFAULT 0)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, data_json, ts, sent) VALUES "
                                    "('orders', 'old', 'upsert', '{\"title\":\"x\"}', '2026-01-01', 0), "
                                    "('orders', 'gone', 'upsert', '{}', '2026-01-01', 1)"));
    SyncLogStore upgraded(exec());
    upgraded.ensureSchema();
    upgraded.insertChange(QStringLiteral("orders"), QStringLiteral("new"), QStringLiteral("upsert"), std::nullopt,
                          nowIso());
    const SqlRows rows = exec().rawQuery(QStringLiteral("SELECT record_id, change_uid FROM sync_log ORDER BY id"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows.at(0).at(1).toInteger()) << "an unsent entry of before gets one";
    EXPECT_TRUE(rows.at(1).at(1).isNull()) << "a sent one never goes out again";
    EXPECT_TRUE(rows.at(2).at(1).toInteger());
    EXPECT_NE(rows.at(0).at(1).toInteger(), rows.at(2).at(1).toInteger());
    const SqlRows pending = upgraded.pendingRows();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.at(0).value(QStringLiteral("change_uid")).toInteger(), rows.at(0).at(1).toInteger());
    SyncLogStore reopened(exec());
    reopened.ensureSchema();
    EXPECT_EQ(exec().rawQuery(QStringLiteral("SELECT change_uid FROM sync_log ORDER BY id")).at(0).at(0).toInteger(),
              rows.at(0).at(1).toInteger());
}

}  // namespace

namespace {

// The cloud is restored from a backup older than this device's cursor: the
// device blocks writes and stays blocked, however far the cloud's numbers
// go past its cursor again, until the user resolves it.
TEST_F(CloudSyncIdentityTest, ACloudRestoredFromAnOlderBackupStaysBlockedUntilResolved) {
    auto other = makePeer(QStringLiteral("other"));
    write(QStringLiteral("a"), {{"title", "kept"}});
    runSync();
    const FakeCloudModel::Database backup = cloudDb();
    write(QStringLiteral("b"), {{"title", "lost by the cloud"}});
    write(QStringLiteral("c"), {{"title", "lost too"}});
    runSync();
    ASSERT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    cloudDb() = backup;
    runSync();
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("cloud_cursor_ahead"));
    // Another device takes the cloud past this device's cursor.
    for (int i = 0; i < 6; ++i) other->write(QStringLiteral("o%1").arg(i), {{"title", "new"}});
    other->sync();
    ASSERT_GT(cloudDb().serverSeq, meta("cloud_last_seq").toLongLong());
    for (int pass = 0; pass < 2; ++pass) {
        runSync();
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1")) << pass;
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("remote_recreated")) << pass;
        EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("cloud_cursor_ahead")) << pass;
    }
    EXPECT_EQ(row(QStringLiteral("o0")), QStringLiteral("<none>")) << "nothing is taken from the old cursor on";
}

}  // namespace
