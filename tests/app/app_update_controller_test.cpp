/*
 * Runs AppUpdateController against a loopback HTTP server owned by the fixture and checks the
 * value it publishes and the preferences it leaves behind. A test builds the controller from
 * options(), runs refreshNow() or dismissBanner() to its end with runToEnd, and then reads
 * value(). The feed's handler looks at m_body and m_status when a request arrives, so assigning
 * them changes the next answer. Controllers within one test share m_prefs, which is how cached
 * state passes from one to the next.
 */
#include "app/app_update_controller.h"

#include "core/prefs/memory_preference_store.h"
#include "support/coro_wait.h"
#include "support/wait_guard.h"

#include <QHttpServer>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

class AppUpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No port is given, so the system picks a free one. A failed listen returns 0, and the
        // assertion then stops the test before that port gets into a feed address.
        m_port = m_server.listen(QHostAddress::LocalHost);
        ASSERT_NE(m_port, 0);
        m_server.route("/feed.json", [this] {
            // Counts requests to this path only; a test that adds a route of its own is not
            // counted here.
            ++m_requests;
            return QHttpServerResponse("application/json", m_body, m_status);
        });
    }

    AppUpdateServiceOptions options() const {
        AppUpdateServiceOptions o;
        o.version = {QStringLiteral("1.0.0"), QStringLiteral("5")};
        o.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_port));
        o.feeds.ruFeedUrl = o.feeds.euFeedUrl;
        // Long enough for a loaded machine running sanitized code; the
        // tests of time-outs set their own.
        o.requestTimeout = 20s;
        return o;
    }

    MemoryPreferenceStore m_prefs;
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_requests = 0;
    // 1.1.0 is above the 1.0.0 that options() reports as installed, so a successful check finds an
    // update.
    QByteArray m_body = R"({"latest": {"version": "1.1.0"}})";
    QHttpServerResponse::StatusCode m_status = QHttpServerResponse::StatusCode::Ok;
};

TEST_F(AppUpdateControllerTest, StartsFromTheCacheAndPublishesACheck) {
    AppUpdateController controller(m_prefs, options());
    EXPECT_TRUE(controller.value().initialized);
    EXPECT_FALSE(controller.value().snapshot->payload.has_value());

    std::vector<bool> checking;
    // Connected after construction, so the list holds only what the check itself publishes.
    QObject::connect(&controller, &ObservableBase::changed, [&] { checking.push_back(controller.value().checking); });
    EXPECT_FALSE(runToEnd(controller.refreshNow()));
    // Exactly two notifications: the start, and an end that already carries the result. Publishing
    // the result separately would add a third entry.
    EXPECT_EQ(checking, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller.value().snapshot->updateAvailable());
    EXPECT_FALSE(controller.value().error.has_value());

    // A new controller starts from the cached feed.
    AppUpdateController again(m_prefs, options());
    // No check has run on this controller, so the update can only come from what the first one
    // stored in m_prefs.
    EXPECT_TRUE(again.value().snapshot->updateAvailable());
}

TEST_F(AppUpdateControllerTest, FailureKeepsTheSnapshotAndReportsTheText) {
    AppUpdateController controller(m_prefs, options());
    // A good check first, so that there is a snapshot for the failure to keep.
    ASSERT_FALSE(runToEnd(controller.refreshNow()));
    m_status = QHttpServerResponse::StatusCode::InternalServerError;

    EXPECT_FALSE(runToEnd(controller.refreshNow()));
    EXPECT_FALSE(controller.value().checking);
    ASSERT_TRUE(controller.value().error.has_value());
    EXPECT_TRUE(controller.value().error->contains("Appcast HTTP 500"));
    EXPECT_TRUE(controller.value().snapshot->updateAvailable());

    // The next successful check clears the error.
    m_status = QHttpServerResponse::StatusCode::Ok;
    EXPECT_FALSE(runToEnd(controller.refreshNow()));
    EXPECT_FALSE(controller.value().error.has_value());
}

TEST_F(AppUpdateControllerTest, ACheckRequestedWhileOneRunsIsDropped) {
    AppUpdateController controller(m_prefs, options());
    // A QCoro task starts running when it is called, so the first check is already marked as
    // running when the second is requested.
    QCoro::Task<> first = controller.refreshNow();
    QCoro::Task<> second = controller.refreshNow();  // returns at once
    EXPECT_FALSE(runToEnd(std::move(second)));
    // The second task has ended while the first still waits for its answer.
    EXPECT_TRUE(controller.value().checking);
    EXPECT_FALSE(runToEnd(std::move(first)));
    EXPECT_EQ(m_requests, 1);
    EXPECT_FALSE(controller.value().checking);
}

TEST_F(AppUpdateControllerTest, DismissBannerSnoozesTheShownVersion) {
    AppUpdateController controller(m_prefs, options());
    ASSERT_FALSE(runToEnd(controller.refreshNow()));
    ASSERT_TRUE(controller.value().snapshot->shouldShowBanner(QDateTime::currentDateTime()));
    EXPECT_FALSE(runToEnd(controller.dismissBanner()));
    EXPECT_FALSE(controller.value().snapshot->shouldShowBanner(QDateTime::currentDateTime()));
    // The version stored is the offered one, not the installed 1.0.0.
    EXPECT_EQ(m_prefs.getString("app_update_snoozed_version_v1"), "1.1.0");
}

// The app may close while a check waits for its feed: the check then ends
// when the answer comes without touching the controller or its service
// again: no further address is asked and nothing is stored.
TEST_F(AppUpdateControllerTest, ACheckOutlivingItsControllerEndsWithoutTouchingIt) {
    std::unique_ptr<QHttpServerResponder> held;
    // Moving the responder out of the handler leaves the request unanswered until the test writes
    // to it.
    m_server.route("/held.json", [&held](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        held = std::make_unique<QHttpServerResponder>(std::move(responder));
    });
    AppUpdateServiceOptions o = options();
    o.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/held.json").arg(m_port));
    o.requestTimeout = 20s;
    auto controller = std::make_unique<AppUpdateController>(m_prefs, o);
    QCoro::Task<> check = controller->refreshNow();
    // The request must have reached the server before the controller goes, or the test would not
    // cover a check in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, kWaitGuardMs));

    controller.reset();
    held->write(QByteArray("busy"), "text/plain", QHttpServerResponder::StatusCode::InternalServerError);
    EXPECT_FALSE(runToEnd(std::move(check)));
    // ruFeedUrl still points at the counted /feed.json, so a fallback to it after the 500 would
    // show up here as 1.
    EXPECT_EQ(m_requests, 0);
    EXPECT_FALSE(m_prefs.getString("app_update_last_check_at_v1").has_value());
}

}  // namespace
