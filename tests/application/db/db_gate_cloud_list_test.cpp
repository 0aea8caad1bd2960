/*
 * Drives refreshes of the cloud list and checks what they publish: the list, the error, the
 * failure count and the time of the next refresh. A refresh starts with the ping, signs in unless
 * it still has a usable token, and then asks for the list. Tests stop it at one step by setting a
 * fault on that route of the fake server; a fault serves one request unless keep() makes it stay.
 * Time comes from the fixture's now, so delays and token age are tested by moving now instead of
 * waiting.
 */
#include "db_gate_cloud_fixture.h"
#include "support/wait_guard.h"

namespace {

// The body goes out as given, so a case can also send something that is not JSON under a JSON
// content type.
FakeCloudFault gateJsonAnswer(int status, const char* body) {
    return FakeCloudFault::answer(status, QByteArray(body), "application/json");
}

}  // namespace

class DbGateCloudListTest : public DbGateCloudFixture {
protected:
    // Passes for a refused refresh too, since refusals end up in cloudError() and not in what
    // runToEnd returns. The ASSERT leaves only this helper, so a test goes on after it.
    void refresh() { ASSERT_FALSE(runToEnd(cloud().loadCloudList())); }
    // The planned time is dereferenced without a check, so a refresh must have set it before this
    // is called.
    qint64 secondsToNext() const { return now.secsTo(*m_state->cloud().cloudNextRefreshAt()); }
    QStringList names() {
        QStringList out;
        for (const CloudDbInfo& info : cloud().cloudDbs()) out << info.dbName + QLatin1Char('/') + info.displayName;
        return out;
    }
    // For tests that create databases on the server and care about which ones are listed, not in
    // what order.
    QStringList sortedNames() {
        QStringList out = names();
        out.sort();
        return out;
    }
};

TEST_F(DbGateCloudListTest, FailuresBackOffUpTo120SecondsAndOneSuccessResetsTheDelay) {
    refresh();
    ASSERT_EQ(names(), QStringList{QStringLiteral("shop/Shop")});
    server.setFault(QStringLiteral("cloud/list"), gateJsonAnswer(500, R"({"error":"database offline"})").keep());
    // The delay doubles from 8 seconds and is capped: the fifth failure would give 8 * 16 = 128
    // and gets 120. Nine failures are needed to pass the cap of the counter, which is 8.
    const QList<qint64> delays{8, 16, 32, 64, 120, 120, 120, 120, 120};
    for (int i = 0; i < delays.size(); ++i) {
        refresh();
        EXPECT_EQ(cloud().cloudError(), QStringLiteral("database offline"));
        // The ninth pass has i = 8, so min(9, 8) expects the counter to stay at 8.
        EXPECT_EQ(cloud().cloudFailureCount(), std::min(i + 1, 8));
        // Nothing in this loop moves now, so the difference is the whole delay of this failure.
        EXPECT_EQ(secondsToNext(), delays[i]) << "failure " << i + 1;
        // The last good list stays.
        EXPECT_EQ(names(), QStringList{QStringLiteral("shop/Shop")});
    }
    server.clearFault(QStringLiteral("cloud/list"));
    refresh();
    EXPECT_FALSE(cloud().cloudError());
    EXPECT_EQ(cloud().cloudFailureCount(), 0);
    // A success plans the next refresh after 8 seconds, the same delay as after the first failure.
    EXPECT_EQ(secondsToNext(), 8);
}

// The next refresh is planned 8 seconds after the list has been answered, not after the tick. The
// tick at 0 ends at second 1 and plans second 9, so the tick at 8 comes too early and the one at
// 16 refreshes again.
TEST_F(DbGateCloudListTest, TheTickRefreshesOnEverySecondTickWhileRefreshesSucceed) {
    // Each list request takes a second of the test's clock.
    server.setRequestObserver([this](const FakeCloudRequest& r) {
        if (r.path == QLatin1String("cloud/list")) now = now.addSecs(1);
    });
    QList<int> listsAfterTick;
    const QDateTime start = now;
    for (int tick = 0; tick < 6; ++tick) {
        // Set from start and not from the last value, so the seconds added by the observer do not
        // pile up.
        now = start.addSecs(8 * tick);
        cloud().refreshTick();
        ASSERT_TRUE(waitIdle());
        // A refresh sends one ping, so the number of pings is the number of refreshes so far.
        listsAfterTick << count(QStringLiteral("ping"));
    }
    EXPECT_EQ(listsAfterTick, (QList<int>{1, 1, 2, 2, 3, 3}));
}

TEST_F(DbGateCloudListTest, TheTickWaitsForTheLocalListAndTheBackOffTime) {
    server.setFault(QStringLiteral("ping"), gateJsonAnswer(502, R"({"error":"gateway"})"));
    refresh();
    ASSERT_EQ(secondsToNext(), 8);
    server.clearRequests();
    // One second before the planned time: the tick must not even start a refresh.
    now = now.addSecs(7);
    cloud().refreshTick();
    EXPECT_FALSE(cloud().cloudBusy());
    EXPECT_EQ(count(QStringLiteral("ping")), 0);
    // Exactly 8 seconds have passed, and the planned moment itself already counts as due.
    now = now.addSecs(1);
    cloud().refreshTick();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(count(QStringLiteral("ping")), 1);
    // The ping fault was used up by the first refresh, so this one succeeds and clears the error.
    EXPECT_FALSE(cloud().cloudError());
}

// A list reply sent with status 200 and the entries that must come out of it; an empty want means
// an empty list without an error.
struct GateListReplyCase {
    const char* name;
    const char* body;
    QStringList want;  // name/display of each entry
};

class DbGateCloudListReplyTest : public DbGateCloudListTest, public ::testing::WithParamInterface<GateListReplyCase> {};

TEST_P(DbGateCloudListReplyTest, ReadsTheListOfAnyShape) {
    server.setFault(QStringLiteral("cloud/list"), gateJsonAnswer(200, GetParam().body));
    refresh();
    EXPECT_FALSE(cloud().cloudError()) << qPrintable(cloud().cloudError().value_or(""));
    EXPECT_EQ(names(), GetParam().want);
    EXPECT_EQ(cloud().cloudFailureCount(), 0);
}

// A bare string or number is taken as a name, while null and empty names are dropped. A blank
// display name becomes "Cloud database". Names that repeat are kept, so 7 gives two entries, and
// an item with an error of its own is still listed. A "dbs" that is absent or no list gives an
// empty list.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DbGateCloudListReplyTest,
    ::testing::Values(
        GateListReplyCase{"mix",
                          R"({"dbs":["a","",null,{"db_name":""},{"db_name":"b","display_name":"  "}]})",
                          {QStringLiteral("a/Cloud database"), QStringLiteral("b/Cloud database")}},
        GateListReplyCase{"noDbs", R"({"ok":true})", {}},
        GateListReplyCase{"dbsNotAList", R"({"dbs":{"db_name":"a"}})", {}},
        GateListReplyCase{"numbersAndDuplicates",
                          R"({"dbs":[7,{"db_name":7,"display_name":"Seven","cloud_instance_uid":" u "},)"
                          R"({"db_name":"c","error":"broken"}]})",
                          {QStringLiteral("7/Cloud database"), QStringLiteral("7/Seven"),
                           QStringLiteral("c/Cloud database")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbGateCloudListTest, ListItemsKeepTheirUidAndError) {
    // The spaces around the uid must be trimmed, and the error belongs to the item, not to the
    // refresh.
    server.setFault(QStringLiteral("cloud/list"),
                    gateJsonAnswer(200, R"({"dbs":[{"db_name":"c","cloud_instance_uid":" u1 ","error":"broken"}]})"));
    refresh();
    ASSERT_EQ(cloud().cloudDbs().size(), 1);
    EXPECT_EQ(cloud().cloudDbs()[0].cloudInstanceUid, QStringLiteral("u1"));
    EXPECT_EQ(cloud().cloudDbs()[0].error, QStringLiteral("broken"));
}

TEST_F(DbGateCloudListTest, AnUnauthorizedListSignsInOnceMoreAndFailsOnTheSecondRefusal) {
    refresh();
    ASSERT_EQ(count(QStringLiteral("auth/login")), 1);
    // Clears the first sign-in from the record, so the counts below cover one refresh.
    server.clearRequests();
    // Once: a new sign-in, the list again, success.
    server.setFault(QStringLiteral("cloud/list"), gateJsonAnswer(401, R"({"error":"UnAuthorized"})"));
    refresh();
    EXPECT_FALSE(cloud().cloudError());
    EXPECT_EQ(count(QStringLiteral("auth/login")), 1);
    // The refused request and its repetition with the new token.
    EXPECT_EQ(count(QStringLiteral("cloud/list")), 2);
    // Twice: the refresh fails.
    server.clearRequests();
    // With keep() the repeated request is refused as well. The counts show that the refresh then
    // gives up instead of signing in again and again.
    server.setFault(QStringLiteral("cloud/list"), gateJsonAnswer(401, R"({"error":"unauthorized"})").keep());
    refresh();
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Could not authorize in cloud. Check connection settings."));
    EXPECT_EQ(count(QStringLiteral("auth/login")), 1);
    EXPECT_EQ(count(QStringLiteral("cloud/list")), 2);
}

// A ping reply and the text the user must see for it.
struct GatePingCase {
    const char* name;
    int status;
    const char* body;
    const char* want;
};

class DbGateCloudPingTest : public DbGateCloudListTest, public ::testing::WithParamInterface<GatePingCase> {};

TEST_P(DbGateCloudPingTest, APingRefusalGivesItsText) {
    server.setFault(QStringLiteral("ping"), gateJsonAnswer(GetParam().status, GetParam().body));
    refresh();
    EXPECT_EQ(cloud().cloudError(), QString::fromUtf8(GetParam().want));
    // The ping comes before the sign-in, so a refusal there must keep the credentials from being
    // sent.
    EXPECT_EQ(count(QStringLiteral("auth/login")), 0);
    EXPECT_EQ(cloud().cloudFailureCount(), 1);
}

// Status 200 is not enough: without a true "ok" the ping fails. The storage code is recognized
// despite its spaces and capitals, and a server text is shown trimmed. A body that is not JSON
// gets a text of its own.
INSTANTIATE_TEST_SUITE_P(
    Replies, DbGateCloudPingTest,
    ::testing::Values(GatePingCase{"noOk", 200, R"({})", "Unknown cloud connection error."},
                      GatePingCase{"okFalse", 200, R"({"ok":false})", "Unknown cloud connection error."},
                      GatePingCase{"unauthorized", 401, R"({"error":"unauthorized"})",
                                   "Invalid API key or API access is disabled."},
                      GatePingCase{"storageCode", 200, R"({"code":" Cloud_Storage_Limit_Reached "})",
                                   "Cloud storage limit reached. Delete unused cloud databases or contact support."},
                      GatePingCase{"serverText", 503, R"({"error":" maintenance window "})", "maintenance window"},
                      GatePingCase{"notJson", 502, "<html>bad gateway</html>", "FormatException: Unexpected reply: not JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbGateCloudListTest, AWrongApiKeyIsRefusedAtThePing) {
    // No fault is set here; the fake server itself refuses the key.
    setCredential(CredentialStore::kCloudApiKey, QStringLiteral("other-key"));
    refresh();
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Invalid API key or API access is disabled."));
}

TEST_F(DbGateCloudListTest, IncompleteSettingsSendNothingAndLeaveTheShownStateAlone) {
    // A failure comes first, so that there is an error, a count and a planned time that the later
    // refresh could disturb.
    server.setFault(QStringLiteral("ping"), gateJsonAnswer(500, R"({"error":"first"})"));
    refresh();
    ASSERT_EQ(cloud().cloudError(), QStringLiteral("first"));
    const QDateTime next = *cloud().cloudNextRefreshAt();
    server.clearRequests();
    // An e-mail of spaces counts as not filled in.
    prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("  "));
    refresh();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("first"));
    EXPECT_EQ(cloud().cloudFailureCount(), 1);
    EXPECT_EQ(*cloud().cloudNextRefreshAt(), next);
}

// The cards read these two facts: the list counts as loaded only once a
// refresh brought one, and kept through later failures; a refresh without
// settings marks the cloud as not connected until settings are back.
TEST_F(DbGateCloudListTest, TheListCountsAsLoadedOnlyOnceARefreshBroughtOne) {
    // A refused ping is a failure with settings in place: no list yet, but not "not connected"
    // either.
    server.setFault(QStringLiteral("ping"), gateJsonAnswer(500, R"({"error":"first"})"));
    refresh();
    EXPECT_FALSE(cloud().cloudListLoaded());
    EXPECT_FALSE(cloud().cloudNotConnected());
    refresh();
    EXPECT_TRUE(cloud().cloudListLoaded());
    server.setFault(QStringLiteral("cloud/list"), gateJsonAnswer(500, R"({"error":"database offline"})"));
    refresh();
    ASSERT_EQ(cloud().cloudError(), QStringLiteral("database offline"));
    EXPECT_TRUE(cloud().cloudListLoaded());

    const QString email = prefs.getString(QStringLiteral("cloud_email")).value_or(QString());
    // Putting back an empty e-mail would not restore the settings, and the last checks depend on
    // that.
    ASSERT_FALSE(email.isEmpty());
    prefs.setString(QStringLiteral("cloud_email"), QString());
    refresh();
    EXPECT_TRUE(cloud().cloudNotConnected());
    prefs.setString(QStringLiteral("cloud_email"), email);
    refresh();
    EXPECT_FALSE(cloud().cloudNotConnected());
    EXPECT_FALSE(cloud().cloudError());
}

TEST_F(DbGateCloudListTest, TheTokenIsReusedFor20MinutesWhileTheSettingsStayTheSame) {
    refresh();
    // 1199 seconds after the sign-in the token is still used; one second later, at 1200, it is
    // not.
    now = now.addSecs(19 * 60 + 59);
    refresh();
    EXPECT_EQ(count(QStringLiteral("auth/login")), 1);
    now = now.addSecs(1);
    refresh();
    EXPECT_EQ(count(QStringLiteral("auth/login")), 2);
    // Another password: a new sign-in (refused here).
    setCredential(CredentialStore::kCloudPass, QStringLiteral("changed"));
    // The token from the last refresh has not aged at all, so the changed password alone causes
    // this sign-in.
    refresh();
    EXPECT_EQ(count(QStringLiteral("auth/login")), 3);
    EXPECT_EQ(cloud().cloudError(), QStringLiteral("Invalid username or password."));
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/login")).last().json()["password"], "changed");
}

TEST_F(DbGateCloudListTest, TheDeviceIsTouchedOnlyWithAStoredServerDeviceId) {
    refresh();
    EXPECT_EQ(count(QStringLiteral("cloud/device_touch")), 0);
    EXPECT_EQ(count(QStringLiteral("cloud/device_register")), 0);
    // The id is stored as text and must be sent as the number 5.
    prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("5"));
    refresh();
    ASSERT_EQ(count(QStringLiteral("cloud/device_touch")), 1);
    const FakeCloudJson body = server.requestsTo(QStringLiteral("cloud/device_touch")).last().json();
    EXPECT_EQ(body["device_id"], 5);
    EXPECT_EQ(QString::fromStdString(body["install_id"].get<std::string>()),
              prefs.getString(CloudDeviceIdentity::kInstallIdKey).value_or("-"));
    // A failing touch does not stop the refresh.
    server.setFault(QStringLiteral("cloud/device_touch"), gateJsonAnswer(500, R"({"error":"x"})"));
    refresh();
    EXPECT_FALSE(cloud().cloudError());
}

TEST_F(DbGateCloudListTest, OnlyTheLatestOfOverlappingRefreshesSetsTheList) {
    refresh();
    // Holds one list request; the newer refresh below gets its answer at once.
    server.setFault(QStringLiteral("cloud/list"), FakeCloudFault::held());
    auto older = cloud().loadCloudList();
    // The older refresh must have reached the server before the newer one starts, otherwise they
    // would not overlap in this order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
    server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("fresh"), QStringLiteral("Fresh"));
    refresh();
    EXPECT_EQ(sortedNames(), (QStringList{QStringLiteral("fresh/Fresh"), QStringLiteral("shop/Shop")}));
    // The newer refresh is done, but the older one still waits for its answer and keeps the gate
    // busy.
    EXPECT_TRUE(cloud().cloudBusy());
    // The held answer, made now, holds a database the newer list did not.
    server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("late"), QStringLiteral("Late"));
    ASSERT_EQ(server.releaseHeld(QStringLiteral("cloud/list")), 1);
    ASSERT_TRUE(waitIdle());
    // Had the older refresh set the list, "late/Late" would be in it.
    EXPECT_EQ(sortedNames(), (QStringList{QStringLiteral("fresh/Fresh"), QStringLiteral("shop/Shop")}));
}
