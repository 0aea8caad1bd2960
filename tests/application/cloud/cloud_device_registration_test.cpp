/*
 * Runs ensureDeviceRegistration against a fake cloud server and checks the returned id, the stored
 * id and the requests sent. The path under test is: sign in, touch the stored device id if it is
 * valid, register if there is none or the server no longer knows it, then store the new id. The
 * tests share the fixture's server and preferences, so whatever a step or table row depends on is
 * set again before the call, and request counts start from clearRequests.
 */
#include "application/cloud/cloud_device_identity.h"
#include "cloud_sync_service_fixture.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kRegistrationInstallId = QStringLiteral("bq-test-install");

// The device the server knows for this installation, and what the service
// holds as its id before the call: each row says what the call sends, what it
// gives and what stays stored. Ids: "known" is the one the server knows for
// this installation, "fresh" the one a new registration gave; none is null.
TEST_F(CloudSyncServiceTest, RegistrationKeepsATouchedIdAndRegistersOtherwise) {
    // Only a numeric touched of 0 leads from a touch to a new registration. An error page, a
    // missing member or a text such as "yes" proves nothing about the device, so the stored id
    // stays.
    const struct {
        const char* name;
        const char* stored;
        // A fault replaces the server's own answer to that one call. Without it the model answers,
        // and since 77 is not the id it holds for this installation, the touch reports 0.
        std::optional<FakeCloudFault> touchFault;
        std::optional<FakeCloudFault> registerFault;
        // False skips the touch, not the registration: the row with 2147483648 passes false and
        // still registers, because a stored text out of range counts as no id.
        bool touchExisting;
        int touches;
        int registers;
        const char* result;
        const char* storedAfter;
    } cases[] = {
        {"a known id is touched and kept", "known", {}, {}, true, 1, 0, "known", "known"},
        {"without touch the stored id is the answer", "77", {}, {}, false, 0, 0, "77", "77"},
        {"touched 0: a new registration", "77", {}, {}, true, 1, 1, "fresh", "fresh"},
        {"a reply without touched keeps the id",
         "77",
         FakeCloudFault::answer(200, "{\"ok\":true}", "application/json"),
         {},
         true,
         1,
         0,
         "77",
         "77"},
        {"touched not a number keeps the id",
         "77",
         FakeCloudFault::answer(200, "{\"touched\":\"yes\"}", "application/json"),
         {},
         true,
         1,
         0,
         "77",
         "77"},
        {"a touch answered with a server error page keeps the id",
         "77",
         FakeCloudFault::answer(500, "<html>down</html>"),
         {},
         true,
         1,
         0,
         "77",
         "77"},
        {"nothing stored", nullptr, {}, {}, true, 0, 1, "fresh", "fresh"},
        {"stored 0", "0", {}, {}, true, 0, 1, "fresh", "fresh"},
        {"stored abc", "abc", {}, {}, true, 0, 1, "fresh", "fresh"},
        {"stored 2^31", "2147483648", {}, {}, false, 0, 1, "fresh", "fresh"},
        {"a refused registration keeps what was stored",
         "77",
         {},
         FakeCloudFault::answer(403, "{\"error\":\"device limit\"}", "application/json"),
         true,
         1,
         1,
         nullptr,
         "77"},
        {"a device id of 2^31 is no id",
         nullptr,
         {},
         FakeCloudFault::answer(200, "{\"ok\":true,\"device_id\":2147483648}", "application/json"),
         true,
         0,
         1,
         nullptr,
         nullptr},
        {"a device id of 0 is no id",
         nullptr,
         {},
         FakeCloudFault::answer(200, "{\"ok\":true,\"device_id\":0}", "application/json"),
         true,
         0,
         1,
         nullptr,
         nullptr},
        {"a device id as text counts",
         nullptr,
         {},
         FakeCloudFault::answer(200, "{\"ok\":true,\"device_id\":\"4242\"}", "application/json"),
         true,
         0,
         1,
         "4242",
         "4242"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        // Rows with nothing stored need the key absent, and an earlier row may have left "77" or a
        // fresh id in it.
        prefs.remove(CloudDeviceIdentity::kServerDeviceIdKey);
        prefs.setString(CloudDeviceIdentity::kInstallIdKey, QStringLiteral("  ") + kRegistrationInstallId + " ");
        // Goes straight to the model, so it adds nothing to the request counts. The "known" row
        // needs the id it returns.
        const qint64 known = server->model().registerDevice(userId, kRegistrationInstallId);
        if (c.stored)
            prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey,
                            qstrcmp(c.stored, "known") == 0 ? QString::number(known) : QString::fromLatin1(c.stored));
        if (c.touchFault) server->setFault(QStringLiteral("cloud/device_touch"), *c.touchFault);
        if (c.registerFault) server->setFault(QStringLiteral("cloud/device_register"), *c.registerFault);

        // A new service for each row, made after the preferences and faults are set, so nothing
        // held by an earlier instance reaches this one.
        const auto service = makeService();
        const auto outcome = runToEnd(service->ensureDeviceRegistration(c.touchExisting));
        // A refused registration (403) or an unusable device id is not an error to the caller: the
        // call ends normally, with an empty id.
        ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
        EXPECT_EQ(requestsTo("cloud/device_touch"), c.touches);
        EXPECT_EQ(requestsTo("cloud/device_register"), c.registers);

        const std::optional<qint64>& got = *outcome.value;
        qint64 fresh = -1;
        // With a register fault the id comes from the canned reply, such as 4242, and not from the
        // model, so there is no device to look up. The -1 stays in fresh then, and matches no real
        // id.
        if (c.registers == 1 && got && !c.registerFault) {
            fresh = *got;
            const FakeCloudModel::Device* device = server->model().device(fresh);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->installId, kRegistrationInstallId);
        }
        // Turns a table word into the text form of this row's id, so that the result and the
        // stored preference can be compared by the same rule. A null text means no id.
        const auto idOf = [&](const char* text) -> std::optional<QString> {
            if (!text) return std::nullopt;
            if (qstrcmp(text, "known") == 0) return QString::number(known);
            if (qstrcmp(text, "fresh") == 0) return QString::number(fresh);
            return QString::fromLatin1(text);
        };
        EXPECT_EQ(got ? std::optional<QString>(QString::number(*got)) : std::nullopt, idOf(c.result));
        EXPECT_EQ(prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey), idOf(c.storedAfter));
        // Were the new id 77 as well, the row could not tell a replaced id from a kept one. The
        // refused registration is left out by its null result.
        if (c.stored && qstrcmp(c.stored, "77") == 0 && c.touches == 1 && c.registers == 1 && c.result) {
            EXPECT_NE(fresh, 77);
        }

        for (const FakeCloudRequest& r : server->requests()) {
            // The sign-in is what yields the bearer token, so it cannot carry one itself.
            if (r.path == QLatin1String("auth/login")) continue;
            EXPECT_EQ(r.header("x-api-key"), FakeCloudServer::kApiKey) << r.path.toStdString();
            EXPECT_TRUE(r.header("authorization").startsWith("Bearer ")) << r.path.toStdString();
            EXPECT_EQ(r.json().value("install_id", std::string()), kRegistrationInstallId.toStdString())
                << "the install id is sent trimmed";
        }
        if (c.touches == 1) {
            // The preference holds the id as text, so this shows that it is converted before it is
            // sent.
            const FakeCloudJson touch = server->requestsTo(QStringLiteral("cloud/device_touch")).first().json();
            EXPECT_TRUE(touch["device_id"].is_number_integer()) << "the device id goes as a number";
        }
        // The server outlives the row, and a fault left behind would answer the next row's call.
        server->clearFault(QStringLiteral("cloud/device_touch"));
        server->clearFault(QStringLiteral("cloud/device_register"));
    }
}

TEST_F(CloudSyncServiceTest, AnUnreachableServerLeavesTheStoredIdAlone) {
    const auto service = makeService();
    const auto first = runToEnd(service->ensureDeviceRegistration());
    ASSERT_TRUE(first.value && first.value->has_value());
    const qint64 id = **first.value;

    // Logging starts only after the first call, so that the single line counted below belongs to
    // the second.
    setLogging(true);
    server.reset();  // the port now refuses connections; the sign-in is cached
    const auto second = runToEnd(service->ensureDeviceRegistration());
    ASSERT_FALSE(second.error) << failureText(second.error).toStdString();
    EXPECT_EQ(*second.value, std::optional<qint64>(id));
    EXPECT_EQ(prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey), std::optional<QString>(QString::number(id)));
    // No server is left to count requests, so the log stands in: one skipped touch and nothing
    // after it. A failed touch ends with the stored id and no error, unlike a failed registration,
    // which throws.
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String(" device_touch: skipped err=HttpException: Connection refused")))
        << lines[0].toStdString();
}

TEST_F(CloudSyncServiceTest, NothingIsRegisteredWithoutConfigurationOrSignIn) {
    const struct {
        const char* name;
        std::function<void()> change;
        int logins;
    } cases[] = {
        {"not linked", [this] { setMeta("cloud_db_name", QString()); }, 0},
        {"no password", [this] { setCredential(CredentialStore::kCloudPass, QString()); }, 0},
        {"a refused sign-in", [this] { setCredential(CredentialStore::kCloudPass, QStringLiteral("wrong")); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the change of the row before, so that each row lacks just one thing. It has to
        // run before change().
        configureLinkedDatabase();
        server->clearRequests();
        c.change();
        const auto service = makeService();
        const auto outcome = runToEnd(service->ensureDeviceRegistration());
        ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
        EXPECT_FALSE(outcome.value->has_value());
        EXPECT_EQ(requestsTo("auth/login"), c.logins);
        EXPECT_EQ(requestsTo("cloud/device_register"), 0);
        // The refused sign-in row shows the order: the login was sent and there is still no
        // install id, so one is made only after signing in succeeds.
        EXPECT_FALSE(prefs.contains(CloudDeviceIdentity::kInstallIdKey)) << "no install id is made for nothing";
    }
}

// Callers that meet (a pass, the browser before a save) share one
// registration: one sign-in, one register, the same id; a failure reaches
// every one of them.
TEST_F(CloudSyncServiceTest, CallsThatMeetShareOneRegistration) {
    const auto service = makeService();
    prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("77"));  // touched 0 below
    // Starts three calls before awaiting any. A QCoro task runs at once up to its first
    // suspension, so the second and third calls arrive while the first is still pending; awaiting
    // each call before starting the next would test nothing shared.
    const auto runThree = [&] {
        std::vector<CoroOutcome<std::optional<qint64>>> outcomes(3);
        QCoro::waitFor([&]() -> QCoro::Task<> {
            const auto one = [&](size_t i, bool touch) -> QCoro::Task<> {
                // Each call keeps its own exception. If it escaped, the first co_await would throw
                // and the other two outcomes would never be looked at.
                try {
                    outcomes[i].value = co_await service->ensureDeviceRegistration(touch);
                } catch (...) {
                    outcomes[i].error = std::current_exception();
                }
            };
            auto a = one(0, true);
            auto b = one(1, true);
            auto c = one(2, true);
            co_await a;
            co_await b;
            co_await c;
        }());
        return outcomes;
    };

    const auto outcomes = runThree();
    EXPECT_EQ(requestsTo("auth/login"), 1);
    EXPECT_EQ(requestsTo("cloud/device_touch"), 1);
    EXPECT_EQ(requestsTo("cloud/device_register"), 1);
    ASSERT_TRUE(outcomes[0].value && outcomes[0].value->has_value());
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.value, outcomes[0].value);
    EXPECT_NE(**outcomes[0].value, 77);

    server->clearRequests();
    // "abc" is no valid id, so the calls skip the touch and go straight to the registration that
    // fails. With the id stored by the first round they would touch it and keep it.
    prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("abc"));
    server->setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::of(FakeCloudFault::Kind::dropConnection));
    const auto failed = runThree();
    // One request for three failures: the waiting calls receive the first one's error and do not
    // each try again.
    EXPECT_EQ(requestsTo("cloud/device_register"), 1);
    for (const auto& outcome : failed) {
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(failureText(outcome.error).startsWith(QLatin1String("HttpException: ")))
            << failureText(outcome.error).toStdString();
    }

    // The counts start over, so the one registration expected below was sent by this later call
    // itself.
    server->clearRequests();
    const auto again = runToEnd(service->ensureDeviceRegistration());
    ASSERT_FALSE(again.error) << "a finished registration is not shared with later calls";
    EXPECT_EQ(requestsTo("cloud/device_register"), 1);
}

}  // namespace
