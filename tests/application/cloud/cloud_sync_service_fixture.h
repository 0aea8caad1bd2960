#pragma once

#include "application/cloud/cloud_sync_log.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/app_logging_settings.h"
#include "core/prefs/memory_preference_store.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/manual_timer_clock.h"

#include <QFile>

#include <memory>

// A sync service over a real encrypted database file that is linked to the
// cloud database "shop", with its settings in memory stores pointing at the
// loopback cloud server, one account "ann@example.org" / "secret", a clock
// the test moves, short request limits and its log in the test's folder. The
// request limits run in virtual time (`requestTime`, which no one advances)
// so that no limit cuts off an answer a busy machine makes late; a test about
// a limit gives its limits and keeps the process clock.
class CloudSyncServiceTest : public EncryptedDbTest {
protected:
    static constexpr char kEmail[] = "ann@example.org";
    static constexpr char kPassword[] = "secret";

    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        server = std::make_unique<FakeCloudServer>();
        userId = server->addAccount(QLatin1String(kEmail), QLatin1String(kPassword));
        configureLinkedDatabase();
        now = QDateTime::currentDateTime();
    }

    // The link and the four settings as every test starts with them.
    void configureLinkedDatabase() {
        setMeta("cloud_db_name", QStringLiteral("shop"));
        prefs.setString(QStringLiteral("cloud_api_url"), server->apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QLatin1String(kEmail));
        setCredential(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey));
        setCredential(CredentialStore::kCloudPass, QLatin1String(kPassword));
    }

    // A service whose request limits run in virtual time: the loopback
    // server's answers arrive however busy the machine is.
    std::unique_ptr<CloudSyncService> makeService() { return makeService(shortLimits(), &requestTime); }
    // A service with these limits on `requestClock` (the process clock when
    // null), for tests about a limit.
    std::unique_ptr<CloudSyncService> makeService(CloudHttpLimits limits, TimerClock* requestClock = nullptr) {
        CloudSyncService::Options options = serviceOptions();
        options.limits = limits;
        options.requestClock = requestClock;
        return std::make_unique<CloudSyncService>(Sqlite3Executor(db()), dbPath(), std::move(options));
    }
    // The options of this test's services: its stores, log folder and clock,
    // short request limits in virtual time.
    CloudSyncService::Options serviceOptions() {
        CloudSyncService::Options options;
        options.prefs = &prefs;
        options.credentials = &credentials;
        options.logFolder = dir().path();
        options.clock = [this] { return now; };
        options.limits = shortLimits();
        options.requestClock = &requestTime;
        return options;
    }

    static CloudHttpLimits shortLimits() { return CloudHttpLimits::uniform(std::chrono::seconds(5)); }

    void setMeta(const char* key, const QString& value) {
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE "
                                        "SET value = excluded.value"),
                         {QString::fromLatin1(key), value});
    }
    void setCredential(const QString& key, const QString& value) { waitForTask(credentials.write(key, value)); }
    void setLogging(bool on) { prefs.setBool(QString::fromLatin1(AppLoggingSettings::kKey), on); }

    QString logPath() const { return CloudSyncLog::filePath(dir().path()); }
    // The log's lines without their line feeds; empty when there is no file.
    QStringList logLines() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    qsizetype requestsTo(const char* path) const { return server->requestsTo(QLatin1String(path)).size(); }

    // The failure's text form, or a marker when it is not one of ours.
    static QString failureText(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const AppException& e) {
            return e.toString();
        } catch (...) {
            return QStringLiteral("<not an AppException>");
        }
    }

    // The offline reason of a failure, or none when it is not offline.
    static std::optional<QString> offlineReasonOf(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            if (!CloudSyncService::looksLikeOffline(e)) return std::nullopt;
            return CloudSyncService::offlineReason(e);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::unique_ptr<FakeCloudServer> server;
    qint64 userId = 0;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    QDateTime now;
    ManualTimerClock requestTime;
};
