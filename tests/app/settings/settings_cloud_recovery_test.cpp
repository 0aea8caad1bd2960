// The cloud mark of the settings follows the server back after an outage:
// a check that could not reach the server leaves the mark red, the server
// is asked again every second, and the first second after it answers again
// turns the mark green. The limits and pauses run in virtual time.
#include "app/settings/settings_cloud_controller.h"

#include "settings_cloud_options.h"

#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/wait_guard.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char kEmail[] = "ann@example.org";
constexpr char kPass[] = "secret";

class SettingsCloudRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.addAccount(QLatin1String(kEmail), QLatin1String(kPass));
        storeSettingsCloudConnection(m_prefs, m_credentials,
                                     {m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey),
                                      QLatin1String(kEmail), QLatin1String(kPass)});
    }

    SettingsCloudController& make() {
        SettingsCloudController::Environment env;
        env.prefs = &m_prefs;
        env.credentials = &m_credentials;
        env.sessions = &m_sessions;
        env.endpointForPreset = [](CloudApiPreset preset) -> QCoro::Task<CloudApiEndpointConfig> {
            co_return CloudApiEndpointConfig{builtInCloudApiEndpoint(preset).apiBase, QString()};
        };
        env.http = CloudHttpPolicy{CloudHttpLimits::uniform(10s), false, CloudHttpPolicy::kDefaultMaxBodyBytes, &m_clock};
        env.account.policy = env.http;
        env.deviceLocales = [] { return QList<QLocale>{QLocale(QLocale::English)}; };
        env.versionInfo = [] { return AppVersionInfo{QStringLiteral("3.1.0"), QStringLiteral("77")}; };
        SettingsCloudController::Prompts prompts;
        prompts.notify = [](QString) {};
        prompts.copyText = [](QString) {};
        m_controller = std::make_unique<SettingsCloudController>(env, prompts, false);
        return *m_controller;
    }
    static bool settled(SettingsCloudController& c) {
        return QTest::qWaitFor([&] { return !c.cloudPingBusy() && !c.cloudAccountBusy(); }, kWaitGuardMs);
    }
    qsizetype pings() const { return m_server.requestsTo(QStringLiteral("ping")).size(); }

    FakeCloudServer m_server;
    MemoryPreferenceStore m_prefs;
    MemoryCredentialStore m_credentials;
    DbSessionProvider m_sessions;
    ManualTimerClock m_clock;
    std::unique_ptr<SettingsCloudController> m_controller;
};

TEST_F(SettingsCloudRecoveryTest, TheMarkTurnsGreenWithinASecondOfTheServersReturn) {
    // The server drops every connection it takes: no answer reaches the
    // device.
    const FakeCloudFault outage = FakeCloudFault::of(FakeCloudFault::Kind::dropConnection).keep();
    m_server.setFault(QStringLiteral("auth/login"), outage);
    m_server.setFault(QStringLiteral("ping"), outage);
    SettingsCloudController& c = make();
    waitForTask(c.loadCloudPrefs());
    ASSERT_TRUE(settled(c));
    EXPECT_FALSE(c.cloudAccountOk());

    // While the outage lasts the server is asked each second and the mark
    // stays red.
    for (int second = 0; second < 3; ++second) {
        const qsizetype before = pings();
        m_clock.advance(1s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pings() > before; }, kWaitGuardMs)) << "no ask in second " << second;
        ASSERT_TRUE(settled(c));
        EXPECT_FALSE(c.cloudAccountOk());
    }

    // The outage ends: within the next second the check runs again and the
    // mark turns green.
    m_server.clearFault(QStringLiteral("auth/login"));
    m_server.clearFault(QStringLiteral("ping"));
    QCoreApplication::processEvents();
    m_clock.advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.cloudAccountOk(); }, kWaitGuardMs)) << "the mark stayed red";
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(c.cloudPingOk(), true);

    // Once green nothing more is asked.
    const qsizetype after = pings();
    m_clock.advance(3s);
    QTest::qWait(50);
    EXPECT_EQ(pings(), after);
}

// A server that answers and refuses the sign-in is no outage: nothing is
// asked again by itself.
TEST_F(SettingsCloudRecoveryTest, ARefusedSignInIsNotAskedAgainByItself) {
    m_server.setFault(QStringLiteral("auth/login"),
                      FakeCloudFault::answer(401, R"({"ok":false,"error":"invalid credentials"})", "application/json")
                          .keep());
    SettingsCloudController& c = make();
    waitForTask(c.loadCloudPrefs());
    ASSERT_TRUE(settled(c));
    EXPECT_FALSE(c.cloudAccountOk());
    const qsizetype logins = m_server.requestsTo(QStringLiteral("auth/login")).size();
    const qsizetype before = pings();
    m_clock.advance(3s);
    QTest::qWait(50);
    EXPECT_EQ(pings(), before);
    EXPECT_EQ(m_server.requestsTo(QStringLiteral("auth/login")).size(), logins);
}

}  // namespace
