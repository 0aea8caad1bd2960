/*
 * Runs downloads, uploads, renames, deletes and unlinks through the gate and compares the fake
 * server with the local side afterwards. A link to a cloud database is kept in several places that
 * must agree: the meta values in the file, the catalogue entry and the gate's cache by path.
 * PendingCloudLinks adds a record in the preferences for a link that the server has granted but
 * the file does not hold yet. Failures do not come back through runToEnd; they are read from
 * cloudError() and from the boxes the fake dialogs record. Held faults keep one operation in
 * flight while a second is tried.
 */
#include "application/cloud/account_plan_service.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_path_utils.h"
#include "db_gate_cloud_fixture.h"
#include "support/cloud/fake_cloud_database_routes.h"
#include "support/wait_guard.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Replaces the server's answer to the next request on a route; later requests get the server's own
// answer again.
FakeCloudFault gateOpsJson(int status, const char* body) {
    return FakeCloudFault::answer(status, QByteArray(body), "application/json");
}

}  // namespace

class DbGateCloudOperationsTest : public DbGateCloudFixture {
protected:
    // The account's cloud databases on the server.
    QStringList cloudNames() {
        QStringList out;
        for (const FakeCloudModel::Database* db : server.model().databasesOf(accountId())) out << db->name;
        return out;
    }
    // The account is found as the owner of "shop". Once "shop" is gone, the id stored by the last
    // upload() is used, which is 0 if none has run.
    qint64 accountId() {
        FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"));
        return shop ? shop->userId : m_accountId;
    }
    // Lists finished downloads only: a staged file ends in ".part" and does not match "*.bq". The
    // fixture's dbFile lies elsewhere and is not counted. A folder that does not exist yet gives
    // an empty list.
    QStringList databaseFiles() {
        QStringList out;
        QDirIterator it(path(QStringLiteral("docs/databases")), {QStringLiteral("*.bq")}, QDir::Files);
        while (it.hasNext()) out << it.next();
        return out;
    }
    // Uploads the fixture's entry unless another is given. The assertion does not notice a refused
    // upload, so callers check dialogs->cloudErrors as well.
    void upload(bool createNew = false, std::optional<DbEntry> e = std::nullopt) {
        // Stored before the upload, while "shop" can still tell who the account is.
        m_accountId = accountId();
        ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(e.value_or(entry()), createNew)));
    }

    qint64 m_accountId = 0;
};

TEST_F(DbGateCloudOperationsTest, ASecondDownloadOfTheSameDatabaseWaitsForTheFirst) {
    const auto published = publish(std::nullopt, true, QStringLiteral("Published"));
    ASSERT_TRUE(published.value) << qPrintable(failureText(published.error));
    const QString name = published.value->dbName;
    server.clearRequests();

    // Keeps the first download waiting for its dump, so that the second call meets it in progress.
    server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::held());
    auto first = cloud().downloadCloudDb(name, QStringLiteral("From cloud"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/dump")) == 1; }, kWaitGuardMs));
    EXPECT_TRUE(cloud().downloadingNames().contains(name));
    // The second call ends at once with a message; the count of one dump request below shows that
    // it never asked the server.
    ASSERT_FALSE(runToEnd(cloud().downloadCloudDb(name, QStringLiteral("From cloud"))));
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("This database is already downloading.")});
    EXPECT_EQ(count(QStringLiteral("cloud/dump")), 1);

    server.releaseHeld(QStringLiteral("cloud/dump"));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(cloud().cloudError()) << qPrintable(cloud().cloudError().value_or(""));
    // The refusal of the second download is a plain message, not a cloud error, and must not
    // disturb the first.
    EXPECT_TRUE(dialogs->cloudErrors.isEmpty());
    EXPECT_TRUE(cloud().downloadingNames().isEmpty());
    const QStringList files = databaseFiles();
    ASSERT_EQ(files.size(), 1);
    // The link is written into the new file itself, so it does not depend on the catalogue.
    EXPECT_EQ(metaOf(files[0], QStringLiteral("cloud_db_name")), name);
    // The first entry is the fixture's own database; the download is added behind it.
    ASSERT_EQ(state().entries().size(), 2);
    EXPECT_EQ(state().entries().at(1).name(), QStringLiteral("From cloud"));
    EXPECT_EQ(cloud().cloudNameByPath().value(files[0]), name);
}

// The new file of a download is built on a worker: while it is being built
// (its staged ".part" file sits beside the final path) the UI thread keeps
// handling events. Built on the UI thread, the staged file would come and go
// inside one call and no timer tick could ever see it.
TEST_F(DbGateCloudOperationsTest, ADownloadBuildsTheFileOffTheUiThread) {
    // A large table stretches the build, so that timer ticks can fall into it.
    constexpr int kRows = 20000;
    // The recursion starts at 1 and stops when i reaches kRows, which adds exactly 20000 rows.
    runSql(dbFile, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO orders SELECT 'r' || i, 'Row ' || i FROM n;")
                       .arg(kRows));
    const auto published = publish(std::nullopt, true, QStringLiteral("Published"));
    ASSERT_TRUE(published.value) << qPrintable(failureText(published.error));
    const QString name = published.value->dbName;

    const QDir folder(path(QStringLiteral("docs/databases")));
    int ticks = 0;
    int ticksWhileStaged = 0;
    QTimer tick;
    // A zero interval fires whenever the event loop gets round to it, so ticks are as frequent as
    // the UI thread allows.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // Counts the ticks that saw the staged file, which is the proof that events were handled
        // during the build.
        if (!folder.entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty()) ++ticksWhileStaged;
    });
    tick.start();
    const auto outcome = runToEnd(cloud().downloadCloudDb(name, QStringLiteral("Big")));
    tick.stop();
    ASSERT_FALSE(outcome);
    ASSERT_FALSE(cloud().cloudError()) << qPrintable(*cloud().cloudError());
    EXPECT_GT(ticksWhileStaged, 0) << ticks << " ticks, none while the file was being built";

    // The card's state and the catalogue entry after success.
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(cloud().downloadingNames().isEmpty());
    EXPECT_FALSE(cloud().cloudBusy());
    // The pattern is wider than the one in the timer: it also finds files whose names go on after
    // ".part", such as a journal beside the staged file.
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.part*")}, QDir::Files).isEmpty());
    const QStringList files = databaseFiles();
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(state().entries().size(), 2);
    const DbEntry added = state().entries().at(1);
    EXPECT_EQ(added.name(), QStringLiteral("Big"));
    EXPECT_EQ(added.path(), files[0]);
    EXPECT_EQ(added.cloudDbName(), name);
    EXPECT_EQ(cloud().cloudNameByPath().value(files[0]), name);
    auto db = SqliteDb::openEncrypted(files[0]);
    // The inserted rows plus the three that the table held before.
    EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT COUNT(*) AS c FROM orders")).front().at(0),
              SqlValue(kRows + 3));
    db->dispose();
}

// Two downloads under the same local name at once each get a file of their
// own: neither replaces the other though neither file exists while both are
// being built.
TEST_F(DbGateCloudOperationsTest, TwoDownloadsUnderOneNameAtOnceGetTwoFiles) {
    QStringList names;
    // Publishes the same local file twice as a new database, which gives two cloud names to
    // download.
    for (int i = 0; i < 2; ++i) {
        const auto published = publish(std::nullopt, true, QStringLiteral("Published"));
        ASSERT_TRUE(published.value) << qPrintable(failureText(published.error));
        names << published.value->dbName;
    }
    ASSERT_NE(names[0], names[1]);
    // Both downloads are started before either is waited for. Waiting for the first here would let
    // the second see its finished file and prove nothing about a clash.
    auto first = cloud().downloadCloudDb(names[0], QStringLiteral("Same"));
    auto second = cloud().downloadCloudDb(names[1], QStringLiteral("Same"));
    ASSERT_FALSE(runToEnd(std::move(first)));
    ASSERT_FALSE(runToEnd(std::move(second)));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(cloud().cloudError()) << qPrintable(cloud().cloudError().value_or(""));
    const QStringList files = databaseFiles();
    ASSERT_EQ(files.size(), 2);
    QStringList linked;
    // A file without a link gives an empty string, which cannot match a published name.
    for (const QString& file : files) linked << metaOf(file, QStringLiteral("cloud_db_name")).value_or(QString());
    // The order of the files in the folder says nothing about which download made them, so both
    // lists are sorted before comparing.
    linked.sort();
    names.sort();
    EXPECT_EQ(linked, names);
    ASSERT_EQ(state().entries().size(), 3);
    // The two catalogue entries share a name and must still point to different files.
    EXPECT_NE(state().entries().at(1).path(), state().entries().at(2).path());
}

// A dump reply and the whole error text expected for it, including its prefix.
struct GateDumpCase {
    const char* name;
    const char* body;
    const char* want;
};

class DbGateCloudDumpTest : public DbGateCloudOperationsTest, public ::testing::WithParamInterface<GateDumpCase> {};

TEST_P(DbGateCloudDumpTest, ARefusedDumpShowsItsTextAndWritesNothing) {
    // The status is 200 in these cases, so the refusal has to be found in the body or while the
    // file is built.
    server.setFault(QStringLiteral("cloud/dump"), gateOpsJson(200, GetParam().body));
    ASSERT_FALSE(runToEnd(cloud().downloadCloudDb(QStringLiteral("shop"), QStringLiteral("Shop"))));
    EXPECT_EQ(cloud().cloudError(), QString::fromUtf8(GetParam().want));
    // Also holds for the case that fails during the build: no finished file is left behind.
    EXPECT_TRUE(databaseFiles().isEmpty());
    EXPECT_EQ(state().entries().size(), 1);
    EXPECT_FALSE(cloud().cloudBusy());
    EXPECT_TRUE(cloud().downloadingNames().isEmpty());
}

// Of several validation errors the first three are shown, with a number turned into text, so "d"
// is dropped. An empty error list falls back on a general text. The last case has an acceptable
// schema without tables, but its manifest names "ghost", so it fails only when the two are
// compared during the build.
INSTANTIATE_TEST_SUITE_P(
    Replies, DbGateCloudDumpTest,
    ::testing::Values(GateDumpCase{"fourErrors", R"({"validation":{"ok":false,"errors":["a","b",3,"d"]},"schema":{}})",
                                   "Exception: Dump validation failed: a; b; 3"},
                      GateDumpCase{"noErrors", R"({"validation":{"ok":false,"errors":[]},"schema":{}})",
                                   "Exception: Validation failed"},
                      GateDumpCase{"noSchema", R"({"ok":true})", "Exception: Dump failed"},
                      GateDumpCase{"serverError", R"({"error":"dump too large"})", "Exception: dump too large"},
                      GateDumpCase{"failsWhileBuilding",
                                   R"({"schema":{"tables":[]},"manifest":{"tables":[{"name":"ghost"}]}})",
                                   "Bad state: Dump validation failed: Missing table \"ghost\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The account's storage, as last read, bounds a download from the gate as
// it bounds the sync pass's, however the e-mail was typed: a dump past that
// bound is stopped, said and leaves nothing.
TEST_F(DbGateCloudOperationsTest, ADumpLargerThanTheAccountsStorageAllowsIsRefusedWhateverTheEmailsCase) {
    // Typed with spaces and capitals, while the server knows the account in lower case. The limit
    // must be found all the same.
    prefs.setString(QStringLiteral("cloud_email"), QStringLiteral(" Ann@Example.ORG "));
    server.model().account(QStringLiteral("ann@example.org"))->storageLimitBytes = 1024;
    // Reads the account's storage limit first, because the bound of a dump is derived from the
    // limit as last read.
    const auto plan = runToEnd(AccountPlanService(prefs, credentials).load(true));
    ASSERT_FALSE(plan.error);
    ASSERT_EQ(plan.value->storageLimit.value_or(-1), 1024);
    // The bound the sync pass reads from the same settings.
    const qint64 cap = CloudDumpReader::sizeCapOf(
        prefs, normalizeCloudApiUrl(prefs.getString(QStringLiteral("cloud_api_url"))),
        prefs.getString(QStringLiteral("cloud_email")).value_or(QString()).trimmed());
    // If the limit were not found, the bound would be the one for an unknown plan and the test
    // would not show what it is meant to.
    ASSERT_LT(cap, CloudDumpReader::kUnknownPlanCap);
    // A dump of "shop" led by a member nobody reads, 2 MB past the bound.
    QByteArray body =
        QByteArray::fromStdString(FakeCloudDatabaseRoutes::dumpOf(*server.model().database(QStringLiteral("shop"))).dump());
    // Inserted right after the opening brace, with a comma before the first real member, so the
    // body stays a valid dump and its size is the only reason to refuse it. The bound cannot be
    // reached without passing through the junk.
    body.insert(1, "\"junk\":\"" + QByteArray(cap + 2 * 1024 * 1024, 'x') + "\",");
    server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(200, body, "application/json"));

    ASSERT_FALSE(runToEnd(cloud().downloadCloudDb(QStringLiteral("shop"), QStringLiteral("Shop"))));
    // The message names the bound, so this also checks that the gate used the same one as the sync
    // pass.
    const QString want = QStringLiteral("Exception: ") + CloudDumpTooLarge::text(cap);
    EXPECT_EQ(cloud().cloudError(), want);
    EXPECT_EQ(dialogs->cloudErrors, QStringList{want});
    EXPECT_TRUE(databaseFiles().isEmpty());
    EXPECT_EQ(state().entries().size(), 1);
    EXPECT_TRUE(cloud().downloadingNames().isEmpty());
}

TEST_F(DbGateCloudOperationsTest, DownloadAndDeleteWithoutSettingsAskForThem) {
    // One absent setting is enough to make the settings incomplete.
    prefs.remove(QStringLiteral("cloud_api_url"));
    ASSERT_FALSE(runToEnd(cloud().downloadCloudDb(QStringLiteral("shop"), QStringLiteral("Shop"))));
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Fill cloud settings."));
    // Cleared so that the next check cannot pass on the error the download left.
    cloud().setCloudError(std::nullopt);
    ASSERT_FALSE(runToEnd(cloud().deleteCloudDb(QStringLiteral("shop"))));
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Fill cloud settings."));
    // One box for the download and one for the delete.
    EXPECT_EQ(dialogs->cloudErrors, QStringList(2, QStringLiteral("Fill cloud settings.")));
    // Rename does nothing at all.
    ASSERT_FALSE(runToEnd(cloud().renameCloudDb(QStringLiteral("shop"), QStringLiteral("New"))));
    // None of the three calls may reach the server, as there is no address to send to.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A download or a cloud delete the user started says why it failed in the
// "Cloud error" box, not only on the error mark that the next list refresh
// clears seconds later.
struct GateFailureCase {
    const char* name;
    // True runs a download, false a delete.
    bool download;
    // What the server answers (409) the refused operation.
    const char* reply;
    const char* want;
};

class DbGateCloudFailureTest : public DbGateCloudOperationsTest,
                               public ::testing::WithParamInterface<GateFailureCase> {};

TEST_P(DbGateCloudFailureTest, AFailedOperationSaysWhyInTheCloudErrorBox) {
    const GateFailureCase& c = GetParam();
    // The fault is set on the route that the chosen operation uses.
    server.setFault(QLatin1String(c.download ? "cloud/dump" : "cloud/delete"), gateOpsJson(409, c.reply));
    ASSERT_FALSE(runToEnd(c.download ? cloud().downloadCloudDb(QStringLiteral("shop"), QStringLiteral("Shop"))
                                     : cloud().deleteCloudDb(QStringLiteral("shop"))));
    const QString want = QString::fromUtf8(c.want);
    EXPECT_EQ(cloud().cloudError(), want);
    // Exactly one box, with the same text as the error mark.
    EXPECT_EQ(dialogs->cloudErrors, QStringList{want});
    EXPECT_FALSE(cloud().cloudBusy());
    EXPECT_TRUE(cloud().transfers().isEmpty());
    EXPECT_TRUE(databaseFiles().isEmpty());
    // A refused delete leaves the cloud database in place.
    EXPECT_EQ(cloudNames(), QStringList{QStringLiteral("shop")});
}

// A text from the server is shown behind the "Exception: " prefix. Without one, each operation has
// its own fallback, "Dump failed" or "Delete failed".
INSTANTIATE_TEST_SUITE_P(
    Operations, DbGateCloudFailureTest,
    ::testing::Values(GateFailureCase{"downloadRefused", true, R"({"error":"dump too large"})",
                                      "Exception: dump too large"},
                      GateFailureCase{"downloadWithoutSchema", true, R"({"ok":true})", "Exception: Dump failed"},
                      GateFailureCase{"deleteRefused", false, R"({"error":"maintenance held"})",
                                      "Exception: maintenance held"},
                      GateFailureCase{"deleteWithoutText", false, R"({"ok":false})", "Exception: Delete failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbGateCloudOperationsTest, AnUploadWithoutANameCreatesACloudDatabaseAndWritesTheLink) {
    upload();
    ASSERT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    QStringList names = cloudNames();
    ASSERT_EQ(names.size(), 2);
    // The new name is chosen during the upload, so it is found by taking the known "shop" out of
    // the list.
    names.removeAll(QStringLiteral("shop"));
    ASSERT_EQ(names.size(), 1);
    const QString created = names.at(0);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), created);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("db_title")), QStringLiteral("Mine"));
    // The pending record must go once the link is in the file; otherwise the next upload would try
    // to finish it again.
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    // From here on the other holders of the link are compared with the name that the file got.
    EXPECT_EQ(state().entries().at(0).cloudDbName(), created);
    EXPECT_EQ(state().entries().at(0).cloudDisplayName(), QStringLiteral("Mine"));
    EXPECT_EQ(cloud().cloudNameByPath().value(dbFile), created);
    // The list was refreshed after the upload.
    EXPECT_EQ(cloud().cloudDbs().size(), 2);
    EXPECT_FALSE(cloud().cloudBusy());
}

// A known cloud name can come from the entry, the file or a pending link. Each flag puts "shop"
// into one of them, and createNew asks for a new database regardless.
struct GateUploadTargetCase {
    const char* name;
    bool entryName;   // the entry names "shop"
    bool fileName;    // the file names "shop"
    bool pendingName; // a pending link without snapshot names "shop"
    bool createNew;
    bool wantNewDb;
};

class DbGateCloudUploadTargetTest : public DbGateCloudOperationsTest,
                                    public ::testing::WithParamInterface<GateUploadTargetCase> {};

TEST_P(DbGateCloudUploadTargetTest, TheUploadGoesToTheKnownNameUnlessANewDatabaseIsAsked) {
    const GateUploadTargetCase& c = GetParam();
    DbEntry e = entry();
    // The spaces must be trimmed, since the request is expected to name plain "shop".
    if (c.entryName) e = e.copyWith({.cloudDbName = DbEntry::OptionalText(QStringLiteral(" shop "))});
    if (c.fileName) linkFile(dbFile, QStringLiteral("shop"));
    // This pending link gives only the name, so the upload still has to publish and a
    // cloud/bootstrap request is expected.
    if (c.pendingName) PendingCloudLinks(prefs).save(dbFile, pendingOf(dbFile, QStringLiteral("shop")));
    upload(c.createNew, e);
    ASSERT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    const FakeCloudJson body = lastBody(QStringLiteral("cloud/bootstrap"));
    // Updating "shop" leaves one cloud database; a new one makes two.
    EXPECT_EQ(cloudNames().size(), c.wantNewDb ? 2 : 1);
    if (c.wantNewDb) {
        EXPECT_EQ(body.value("create_new", false), true);
        // The file must be linked to the new database although its entry still named "shop".
        EXPECT_NE(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("shop"));
    } else {
        EXPECT_EQ(body.value("db_name", std::string()), "shop");
        EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("shop"));
    }
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DbGateCloudUploadTargetTest,
    ::testing::Values(GateUploadTargetCase{"entryName", true, false, false, false, false},
                      GateUploadTargetCase{"fileName", false, true, false, false, false},
                      GateUploadTargetCase{"pendingName", false, false, true, false, false},
                      GateUploadTargetCase{"createNewDespiteName", true, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbGateCloudOperationsTest, AnUploadAfterAnUnwrittenLinkFinishesItWithoutANewPublication) {
    // An earlier upload created db_x; its link never reached the file.
    CloudSchemaPublishResult pending = pendingOf(dbFile, QStringLiteral("shop"));
    pending.cloudInstanceUid = QStringLiteral("u-shop");
    // A snapshot id tells that the publication had already been made. The upload then only writes
    // the link and sends no cloud/bootstrap.
    pending.snapshotLogId = 2;
    pending.newInstance = true;
    PendingCloudLinks(prefs).save(dbFile, pending);

    upload();
    // Publishing again here could replace or double what the earlier upload had already made.
    EXPECT_EQ(count(QStringLiteral("cloud/bootstrap")), 0);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("shop"));
    // The uid comes from the pending record, as no reply of the server supplies it in this run.
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_instance_uid")), QStringLiteral("u-shop"));
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    EXPECT_EQ(state().entries().at(0).cloudDbName(), QStringLiteral("shop"));
    EXPECT_EQ(cloudNames().size(), 1);

    // With createNew the link is finished first, then another database made.
    PendingCloudLinks(prefs).save(dbFile, pending);
    upload(true);
    // The count covers the whole test: finishing the pending link sent nothing, and the new
    // database took one request.
    EXPECT_EQ(count(QStringLiteral("cloud/bootstrap")), 1);
    EXPECT_EQ(cloudNames().size(), 2);
    QStringList names = cloudNames();
    names.removeAll(QStringLiteral("shop"));
    // The link to "shop" written on the way is replaced, so the file ends up with the new name.
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), names.value(0));
}

TEST_F(DbGateCloudOperationsTest, ALinkThatCannotBeWrittenStaysPendingWithTheLongMessage) {
    // The file is replaced by something that is no database once the
    // server has answered.
    server.setRequestObserver([this](const FakeCloudRequest& r) {
        // Other requests pass untouched, so the upload can read the real file up to this point.
        if (r.path != QLatin1String("cloud/bootstrap")) return;
        QFile::remove(dbFile);
        QFile junk(dbFile);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of "x" have no database header, so the file cannot be opened to write the
        // link.
        junk.write(QByteArray(4096, 'x'));
    });
    upload();
    ASSERT_EQ(dialogs->cloudErrors.size(), 1);
    const QString text = dialogs->cloudErrors.at(0);
    // The text carries the generated name, so only its fixed start and end are compared.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Exception: Cloud DB was created/updated (db_"))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral(". Repeat upload to continue linking without creating a new DB.")))
        << qPrintable(text);
    EXPECT_EQ(cloud().cloudError(), text);
    const std::optional<CloudSchemaPublishResult> kept = PendingCloudLinks(prefs).readPublication(dbFile);
    ASSERT_TRUE(kept);
    // The snapshot id has to be kept, because it lets a repeated upload finish the link without
    // publishing again.
    EXPECT_TRUE(kept->snapshotLogId.has_value());
    QStringList names = cloudNames();
    names.removeAll(QStringLiteral("shop"));
    // The record must name the database just created, or a repeated upload would link the file to
    // another one.
    EXPECT_EQ(kept->dbName, names.value(0));
}

TEST_F(DbGateCloudOperationsTest, ASecondUploadOfAFileWhileTheFirstRunsIsRefused) {
    // Keeps the first upload in flight while the second is tried.
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::held());
    auto first = cloud().uploadDbToCloud(entry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/bootstrap")) == 1; }, kWaitGuardMs));
    // The same file written another way.
    const DbEntry same = entry().copyWith({.path = dbFile + QStringLiteral("\n")});
    ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(same)));
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("This database is already uploading.")});
    server.releaseHeld(QStringLiteral("cloud/bootstrap"));
    ASSERT_TRUE(waitIdle(30000));
    // The refused upload sent nothing, so "shop" and one new database are all the account has.
    EXPECT_EQ(count(QStringLiteral("cloud/bootstrap")), 1);
    EXPECT_EQ(cloudNames().size(), 2);
    EXPECT_TRUE(cloud().uploadingPaths().isEmpty());
}

TEST_F(DbGateCloudOperationsTest, DeletingTheCloudCopyOfALinkedDatabaseThatIsGoneStillUnlinks) {
    linkFile(dbFile, QStringLiteral("gone"), QStringLiteral("u-gone"));
    // Puts the link into the gate's cache as well, to match the one written into the file.
    cloud().updateCachedCloudLink(dbFile, QStringLiteral("gone"), std::optional<QString>(QStringLiteral("u-gone")));
    // The server does not know "gone". With a local entry given, that reply counts as done,
    // because the wanted state is already reached, and the file is unlinked.
    ASSERT_FALSE(runToEnd(cloud().deleteCloudDb(QStringLiteral("gone"), entry())));
    EXPECT_FALSE(cloud().cloudError()) << qPrintable(cloud().cloudError().value_or(""));
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->cloudErrors.isEmpty());
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")));
    // The sync position goes with the link; kept, it would refer to a database the file no longer
    // belongs to.
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_last_seq")));
    EXPECT_FALSE(state().entries().at(0).cloudDbName());
    // The same reply for a card without a local copy is an error.
    ASSERT_FALSE(runToEnd(cloud().deleteCloudDb(QStringLiteral("gone"))));
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Exception: cloud db not found"));
}

TEST_F(DbGateCloudOperationsTest, DeletingTheCloudCopyUnlinksTheLocalFileWithAMessage) {
    linkFile(dbFile, QStringLiteral("shop"));
    ASSERT_FALSE(runToEnd(cloud().deleteCloudDb(QStringLiteral("shop"), entry())));
    EXPECT_TRUE(cloudNames().isEmpty());
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")));
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("Cloud DB deleted. Local \"Mine\" was unlinked from cloud.")});
    // Only the link goes; the local file stays.
    EXPECT_TRUE(QFileInfo::exists(dbFile));
    // A refusal of another kind keeps the link.
    linkFile(dbFile, QStringLiteral("shop"));
    server.setFault(QStringLiteral("cloud/delete"), gateOpsJson(409, R"({"error":"maintenance held"})"));
    ASSERT_FALSE(runToEnd(cloud().deleteCloudDb(QStringLiteral("shop"), entry())));
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Exception: maintenance held"));
    // The cloud database still exists after this refusal, so the file must remain linked to it.
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("shop"));
}

// The file starts with two unsent changes. A positive extraUnsent adds that many, 0 leaves them as
// they are, and a negative value marks them as sent.
struct GateUnlinkCase {
    const char* name;
    int extraUnsent;
    bool answer;
};

class DbGateCloudUnlinkTest : public DbGateCloudOperationsTest, public ::testing::WithParamInterface<GateUnlinkCase> {};

TEST_P(DbGateCloudUnlinkTest, TheQuestionNamesTheUnsentChangesAndYesUnlinksTheFile) {
    const GateUnlinkCase& c = GetParam();
    linkFile(dbFile, QStringLiteral("shop"), QStringLiteral("u1"));
    if (c.extraUnsent < 0) runSql(dbFile, QStringLiteral("UPDATE sync_log SET sent=1"));
    // The insert does not set the sent column, so the new rows count as unsent.
    for (int i = 0; i < c.extraUnsent; ++i)
        runSql(dbFile, QStringLiteral("INSERT INTO sync_log (table_name, record_id) VALUES ('orders', 'o3')"));
    CloudSchemaPublishResult pending;
    pending.dbName = QStringLiteral("shop");
    // A pending link left behind would bring the file back to "shop" at the next upload, so
    // unlinking has to remove it too.
    PendingCloudLinks(prefs).save(dbFile, pending);
    // Fills the cache by path from the file, so that the later checks for its removal mean
    // something.
    runToEnd(cloud().loadCloudLinks());
    dialogs->unlinkAnswer = c.answer;

    ASSERT_FALSE(runToEnd(cloud().confirmAndUnlinkCloud(entry(), QStringLiteral("shop"))));
    // With extraUnsent 1 this is 2 + 1 = 3, with 0 it is 2, and with -1 it is 0.
    const int unsent = c.extraUnsent < 0 ? 0 : 2 + c.extraUnsent;
    // The fake dialog records the name and the count, for example "shop:3".
    EXPECT_EQ(dialogs->unlinkQuestions, QStringList{QStringLiteral("shop:%1").arg(unsent)});
    if (!c.answer) {
        EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("shop"));
        return;
    }
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")));
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_instance_uid")));
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    EXPECT_FALSE(cloud().cloudNameByPath().contains(dbFile));
    EXPECT_FALSE(cloud().cloudUidByPath().contains(dbFile));
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("DB unlinked from cloud. It is now a local database.")});
    // The change log stays.
    auto db = SqliteDb::openEncrypted(dbFile);
    // Unlinking deletes no log rows: 3 remain with one extra change, and 2 when they were only
    // marked as sent, hence max(0, -1).
    EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT id FROM sync_log")).size(), size_t(2 + std::max(0, c.extraUnsent)));
    db->dispose();
}

INSTANTIATE_TEST_SUITE_P(Cases, DbGateCloudUnlinkTest,
                         ::testing::Values(GateUnlinkCase{"threeUnsent", 1, true},
                                           GateUnlinkCase{"noneUnsent", -1, true},
                                           GateUnlinkCase{"cancelled", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbGateCloudOperationsTest, UnlinkingTheOpenDatabaseSwitchesItsSyncOffFirst) {
    linkFile(dbFile, QStringLiteral("shop"));
    ASSERT_TRUE(runToEnd(state().openDb(dbFile)).value.value_or(false)) << qPrintable(state().error().value_or(""));
    const auto session = sessions.value();
    ASSERT_TRUE(session);
    // Sync must be on before the unlink, or finding it off afterwards would show nothing.
    ASSERT_TRUE(session->cloudSync()->coordinator().isEnabled());
    // Unlinks directly, without the question that confirmAndUnlinkCloud asks.
    ASSERT_TRUE(runToEnd(cloud().unlinkCloudFromLocal(dbFile)).value.value_or(false));
    // The session held since before the unlink is checked, so the running sync itself was switched
    // off and not just a later one.
    EXPECT_FALSE(session->cloudSync()->coordinator().isEnabled());
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")));
}

TEST_F(DbGateCloudOperationsTest, RenamingALinkedCardRenamesItsCloudDatabase) {
    linkFile(dbFile, QStringLiteral("shop"));
    // The link is put into both the file and the cache, as for a card that is already known to be
    // linked.
    cloud().updateCachedCloudLink(dbFile, QStringLiteral("shop"));
    // The spaces must be trimmed before the name reaches the server.
    dialogs->renameTo = QStringLiteral(" Store ");
    // The rename goes through the local catalogue and has to be passed on to the cloud from there.
    ASSERT_FALSE(runToEnd(state().renameDb(entry())));
    ASSERT_EQ(count(QStringLiteral("cloud/rename")), 1);
    EXPECT_EQ(server.model().database(QStringLiteral("shop"))->displayName, QStringLiteral("Store"));
    EXPECT_EQ(state().entries().at(0).cloudDisplayName(), QStringLiteral("Store"));
    // value(0) gives a default entry for an empty list, so an empty list fails the comparison
    // instead of ending the test run.
    EXPECT_EQ(cloud().cloudDbs().value(0).displayName, QStringLiteral("Store"));
    // A refusal lands in the cloud error.
    server.setFault(QStringLiteral("cloud/rename"), gateOpsJson(200, R"({"ok":false})"));
    ASSERT_FALSE(runToEnd(state().renameDb(entry())));
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Exception: Cloud rename failed"));
}
