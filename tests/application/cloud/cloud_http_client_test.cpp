#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_log_masking.h"
#include "core/errors/app_exception.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_throttle.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/wait_guard.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <functional>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Handed as the header list to requests whose credentials are not themselves under test. The first
// test checks that it arrives as x-api-key.
const QList<QPair<QByteArray, QByteArray>> kHttpTestKeyHeader{{"X-API-KEY", FakeCloudServer::kApiKey}};

// Gives every limit of the policy the same length, so a test need not know which step is being
// timed. The body cap is 16 MiB unless a test is about the cap itself.
CloudHttpPolicy shortHttpPolicy(std::chrono::milliseconds limit, qint64 maxBody = 16 * 1024 * 1024) {
    CloudHttpPolicy policy;
    policy.limits = CloudHttpLimits::uniform(limit);
    policy.maxBodyBytes = maxBody;
    return policy;
}

// Needs a non-null pointer, since rethrowing a null one is undefined. The assertions keep to that:
// what is streamed into a gtest macro is evaluated only when the check fails, so after
// ASSERT_FALSE(outcome.error) this runs only if there is an error.
QString httpFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (...) {
        return QStringLiteral("<not an AppException>");
    }
}

// A one-connection HTTP/1.1 server on 127.0.0.1 whose answer is written by
// the test in timed pieces: after the request has come in whole, `pieces`
// are written one by one, `gap` apart (a piece of `pauseAt` waits `pause`
// instead), then the connection is closed.
class TricklingHttpServer {
public:
    // Written as it stands, before the pieces. If it announces a Content-Length, that must equal
    // the total of the pieces, which is why the tests fill in the pieces first.
    QByteArray head;
    QList<QByteArray> pieces;
    // Also waited before the first piece, so the head goes out ahead of the body by this much.
    std::chrono::milliseconds gap{40};
    // An index into the pieces; -1 matches none of them, so each piece waits the usual gap.
    int pauseAt = -1;
    std::chrono::milliseconds pause{0};

    // When set, the request is read `readChunk` bytes at a time, `readGap`
    // apart, so that a large upload goes out slowly; once `readPauseAfter`
    // bytes are in, reading stops for `readPause`, and `onReadPause` is
    // told when it does.
    qint64 readChunk = 0;
    // Used only when readChunk is above zero. With 512 KiB every 25 ms, 48 MiB take at least 96
    // ticks, about 2.4 seconds.
    std::chrono::milliseconds readGap{25};
    // Counts the request's head as well as its body. A negative value means reading is not paused
    // at all.
    qint64 readPauseAfter = -1;
    std::chrono::milliseconds readPause{0};
    std::function<void()> onReadPause;

    // The options must be set before a client connects, because the connection handler picks
    // between the two ways of reading once, on arrival.
    TricklingHttpServer() {
#ifdef Q_OS_UNIX
        // A small fixed receive buffer, set before listening so that the
        // accepted socket takes it: the loopback otherwise takes tens of MiB
        // unread, and a slow reader would not slow the upload.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Has to be in place before listen(): an accepted socket inherits the buffer size of the
        // listening one.
        const int receiveBuffer = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so servers of several tests do not collide;
        // url() reads the chosen port back.
        address.sin_port = 0;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        // Qt expects a descriptor that is already listening here, so bind and listen come first.
        // The QTcpServer then accepts on it and reports connections as if it had opened the socket
        // itself.
        m_server.setSocketDescriptor(fd);
#else
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
#endif
        // Nothing connects before the event loop runs, so the handler is in place for the first
        // connection. It keeps a single socket, which the QTcpServer owns as its parent.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_socket = m_server.nextPendingConnection();
            if (readChunk <= 0) {
                QObject::connect(m_socket, &QTcpSocket::readyRead, [this] { readRequest(); });
                // Bytes may have arrived before readyRead was connected and would not be signalled
                // again, so what is there is read at once.
                readRequest();
                return;
            }
            // Caps Qt's own buffer, so one tick takes at most readChunk bytes. What is left stays
            // in the small kernel buffer, which fills up and makes the sender wait.
            m_socket->setReadBufferSize(readChunk);
            m_readTimer.setInterval(readGap);
            // The pause is checked after the read, so it begins at the first tick that reaches the
            // threshold, perhaps a little past it. m_paused makes it happen once; without it the
            // threshold would be met again on the next tick after the pause.
            QObject::connect(&m_readTimer, &QTimer::timeout, [this] {
                readRequest();
                if (readPauseAfter >= 0 && m_request.size() >= readPauseAfter && !m_paused) {
                    m_paused = true;
                    m_readTimer.stop();
                    // The socket is the context object, so the restart is dropped if the socket
                    // goes first, as it does when a test ends long before a pause of 600 seconds.
                    QTimer::singleShot(readPause, m_socket, [this] { m_readTimer.start(); });
                    // Told after the timer has stopped, so whatever the callback does, no further
                    // read is due until the pause ends.
                    if (onReadPause) onReadPause();
                }
            });
            m_readTimer.start();
        });
    }

    // Head and body together. After a full upload it is therefore greater than the body size, not
    // equal to it, and the tests compare accordingly.
    qint64 requestBytes() const { return m_request.size(); }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/ping").arg(m_server.serverPort())); }

private:
    // Called for every arrival or tick. It collects bytes until the request is whole, then starts
    // the answer exactly once; later calls still collect, but return at the m_answering check.
    void readRequest() {
        m_request += m_socket->readAll();
        // The blank line that ends the headers. Until it has come, the body length cannot be
        // known.
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0 || m_answering) return;
        qint64 length = 0;
        // The name "content-length:" is 15 characters long, so mid(15) leaves the value, and
        // trimmed() takes off the space and the '\r' left by splitting at '\n'. Without such a
        // header the length stays 0 and the request is whole at the blank line.
        for (const QByteArray& line : m_request.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at 200 and a body of "{}",
        // 206 bytes are needed.
        if (m_request.size() < end + 4 + length) return;
        m_answering = true;
        // Matters for the paced mode only: the request is complete, so there is nothing left to
        // pace.
        m_readTimer.stop();
        m_socket->write(head);
        writeNext(0);
    }

    // Sends one piece per timer shot and arms the next from inside it, so the pieces keep their
    // order and the waits add up rather than run side by side.
    void writeNext(int index) {
        if (index >= pieces.size()) {
            // Closes only after the bytes still queued have been written, so the last piece is not
            // cut off.
            m_socket->disconnectFromHost();
            return;
        }
        const auto wait = index == pauseAt ? pause : gap;
        // With the socket as context, a pending piece is dropped together with the socket instead
        // of being written through a dangling pointer.
        QTimer::singleShot(wait, m_socket, [this, index] {
            m_socket->write(pieces[index]);
            // Hands the piece to the system now, so that the pieces go out as separate steps in
            // time.
            m_socket->flush();
            writeNext(index + 1);
        });
    }

    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_request;
    QTimer m_readTimer;
    bool m_answering = false;
    bool m_paused = false;
};

// The length is that of the whole body, all pieces together. "Connection: close" matches the
// server, which closes after one answer.
QByteArray trickleHead(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

// {"pad": "xxxx…"} cut into `count` pieces of about `size` bytes each.
QList<QByteArray> trickledJsonPieces(int count, int size) {
    // The 11 is the wrapping: 9 characters before the padding and 2 after it. The whole is then
    // exactly count * size, so 16 pieces of 64 bytes make 1024 bytes with 1013 of padding. count *
    // size must be at least 11.
    const QByteArray whole = "{\"pad\": \"" + QByteArray(count * size - 11, 'x') + "\"}";
    QList<QByteArray> out;
    for (qsizetype at = 0; at < whole.size(); at += size) out << whole.mid(at, size);
    return out;
}

// Serves as the Content-Length of the head and as the exact figure for the body cap.
qint64 piecesSize(const QList<QByteArray>& pieces) {
    qint64 n = 0;
    for (const auto& p : pieces) n += p.size();
    return n;
}

// Objects keep their own fields and gain "status" only if they have none; other JSON goes under
// "data"; text that is not JSON becomes an error with its beginning under "body".
TEST(CloudHttpClientTest, AnswersOfEveryFormBecomeTheReplyMap) {
    // 6 characters of tag and 794 of filler make 800, well over the 500 that the expected map
    // keeps.
    const QByteArray html = "<html>" + QByteArray(794, 'h');
    const struct {
        const char* name;
        FakeCloudFault fault;
        // ordered_json compares objects with their order of keys. A status added by the client is
        // therefore expected last, after the answer's own fields.
        Json expected;
    } cases[] = {
        {"800 characters of HTML",
         FakeCloudFault::answer(502, html),
         {{"status", 502}, {"error", "invalid_json_response"}, {"body", html.left(500).toStdString()}}},
        {"a JSON array",
         FakeCloudFault::answer(200, "[1, 2]", "application/json"),
         {{"status", 200}, {"data", {1, 2}}}},
        {"a JSON text", FakeCloudFault::answer(201, "\"hi\"", "application/json"), {{"status", 201}, {"data", "hi"}}},
        {"an empty body", FakeCloudFault::of(FakeCloudFault::Kind::emptyBody), {{"status", 200}}},
        {"an object with its own status",
         FakeCloudFault::answer(409, R"({"status": "busy", "ok": false})", "application/json"),
         {{"status", "busy"}, {"ok", false}}},
        {"an object without status",
         FakeCloudFault::answer(403, R"({"ok": false, "error": "denied"})", "application/json"),
         {{"ok", false}, {"error", "denied"}, {"status", 403}}},
        {"a 400 is an answer like the other statuses",
         FakeCloudFault::answer(400, R"({"ok": false, "error": "name required"})", "application/json"),
         {{"ok", false}, {"error", "name required"}, {"status", 400}}},
        {"a 3xx is an answer, not followed",
         FakeCloudFault::answer(302, R"({"moved": true})", "application/json"),
         {{"moved", true}, {"status", 302}}},
    };
    FakeCloudServer server;
    const CloudHttpClient client(shortHttpPolicy(3s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fault of the case before, as one server and one client serve the whole
        // table.
        server.setFault(QStringLiteral("ping"), c.fault);
        const auto outcome =
            runToEnd(client.postJson(server.url(QStringLiteral("ping")), kHttpTestKeyHeader, Json::object()));
        ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString();
        EXPECT_EQ(*outcome.value, c.expected);
    }
    // Eight cases and eight requests: no answer, not even the 502 or the 302, made the client send
    // the same request again.
    ASSERT_EQ(server.requestsTo(QStringLiteral("ping")).size(), qsizetype(std::size(cases)));
    const FakeCloudRequest sent = server.requestsTo(QStringLiteral("ping")).last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.headers.value("x-api-key"), FakeCloudServer::kApiKey);
    EXPECT_EQ(sent.headers.value("content-type"), "application/json; charset=utf-8");
}

// Both faults must surface as errors rather than as a reply map, told apart by the prefix: bytes
// that cannot be decoded are a format failure, a body cut short is a transport failure.
TEST(CloudHttpClientTest, MalformedUtf8AndBrokenConnectionsFail) {
    FakeCloudServer server;
    const CloudHttpClient client(shortHttpPolicy(3s));
    const struct {
        const char* name;
        FakeCloudFault::Kind kind;
        const char* text;
    } cases[] = {
        {"malformed UTF-8", FakeCloudFault::Kind::invalidUtf8, "FormatException: "},
        {"connection dropped in the body", FakeCloudFault::Kind::dropConnection, "HttpException: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(QStringLiteral("ping"), FakeCloudFault::of(c.kind));
        const auto outcome =
            runToEnd(client.postJson(server.url(QStringLiteral("ping")), kHttpTestKeyHeader, Json::object()));
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(httpFailureText(outcome.error).startsWith(QLatin1String(c.text)))
            << httpFailureText(outcome.error).toStdString();
    }
}

// First the rule alone, as a table that needs no network, then its effect on real sending. A case
// is refused when a credential, in a header or as a password, would go to a host that is not
// loopback by a scheme other than https.
TEST(CloudHttpClientTest, CredentialsNeverGoToARemoteHttpAddress) {
    const struct {
        const char* name;
        const char* url;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Stands for a password in the body. The table fills in no body, so the flag alone has to
        // carry that fact.
        bool password;
        bool refused;
    } cases[] = {
        {"API key over http", "http://cloud.example/brelloquin/api/ping", {{"X-API-KEY", "k"}}, false, true},
        {"lower-case key header", "http://cloud.example/api/ping", {{"x-api-key", "k"}}, false, true},
        {"bearer token over http", "http://cloud.example/api/cloud/sync", {{"Authorization", "Bearer t"}}, false, true},
        {"password over http", "http://cloud.example/api/auth/login", {}, true, true},
        {"no scheme of its own", "ftp://cloud.example/api/ping", {{"X-API-KEY", "k"}}, false, true},
        {"https", "https://cloud.example/api/ping", {{"X-API-KEY", "k"}}, true, false},
        {"loopback address", "http://127.0.0.1:9/api/ping", {{"X-API-KEY", "k"}}, true, false},
        {"loopback v6", "http://[::1]:9/api/ping", {{"Authorization", "Bearer t"}}, false, false},
        {"localhost", "http://localhost:9/api/ping", {{"X-API-KEY", "k"}}, true, false},
        {"no credentials", "http://cloud.example/files/appcast.json", {{"accept", "application/json"}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHttpRequest request;
        request.url = QUrl(QLatin1String(c.url));
        request.headers = c.headers;
        request.carriesPassword = c.password;
        EXPECT_EQ(CloudHttpClient::sendsCredentialsInClear(request), c.refused);
    }

    // Refused before sending: nothing reaches the network (the loopback
    // guard of the test program would fail the run), and the loopback
    // server still answers the same request.
    FakeCloudServer server;
    const CloudHttpClient client(shortHttpPolicy(3s));
    QUrl remote = server.url(QStringLiteral("auth/login"));
    // Changes the host and keeps the scheme, port and path, so the two logins below differ in
    // where they go and not in what they ask.
    remote.setHost(QStringLiteral("cloud.example"));
    const Json login{{"email", "ann@example.org"}, {"password", "secret"}};
    // No header is passed and no flag is set here: the only credential is the password inside the
    // JSON body.
    const auto refused = runToEnd(client.postJson(remote, {}, login));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(httpFailureText(refused.error), QStringLiteral("Exception: The API address must start with https://."));
    EXPECT_TRUE(server.requests().isEmpty());

    // Added only for the second login, which has to succeed and return a token.
    server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    const auto local = runToEnd(client.postJson(server.url(QStringLiteral("auth/login")), kHttpTestKeyHeader, login));
    ASSERT_FALSE(local.error) << httpFailureText(local.error).toStdString();
    EXPECT_EQ(local.value->value("status", 0), 200);
    EXPECT_FALSE(local.value->value("token", std::string()).empty());
    // One request in all: the local login arrived, the refused one left no trace.
    EXPECT_EQ(server.requests().size(), 1);
}

// The limit passes in real time here, 250 ms per case. serverTimeoutText decides between the
// general wording and the one that names the step, so both prefixes are pinned.
TEST(CloudHttpClientTest, AServerThatNeverAnswersTimesOut) {
    FakeCloudServer server;
    const struct {
        const char* name;
        bool serverText;
        const char* text;
    } cases[] = {
        {"the server's text", true, "TimeoutException: Server response timeout, uri = "},
        {"the step's own text", false, "TimeoutException: Response timeout, uri = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHttpPolicy policy = shortHttpPolicy(250ms);
        policy.serverTimeoutText = c.serverText;
        server.setFault(QStringLiteral("ping"), FakeCloudFault::silent());
        // The temporary client lives until the end of this whole expression, and so through the
        // wait inside runToEnd. Keeping the task in a variable and waiting on the next line would
        // leave it with a destroyed client.
        const auto outcome = runToEnd(
            CloudHttpClient(policy).postJson(server.url(QStringLiteral("ping")), kHttpTestKeyHeader, Json::object()));
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(httpFailureText(outcome.error).startsWith(QLatin1String(c.text)))
            << httpFailureText(outcome.error).toStdString();
    }
}

// With a wait for a slow server, a request whose answer has not begun in
// its usual time is not given up: the caller is told once, and an answer
// that comes within the longer wait is taken. Past that wait too, or
// without one, the request times out. In virtual time.
TEST(CloudHttpClientTest, ASlowServerIsAwaitedAndItsLateAnswerTaken) {
    const struct {
        const char* name;
        // Zero means there is no longer wait: the request fails at its usual limit and nobody is
        // told.
        std::chrono::milliseconds slowWait;
        // How far the clock is moved before the answer is let go. 45 s is past the usual 10 s but
        // within the longer wait; 75 s is past it even if its 60 s are counted from the 10 s mark,
        // which ends at 70 s.
        std::chrono::milliseconds heldFor;
        bool answered;
        int toldLate;
    } cases[] = {
        {"late within the longer wait", 60s, 45s, true, 1},
        {"late past the longer wait", 60s, 75s, false, 1},
        {"late without a longer wait", 0s, 15s, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloudServer server;
        server.setFault(QStringLiteral("ping"), FakeCloudFault::held());
        // Declared before the client, which holds a pointer to it through the policy, and so
        // destroyed after it.
        ManualTimerClock clock;
        CloudHttpPolicy policy = shortHttpPolicy(10s);
        policy.limits.slowAnswerWait = c.slowWait;
        policy.clock = &clock;
        int toldLate = 0;
        CloudHttpRequest request;
        request.url = server.url(QStringLiteral("ping"));
        request.headers = kHttpTestKeyHeader;
        request.body = "{}";
        request.answerLate = [&] { ++toldLate; };
        const CloudHttpClient client(policy);
        // A QCoro task starts running when it is called, so the request is under way while the
        // test goes on to move the clock.
        QCoro::Task<CloudHttpReply> sending = client.send(std::move(request));
        // The request has to have reached the server first; otherwise there would be no held
        // answer to release later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("ping")) == 1; }, kWaitGuardMs));
        // Waits until the client has put its 10 s limit on the clock. Moving the clock earlier
        // would pass time that no timer was there to notice.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.lastDelay() == 10s; }, kWaitGuardMs));
        // Moves in steps of 5 s, so the usual limit and the longer wait come due one after the
        // other instead of in one jump. For 45 s that is nine steps, the second of which reaches
        // the limit.
        for (auto passed = 0s; passed < c.heldFor; passed += 5s) clock.advance(5s);
        // The answer is let go in the failing cases too, where it comes too late and the result
        // must still be a time-out.
        server.releaseHeld(QStringLiteral("ping"));
        const auto outcome = runToEnd(std::move(sending));
        EXPECT_EQ(toldLate, c.toldLate);
        if (c.answered) {
            ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString();
            EXPECT_EQ(outcome.value->status, 200);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(httpFailureText(outcome.error).startsWith(QLatin1String("TimeoutException: ")))
                << httpFailureText(outcome.error).toStdString();
        }
    }
}

// The limit of 300 ms must restart with every piece. The first case lasts about 640 ms in gaps of
// 40 ms and passes; the second has one gap of 700 ms before the piece at index 6 and fails.
TEST(CloudHttpClientTest, BodyLimitCountsSilenceNotDuration) {
    const struct {
        const char* name;
        int pauseAt;
        std::chrono::milliseconds pause;
        bool timesOut;
    } cases[] = {
        {"trickles for longer than the limit", -1, 0ms, false},
        {"pauses beyond the limit", 6, 700ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingHttpServer server;
        server.pieces = trickledJsonPieces(16, 64);  // 16 pieces 40 ms apart: about 640 ms in all
        // Follows the line that sets the pieces, since it announces their total size.
        server.head = trickleHead(piecesSize(server.pieces));
        server.pauseAt = c.pauseAt;
        server.pause = c.pause;
        CloudHttpPolicy policy = shortHttpPolicy(300ms);
        const auto outcome =
            runToEnd(CloudHttpClient(policy).postJson(server.url(), kHttpTestKeyHeader, Json::object()));
        if (c.timesOut) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(
                httpFailureText(outcome.error).startsWith(QLatin1String("TimeoutException: Server response timeout")));
        } else {
            ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString();
            EXPECT_EQ(outcome.value->value("pad", std::string()).size(), size_t(16 * 64 - 11));
            EXPECT_EQ(outcome.value->value("status", 0), 200);
        }
    }
}

// A body made while it is read, as a database snapshot is: sequential,
// `total` bytes, none held before they are asked for.
class PatternBodyDevice : public QIODevice {
public:
    // Opens itself, so the request is given a device that is ready to read.
    explicit PatternBodyDevice(qint64 total) : m_total(total) { open(QIODevice::ReadOnly); }
    // Sequential means it cannot be rewound, so every request gets a new device. Its total size is
    // told to the client apart from it, in bodyDeviceSize.
    bool isSequential() const override { return true; }
    // The base class may read ahead into its own buffer. Those bytes count as made though nobody
    // has taken them, so they are added back: of 100 bytes with 60 made and 10 still buffered, 50
    // are available.
    qint64 bytesAvailable() const override { return m_total - m_made + QIODevice::bytesAvailable(); }
    // Both parts are needed: with everything made but some of it still buffered, reporting the end
    // would lose the tail.
    bool atEnd() const override { return m_made >= m_total && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // For a sequential device -1 says that no more will come, while 0 would only mean nothing
        // at present.
        if (m_made >= m_total) return -1;
        const qint64 n = std::min(maxSize, m_total - m_made);
        std::memset(data, 'd', size_t(n));
        m_made += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_total;
    // Bytes generated so far, which can run ahead of the bytes the reader has taken.
    qint64 m_made = 0;
};

TEST(CloudHttpClientTest, UploadLimitCountsSilenceAndResponseLimitStartsAfterTheUpload) {
    // 48 MiB read 512 KiB every 25 ms: the upload goes out in many steps
    // (socket buffers take a few MiB at most). The limits run in virtual
    // time: every report of progress moves the clock by nine tenths of the
    // limit, so the upload as a whole lasts many limits while no silence
    // reaches one; when the server stops reading, the clock jumps past the
    // limit. How fast the machine is decides nothing. The body is held
    // whole, or made by a device while it goes out (Qt tells the progress of
    // the two differently).
    const qint64 uploadSize = 48 * 1024 * 1024;
    // Serves for the upload and for the response alike. Were the response limit counted from the
    // start of the request, the slow uploads that should pass would run into it.
    constexpr auto kLimit = 1000ms;
    const struct {
        const char* name;
        bool fromDevice;
        // Where the server stops reading, at 6 MiB of 48 in the stalling cases; -1 keeps it
        // reading to the end.
        qint64 pauseAfter;
        bool timesOut;
    } cases[] = {
        {"a slow upload that never pauses beyond the limit", false, -1, false},
        {"an upload that stalls beyond the limit", false, 6 * 1024 * 1024, true},
        {"a slow upload from a device that never pauses beyond the limit", true, -1, false},
        {"an upload from a device that stalls beyond the limit", true, 6 * 1024 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server, whose callback refers to it, so it outlives that callback.
        ManualTimerClock clock;
        TricklingHttpServer server;
        server.readChunk = 512 * 1024;
        server.readPauseAfter = c.pauseAfter;
        // Longer than the test lasts: the client gives up first.
        server.readPause = 600s;
        // Runs when the server stops reading and moves the clock to 1100 ms of silence, past the
        // limit of 1000 ms.
        server.onReadPause = [&] { clock.step(kLimit + 100ms); };
        server.pieces = {QByteArray("{\"ok\": true}")};
        server.head = trickleHead(server.pieces.first().size());
        CloudHttpRequest request;
        request.url = server.url();
        request.headers = kHttpTestKeyHeader;
        if (c.fromDevice) {
            request.bodyDevice = std::make_shared<PatternBodyDevice>(uploadSize);
            request.bodyDeviceSize = uploadSize;
        } else {
            request.body = QByteArray(uploadSize, 'u');
        }
        QList<qint64> sent;
        QList<qint64> totals;
        // Each report moves the clock by 900 ms. The next report comes before the remaining 100 ms
        // are used up, so the limit is not reached as long as progress goes on.
        request.uploadProgress = [&](qint64 done, qint64 total) {
            sent << done;
            totals << total;
            clock.step(kLimit * 9 / 10);
        };
        CloudHttpPolicy policy = shortHttpPolicy(kLimit);
        // Asks for the wording that names the step, which lets the test tell an upload time-out
        // from a response time-out.
        policy.serverTimeoutText = false;
        policy.clock = &clock;
        const auto outcome = runToEnd(CloudHttpClient(policy).send(request));
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
        EXPECT_EQ(totals.count(uploadSize), totals.size()) << "every report counts against the whole body";
        if (c.timesOut) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(
                httpFailureText(outcome.error).startsWith(QLatin1String("TimeoutException: Request upload timeout")))
                << httpFailureText(outcome.error).toStdString();
            // The server's count includes the head, so a count below the body size proves that
            // part of the body did not arrive.
            EXPECT_LT(server.requestBytes(), uploadSize);
            EXPECT_LT(sent.last(), uploadSize);
        } else {
            ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString() << " after "
                                        << server.requestBytes() << " bytes";
            EXPECT_EQ(outcome.value->status, 200);
            EXPECT_EQ(outcome.value->body, QByteArray("{\"ok\": true}"));
            EXPECT_GT(server.requestBytes(), uploadSize);
            EXPECT_EQ(sent.last(), uploadSize);
            // More than 10,000 ms. At 900 ms a report, a clock that starts at zero needs at least
            // twelve reports for that, so this also shows the progress was told in many steps.
            EXPECT_GT(clock.nowMs(), 10 * kLimit.count()) << "the upload lasted many limits in all";
        }
    }
}

// The slow link of the loopback tests: a body of some MiB goes through at
// the relay's pace, whole, and the answer comes back whole even though the
// server closes the connection right after writing it.
TEST(FakeCloudThrottleTest, AWholeUploadAndAnAnswerBeforeACloseGoThrough) {
    const qint64 uploadSize = 6 * 1024 * 1024;
    // The body is sent both ways, each with a server and a relay of its own, so the byte counts
    // start at zero.
    for (const bool fromDevice : {false, true}) {
        SCOPED_TRACE(fromDevice ? "from a device" : "held whole");
        TricklingHttpServer server;
        server.pieces = {QByteArray("{\"ok\": true}")};
        server.head = trickleHead(server.pieces.first().size());
        // No wait before the answer or before the close, which makes the close follow the last
        // bytes as closely as this server can manage.
        server.gap = 0ms;
        // Stands in front of the server and passes bytes on to its port, so it needs a server that
        // is already listening.
        FakeCloudThrottle slow(quint16(server.url().port()), 24 * 1024);
        QUrl url = server.url();
        // Only the port changes: the request goes to the relay instead of straight to the server.
        url.setPort(slow.port());
        CloudHttpRequest request;
        request.url = url;
        request.headers = kHttpTestKeyHeader;
        if (fromDevice) {
            request.bodyDevice = std::make_shared<PatternBodyDevice>(uploadSize);
            request.bodyDeviceSize = uploadSize;
        } else {
            request.body = QByteArray(uploadSize, 'u');
        }
        // Generous for a loaded machine: the relay passes 2.4 MB/s at most,
        // and a link stalled on lost segments takes far longer than this.
        CloudHttpPolicy policy = shortHttpPolicy(20s);
        policy.serverTimeoutText = false;
        // 6 MiB at no more than 2.4 MB/s take at least 2.6 seconds, so the upload cannot slip
        // through in one burst.
        const auto outcome = runToEnd(CloudHttpClient(policy).send(request));
        ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString() << " after "
                                    << server.requestBytes() << " bytes";
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(outcome.value->body, QByteArray("{\"ok\": true}"));
        EXPECT_GT(server.requestBytes(), uploadSize);
        // What the relay counted on the way up is what the server received, head included, so
        // nothing was lost or doubled between them.
        EXPECT_EQ(slow.bytesUp(), server.requestBytes());
    }
}

// A body of exactly the cap is taken and one byte more is refused: the pieces make 8 * 1000 = 8000
// bytes, tried with caps of 8000 and 7999.
TEST(CloudHttpClientTest, SinkTakesTheBodyAsItArrivesAndTheCapHolds) {
    const QList<QByteArray> pieces = trickledJsonPieces(8, 1000);
    const qint64 whole = piecesSize(pieces);
    const struct {
        const char* name;
        // Whether the head carries a Content-Length. Without one, the body ends where the
        // connection closes, and its size can only be found by counting what arrives.
        bool announced;
        qint64 cap;
        bool tooLarge;
    } cases[] = {
        {"under the cap", true, whole, false},
        {"announced over the cap", true, whole - 1, true},
        {"unannounced over the cap", false, whole - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingHttpServer server;
        server.pieces = pieces;
        // Spreads the eight pieces over about 80 ms, so a client that passes data on as it comes
        // calls the sink more than once.
        server.gap = 10ms;
        server.head =
            c.announced ? trickleHead(whole)
                        : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        QList<qsizetype> received;
        QByteArray joined;
        CloudHttpRequest request;
        request.url = server.url();
        request.headers = kHttpTestKeyHeader;
        request.body = "{}";
        request.bodySink = [&](const QByteArray& piece) {
            received << piece.size();
            // The bytes are copied here, so the test does not depend on how long the piece lives
            // after the call.
            joined += piece;
        };
        const auto outcome = runToEnd(CloudHttpClient(shortHttpPolicy(2s, c.cap)).send(request));
        if (c.tooLarge) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(
                httpFailureText(outcome.error).startsWith(QLatin1String("HttpException: Server response too large")))
                << httpFailureText(outcome.error).toStdString();
        } else {
            ASSERT_FALSE(outcome.error) << httpFailureText(outcome.error).toStdString();
            EXPECT_EQ(outcome.value->status, 200);
            // With a sink the reply's own body stays empty and only its length is kept, in
            // bodyBytes.
            EXPECT_TRUE(outcome.value->body.isEmpty());
            EXPECT_EQ(outcome.value->bodyBytes, whole);
            EXPECT_EQ(joined, pieces.join());
            EXPECT_GT(received.size(), 1) << "the body must arrive in pieces, not at the end";
        }
    }
}

// Starts both requests, then waits for both: the first's failure and the
// second's map are kept.
QCoro::Task<> cancelGroupTestRequests(const CloudHttpClient* client, QUrl firstUrl,
                                      QList<std::shared_ptr<CloudHttpCancelGroup>> firstGroups,
                                      std::exception_ptr* firstError, QUrl secondUrl,
                                      QList<std::shared_ptr<CloudHttpCancelGroup>> secondGroups,
                                      std::optional<Json>* secondMap) {
    // Both requests are started before either is awaited, so that they are open at the same time.
    // Addresses and group lists are parameters by value and live in the coroutine; the two result
    // pointers must stay valid until it ends.
    auto first = client->postJson(firstUrl, kHttpTestKeyHeader, Json::object(), firstGroups);
    auto second = client->postJson(secondUrl, kHttpTestKeyHeader, Json::object(), secondGroups);
    try {
        // Caught here so that the failure of the first does not keep the second from being
        // awaited. A failure of the second would leave the coroutine as an exception.
        co_await std::move(first);
    } catch (...) {
        *firstError = std::current_exception();
    }
    *secondMap = co_await std::move(second);
}

// At 100 ms one request is silent and the other still 200 ms from its answer. Aborting the narrow
// group must end the first and leave the second, though the wider group holds both.
TEST(CloudHttpClientTest, CancelGroupAbortsItsRequestsOnly) {
    FakeCloudServer server;
    server.setFault(QStringLiteral("cloud/sync"), FakeCloudFault::silent());
    server.setFault(QStringLiteral("ping"), FakeCloudFault::delayed(300));
    auto all = std::make_shared<CloudHttpCancelGroup>();
    auto sync = std::make_shared<CloudHttpCancelGroup>();
    // Well beyond the 300 ms of the delayed answer, so a time-out plays no part in the result.
    const CloudHttpClient client(shortHttpPolicy(5s));
    std::exception_ptr syncError;
    std::optional<Json> ping;
    const QList<std::shared_ptr<CloudHttpCancelGroup>> syncGroups{all, sync};
    const QList<std::shared_ptr<CloudHttpCancelGroup>> pingGroups{all};
    QTimer::singleShot(100ms, [&] {
        // Checked while both requests are open: each counts in every group it was given.
        EXPECT_EQ(all->size(), 2);
        EXPECT_EQ(sync->size(), 1);
        sync->abortAll();
    });
    QCoro::waitFor(cancelGroupTestRequests(&client, server.url(QStringLiteral("cloud/sync")), syncGroups, &syncError,
                                           server.url(QStringLiteral("ping")), pingGroups, &ping));
    ASSERT_TRUE(syncError);
    EXPECT_TRUE(httpFailureText(syncError).startsWith(QLatin1String("HttpException: Request cancelled")));
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->value("status", 0), 200);
    // A request leaves its groups when it ends, by an abort as much as by an answer; the wide
    // group saw both kinds.
    EXPECT_EQ(all->size(), 0);
    EXPECT_EQ(sync->size(), 0);
}

// An abort (a cancel group's, or the client's own on a time-out) finishes
// the reply from inside QNetworkReply::abort(), and Qt goes on writing to
// the reply after that. The request's waiter deletes the reply and its
// client as soon as it goes on, so it must go on only once abort() has
// returned: from the event loop, never from inside the call. (Inside, the
// reply was freed under Qt's own code, which the sanitizer does not see;
// the program crashed later, while a posted event was delivered.)
TEST(CloudHttpClientTest, AnAbortedRequestGoesOnOnlyOnceTheAbortHasReturned) {
    FakeCloudServer server;
    server.setFault(QStringLiteral("ping"), FakeCloudFault::silent());
    auto group = std::make_shared<CloudHttpCancelGroup>();
    const CloudHttpClient client(shortHttpPolicy(5s));
    // True only while abortAll() is on the stack. The waiter copies it when it goes on, which
    // shows whether it did so from inside the call.
    bool aborting = false;
    bool wentOnInsideAbort = false;
    bool wentOn = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Waits until the request has joined the group; an abort before that would find nothing to
        // end.
        if (group->size() != 1) return;
        // Stopped before the abort, so that no later tick aborts again.
        poll.stop();
        aborting = true;
        group->abortAll();
        aborting = false;
    });
    poll.start();
    std::exception_ptr error;
    // Made outside the coroutine: literals and braced lists inside one trip
    // the compiler in use.
    const QUrl ping = server.url(QStringLiteral("ping"));
    const QList<std::shared_ptr<CloudHttpCancelGroup>> groups{group};
    // The lambda is a temporary and the coroutine reaches its captures through it. It lives until
    // the end of this expression, which includes the wait, so it must be called here and not kept
    // as a bare task.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await client.postJson(ping, kHttpTestKeyHeader, Json::object(), groups);
        } catch (...) {
            error = std::current_exception();
        }
        // Taken first thing after the failure is stored, before anything could let the abort
        // return and clear the flag.
        wentOnInsideAbort = aborting;
        wentOn = true;
    }());
    EXPECT_TRUE(wentOn);
    EXPECT_FALSE(wentOnInsideAbort);
    ASSERT_TRUE(error);
    EXPECT_TRUE(httpFailureText(error).startsWith(QLatin1String("HttpException: Request cancelled")))
        << httpFailureText(error).toStdString();
    EXPECT_EQ(group->size(), 0);
}


// Masking depends on the key, not on the look of the value. A header such as Authorization loses
// its scheme word too, while "Bearer" standing alone in a text keeps the word and loses what
// follows. A quoted value is masked to its real closing quote, so the escaped one in "a\"b" leaves
// no remainder behind.
TEST(CloudLogMaskingTest, SecretsAreMaskedInEveryForm) {
    const struct {
        const char* line;
        // The whole line is compared, so quoting, spacing and neighbouring fields must come
        // through unchanged; a line with no secret has to come back as it was.
        const char* expected;
    } cases[] = {
        {R"(auth: resp={"status":200,"token":"abc.def"})", R"(auth: resp={"status":200,"token":"***"})"},
        {R"(lock: resp={"ok": true, "lease_token": "L-1", "expires": 30})",
         R"(lock: resp={"ok": true, "lease_token": "***", "expires": 30})"},
        {"device_register: failed resp={status: 500, password: hunter2, api_key: K9}",
         "device_register: failed resp={status: 500, password: ***, api_key: ***}"},
        {"request ?token=abc&db=shop", "request ?token=***&db=shop"},
        {"headers Authorization: Bearer abc.def, X-API-KEY: 12345", "headers Authorization: ***, X-API-KEY: ***"},
        {R"({"X-API-KEY":"12345","Authorization":"Bearer z"})", R"({"X-API-KEY":"***","Authorization":"***"})"},
        {R"({"token":"a\"b","token_count":3})", R"({"token":"***","token_count":3})"},
        {"sync: ok pushed=3 token_at=12", "sync: ok pushed=3 token_at=12"},
        // Every key ending in "token", in any case and any quoting.
        {"bq_account_token=abc", "bq_account_token=***"},
        {R"(view: resp={"ok":true,"view_token":"V-1","access_token":"A-2"})",
         R"(view: resp={"ok":true,"view_token":"***","access_token":"***"})"},
        {R"({"Access_Token": "A-3", "refreshToken": "R-4", "TOKEN": "T-5"})",
         R"({"Access_Token": "***", "refreshToken": "***", "TOKEN": "***"})"},
        {"lease_token=L-6&view_token=V-7", "lease_token=***&view_token=***"},
        {"x-view-token: V-8", "x-view-token: ***"},
        // A reply carried as a JSON string inside another JSON text.
        {R"(detail={"body":"{"token":"abc","n":1}"})", R"(detail={"body":"{"token":"***","n":1}"})"},
        {R"({"view_token": "V-9", "Authorization":"Bearer q"})",
         R"({"view_token": "***", "Authorization":"***"})"},
        {R"(a={\"token\":\"deep\"})", R"(a={\"token\":\"***\"})"},
        // Bearer credentials without a header name, and header names in any
        // case.
        {"server said: Bearer abc.def-1 expired", "server said: Bearer *** expired"},
        {R"({"error":"bad bearer xyz"})", R"({"error":"bad bearer ***"})"},
        {"AUTHORIZATION: Bearer abc", "AUTHORIZATION: ***"},
        {"x-api-key=K1; authorization=Basic Zm9v", "x-api-key=***; authorization=***"},
        {R"({"Password":"p1","API_KEY":"k2"})", R"({"Password":"***","API_KEY":"***"})"},
        // Keys that only begin with a secret's name stay.
        {R"({"token_count":3,"tokens_left":2,"passwords_set":1})",
         R"({"token_count":3,"tokens_left":2,"passwords_set":1})"},
    };
    for (const auto& c : cases) {
        // Names the failing case by its own input, since the table has no separate names.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(maskCloudLogSecrets(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected));
    }
}

}  // namespace
