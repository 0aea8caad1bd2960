#include "main/app_main.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "app/cloud_sync_binding.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

bool appMainSyncSpinUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The program as main builds it, pointed at the loopback cloud: its
// preferences name the server and the account, its credential store holds
// the API key and the password.
class AppMainCloudSyncTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        m_server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        prefs->setString(QStringLiteral("cloud_api_url"), m_server.apiBase());
        prefs->setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        // An update check just ran: the shell asks no feed during the test.
        prefs->setString(QStringLiteral("app_update_last_check_at_v1"),
                         QDateTime::currentDateTime().toString(Qt::ISODate));
        auto credentials = std::make_unique<MemoryCredentialStore>();
        waitForTask(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials->write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        new QVBoxLayout(&m_view);
        m_app = std::make_unique<AppMain>(m_view, std::move(prefs), std::move(credentials));
    }
    void TearDown() override {
        // The program closes the database once nothing shows it any more.
        if (m_app) m_app->state().dbSession().set(nullptr);
        QCoreApplication::processEvents();
        if (m_session) waitForTask(m_session->close());
        m_app.reset();
        TempDirTest::TearDown();
    }

    // A database file linked to the cloud database "shop", opened and
    // published as the program's open database.
    void openLinkedDatabase() {
        auto db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("shop.bq")));
        Sqlite3Executor exec(*db);
        exec.rawUpdate(QStringLiteral("CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop')"), {});
        exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('schema_version', '1')"), {});
        m_session = std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Shop"));
        m_app->state().dbSession().set(m_session);
    }

    FakeCloudServer m_server;
    QWidget m_view;
    std::unique_ptr<AppMain> m_app;
    std::shared_ptr<const DbSession> m_session;
};

TEST_F(AppMainCloudSyncTest, TheSyncOfAnOpenedDatabaseReadsTheProgramsStoresAndRunsOnTheBrowser) {
    openLinkedDatabase();
    AppRouter& router = m_app->state().appRouter();
    router.go(QStringLiteral("/entities"));
    ASSERT_EQ(router.location().path(), QStringLiteral("/entities"));
    const std::shared_ptr<CloudSyncSession> sync = m_session->cloudSync();
    EXPECT_EQ(m_app->root()->cloudSyncBinding()->attachedSession(), sync);

    // The settings the program holds reach the sync service.
    const auto config = runToEnd(sync->service().loadConfig());
    ASSERT_FALSE(config.error);
    ASSERT_TRUE(config.value && *config.value) << "the program gave the sync no settings";
    EXPECT_EQ((*config.value)->apiKey, QLatin1String(FakeCloudServer::kApiKey));

    EXPECT_TRUE(sync->coordinator().isActive());
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !m_server.requestsTo(QStringLiteral("cloud/sync")).isEmpty(); }))
        << "no pass reached the server";
    EXPECT_GE(sync->coordinator().runNo(), 1);
    router.go(QStringLiteral("/db?mode=pick"));
    EXPECT_FALSE(sync->coordinator().isActive());
}

}  // namespace
