/*
 * Checks how CloudSyncService tells a lost connection from other failures and which offline reason
 * it gives. The first test throws each failure by hand and classifies the caught exception. The
 * second lets postJson run into a refused connection and a silent server on the loopback address,
 * so the transport's own exceptions pass through the same mapping.
 */
#include "application/cloud/cloud_network_exception.h"
#include "application/cloud/cloud_offline_reason.h"
#include "cloud_sync_service_fixture.h"

#include <QTcpServer>

#include <functional>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

TEST(CloudOfflineReasonTest, FailuresAreOfflineByKindOrText) {
    const struct {
        const char* name;
        // Throws instead of handing over a stored exception, so the catch below sees the concrete
        // type through a std::exception reference. Some rows are recognised by type and error
        // code, others, such as the plain std::runtime_error, by their text alone.
        std::function<void()> raise;
        const char* reason;  // none: not offline
    } cases[] = {
        {"a time-out", [] { throw TimeoutException(QStringLiteral("Response timeout, uri = x")); }, "offline_timeout"},
        {"host not found",
         [] {
             throw CloudNetworkException(QNetworkReply::HostNotFoundError, QStringLiteral("Host a.example not found"));
         },
         "offline_dns"},
        {"refused",
         [] {
             throw CloudNetworkException(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
         },
         "offline_refused"},
        {"socket time-out",
         [] { throw CloudNetworkException(QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out")); },
         "offline_timeout"},
        {"TLS handshake",
         [] {
             // Network errors that are neither a failed lookup, a refusal nor a time-out still
             // count as offline and share the general reason.
             throw CloudNetworkException(QNetworkReply::SslHandshakeFailedError,
                                         QStringLiteral("SSL handshake failed"));
         },
         "offline_network"},
        {"connection closed",
         [] { throw CloudNetworkException(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")); },
         "offline_network"},
        {"an HTTP failure of another kind", [] { throw HttpException(QStringLiteral("Server response too large")); },
         "offline_network"},
        {"socket text: failed host lookup",
         [] { throw AppException(QStringLiteral("SocketException: Failed host lookup: 'a.example'")); }, "offline_dns"},
        {"socket text: nodename nor servname",
         [] { throw std::runtime_error("nodename nor servname provided, or not known"); }, "offline_dns"},
        {"socket text: connection refused",
         [] { throw AppException(QStringLiteral("SocketException: Connection refused (OS Error)")); },
         "offline_refused"},
        {"text: timed out", [] { throw AppException(QStringLiteral("Operation Timed Out")); }, "offline_timeout"},
        {"text: TimeoutException", [] { throw StateError(QStringLiteral("TimeoutException after 0:00:20")); },
         "offline_timeout"},
        {"text: network is unreachable", [] { throw AppException(QStringLiteral("Network is unreachable")); },
         "offline_network"},
        {"text: bad file descriptor", [] { throw AppException(QStringLiteral("Bad file descriptor")); },
         "offline_network"},
        {"a state error", [] { throw StateError(QStringLiteral("Cloud database session is closed")); }, nullptr},
        {"the refused http address",
         [] { throw AppException(QStringLiteral("The API address must start with https://.")); }, nullptr},
        {"a format failure", [] { throw FormatException(QStringLiteral("Server response is not valid UTF-8")); },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Leaves the whole test, so a row whose function returns normally also stops the rows
            // after it.
            FAIL() << "nothing raised";
        } catch (const std::exception& e) {
            EXPECT_EQ(CloudSyncService::looksLikeOffline(e), c.reason != nullptr);
            // Rows with a null reason check the offline decision alone; offlineReason is not asked
            // about them.
            if (c.reason) {
                EXPECT_EQ(CloudSyncService::offlineReason(e), QLatin1String(c.reason));
            }
        }
    }
}

// The transport's own failures, against loopback addresses: a closed port
// refuses, a silent server times out.
TEST_F(CloudSyncServiceTest, TransportFailuresGiveTheirOfflineReason) {
    // Port 0 lets the system pick a free port. Closing the listener afterwards leaves a port
    // number that nobody answers on, so connecting to it is refused. The number has to be read
    // before close, because a server that is not listening reports port 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // Applies to the fake server only. The refused case goes to the closed port and does not meet
    // this fault.
    server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::silent());

    const struct {
        const char* name;
        QUrl url;
        const char* reason;
    } cases[] = {
        {"a refused connection", QUrl(QStringLiteral("http://127.0.0.1:%1/api/cloud/sync").arg(closedPort)),
         "offline_refused"},
        {"no answer", server->url(QStringLiteral("cloud/sync")), "offline_timeout"},
    };
    // The case is about a limit: the process clock runs it.
    const auto service = makeService(shortLimits());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both requests get the same key, an empty JSON object and a limit of 400 ms, so the
        // differing reasons come from the addresses.
        const auto outcome = runToEnd(service->postJson(c.url, {{"X-API-KEY", FakeCloudServer::kApiKey}},
                                                        Json::object(), std::chrono::milliseconds(400)));
        // Stops here if the request succeeded, since the next check reads the error. A failure
        // that is not recognised as offline yields no reason and fails the comparison below, which
        // then prints the failure text.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(offlineReasonOf(outcome.error), std::optional<QString>(QLatin1String(c.reason)))
            << failureText(outcome.error).toStdString();
    }
}

}  // namespace
