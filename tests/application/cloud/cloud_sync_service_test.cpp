/*
 * Checks the sync service against a loopback cloud server: which settings make up a configuration,
 * when a sign-in is reused, how answers and time-outs reach the caller, and what aborting and
 * disposing do to running requests. A test takes a service from the fixture, runs its coroutines
 * to their end, then looks at the outcome's value or error and at the requests the server
 * recorded. The stores, the movable clock and the server outlive a single case, so a change to
 * them reaches a service that already exists, and a table must reset what a row may not inherit.
 * Tests about limits or closing pass their own limits and thereby run on the process clock.
 */
#include "application/cloud/cloud_network_exception.h"
#include "cloud_sync_service_fixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Each row changes the settings of a configured, linked database one way and
// says what loadConfig gives: none, or the four values it reads.
TEST_F(CloudSyncServiceTest, LoadsTheConfigurationOnlyWhenLinkedAndComplete) {
    // An unset field leaves the configured value alone, while a field holding QString() is written
    // as an empty value. That is how the rows tell "unchanged" from "emptied".
    struct Setting {
        std::optional<QString> url, apiKey, email, pass;
        std::optional<QString> dbName;
    };
    const struct {
        const char* name;
        Setting given;
        bool configured;
        // Null in a configured row means the address was not changed, so the loopback server's
        // base is expected. In rows that are not configured the four texts are never read.
        const char* url;
        const char* apiKey;
        const char* email;
        const char* pass;
    } cases[] = {
        {"inner blank and two trailing slashes",
         {QStringLiteral(" https://cloud.example/brel loquin/api// "), {}, {}, {}, {}},
         true,
         "https://cloud.example/brelloquin/api",
         FakeCloudServer::kApiKey,
         kEmail,
         kPassword},
        {"no scheme",
         {QStringLiteral("cloud.example/api"), {}, {}, {}, {}},
         true,
         "https://cloud.example/api",
         FakeCloudServer::kApiKey,
         kEmail,
         kPassword},
        {"key and e-mail trimmed, password as stored",
         {{}, QStringLiteral("  k-1 "), QStringLiteral(" bob@example.org\t"), QStringLiteral(" p w "), {}},
         true,
         nullptr,
         "k-1",
         "bob@example.org",
         " p w "},
        {"a password of one blank counts",
         {{}, {}, {}, QStringLiteral(" "), {}},
         true,
         nullptr,
         FakeCloudServer::kApiKey,
         kEmail,
         " "},
        {"blank address", {QStringLiteral("  "), {}, {}, {}, {}}, false, nullptr, nullptr, nullptr, nullptr},
        {"empty API key", {{}, QString(), {}, {}, {}}, false, nullptr, nullptr, nullptr, nullptr},
        {"blank API key", {{}, QStringLiteral("   "), {}, {}, {}}, false, nullptr, nullptr, nullptr, nullptr},
        {"empty e-mail", {{}, {}, QString(), {}, {}}, false, nullptr, nullptr, nullptr, nullptr},
        {"empty password", {{}, {}, {}, QString(), {}}, false, nullptr, nullptr, nullptr, nullptr},
        {"blank cloud database name",
         {{}, {}, {}, {}, QStringLiteral("  ")},
         false,
         nullptr,
         nullptr,
         nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts all five values back first, because the stores and the database live through the
        // whole loop and the previous row's change would otherwise still hold.
        configureLinkedDatabase();
        if (c.given.url) prefs.setString(QStringLiteral("cloud_api_url"), *c.given.url);
        if (c.given.apiKey) setCredential(CredentialStore::kCloudApiKey, *c.given.apiKey);
        if (c.given.email) prefs.setString(QStringLiteral("cloud_email"), *c.given.email);
        if (c.given.pass) setCredential(CredentialStore::kCloudPass, *c.given.pass);
        if (c.given.dbName) setMeta("cloud_db_name", *c.given.dbName);
        const auto service = makeService();
        const auto outcome = runToEnd(service->loadConfig());
        ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
        const std::optional<CloudConnectionConfig>& config = *outcome.value;
        ASSERT_EQ(config.has_value(), c.configured);
        if (!config) continue;
        EXPECT_EQ(config->url, c.url ? QString::fromUtf8(c.url) : server->apiBase());
        EXPECT_EQ(config->apiKey, QString::fromUtf8(c.apiKey));
        EXPECT_EQ(config->email, QString::fromUtf8(c.email));
        EXPECT_EQ(config->pass, QString::fromUtf8(c.pass));
    }
}

TEST_F(CloudSyncServiceTest, WithoutTheLinkOrAfterDisposeThereIsNoConfiguration) {
    const auto service = makeService();
    // Shows that the settings are complete, so the missing configuration below can come only from
    // the deleted link row.
    ASSERT_TRUE(runToEnd(service->loadConfig()).value->has_value());

    exec().rawUpdate(QStringLiteral("DELETE FROM app_meta WHERE key = ?"), {QStringLiteral("cloud_db_name")});
    EXPECT_FALSE(*runToEnd(service->isDbLinked()).value);
    EXPECT_FALSE(runToEnd(service->loadConfig()).value->has_value()) << "no link row";

    // The link is restored before disposing; otherwise the two empty results would still be
    // explained by the missing row.
    setMeta("cloud_db_name", QStringLiteral("shop"));
    service->dispose();
    const auto disposed = runToEnd(service->loadConfig());
    ASSERT_FALSE(disposed.error);
    EXPECT_FALSE(disposed.value->has_value());
    const auto linked = runToEnd(service->isDbLinked());
    ASSERT_FALSE(linked.error) << "a disposed service reads as not linked";
    EXPECT_FALSE(*linked.value);
}

TEST_F(CloudSyncServiceTest, AFailingLinkQueryIsLoggedAndRaised) {
    setLogging(true);
    // With the table gone the query itself fails, unlike a deleted row, which is an ordinary "not
    // linked" and raises nothing.
    exec().rawUpdate(QStringLiteral("DROP TABLE app_meta"));
    const auto service = makeService();
    const auto outcome = runToEnd(service->loadConfig());
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(failureText(outcome.error).contains(QLatin1String("app_meta")))
        << failureText(outcome.error).toStdString();
    const QStringList lines = logLines();
    // Stops the test before lines[0] is read from an empty list, and also fixes that one failed
    // check writes one line, not one per layer it passes through.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String(" sync: link_check_failed error="))) << lines[0].toStdString();
}

// A store without a keyring must not read as "not configured": its failure
// reaches the caller with the store's own text.
TEST_F(CloudSyncServiceTest, ACredentialStoreFailureIsRaisedWithTheStoresText) {
    const auto service = makeService();
    credentials.failWith(QStringLiteral("The name org.freedesktop.secrets was not provided"));
    const auto outcome = runToEnd(service->loadConfig());
    ASSERT_TRUE(outcome.error);
    try {
        // The type matters as well as the text, and an exception_ptr shows its type only when it
        // is thrown again and caught.
        std::rethrow_exception(outcome.error);
    } catch (const CredentialStoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The name org.freedesktop.secrets was not provided"));
    } catch (...) {
        ADD_FAILURE() << "not a CredentialStoreError: " << failureText(outcome.error).toStdString();
    }
    // The registration needs the same credentials, so it has to end with an error before any
    // sign-in request leaves the device.
    const auto registration = runToEnd(service->ensureDeviceRegistration());
    EXPECT_TRUE(registration.error) << "the registration passes the failure on";
    EXPECT_EQ(requestsTo("auth/login"), 0);
}

// Steps on one service, with the settings read afresh each time: whether the
// step signs in ("auth/login" in the server's log) and what it gets.
TEST_F(CloudSyncServiceTest, TheSignInIsReusedForTwentyMinutesWhileTheSettingsStay) {
    const auto service = makeService();
    enum class Got { newToken, sameToken, none };
    const struct {
        const char* name;
        // Added to the clock before the step, so the times add up: the sign-in at 0 s is reused at
        // 10 s and at 1199 s, and replaced at 1200 s. Reuse does not extend the twenty minutes,
        // which count from the sign-in.
        std::chrono::seconds advance;
        std::function<void()> change;
        // Counts the request, not its success: the step whose reply has no token still signs in.
        bool signsIn;
        Got got;
    } steps[] = {
        {"first pass", 0s, {}, true, Got::newToken},
        {"a poll 10 s later", 10s, {}, false, Got::sameToken},
        {"19 minutes 59 s after the sign-in", 1189s, {}, false, Got::sameToken},
        {"20 minutes after the sign-in", 1s, {}, true, Got::newToken},
        {"a reply without token", 1s,
         [this] {
             // Meant for this step's sign-in alone; the later step with the second account needs a
             // normal answer from the same path.
             server->setFault(QStringLiteral("auth/login"),
                              FakeCloudFault::answer(200, "{\"ok\":true}", "application/json"));
             // The changed password makes the kept sign-in unusable although it is only 1 s old,
             // so the service has to ask the server and meets the reply without a token.
             setCredential(CredentialStore::kCloudPass, QStringLiteral("secret2"));
         },
         true, Got::none},
        {"the old settings again: the cache was kept", 1s,
         [this] { setCredential(CredentialStore::kCloudPass, QLatin1String(kPassword)); }, false, Got::sameToken},
        {"the password changed", 1s,
         [this] {
             // The second account must exist before the step signs in. Both the e-mail and the
             // password move to it, so the first account's token may not be reused.
             server->addAccount(QStringLiteral("bob@example.org"), QStringLiteral("hunter2"));
             prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("bob@example.org"));
             setCredential(CredentialStore::kCloudPass, QStringLiteral("hunter2"));
         },
         true, Got::newToken},
        {"the same settings once more", 5s, {}, false, Got::sameToken},
    };
    // The token of the latest step that got a new one. A step without a token leaves it alone, so
    // the step after it can prove that the failed sign-in did not displace the cached token.
    QString last;
    // A running total, since the server's request log is not cleared between steps.
    qsizetype logins = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The service reads the time through a callback on this member, so moving it affects the
        // service already in use.
        now = now.addSecs(s.advance.count());
        if (s.change) s.change();
        const auto config = runToEnd(service->loadConfig());
        ASSERT_TRUE(config.value && config.value->has_value());
        const auto outcome = runToEnd(service->ensureToken(**config.value));
        ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
        if (s.signsIn) ++logins;
        EXPECT_EQ(requestsTo("auth/login"), logins);
        const std::optional<QString>& token = *outcome.value;
        switch (s.got) {
        case Got::none: EXPECT_FALSE(token.has_value()); break;
        case Got::sameToken: EXPECT_EQ(token, std::optional<QString>(last)); break;
        case Got::newToken:
            ASSERT_TRUE(token.has_value());
            EXPECT_NE(*token, last);
            last = *token;
            break;
        }
    }
    // The first sign-in was made with the original account. It carries the API key but no
    // authorization header, as there is no token yet.
    const FakeCloudRequest login = server->requestsTo(QStringLiteral("auth/login")).first();
    EXPECT_EQ(login.header("x-api-key"), FakeCloudServer::kApiKey);
    EXPECT_TRUE(login.header("authorization").isEmpty());
    EXPECT_EQ(login.json(), (FakeCloudJson{{"email", kEmail}, {"password", kPassword}}));

    // The settings are unchanged and the last sign-in is only 5 s old, so another request can come
    // only from the clearing.
    service->clearToken();
    const auto config = runToEnd(service->loadConfig());
    ASSERT_TRUE(runToEnd(service->ensureToken(**config.value)).value->has_value());
    EXPECT_EQ(requestsTo("auth/login"), logins + 1) << "a cleared sign-in signs in again";
}

// Any answer becomes a map, whatever its status; the request carries the
// caller's headers and the JSON content type.
TEST_F(CloudSyncServiceTest, PostedAnswersBecomeTheReplyMap) {
    // 6 + 787 + 7 characters make 800, more than the 500 that the reply map keeps of a body that
    // is not JSON.
    const QByteArray html = "<html>" + QByteArray(787, 'x') + "</html>";
    ASSERT_EQ(html.size(), 800);
    const struct {
        const char* name;
        FakeCloudFault fault;
        // Key order counts when ordered JSON objects are compared: the HTTP status comes first in
        // a map built by the service but after the keys of an answered object. An object's own
        // "status" wins over the HTTP one, so "maintenance" stays and 409 is not entered.
        Json expected;
    } cases[] = {
        {"800 characters of HTML", FakeCloudFault::answer(502, html),
         Json{{"status", 502}, {"error", "invalid_json_response"}, {"body", html.left(500).toStdString()}}},
        {"a JSON array", FakeCloudFault::answer(200, "[1,\"two\"]", "application/json"),
         Json{{"status", 200}, {"data", Json::array({1, "two"})}}},
        {"an empty answer", FakeCloudFault::answer(204, QByteArray(), "application/json"), Json{{"status", 204}}},
        {"an object with its own status",
         FakeCloudFault::answer(409, "{\"ok\":false,\"status\":\"maintenance\"}", "application/json"),
         Json{{"ok", false}, {"status", "maintenance"}}},
        {"an object without status", FakeCloudFault::answer(401, "{\"error\":\"invalid token\"}", "application/json"),
         Json{{"error", "invalid token"}, {"status", 401}}},
    };
    const auto service = makeService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves just this row's request in the log, which the count and first() below rely on.
        server->clearRequests();
        server->setFault(QStringLiteral("cloud/sync"), c.fault);
        // The base ends in two slashes and the path begins with one; the server must still see
        // plain "cloud/sync".
        const auto outcome = runToEnd(service->postJson(
            CloudSyncService::apiUri(server->apiBase() + QStringLiteral("//"), QStringLiteral("/cloud/sync")),
            {{"X-API-KEY", FakeCloudServer::kApiKey}, {"Authorization", "Bearer t-1"}}, Json{{"db_name", "shop"}}));
        ASSERT_FALSE(outcome.error) << failureText(outcome.error).toStdString();
        ASSERT_TRUE(outcome.value->has_value());
        EXPECT_EQ(**outcome.value, c.expected);
        ASSERT_EQ(server->requests().size(), 1);
        const FakeCloudRequest& sent = server->requests().first();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, QStringLiteral("cloud/sync"));
        EXPECT_EQ(sent.header("x-api-key"), FakeCloudServer::kApiKey);
        EXPECT_EQ(sent.header("authorization"), "Bearer t-1");
        EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(sent.json(), (FakeCloudJson{{"db_name", "shop"}}));
    }
}

// A loopback server that answers every request with a head announcing 100
// bytes and 10 of them, then stays silent.
class SyncServiceStalledBodyServer {
public:
    // Port 0 lets the system pick a free port, which url() then reads from the listening server,
    // so parallel test runs do not collide.
    SyncServiceStalledBodyServer() {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                // The head is complete but 90 announced bytes never follow and the connection
                // stays open, so the client is past its response limit and can end only by its
                // body limit or the caller's time-out.
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                    "{\"ok\":true");
                socket->flush();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/cloud/sync").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

// A step over its limit fails with the step's name: the service's own limits
// apply to a request without a time-out, a caller's time-out replaces all.
TEST_F(CloudSyncServiceTest, StepsOverTheirLimitsTimeOut) {
    SyncServiceStalledBodyServer stalled;
    // Only the third value, the response limit, is short here, and only the fourth, the body
    // limit, in the next line. The 60 s of the others keep them from being what ends the request.
    const CloudHttpLimits headShort{60s, 60s, 300ms, 60s};
    const CloudHttpLimits bodyShort{60s, 60s, 60s, 300ms};
    const CloudHttpLimits allLong = CloudHttpLimits::uniform(60s);
    const struct {
        const char* name;
        bool stalledBody;
        CloudHttpLimits limits;
        std::optional<std::chrono::milliseconds> timeout;
        const char* text;
    } cases[] = {
        {"no answer: the response limit", false, headShort, std::nullopt, "TimeoutException: Response timeout, uri = "},
        {"no answer: the caller's time-out", false, allLong, 300ms, "TimeoutException: Response timeout, uri = "},
        {"a stalled body: the body limit", true, bodyShort, std::nullopt,
         "TimeoutException: Response body timeout, uri = "},
        {"a stalled body: the caller's time-out", true, allLong, 300ms,
         "TimeoutException: Response body timeout, uri = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::silent());
        // Passing limits without a clock selects the process clock. In the fixture's virtual time,
        // which nobody advances, these limits would never run out.
        const auto service = makeService(c.limits);
        const QUrl url = c.stalledBody ? stalled.url() : server->url(QStringLiteral("cloud/sync"));
        QElapsedTimer clock;
        clock.start();
        const auto outcome =
            runToEnd(service->postJson(url, {{"X-API-KEY", FakeCloudServer::kApiKey}}, Json::object(), c.timeout));
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(failureText(outcome.error).startsWith(QLatin1String(c.text)))
            << failureText(outcome.error).toStdString();
        // Far above 300 ms, to allow for a busy machine, yet far below 60 s, so a pass proves that
        // the short limit ended the request.
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(offlineReasonOf(outcome.error), std::optional<QString>(QStringLiteral("offline_timeout")));
    }
}

// Disposing force-closes every request of the service, whose callers get
// none; aborting the sync requests closes only "cloud/sync" and "cloud/dump",
// whose callers get the failure.
TEST_F(CloudSyncServiceTest, DisposeClosesEveryRequestAndAbortOnlyTheSyncOnes) {
    for (const char* path : {"cloud/sync", "cloud/dump", "cloud/lock", "auth/login"})
        server->setFault(QLatin1String(path), FakeCloudFault::silent().keep());
    // The 30 s limits lie well beyond the 600 ms the test needs, so the silent requests end by
    // abort or dispose and not by a time-out.
    const auto service = makeService(CloudHttpLimits::uniform(30s));
    const QList<QPair<QByteArray, QByteArray>> headers{{"X-API-KEY", FakeCloudServer::kApiKey}};

    // Two levels: an empty optional means the request still runs, a null pointer inside it means
    // it ended without a failure. The flags in the next line likewise stay empty until their call
    // returns.
    std::optional<std::exception_ptr> syncFailure, dumpFailure;
    std::optional<bool> lockGotNone, signInGotNone;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        // The lambdas are named because a suspended coroutine reaches its captures through the
        // closure object, which therefore has to live until the awaits below are done.
        auto post = [&](const char* path, std::optional<std::exception_ptr>& failure) -> QCoro::Task<> {
            try {
                co_await service->postJson(server->url(QLatin1String(path)), headers, Json::object());
                failure = std::exception_ptr();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        // A QCoro task starts running when it is called, so all four requests are under way
        // together before the first co_await.
        auto sync = post("cloud/sync", syncFailure);
        auto dump = post("cloud/dump", dumpFailure);
        const auto lease = [&]() -> QCoro::Task<> {
            const auto reply =
                co_await service->postJson(server->url(QStringLiteral("cloud/lock")), headers, Json::object());
            lockGotNone = !reply.has_value();
        };
        const auto signInOnce = [&]() -> QCoro::Task<> {
            const auto config = co_await service->loadConfig();
            const auto token = co_await service->ensureToken(*config);
            signInGotNone = !token.has_value();
        };
        auto lock = lease();
        auto signIn = signInOnce();
        QTimer::singleShot(300ms, [&] { service->abortSyncRequests(); });
        // Fires 300 ms after the abort, which gives both sync requests time to fail and would
        // reveal a lease or sign-in closed by mistake. Only then does disposing release the
        // remaining two.
        QTimer::singleShot(600ms, [&] {
            EXPECT_TRUE(syncFailure.has_value() && dumpFailure.has_value());
            EXPECT_FALSE(lockGotNone.has_value()) << "the lease request still runs";
            EXPECT_FALSE(signInGotNone.has_value()) << "the sign-in still runs";
            service->dispose();
        });
        co_await sync;
        co_await dump;
        co_await lock;
        co_await signIn;
    }());
    // Checks both levels before the pointer is thrown again, as rethrowing a null exception_ptr is
    // undefined.
    ASSERT_TRUE(syncFailure && *syncFailure);
    EXPECT_TRUE(failureText(*syncFailure).startsWith(QLatin1String("HttpException: Request cancelled")))
        << failureText(*syncFailure).toStdString();
    ASSERT_TRUE(dumpFailure && *dumpFailure);
    EXPECT_EQ(lockGotNone, std::optional<bool>(true));
    EXPECT_EQ(signInGotNone, std::optional<bool>(true));

    // Forgets the earlier requests, so an empty log afterwards proves that the call on the
    // disposed service never reached the network.
    server->clearRequests();
    const auto after = runToEnd(service->postJson(server->url(QStringLiteral("ping")), headers, Json::object()));
    ASSERT_FALSE(after.error);
    EXPECT_FALSE(after.value->has_value());
    EXPECT_TRUE(server->requests().isEmpty()) << "a disposed service sends nothing";
}

TEST_F(CloudSyncServiceTest, EachServiceTakesTheNextSessionNumber) {
    const auto first = makeService();
    const auto second = makeService();
    // Only a lower bound, because services made by earlier tests in the same process may already
    // have taken numbers; the step of one between two neighbours is exact.
    EXPECT_GE(first->sessionNo(), 1);
    EXPECT_EQ(second->sessionNo(), first->sessionNo() + 1);
}

}  // namespace
