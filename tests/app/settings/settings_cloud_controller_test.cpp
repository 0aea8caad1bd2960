/*
 * Exercises the cloud section of Settings from typed text to stored values, status lines and
 * messages. Tests seed the in-memory stores or type into the fields, then load, commit or check.
 * The resulting requests go to a fake server on the loopback interface, whose faults and request
 * log stand for the outside world. Questions and messages are captured by callbacks in the
 * fixture. Checks run on in the background after a load or commit, so tests settle the controller
 * before reading its state. Unlinking and diagnostics also use a real encrypted database, which
 * has to be published as the open one first.
 */
#include "app/settings/settings_cloud_controller.h"

#include "settings_cloud_options.h"

#include "application/cloud/account_authentication_exception.h"
#include "application/cloud/account_plan_cache.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_local_binding.h"
#include "application/cloud/cloud_network_exception.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/failing_write_store.h"
#include "support/wait_guard.h"
#include "support/file_triggers.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr char kCloudTestEmail[] = "ann@example.org";
// The blanks belong to the password. The server account is created with them, so a password
// trimmed on its way there would no longer match.
constexpr char kCloudTestPass[] = " secret ";

// The controller over in-memory stores, the loopback cloud server and a
// real encrypted database that tests publish as the open one.
class SettingsCloudControllerTest : public EncryptedDbTest {
protected:
    // The base class comes first because the meta table is created through its database. The table
    // has to exist before link() and linkKeysLeft() can work on it.
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        m_userId = m_server.addAccount(QLatin1String(kCloudTestEmail), QLatin1String(kCloudTestPass));
    }
    // The controller goes first, since it holds raw pointers to the stores and the session
    // provider. The session is then withdrawn and its closing awaited before the base class takes
    // the database down; the local pointer keeps it alive until then.
    void TearDown() override {
        m_controller.reset();
        if (auto session = m_sessions.value()) {
            m_sessions.set(nullptr);
            waitForTask(session->close());
        }
        EncryptedDbTest::TearDown();
    }

    // Replaces the previous controller, so a reference from an earlier call must not be used
    // afterwards. Stores and server belong to the fixture and carry over, which makes a second
    // call act like opening Settings again. The limit bounds the HTTP requests.
    SettingsCloudController& make(bool isDbRoute = false, std::chrono::milliseconds limit = 10s) {
        SettingsCloudController::Environment env;
        env.prefs = &m_prefs;
        env.credentials = &m_credentials;
        env.sessions = &m_sessions;
        // Answers with the built-in address and no key, so choosing a region needs no document
        // from a server.
        env.endpointForPreset = [](CloudApiPreset preset) -> QCoro::Task<CloudApiEndpointConfig> {
            co_return CloudApiEndpointConfig{builtInCloudApiEndpoint(preset).apiBase, QString()};
        };
        env.http = CloudHttpPolicy{CloudHttpLimits::uniform(limit), false};
        // The account calls get the same policy, so a short limit also ends a sign-in that gets no
        // answer.
        env.account.policy = env.http;
        // A fixed locale keeps the outcome independent of the language of the machine that runs
        // the tests.
        env.deviceLocales = [] { return QList<QLocale>{QLocale(QLocale::English)}; };
        env.versionInfo = [] { return AppVersionInfo{QStringLiteral("3.1.0"), QStringLiteral("77")}; };
        SettingsCloudController::Prompts prompts;
        // The answer is read when the question is asked, so a test can change m_confirm between
        // two steps on the same controller. The address asked about is recorded either way.
        prompts.confirmServerChange = [this](QString url) -> QCoro::Task<bool> {
            m_asked << url;
            co_return m_confirm;
        };
        prompts.confirmUnlink = [this](QString name, qint64 unsent) -> QCoro::Task<bool> {
            // Name and number of unsent changes in one text: three waiting changes in "shop" are
            // recorded as "shop/3".
            m_unlinkAsked << name + QLatin1Char('/') + QString::number(unsent);
            co_return m_confirm;
        };
        prompts.notify = [this](QString text) { m_snacks << text; };
        prompts.copyText = [this](QString text) { m_clipboard = text; };
        m_controller = std::make_unique<SettingsCloudController>(env, prompts, isDbRoute);
        return *m_controller;
    }

    void storeConnection(const QString& url, const QString& key, const QString& email, const QString& pass) {
        storeSettingsCloudConnection(m_prefs, m_credentials, {url, key, email, pass});
    }
    void storeLoopbackConnection() {
        storeConnection(m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestEmail),
                        QLatin1String(kCloudTestPass));
    }
    // Loads the stored connection and waits for the checks it starts.
    void loadAndSettle(SettingsCloudController& c) {
        waitForTask(c.loadCloudPrefs());
        settle(c);
    }
    // Waits in the event loop, because the replies arrive through it. A check that starts only
    // after both flags have dropped is not covered. On a time-out the ASSERT leaves just this
    // helper, and the calling test goes on with the failure recorded.
    static void settle(SettingsCloudController& c) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.cloudPingBusy() && !c.cloudAccountBusy(); }, kWaitGuardMs));
    }
    // Fills the fields as typing would. The tests commit in a separate step, so the state in
    // between can be looked at as well.
    void type(SettingsCloudController& c, const CloudConnectionInputs& in) {
        c.setUrlText(in.url);
        c.setApiKeyText(in.apiKey);
        c.setEmailText(in.email);
        c.setPassText(in.pass);
    }
    // Dereferences the outcome without looking at its error, so the store must not be set to fail
    // at this moment.
    std::optional<QString> credential(const QString& key) { return *runToEnd(m_credentials.read(key)).value; }

    // Publishes the fixture's database as the open one. Until this is called, the controller finds
    // no database, and TearDown has no session to close.
    void openDb() { m_sessions.set(std::make_shared<DbSession>(dbPath(), 1, dbHandle())); }
    // Leaves a value under every link key: the name and the uid as written by writeLink, the
    // others "v". That way linkKeysLeft() notices a key that an unlink forgets, and the
    // diagnostics have a known value to show.
    void link(const QString& name) {
        CloudLocalBinding::writeLink(db(), name, QStringLiteral("uid-1"), true, std::nullopt);
        for (const QString& key : CloudLocalBinding::linkKeys())
            if (key != QLatin1String("cloud_db_name") && key != QLatin1String("cloud_instance_uid"))
                db().connection()->execute(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES(?, ?)"),
                                 {key, QStringLiteral("v")});
    }
    // Counts key by key, so a full link gives linkKeys().size() and a complete unlink gives 0.
    int linkKeysLeft() {
        int left = 0;
        for (const QString& key : CloudLocalBinding::linkKeys())
            left += int(scalar(QStringLiteral("SELECT COUNT(*) FROM app_meta WHERE key = ?"), {key}).toInteger().value_or(0));
        return left;
    }

    FakeCloudServer m_server;
    // The id given by the fake server, needed to address the plan cache and to ask the server's
    // model for the registered device.
    qint64 m_userId = 0;
    FailingWriteStore m_prefs;
    MemoryCredentialStore m_credentials;
    DbSessionProvider m_sessions;
    std::unique_ptr<SettingsCloudController> m_controller;
    QStringList m_asked;
    QStringList m_unlinkAsked;
    bool m_confirm = true;
    QStringList m_snacks;
    QString m_clipboard;
};

// Several rows match more than one rule on purpose, so the order of the rules is tested along with
// their texts.
TEST(SettingsCloudTextsTest, CloudErrorsReadAsTheFirstMatchingRule) {
    const auto plain = [](const char* text) { return std::make_exception_ptr(AppException(QLatin1String(text))); };
    struct Case {
        const char* name;
        std::exception_ptr error;
        // The same reply can read differently by stage: status 401 with "nope" is a wrong password
        // at login, but at ping the server's "nope" is shown.
        QString stage;
        // Unset stands for a failure without any reply, where only the exception is left to choose
        // the text from.
        std::optional<Json> response;
        QString want;
    };
    // The first row carries both a storage limit code and "invalid credentials", and the storage
    // text wins. Codes and known errors match despite blanks and letter case, and a status may be
    // the number 401 or the text "401". A server message of its own is shown trimmed. A technical
    // text such as "device_register failed" gives way to the general one.
    const QList<Case> cases = {
        {"storage limit before everything", plain("x"), "ping",
         Json{{"code", " Cloud_Storage_Limit_Reached "}, {"error", "invalid credentials"}},
         "Cloud storage limit reached. Delete unused cloud databases or contact support."},
        {"invalid credentials", plain("x"), "device_register", Json{{"error", " Invalid Credentials "}},
         "Invalid username or password."},
        {"401 at login, as text", plain("x"), "login", Json{{"status", "401"}, {"error", "nope"}},
         "Invalid username or password."},
        {"401 elsewhere keeps the message", plain("x"), "ping", Json{{"status", 401}, {"error", "nope"}}, "nope"},
        {"e-mail and password required", plain("x"), "login", Json{{"error", "email and password required"}},
         "Enter e-mail and password."},
        {"unauthorized at ping", plain("x"), "ping", Json{{"status", 401}, {"error", "UNAUTHORIZED"}},
         "Invalid API key or API access is disabled."},
        {"unauthorized elsewhere", plain("x"), "device_register", Json{{"error", "unauthorized"}},
         "Could not authorize in cloud. Check connection settings."},
        {"invalid token", plain("x"), "device_register", Json{{"error", "invalid token"}},
         "Could not authorize in cloud. Sign in again."},
        {"rejected sign-in", std::make_exception_ptr(AccountAuthenticationException()), "login", std::nullopt,
         "Invalid username or password."},
        {"no connection", std::make_exception_ptr(CloudNetworkException(QNetworkReply::ConnectionRefusedError, "r")),
         "ping", std::nullopt, "No connection to the server. Check internet and API URL."},
        {"time-out", std::make_exception_ptr(TimeoutException(QStringLiteral("Connection timeout"))), "login",
         std::nullopt, "No connection to the server. Check internet and API URL."},
        {"TLS", std::make_exception_ptr(CloudNetworkException(QNetworkReply::SslHandshakeFailedError, "tls")), "ping",
         std::nullopt, "Could not establish a secure connection to the server."},
        {"account service unavailable",
         std::make_exception_ptr(HttpException(QLatin1String(kAccountServiceUnavailable))), "login", std::nullopt,
         "HTTP error while contacting cloud."},
        {"the server's own message", plain("Ping failed"), "ping", Json{{"error", "  Maintenance Window "}},
         "Maintenance Window"},
        {"the error's text without its prefix", std::make_exception_ptr(StateError(QStringLiteral("broken"))), "ping",
         std::nullopt, "broken"},
        {"placeholder texts are not shown", plain("device_register failed"), "device_register", Json{{"ok", false}},
         "Unknown cloud connection error."},
        {"nothing at all", nullptr, "ping", std::nullopt, "Unknown cloud connection error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsCloudController::friendlyCloudError(c.error, c.stage, c.response), c.want);
    }
}

TEST(SettingsCloudTextsTest, StorageBytesUseBinaryUnitsWithOneDecimalBelowTen) {
    // 1536 bytes are 1.5 KB, while 10 MB has reached ten and loses its decimal. Plain bytes have
    // none at all. TB is the largest unit, so five times 1024 TB reads "5120 TB" instead of moving
    // up once more.
    const QList<QPair<qint64, QString>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1023 * 1024, "1023 KB"},
        {10LL * 1024 * 1024, "10 MB"},
        {1024LL * 1024 * 1024, "1.0 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024 * 1024, "5120 TB"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(SettingsCloudController::formatStorageBytes(bytes), want) << bytes;
}

TEST_F(SettingsCloudControllerTest, StorageCardFollowsTheCachedNumbers) {
    storeLoopbackConnection();
    // These have to describe the same connection as the stored one, since the cached numbers are
    // saved for an account and the controller looks them up for its own.
    AccountCredentials account;
    account.base = m_server.apiBase();
    account.apiKey = QLatin1String(FakeCloudServer::kApiKey);
    account.email = QLatin1String(kCloudTestEmail);
    account.password = QLatin1String(kCloudTestPass);
    struct Case {
        std::optional<qint64> used;
        std::optional<qint64> limit;
        QString info;
        std::optional<double> ratio;
        bool warning;
        bool exceeded;
    };
    // The warning is off at 89 of 100 and on at 95 of 100. At 120 of 100 the ratio is held at 1.0
    // and the limit counts as exceeded. A limit of zero or none gives no ratio, so nothing is
    // divided by zero and the card says "no data".
    const QList<Case> cases = {
        {0, 1024LL * 1024 * 1024, "Cloud storage: 0 B of 1.0 GB", 0.0, false, false},
        {95, 100, "Cloud storage: 95 B of 100 B", 0.95, true, false},
        {89, 100, "Cloud storage: 89 B of 100 B", 0.89, false, false},
        {120, 100, "Cloud storage: 120 B of 100 B", 1.0, true, true},
        {5, 0, "Cloud storage: no data", std::nullopt, false, false},
        {5, std::nullopt, "Cloud storage: no data", std::nullopt, false, false},
    };
    SettingsCloudController& c = make();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.info.toStdString());
        AccountPlanCache(m_prefs).save(account, m_userId, AccountPlanInfo{row.used, row.limit});
        waitForTask(c.loadPlanInfo());
        // The used bytes are passed on even when there is no usable limit; only the text and the
        // ratio treat that as no data.
        EXPECT_EQ(c.cloudStorageUsed(), row.used);
        EXPECT_EQ(c.formatStorageInfo(), row.info);
        // Stops the test on a mismatch, so the dereference below is reached only when both ratios
        // exist.
        ASSERT_EQ(c.storageUsageRatio().has_value(), row.ratio.has_value());
        if (row.ratio) {
            EXPECT_NEAR(*c.storageUsageRatio(), *row.ratio, 1e-9);
        }
        EXPECT_EQ(c.storageWarning(), row.warning);
        EXPECT_EQ(c.storageExceeded(), row.exceeded);
        EXPECT_EQ(c.storageWarningText(),
                  !row.warning    ? QString()
                  : row.exceeded  ? QStringLiteral("Cloud storage limit reached. Delete unused cloud databases or "
                                                   "contact support.")
                                  : QStringLiteral("Cloud storage is almost full."));
    }
}

TEST_F(SettingsCloudControllerTest, PingAnswersBecomeThePingLine) {
    struct Case {
        const char* name;
        std::optional<FakeCloudFault> fault;
        QString key;
        QString want;  // a prefix for texts of the JSON reader
    };
    const QString key = QLatin1String(FakeCloudServer::kApiKey);
    // Only the JSON value true counts as a good answer: the number 1 and the text "true" both end
    // in the general error. A missing key is reported without asking the server.
    const QList<Case> cases = {
        {"ok true", std::nullopt, key, "Server connection: ok"},
        {"ok 1", FakeCloudFault::answer(200, R"({"ok": 1})", "application/json"), key,
         "Server connection: Unknown cloud connection error."},
        {"ok as text", FakeCloudFault::answer(200, R"({"ok": "true"})", "application/json"), key,
         "Server connection: Unknown cloud connection error."},
        {"rejected key", std::nullopt, "wrong-key", "Server connection: Invalid API key or API access is disabled."},
        {"empty body", FakeCloudFault::of(FakeCloudFault::Kind::emptyBody), key,
         "Server connection: Unknown cloud connection error."},
        {"not JSON", FakeCloudFault::answer(200, "<html>down</html>"), key, "Server connection: FormatException: "},
        {"no key", std::nullopt, QString(), "Server connection: fill URL and API key."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.fault) m_server.setFault(QStringLiteral("ping"), *row.fault);
        SettingsCloudController& c = make();
        // Blanks around the address and a slash at its end must not spoil the request path.
        c.setUrlText(QStringLiteral(" ") + m_server.apiBase() + QStringLiteral("/ "));
        c.setApiKeyText(row.key);
        waitForTask(c.cloudPing());
        ASSERT_TRUE(c.cloudPingStatus());
        EXPECT_TRUE(c.cloudPingStatus()->startsWith(row.want)) << c.cloudPingStatus()->toStdString();
        EXPECT_EQ(c.cloudPingOk(), row.want == QLatin1String("Server connection: ok"));
        EXPECT_FALSE(c.cloudPingBusy());
        // The server is shared by the rows, so a fault left behind would also answer the next one.
        m_server.clearFault(QStringLiteral("ping"));
    }
    // Only the requests with a key went out, each once.
    EXPECT_EQ(m_server.requestsTo(QStringLiteral("ping")).size(), cases.size() - 1);
}

TEST_F(SettingsCloudControllerTest, CredentialsNeverGoInClearToAnotherHost) {
    // An address of another host by number: refused before any lookup or
    // connection; the typed address is still stored.
    const QString url = QStringLiteral("http://192.0.2.10:%1/brelloquin/api").arg(m_server.port());
    SettingsCloudController& c = make();
    type(c, {url, QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestEmail),
             QLatin1String(kCloudTestPass)});
    // The commit stores the typed values and then starts both checks. Each check reports the
    // refusal on its own line.
    waitForTask(c.commitCloudFieldChanges());
    settle(c);
    EXPECT_EQ(c.cloudPingStatus(), QStringLiteral("Server connection: ") + CloudHttpClient::insecureAddressText());
    EXPECT_EQ(c.cloudAccountStatus(), QStringLiteral("Account: ") + CloudHttpClient::insecureAddressText());
    EXPECT_FALSE(c.cloudAccountOk());
    // The address uses the fake server's port but another host, so an empty log shows that nothing
    // was sent to the loopback server in its place.
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), url);
}

// One request at a time is left unanswered. The ping and the account check are independent, so a
// silent ping still leaves "Account: ok". A silent sign-in shows under "Account:", a silent
// registration under "Cloud:".
TEST_F(SettingsCloudControllerTest, AServerThatNeverAnswersEndsInTheConnectionText) {
    const QString noConnection = QStringLiteral("No connection to the server. Check internet and API URL.");
    struct Case {
        const char* path;
        QString ping;
        QString account;
    };
    const QList<Case> cases = {
        {"ping", "Server connection: " + noConnection, "Account: ok"},
        {"auth/login", "Server connection: ok", "Account: " + noConnection},
        {"cloud/device_register", "Server connection: ok", "Cloud: " + noConnection},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        // The first row registers successfully and stores a device id; without fresh preferences
        // the later rows would find it and fail their last check.
        m_prefs = FailingWriteStore();
        storeLoopbackConnection();
        m_server.setFault(QLatin1String(row.path), FakeCloudFault::silent().keep());
        // A row lasts until the limit runs out, so 400 ms replaces the ten seconds used elsewhere.
        SettingsCloudController& c = make(false, 400ms);
        loadAndSettle(c);
        EXPECT_EQ(c.cloudPingStatus(), row.ping);
        EXPECT_EQ(c.cloudAccountStatus(), row.account);
        // The id is stored only once registration has succeeded, which is the case only in the row
        // where just the ping stays silent.
        EXPECT_EQ(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey), row.account == "Account: ok");
        m_server.clearFault(QLatin1String(row.path));
    }
}

TEST_F(SettingsCloudControllerTest, ASuccessfulCheckRegistersTheDeviceAndShowsTheAccount) {
    storeLoopbackConnection();
    m_server.setStorageLimit(QLatin1String(kCloudTestEmail), 2048);
    // An id from an earlier registration, chosen so that it can be told from the one the server
    // gives.
    m_prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("999"));
    SettingsCloudController& c = make();
    loadAndSettle(c);
    EXPECT_EQ(c.cloudPingStatus(), QStringLiteral("Server connection: ok"));
    EXPECT_EQ(c.cloudAccountStatus(), QStringLiteral("Account: ok"));
    EXPECT_TRUE(c.cloudAccountOk());
    EXPECT_EQ(c.cloudStorageLimit(), 2048);
    // A stored id does not stop the registration; the server's id replaces it.
    const QList<FakeCloudRequest> registrations = m_server.requestsTo(QStringLiteral("cloud/device_register"));
    ASSERT_EQ(registrations.size(), 1);
    const QString installId = m_prefs.getString(CloudDeviceIdentity::kInstallIdKey).value_or(QString());
    EXPECT_FALSE(installId.isEmpty());
    EXPECT_EQ(QString::fromStdString(registrations.front().json()["install_id"].get<std::string>()), installId);
    // Registering the same user and install id again yields the id already given, so the expected
    // value comes from the server's model and not from a fixed number.
    const qint64 deviceId = m_server.model().registerDevice(m_userId, installId);
    EXPECT_EQ(m_prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey), QString::number(deviceId));
    EXPECT_EQ(c.cloudServerDeviceId(), QString::number(deviceId));
    EXPECT_EQ(c.cloudInstallId(), installId);

    // Checks asked for while one runs give exactly one more.
    m_server.clearRequests();
    // The delay keeps the first check running while the others are asked for. Of the four calls
    // the first runs at once and the other three merge into one, which makes two sign-ins.
    m_server.setFault(QStringLiteral("auth/login"), FakeCloudFault::delayed(200));
    c.cloudCheckAccount();
    c.cloudCheckAccount();
    c.cloudCheckAccount();
    c.cloudCheckAccount();
    settle(c);
    // The follow-up check may begin just after the busy flags drop. The short wait lets it start,
    // and the second settle waits for its end.
    QTest::qWait(50);
    settle(c);
    EXPECT_EQ(m_server.requestsTo(QStringLiteral("auth/login")).size(), 2);
    EXPECT_EQ(c.cloudAccountStatus(), QStringLiteral("Account: ok"));
}

TEST_F(SettingsCloudControllerTest, FailedChecksShowTheirStageAndStoreNoDeviceId) {
    struct Case {
        const char* name;
        QString pass;
        std::optional<FakeCloudFault> registerFault;
        QString want;
    };
    // The prefix names the stage: "Account:" for the sign-in, "Cloud:" for the registration.
    // Status 200 with "ok": true is not enough, since a device id of "abc" or 0 is refused as
    // well.
    const QList<Case> cases = {
        {"wrong password", QStringLiteral("nope"), std::nullopt, "Account: Invalid username or password."},
        {"storage limit at registration", QLatin1String(kCloudTestPass),
         FakeCloudFault::answer(403, R"({"error": "limit", "code": "cloud_storage_limit_reached"})",
                                "application/json"),
         "Cloud: Cloud storage limit reached. Delete unused cloud databases or contact support."},
        {"device id that is not a number", QLatin1String(kCloudTestPass),
         FakeCloudFault::answer(200, R"({"ok": true, "device_id": "abc"})", "application/json"),
         "Cloud: Unknown cloud connection error."},
        {"device id zero", QLatin1String(kCloudTestPass),
         FakeCloudFault::answer(200, R"({"ok": true, "device_id": 0})", "application/json"),
         "Cloud: Unknown cloud connection error."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts without a device id, so the check at the end of the row sees only what this
        // registration stored.
        m_prefs = FailingWriteStore();
        storeConnection(m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestEmail),
                        row.pass);
        if (row.registerFault) m_server.setFault(QStringLiteral("cloud/device_register"), *row.registerFault);
        SettingsCloudController& c = make();
        loadAndSettle(c);
        EXPECT_EQ(c.cloudAccountStatus(), row.want);
        EXPECT_FALSE(c.cloudAccountOk());
        EXPECT_FALSE(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey));
        m_server.clearFault(QStringLiteral("cloud/device_register"));
    }
}

TEST_F(SettingsCloudControllerTest, AStaleCheckShowsNothingAndStoresNoDeviceId) {
    storeLoopbackConnection();
    SettingsCloudController& c = make();
    waitForTask(c.loadCloudPrefs());
    settle(c);
    // The first, undisturbed check has stored an id. It is removed so that one found at the end
    // could only come from the stale check.
    m_prefs.remove(CloudDeviceIdentity::kServerDeviceIdKey);
    m_server.setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::delayed(300));
    m_server.clearRequests();
    c.cloudCheckAccount();
    // The change has to fall between request and answer. Waiting until the server has seen the
    // registration, which is delayed by 300 ms, makes sure of that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requestsTo(QStringLiteral("cloud/device_register")).isEmpty(); }, kWaitGuardMs));
    // The user types on while the registration is under way.
    c.setPassText(QStringLiteral("other"));
    settle(c);
    // The late answer belongs to the old password, so it must not become the status shown for the
    // new one.
    EXPECT_FALSE(c.cloudAccountStatus());
    EXPECT_FALSE(c.cloudAccountOk());
    EXPECT_FALSE(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey));
}

TEST_F(SettingsCloudControllerTest, CommitsStoreResetAndAskAsTheChangeRequires) {
    const QString base = m_server.apiBase();
    const QString key = QLatin1String(FakeCloudServer::kApiKey);
    const QString email = QLatin1String(kCloudTestEmail);
    const QString pass = QLatin1String(kCloudTestPass);
    // Another address as far as the text goes, yet still on the loopback server. It is expected in
    // the store as typed, with "/../" left unresolved.
    const QString otherBase = base + QStringLiteral("/../v2/api");
    struct Case {
        const char* name;
        bool stored;                   // the loopback connection is stored at start
        CloudConnectionInputs typed;   // then typed into the fields
        bool answer;                   // to the server change question
        QStringList wantAsked;
        CloudConnectionInputs wantStored;
        // True when the address or the e-mail changed: the device id belongs to the old account
        // and must not be used for the new one. A new key or password keeps it.
        bool wantReset;                // the server device id is gone
        QString wantUrlField;
    };
    // Only the address of another server raises the question; with nothing stored before, even a
    // first address does not. Declining holds back the whole commit: the typed password is not
    // stored either, although it stays in its field.
    const QList<Case> cases = {
        {"nothing stored, then everything typed", false, {base, key, email, pass}, true, {}, {base, key, email, pass},
         true, base},
        {"only the password", true, {base, key, email, "new pass "}, true, {}, {base, key, email, "new pass "}, false,
         base},
        {"only the key", true, {base, " key2 ", email, pass}, true, {}, {base, "key2", email, pass}, false, base},
        {"the e-mail in other letter case", true, {base, key, " Ann@Example.org", pass}, true, {},
         {base, key, "Ann@Example.org", pass}, true, base},
        {"a new address, cancelled", true, {otherBase, key, email, "typed too"}, false, {otherBase},
         {base, key, email, pass}, false, base},
        {"a new address, confirmed", true, {otherBase, key, email, pass}, true, {otherBase},
         {otherBase, key, email, pass}, true, otherBase},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        m_prefs = FailingWriteStore();
        m_credentials = MemoryCredentialStore();
        m_asked.clear();
        m_confirm = row.answer;
        if (row.stored) storeLoopbackConnection();
        m_prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("41"));
        SettingsCloudController& c = make();
        waitForTask(c.loadCloudPrefs());
        settle(c);
        // The checks started by loading may have replaced the id by the server's. Setting it again
        // gives the commit a known id to keep or remove.
        m_prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("41"));
        type(c, row.typed);
        // Without the account check, whose registration would store a new
        // id: what is seen is the commit's own reset.
        waitForTask(c.commitCloudFieldChanges(false));
        settle(c);
        EXPECT_EQ(m_asked, row.wantAsked);
        EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")).value_or(QString()), row.wantStored.url);
        EXPECT_EQ(credential(CredentialStore::kCloudApiKey).value_or(QString()), row.wantStored.apiKey);
        EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_email")).value_or(QString()), row.wantStored.email);
        EXPECT_EQ(credential(CredentialStore::kCloudPass).value_or(QString()), row.wantStored.pass);
        EXPECT_EQ(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey), !row.wantReset);
        EXPECT_EQ(c.fields().url, row.wantUrlField);
        EXPECT_EQ(c.cloudApiPreset(), CloudApiPreset::custom);
        // A cancelled change keeps the other edited fields as typed.
        EXPECT_EQ(c.fields().pass, row.typed.pass);
        // Nothing changed since: a second commit stores and asks nothing.
        m_asked.clear();
        // After a declined change the fields still differ from what is committed, so a second
        // commit would ask again; the check is for accepted rows only. The marker shows a needless
        // write, which would put the e-mail back in its place.
        if (row.answer) {
            m_prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("marker"));
            waitForTask(c.commitCloudFieldChanges(false));
            EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_email")), QStringLiteral("marker"));
            EXPECT_TRUE(m_asked.isEmpty());
        }
    }
}

TEST_F(SettingsCloudControllerTest, ServerMenuChoices) {
    const QString eu = builtInCloudApiEndpoint(CloudApiPreset::eu).apiBase;
    const QString ru = builtInCloudApiEndpoint(CloudApiPreset::ru).apiBase;
    // Address and preset are stored together, so loading starts from a committed RU connection and
    // any other region is a server change.
    m_prefs.setString(QStringLiteral("cloud_api_url"), ru);
    m_prefs.setString(QStringLiteral("cloud_api_preset"), QStringLiteral("ru"));
    SettingsCloudController& c = make();
    waitForTask(c.loadCloudPrefs());
    settle(c);
    ASSERT_EQ(c.cloudApiPreset(), CloudApiPreset::ru);

    // "Other" only marks custom and stores the name; fields stay.
    waitForTask(c.selectCloudApiPreset(CloudApiPreset::custom));
    EXPECT_EQ(c.cloudApiPreset(), CloudApiPreset::custom);
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_preset")), QStringLiteral("custom"));
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), ru);
    EXPECT_EQ(c.fields().url, ru);

    // EU while RU is committed: one question, declined changes nothing.
    m_confirm = false;
    waitForTask(c.selectCloudApiPreset(CloudApiPreset::eu));
    // Choosing "Other" before did not alter the committed address, so moving from RU to EU still
    // counts as a change and raises the question.
    EXPECT_EQ(m_asked, QStringList{eu});
    EXPECT_EQ(c.fields().url, ru);
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), ru);

    // Confirmed: the EU address fills the field and is committed without a
    // second question.
    m_confirm = true;
    m_asked.clear();
    waitForTask(c.selectCloudApiPreset(CloudApiPreset::eu));
    settle(c);
    // Choosing the region has already asked, so the commit that follows must not ask again; the
    // list would then hold the address twice.
    EXPECT_EQ(m_asked, QStringList{eu});
    EXPECT_EQ(c.fields().url, eu);
    EXPECT_EQ(c.cloudApiPreset(), CloudApiPreset::eu);
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), eu);
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_preset")), QStringLiteral("eu"));
    EXPECT_EQ(c.helpRegion(), QStringLiteral("eu"));
}

TEST_F(SettingsCloudControllerTest, AFailingStoreIsShownAndNothingIsKeptInClear) {
    SettingsCloudController& c = make();
    // Loaded while the store still works, so that the failure below comes from the commit alone.
    waitForTask(c.loadCloudPrefs());
    settle(c);
    m_snacks.clear();
    m_credentials.failWith(QStringLiteral("no keyring"));
    type(c, {m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestEmail),
             QStringLiteral("hush")});
    waitForTask(c.commitCloudFieldChanges());
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Could not store the cloud connection: no keyring")});
    // The failure must not lead to a fallback that puts the password or the key among the
    // preferences.
    for (const QString& key : m_prefs.keys()) {
        EXPECT_NE(m_prefs.getString(key), QStringLiteral("hush")) << key.toStdString();
        EXPECT_NE(m_prefs.getString(key), QLatin1String(FakeCloudServer::kApiKey)) << key.toStdString();
    }
    // Not taken as committed: with the store back, the next commit stores.
    m_credentials.heal();
    m_snacks.clear();
    waitForTask(c.commitCloudFieldChanges());
    settle(c);
    EXPECT_TRUE(m_snacks.isEmpty());
    EXPECT_EQ(credential(CredentialStore::kCloudPass), QStringLiteral("hush"));

    // A failing load says so too.
    m_credentials.failWith(QStringLiteral("locked"));
    // This destroys the first controller, so c must not be used below. The new one loads from the
    // failing store, as on the next opening of Settings.
    SettingsCloudController& second = make();
    waitForTask(second.loadCloudPrefs());
    EXPECT_EQ(second.credentialStoreProblem(), QStringLiteral("locked"));
}

// Without a keyring service (or with access refused) the section says so in
// plain words, under the fields, each time Settings opens, without a snack
// bar each time; storing tells it once, with the same words; the secrets are
// never kept in the clear; once the store answers, the line goes.
TEST_F(SettingsCloudControllerTest, AnUnreachableCredentialStoreIsExplainedInTheSectionNotAtEveryOpening) {
    const struct {
        const char* name;
        CredentialStoreError::Kind kind;
        QString shown;
    } cases[] = {
        {"no keyring service", CredentialStoreError::Kind::unavailable, CredentialStoreError::unavailableText()},
        {"access refused", CredentialStoreError::Kind::refused, CredentialStoreError::refusedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store's raw message is deliberately unhelpful. The text shown has to come from the
        // kind of failure, which is why "Unknown error" must not appear in it.
        m_credentials.failAs(c.kind, QStringLiteral("Credential store failure (7): Unknown error"));
        m_snacks.clear();
        // Each round builds a new controller, as each opening of Settings does. The line has to be
        // there both times, and still no message may pop up.
        for (int opening = 0; opening < 2; ++opening) {
            SettingsCloudController& shown = make();
            waitForTask(shown.loadCloudPrefs());
            settle(shown);
            EXPECT_EQ(shown.credentialStoreProblem(), c.shown);
        }
        EXPECT_TRUE(m_snacks.isEmpty()) << qPrintable(m_snacks.join("|"));
        EXPECT_FALSE(c.shown.contains(QStringLiteral("Unknown error")));

        SettingsCloudController& typing = make();
        waitForTask(typing.loadCloudPrefs());
        type(typing, {m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestEmail),
                      QStringLiteral("hush")});
        waitForTask(typing.commitCloudFieldChanges());
        // The message list was empty until now, so this also shows that one failed commit produces
        // one message.
        EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Could not store the cloud connection: ") + c.shown});
        EXPECT_EQ(typing.credentialStoreProblem(), c.shown);
        for (const QString& key : m_prefs.keys())
            EXPECT_NE(m_prefs.getString(key), QStringLiteral("hush")) << key.toStdString();

        m_credentials.heal();
        // Nothing is typed again: the values are still in the fields, and the failed commit did
        // not mark them as stored. This successful write is what clears the line.
        waitForTask(typing.commitCloudFieldChanges());
        settle(typing);
        EXPECT_FALSE(typing.credentialStoreProblem().has_value());
        SettingsCloudController& healed = make();
        waitForTask(healed.loadCloudPrefs());
        settle(healed);
        EXPECT_FALSE(healed.credentialStoreProblem().has_value());
        // The stores outlive the row, so the password and the address just saved are taken out
        // before the next kind of failure is tried.
        waitForTask(m_credentials.remove(CredentialStore::kCloudPass));
        m_prefs.remove(QStringLiteral("cloud_api_url"));
    }
}

TEST_F(SettingsCloudControllerTest, UnlinkTurnsSyncOffRewritesTheCatalogueAndDropsTheLinkKeys) {
    SyncLogStore log(exec());
    log.ensureSchema();
    // Three changes that were never sent. They give the number in the question, "shop/3", and have
    // to be still there after the unlink.
    for (int i = 0; i < 3; ++i)
        log.insertChange(QStringLiteral("orders"), SqlValue(qint64(i + 1)), QStringLiteral("insert"), std::nullopt,
                         QStringLiteral("2024-01-01T00:00:00"));
    link(QStringLiteral("shop"));
    // An entry of the same table that is no link key, to show that the unlink deletes by key and
    // does not empty the table.
    db().connection()->execute(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES('db_title', 'Shop')"));
    const LastDbStore catalogue(m_prefs);
    // The same file under another spelling, with "/./" in its path. Its catalogue entry has to be
    // found although the two texts differ.
    const QString samePath = QFileInfo(dbPath()).absolutePath() + QStringLiteral("/./") + QFileInfo(dbPath()).fileName();
    // Entries 1 and 3 point to the open file and must lose their cloud data. Entry 2 shares the
    // cloud name but is another file, so it has to stay linked: the path decides, not the name.
    catalogue.saveDbList({
        DbEntry("1", "Shop", dbPath(), "t1", QStringLiteral("shop"), QStringLiteral("uid-1"), QStringLiteral("Shop"),
                QStringLiteral("t2")),
        DbEntry("2", "Other", path(QStringLiteral("other.bq")), "t3", QStringLiteral("shop")),
        DbEntry("3", "Shop again", samePath, "t4", QStringLiteral("shop"), {}, {}, QStringLiteral("t5")),
    });
    m_prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("7"));
    // The key holds the database name and the device id, so it has to agree with "shop" and the id
    // 7 set above for the counter to be found.
    m_prefs.setString(QStringLiteral("cloud_id_counter::shop::7"), QStringLiteral("12"));
    openDb();
    // Taken before the unlink so that the state of this session's sync can be checked after each
    // attempt.
    const std::shared_ptr<CloudSyncSession> sync = m_sessions.value()->cloudSync();

    struct Step {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
    };
    // Each step makes one of the two writes fail: the catalogue in the preferences, or the link
    // keys in the database. Either failure has to leave the database linked.
    const QList<Step> steps = {
        {"the catalogue cannot be written", [&] { m_prefs.failingKey = QString::fromLatin1(LastDbStore::kDbListKey); },
         [&] { m_prefs.failingKey.clear(); }},
        {"the keys cannot be deleted",
         [&] {
             letFileTriggersRun(*db().connection());
             // RAISE(ABORT) makes the delete fail and undoes what that statement had done, so the
             // link keys stay in the table.
             db().connection()->execute(QStringLiteral("CREATE TRIGGER keep_meta BEFORE DELETE ON app_meta "
                                            "BEGIN SELECT RAISE(ABORT, 'meta is kept'); END"));
         },
         [&] { db().connection()->execute(QStringLiteral("DROP TRIGGER keep_meta")); }},
    };
    SettingsCloudController& c = make();
    waitForTask(c.loadCloudLocalIdState());
    ASSERT_EQ(c.linkedCloudDbName(), QStringLiteral("shop"));
    EXPECT_EQ(c.cloudLocalCounter(), QStringLiteral("12"));
    EXPECT_TRUE(c.unlinkVisible());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.breakIt();
        m_snacks.clear();
        waitForTask(c.unlinkCurrentDbFromCloud());
        // Mended right after the attempt, before the first ASSERT can leave the test, so the next
        // step meets only its own fault.
        step.mendIt();
        ASSERT_EQ(m_snacks.size(), 1);
        EXPECT_TRUE(m_snacks.front().startsWith(QStringLiteral("Could not unlink the database: "))) << m_snacks.front().toStdString();
        // The file stays linked, so the unlink can be run again.
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM app_meta WHERE key='cloud_db_name'")).toText(), "shop");
        EXPECT_EQ(c.linkedCloudDbName(), QStringLiteral("shop"));
        // Sync is already off although the unlink failed; a failed attempt does not turn it back
        // on.
        EXPECT_FALSE(sync->coordinator().isEnabled());
    }

    m_snacks.clear();
    // The failed attempts may have asked too, so the list is emptied to count only the question of
    // the successful run.
    m_unlinkAsked.clear();
    waitForTask(c.unlinkCurrentDbFromCloud());
    EXPECT_EQ(m_unlinkAsked, QStringList{QStringLiteral("shop/3")});
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("DB unlinked from cloud. It is now a local database.")});
    EXPECT_EQ(linkKeysLeft(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM app_meta WHERE key='db_title'")).toText(), "Shop");
    // The unsent changes stay in the log as they were: the unlink neither deletes them nor marks
    // them as sent.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0")).toInteger(), 3);
    const QList<DbEntry> entries = catalogue.loadDbList();
    ASSERT_EQ(entries.size(), 3);
    // Compared with an entry built without any cloud fields, so a leftover name, uid or time would
    // show. Title, path and first time stamp are kept.
    EXPECT_EQ(entries[0], DbEntry("1", "Shop", dbPath(), "t1"));
    EXPECT_EQ(entries[1].cloudDbName(), QStringLiteral("shop"));
    EXPECT_EQ(entries[2], DbEntry("3", "Shop again", samePath, "t4"));
    EXPECT_FALSE(c.linkedCloudDbName());
    EXPECT_FALSE(c.cloudLocalCounter());
    EXPECT_FALSE(c.unlinkVisible());
    // The counter, the device id and the connection stay.
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_id_counter::shop::7")), QStringLiteral("12"));
    EXPECT_EQ(m_prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey), QStringLiteral("7"));

    // Now local: the unlink only says so.
    m_snacks.clear();
    waitForTask(c.unlinkCurrentDbFromCloud());
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("The current database is already local and is not linked to cloud.")});
}

// Goes through the ways an unlink can end early or with less to do, on one controller, so that the
// order of the steps matters.
TEST_F(SettingsCloudControllerTest, UnlinkWithoutDatabaseOrChangeLogOrConsent) {
    SettingsCloudController& c = make();
    waitForTask(c.unlinkCurrentDbFromCloud());
    EXPECT_EQ(m_snacks, QStringList{QStringLiteral("Database is not open.")});

    // No sync_log: nothing unsent, the unlink goes on.
    link(QStringLiteral("books"));
    openDb();
    waitForTask(c.loadCloudLocalIdState());
    m_confirm = false;
    waitForTask(c.unlinkCurrentDbFromCloud());
    // The list holds just this question, so the attempt without a database asked nothing. Without
    // a log table the number of unsent changes is 0.
    EXPECT_EQ(m_unlinkAsked, QStringList{QStringLiteral("books/0")});
    // Declined: every link key is still there, and the next attempt starts from the full link
    // again.
    EXPECT_EQ(linkKeysLeft(), CloudLocalBinding::linkKeys().size());
    m_confirm = true;
    waitForTask(c.unlinkCurrentDbFromCloud());
    EXPECT_EQ(linkKeysLeft(), 0);

    // Opened over the catalogue: no unlink button even when linked.
    link(QStringLiteral("books"));
    // This replaces the earlier controller, so c is gone from here on. The link is still read and
    // shown; only the unlink button is withheld.
    SettingsCloudController& fromCatalogue = make(true);
    waitForTask(fromCatalogue.loadCloudLocalIdState());
    EXPECT_EQ(fromCatalogue.linkedCloudDbName(), QStringLiteral("books"));
    EXPECT_FALSE(fromCatalogue.unlinkVisible());
}

TEST_F(SettingsCloudControllerTest, DiagnosticsListTheStateAndTheDatabaseKeysButNoSecret) {
    storeLoopbackConnection();
    SettingsCloudController& c = make();
    loadAndSettle(c);
    // Taken from a real request, as the sign-in token is issued by the server and cannot be known
    // beforehand.
    const QString token = QString::fromStdString(
        m_server.requestsTo(QStringLiteral("cloud/device_register")).front().header("authorization").toStdString());
    ASSERT_FALSE(token.isEmpty());

    QStringList lines = c.buildCloudDiagnostics().split(QLatin1Char('\n'));
    // With no database open the report has 14 lines, and the database name and path are listed
    // with empty values instead of being left out.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], QStringLiteral("brelloquin_diagnostics"));
    EXPECT_EQ(lines[1], QStringLiteral("app_version=3.1.0"));
    EXPECT_EQ(lines[2], QStringLiteral("app_build=77"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("time=")));
    EXPECT_EQ(lines[5], QStringLiteral("cloud_url=") + m_server.apiBase());
    EXPECT_EQ(lines[6], QStringLiteral("cloud_ok=true"));
    EXPECT_EQ(lines[7], QStringLiteral("cloud_status=Server connection: ok"));
    EXPECT_EQ(lines[8], QStringLiteral("cloud_account_status=Account: ok"));
    EXPECT_EQ(lines[9], QStringLiteral("cloud_device_id=") + *c.cloudServerDeviceId());
    EXPECT_EQ(lines[10], QStringLiteral("cloud_install_id=") + *c.cloudInstallId());
    EXPECT_EQ(lines[11], QStringLiteral("cloud_db_name="));
    EXPECT_EQ(lines[13], QStringLiteral("db_path="));

    link(QStringLiteral("shop"));
    // One link key is removed to show that the report still lists a missing key, with nothing
    // after the equals sign.
    db().connection()->execute(QStringLiteral("DELETE FROM app_meta WHERE key = 'cloud_sync_reason'"));
    openDb();
    waitForTask(c.loadCloudLocalIdState());
    c.copyCloudDiagnostics();
    EXPECT_EQ(m_snacks.last(), QStringLiteral("Diagnostics copied to clipboard."));
    lines = m_clipboard.split(QLatin1Char('\n'));
    // The open database adds ten lines, from index 13 to 22, so the total grows from 14 to 24 and
    // the path moves from index 13 to 23.
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[11], QStringLiteral("cloud_db_name=shop"));
    EXPECT_EQ(lines[13], QStringLiteral("meta_cloud_db_name=shop"));
    EXPECT_EQ(lines[14], QStringLiteral("meta_cloud_last_seq=v"));
    EXPECT_EQ(lines[16], QStringLiteral("meta_cloud_sync_reason="));
    EXPECT_EQ(lines[23], QStringLiteral("db_path=") + dbPath());
    // The password is searched for without its blanks, which finds it trimmed or not. From the
    // authorization header the first seven characters are dropped, so the token is found even
    // where the start of the header is missing.
    const QStringList secrets = {QLatin1String(FakeCloudServer::kApiKey), QLatin1String(kCloudTestPass).trimmed(),
                                 token.mid(7)};
    for (const QString& secret : secrets)
        EXPECT_FALSE(m_clipboard.contains(secret)) << secret.toStdString();
}

}  // namespace
