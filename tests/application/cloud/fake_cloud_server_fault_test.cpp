/*
 * Exercises the fault switches of the fake server, which are set per path and change how that path
 * answers. A table of cases pairs each fault with a check of the damaged reply, then sends a
 * normal request to show that the path works again. Further tests cover a fault that stays until
 * it is cleared and one that slips another device's edit in ahead of a sync. The client's timeout
 * matters here, since a silent server gives no other end to the wait.
 */
#include "application/cloud/fake_cloud_fixture.h"

#include <QStringDecoder>

namespace {

using FakeCloudFaultTest = FakeCloudFixture;
using Kind = FakeCloudFault::Kind;

bool faultBodyIsUtf8(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result and the conversion to QString does the work, so hasError()
    // has nothing to report until this variable exists. With Stateless, a sequence cut off at the
    // end of the body counts as an error instead of waiting for more bytes.
    const QString decoded = decoder.decode(body);
    return !decoder.hasError();
}

TEST_F(FakeCloudFaultTest, EachSwitchBreaksOneAnswerThenThePathRecovers) {
    const QByteArray page = "<html><body>502 Bad Gateway</body></html>";
    const struct {
        const char* name;
        FakeCloudFault fault;
        std::function<void(const FakeCloudTestClient::Response&)> check;
    } cases[] = {
        {"delay", FakeCloudFault::delayed(50),
         [](const auto& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.json()["ok"], true);
         }},
        {"no answer", FakeCloudFault::silent(),
         [](const auto& r) {
             EXPECT_EQ(r.status, 0);
             EXPECT_NE(r.error, QNetworkReply::NoError);
         }},
        {"any status with any body", FakeCloudFault::answer(502, page),
         [&](const auto& r) {
             EXPECT_EQ(r.status, 502);
             EXPECT_EQ(r.body, page);
         }},
        {"malformed JSON", FakeCloudFault::of(Kind::malformedJson),
         [](const auto& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_FALSE(r.body.isEmpty());
             EXPECT_TRUE(r.json().is_null());
         }},
        {"invalid UTF-8", FakeCloudFault::of(Kind::invalidUtf8),
         [](const auto& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_FALSE(faultBodyIsUtf8(r.body)) << r.body.toHex().toStdString();
         }},
        {"empty body", FakeCloudFault::of(Kind::emptyBody),
         [](const auto& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"dropped connection", FakeCloudFault::of(Kind::dropConnection),
         [](const auto& r) {
             EXPECT_NE(r.error, QNetworkReply::NoError);
             EXPECT_TRUE(r.json().is_null()) << r.body.toStdString();
         }},
    };
    // 400 ms leaves room for the 50 ms delay case, yet ends the silent case, whose status 0 comes
    // from giving up the wait.
    client.setTimeoutMs(400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(QStringLiteral("ping"), c.fault);
        c.check(client.post(server.url(QStringLiteral("ping")), FakeCloudJson::object()));
        // One-shot: the next request is answered as usual, other paths never saw it.
        const auto next = client.post(server.url(QStringLiteral("ping")), FakeCloudJson::object());
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.json()["ok"], true);
    }
}

TEST_F(FakeCloudFaultTest, LastingSwitchHoldsUntilCleared) {
    // keep() turns off the one-shot behaviour: three requests in a row get 503, while ping, on a
    // path without a fault, still gets 200.
    server.setFault(QStringLiteral("cloud/list"), FakeCloudFault::answer(503, "down", "text/plain").keep());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.get(server.url(QStringLiteral("cloud/list"))).status, 503);
    EXPECT_EQ(client.post(server.url(QStringLiteral("ping")), FakeCloudJson::object()).status, 200);
    server.clearFault(QStringLiteral("cloud/list"));
    EXPECT_EQ(client.get(server.url(QStringLiteral("cloud/list"))).status, 200);
}

TEST_F(FakeCloudFaultTest, ConcurrentEditLandsBeforeTheNextSync) {
    sync(deviceA, 0, {upsert("0", "1", {{"title", "Desk"}})});
    // The Desk row holds seq 1. The injected edit is recorded as deviceB's and takes seq 2, so A's
    // request with last_seq 1 is already behind when its change is weighed.
    server.setFault(
        QStringLiteral("cloud/sync"),
        FakeCloudFault::concurrent(
            deviceB, {{"table", "orders"}, {"id", "1"}, {"op", "upsert"}, {"data", {{"title", "Desk by B"}}}}));
    // A is up to date when it sends, yet B's edit arrives first.
    FakeCloudJson a = sync(deviceA, 1, {upsert("0", "1", {{"title", "Desk by A"}})});
    ASSERT_EQ(a["change_results"].size(), 1u);
    EXPECT_EQ(a["change_results"].at(0)["status"], "conflict");
    EXPECT_EQ(a["conflicts"].at(0)["data"]["title"], "Desk by B");
    // The refused sync still delivers B's edit, which lets A move its cursor from 1 to 2 before it
    // tries again.
    ASSERT_EQ(a["changes"].size(), 1u);
    EXPECT_EQ(a["changes"].at(0)["device_id"], deviceB);
    // One-shot: the following sync applies normally.
    EXPECT_EQ(sync(deviceA, 2, {upsert("0", "1", {{"title", "Desk by A"}})})["change_results"].at(0)["status"],
              "applied");
}

}  // namespace
