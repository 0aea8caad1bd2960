/*
 * Pins down the protocol of the fake cloud by sending requests and comparing the JSON replies.
 * Most tests turn on the sequence number: an accepted change takes the next one, and a device
 * states with last_seq how far it has read, which decides what it receives and whether its own
 * change conflicts. Leases, views and maintenance run on the model's clock, which the tests move
 * forward instead of waiting. The later tests cover the life of a database, schema versions,
 * account errors and the template catalog. Steps within a test build on each other, so their order
 * and the expected numbers belong together.
 */
#include "application/cloud/fake_cloud_fixture.h"

namespace {

using FakeCloudSyncTest = FakeCloudFixture;

std::string syncStatusOf(const FakeCloudJson& reply, size_t i = 0) {
    // at() throws when the reply has no such result, while a result without a status gives an
    // empty string that fails the comparison.
    return reply.at("change_results").at(i).value("status", std::string());
}
std::string syncReasonOf(const FakeCloudJson& reply, size_t i = 0) {
    return reply.at("change_results").at(i).value("reason", std::string());
}

TEST_F(FakeCloudSyncTest, TwoDevicesSeeEachOthersChanges) {
    FakeCloudJson a =
        sync(deviceA, 0,
             {with(upsert("0", "1", {{"id", 1}, {"title", "Desk"}, {"qty", 1}}), {{"client_change_id", "a:1"}})});
    ASSERT_TRUE(a["ok"].get<bool>());
    EXPECT_EQ(syncStatusOf(a), "applied");
    EXPECT_EQ(a["applied"], 1);
    EXPECT_EQ(a["server_seq"], 1);
    // The uid names this incarnation of the database: both devices must see the same one, and B
    // sends it back with its next sync.
    const std::string uid = a["cloud_instance_uid"].get<std::string>();
    EXPECT_FALSE(uid.empty());

    FakeCloudJson b = sync(deviceB, 0);
    ASSERT_EQ(b["changes"].size(), 1u);
    EXPECT_EQ(b["changes"].at(0)["id"], "1");
    EXPECT_EQ(b["changes"].at(0)["data"]["title"], "Desk");
    EXPECT_EQ(b["page_last_seq"], 1);
    EXPECT_EQ(b["cloud_instance_uid"], uid);

    // B changes one field after having seen A's change: merged into the row.
    b = sync(deviceB, 1, {upsert("0", "1", {{"qty", 5}})}, {{"cloud_instance_uid", uid}});
    EXPECT_EQ(syncStatusOf(b), "applied");
    a = sync(deviceA, 1);
    ASSERT_EQ(a["changes"].size(), 1u);
    // B sent just qty, yet A receives the whole merged row: title and id from seq 1 together with
    // qty 5 from seq 2.
    EXPECT_EQ(a["changes"].at(0)["data"], (FakeCloudJson{{"id", 1}, {"title", "Desk"}, {"qty", 5}}));

    // The same client change id again is not applied twice.
    a = sync(deviceA, 2, {with(upsert("0", "1", {{"title", "Old"}}), {{"client_change_id", "a:1"}})});
    EXPECT_EQ(syncStatusOf(a), "already_applied");
    // The repeat carries a different title, so matching goes by the id and not by the content. The
    // sequence stays at 2 because nothing was written.
    EXPECT_EQ(a["server_seq"], 2);
}

TEST_F(FakeCloudSyncTest, PagesFollowTheConfiguredSize) {
    // With five changes and pages of two, the cursor goes 0, 2, 4, 5 and the pages hold 2, 2 and 1
    // changes.
    server.model().pageSize = 2;
    for (int n = 1; n <= 5; ++n)
        server.injectChange("shop", deviceB, "orders", QString::number(n), "upsert", {{"id", n}});
    qint64 cursor = 0;
    QList<int> pageSizes;
    for (bool more = true; more;) {
        FakeCloudJson page = sync(deviceA, cursor);
        // server_seq is the newest number in the database and reads 5 on each page, whereas
        // page_last_seq says how far this page reaches and is the value to continue from.
        EXPECT_EQ(page["server_seq"], 5);
        pageSizes.append(int(page["changes"].size()));
        ASSERT_FALSE(page["changes"].empty());
        EXPECT_EQ(page["changes"].at(0)["seq"], cursor + 1);
        cursor = page["page_last_seq"].get<qint64>();
        more = page["has_more"].get<bool>();
        // Ends the test if has_more stays true, which would otherwise keep the loop running.
        ASSERT_LE(pageSizes.size(), 3);
    }
    EXPECT_EQ(pageSizes, (QList<int>{2, 2, 1}));
    EXPECT_EQ(cursor, 5);
    FakeCloudJson idle = sync(deviceA, cursor);
    EXPECT_TRUE(idle["changes"].empty());
    // An empty page reports the cursor it was given, so a device that stores page_last_seq does
    // not fall back to 0.
    EXPECT_EQ(idle["page_last_seq"], 5);
    EXPECT_FALSE(idle["has_more"].get<bool>());
}

TEST_F(FakeCloudSyncTest, ChangeOfARecordChangedElsewhereIsAConflict) {
    sync(deviceA, 0, {upsert("0", "1", {{"title", "Desk"}})});
    // Takes seq 2 in A's name without A sending a sync, so the row has a change that B has not
    // read.
    server.injectChange("shop", deviceA, "orders", "1", "upsert", {{"title", "Desk by A"}});
    // B has seen only seq 1: its change meets A's newer one.
    FakeCloudJson b = sync(deviceB, 1, {upsert("0", "1", {{"title", "Desk by B"}})});
    EXPECT_EQ(syncStatusOf(b), "conflict");
    EXPECT_EQ(b["applied"], 0);
    // A conflicting change counts as skipped and takes no sequence number, which is why server_seq
    // is still 2 below.
    EXPECT_EQ(b["skipped"], 1);
    ASSERT_EQ(b["conflicts"].size(), 1u);
    EXPECT_EQ(b["conflicts"].at(0)["op"], "upsert");
    EXPECT_EQ(b["conflicts"].at(0)["data"]["title"], "Desk by A");
    EXPECT_EQ(b["server_seq"], 2);
    // Its own earlier change is no conflict for A.
    EXPECT_EQ(syncStatusOf(sync(deviceA, 0, {upsert("0", "1", {{"title", "Again"}})})), "applied");
}

TEST_F(FakeCloudSyncTest, DeleteWinsOverALaterUpsert) {
    sync(deviceA, 0, {upsert("0", "7", {{"title", "Chair"}})});
    // The upsert took seq 1, so this delete is sent from there and takes seq 2.
    sync(deviceA, 1, {removal("0", "7")});
    // B is up to date and still upserts the record: the delete stands.
    FakeCloudJson b = sync(deviceB, 2, {upsert("0", "7", {{"title", "Chair 2"}})});
    EXPECT_EQ(syncStatusOf(b), "conflict");
    ASSERT_EQ(b["conflicts"].size(), 1u);
    EXPECT_EQ(b["conflicts"].at(0)["op"], "delete");
    EXPECT_TRUE(b["conflicts"].at(0)["data"].is_null());
    auto dump = call("cloud/dump", {{"db_name", "shop"}});
    // Still 2: the refused upsert left no trace in the change sequence.
    EXPECT_EQ(dump["server_seq"], 2);
}

TEST_F(FakeCloudSyncTest, LeasesGuardRecordsAndExpire) {
    FakeCloudJson lockA =
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "1"}, {"device_id", deviceA}});
    // "locked" tells whether someone else's hold stands in the way, so false means that the lease
    // was granted and a token comes with it.
    ASSERT_EQ(lockA["locked"], false);
    const std::string lease = lockA["lease_token"].get<std::string>();
    EXPECT_FALSE(lease.empty());

    FakeCloudJson lockB =
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "1"}, {"device_id", deviceB}});
    EXPECT_EQ(lockB["locked"], true);
    EXPECT_EQ(lockB["same_device"], false);
    FakeCloudJson again =
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "1"}, {"device_id", deviceA}});
    EXPECT_EQ(again["locked"], true);
    // The device id alone does not prove ownership: without the token even the holder is refused,
    // and same_device tells it that the lease is its own.
    EXPECT_EQ(again["same_device"], true);
    FakeCloudJson renew =
        call("cloud/lock",
             {{"db_name", "shop"}, {"table", "orders"}, {"id", "1"}, {"device_id", deviceA}, {"lease_token", lease}});
    EXPECT_EQ(renew["locked"], false);
    // Sending the token renews the lease and keeps the token, so a caller can go on using the one
    // it has.
    EXPECT_EQ(renew["lease_token"], lease);

    // B's change of the leased record waits; B's view sees A editing.
    FakeCloudJson b = sync(deviceB, 0, {upsert("0", "1", {{"title", "B"}})},
                           {{"view", {{"table", "orders"}, {"id", "1"}, {"token", "view-b"}}}});
    // "retry" differs from "conflict": the change is not rejected for its content and can be sent
    // again once the lease is gone.
    EXPECT_EQ(syncStatusOf(b), "retry");
    EXPECT_EQ(syncReasonOf(b), "record_locked");
    EXPECT_EQ(b["view_status"]["token"], "view-b");
    EXPECT_EQ(b["view_status"]["edited_elsewhere"], true);
    // A holds the lease but has not sent a view yet, so the record is edited elsewhere and not
    // viewed elsewhere.
    EXPECT_EQ(b["view_status"]["viewed_elsewhere"], false);
    // A's view of the same record: B's view is live.
    FakeCloudJson a =
        sync(deviceA, 0, FakeCloudJson::array(), {{"view", {{"table", "orders"}, {"id", "1"}, {"token", "view-a"}}}});
    EXPECT_EQ(a["view_status"]["viewed_elsewhere"], true);
    // The lease on the record is A's own, and a device's own lease does not count as editing
    // elsewhere.
    EXPECT_EQ(a["view_status"]["edited_elsewhere"], false);

    // Past the lease and view times: A's token no longer holds.
    server.model().advanceClock(server.model().leaseTtlMs + server.model().viewTtlMs);
    FakeCloudJson late = sync(deviceA, 0, {with(upsert("0", "1", {{"title", "A"}}), {{"lease_token", lease}})},
                              {{"view", {{"table", "orders"}, {"id", "1"}, {"token", "view-a"}}}});
    EXPECT_EQ(syncStatusOf(late), "retry");
    // An outdated token gets its own reason, which lets a device tell a lost lease from a record
    // held by another device, reported above as record_locked.
    EXPECT_EQ(syncReasonOf(late), "lease_expired");
    EXPECT_EQ(late["view_status"]["viewed_elsewhere"], false);
    // With the lease gone B's change goes through.
    EXPECT_EQ(syncStatusOf(sync(deviceB, 0, {upsert("0", "1", {{"title", "B"}})})), "applied");
}

TEST_F(FakeCloudSyncTest, UnlockReleasesOnlyTheHeldLease) {
    // The token has to be kept, since a release works with this value and not with the device id
    // alone.
    const std::string lease = call(
        "cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "2"}, {"device_id", deviceA}})["lease_token"];
    // A wrong token is no error: the reply is still 200 and reports that 0 leases were released.
    EXPECT_EQ(call("cloud/unlock", {{"db_name", "shop"},
                                    {"table", "orders"},
                                    {"id", "2"},
                                    {"device_id", deviceA},
                                    {"lease_token", "other"}})["unlocked"],
              0);
    // B's request serves as a probe. It is refused, which shows that the failed unlock left A's
    // lease in place.
    EXPECT_EQ(
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "2"}, {"device_id", deviceB}})["locked"],
        true);
    EXPECT_EQ(call("cloud/unlock", {{"db_name", "shop"},
                                    {"table", "orders"},
                                    {"id", "2"},
                                    {"device_id", deviceA},
                                    {"lease_token", lease}})["unlocked"],
              1);
    EXPECT_EQ(
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "2"}, {"device_id", deviceB}})["locked"],
        false);
}

TEST_F(FakeCloudSyncTest, MaintenanceIsHeldByOneDevice) {
    const FakeCloudJson schema{
        {"tables", {{{"name", "orders"}, {"columns", {{{"name", "id"}}, {{"name", "title"}}}}}}}};
    // The same request succeeds further down. Here it gets 409 because a structure-only bootstrap
    // needs maintenance mode first.
    EXPECT_EQ(call("cloud/bootstrap",
                   {{"force", false},
                    {"structure_only", true},
                    {"schema", schema},
                    {"device_id", deviceA},
                    {"db_name", "shop"}},
                   409)["error"],
              "enable maintenance mode before bootstrap");
    EXPECT_EQ(call("cloud/maintenance",
                   {{"db_name", "shop"}, {"enabled", true}, {"device_id", deviceA}, {"note", "Moving"}})["ok"],
              true);
    FakeCloudJson refused =
        call("cloud/maintenance", {{"db_name", "shop"}, {"enabled", true}, {"device_id", deviceB}, {"note", ""}}, 409);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "maintenance held by another device");

    FakeCloudJson list = call("cloud/list", FakeCloudJson::object());
    ASSERT_EQ(list["dbs"].size(), 1u);
    EXPECT_EQ(list["dbs"].at(0)["maintenance"], true);
    EXPECT_EQ(list["dbs"].at(0)["maintenance_owner_device_id"], deviceA);
    EXPECT_EQ(list["dbs"].at(0)["maintenance_reason"], "Moving");

    // Maintenance does not fail the sync: the status stays 200, and the flag with its reason tells
    // B why nothing was applied. server_seq 0 shows that the change was dropped.
    FakeCloudJson b = sync(deviceB, 0, {upsert("0", "1", {{"title", "B"}})});
    EXPECT_EQ(b["maintenance"], true);
    EXPECT_EQ(b["maintenance_reason"], "Moving");
    EXPECT_EQ(b["applied"], 0);
    EXPECT_EQ(b["server_seq"], 0);
    FakeCloudJson lock =
        call("cloud/lock", {{"db_name", "shop"}, {"table", "orders"}, {"id", "1"}, {"device_id", deviceB}});
    EXPECT_EQ(lock["maintenance"], true);
    EXPECT_EQ(lock["maintenance_reason"], "Moving");

    FakeCloudJson boot = call(
        "cloud/bootstrap",
        {{"force", false}, {"structure_only", true}, {"schema", schema}, {"device_id", deviceA}, {"db_name", "shop"}});
    EXPECT_EQ(boot["db_name"], "shop");
    // Publishing the structure once has raised the schema version to 2. The holder's own sync also
    // works while maintenance is on.
    EXPECT_EQ(sync(deviceA, 0)["schema_version"], 2);

    // Kept alive by pings; gone once the time passes without one.
    server.model().advanceClock(server.model().maintenanceTtlMs - 1);
    // One unit before the end, the ping starts the time again. A second step of the same length
    // then lies past the first deadline but still inside the renewed one.
    EXPECT_EQ(call("cloud/maintenance_ping", {{"db_name", "shop"}, {"device_id", deviceA}})["maintenance"], true);
    server.model().advanceClock(server.model().maintenanceTtlMs - 1);
    EXPECT_EQ(sync(deviceB, 0)["maintenance"], true);
    // Now TTL + 1 has passed since A's ping. B's sync in between did not extend the hold.
    server.model().advanceClock(2);
    // A late ping reports false and does not bring maintenance back, as B's accepted change on the
    // next line shows.
    EXPECT_EQ(call("cloud/maintenance_ping", {{"db_name", "shop"}, {"device_id", deviceA}})["maintenance"], false);
    EXPECT_EQ(syncStatusOf(sync(deviceB, 0, {upsert("0", "1", {{"title", "B"}})})), "applied");
}

TEST_F(FakeCloudSyncTest, DatabaseLifecycleAndErrorForms) {
    const FakeCloudJson schema{
        {"tables", {{{"name", "orders"}, {"columns", {{{"name", "id"}}, {{"name", "title"}}}}}}}};
    // create_new lets the server choose the name, so later calls use the db_name from the reply.
    FakeCloudJson made = call("cloud/bootstrap", {{"force", true},
                                                  {"schema", schema},
                                                  {"meta", FakeCloudJson::object()},
                                                  {"seed", FakeCloudJson::object()},
                                                  {"data", {{"orders", {{{"id", 1}, {"title", "Desk"}}}}}},
                                                  {"display_name", "Store"},
                                                  {"device_id", deviceA},
                                                  {"create_new", true}});
    const std::string name = made["db_name"].get<std::string>();
    ASSERT_FALSE(name.empty());
    FakeCloudJson dump = call("cloud/dump", {{"db_name", name}});
    // The extra pair of braces makes this an array holding one row object; without it the literal
    // would be a single object.
    EXPECT_EQ(dump["data"]["orders"], (FakeCloudJson{{{"id", 1}, {"title", "Desk"}}}));
    EXPECT_EQ(dump["manifest"]["tables"].at(0)["row_count"], 1);
    EXPECT_EQ(dump["cloud_instance_uid"], made["cloud_instance_uid"]);
    EXPECT_EQ(dump["validation"]["ok"], true);

    EXPECT_EQ(call("cloud/rename", {{"db_name", name}, {"display_name", "Store 2"}})["ok"], true);
    FakeCloudJson list = call("cloud/list", FakeCloudJson::object());
    // The fixture's "shop" and the database made here.
    ASSERT_EQ(list["dbs"].size(), 2u);
    // The schema is checked before anything is created: an empty table list gives 422 and a list
    // of messages instead of a single error string.
    EXPECT_EQ(call("cloud/bootstrap",
                   {{"force", true}, {"schema", {{"tables", FakeCloudJson::array()}}}, {"create_new", true}},
                   422)["validation_errors"]
                  .at(0),
              "schema tables required");

    // Made again: the old identity is refused.
    const std::string oldUid = sync(deviceA, 0)["cloud_instance_uid"];
    server.recreateDatabase("shop");
    // Sent through call() because sync() expects status 200. A stale uid gives 409 with a code, so
    // a device does not mix two incarnations of one name.
    FakeCloudJson recreated = call(
        "cloud/sync",
        {{"db_name", "shop"}, {"last_seq", 0}, {"cloud_instance_uid", oldUid}, {"changes", FakeCloudJson::array()}},
        409);
    EXPECT_EQ(recreated["code"], "remote_recreated");

    // Lowered once the database has data, so both adding a row and creating another database run
    // into the limit.
    server.setStorageLimit("ann@example.org", 10);
    EXPECT_EQ(
        call("cloud/sync", {{"db_name", name}, {"last_seq", 0}, {"changes", {upsert("0", "2", {{"title", "x"}})}}},
             413)["code"],
        "cloud_storage_limit_reached");
    EXPECT_EQ(call("cloud/bootstrap",
                   {{"force", true}, {"schema", schema}, {"data", {{"orders", {{{"id", 3}}}}}}, {"create_new", true}},
                   413)["code"],
              "cloud_storage_limit_reached");

    // Deleting goes through while the limit is still in force, so a full account can free space.
    EXPECT_EQ(call("cloud/delete", {{"db_name", name}})["ok"], true);
    // One body carries the fields of all five paths, so the missing database is the reason for
    // each 404 and not a missing field.
    for (const char* path : {"cloud/dump", "cloud/sync", "cloud/rename", "cloud/delete", "cloud/lock"})
        EXPECT_EQ(call(path, {{"db_name", name}, {"display_name", "x"}, {"table", "t"}, {"id", "1"}}, 404)["error"],
                  "cloud db not found")
            << path;

    // Kept for the end because the client's token is refused from here on, on each of the listed
    // paths.
    server.invalidateTokens();
    for (const char* path : {"cloud/sync", "cloud/list", "cloud/device_register", "cloud/maintenance", "cloud/dump"})
        EXPECT_EQ(call(path, {{"db_name", "shop"}}, 401)["error"], "invalid token") << path;
}

// The version a sync reply reports and the one a dump's app_meta carries
// are one number: a device rebuilt from the dump then agrees with the next
// reply, and a database made from a file starts at that file's version.
TEST_F(FakeCloudSyncTest, SyncRepliesAndDumpsReportOneSchemaVersion) {
    const FakeCloudJson schema{
        {"tables", {{{"name", "orders"}, {"columns", {{{"name", "id"}}, {{"name", "title"}}}}}}}};
    // app_meta holds rows of key and value with the version as text "2", while a sync reply gives
    // it as a number; the helper below returns both forms for comparison.
    const FakeCloudJson meta{{"app_meta", {{{"key", "db_title"}, {"value", "Store"}},
                                           {{"key", "schema_version"}, {"value", "2"}}}}};
    const FakeCloudJson made = call("cloud/bootstrap", {{"force", true},
                                                        {"schema", schema},
                                                        {"meta", meta},
                                                        {"data", {{"orders", {{{"id", 1}, {"title", "Desk"}}}}}},
                                                        {"display_name", "Store"},
                                                        {"device_id", deviceA},
                                                        {"create_new", true}});
    const std::string name = made["db_name"].get<std::string>();
    ASSERT_FALSE(name.empty());
    const auto versions = [&] {
        const FakeCloudJson reply =
            call("cloud/sync", {{"db_name", name}, {"last_seq", 0}, {"changes", FakeCloudJson::array()}});
        const FakeCloudJson dump = call("cloud/dump", {{"db_name", name}});
        // Stays empty if the dump has no schema_version row, and the comparison then fails instead
        // of passing by chance.
        std::string dumped;
        for (const auto& row : dump["meta"]["app_meta"])
            if (row["key"] == "schema_version") dumped = row["value"].get<std::string>();
        return std::pair{reply["schema_version"].get<int>(), dumped};
    };
    EXPECT_EQ(versions(), (std::pair{2, std::string("2")}));

    // A structure published from a file still at version 2 moves the cloud on.
    ASSERT_EQ(call("cloud/maintenance", {{"db_name", name}, {"device_id", deviceA}, {"enabled", true}})["ok"], true);
    ASSERT_EQ(call("cloud/bootstrap", {{"db_name", name},
                                       {"structure_only", true},
                                       {"schema", schema},
                                       {"meta", meta},
                                       {"device_id", deviceA}})["ok"],
              true);
    // The meta just sent still says 2, so the published version is not copied from it: the cloud
    // goes from 2 to 3, and the dump's app_meta follows.
    EXPECT_EQ(versions(), (std::pair{3, std::string("3")}));
}

TEST_F(FakeCloudSyncTest, AccountRowsAndTheirErrors) {
    EXPECT_EQ(call("ping", FakeCloudJson::object())["ok"], true);
    // The API key is checked apart from the login token: a wrong key is "unauthorized", whereas a
    // bad token elsewhere is "invalid token".
    FakeCloudTestClient noKey(QStringLiteral("wrong-key"));
    EXPECT_EQ(noKey.post(server.url("ping"), FakeCloudJson::object()).status, 401);
    EXPECT_EQ(noKey.post(server.url("ping"), FakeCloudJson::object()).json()["error"], "unauthorized");

    EXPECT_EQ(call("auth/login", {{"email", "ann@example.org"}, {"password", "wrong"}}, 401)["error"],
              "invalid credentials");
    EXPECT_EQ(call("auth/login", {{"email", ""}, {"password", "secret"}}, 400)["error"], "email and password required");
    FakeCloudJson login = call("auth/login", {{"email", "ann@example.org"}, {"password", "secret"}});
    EXPECT_GT(login["user"]["id"].get<qint64>(), 0);

    // Registering a known install_id again returns its existing device id, so a reinstall of the
    // same id creates no second device.
    EXPECT_EQ(registerDevice("install-a"), deviceA);
    EXPECT_EQ(call("cloud/device_touch", {{"device_id", deviceA}, {"install_id", "install-a"}})["touched"], 1);
    // Device id and install id must belong together. A mismatch or an unknown device gives touched
    // 0 with status 200, not an error.
    EXPECT_EQ(call("cloud/device_touch", {{"device_id", deviceA}, {"install_id", "install-b"}})["touched"], 0);
    EXPECT_EQ(call("cloud/device_touch", {{"device_id", 999999}, {"install_id", "install-a"}})["touched"], 0);

    auto sub = client.get(server.url("account/subscription")).json();
    EXPECT_EQ(sub["subscription"]["user_id"], login["user"]["id"]);
    EXPECT_EQ(sub["storage"]["limit_bytes"], server.model().account("ann@example.org")->storageLimitBytes);
    // 403 is for a signed-in account without access. The client further down has a valid key but
    // no token and gets 401 instead.
    server.model().account("ann@example.org")->subscriptionForbidden = true;
    EXPECT_EQ(client.get(server.url("account/subscription")).status, 403);
    FakeCloudTestClient anonymous(QLatin1String(FakeCloudServer::kApiKey));
    EXPECT_EQ(anonymous.get(server.url("account/subscription")).status, 401);

    // The request log keeps method, path, headers and body.
    const auto touches = server.requestsTo("cloud/device_touch");
    // The three device_touch calls above; adding another one there changes this count.
    ASSERT_EQ(touches.size(), 3);
    EXPECT_EQ(touches[0].method, "POST");
    EXPECT_EQ(touches[0].header("X-API-KEY"), FakeCloudServer::kApiKey);
    // The second login's token was not given to the client, so the requests still carry the one
    // from SetUp.
    EXPECT_EQ(touches[0].bearerToken(), token);
    EXPECT_EQ(touches[0].json()["install_id"], "install-a");
}

TEST_F(FakeCloudSyncTest, TemplateCatalogRows) {
    const FakeCloudJson schema{{"tables", {{{"name", "orders"}}}}};
    // mode chooses between a new template and a further version of one, while publishMode decides
    // who it is for and whether it starts as a draft.
    const auto publish = [&](const char* mode, const char* uid, const char* version, const char* publishMode,
                             int status) {
        return call("templates/publish",
                    {{"mode", mode},
                     {"publish_mode", publishMode},
                     {"template_uid", uid},
                     {"version", version},
                     {"name", "CRM"},
                     {"category", "sales"},
                     {"description", "Leads"},
                     {"min_app_version", ""},
                     {"changelog", ""},
                     {"schema_json", schema},
                     {"meta_json", FakeCloudJson::object()},
                     {"seed_json", FakeCloudJson::object()},
                     {"manifest_json", FakeCloudJson::object()},
                     {"checksum", ""}},
                    status);
    };
    EXPECT_EQ(publish("new", "crm-lite", "1.0.0", "private", 200)["status"], "published");
    const struct {
        const char* mode;
        const char* uid;
        const char* version;
        int status;
        const char* error;
    } refusals[] = {
        {"new", "crm-lite", "2.0.0", 409, "template already exists"},
        {"new_version", "crm-lite", "0.9.0", 409, "template version must increase"},
        {"new_version", "crm-lite", "1.0.0", 409, "template version already exists"},
        {"new_version", "missing", "1.0.0", 404, "template not found"},
        {"new", "bad uid!", "1.0.0", 400, "invalid template_uid"},
        {"new", "crm-x", "", 400, "version required"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(publish(r.mode, r.uid, r.version, "private", r.status)["error"], r.error)
            << r.uid << " " << r.version;
    EXPECT_EQ(publish("new_version", "crm-lite", "1.1.0", "private", 200)["status"], "published");
    // A global template waits as a draft, whereas a private one is published at once.
    EXPECT_EQ(publish("new", "crm-global", "1.0.0", "global", 200)["status"], "draft");
    server.model().account("ann@example.org")->globalPublishAllowed = false;
    EXPECT_EQ(publish("new", "crm-global-2", "1.0.0", "global", 403)["error"], "global publish requires admin role");

    auto list = client.get(server.url("templates/list?q=crm&category=sales")).json();
    // crm-lite and crm-global. The refused crm-global-2 and crm-x left no entry, and the owner
    // sees a draft of its own.
    ASSERT_EQ(list["templates"].size(), 2u);
    EXPECT_EQ(list["templates"].at(0)["template_uid"], "crm-global");
    EXPECT_EQ(list["templates"].at(1)["latest_version"], "1.1.0");
    EXPECT_TRUE(client.get(server.url("templates/list?category=other")).json()["templates"].empty());
    FakeCloudTestClient anonymous(QLatin1String(FakeCloudServer::kApiKey));
    EXPECT_TRUE(anonymous.get(server.url("templates/list")).json()["templates"].empty()) << "private and draft only";

    auto versions = client.get(server.url("templates/crm-lite/versions")).json();
    ASSERT_EQ(versions["versions"].size(), 2u);
    // Versions come newest first, and the refused ones are not among them.
    EXPECT_EQ(versions["versions"].at(0)["version"], "1.1.0");
    auto payload = client.get(server.url("templates/crm-lite/version/1.0.0")).json();
    // Version 1.0.0 can still be fetched with its schema after 1.1.0 was published.
    EXPECT_EQ(payload["schema"], schema);
    EXPECT_EQ(payload["version"]["version"], "1.0.0");
    EXPECT_EQ(client.get(server.url("templates/crm-lite/version/9.0.0")).status, 404);

    EXPECT_EQ(call("templates/crm-lite/delete", FakeCloudJson::object())["ok"], true);
    EXPECT_EQ(call("templates/crm-lite/delete", FakeCloudJson::object(), 404)["error"], "template not found");
}

}  // namespace
