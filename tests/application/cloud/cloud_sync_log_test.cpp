/*
 * Checks what the sync log writes, first as the text of a single line and then as the file that
 * running services fill. The line test calls CloudSyncLog::line directly with a fixed time,
 * session and path. The file tests switch logging with setLogging, wait for each task to end and
 * only then read the file, since an earlier read could miss lines. Secrets are looked for in the
 * finished file, so they count whichever step logged them.
 */
#include "application/cloud/cloud_device_identity.h"
#include "cloud_sync_service_fixture.h"

#include <QRegularExpression>

namespace {

using Json = nlohmann::ordered_json;

TEST(CloudSyncLogLineTest, TimeMessageAndSession) {
    // Built without a time zone, so this is local time; the expected lines show the same 05:06:07,
    // which holds in any zone only if the line is formatted in local time too.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // Whole milliseconds leave the last three digits zero, so the line ends its time at .089;
    // adding 5 gives .089005.
    const qint64 micros = at.toMSecsSinceEpoch() * 1000;
    const struct {
        const char* name;
        qint64 micros;
        // Each break character turns into its own blank: "a\r\nb" comes out with two blanks
        // between a and b, and one call stays one line.
        const char* message;
        const char* line;
    } cases[] = {
        {"whole milliseconds", micros, "sync: start",
         "2026-03-04T05:06:07.089 sync: start [session=3 db_path=/d/a.bq]\n"},
        {"microseconds when not zero", micros + 5, "x", "2026-03-04T05:06:07.089005 x [session=3 db_path=/d/a.bq]\n"},
        {"line breaks become blanks", micros, "a\r\nb\nc\rd",
         "2026-03-04T05:06:07.089 a  b c d [session=3 db_path=/d/a.bq]\n"},
        {"secrets are masked", micros, "resp={\"token\":\"t-9\",\"password\":\"pw\",\"ok\":true}",
         "2026-03-04T05:06:07.089 resp={\"token\":\"***\",\"password\":\"***\",\"ok\":true} [session=3 "
         "db_path=/d/a.bq]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudSyncLog::line(c.micros, QString::fromUtf8(c.message), 3, QStringLiteral("/d/a.bq")),
                  QString::fromUtf8(c.line));
    }
}

// Two services of the process write one file: nothing while logging is off,
// then every line in the order of the calls, whichever service made it.
TEST_F(CloudSyncServiceTest, TheLogIsWrittenOnlyWhileOnAndInCallOrder) {
    const auto first = makeService();
    const auto second = makeService();
    // Waiting to the end matters here: without it the missing file could just mean that the write
    // had not happened yet.
    waitForTask(first->debugLog(QStringLiteral("off 1")));
    waitForTask(second->debugLog(QStringLiteral("off 2")));
    EXPECT_FALSE(QFile::exists(logPath()));

    setLogging(true);
    // All three tasks are started before the first wait, and the last one is awaited first, so the
    // order in the file must come from the calls and not from the waiting.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        auto a = first->debugLog(QStringLiteral("one"));
        auto b = second->debugLog(QStringLiteral("two"));
        auto c = first->debugLog(QStringLiteral("three\nlines"));
        co_await c;
        co_await a;
        co_await b;
    }());
    setLogging(false);
    waitForTask(second->debugLog(QStringLiteral("off again")));
    setLogging(true);
    waitForTask(second->debugLog(QStringLiteral("four")));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    // Group 1 is the optional microseconds, so the message is group 2, the session group 3 and the
    // path group 4.
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? (.*) \[session=(\d+) db_path=(.*)\]$)"));
    const struct {
        const char* message;
        const CloudSyncService* by;
    } expected[] = {{"one", first.get()}, {"two", second.get()}, {"three lines", first.get()}, {"four", second.get()}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QRegularExpressionMatch m = shape.match(lines[i]);
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(2), QString::fromUtf8(expected[i].message));
        EXPECT_EQ(m.captured(3).toInt(), expected[i].by->sessionNo());
        EXPECT_EQ(m.captured(4), dbPath());
    }
}

// A sign-in, a failed registration whose reply echoes the secrets, and a
// line with the request headers: no password, token or key reaches the file.
TEST_F(CloudSyncServiceTest, SecretsNeverReachTheLogFile) {
    setLogging(true);
    const auto service = makeService();
    const auto config = runToEnd(service->loadConfig());
    // The outer value says that the task ended without an error, the inner one that it found a
    // configuration; both are needed before the double dereference below.
    ASSERT_TRUE(config.value && config.value->has_value());
    const auto token = runToEnd(service->ensureToken(**config.value));
    ASSERT_TRUE(token.value && token.value->has_value());
    const QString tokenText = **token.value;

    const QByteArray echo = "{\"error\":\"refused\",\"token\":\"" + tokenText.toUtf8() +
                            "\",\"password\":\"secret\",\"api_key\":\"fake-cloud-key\",\"lease_token\":\"lt-5\"}";
    server->setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::answer(403, echo, "application/json"));
    const auto registration = runToEnd(service->ensureDeviceRegistration());
    ASSERT_FALSE(registration.error);
    EXPECT_FALSE(registration.value->has_value());
    // The same secrets again as plain text, in header and key=value form, since masking JSON
    // fields alone would not catch these.
    waitForTask(service->debugLog(QStringLiteral("request headers Authorization: Bearer ") + tokenText +
                                  QStringLiteral(", X-API-KEY: fake-cloud-key; body password=secret")));

    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // These three show that the reply did reach the log with its harmless part readable; otherwise
    // the absence checks below would pass on an empty file.
    EXPECT_TRUE(text.contains(QLatin1String("device_register: failed resp=")));
    EXPECT_TRUE(text.contains(QLatin1String("\"error\":\"refused\"")));
    EXPECT_TRUE(text.contains(QLatin1String("\"token\":\"***\"")));
    for (const QString& secret :
         {tokenText, QStringLiteral("secret"), QStringLiteral("fake-cloud-key"), QStringLiteral("lt-5")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in\n" << text.toStdString();
}

}  // namespace
