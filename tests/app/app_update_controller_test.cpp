#include "app/app_update_controller.h"

#include "core/prefs/memory_preference_store.h"
#include "support/coro_wait.h"

#include <QHttpServer>
#include <QHttpServerResponse>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppUpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = m_server.listen(QHostAddress::LocalHost);
        ASSERT_NE(m_port, 0);
        m_server.route("/feed.json", [this] {
            ++m_requests;
            return QHttpServerResponse("application/json", m_body, m_status);
        });
    }

    AppUpdateServiceOptions options() const {
        AppUpdateServiceOptions o;
        o.version = {QStringLiteral("1.0.0"), QStringLiteral("5")};
        o.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_port));
        o.feeds.ruFeedUrl = o.feeds.euFeedUrl;
        o.requestTimeout = 2s;
        return o;
    }

    MemoryPreferenceStore m_prefs;
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_requests = 0;
    QByteArray m_body = R"({"latest": {"version": "1.1.0"}})";
    QHttpServerResponse::StatusCode m_status = QHttpServerResponse::StatusCode::Ok;
};

TEST_F(AppUpdateControllerTest, StartsFromTheCacheAndPublishesACheck) {
    AppUpdateController controller(m_prefs, options());
    EXPECT_TRUE(controller.value().initialized);
    EXPECT_FALSE(controller.value().snapshot->payload.has_value());

    std::vector<bool> checking;
    QObject::connect(&controller, &ObservableBase::changed, [&] { checking.push_back(controller.value().checking); });
    EXPECT_FALSE(runToEnd(controller.refreshNow()));
    EXPECT_EQ(checking, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller.value().snapshot->updateAvailable());
    EXPECT_FALSE(controller.value().error.has_value());

    // A new controller starts from the cached feed.
    AppUpdateController again(m_prefs, options());
    EXPECT_TRUE(again.value().snapshot->updateAvailable());
}

TEST_F(AppUpdateControllerTest, FailureKeepsTheSnapshotAndReportsTheText) {
    AppUpdateController controller(m_prefs, options());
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
    QCoro::Task<> first = controller.refreshNow();
    QCoro::Task<> second = controller.refreshNow();  // returns at once
    EXPECT_FALSE(runToEnd(std::move(second)));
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
    EXPECT_EQ(m_prefs.getString("app_update_snoozed_version_v1"), "1.1.0");
}

}  // namespace
