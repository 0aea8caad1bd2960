/*
 * Runs the update service against a local HTTP server and an in-memory preference store. A refresh
 * goes through the feed addresses in order until one gives a usable answer, stores the result in
 * the preferences and returns a snapshot, which loadSnapshot can later rebuild from that store.
 * Routes made by the fixture log each request in m_hits, so tests can tell which addresses were
 * contacted and in what order. A refresh reports failure through result.error, which has to be
 * checked before result.value is used. The last test calls the address derivation directly,
 * without a server.
 */
#include "application/update/app_update_service.h"

#include "application/update/local_iso_time.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "support/coro_wait.h"

#include <QHttpServer>
#include <QHttpServerResponder>
#include <QHttpServerResponse>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Same version as the installed one but build 1200 against 1112, so the build alone makes it
// newer. The interval of 45 days lies above the 30 that the service applies.
const QByteArray kNewerFeed = R"({"check_interval_days": 45,
    "latest": {"version": "2.4.1", "build": 1200, "download_url": "https://example.org/d"}})";

// The update check against a feed server on 127.0.0.1; the built-in feed
// addresses point at the same server, so nothing else is ever contacted.
class AppUpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No port is given, so the system picks a free one, and 0 means that listening failed.
        // Feed addresses can be built only after this has run.
        m_port = m_server.listen(QHostAddress::LocalHost);
        ASSERT_NE(m_port, 0);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    AppUpdateServiceOptions options() const {
        AppUpdateServiceOptions o;
        o.version = {QStringLiteral("2.4.1"), QStringLiteral("1112")};
        o.feeds.euFeedUrl = QUrl(base() + "/eu/appcast.json");
        o.feeds.ruFeedUrl = QUrl(base() + "/ru/appcast.json");
        o.feeds.euHosts = {QStringLiteral("eu.brelloquin.example")};
        o.feeds.ruHosts = {QStringLiteral("ru.brelloquin.example")};
        // Long enough for a loaded machine running sanitized code; the
        // tests of time-outs set their own.
        o.requestTimeout = 20s;
        return o;
    }

    void serve(const QString& path, QByteArray body,
               QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok) {
        // The handler runs after serve has returned, so it holds copies of the path, body and
        // status.
        m_server.route(path, [this, path, body, status](const QHttpServerRequest&) {
            m_hits.append(path);
            return QHttpServerResponse("application/json", body, status);
        });
    }

    // A route that takes the request and never answers.
    void serveNothing(const QString& path) {
        m_server.route(path, [this, path](const QHttpServerRequest&, QHttpServerResponder&& responder) {
            m_hits.append(path);
            // Keeping the responder leaves the request open, so the client meets silence and not
            // an answer. As a local of the handler it would be destroyed when the handler returns.
            m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        });
    }

    MemoryPreferenceStore m_prefs;
    QHttpServer m_server;
    quint16 m_port = 0;
    // Paths in order of arrival, repeats included; tests compare both the order and the count.
    QStringList m_hits;
    // Declared after m_server, so the held responders are destroyed while the server still exists.
    std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
};

TEST_F(AppUpdateServiceTest, NewerVersionIsFetchedCachedAndClamped) {
    serve("/eu/appcast.json", kNewerFeed);
    AppUpdateService service(m_prefs, options());

    const auto result = runToEnd(service.refreshNow());
    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.value->updateAvailable());
    EXPECT_EQ(result.value->latestVersionLabel(), "2.4.1+1200");
    // The feed asks for 45 days and gets 30. The limited value is also stored under its own key,
    // apart from the cached payload.
    EXPECT_EQ(result.value->effectiveIntervalDays, 30);

    EXPECT_EQ(m_prefs.getString("app_update_interval_days_v1"), "30");
    ASSERT_TRUE(m_prefs.getString("app_update_last_check_at_v1").has_value());
    // The payload here comes from what the refresh stored, while the current build comes from the
    // options, where it is the text "1112".
    const AppUpdateSnapshot reloaded = service.loadSnapshot();
    EXPECT_EQ(reloaded.payload, result.value->payload);
    EXPECT_EQ(reloaded.currentBuild, 1112);
    ASSERT_TRUE(reloaded.lastCheckedAt.has_value());
    // Leaves a minute for a slow run while still showing that the stored text reads back as the
    // time of this check.
    EXPECT_LT(reloaded.lastCheckedAt->secsTo(QDateTime::currentDateTime()), 60);
}

TEST_F(AppUpdateServiceTest, SameVersionIsNoUpdate) {
    // The build is text here and still equals the installed 1112, so neither version nor build is
    // newer.
    serve("/eu/appcast.json", R"({"latest": {"version": "2.4.1", "build": "1112"}})");
    AppUpdateService service(m_prefs, options());
    const auto result = runToEnd(service.refreshNow());
    ASSERT_FALSE(result.error);
    EXPECT_FALSE(result.value->updateAvailable());
    EXPECT_FALSE(result.value->shouldShowBanner(QDateTime::currentDateTime()));
}

TEST_F(AppUpdateServiceTest, EveryBadAnswerFailsWithoutStoringAnything) {
    struct Case {
        const char* name;
        QByteArray body;
        QHttpServerResponse::StatusCode status;
        const char* messagePart;
    };
    // The bodies of the first and third rows carry version 9, so accepting either would show up as
    // an update. Only the status rejects the first and only the outer array the third. In the last
    // row the byte 0xff cannot occur in UTF-8.
    const std::vector<Case> cases = {
        {"status 500", R"({"latest": {"version": "9"}})", QHttpServerResponse::StatusCode::InternalServerError,
         "Appcast HTTP 500"},
        {"not json", "{latest: 9", QHttpServerResponse::StatusCode::Ok, "Appcast is not valid JSON"},
        {"an array", R"([{"latest": {"version": "9"}}])", QHttpServerResponse::StatusCode::Ok,
         "Appcast must be a JSON object"},
        {"bad utf-8", QByteArray("{\"latest\": {\"version\": \"9\xff\"}}"), QHttpServerResponse::StatusCode::Ok,
         "Appcast is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // A fresh store for each row, so the check for no keys below speaks for this failure
        // alone.
        MemoryPreferenceStore prefs;
        QHttpServer server;
        const quint16 port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        // The reference to the row stays valid, because the server ends with this pass of the loop
        // and the rows outlive it.
        server.route("/feed.json", [&c] { return QHttpServerResponse("application/json", c.body, c.status); });
        AppUpdateServiceOptions o = options();
        o.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));
        // Both addresses lead to the bad answer, so no fallback can turn the failure into a
        // success.
        o.feeds.ruFeedUrl = o.feeds.euFeedUrl;
        AppUpdateService service(prefs, o);

        const auto result = runToEnd(service.refreshNow());
        ASSERT_TRUE(result.error) << c.name;
        try {
            // An exception_ptr can be inspected only by rethrowing it. An exception of another
            // type is not caught here and fails the test.
            std::rethrow_exception(result.error);
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << c.name << ": " << e.what();
            // The message has to name the address as well as the reason.
            EXPECT_TRUE(e.message().contains(o.feeds.euFeedUrl.toString())) << c.name;
        }
        EXPECT_TRUE(prefs.keys().isEmpty()) << c.name;
        EXPECT_FALSE(service.loadSnapshot().updateAvailable()) << c.name;
    }
}

TEST_F(AppUpdateServiceTest, SlowAnswerTimesOutAndTheNextAddressIsTried) {
    serveNothing("/eu/appcast.json");
    serve("/ru/appcast.json", kNewerFeed);
    AppUpdateServiceOptions o = options();
    // The silent first route uses up this whole limit before the second address is tried, so the
    // default of 20 seconds would stall the test.
    o.requestTimeout = 300ms;
    AppUpdateService service(m_prefs, o);

    const auto result = runToEnd(service.refreshNow());
    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.value->updateAvailable());
    // Both paths in this order show that the first request did arrive and that the success came
    // from the fallback.
    EXPECT_EQ(m_hits, (QStringList{"/eu/appcast.json", "/ru/appcast.json"}));
}

TEST_F(AppUpdateServiceTest, SlowAnswerEverywhereFailsWithTimeout) {
    serveNothing("/eu/appcast.json");
    serveNothing("/ru/appcast.json");
    AppUpdateServiceOptions o = options();
    o.requestTimeout = 200ms;
    AppUpdateService service(m_prefs, o);
    const auto result = runToEnd(service.refreshNow());
    ASSERT_TRUE(result.error);
    // With no address left to try, the time-out itself reaches the caller.
    EXPECT_THROW(std::rethrow_exception(result.error), TimeoutException);
}

// The feed is read like every cloud answer: a redirect is an answer of its
// own, never followed, and a body over the feed's cap ends the read. Both
// addresses of the check give the same answer here.
TEST_F(AppUpdateServiceTest, RedirectsAreNotFollowedAndAnOversizedFeedIsRefused) {
    // The redirect points at this good feed, so following it would make the refresh succeed and
    // log a second path.
    serve("/eu/appcast.json", kNewerFeed);
    m_server.route("/moved.json", [this] {
        m_hits.append("/moved.json");
        QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
        response.setHeader("Location", (base() + "/eu/appcast.json").toUtf8());
        return response;
    });
    // The padding is 3 * 1024 * 1024 = 3145728 bytes inside well-formed JSON, so the size and not
    // the syntax is what gets refused.
    const QByteArray huge = "{\"pad\": \"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}";
    serve("/huge.json", huge);
    const struct {
        const char* path;
        const char* messagePart;
    } cases[] = {
        {"/moved.json", "Appcast HTTP 302"},
        {"/huge.json", "Server response too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The log belongs to the fixture and is shared by both cases, so the first case's path has
        // to go before the second is compared.
        m_hits.clear();
        MemoryPreferenceStore prefs;
        AppUpdateServiceOptions o = options();
        o.feeds.euFeedUrl = QUrl(base() + QLatin1String(c.path));
        o.feeds.ruFeedUrl = o.feeds.euFeedUrl;
        AppUpdateService service(prefs, o);
        const auto result = runToEnd(service.refreshNow());
        ASSERT_TRUE(result.error);
        try {
            std::rethrow_exception(result.error);
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.what();
        }
        // One entry, although two addresses are configured: they are equal, and an address that
        // occurs twice is requested once.
        EXPECT_EQ(m_hits, QStringList{QString::fromLatin1(c.path)});
        EXPECT_TRUE(prefs.keys().isEmpty());
    }
}

TEST_F(AppUpdateServiceTest, FeedDerivedFromTheConfiguredApiComesFirstThenTheBuiltInOnes) {
    // The first address fails by its status and the second by its content, an array in a 200
    // answer. Both kinds of failure have to pass control on to the next address.
    serve("/brelloquin/files/appcast.json", "{}", QHttpServerResponse::StatusCode::NotFound);
    serve("/eu/appcast.json", "[]");
    serve("/ru/appcast.json", kNewerFeed);
    // The last path segment, "api", gives way to "files/appcast.json", which leads to the first
    // route above.
    m_prefs.setString("cloud_api_url", base() + "/brelloquin/api");
    AppUpdateService service(m_prefs, options());

    EXPECT_EQ(service.feedUrls(), (QList<QUrl>{QUrl(base() + "/brelloquin/files/appcast.json"),
                                               QUrl(base() + "/eu/appcast.json"), QUrl(base() + "/ru/appcast.json")}));
    const auto result = runToEnd(service.refreshNow());
    ASSERT_FALSE(result.error);
    EXPECT_EQ(m_hits, (QStringList{"/brelloquin/files/appcast.json", "/eu/appcast.json", "/ru/appcast.json"}));
}

TEST_F(AppUpdateServiceTest, DueCheckFetchesOnlyAfterTheInterval) {
    serve("/eu/appcast.json", R"({"check_interval_days": 3, "latest": {"version": "2.5.0"}})");
    AppUpdateService service(m_prefs, options());
    // Three days are 72 hours, so the check made 48 hours ago below is not due and the one made 73
    // hours ago is.
    m_prefs.setString("app_update_interval_days_v1", "3");

    m_prefs.setString("app_update_last_check_at_v1",
                      formatLocalIsoTime(QDateTime::currentDateTime().addSecs(-48 * 3600)));
    auto notDue = runToEnd(service.refreshIfDue());
    ASSERT_FALSE(notDue.error);
    EXPECT_TRUE(m_hits.isEmpty());
    // Nothing has been fetched or cached yet, so a check that is not due returns a snapshot
    // without a payload.
    EXPECT_FALSE(notDue.value->payload.has_value());

    m_prefs.setString("app_update_last_check_at_v1",
                      formatLocalIsoTime(QDateTime::currentDateTime().addSecs(-73 * 3600)));
    auto due = runToEnd(service.refreshIfDue());
    ASSERT_FALSE(due.error);
    // Hits add up over the whole test, so each later step expects exactly one more.
    EXPECT_EQ(m_hits.size(), 1);
    EXPECT_TRUE(due.value->updateAvailable());

    // A corrupt check time counts as never checked.
    m_prefs.setString("app_update_last_check_at_v1", "yesterday");
    // The refresh before this stored a new check time, so without overwriting it the next call
    // would not be due.
    ASSERT_FALSE(runToEnd(service.refreshIfDue()).error);
    EXPECT_EQ(m_hits.size(), 2);

    // A check time in the future (the clock was set back) is due at once.
    m_prefs.setString("app_update_last_check_at_v1", formatLocalIsoTime(QDateTime::currentDateTime().addSecs(3600)));
    ASSERT_FALSE(runToEnd(service.refreshIfDue()).error);
    EXPECT_EQ(m_hits.size(), 3);
}

TEST_F(AppUpdateServiceTest, DismissSnoozesForOneIntervalAndANewerVersionShowsAgain) {
    serve("/eu/appcast.json", R"({"check_interval_days": 2, "latest": {"version": "2.5.0"}})");
    AppUpdateService service(m_prefs, options());
    const auto fetched = runToEnd(service.refreshNow());
    ASSERT_FALSE(fetched.error);
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(fetched.value->shouldShowBanner(now));

    // Dismissing returns a changed snapshot and also writes the snooze to the preferences, so the
    // returned and the reloaded state must both stay quiet.
    const AppUpdateSnapshot dismissed = service.dismissForCurrentPeriod(*fetched.value);
    EXPECT_FALSE(dismissed.shouldShowBanner(now));
    EXPECT_EQ(m_prefs.getString("app_update_snoozed_version_v1"), "2.5.0");
    const AppUpdateSnapshot reloaded = service.loadSnapshot();
    EXPECT_FALSE(reloaded.shouldShowBanner(now));
    // Two days are 172800 seconds. The extra minute is needed because now was taken before the
    // dismissal, so the snooze may end slightly later than now plus two days.
    EXPECT_TRUE(reloaded.shouldShowBanner(now.addSecs(2 * 24 * 3600 + 60)));

    AppUpdateSnapshot newer = reloaded;
    // Changes only this copy; the snooze it carries still names 2.5.0.
    newer.payload->latest.version = "2.5.1";
    EXPECT_TRUE(newer.shouldShowBanner(now));

    m_prefs.setString("app_update_snoozed_until_v1", "garbage");
    // The snoozed version is still stored, but without a readable end time the snooze does not
    // count.
    EXPECT_TRUE(service.loadSnapshot().shouldShowBanner(now));
}

TEST(AppUpdateFeedUrlsTest, DerivationFromApiAddresses) {
    AppUpdateFeedConfig config;
    config.euFeedUrl = QUrl("https://eu.vendor.test/brelloquin/files/appcast.json");
    config.ruFeedUrl = QUrl("https://ru.vendor.test/brelloquin/files/appcast.json");
    config.euHosts = {"eu.vendor.test"};
    config.ruHosts = {"ru.vendor.test", "ru2.vendor.test"};

    struct Case {
        std::optional<QString> api;
        std::optional<QString> derived;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {"not a url", std::nullopt},
        {"https://custom.test:8443/api", "https://custom.test:8443/files/appcast.json"},
        {"https://custom.test/brelloquin/api/", "https://custom.test/brelloquin/files/appcast.json"},
        {"https://custom.test", "https://custom.test/files/appcast.json"},
        {"https://www.EU.vendor.test/brelloquin/api", config.euFeedUrl.toString()},
        {"https://ru2.vendor.test/anything", config.ruFeedUrl.toString()},
    };
    for (const Case& c : cases) {
        const auto derived = appUpdateFeedUrlFromApi(c.api, config);
        EXPECT_EQ(derived.has_value(), c.derived.has_value()) << c.api.value_or("(none)").toStdString();
        // Guards the dereference: a mismatch has already been reported above, and reading an empty
        // optional would be undefined.
        if (derived && c.derived) {
            EXPECT_EQ(derived->toString(), *c.derived);
        }
    }
    // A vendor API host is tried once, not twice.
    EXPECT_EQ(appUpdateFeedUrls(QString("https://ru.vendor.test/brelloquin/api"), config),
              (QList<QUrl>{config.ruFeedUrl, config.euFeedUrl}));
}

}  // namespace
