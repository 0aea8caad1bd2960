#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/unconfirmed_cloud_uploads.h"
#include "db_gate_cloud_fixture.h"
#include "support/cloud/fake_cloud_throttle.h"
#include "support/manual_timer_clock.h"
#include "support/wait_guard.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Rows enough for a request body of several MiB.
QString gateUploadManyRowsSql(int rows) {
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO orders SELECT 'r' || i, printf('%0200d', i) FROM n;")
        .arg(rows);
}

// A cloud database of `rows` records, each of some 200 bytes, made by
// another device under the display name `display`; its app_meta names
// another file as its origin.
void gateMakeForeignCopy(FakeCloudServer& server, const QString& name, const QString& display, int rows) {
    server.createDatabase(QStringLiteral("ann@example.org"), name, display);
    FakeCloudModel::Database* db = server.model().database(name);
    FakeCloudJson columns = FakeCloudJson::array();
    columns.push_back({{"name", "id"}, {"pk", true}});
    columns.push_back({{"name", "note"}});
    const FakeCloudJson table = {{"name", "orders"}, {"columns", columns}};
    db->schema = FakeCloudJson::object();
    db->schema["tables"] = FakeCloudJson::array({table});
    const FakeCloudJson origin = {{"key", "origin_db_id"}, {"value", "another-file"}};
    db->meta = FakeCloudJson::object();
    db->meta["app_meta"] = FakeCloudJson::array({origin});
    for (int i = 0; i < rows; ++i) {
        const QString id = QStringLiteral("r%1").arg(i);
        db->rows["orders"][id].data = FakeCloudJson{{"id", id.toStdString()}, {"note", std::string(200, 'x')}};
    }
}

}  // namespace

class DbGateCloudUploadTest : public DbGateCloudFixture {
protected:
    // The account's cloud databases whose display name is `display`.
    QStringList copiesNamed(const QString& display) {
        const FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"));
        QStringList out;
        for (const FakeCloudModel::Database* db : server.model().databasesOf(shop->userId))
            if (db->displayName == display) out << db->name;
        return out;
    }
};

// The server makes the cloud database but answers only after the upload's
// limit: the upload asks the cloud what was made before anything is created
// again, whether the list answers at once or only on a retry, and tells its
// own copy by the file identity it carries, not by its title, even when
// another device made a database of the same title meanwhile.
struct UnansweredUploadCase {
    const char* name;
    bool listFailsAfterTimeout;
    bool sameTitledMeanwhile = false;
};

class DbGateUnansweredUploadTest : public DbGateCloudUploadTest,
                                   public ::testing::WithParamInterface<UnansweredUploadCase> {};

TEST_P(DbGateUnansweredUploadTest, ARetryAfterATimeoutLeavesExactlyOneCloudCopy) {
    const UnansweredUploadCase& c = GetParam();
    uploadLimits = CloudHttpLimits::uniform(1s);
    makeState();
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(6000));
    server.setRequestObserver([this, c](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/bootstrap")) return;
        if (c.sameTitledMeanwhile && !server.model().database(QStringLiteral("db_0000_other")))
            server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("db_0000_other"),
                                  QStringLiteral("Mine"));
        if (c.listFailsAfterTimeout)
            server.setFault(QStringLiteral("cloud/list"),
                            FakeCloudFault::answer(502, "{\"error\":\"busy\"}", "application/json"));
    });

    ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
    if (c.listFailsAfterTimeout) {
        ASSERT_EQ(dialogs->cloudErrors.size(), 1);
        EXPECT_TRUE(dialogs->cloudErrors.at(0).contains(QStringLiteral("Server response timeout")))
            << qPrintable(dialogs->cloudErrors.at(0));
        EXPECT_TRUE(dialogs->cloudErrors.at(0).contains(QStringLiteral("creates no second copy")))
            << qPrintable(dialogs->cloudErrors.at(0));
        EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")).has_value());
        EXPECT_TRUE(UnconfirmedCloudUploads(prefs).read(dbFile).has_value());
        server.setRequestObserver({});
        ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
        EXPECT_EQ(dialogs->cloudErrors.size(), 1) << qPrintable(dialogs->cloudErrors.join("|"));
    } else {
        EXPECT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    }

    QStringList copies = copiesNamed(QStringLiteral("Mine"));
    if (c.sameTitledMeanwhile) {
        EXPECT_TRUE(copies.removeOne(QStringLiteral("db_0000_other")));
    }
    ASSERT_EQ(copies.size(), 1) << qPrintable(copies.join(","));
    EXPECT_TRUE(dialogs->unconfirmedQuestions.isEmpty()) << qPrintable(dialogs->unconfirmedQuestions.join("|"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), copies.at(0));
    EXPECT_EQ(state().entries().at(0).cloudDbName(), copies.at(0));
    // The two changes of the file went up with it and are not sent again.
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_pending_count")), QStringLiteral("0"));
    EXPECT_FALSE(UnconfirmedCloudUploads(prefs).read(dbFile).has_value());
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
}

INSTANTIATE_TEST_SUITE_P(Cases, DbGateUnansweredUploadTest,
                         ::testing::Values(UnansweredUploadCase{"listAnswersAtOnce", false},
                                           UnansweredUploadCase{"listAnswersOnTheRetry", true},
                                           UnansweredUploadCase{"sameTitleMadeMeanwhile", false, true},
                                           UnansweredUploadCase{"sameTitleMadeMeanwhileListOnRetry", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer to an upload is lost while another device makes a large cloud
// database of the same title. The upload's own copy is told by the file
// identity its dump carries in app_meta, and only that much of each new
// copy is read: the large one's record rows never come down whole. The
// upload's step limits run in virtual time.
TEST_F(DbGateCloudUploadTest, ALostAnswerIsFoundWithoutReadingALargeCopyOfTheSameTitleWhole) {
    // Some 9 MiB of JSON through a link of 1.6 MB/s: the whole copy takes
    // seconds to come down, so the stop after its app_meta shows as most of
    // it never sent, however long the reader takes to start.
    constexpr int kForeignRows = 40000;
    FakeCloudThrottle slow(server.port(), 16 * 1024);
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    ManualTimerClock clock;
    uploadLimits = CloudSchemaPublishService::defaultLimits();
    makeState();
    cloud().setUploadClock(&clock);
    // The server makes the database at once and answers after the test.
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(600000));
    server.setRequestObserver([this](const FakeCloudRequest& request) {
        // Listed before the upload's own copy, so it is read first.
        if (request.path == QLatin1String("cloud/bootstrap"))
            gateMakeForeignCopy(server, QStringLiteral("db_-other"), QStringLiteral("Mine"), kForeignRows);
    });

    QCoro::Task<> uploading = cloud().uploadDbToCloud(entry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("cloud/bootstrap")) == 1; }, kWaitGuardMs));
    const qint64 sent = server.requestsTo(QStringLiteral("cloud/bootstrap")).last().body.size();
    const std::chrono::milliseconds answerWait = uploadLimits->responseHeadFor(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.lastDelay() == answerWait; }, kWaitGuardMs));
    const qint64 downBefore = slow.bytesDown();
    // Late past the wait for a slow server too: the answer counts as lost.
    clock.step(answerWait + 1s);
    clock.step(uploadLimits->slowAnswerWait + 1s);
    ASSERT_FALSE(runToEnd(std::move(uploading)));
    server.setRequestObserver({});

    EXPECT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    EXPECT_TRUE(dialogs->unconfirmedQuestions.isEmpty()) << qPrintable(dialogs->unconfirmedQuestions.join("|"));
    QStringList copies = copiesNamed(QStringLiteral("Mine"));
    ASSERT_TRUE(copies.removeOne(QStringLiteral("db_-other")));
    ASSERT_EQ(copies.size(), 1) << qPrintable(copies.join(","));
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), copies.at(0));
    EXPECT_EQ(count(QStringLiteral("cloud/bootstrap")), 1);
    EXPECT_GE(count(QStringLiteral("cloud/dump")), 1);
    // The foreign copy's rows alone are some 9 MiB of JSON.
    EXPECT_LT(slow.bytesDown() - downBefore, 3 * 1024 * 1024);
}

// A database of some MiB to a server that works on it longer than the plain
// answer limit: the wait for the answer grows with what was sent, the
// upload finishes, and the gate shows its progress as it goes.
TEST_F(DbGateCloudUploadTest, ALargeUploadToASlowServerFinishesWithItsProgress) {
    runSql(dbFile, gateUploadManyRowsSql(12000));
    CloudHttpLimits limits = CloudHttpLimits::uniform(5s);
    limits.responseHeadPerMiB = 5s;
    uploadLimits = limits;
    makeState();
    // The server's work on the upload takes longer than the plain limit.
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(6000));

    QList<DbGateCloud::Transfer> seen;
    QObject::connect(&cloud(), &DbGateCloud::transfersChanged, &cloud(), [&] {
        for (const DbGateCloud::Transfer& t : cloud().transfers()) seen << t;
    });
    QElapsedTimer took;
    took.start();
    ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
    ASSERT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    ASSERT_EQ(copiesNamed(QStringLiteral("Mine")).size(), 1);
    EXPECT_EQ(server.model().database(copiesNamed(QStringLiteral("Mine")).at(0))->rows["orders"].size(), 12003u);
    // Longer than every step limit.
    EXPECT_GT(took.elapsed(), 5000);

    QList<qint64> moved;
    qint64 total = 0;
    for (const DbGateCloud::Transfer& t : seen) {
        EXPECT_TRUE(t.upload);
        EXPECT_EQ(t.title, QStringLiteral("Mine"));
        if (t.done > 0 && (moved.isEmpty() || moved.last() != t.done)) moved << t.done;
        total = std::max(total, t.total);
    }
    ASSERT_GE(moved.size(), 5);
    EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end()));
    EXPECT_GT(total, 2 * 1024 * 1024);
    EXPECT_EQ(moved.last(), total);
    // The transfer is gone once the upload has ended.
    EXPECT_TRUE(cloud().transfers().isEmpty());
}

// Cancel stops the upload while its bytes move: no error dialog, a short
// message, no cloud copy, and the file stays unlinked.
TEST_F(DbGateCloudUploadTest, CancelStopsAnUploadWithoutAnErrorOrACloudCopy) {
    runSql(dbFile, gateUploadManyRowsSql(30000));
    FakeCloudThrottle slow(server.port(), 16 * 1024);
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    makeState();
    QObject::connect(&cloud(), &DbGateCloud::transfersChanged, &cloud(), [&] {
        const QList<DbGateCloud::Transfer>& running = cloud().transfers();
        if (!running.isEmpty() && running.at(0).done > 512 * 1024 && !running.at(0).cancelling)
            cloud().cancelTransfer(running.at(0).id);
    });
    ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
    EXPECT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    EXPECT_TRUE(dialogs->messages.contains(QStringLiteral("Upload cancelled.")))
        << qPrintable(dialogs->messages.join("|"));
    EXPECT_TRUE(copiesNamed(QStringLiteral("Mine")).isEmpty());
    EXPECT_FALSE(metaOf(dbFile, QStringLiteral("cloud_db_name")).has_value());
    EXPECT_TRUE(cloud().transfers().isEmpty());
    EXPECT_FALSE(cloud().cloudBusy());
}

// Cancel pressed once the whole body is at the server, through a slow link
// and a server that answers late, cannot stop the upload: the answer is
// awaited from the moment the body went out, the database is linked, and
// the user is told the cancel came too late, never left without a word.
TEST_F(DbGateCloudUploadTest, ACancelTooLateToStopAnUploadSaysTheDatabaseWasLinked) {
    runSql(dbFile, gateUploadManyRowsSql(3000));
    FakeCloudThrottle slow(server.port(), 16 * 1024);
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    makeState();
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(1500));
    server.setRequestObserver([this](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/bootstrap")) return;
        const QList<DbGateCloud::Transfer>& running = cloud().transfers();
        if (!running.isEmpty()) cloud().cancelTransfer(running.at(0).id);
    });
    ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
    server.setRequestObserver({});
    EXPECT_TRUE(dialogs->cloudErrors.isEmpty()) << qPrintable(dialogs->cloudErrors.join("|"));
    EXPECT_TRUE(dialogs->messages.contains(
        QStringLiteral("Cancel came too late: the database was already uploaded; linked.")))
        << qPrintable(dialogs->messages.join("|"));
    const QStringList copies = copiesNamed(QStringLiteral("Mine"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), copies.at(0));
}

// The catalogue's cloud side without a keyring service: its error says so
// in plain words.
TEST_F(DbGateCloudUploadTest, TheCatalogueSaysPlainlyThatNoKeyringServiceRuns) {
    credentials.failAs(CredentialStoreError::Kind::unavailable, QStringLiteral("Credential store failure (7): Unknown error"));
    ASSERT_FALSE(runToEnd(cloud().loadCloudList()));
    ASSERT_TRUE(cloud().cloudError().has_value());
    EXPECT_TRUE(cloud().cloudError()->contains(CredentialStoreError::unavailableText())) << qPrintable(*cloud().cloudError());
    EXPECT_FALSE(cloud().cloudError()->contains(QStringLiteral("Unknown error")));
    credentials.heal();
}

// A download of a large cloud database over a slow link shows how much has
// come as it comes, and ends with the file built.
TEST_F(DbGateCloudUploadTest, ALargeDownloadOverASlowLinkShowsItsProgress) {
    runSql(dbFile, gateUploadManyRowsSql(25000));
    const auto published = publish(std::nullopt, true, QStringLiteral("Big"));
    ASSERT_TRUE(published.value) << qPrintable(failureText(published.error));
    FakeCloudThrottle slow(server.port(), 32 * 1024);
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    makeState();

    QList<qint64> moved;
    QObject::connect(&cloud(), &DbGateCloud::transfersChanged, &cloud(), [&] {
        for (const DbGateCloud::Transfer& t : cloud().transfers()) {
            EXPECT_FALSE(t.upload);
            EXPECT_EQ(t.title, QStringLiteral("Big copy"));
            if (t.done > 0 && (moved.isEmpty() || moved.last() != t.done)) moved << t.done;
        }
    });
    ASSERT_FALSE(runToEnd(cloud().downloadCloudDb(published.value->dbName, QStringLiteral("Big copy"))));
    ASSERT_FALSE(cloud().cloudError()) << qPrintable(*cloud().cloudError());
    ASSERT_GE(moved.size(), 5);
    EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end()));
    EXPECT_GT(moved.last(), 4 * 1024 * 1024);
    EXPECT_TRUE(cloud().transfers().isEmpty());
    bool listed = false;
    for (const DbEntry& e : state().entries()) listed |= e.name() == QStringLiteral("Big copy");
    EXPECT_TRUE(listed);
}

// The question after a lost upload answer names the cloud databases by
// their titles, as the cards do; the cloud name comes in only to tell
// copies of the same title apart.
TEST(UnconfirmedCloudUploadsTest, AQuestionNamesDatabasesByTheirTitles) {
    const auto info = [](const char* name, const char* title) {
        CloudDbInfo made;
        made.dbName = QLatin1String(name);
        made.displayName = QLatin1String(title);
        return made;
    };
    const struct {
        const char* name;
        QList<CloudDbInfo> candidates;
        QStringList labels;
    } cases[] = {
        {"one", {info("db_5", "Clinic")}, {"Clinic"}},
        {"titles apart", {info("db_5", "Clinic"), info("db_6", " Stock ")}, {"Clinic", "Stock"}},
        {"titles repeated",
         {info("db_5", "Notes"), info("db_6", "Clinic"), info("db_7", "Notes")},
         {"Notes (copy db_5)", "Clinic", "Notes (copy db_7)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnconfirmedCloudUploads::labels(c.candidates, QStringLiteral("copy %1")), c.labels);
    }
}

// The answer to an upload is lost and no new copy can tell whether it is the
// upload's (their app_meta cannot be read): the user is asked. "Not now"
// stops a second upload without making anything; only "Upload a new copy"
// makes one more cloud database.
TEST_F(DbGateCloudUploadTest, AfterALostAnswerOnlyAnExplicitChoiceMakesANewCopy) {
    const struct {
        const char* name;
        std::optional<int> choice;
        int bootstraps;
        int copies;
    } cases[] = {
        {"not now", std::nullopt, 1, 1},
        {"a new copy", DbGateDialogs::kUploadNewCopy, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int copiesBefore = int(copiesNamed(QStringLiteral("Mine")).size());
        UnconfirmedCloudUploads(prefs).clear(dbFile);
        server.clearRequests();
        dialogs->unconfirmedQuestions.clear();
        dialogs->cloudErrors.clear();
        dialogs->messages.clear();
        uploadLimits = CloudHttpLimits::uniform(1s);
        makeState();
        server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(6000));
        server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(502, "<html>bad gateway</html>").keep());
        dialogs->unconfirmedChoice = std::nullopt;
        ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
        ASSERT_EQ(dialogs->unconfirmedQuestions.size(), 1);
        EXPECT_EQ(dialogs->unconfirmedQuestions.at(0), QStringLiteral("Mine:Mine"));
        ASSERT_EQ(dialogs->cloudErrors.size(), 1) << "the lost answer is not explained";
        ASSERT_EQ(copiesNamed(QStringLiteral("Mine")).size(), copiesBefore + 1);

        // The server answers at once from now on.
        server.clearFault(QStringLiteral("cloud/bootstrap"));
        dialogs->unconfirmedChoice = c.choice;
        ASSERT_FALSE(runToEnd(cloud().uploadDbToCloud(entry())));
        EXPECT_EQ(dialogs->unconfirmedQuestions.size(), 2);
        EXPECT_EQ(count(QStringLiteral("cloud/bootstrap")), c.bootstraps);
        EXPECT_EQ(copiesNamed(QStringLiteral("Mine")).size(), copiesBefore + c.copies);
        if (!c.choice) {
            EXPECT_EQ(dialogs->messages.size(), 1) << qPrintable(dialogs->messages.join('|'));
            EXPECT_TRUE(UnconfirmedCloudUploads(prefs).read(dbFile).has_value()) << "the question is gone";
        }
        server.clearFault(QStringLiteral("cloud/dump"));
    }
}
