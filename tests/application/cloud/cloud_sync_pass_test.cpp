#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_sync_pass.h"
#include "application/storage/private_temporary_folder.h"
#include "cloud_sync_pass_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "support/scoped_tmpdir.h"
#include "support/file_triggers.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>

namespace {

using Json = nlohmann::ordered_json;

// The first pass of a new link sends the unsent changes with the device's
// ids, stores the cloud identity, marks the changes sent and moves the
// cursor to the server's.
TEST_F(CloudSyncPassTest, FirstPassSendsChangesStoresIdentityAndMovesTheCursor) {
    write(QStringLiteral("a"), {{"title", "Tea"}, {"qty", 2}});
    write(QStringLiteral("a"), {{"note", "hot"}});
    write(QStringLiteral("b"), {{"title", "Cake"}});
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_ok"));
    EXPECT_EQ(meta("cloud_instance_uid"), cloudDb().instanceUid);
    EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
    EXPECT_EQ(meta("cloud_pending_count"), QStringLiteral("0"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(serverRow(QStringLiteral("a")), Json({{"title", "Tea"}, {"qty", 2}, {"note", "hot"}}));
    EXPECT_EQ(serverRow(QStringLiteral("b")), Json({{"title", "Cake"}}));

    const Json body = syncBody(0);
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, QStringList({"db_name", "last_seq", "device_id", "schema_version", "changes"}));
    EXPECT_EQ(body["schema_version"], 1) << "the changes go out for this file's structure";
    const qint64 device = body["device_id"].get<qint64>();
    ASSERT_EQ(body["changes"].size(), 2u);
    const Json& first = body["changes"][0];
    EXPECT_EQ(first["change_ref"], "0");
    // Named by the identities of its two change-log entries.
    const SqlRows uids = exec().rawQuery(QStringLiteral("SELECT change_uid FROM sync_log WHERE id IN (1, 2) ORDER BY id"));
    ASSERT_EQ(uids.size(), 2u);
    EXPECT_EQ(first["client_change_id"], std::to_string(device) + ":" + uids.at(0).at(0).toText().toStdString() + "-" +
                                             uids.at(1).at(0).toText().toStdString());
    EXPECT_EQ(first["changed_fields"], Json({"title", "qty", "note"}));
    EXPECT_EQ(body["changes"][1]["change_ref"], "1");
    // Its own changes came back in the page and were not applied again.
    EXPECT_FALSE(result->dataChanged());
}

// Each row is one crafted reply of the server to a pass that sends one
// change, and the state, write block, change log and cursor it leaves.
TEST_F(CloudSyncPassTest, RepliesEndInTheirStates) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* state;
        const char* reason;
        const char* detail;
        const char* blocked;
        qint64 unsent;
        const char* cursor;
    };
    const Case cases[] = {
        {"applied", 200,
         R"({"ok":true,"server_seq":4,"change_results":[{"change_ref":"0","status":"applied"}]})", "ok", "sync_ok", "",
         "0", 0, "4"},
        {"already applied, numbers as texts", 200,
         R"({"ok":true,"server_seq":"6","page_last_seq":"5","change_results":[{"change_ref":0,"status":"Already_Applied"}]})",
         "ok", "sync_ok", "", "0", 0, "5"},
        {"conflict confirms", 200,
         R"({"ok":true,"server_seq":1,"change_results":[{"change_ref":"0","status":"conflict"}]})", "ok", "sync_ok", "",
         "0", 0, "1"},
        {"rejected", 200,
         R"({"ok":true,"server_seq":1,"change_results":[{"change_ref":"0","status":"rejected"}]})", "error",
         "sync_change_rejected", "One or more local changes were rejected by the server.", "0", 1, "1"},
        {"no result for the change", 200, R"({"ok":true,"server_seq":1,"change_results":[{"status":"applied"}]})",
         "pending", "sync_change_retry", "One or more local changes remain unconfirmed.", "0", 1, "1"},
        {"confirmed by counts", 200, R"({"ok":true,"server_seq":2,"applied":1,"skipped":0})", "ok", "sync_ok", "", "0",
         0, "2"},
        {"counts with one skipped", 200, R"({"ok":true,"server_seq":2,"applied":1,"skipped":1})", "pending",
         "sync_change_retry", "One or more local changes remain unconfirmed.", "0", 1, "2"},
        {"missing lists and wrong kinds", 200,
         R"({"ok":true,"server_seq":3,"changes":"x","conflicts":{"a":1},"change_results":7})", "pending",
         "sync_change_retry", "One or more local changes remain unconfirmed.", "0", 1, "3"},
        {"entries of the wrong kind", 200,
         R"({"ok":true,"server_seq":3,"changes":[1,"x",null,{"table":"orders"}],"conflicts":[[]],"change_results":[5,{"change_ref":"0","status":"applied"}]})",
         "ok", "sync_ok", "", "0", 0, "3"},
        {"ok as text", 200, R"({"ok":"true","error":"nope"})", "error", "sync_api_failed:nope", "nope", "<none>", 1,
         "<none>"},
        {"502 HTML page", 502, "<html><body>Bad gateway</body></html>", "error",
         "sync_api_failed:invalid_json_response", "invalid_json_response", "<none>", 1, "<none>"},
        {"404", 404, R"({"error":"gone"})", "remote_missing", "remote_missing", "gone", "1", 1, "<none>"},
        {"storage limit", 413, R"({"error":"full","code":" Cloud_Storage_Limit_Reached "})", "error",
         "cloud_storage_limit_reached", "full", "1", 1, "<none>"},
        {"recreated code", 409, R"({"code":"remote_recreated"})", "remote_recreated", "remote_recreated",
         "remote_recreated", "1", 1, "<none>"},
        {"other identity", 200, R"({"ok":true,"server_seq":9,"cloud_instance_uid":"other"})", "remote_recreated",
         "remote_recreated", "Cloud database identity changed; relink is required.", "1", 1, "<none>"},
        {"cursor ahead", 200, R"({"ok":true,"server_seq":-1})", "remote_recreated", "cloud_cursor_ahead",
         "Server cursor is behind the local cursor; relink is required.", "1", 1, "<none>"},
        {"maintenance with reason", 200, R"({"ok":true,"server_seq":3,"maintenance":true,"maintenance_reason":" Upgrading "})",
         "maintenance", "Upgrading", "Upgrading", "1", 1, "<none>"},
        {"maintenance without reason", 200, R"({"ok":true,"server_seq":3,"maintenance":true,"maintenance_reason":""})",
         "maintenance", "Cloud DB maintenance mode enabled", "Cloud DB maintenance mode enabled", "1", 1, "<none>"},
        {"schema changed with an unsent change", 200, R"({"ok":true,"server_seq":3,"schema_version":2})", "maintenance",
         "Cloud schema changed while local unsent changes exist. Resolve local changes first.",
         "Cloud schema changed while local unsent changes exist. Resolve local changes first.", "1", 1, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM sync_log"));
        exec().rawUpdate(QStringLiteral("DELETE FROM app_meta WHERE key LIKE 'cloud_%' AND key <> 'cloud_db_name'"));
        setMeta("cloud_instance_uid", QStringLiteral("mine"));
        write(QStringLiteral("a"), {{"title", "Tea"}});
        server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::answer(c.status, c.body, "application/json"));
        service = makeService();
        const auto outcome = runToEnd(service->sync());
        ASSERT_FALSE(outcome.error);
        EXPECT_EQ(meta("cloud_sync_state"), QLatin1String(c.state));
        EXPECT_EQ(meta("cloud_sync_reason"), QLatin1String(c.reason));
        EXPECT_EQ(meta("cloud_sync_detail"), QLatin1String(c.detail));
        EXPECT_EQ(meta("cloud_write_blocked"), QLatin1String(c.blocked));
        EXPECT_EQ(unsentCount(), c.unsent);
        EXPECT_EQ(meta("cloud_last_seq"), QLatin1String(c.cursor));
        service->dispose();
    }
}

// A blocked database still pulls but sends nothing; the next pass without
// maintenance lifts the block and sends the held change.
TEST_F(CloudSyncPassTest, MaintenanceBlocksWritesUntilAPassWithoutIt) {
    runSync();
    cloudDb().maintenance = true;
    cloudDb().maintenanceReason = QStringLiteral("Moving house");
    cloudDb().maintenanceExpiresAt = server->model().now() + 1'000'000;
    write(QStringLiteral("a"), {{"title", "Tea"}});
    runSync();
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_write_block_reason"), QStringLiteral("Moving house"));
    runSync();
    EXPECT_EQ(syncBody(2)["changes"], Json::array());
    cloudDb().maintenance = false;
    runSync();  // lifts the block; the change waits for the next pass
    runSync();
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(serverRow(QStringLiteral("a")), Json({{"title", "Tea"}}));
}

// A blocked pass loads and sends nothing, yet its pending count is what
// waits in the change log, counted per record, for every kind of block.
TEST_F(CloudSyncPassTest, ABlockedPassCountsWhatWaitsInTheLog) {
    struct Case {
        const char* name;
        std::function<void(FakeCloudModel::Database&)> block;
    };
    const Case cases[] = {
        {"maintenance",
         [this](FakeCloudModel::Database& db) {
             db.maintenance = true;
             db.maintenanceExpiresAt = server->model().now() + 1'000'000;
         }},
        {"structure change", [](FakeCloudModel::Database& db) { db.schemaVersion = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM sync_log"));
        exec().rawUpdate(QStringLiteral("DELETE FROM app_meta WHERE key LIKE 'cloud_write%'"));
        cloudDb().maintenance = false;
        cloudDb().schemaVersion = 1;
        runSync();
        c.block(cloudDb());
        write(QStringLiteral("c"), {{"title", "before"}});
        runSync();
        ASSERT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
        write(QStringLiteral("a"), {{"title", "one"}});
        write(QStringLiteral("a"), {{"qty", 2}});
        write(QStringLiteral("b"), {{"title", "two"}});
        runSync();
        EXPECT_EQ(syncBody(server->requestsTo(QStringLiteral("cloud/sync")).size() - 1)["changes"], Json::array());
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
        EXPECT_EQ(meta("cloud_pending_count"), QStringLiteral("3"));
    }
}

// A link with a cursor but no identity holds its changes back until a reply
// gives the identity; its pending count still counts them.
TEST_F(CloudSyncPassTest, LinkWithoutIdentityHoldsChangesBack) {
    for (int i = 0; i < 3; ++i) server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QString::number(i), QStringLiteral("upsert"), {{"title", "x"}});
    setMeta("cloud_last_seq", QStringLiteral("2"));
    write(QStringLiteral("a"), {{"title", "Tea"}});
    runSync();
    EXPECT_EQ(syncBody(0)["changes"], Json::array());
    EXPECT_EQ(meta("cloud_pending_count"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_instance_uid"), cloudDb().instanceUid);
    EXPECT_EQ(row(QStringLiteral("2")), QStringLiteral("x||"));
    EXPECT_EQ(row(QStringLiteral("1")), QStringLiteral("<none>"));
    runSync();
    EXPECT_EQ(syncBody(1)["changes"].size(), 1u);
    EXPECT_EQ(unsentCount(), 0);
}

// With one change per page, one sync call takes the first page and ten
// follow-ups; the next call goes on from the saved cursor.
TEST_F(CloudSyncPassTest, TakesAtMostElevenPagesPerCall) {
    server->model().pageSize = 1;
    for (int i = 0; i < 15; ++i)
        server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QString::number(i),
                             QStringLiteral("upsert"), {{"title", "r" + std::to_string(i)}});
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->dataChanged());
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/sync")).size(), 11);
    EXPECT_EQ(meta("cloud_last_seq"), QStringLiteral("11"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM orders")).toInteger(), 11);
    runSync();
    EXPECT_EQ(meta("cloud_last_seq"), QStringLiteral("15"));
    EXPECT_EQ(syncBody(11)["last_seq"], 11);
}

// More local changes than one request carries go out in follow-up requests
// of the same call.
TEST_F(CloudSyncPassTest, SplitsALargeBacklogIntoRequests) {
    server->model().pageSize = 100000;
    for (int i = 0; i < 2500; ++i) write(QString::number(i), {{"qty", i}});
    runSync();
    const auto requests = server->requestsTo(QStringLiteral("cloud/sync"));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).json()["changes"].size(), 1000u);
    EXPECT_EQ(requests.at(1).json()["changes"].size(), 1000u);
    EXPECT_EQ(requests.at(2).json()["changes"].size(), 500u);
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(meta("cloud_pending_count"), QStringLiteral("0"));
    EXPECT_EQ(serverRow(QStringLiteral("2499")), Json({{"qty", 2499}}));
}

// A retry for an expired lease drops the lease, keeps the change unsent and
// leaves the server's change of that record in the page unapplied.
TEST_F(CloudSyncPassTest, RetryForAnExpiredLeaseDropsTheLease) {
    write(QStringLiteral("a"), {{"title", "Tea"}});
    runSync();
    const auto lock = runToEnd(service->lockRecord(QStringLiteral("orders"), QStringLiteral("a"), std::nullopt));
    ASSERT_TRUE(lock.value && *lock.value);
    ASSERT_TRUE(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")));
    server->model().advanceClock(server->model().leaseTtlMs + 1);
    write(QStringLiteral("a"), {{"title", "Mine"}});
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::concurrent(7, Json{{"table", "orders"}, {"id", "a"}, {"op", "upsert"},
                                                        {"data", {{"title", "Theirs"}}}}));
    runSync();
    EXPECT_EQ(syncBody(1)["changes"][0]["lease_token"], lock.value->value().leaseToken->toStdString());
    EXPECT_FALSE(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("pending"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_change_retry"));
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Mine||"));
    EXPECT_EQ(unsentCount(), 1);
}

// The server asks a device to send a change again (another device holds
// the record's lease) while that other device's change of the record is in
// the same page. The page's change is applied around the local edit, which
// goes out again later: the cursor moving past it loses nothing, and both
// devices end with the server's row.
TEST_F(CloudSyncPassTest, AChangeOfARecordWhoseSentChangeMustBeSentAgainIsNotLost) {
    std::unique_ptr<Peer> mine = makePeer(QStringLiteral("mine"));
    std::unique_ptr<Peer> theirs = makePeer(QStringLiteral("theirs"));
    mine->write(QStringLiteral("r"), {{"id", "r"}, {"title", "Tea"}, {"qty", 1}});
    mine->sync();
    theirs->sync();
    ASSERT_EQ(theirs->row(QStringLiteral("r")), QStringLiteral("Tea|1|"));
    const auto lock =
        runToEnd(theirs->service->lockRecord(QStringLiteral("orders"), QStringLiteral("r"), std::nullopt));
    ASSERT_TRUE(lock.value && *lock.value && lock.value->value().leaseToken);
    theirs->write(QStringLiteral("r"), {{"title", "Coffee"}});
    theirs->sync();
    ASSERT_EQ(serverRow(QStringLiteral("r"))["title"], "Coffee");

    mine->write(QStringLiteral("r"), {{"qty", 5}});
    mine->sync();
    EXPECT_EQ(mine->meta("cloud_sync_reason"), QStringLiteral("sync_change_retry"));
    EXPECT_EQ(mine->row(QStringLiteral("r")), QStringLiteral("Coffee|5|"));

    // The lease ends; the edit goes out and both devices settle.
    server->model().advanceClock(server->model().leaseTtlMs + 1);
    for (Peer* device : {mine.get(), theirs.get(), mine.get()}) device->sync();
    EXPECT_EQ(serverRow(QStringLiteral("r")), Json({{"id", "r"}, {"title", "Coffee"}, {"qty", 5}}));
    for (Peer* device : {mine.get(), theirs.get()}) {
        EXPECT_EQ(device->row(QStringLiteral("r")), QStringLiteral("Coffee|5|"));
        EXPECT_EQ(device->meta("cloud_sync_state"), QStringLiteral("ok"));
    }
}

// A cloud structure change with nothing unsent rebuilds the database from
// one dump and moves the cursor to the server's.
TEST_F(CloudSyncPassTest, SchemaChangeWithNothingUnsentRebuildsFromTheDump) {
    runSync();
    Json pk{{"pk", true}};
    cloudDb().schemaVersion = 2;
    cloudDb().schema = {{"tables",
                         {{{"name", "orders"},
                           {"columns",
                            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                             {{"name", "title"}, {"type", "text"}},
                             {{"name", "qty"}, {"type", "integer"}},
                             {{"name", "note"}, {"type", "text"}}}}}}}};
    server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QStringLiteral("z"),
                         QStringLiteral("upsert"), {{"id", "z"}, {"title", "From cloud"}});
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed());
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/dump")).size(), 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("schema_refreshed"));
    EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
    EXPECT_EQ(row(QStringLiteral("z")), QStringLiteral("From cloud||"));
}

// Conflicts are applied before the page's incoming changes; a conflict of a
// device-local view table is ignored.
TEST_F(CloudSyncPassTest, ConflictsComeFirstAndLocalViewTablesAreIgnored) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE view_preset(id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT)"));
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::answer(200, R"({"ok":true,"server_seq":2,
                        "changes":[{"table":"orders","id":"c","op":"upsert","data":{"title":"incoming"}},
                                   {"table":"view_preset","id":1,"op":"upsert","data":{"name":"x"}}],
                        "conflicts":[{"table":"view_preset","id":1,"op":"upsert","data":{"name":"y"}},
                                     {"table":"orders","id":"c","op":"upsert","data":{"title":"conflict","qty":3}}]})",
                                            "application/json"));
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->dataChanged());
    EXPECT_EQ(row(QStringLiteral("c")), QStringLiteral("incoming|3|"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_preset")).toInteger(), 0);
    EXPECT_EQ(unsentCount(), 0) << "applied changes are never logged";
}

// Changes for tables that hold no records are skipped: only entity tables
// and view templates take changes from the cloud.
TEST_F(CloudSyncPassTest, ChangesForOtherTablesAreSkipped) {
    setLogging(true);
    exec().rawUpdate(QStringLiteral("CREATE TABLE secrets(id TEXT PRIMARY KEY, value TEXT)"));
    for (const char* table : {"secrets", "app_meta", "sync_log", "meta_entity"})
        server->injectChange(QStringLiteral("shop"), 7, QLatin1String(table), QStringLiteral("k"),
                             QStringLiteral("upsert"), {{"id", "k"}, {"key", "cloud_db_name"}, {"value", "evil"}});
    runSync();
    EXPECT_EQ(meta("cloud_db_name"), QStringLiteral("shop"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM secrets")).toInteger(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM meta_entity")).toInteger(), 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    runToEnd(service->debugLog(QStringLiteral("end")));
    EXPECT_EQ(logLines().filter(QStringLiteral("skip change of a table without records table=secrets")).size(), 1);
}

// A change whose write fails with an error that is not a constraint (here a
// trigger's arithmetic overflow) is held to that change like a refused one: the rest of
// the page is applied, the cursor moves, the change is shown and tried
// again each pass, and it goes in once the fault is mended. A kept change
// whose retry meets such an error stays kept with it, and later pages go on.
TEST_F(CloudSyncPassTest, AChangeFailingWithAnotherErrorIsKeptAndLaterPagesGoOn) {
    runSync();
    write(QStringLiteral("mine"), {{"title", "local"}});
    // p3 exists here already (unlogged), so its change is the only update
    // of its record, and the only statement the trigger breaks.
    exec().rawUpdate(QStringLiteral("INSERT INTO orders(id, title) VALUES('p3', 'old')"));
    letFileTriggersRun(*exec().connection());
    exec().rawUpdate(QStringLiteral("CREATE TRIGGER orders_guard BEFORE UPDATE ON orders WHEN OLD.id = 'p3' BEGIN "
                                    "SELECT abs(-9223372036854775807 - 1); END"));
    for (const char* id : {"p1", "p2", "p3"})
        server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QLatin1String(id),
                             QStringLiteral("upsert"), {{"title", id}});
    for (const char* later : {"p4", "p5"}) {
        SCOPED_TRACE(later);
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->error().isEmpty()) << result->error().toStdString();
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
        EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_apply_failed"));
        const QString detail = meta("cloud_sync_detail");
        EXPECT_TRUE(detail.contains(QStringLiteral("table=orders id=p3")) &&
                    detail.contains(QStringLiteral("integer overflow")))
            << detail.toStdString();
        EXPECT_EQ(row(QStringLiteral("p1")), QStringLiteral("p1||"));
        EXPECT_EQ(row(QStringLiteral("p2")), QStringLiteral("p2||"));
        EXPECT_EQ(row(QStringLiteral("p3")), QStringLiteral("old||"));
        EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
        EXPECT_EQ(unsentCount(), 0);
        // The next page brings another change: the kept one's retry fails
        // again, and this one is applied all the same.
        server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QLatin1String(later),
                             QStringLiteral("upsert"), {{"title", later}});
    }
    EXPECT_EQ(row(QStringLiteral("p4")), QStringLiteral("p4||"));
    exec().rawUpdate(QStringLiteral("DROP TRIGGER orders_guard"));
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok")) << meta("cloud_sync_detail").toStdString();
    for (const char* id : {"p1", "p2", "p3", "p4", "p5"})
        EXPECT_EQ(row(QLatin1String(id)), QLatin1String(id) + QStringLiteral("||"));
    EXPECT_EQ(cloudDb().clientChangeIds.size(), 1) << "the local change was sent once";
    EXPECT_EQ(serverRow(QStringLiteral("mine")), Json({{"title", "local"}}));
    EXPECT_FALSE(CloudFailedChanges(service->syncState()).any());
}

// A change this device cannot write (a constraint of its own data) is
// never passed silently: it is kept, every pass tries it again and shows the
// error with the record and the reason, and the state reads "ok" only once
// it is written (the local data let it in) or a newer change of the record
// replaced it. The rest of the page is applied and the cursor moves on.
TEST_F(CloudSyncPassTest, AChangeThatBreaksAConstraintIsKeptAndShownUntilItApplies) {
    struct Case {
        const char* name;
        const char* table;
        const char* create;
        const char* localRow;  // a row already here, or null
        const char* reason;    // in the state's detail
        const char* resolve;   // local SQL that lets the change in, or null
        Json newer;            // else a newer change of x1 from the cloud
        const char* code;      // x1's code at the end
    };
    const Case cases[] = {
        {"not null", "items", "CREATE TABLE items(id TEXT PRIMARY KEY, name TEXT NOT NULL, code TEXT)", nullptr,
         "NOT NULL constraint failed: items.name",
         "CREATE TRIGGER fill BEFORE INSERT ON items WHEN NEW.name IS NULL BEGIN "
         "INSERT INTO items(id, name, code) VALUES(NEW.id, '?', NEW.code); SELECT RAISE(IGNORE); END",
         nullptr, "A"},
        {"unique, resolved here", "codes", "CREATE TABLE codes(id TEXT PRIMARY KEY, code TEXT UNIQUE)",
         "INSERT INTO codes(id, code) VALUES('mine', 'A')", "UNIQUE constraint failed: codes.code",
         "UPDATE codes SET code = 'B' WHERE id = 'mine'", nullptr, "A"},
        {"unique, replaced by the cloud", "tags", "CREATE TABLE tags(id TEXT PRIMARY KEY, code TEXT UNIQUE)",
         "INSERT INTO tags(id, code) VALUES('mine', 'A')", "UNIQUE constraint failed: tags.code", nullptr,
         Json{{"id", "x1"}, {"code", "C"}}, "C"},
    };
    // The first case lets the change in through a trigger of its own.
    letFileTriggersRun(*exec().connection());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QLatin1String(c.create));
        exec().rawUpdate(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES(?, ?)"),
                         {QString::fromLatin1(c.table), QString::fromLatin1(c.table)});
        if (c.localRow) exec().rawUpdate(QLatin1String(c.localRow));
        server->injectChange(QStringLiteral("shop"), 7, QLatin1String(c.table), QStringLiteral("x1"),
                             QStringLiteral("upsert"), Json{{"id", "x1"}, {"code", "A"}});
        server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QLatin1String(c.name),
                             QStringLiteral("upsert"), {{"title", "after"}});
        for (int pass = 0; pass < 2; ++pass) {
            runSync();
            EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
            EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_apply_failed"));
            const QString detail = meta("cloud_sync_detail");
            EXPECT_TRUE(detail.contains(QStringLiteral("table=") + QLatin1String(c.table) + QStringLiteral(" id=x1")))
                << detail.toStdString();
            EXPECT_TRUE(detail.contains(QLatin1String(c.reason))) << detail.toStdString();
            EXPECT_EQ(row(QLatin1String(c.name)), QStringLiteral("after||")) << "the rest of the page is applied";
            EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
        }
        if (c.resolve)
            exec().rawUpdate(QLatin1String(c.resolve));
        else
            server->injectChange(QStringLiteral("shop"), 7, QLatin1String(c.table), QStringLiteral("x1"),
                                 QStringLiteral("upsert"), c.newer);
        runSync();
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok")) << meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT code FROM \"%1\" WHERE id = 'x1'").arg(QLatin1String(c.table))).toText(),
                  QLatin1String(c.code));
        runSync();
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    }
}

// A kept change never blocks its record for good: a later change of the
// record, carrying only the columns it changed, whether it comes from the
// cloud or is made on this device, is merged with the kept one and the
// merged change is tried; one that still does not fit stays kept, merged,
// and the next fix lets it in with every column the cloud gave.
TEST_F(CloudSyncPassTest, ALaterChangeOfAKeptRecordIsMergedWithIt) {
    struct Case {
        const char* name;
        const char* table;
        const char* constraint;  // the column definitions after id
        const char* localRows;   // rows already here (unlogged), or null
        Json refused;            // the cloud's change of x1 this device refuses
        std::vector<Json> later;  // the cloud's later changes of x1, one per pass
        Json localEdit;           // an edit of x1 made here after them, or null
        const char* expected;     // x1 at the end as "name|code|label"
    };
    const Case cases[] = {
        {"not null, completed in the cloud", "t_notnull", "name TEXT NOT NULL, code TEXT, label TEXT", nullptr,
         Json{{"id", "x1"}, {"code", "A"}, {"label", "L"}}, {Json{{"name", "N"}}}, nullptr, "N|A|L"},
        {"unique, renamed in the cloud", "t_renamed", "name TEXT, code TEXT UNIQUE, label TEXT",
         "INSERT INTO t_renamed(id, code) VALUES('mine', 'A')",
         Json{{"id", "x1"}, {"name", "n"}, {"code", "A"}, {"label", "L"}}, {Json{{"code", "B"}}}, nullptr, "n|B|L"},
        {"unique, a change that still does not fit, then renamed", "t_twice",
         "name TEXT, code TEXT UNIQUE, label TEXT", "INSERT INTO t_twice(id, code) VALUES('mine', 'A')",
         Json{{"id", "x1"}, {"name", "n"}, {"code", "A"}, {"label", "L"}},
         {Json{{"label", "M"}}, Json{{"code", "B"}}}, nullptr, "n|B|M"},
        {"unique, renamed here", "t_here", "name TEXT, code TEXT UNIQUE, label TEXT",
         "INSERT INTO t_here(id, code) VALUES('mine', 'A'); INSERT INTO t_here(id, name, code) VALUES('x1', 'n', 'Z')",
         Json{{"id", "x1"}, {"code", "A"}, {"label", "L"}}, {}, Json{{"code", "B"}}, "n|B|L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QLatin1String(c.table);
        exec().rawUpdate(QStringLiteral("CREATE TABLE %1(id TEXT PRIMARY KEY, %2)").arg(table, QLatin1String(c.constraint)));
        exec().rawUpdate(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES(?, ?)"), {table, table});
        if (c.localRows) exec().rawUpdate(QLatin1String(c.localRows));
        const auto x1 = [&] {
            const SqlRows rows =
                exec().rawQuery(QStringLiteral("SELECT name, code, label FROM %1 WHERE id = 'x1'").arg(table));
            if (rows.empty()) return QStringLiteral("<none>");
            return rows.front().at(0).toText() + QLatin1Char('|') + rows.front().at(1).toText() + QLatin1Char('|') +
                   rows.front().at(2).toText();
        };
        const auto expectKept = [&] {
            EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
            EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_apply_failed"));
            const QString detail = meta("cloud_sync_detail");
            EXPECT_TRUE(detail.contains(QStringLiteral("table=") + table + QStringLiteral(" id=x1")) &&
                        detail.contains(QStringLiteral("constraint failed")))
                << detail.toStdString();
            EXPECT_FALSE(detail.contains(QStringLiteral("changes kept"))) << "one change per record is kept";
        };
        server->injectChange(QStringLiteral("shop"), 7, table, QStringLiteral("x1"), QStringLiteral("upsert"),
                             c.refused);
        runSync();
        expectKept();
        for (size_t i = 0; i < c.later.size(); ++i) {
            server->injectChange(QStringLiteral("shop"), 7, table, QStringLiteral("x1"), QStringLiteral("upsert"),
                                 c.later[i]);
            runSync();
            if (i + 1 < c.later.size()) expectKept();
        }
        if (!c.localEdit.is_null()) {
            SqlRow data;
            for (auto it = c.localEdit.begin(); it != c.localEdit.end(); ++it) {
                data.set(QString::fromStdString(it.key()), CloudSyncJsonTestValue(it.value()));
                exec().rawUpdate(QStringLiteral("UPDATE %1 SET \"%2\" = ? WHERE id = 'x1'")
                                     .arg(table, QString::fromStdString(it.key())),
                                 {CloudSyncJsonTestValue(it.value())});
            }
            log->insertChangeData(table, QStringLiteral("x1"), QStringLiteral("upsert"), data, data.keys(), nowIso());
            runSync();
        }
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok")) << meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(x1(), QLatin1String(c.expected));
        EXPECT_FALSE(CloudFailedChanges(service->syncState()).any());
        runSync();
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
        EXPECT_EQ(x1(), QLatin1String(c.expected));
    }
}

// The two devices of a user: both give one UNIQUE code to a record of their
// own, so each refuses the other's record and keeps it. The second device
// renames its record (the cloud sends only the changed column): both end
// with both records, ok, nothing kept.
TEST_F(CloudSyncPassTest, TwoDevicesWithOneUniqueValueSettleOnceOneRenames) {
    const QStringList tagsTable{
        QStringLiteral("CREATE TABLE tags(id TEXT PRIMARY KEY, code TEXT UNIQUE, label TEXT)"),
        QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES('tags', 'tags')")};
    std::unique_ptr<Peer> first = makePeer(QStringLiteral("first"), tagsTable);
    std::unique_ptr<Peer> second = makePeer(QStringLiteral("second"), tagsTable);
    const auto writeTag = [](Peer& device, const char* id, const Json& fields) {
        SqlRow data;
        device.exec->rawUpdate(QStringLiteral("INSERT OR IGNORE INTO tags(id) VALUES(?)"), {QString::fromLatin1(id)});
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString column = QString::fromStdString(it.key());
            data.set(column, QString::fromStdString(it.value().get<std::string>()));
            device.exec->rawUpdate(QStringLiteral("UPDATE tags SET \"%1\" = ? WHERE id = ?").arg(column),
                                   {data.value(column), QString::fromLatin1(id)});
        }
        device.log->insertChangeData(QStringLiteral("tags"), QString::fromLatin1(id), QStringLiteral("upsert"), data,
                                     data.keys(), nowIso());
    };
    const auto tags = [](Peer& device) {
        QStringList out;
        for (const SqlRow& r : device.exec->rawQuery(QStringLiteral("SELECT id, code, label FROM tags ORDER BY id")))
            out << r.at(0).toText() + QLatin1Char('|') + r.at(1).toText() + QLatin1Char('|') + r.at(2).toText();
        return out.join(QLatin1Char(','));
    };
    writeTag(*first, "t1", {{"code", "X"}, {"label", "one"}});
    writeTag(*second, "t2", {{"code", "X"}, {"label", "two"}});
    for (int round = 0; round < 2; ++round)
        for (Peer* device : {first.get(), second.get()}) device->sync();
    for (Peer* device : {first.get(), second.get()}) {
        EXPECT_EQ(device->meta("cloud_sync_state"), QStringLiteral("error"));
        EXPECT_TRUE(device->meta("cloud_sync_detail").contains(QStringLiteral("UNIQUE constraint failed: tags.code")));
    }

    writeTag(*second, "t2", {{"code", "Y"}});
    for (int round = 0; round < 2; ++round)
        for (Peer* device : {second.get(), first.get()}) device->sync();
    for (Peer* device : {first.get(), second.get()}) {
        SCOPED_TRACE(device == first.get() ? "first device" : "second device");
        EXPECT_EQ(device->meta("cloud_sync_state"), QStringLiteral("ok"))
            << device->meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(tags(*device), QStringLiteral("t1|X|one,t2|Y|two"));
        EXPECT_FALSE(CloudFailedChanges(device->service->syncState()).any());
    }
}

// The user's way out of a kept change: setting it aside stops every pass
// from trying and showing it, keeps it (with its error) in the held table, and the
// state reads ok; a later change of the record is then applied on its own.
TEST_F(CloudSyncPassTest, SettingKeptChangesAsideKeepsThemAndClearsTheError) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE codes(id TEXT PRIMARY KEY, code TEXT UNIQUE, label TEXT)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES('codes', 'codes')"));
    exec().rawUpdate(QStringLiteral("INSERT INTO codes(id, code) VALUES('mine', 'A')"));
    server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("codes"), QStringLiteral("x1"),
                         QStringLiteral("upsert"), {{"id", "x1"}, {"code", "A"}, {"label", "L"}});
    runSync();
    ASSERT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_apply_failed"));
    EXPECT_EQ(service->setAsideFailedChanges(), 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_FALSE(CloudFailedChanges(service->syncState()).any());
    const Json aside = CloudFailedChanges(service->syncState()).setAsideEntries();
    ASSERT_TRUE(aside.is_array() && aside.size() == 1) << aside.dump();
    EXPECT_EQ(aside[0]["change"]["data"], Json({{"id", "x1"}, {"code", "A"}, {"label", "L"}}));
    EXPECT_TRUE(QString::fromStdString(aside[0]["error"].get<std::string>())
                    .contains(QStringLiteral("UNIQUE constraint failed: codes.code")));
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(service->setAsideFailedChanges(), 0);
    server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("codes"), QStringLiteral("x1"),
                         QStringLiteral("upsert"), {{"id", "x1"}, {"code", "B"}});
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT code FROM codes WHERE id = 'x1'")).toText(), QStringLiteral("B"));
}

// The cloud does not hold its UNIQUE columns to one use of a value: two
// devices gave one code to two records, and then the cloud's structure
// changed. Every device's rebuild from the dump keeps the rows that fit and
// keeps the one the database refuses as a failed change, shown in the state
// and tried again each pass, instead of failing as a whole. Writes are open
// again, so the user renames one of the two, which lets the kept row in on
// every device.
TEST_F(CloudSyncPassTest, ARebuildKeepsARowItsConstraintRefusesAsAFailedChange) {
    const QStringList codesTable{
        QStringLiteral("CREATE TABLE codes(id TEXT PRIMARY KEY, code TEXT UNIQUE, label TEXT)"),
        QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES('codes', 'codes')")};
    std::unique_ptr<Peer> devices[] = {makePeer(QStringLiteral("first"), codesTable),
                                       makePeer(QStringLiteral("second"), codesTable)};
    const auto writeCode = [](Peer& device, const char* id, const char* code) {
        SqlRow data;
        data.set(QStringLiteral("id"), QString::fromLatin1(id));
        data.set(QStringLiteral("code"), QString::fromLatin1(code));
        device.exec->rawUpdate(QStringLiteral("INSERT INTO codes(id, code) VALUES(?, ?) ON CONFLICT(id) DO UPDATE SET "
                                              "code = excluded.code"),
                               {QString::fromLatin1(id), QString::fromLatin1(code)});
        device.log->insertChangeData(QStringLiteral("codes"), QString::fromLatin1(id), QStringLiteral("upsert"), data,
                                     data.keys(), nowIso());
    };
    const auto codes = [](Peer& device) {
        QStringList out;
        for (const SqlRow& r : device.exec->rawQuery(QStringLiteral("SELECT id, code FROM codes ORDER BY id")))
            out << r.at(0).toText() + QLatin1Char('|') + r.at(1).toText();
        return out.join(QLatin1Char(','));
    };
    Peer& first = *devices[0];
    Peer& second = *devices[1];
    writeCode(first, "c1", "X");
    writeCode(second, "c2", "X");
    first.write(QStringLiteral("o1"), {{"id", "o1"}, {"title", "Tea"}});
    for (Peer* device : {&first, &second}) device->sync();
    ASSERT_EQ(first.meta("cloud_write_blocked"), QStringLiteral("0"));

    const Json text{{"type", "text"}};
    cloudDb().schemaVersion = 2;
    cloudDb().schema = {
        {"tables",
         {{{"name", "app_meta"},
           {"columns", {{{"name", "key"}, {"type", "text"}, {"pk", true}}, {{"name", "value"}, {"type", "text"}}}}},
          {{"name", "meta_entity"},
           {"columns",
            {{{"name", "entity_key"}, {"type", "text"}, {"pk", true}}, {{"name", "table_name"}, {"type", "text"}}}}},
          {{"name", "orders"},
           {"columns",
            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
             {{"name", "title"}, {"type", "text"}},
             {{"name", "qty"}, {"type", "integer"}},
             {{"name", "note"}, {"type", "text"}}}}},
          {{"name", "codes"},
           {"columns",
            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
             {{"name", "code"}, {"type", "text"}, {"unique", true}},
             {{"name", "label"}, {"type", "text"}}}}}}}};
    cloudDb().meta = {
        {"meta_entity",
         {{{"entity_key", "orders"}, {"table_name", "orders"}}, {{"entity_key", "codes"}, {"table_name", "codes"}}}},
        {"app_meta", {{{"key", "schema_version"}, {"value", "2"}}}}};

    for (Peer* device : {&first, &second}) {
        SCOPED_TRACE(device == &first ? "first device" : "second device");
        for (int pass = 0; pass < 2; ++pass) {
            device->sync();
            EXPECT_EQ(device->meta("schema_version"), QStringLiteral("2"))
                << device->meta("cloud_sync_detail").toStdString();
            EXPECT_EQ(device->meta("cloud_write_blocked"), QStringLiteral("0"));
            EXPECT_EQ(device->meta("cloud_sync_state"), QStringLiteral("error"));
            EXPECT_EQ(device->meta("cloud_sync_reason"), QStringLiteral("sync_apply_failed"));
            const QString detail = device->meta("cloud_sync_detail");
            EXPECT_TRUE(detail.contains(QStringLiteral("table=codes id=c2")) &&
                        detail.contains(QStringLiteral("UNIQUE constraint failed: codes.code")))
                << detail.toStdString();
            EXPECT_EQ(codes(*device), QStringLiteral("c1|X"));
            EXPECT_EQ(device->exec->rawQuery(QStringLiteral("SELECT title FROM orders WHERE id = 'o1'")).size(), 1u);
            EXPECT_EQ(device->meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
        }
    }

    // The user renames the code on one device; both end with the cloud's rows.
    writeCode(second, "c1", "Y");
    for (Peer* device : {&second, &first}) {
        SCOPED_TRACE(device == &first ? "first device" : "second device");
        device->sync();
        EXPECT_EQ(device->meta("cloud_sync_state"), QStringLiteral("ok"))
            << device->meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(codes(*device), QStringLiteral("c1|Y,c2|X"));
        EXPECT_EQ(device->exec->rawQuery(QStringLiteral("SELECT 1 FROM sync_log WHERE sent = 0")).size(), 0u);
    }
    const FakeCloudModel::Row* renamed = server->model().row(cloudDb(), QStringLiteral("codes"), QStringLiteral("c1"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->data["code"], "Y");
}

// A change-log row whose data is not JSON blocks nothing: its record goes
// out as it stands here (a delete when it is gone), the other changes go as
// usual, and the pass ends ok with nothing left waiting.
TEST_F(CloudSyncPassTest, AnUnreadableLogRowSendsItsRecordAsItStands) {
    setLogging(true);
    write(QStringLiteral("bad"), {{"title", "mine"}, {"qty", 3}});
    write(QStringLiteral("gone"), {{"title", "old"}});
    runSync();
    ASSERT_EQ(serverRow(QStringLiteral("gone")), Json({{"title", "old"}}));
    exec().rawUpdate(QStringLiteral("UPDATE orders SET title = 'mended' WHERE id = 'bad'"));
    log->insertChange(QStringLiteral("orders"), QStringLiteral("bad"), QStringLiteral("upsert"),
                      QStringLiteral("{not json"), nowIso());
    exec().rawUpdate(QStringLiteral("DELETE FROM orders WHERE id = 'gone'"));
    log->insertChange(QStringLiteral("orders"), QStringLiteral("gone"), QStringLiteral("upsert"),
                      QStringLiteral("[1,"), nowIso());
    write(QStringLiteral("good"), {{"title", "fine"}});
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error().isEmpty()) << result->error().toStdString();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok")) << meta("cloud_sync_detail").toStdString();
    EXPECT_EQ(serverRow(QStringLiteral("good")), Json({{"title", "fine"}}));
    EXPECT_EQ(serverRow(QStringLiteral("bad")),
              Json({{"title", "mended"}, {"qty", 3}, {"id", "bad"}, {"note", nullptr}}));
    EXPECT_EQ(serverRow(QStringLiteral("gone")), Json());
    EXPECT_EQ(unsentCount(), 0);
    runToEnd(service->debugLog(QStringLiteral("end")));
    // Each row is named with why it cannot be read.
    const qint64 badRow =
        scalar(QStringLiteral("SELECT id FROM sync_log WHERE record_id = 'bad' AND data_json = '{not json'"))
            .toInteger()
            .value_or(-1);
    const qint64 goneRow =
        scalar(QStringLiteral("SELECT id FROM sync_log WHERE record_id = 'gone' AND data_json = '[1,'"))
            .toInteger()
            .value_or(-1);
    const QStringList lines = logLines();
    for (const auto& [rowId, recordId] : {std::pair{badRow, "bad"}, std::pair{goneRow, "gone"}}) {
        SCOPED_TRACE(recordId);
        const QString head = QStringLiteral("sync: change log row id=%1 (table=orders id=%2) holds data that cannot be "
                                            "read (")
                                 .arg(rowId)
                                 .arg(QLatin1String(recordId));
        const QStringList named = lines.filter(head);
        ASSERT_EQ(named.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        // The parser's own reason, then what is done about the row.
        EXPECT_TRUE(named.front().contains(head + QStringLiteral("[json.exception.parse_error")) &&
                    named.front().contains(QStringLiteral("); the record is sent as it stands")))
            << named.front().toStdString();
    }
}

// The cloud's structure changed while a local change waits (read from the
// change log, whatever the pass loaded): nothing is rebuilt, the change and
// the row stay, and the pass ends blocked with its reason. First the change
// is made while the dump arrives; then the next pass, blocked and so
// loading nothing, finds it waiting all the same.
TEST_F(CloudSyncPassTest, AStructureChangeNeverRebuildsOverAWaitingChange) {
    write(QStringLiteral("a"), {{"title", "Tea"}});
    runSync();
    cloudDb().schemaVersion = 2;
    cloudDb().schema = {{"tables",
                         {{{"name", "orders"},
                           {"columns",
                            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                             {{"name", "title"}, {"type", "text"}},
                             {{"name", "qty"}, {"type", "integer"}},
                             {{"name", "note"}, {"type", "text"}}}}}}}};
    bool edited = false;
    server->setRequestObserver([&](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/dump") || edited) return;
        edited = true;
        write(QStringLiteral("a"), {{"title", "Mine"}});
    });
    for (const char* pass : {"edit while the dump arrives", "the next pass, blocked"}) {
        SCOPED_TRACE(pass);
        runSync();
        ASSERT_TRUE(edited);
        EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/dump")).size(), 1);
        EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Mine||"));
        EXPECT_EQ(unsentCount(), 1);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));
        EXPECT_EQ(meta("cloud_sync_reason"), QLatin1String(CloudSyncPass::kSchemaChangedMessage));
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
        EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
    }
    server->setRequestObserver({});
}

// The way out of that block: the waiting change that still fits the new
// structure goes to the cloud, the one that does not (a column the cloud
// dropped) is kept in a copy of the database beside it, and then the
// database is rebuilt from the cloud; nothing waits afterwards.
TEST_F(CloudSyncPassTest, ResolvingAStructureChangeSendsWhatFitsKeepsTheRestInACopyAndRebuilds) {
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    runSync();
    cloudDb().schemaVersion = 2;
    cloudDb().schema = {{"tables",
                         {{{"name", "orders"},
                           {"columns",
                            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                             {{"name", "title"}, {"type", "text"}},
                             {{"name", "qty"}, {"type", "integer"}}}}}}}};
    write(QStringLiteral("a"), {{"title", "Mine"}});
    runSync();
    ASSERT_TRUE(service->isBlockedBySchemaChange());
    // Made for the old structure while the pass ran, so never sent.
    write(QStringLiteral("b"), {{"id", "b"}, {"note", "only here"}});
    EXPECT_FALSE(service->lastSchemaChangeResolution());

    service->requestSchemaChangeResolution();
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump();
    const auto outcome = service->lastSchemaChangeResolution();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->sent, 1);
    EXPECT_EQ(outcome->keptInCopy, 1);
    EXPECT_TRUE(outcome->rebuilt);
    EXPECT_EQ(QFileInfo(outcome->localCopy).dir(), QFileInfo(dbPath()).dir());
    EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Mine");
    EXPECT_EQ(serverRow(QStringLiteral("b")), Json());
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM orders WHERE id = 'a'")).toText(), QStringLiteral("Mine"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE id = 'b'")).toInteger(), 0);
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
    EXPECT_FALSE(service->isBlockedBySchemaChange());

    // The copy is an encrypted database holding the change given up here,
    // still waiting in its own change log.
    const std::shared_ptr<SqliteDb> copy = SqliteDb::openEncrypted(outcome->localCopy);
    Sqlite3Executor copied(*copy);
    EXPECT_EQ(copied.rawQuery(QStringLiteral("SELECT note FROM orders WHERE id = 'b'")).front().at(0).toText(),
              QStringLiteral("only here"));
    EXPECT_EQ(copied.rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0 AND record_id = 'b'"))
                  .front()
                  .at(0)
                  .toInteger(),
              1);
    copy->dispose();
}

// A local edit made while the request is under way is not overwritten by
// the server's change of the same record and goes out with the next pass;
// both sides end with the same row.
TEST_F(CloudSyncPassTest, AnEditDuringThePassSurvivesAnIncomingChange) {
    write(QStringLiteral("a"), {{"title", "Tea"}, {"note", "first"}});
    runSync();
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::concurrent(7, Json{{"table", "orders"}, {"id", "a"}, {"op", "upsert"},
                                                        {"data", {{"title", "Theirs"}, {"note", "theirs"}}}}));
    bool edited = false;
    server->setRequestObserver([&](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/sync") || edited) return;
        edited = true;
        write(QStringLiteral("a"), {{"note", "mine"}});
    });
    runSync();
    server->setRequestObserver({});
    ASSERT_TRUE(edited);
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Theirs||mine"));
    EXPECT_EQ(unsentCount(), 1);
    runSync();
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Theirs||mine"));
    EXPECT_EQ(serverRow(QStringLiteral("a"))["note"], "mine");
    EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Theirs");
}

// A local edit made while the request is under way holds also when the
// page deletes the record and makes it again: the row made again takes the
// edit's value, which the next pass sends; both sides end the same.
TEST_F(CloudSyncPassTest, AnEditDuringThePassHoldsWhenThePageRecreatesTheRecord) {
    write(QStringLiteral("a"), {{"title", "Tea"}, {"note", "first"}});
    runSync();
    bool edited = false;
    server->setRequestObserver([&](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/sync") || edited) return;
        edited = true;
        write(QStringLiteral("a"), {{"title", "Mine"}});
        // Another device deletes the record and makes it again; the model
        // takes a write to a deleted id, as a server without a delete rule
        // would.
        server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("a"),
                                    QStringLiteral("delete"), nullptr);
        server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("a"),
                                    QStringLiteral("upsert"), Json{{"id", "a"}, {"title", "Theirs"}, {"note", "new"}},
                                    Json{"id", "title", "note"});
    });
    runSync();
    server->setRequestObserver({});
    ASSERT_TRUE(edited);
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Mine||new"));
    EXPECT_EQ(unsentCount(), 1);
    runSync();
    EXPECT_EQ(unsentCount(), 0);
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Mine||new"));
    EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Mine");
    EXPECT_EQ(serverRow(QStringLiteral("a"))["note"], "new");
}

// A record deleted and written again goes out as its whole current row; one
// deleted again goes out as a delete.
TEST_F(CloudSyncPassTest, ARecordDeletedAndWrittenAgainGoesOutWhole) {
    write(QStringLiteral("a"), {{"title", "Tea"}, {"qty", 1}});
    write(QStringLiteral("b"), {{"title", "Cake"}});
    runSync();
    remove(QStringLiteral("a"));
    write(QStringLiteral("a"), {{"title", "Again"}});
    remove(QStringLiteral("b"));
    write(QStringLiteral("b"), {{"title", "Gone"}});
    remove(QStringLiteral("b"));
    runSync();
    const Json sent = syncBody(1)["changes"];
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["op"], "upsert");
    EXPECT_EQ(sent[0]["data"], Json({{"id", "a"}, {"title", "Again"}, {"qty", nullptr}, {"note", nullptr}}));
    EXPECT_EQ(sent[1]["op"], "delete");
    EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Again");
    EXPECT_EQ(serverRow(QStringLiteral("b")), Json());
    EXPECT_EQ(unsentCount(), 0);
}

// The echo of a sent change that follows another change of the same record
// in the page is applied, so the record ends as the server has it.
TEST_F(CloudSyncPassTest, AnEchoAfterAnotherChangeOfTheRecordIsApplied) {
    write(QStringLiteral("a"), {{"title", "v2"}});
    write(QStringLiteral("b"), {{"title", "mine"}});
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::answer(200, R"({"ok":true,"server_seq":3,
                        "change_results":[{"change_ref":"0","status":"applied"},{"change_ref":"1","status":"applied"}],
                        "changes":[{"table":"orders","id":"b","op":"upsert","data":{"title":"mine"},"changed_fields":["title"]},
                                   {"table":"orders","id":"a","op":"upsert","data":{"title":"v1"},"changed_fields":["title"]},
                                   {"table":"orders","id":"a","op":"upsert","data":{"title":"v2"},"changed_fields":["title"]}]})",
                                            "application/json"));
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("v2||"));
    EXPECT_EQ(result->reply["changes"].size(), 2u) << "b's echo alone is left out";
}

// A conflict keeps the server's row: fields of the refused change that the
// server's row lacks end empty, as they are there.
TEST_F(CloudSyncPassTest, AConflictEmptiesTheRefusedFieldsTheServerLacks) {
    write(QStringLiteral("a"), {{"title", "Tea"}});
    runSync();
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::concurrent(7, Json{{"table", "orders"}, {"id", "a"}, {"op", "upsert"},
                                                        {"data", {{"title", "Theirs"}}}}));
    write(QStringLiteral("a"), {{"note", "mine"}, {"qty", 4}});
    runSync();
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Theirs||"));
    EXPECT_EQ(serverRow(QStringLiteral("a")), Json({{"title", "Theirs"}}));
    EXPECT_EQ(unsentCount(), 0);
}

// Cancelling while the server has not answered aborts the request and
// stores nothing; the next pass sends the same change again.
TEST_F(CloudSyncPassTest, CancelWhileWaitingStoresNothing) {
    write(QStringLiteral("a"), {{"title", "Tea"}});
    server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::silent());
    server->setRequestObserver([&](const FakeCloudRequest& request) {
        if (request.path == QLatin1String("cloud/sync"))
            QTimer::singleShot(0, [this] { service->cancelSync(); });
    });
    const auto outcome = runToEnd(service->sync());
    server->setRequestObserver({});
    ASSERT_FALSE(outcome.error);
    EXPECT_FALSE(*outcome.value);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("<none>"));
    EXPECT_EQ(unsentCount(), 1);
    server->clearFault(QStringLiteral("cloud/sync"));
    runSync();
    EXPECT_EQ(syncBody(1)["changes"][0]["client_change_id"], syncBody(0)["changes"][0]["client_change_id"]);
    EXPECT_EQ(unsentCount(), 0);
}

// Sign-in, link and network problems end in their states.
TEST_F(CloudSyncPassTest, UnusableLinksAndNetworksEndInTheirStates) {
    // "invalid token" clears the sign-in: the next pass signs in again.
    runSync();
    const qsizetype logins = server->requestsTo(QStringLiteral("auth/login")).size();
    server->invalidateTokens();
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_api_failed:invalid token"));
    runSync();
    EXPECT_EQ(server->requestsTo(QStringLiteral("auth/login")).size(), logins + 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));

    // No server listening: offline.
    prefs.setString(QStringLiteral("cloud_api_url"), QStringLiteral("http://127.0.0.1:1/brelloquin/api"));
    service = makeService();
    runSync();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("offline"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("offline_refused"));
    EXPECT_FALSE(meta("cloud_sync_detail").isEmpty());

    // Not linked.
    setMeta("cloud_db_name", QStringLiteral(" "));
    service = makeService();
    EXPECT_FALSE(runSync());
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("no_config_or_not_linked"));
}

// Calls that meet share one pass; a disposed service runs none.
TEST_F(CloudSyncPassTest, CallsThatMeetShareOnePass) {
    std::optional<CloudSyncPassResult> a, b;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        auto first = service->sync();
        auto second = service->sync();
        a = co_await std::move(first);
        b = co_await std::move(second);
    }());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->reply, b->reply);
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/sync")).size(), 1);
    service->dispose();
    EXPECT_FALSE(runSync());
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/sync")).size(), 1);
}

// A linked database whose cloud structure moved to version 2 after a first
// pass, so that the next pass rebuilds it from "cloud/dump". The temporary
// folder is the test's own, so that every staging file seen is this test's.
class CloudSyncDumpTest : public CloudSyncPassTest {
protected:
    void SetUp() override {
        CloudSyncPassTest::SetUp();
        QDir().mkpath(dir().path() + QStringLiteral("/tmp"));
        tmp.emplace(dir().path() + QStringLiteral("/tmp"));
        runSync();
        cloudDb().schemaVersion = 2;
        cloudDb().schema = {{"tables",
                             {{{"name", "orders"},
                               {"columns",
                                {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                                 {{"name", "title"}, {"type", "text"}},
                                 {{"name", "qty"}, {"type", "integer"}},
                                 {{"name", "note"}, {"type", "text"}}}}}}}};
    }
    void TearDown() override {
        CloudSyncPassTest::TearDown();
        tmp.reset();
    }
    // The dump staging files in the private temporary folder.
    static QStringList stagingFiles() {
        return QDir(PrivateTemporaryFolder::path())
            .entryList({QStringLiteral("bq_dump_*")}, QDir::Files | QDir::Hidden);
    }
    // The state keys a pass writes, to see that a cancelled one wrote none.
    QString stateKeys() {
        QStringList out;
        for (const char* key : {"cloud_sync_state", "cloud_sync_reason", "cloud_sync_at", "cloud_last_seq",
                                "cloud_write_blocked", "schema_version"})
            out.append(meta(key));
        return out.join(QLatin1Char('|'));
    }
    std::optional<ScopedTmpDir> tmp;
};

// A dump larger than any reply read whole is decoded while it arrives and
// applied; its staging file goes with it.
TEST_F(CloudSyncDumpTest, ADumpLargerThanAWholeReplyIsAppliedAsItArrives) {
    const QStringList stagedBefore = stagingFiles();
    constexpr int kRows = 2100;
    const std::string note(9000, 'n');
    for (int i = 0; i < kRows; ++i)
        server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QStringLiteral("big%1").arg(i),
                             QStringLiteral("upsert"),
                             {{"id", "big" + std::to_string(i)}, {"title", "Row " + std::to_string(i)}, {"note", note}});
    ASSERT_GT(qint64(kRows) * qint64(note.size()), CloudHttpPolicy::kDefaultMaxBodyBytes);
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed()) << meta("cloud_sync_detail").toStdString();
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("schema_refreshed"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE id LIKE 'big%'")).toInteger(), kRows);
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(note) FROM orders WHERE id = 'big2099'")).toInteger(),
              qint64(note.size()));
    EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
    EXPECT_EQ(stagingFiles(), stagedBefore);
}

// Cancelling while the dump is awaited stores nothing and leaves no staging
// file; the next pass rebuilds. A dump cut off half-way ends in the
// exception path with the cursor where it was.
TEST_F(CloudSyncDumpTest, CancelOrADroppedDumpLeavesTheDatabaseAsItWas) {
    const QStringList stagedBefore = stagingFiles();
    server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QStringLiteral("z"),
                         QStringLiteral("upsert"), {{"id", "z"}, {"title", "From cloud"}, {"note", std::string(200000, 'z')}});
    const QString before = stateKeys();
    server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::silent());
    server->setRequestObserver([&](const FakeCloudRequest& request) {
        if (request.path == QLatin1String("cloud/dump"))
            QTimer::singleShot(0, [this] { service->cancelSync(); });
    });
    const auto cancelled = runToEnd(service->sync());
    server->setRequestObserver({});
    ASSERT_FALSE(cancelled.error);
    EXPECT_FALSE(*cancelled.value);
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/dump")).size(), 1);
    EXPECT_EQ(stateKeys(), before);
    EXPECT_EQ(row(QStringLiteral("z")), QStringLiteral("<none>"));
    EXPECT_EQ(stagingFiles(), stagedBefore);

    server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::of(FakeCloudFault::Kind::dropConnection));
    const auto dropped = runSync();
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->error().isEmpty());
    EXPECT_NE(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(meta("cloud_last_seq"), before.section(QLatin1Char('|'), 3, 3));
    EXPECT_EQ(row(QStringLiteral("z")), QStringLiteral("<none>"));
    EXPECT_EQ(stagingFiles(), stagedBefore);

    const auto rebuilt = runSync();
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->schemaRefreshed());
    EXPECT_EQ(row(QStringLiteral("z")).left(11), QStringLiteral("From cloud|"));
    EXPECT_EQ(stagingFiles(), stagedBefore);
}

// An answer that is no dump blocks writes with its error, as the reply map
// reads it: the server's "error", the transport's word for a body that is
// not JSON, or the generic reason.
TEST_F(CloudSyncDumpTest, AnAnswerThatIsNoDumpBlocksWritesWithItsError) {
    const struct {
        const char* name;
        FakeCloudFault fault;
        const char* reason;
    } cases[] = {
        {"error reply", FakeCloudFault::answer(500, R"({"ok":false,"error":"dump broke"})", "application/json"),
         "dump broke"},
        {"HTML page", FakeCloudFault::answer(502, "<html><body>Bad gateway</body></html>"), "invalid_json_response"},
        {"empty body", FakeCloudFault::of(FakeCloudFault::Kind::emptyBody), "schema_update_dump_failed"},
        {"no schema", FakeCloudFault::answer(200, R"({"ok":true,"data":{}})", "application/json"),
         "schema_update_dump_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault(QStringLiteral("cloud/dump"), c.fault);
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));
        EXPECT_EQ(meta("cloud_sync_reason"), QLatin1String(c.reason));
        EXPECT_EQ(meta("cloud_write_block_reason"), QLatin1String(c.reason));
        EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
    }
}

}  // namespace
