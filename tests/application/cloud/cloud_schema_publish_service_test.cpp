/*
 * Uploads a local database file to a fake cloud server and checks the order of requests, the
 * bodies sent, the result and the failure texts. A publish runs through ping, login, device
 * registration or touch, and then the bootstrap request that carries the content. For an existing
 * target name the bootstrap sits between two maintenance requests, one switching it on and one
 * switching it off. The fixture holds the server, settings, credentials and file, so a test alters
 * one of these, publishes, and reads from the recorded paths how far the run got.
 */
#include "application/cloud/cloud_schema_publish_service.h"
#include "support/cloud/cloud_publish_fixture.h"
#include "support/manual_timer_clock.h"

#include <QTimer>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Json keeps keys in the order they were written, so comparing this list checks the order of the
// body's keys as well as which ones are present.
std::vector<std::string> publishKeys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The cases run their request limits in virtual time that no one advances:
// however late a busy machine makes the server's answer, no limit cuts a
// case off. A case about a limit makes a service on the process clock.
class CloudSchemaPublishServiceTest : public CloudPublishFixture {
protected:
    // Hides the fixture's publish, which runs on the process clock.
    CoroOutcome<CloudSchemaPublishResult> publish(std::optional<QString> name, bool createNew,
                                                  std::optional<QString> display = std::nullopt) {
        // English messages are passed so that the tests can compare failure texts literally.
        return runToEnd(untimed.publishDbStructure(std::move(name), createNew, dbFile, std::move(display),
                                                   englishMessages()));
    }

    // Must stay declared before the service, which is given its address; members are destroyed in
    // reverse order, so the clock also outlives the service.
    ManualTimerClock requestTime;
    CloudSchemaPublishService untimed{prefs, credentials, CloudSchemaPublishService::defaultLimits(), &requestTime};
};

// A name of blanks together with createNew counts as no name: the server picks one, and the body
// carries create_new where an upload to a known name carries db_name.
TEST_F(CloudSchemaPublishServiceTest, CreateNewUploadSendsEverythingWithoutMaintenance) {
    const auto outcome = publish(QStringLiteral("   "), true, QStringLiteral("  My shop "));
    ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
    const CloudSchemaPublishResult& result = *outcome.value;

    // No maintenance requests here, since a database that does not exist yet has no other users to
    // hold off.
    EXPECT_EQ(paths(), (QStringList{"ping", "auth/login", "cloud/device_register", "cloud/bootstrap"}));
    const FakeCloudRequest bootstrap = server.requestsTo(QStringLiteral("cloud/bootstrap")).first();
    EXPECT_EQ(bootstrap.header("x-api-key"), FakeCloudServer::kApiKey);
    EXPECT_TRUE(bootstrap.header("authorization").startsWith("Bearer "));
    EXPECT_EQ(bootstrap.header("content-length").toLongLong(), bootstrap.body.size());
    const Json body = bootstrap.json();
    EXPECT_EQ(publishKeys(body), (std::vector<std::string>{"force", "schema", "meta", "seed", "data", "display_name",
                                                           "device_id", "create_new"}));
    EXPECT_EQ(body["force"], true);
    EXPECT_EQ(body["display_name"], "My shop");
    EXPECT_EQ(body["create_new"], true);
    // Registration stores the id it was given, and the upload must carry that same id. The -1
    // turns a missing stored id into a plain mismatch.
    EXPECT_EQ(body["device_id"], CloudDeviceIdentity(prefs).loadServerDeviceId().value_or(-1));
    EXPECT_EQ(body["data"]["orders"].size(), 3u);
    EXPECT_EQ(body["meta"]["app_meta"], (Json::array({{{"key", "template_uid"}, {"value", "tpl-1"}}})));

    EXPECT_TRUE(result.newInstance);
    // The highest sync_log id in the fixture's file when the snapshot was taken. Entries up to it
    // are covered by the upload.
    EXPECT_EQ(result.snapshotLogId, 2);
    EXPECT_TRUE(result.dbName.startsWith(QLatin1String("db_")));
    const FakeCloudModel::Database* created = server.model().database(result.dbName);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(result.cloudInstanceUid, created->instanceUid);
    EXPECT_EQ(created->displayName, QStringLiteral("My shop"));
    EXPECT_EQ(created->rows.at(QStringLiteral("orders")).size(), 3u);

    // Without a change log the snapshot's highest id is 0.
    runSql(dbFile, QStringLiteral("DROP TABLE sync_log;"));
    const auto again = publish(std::nullopt, true);
    ASSERT_FALSE(again.error) << failureText(again.error).toStdString();
    EXPECT_EQ(again.value->snapshotLogId, 0);
    // With no display name given the key is left out, not sent empty.
    EXPECT_FALSE(lastBody(QStringLiteral("cloud/bootstrap")).contains("display_name"));
}

// The file is opened, its key derived and its rows counted away from the
// caller's thread: while another connection holds the file locked, the
// caller's event loop keeps turning, so a timer on it can let the lock go
// and the upload then goes through. Opened on the caller's thread, the open
// would wait out its busy timeout with the timer stuck behind it, and fail.
TEST_F(CloudSchemaPublishServiceTest, TheFileIsOpenedAndCountedOffTheCallersThread) {
    auto holder = SqliteDb::openEncrypted(dbFile);
    // In exclusive locking mode SQLite keeps the file lock after COMMIT, so the file stays locked
    // until the connection is closed. Setting title to itself is a real write that leaves the rows
    // as they were.
    holder->connection()->execute(
        QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE orders SET title = title; COMMIT;"));
    bool released = false;
    // The timer belongs to this thread's event loop, so it can fire only if that loop turns while
    // the publish is under way.
    QTimer::singleShot(500ms, [&] {
        holder->dispose();
        released = true;
    });
    const auto outcome = publish(std::nullopt, true);
    // Checked before the outcome: if the lock was never released, the loop was blocked, and that
    // explains any failure that follows.
    ASSERT_TRUE(released);
    ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    EXPECT_EQ(server.model().database(outcome.value->dbName)->rows.at(QStringLiteral("orders")).size(), 3u);
}

// The name " shop " is trimmed before use, and a display name of blanks is treated as none, so
// display_name is missing from the expected keys.
TEST_F(CloudSchemaPublishServiceTest, ExistingNameHoldsMaintenanceAroundTheBootstrap) {
    const auto full = publish(QStringLiteral(" shop "), false, QStringLiteral(" "));
    ASSERT_FALSE(full.error) << failureText(full.error).toStdString();
    EXPECT_EQ(paths(), (QStringList{"ping", "auth/login", "cloud/device_register", "cloud/maintenance",
                                    "cloud/bootstrap", "cloud/maintenance"}));
    // Both requests name the same database and device. The first sets a note for others to see and
    // the second clears it with an empty text.
    const QList<FakeCloudRequest> bracket = server.requestsTo(QStringLiteral("cloud/maintenance"));
    const qint64 device = CloudDeviceIdentity(prefs).loadServerDeviceId().value_or(-1);
    EXPECT_EQ(bracket[0].json(), (Json{{"db_name", "shop"}, {"enabled", true}, {"device_id", device},
                                       {"note", "DB upload in progress"}}));
    EXPECT_EQ(bracket[1].json(),
              (Json{{"db_name", "shop"}, {"enabled", false}, {"device_id", device}, {"note", ""}}));
    const Json body = lastBody(QStringLiteral("cloud/bootstrap"));
    EXPECT_EQ(publishKeys(body),
              (std::vector<std::string>{"force", "schema", "meta", "seed", "data", "device_id", "db_name"}));
    EXPECT_EQ(body["db_name"], "shop");
    EXPECT_EQ(full.value->dbName, QStringLiteral("shop"));
    EXPECT_FALSE(full.value->newInstance);
    // Only a full upload to a new instance reports a log id; replacing an existing database gives
    // none.
    EXPECT_EQ(full.value->snapshotLogId, std::nullopt);
    EXPECT_FALSE(server.model().database(QStringLiteral("shop"))->maintenance);

    // The linked publish sends the structure only, to the linked name, and
    // touches the stored device instead of registering again.
    runSql(dbFile, QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', ' shop ');"));
    // Drops the first publish's requests, so that paths() shows the linked one alone.
    server.clearRequests();
    const auto linked = runToEnd(untimed.publishLinkedDbStructure(dbFile, std::nullopt, englishMessages()));
    ASSERT_FALSE(linked.error) << failureText(linked.error).toStdString();
    EXPECT_EQ(paths(), (QStringList{"ping", "auth/login", "cloud/device_touch", "cloud/maintenance",
                                    "cloud/bootstrap", "cloud/maintenance"}));
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/maintenance")).first().json()["note"],
              "Structure update in progress");
    // A structure update is not forced and sends data as an empty object, with the key still
    // present.
    const Json structure = lastBody(QStringLiteral("cloud/bootstrap"));
    EXPECT_EQ(structure["force"], false);
    EXPECT_EQ(structure["structure_only"], true);
    EXPECT_EQ(structure["data"], Json::object());
    EXPECT_EQ(linked.value->snapshotLogId, std::nullopt);
    EXPECT_FALSE(linked.value->newInstance);

    // Two ways of not being linked: this file has no cloud_db_name entry, while the bare one below
    // lacks the app_meta table itself. Both must end in the same text and not in an SQL error.
    const QString unlinked = makeDb(QStringLiteral("unlinked.bq"), QString::fromUtf8(kPublishDbSql));
    server.clearRequests();
    const auto refused = runToEnd(untimed.publishLinkedDbStructure(unlinked, std::nullopt, englishMessages()));
    EXPECT_EQ(failureText(refused.error), QStringLiteral("Current DB is not linked to cloud"));
    const QString bare = makeDb(QStringLiteral("bare.bq"), QStringLiteral("CREATE TABLE t (a);"));
    const auto bareRefused = runToEnd(untimed.publishLinkedDbStructure(bare, std::nullopt, englishMessages()));
    EXPECT_EQ(failureText(bareRefused.error), QStringLiteral("Current DB is not linked to cloud"));
    // The link is looked up before the ping, so neither refusal reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Each stage failing once: the failure text, the requests sent, and
// whether the maintenance release followed.
TEST_F(CloudSchemaPublishServiceTest, FailuresAtEachStage) {
    // Has no meta_entity table, so the upload check rejects it after login and before the device
    // is registered.
    const QString unchecked = makeDb(QStringLiteral("nometa.bq"), QStringLiteral("CREATE TABLE t (a);"));
    // One row points dbFile at the unchecked file, so the good path is kept here for the rows
    // after it.
    const QString okFile = dbFile;
    // These lists build on each other: sign-in, then the device, then the bootstrap between its
    // two maintenance requests. A row's list shows the stage at which its run stopped.
    const QStringList signIn{"ping", "auth/login"};
    const QStringList toDevice = signIn + QStringList{"cloud/device_register"};
    const QStringList bracketed = toDevice + QStringList{"cloud/maintenance", "cloud/bootstrap", "cloud/maintenance"};
    auto jsonFault = [](int status, const Json& body) {
        return FakeCloudFault::answer(status, QByteArray::fromStdString(body.dump()), "application/json");
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        QString target;
        bool createNew;
        QString failure;
        QStringList paths;
        // A case about the limit runs it on the process clock.
        std::optional<std::chrono::milliseconds> limit = std::nullopt;
    };
    // Rows follow the order of the stages, from settings that are refused without any request to
    // replies of the bootstrap itself. Once maintenance has been switched on, a failing bootstrap
    // must still be followed by the release.
    const std::vector<Case> cases{
        {"settings incomplete", [&] { prefs.remove(QStringLiteral("cloud_email")); }, "shop", false,
         "Fill cloud settings.", {}},
        {"ping refused", [&] { setCredential(CredentialStore::kCloudApiKey, "wrong-key"); }, "shop", false,
         "Invalid API key or API access is disabled.", {"ping"}},
        {"login refused", [&] { setCredential(CredentialStore::kCloudPass, "bad"); }, "shop", false,
         "Invalid username or password.", signIn},
        {"snapshot fails its check", [&] { dbFile = unchecked; }, "shop", false,
         "Upload validation failed: meta_entity is missing", signIn},
        {"blank target without createNew", [] {}, "  ", false, "Target cloud DB is not specified.", toDevice},
        {"no device id given", [&] { server.setFault("cloud/device_register", jsonFault(200, {{"ok", true}})); },
         "shop", false, "Could not get device_id", toDevice},
        {"maintenance refused: no release",
         [&] {
             // Maintenance was not obtained, so no release may follow: the hold belongs to another
             // device.
             server.setFault("cloud/maintenance",
                             jsonFault(409, {{"ok", false}, {"error", "maintenance held by another device"}}));
         },
         "shop", false, "maintenance held by another device", toDevice + QStringList{"cloud/maintenance"}},
        {"unknown cloud database", [] {}, "nowhere", false, "cloud db not found",
         toDevice + QStringList{"cloud/maintenance"}},
        {"bootstrap refused", [&] { server.setFault("cloud/bootstrap", jsonFault(500, {{"ok", false}, {"error", " Disk full "}})); },
         "shop", false, "Disk full", bracketed},
        {"bootstrap names no usable database",
         [&] { server.setFault("cloud/bootstrap", jsonFault(200, {{"ok", true}, {"db_name", "  "}})); }, "shop", false,
         "Cloud db_name missing", bracketed},
        {"server validation errors",
         [&] {
             // The separate errors take precedence over the general "validation failed" and are
             // joined with "; " in the order the server gave them.
             server.setFault("cloud/bootstrap", jsonFault(422, {{"ok", false}, {"error", "validation failed"},
                                                                {"validation_errors", {"bad a", "bad b"}}}));
         },
         "shop", false, "Upload validation failed: bad a; bad b", bracketed},
        {"storage limit", [&] { server.setStorageLimit(QStringLiteral("ann@example.org"), 10); }, "shop", false,
         "Cloud storage limit reached. Delete unused cloud databases or contact support.", bracketed},
        {"bootstrap never answers", [&] { server.setFault("cloud/bootstrap", FakeCloudFault::silent()); }, "shop",
         false, "Server response timeout", bracketed, 700ms},
        {"create-new reply without a name", [&] { server.setFault("cloud/bootstrap", jsonFault(200, {{"ok", true}})); },
         "", true, "Cloud db_name missing", toDevice + QStringList{"cloud/bootstrap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the settings and credentials that earlier rows removed or spoiled; without it
        // the rows after "settings incomplete" would stop at the same point.
        configure();
        dbFile = okFile;
        // Without a stored id each run registers the device. An id left from the previous row
        // would lead to cloud/device_touch and break the expected paths.
        prefs.remove(CloudDeviceIdentity::kServerDeviceIdKey);
        // Comes before setup, because the storage row lowers this limit to 10.
        server.setStorageLimit(QStringLiteral("ann@example.org"), 100 * 1024 * 1024);
        c.setup();
        server.clearRequests();
        CloudSchemaPublishService timed(prefs, credentials, CloudHttpLimits::uniform(c.limit.value_or(5000ms)));
        // The silent bootstrap needs the timed service: on the untimed one, whose clock nobody
        // advances, the wait would not end.
        CloudSchemaPublishService& chosen = c.limit ? timed : untimed;
        // A null target means no name at all. The "" of the last row is empty but not null, so it
        // is passed on as a blank name.
        const auto outcome = runToEnd(chosen.publishDbStructure(
            c.target.isNull() ? std::nullopt : std::optional<QString>(c.target), c.createNew, dbFile, std::nullopt,
            englishMessages()));
        EXPECT_EQ(failureText(outcome.error), c.failure);
        EXPECT_EQ(paths(), c.paths);
        // Two maintenance requests mean that one was a release, and it has to be the later one.
        if (c.paths.count(QStringLiteral("cloud/maintenance")) == 2) {
            EXPECT_EQ(lastBody(QStringLiteral("cloud/maintenance"))["enabled"], false);
        }
        EXPECT_FALSE(server.model().database(QStringLiteral("shop"))->maintenance);
        // Faults are removed by hand so that one row's canned reply does not answer the next row's
        // request.
        for (const char* path : {"cloud/device_register", "cloud/maintenance", "cloud/bootstrap"})
            server.clearFault(QLatin1String(path));
    }
}

// The fault is set only when the bootstrap request arrives. The first maintenance request has
// succeeded by then, and only the release meets the 502.
TEST_F(CloudSchemaPublishServiceTest, ReleaseFailureAfterSuccessKeepsTheResult) {
    server.setRequestObserver([&](const FakeCloudRequest& r) {
        if (r.path == QLatin1String("cloud/bootstrap"))
            server.setFault(QStringLiteral("cloud/maintenance"), FakeCloudFault::answer(502, "<html>down</html>"));
    });
    const auto outcome = publish(QStringLiteral("shop"), false);
    ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->dbName, QStringLiteral("shop"));
    // The release is tried once and its failure is not reported to the caller, so the server's
    // database is left in maintenance although the upload counts as done.
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/maintenance")).size(), 2);
    EXPECT_TRUE(server.model().database(QStringLiteral("shop"))->maintenance);
}

// Canned bootstrap replies show which name and instance uid end up in the result.
TEST_F(CloudSchemaPublishServiceTest, ReplyNamesAndInstanceUids) {
    auto okReply = [](const Json& body) {
        return FakeCloudFault::answer(200, QByteArray::fromStdString(body.dump()), "application/json");
    };
    // A reply with no db_name at all falls back to the trimmed name that was asked for. A db_name
    // of blanks is an error instead, as the failure table shows, and so is a missing one when a
    // new database was requested.
    server.setFault(QStringLiteral("cloud/bootstrap"), okReply({{"ok", true}}));
    auto named = publish(QStringLiteral(" shop "), false);
    ASSERT_FALSE(named.error) << failureText(named.error).toStdString();
    EXPECT_EQ(named.value->dbName, QStringLiteral("shop"));
    EXPECT_EQ(named.value->cloudInstanceUid, std::nullopt);

    // A name in the reply wins over the requested one and is trimmed. An empty uid is turned into
    // no value.
    server.setFault(QStringLiteral("cloud/bootstrap"),
                    okReply({{"ok", true}, {"db_name", " other "}, {"cloud_instance_uid", ""}}));
    auto renamed = publish(QStringLiteral("shop"), false);
    ASSERT_FALSE(renamed.error) << failureText(renamed.error).toStdString();
    EXPECT_EQ(renamed.value->dbName, QStringLiteral("other"));
    EXPECT_EQ(renamed.value->cloudInstanceUid, std::nullopt);

    server.setFault(QStringLiteral("cloud/bootstrap"),
                    okReply({{"ok", true}, {"db_name", "fresh"}, {"cloud_instance_uid", " uid-9 "}}));
    // The last argument asks for the structure only. No rows are sent then, so there is no
    // snapshot id to report even though the instance is new.
    auto fresh = runToEnd(
        untimed.publishDbStructure(std::nullopt, true, dbFile, std::nullopt, englishMessages(), true));
    ASSERT_FALSE(fresh.error) << failureText(fresh.error).toStdString();
    EXPECT_EQ(fresh.value->cloudInstanceUid, QStringLiteral("uid-9"));
    EXPECT_TRUE(fresh.value->newInstance);
    EXPECT_EQ(fresh.value->snapshotLogId, std::nullopt);  // structure only
}

// Calls the mapping directly, with no server. Some rows carry two signals at once to fix which one
// wins: the storage code, then the validation errors, then the error text.
TEST(CloudSchemaPublishErrorTextTest, ServerRepliesMapToTheUsersText) {
    const CloudSchemaPublishMessages m;
    struct Case {
        const char* name;
        std::optional<Json> reply;
        // The same reply can read differently by stage: status 401 means wrong credentials at
        // login but an unknown error at bootstrap, and "unauthorized" points to the API key only
        // at ping.
        const char* stage;
        QString text;
    };
    // Known codes and texts are matched without regard to case or surrounding blanks. Unknown
    // server text is trimmed but keeps its case, so "  Quota Frozen  " becomes "Quota Frozen".
    const Case cases[] = {
        {"storage code beats the error", Json{{"code", " Cloud_Storage_Limit_Reached "}, {"error", "invalid token"}},
         "bootstrap", m.storageLimit()},
        {"validation errors beat the error", Json{{"error", "unauthorized"}, {"validation_errors", {"a", "b"}}},
         "bootstrap", m.uploadValidationFailed(QStringLiteral("a; b"))},
        {"empty validation list is ignored", Json{{"error", "boom"}, {"validation_errors", Json::array()}},
         "bootstrap", QStringLiteral("boom")},
        {"invalid credentials", Json{{"error", "Invalid Credentials"}}, "bootstrap", m.invalidCredentials()},
        {"401 at login", Json{{"status", 401}}, "login", m.invalidCredentials()},
        {"401 as text at login", Json{{"status", "401"}}, "login", m.invalidCredentials()},
        {"401 at bootstrap", Json{{"status", 401}}, "bootstrap", m.unknownCloudError()},
        {"email and password required", Json{{"error", "email and password required"}}, "login",
         m.emailPasswordRequired()},
        {"unauthorized at ping", Json{{"error", "unauthorized"}}, "ping", m.invalidApiKey()},
        {"unauthorized elsewhere", Json{{"error", "unauthorized"}}, "maintenance", m.authSettings()},
        {"missing token", Json{{"error", "missing token"}}, "bootstrap", m.authRetry()},
        {"invalid token", Json{{"error", " INVALID TOKEN "}}, "maintenance", m.authRetry()},
        {"server text kept as written", Json{{"error", "  Quota Frozen  "}}, "bootstrap", QStringLiteral("Quota Frozen")},
        {"nothing known", Json{{"status", 500}}, "bootstrap", m.unknownCloudError()},
        {"no reply", std::nullopt, "ping", m.unknownCloudError()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudSchemaPublishService::friendlyCloudError(m, c.reply, QString::fromUtf8(c.stage)), c.text);
    }
}

// Rows and change-log entries the app writes while an upload runs are not in
// what is sent, and their entries lie above the snapshot's log id, so
// marking up to that id leaves them unsent.
TEST_F(CloudSchemaPublishServiceTest, WritesDuringAnUploadStayUnsent) {
    // 20000 rows with titles of 200 digits make about 4 MB, enough for the upload to take a while.
    // They get no sync_log entries, so the highest log id remains 2.
    runSql(dbFile, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                                  " INSERT INTO orders SELECT 'bulk' || i, printf('%0200d', i) FROM n;"));
    // A second connection to the same file plays the running app, so its writes go on beside the
    // upload's own reading.
    auto app = SqliteDb::openEncrypted(dbFile);
    int written = 0;
    int writtenBeforeBootstrap = 0;
    QTimer writer;
    // An interval of 0 fires on each turn of the event loop, giving as many writes as the upload
    // leaves room for.
    writer.setInterval(0);
    // Each tick adds one row and its log entry under the same record id, so the count of ticks is
    // also the count of new entries.
    QObject::connect(&writer, &QTimer::timeout, [&] {
        ++written;
        app->connection()->execute(QStringLiteral("INSERT INTO orders VALUES (?, 'late');"),
                                   {QStringLiteral("late%1").arg(written)});
        app->connection()->execute(QStringLiteral("INSERT INTO sync_log (table_name, record_id) VALUES ('orders', ?);"),
                                   {QStringLiteral("late%1").arg(written)});
    });
    // Writing starts at device registration, a stage a run reaches only after its file has passed
    // the check. Starting earlier could put late rows into the snapshot.
    server.setRequestObserver([&](const FakeCloudRequest& r) {
        if (r.path == QLatin1String("cloud/device_register")) writer.start();
        if (r.path == QLatin1String("cloud/bootstrap")) writtenBeforeBootstrap = written;
    });
    const auto outcome = publish(std::nullopt, true);
    // Stopped before any counting, so that the number of writes is final.
    writer.stop();
    ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
    // Makes sure that writes really happened before the upload arrived; with none, the checks
    // below would prove nothing.
    ASSERT_GT(writtenBeforeBootstrap, 0);

    const Json sent = lastBody(QStringLiteral("cloud/bootstrap"));
    // The fixture's 3 rows plus the 20000 added above.
    EXPECT_EQ(sent["data"]["orders"].size(), 20003u);
    // Asserting stops at the first late row, where an expectation could report thousands.
    for (const Json& row : sent["data"]["orders"]) ASSERT_NE(row["title"], "late");
    EXPECT_EQ(outcome.value->snapshotLogId, 2);
    // Every late entry must lie above the snapshot's id: after five ticks, five entries have an id
    // greater than 2. A lower count would mean some would be marked as sent without having been
    // uploaded.
    const SqlRows above = app->connection()->query(
        QStringLiteral("SELECT COUNT(*) AS n FROM sync_log WHERE id > ?;"), {*outcome.value->snapshotLogId});
    EXPECT_EQ(above.front().value(QStringLiteral("n")).toInteger(), written);
    app->dispose();
}

}  // namespace
