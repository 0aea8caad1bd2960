#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_test_client.h"
#include "support/cloud/loopback_only_guard.h"

#include <gtest/gtest.h>

namespace {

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
