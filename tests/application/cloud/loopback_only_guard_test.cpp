#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_test_client.h"
#include "support/cloud/loopback_only_guard.h"

#include <gtest/gtest.h>

namespace {

// Installed for the whole test run: a request of any test to an address
// other than 127.0.0.1 is stopped on a dead loopback port and fails the run
// at its end.
class LoopbackOnlyEnvironment : public ::testing::Environment {
public:
    void SetUp() override { LoopbackOnlyGuard::install(); }
    void TearDown() override {
        const QStringList stopped = LoopbackOnlyGuard::install().takeViolations();
        if (!stopped.isEmpty())
            ADD_FAILURE() << "requests left for addresses other than 127.0.0.1: "
                          << stopped.join(QStringLiteral(", ")).toStdString();
    }
};

[[maybe_unused]] ::testing::Environment* const g_loopbackOnlyEnvironment =
    ::testing::AddGlobalTestEnvironment(new LoopbackOnlyEnvironment);

TEST(LoopbackOnlyGuardTest, StopsEveryOtherAddress) {
    LoopbackOnlyGuard& guard = LoopbackOnlyGuard::install();
    const QStringList before = guard.takeViolations();
    FakeCloudServer server;
    server.setRegionsDocument("{}");
    FakeCloudTestClient client;
    client.setTimeoutMs(2000);
    EXPECT_EQ(client.get(server.regionsDocumentUrl()).status, 200);
    EXPECT_TRUE(guard.violations().isEmpty());

    // A documentation-range address and a name: both end on the dead port.
    for (const char* url : {"http://192.0.2.1/brelloquin/api/ping", "https://eu.brelloquin.example/brelloquin/api"}) {
        const auto reply = client.get(QUrl(QLatin1String(url)));
        EXPECT_NE(reply.error, QNetworkReply::NoError) << url;
        EXPECT_EQ(reply.status, 0) << url;
    }
    EXPECT_EQ(guard.takeViolations().size(), 2);
    // What other tests left behind stays for the run's end.
    for (const QString& v : before) ADD_FAILURE() << "left for " << v.toStdString();
}

}  // namespace
