/*
 * Drives the builder's cloud edit controller against a simulated server and compares its
 * maintenance switch, status line and ping timer with what the server's model holds. A fixture
 * test builds the controller with make(), refreshes it so that it knows the current state, then
 * switches, pings or injects a fault. The outcome is read from state(), the collected messages and
 * the server's request log. Controller and test share the same database handle, preferences and
 * credentials, so a test changes the controller's world by changing those. The last test needs no
 * fixture and checks the static text helpers.
 */
#include "application/builder/builder_cloud_edit_controller.h"
#include "application/db/db_session_provider.h"
#include "support/cloud/cloud_publish_fixture.h"
#include "support/wait_guard.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using builder::BuilderCloudEditController;

// The cloud edit mode of the fixture's database (linked to the cloud
// database "shop" of Ann's account) as this device, beside a second device
// of the same account that the test drives through the server's model.
class BuilderCloudEditTest : public CloudPublishFixture {
public:
    void SetUp() override {
        CloudPublishFixture::SetUp();
        // The link to the cloud database is nothing more than this row, and the NotLinked and
        // NotListed cases work by deleting or changing it.
        runSql(dbFile, QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
        db = SqliteDb::openEncrypted(dbFile);
        // The session wraps the same handle as `db`, so a statement run through `db` changes what
        // the controller reads.
        sessions.set(std::make_shared<DbSession>(dbFile, 1, db, QStringLiteral("Mine")));
        userId = server.model().account(QStringLiteral("ann@example.org"))->userId;
        otherDevice = server.model().registerDevice(userId, QStringLiteral("install-other"));
    }
    void TearDown() override {
        // The controller goes first because it holds pointers to the session provider, preferences
        // and credentials. The session is then dropped before the handle it shares is disposed.
        controller.reset();
        sessions.set(nullptr);
        db->dispose();
    }

    // Has to run before refresh(), setMode() or state(), which dereference `controller` without a
    // check.
    BuilderCloudEditController& make(std::chrono::milliseconds limit = 20s) {
        BuilderCloudEditController::Environment env;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        env.limits = CloudHttpLimits::uniform(limit);
        // Publishing keeps at least 20 s: make(1500ms) gives ordinary requests 1.5 s but max(1500
        // ms, 20 s) = 20 s here. The explicit type is needed because std::max takes two values of
        // one type, and `20s` is counted in seconds.
        env.publishLimits = CloudHttpLimits::uniform(std::max<std::chrono::milliseconds>(limit, 20s));
        controller = std::make_unique<BuilderCloudEditController>(env);
        // Messages are kept in order of arrival, and several tests compare the whole list, so an
        // unexpected extra message fails them too.
        QObject::connect(controller.get(), &BuilderCloudEditController::message,
                         [this](const QString& text) { messages << text; });
        return *controller;
    }
    // A refused sign-in also has to pass this assertion, so such errors must surface in the status
    // rather than in the result of runToEnd(). A failed assertion leaves only this helper, and the
    // calling test goes on.
    void refresh() { ASSERT_FALSE(runToEnd(controller->refreshCloudMaintenanceState())); }
    void setMode(bool enabled) { ASSERT_FALSE(runToEnd(controller->setMaintenanceMode(enabled))); }

    void setPassword(const QString& password) { setCredential(CredentialStore::kCloudPass, password); }
    void forgetEmail() { prefs.remove(QStringLiteral("cloud_email")); }
    // Sets the lock directly in the model, so nothing is added to the request log.
    void holdAsOtherDevice(const QString& reason) {
        FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"));
        shop->maintenance = true;
        shop->maintenanceDeviceId = otherDevice;
        shop->maintenanceReason = reason;
        // Expiry is counted on the model's own clock, the one that advanceClock() moves, so the
        // lock is good for one full term from now.
        shop->maintenanceExpiresAt = server.model().now() + server.model().maintenanceTtlMs;
    }
    int maintenanceRequests(const char* note) const {
        int count = 0;
        // The default value lets a body without a note count as an empty one, which matches no
        // note the tests ask for.
        for (const FakeCloudRequest& r : server.requestsTo(QStringLiteral("cloud/maintenance")))
            count += r.json().value("note", std::string()) == note;
        return count;
    }
    // Folds four values into one string so that a single comparison covers them all. An absent
    // value prints as "-", which keeps an unknown switch (on=-) apart from one that is off
    // (on=no).
    QString state() const {
        const BuilderCloudEditController& c = *controller;
        return QStringLiteral("name=%1 on=%2 status=%3 ping=%4")
            .arg(c.cloudDbName().value_or(QStringLiteral("-")),
                 c.maintenanceEnabled() ? (*c.maintenanceEnabled() ? QStringLiteral("yes") : QStringLiteral("no"))
                                        : QStringLiteral("-"),
                 c.maintenanceStatus().value_or(QStringLiteral("-")),
                 c.pingTimerActive() ? QStringLiteral("on") : QStringLiteral("off"));
    }

    std::shared_ptr<SqliteDb> db;
    DbSessionProvider sessions;
    std::unique_ptr<BuilderCloudEditController> controller;
    QStringList messages;
    qint64 userId = 0;
    qint64 otherDevice = 0;
};

// `arrange` receives the fixture itself, since a case may have to change the database, the
// server's model or the stored credentials.
struct RefreshCase {
    const char* name;
    std::function<void(BuilderCloudEditTest&)> arrange;
    const char* expected;
};

class BuilderCloudEditRefreshTest : public BuilderCloudEditTest, public ::testing::WithParamInterface<RefreshCase> {
};

TEST_P(BuilderCloudEditRefreshTest, ShowsTheStateOfTheSwitch) {
    make();
    // Arranging after make() means the expected strings hold only if the controller reads the link
    // and settings at refresh time. With a name remembered from construction, NotLinked would
    // still print name=shop.
    GetParam().arrange(*this);
    refresh();
    EXPECT_EQ(state(), QLatin1String(GetParam().expected));
}

// This device holds the maintenance in none of these cases, hence ping=off throughout. A failed or
// inconclusive refresh leaves the switch unknown instead of off. "Schema_UPDATE" is recognised
// despite its mixed case, and a reason of blanks drops the parentheses altogether.
INSTANTIATE_TEST_SUITE_P(
    States, BuilderCloudEditRefreshTest,
    ::testing::Values(
        RefreshCase{"NotLinked",
                    [](BuilderCloudEditTest& t) {
                        t.db->connection()->execute(QStringLiteral("DELETE FROM app_meta WHERE key='cloud_db_name';"));
                    },
                    "name=- on=- status=- ping=off"},
        RefreshCase{"Off", [](BuilderCloudEditTest&) {}, "name=shop on=no status=Maintenance disabled. ping=off"},
        RefreshCase{"NotListed",
                    [](BuilderCloudEditTest& t) {
                        t.db->connection()->execute(
                            QStringLiteral("UPDATE app_meta SET value='ghost' WHERE key='cloud_db_name';"));
                    },
                    "name=ghost on=- status=Could not determine maintenance status. ping=off"},
        RefreshCase{"HeldElsewhereWithReason",
                    [](BuilderCloudEditTest& t) { t.holdAsOtherDevice(QStringLiteral("Schema_UPDATE")); },
                    "name=shop on=yes status=Maintenance enabled on another device (Structure update in progress). "
                    "ping=off"},
        RefreshCase{"HeldElsewhereBlankReason",
                    [](BuilderCloudEditTest& t) { t.holdAsOtherDevice(QStringLiteral("   ")); },
                    "name=shop on=yes status=Maintenance enabled on another device. ping=off"},
        RefreshCase{"SignInRefused",
                    [](BuilderCloudEditTest& t) { t.setPassword(QStringLiteral("wrong")); },
                    "name=shop on=- status=Cloud error: Exception: invalid credentials ping=off"},
        RefreshCase{"NoSettings", [](BuilderCloudEditTest& t) { t.forgetEmail(); },
                    "name=shop on=- status=Cloud error: Exception: Fill cloud settings. ping=off"}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// Switching on takes the maintenance for this device and starts the ping;
// switching off uploads the structure inside the publisher's own bracket
// and releases it.
TEST_F(BuilderCloudEditTest, OnHoldsTheMaintenanceHereAndOffUploadsAndReleasesIt) {
    make();
    refresh();
    setMode(true);
    EXPECT_EQ(state(), "name=shop on=yes status=Maintenance enabled on this device. ping=on");
    EXPECT_EQ(server.model().database(QStringLiteral("shop"))->maintenanceReason, "schema_update");
    EXPECT_EQ(messages, QStringList{"Maintenance mode enabled."});
    EXPECT_FALSE(controller->maintenanceToggling());

    // Emptying the log here makes the counts below concern the switching off alone.
    server.clearRequests();
    setMode(false);
    EXPECT_EQ(state(), "name=shop on=no status=Maintenance disabled. ping=off");
    // Only the last message is compared because the one from switching on is still in the list.
    EXPECT_EQ(messages.last(), "Structure uploaded to cloud, maintenance mode disabled.");
    // Held here already: no acquisition; the publish brackets the bootstrap.
    EXPECT_EQ(maintenanceRequests("schema_update"), 0);
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    EXPECT_EQ(lastBody(QStringLiteral("cloud/bootstrap")).value("structure_only", false), true);
    EXPECT_EQ(server.model().database(QStringLiteral("shop"))->schemaVersion, 2);
}

TEST_F(BuilderCloudEditTest, SwitchingOffWhileAnotherDeviceHoldsItIsRefusedWithoutPublishing) {
    make();
    holdAsOtherDevice(QStringLiteral("schema_update"));
    refresh();
    server.clearRequests();
    setMode(false);
    // Switching off needs the maintenance for the upload. As it is not held here, one acquisition
    // is sent, where the previous test expects none, and its refusal ends the change before any
    // bootstrap.
    EXPECT_EQ(maintenanceRequests("schema_update"), 1);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty());
    EXPECT_EQ(messages, QStringList{"Could not switch maintenance mode: Exception: maintenance held by another device"});
    EXPECT_FALSE(controller->maintenanceToggling());
    EXPECT_EQ(server.model().database(QStringLiteral("shop"))->maintenanceDeviceId, otherDevice);
}

TEST_F(BuilderCloudEditTest, ABootstrapMaintenanceErrorGivesExactlyOneToggleAndOneMorePublish) {
    make();
    refresh();
    // Holding the maintenance first matters for the count: switching off then acquires nothing by
    // itself, so the one acquisition found below belongs to the retry.
    setMode(true);
    server.clearRequests();
    // The fault serves a single request. The first bootstrap gets the 409, the controller takes
    // the maintenance again, and the second bootstrap reaches the model, which makes two in all.
    server.setFault(QStringLiteral("cloud/bootstrap"),
                    FakeCloudFault::answer(409, R"({"ok":false,"error":"ENABLE maintenance mode before BOOTSTRAP"})",
                                           "application/json"));
    setMode(false);
    EXPECT_EQ(maintenanceRequests("schema_update"), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 2);
    EXPECT_EQ(messages.last(), "Structure uploaded to cloud, maintenance mode disabled.");
    EXPECT_EQ(state(), "name=shop on=no status=Maintenance disabled. ping=off");
}

TEST_F(BuilderCloudEditTest, AStoredDeviceIdOfZeroIsNeverReplacedAndStopsTheSwitch) {
    // "0" counts as a stored id, so the refresh does not register the device, yet it is not usable
    // for holding the maintenance.
    prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("0"));
    make();
    refresh();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("cloud/device_register")).isEmpty());
    EXPECT_EQ(controller->cloudDeviceId(), 0);
    server.clearRequests();
    setMode(true);
    // The refusal is decided locally: not even a sign-in goes out.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(messages,
              QStringList{"Device ID was not received for the cloud DB. Open Cloud and reconnect the account."});
}

// A server that never answers ends the change with its failure once the
// limits run out, and the switch is enabled again.
TEST_F(BuilderCloudEditTest, AHangingServerEndsTheChangeWithATimeout) {
    make(1500ms);
    refresh();
    // The refresh has already succeeded, so the error seen below comes from the switch. keep()
    // leaves the fault in place for later sign-ins as well.
    server.setFault(QStringLiteral("auth/login"), FakeCloudFault::silent().keep());
    setMode(true);
    EXPECT_EQ(messages, QStringList{"Could not switch maintenance mode: Exception: Server response timeout"});
    EXPECT_FALSE(controller->maintenanceToggling());
    EXPECT_EQ(controller->maintenanceStatus(), "Cloud error: Exception: Server response timeout");
}

// While a ping waits for a slow server, the timer's ticks do not start
// another one; once it ends, the next tick pings again.
TEST_F(BuilderCloudEditTest, PingTicksDoNotPileUpBehindASlowServer) {
    make(1500ms);
    refresh();
    setMode(true);
    ASSERT_TRUE(controller->pingTimerActive());
    server.clearRequests();
    server.setFault(QStringLiteral("cloud/maintenance_ping"), FakeCloudFault::silent());
    // This tick starts the one ping. The ticks in the loop come while it is still under way, with
    // events processed in between so that it can move on.
    controller->pingTick();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        controller->pingTick();
    }
    // The sign-in precedes the ping, so the test waits until the ping itself has arrived before
    // ticking against the held request.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return server.requestsTo(QStringLiteral("cloud/maintenance_ping")).size() == 1; }, kWaitGuardMs));
    controller->pingTick();
    // The held request times out at its limit; until then every tick is
    // skipped, and the first tick after it pings again.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // The count is checked before ticking. The second ping is answered normally, so one
            // more tick after it could start a third and spoil the totals below.
            if (server.requestsTo(QStringLiteral("cloud/maintenance_ping")).size() == 2) return true;
            controller->pingTick();
            return false;
        },
        kWaitGuardMs));
    // A sign-in for each ping sent, none for the ticks skipped.
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/login")).size(), 2);
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/maintenance_ping")).size(), 2);
}

TEST_F(BuilderCloudEditTest, APingThatFindsTheMaintenanceLostRefreshesAndStopsTheTimer) {
    make();
    refresh();
    setMode(true);
    ASSERT_TRUE(controller->pingTimerActive());
    // One millisecond past the term ends the hold without any other device taking it, so the
    // refresh finds the switch off.
    server.model().advanceClock(server.model().maintenanceTtlMs + 1);
    // The ping is run directly rather than through pingTick(), so the test can wait for it and for
    // the refresh it causes.
    ASSERT_FALSE(runToEnd(controller->pingMaintenanceLease()));
    EXPECT_EQ(state(), "name=shop on=no status=Maintenance disabled. ping=off");
}

TEST(BuilderCloudEditStatusTest, StatusLineAndReason) {
    struct Case {
        std::optional<bool> on;
        std::optional<qint64> owner;
        std::optional<QString> reason;
        std::optional<qint64> device;
        const char* expected;
    };
    // An unknown switch or one that is off ignores the other arguments. Owner 3 against device 3
    // is this device, 4 against 3 is another. If either id is missing the two cannot be compared,
    // and the line names no device. The reason is trimmed, and "UPDATE of the SCHEMA" shows that
    // its two key words may come in either order.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 3, "Could not determine maintenance status."},
        {false, 3, QStringLiteral("x"), 3, "Maintenance disabled."},
        {true, 3, QStringLiteral("schema_update"), 3, "Maintenance enabled on this device."},
        {true, 4, QStringLiteral(" Moving rows "), 3, "Maintenance enabled on another device (Moving rows)."},
        {true, std::nullopt, QStringLiteral("UPDATE of the SCHEMA"), 3,
         "Maintenance enabled (Structure update in progress)."},
        {true, 4, std::nullopt, std::nullopt, "Maintenance enabled."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuilderCloudEditController::statusLine(c.on, c.owner, c.reason, c.device), QLatin1String(c.expected));
    EXPECT_EQ(BuilderCloudEditController::normalizeMaintenanceReason(QStringLiteral("  ")), std::nullopt);
    // The match ignores case. It must not accept a refusal because the maintenance is held, which
    // is a different error from a bootstrap sent without it.
    EXPECT_TRUE(BuilderCloudEditController::isBootstrapMaintenanceError(
        QStringLiteral("Exception: Enable Maintenance Mode Before Bootstrap")));
    EXPECT_FALSE(BuilderCloudEditController::isBootstrapMaintenanceError(QStringLiteral("maintenance held")));
}

}  // namespace
