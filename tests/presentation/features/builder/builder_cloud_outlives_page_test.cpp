// The builder of a linked database closed while its cloud edit mode waits
// for the server or for the credential store (which, like the system
// keyring, answers from the event loop): the waits end after the page has
// gone and must touch nothing of it. The sanitizer build fails the test on
// any use after free.
#include "application/builder/builder_repo.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_page.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/queued_credential_store.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <QCheckBox>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// "Sales.bq" with one table, linked to the cloud database "shop".
class BuilderCloudOutlivesPageTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        waitForTask(credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        file = emptyFile(QStringLiteral("Sales.bq"));
        db = SqliteDb::openEncrypted(file);
        Sqlite3Executor exec(*db);
        MetaRepo meta(exec);
        meta.ensureSchema();
        meta.ensureAppMeta();
        BuilderRepo(exec).createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"),
                                       false);
        exec.rawUpdate(QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
        sessions.set(std::make_shared<DbSession>(file, 1, db));
    }
    void TearDown() override {
        server.releaseHeld();
        window.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        sessions.set(nullptr);
        db->dispose();
    }

    void showPage() {
        BuilderPage::Options options;
        builder::BuilderPageState::Environment& env = options.environment;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        env.cloudEdit.limits = CloudHttpLimits::uniform(20s);
        env.templatePublish.limits = CloudHttpLimits::uniform(20s);
        options.fetchTemplateVersions = [](QString) -> QCoro::Task<TemplateCatalogDetail> {
            throw std::runtime_error("catalog unreachable");
            co_return TemplateCatalogDetail{};
        };
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        page = new BuilderPage(std::move(options), window.get());
        layout->addWidget(page);
        window->resize(1100, 700);
        window->show();
    }
    bool settled() const {
        return page && !page->state().loading() && page->state().cloudEdit().maintenanceStatus() &&
               !page->state().cloudEdit().maintenanceToggling();
    }
    QCheckBox* editSwitch() const { return page->findChild<QCheckBox*>(QStringLiteral("builderCloudEditSwitch")); }

    // The page goes at once: a wait of its flow that is pending now ends
    // after it.
    void closePage() {
        window.reset();
        ASSERT_TRUE(page.isNull());
    }

    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    QueuedCredentialStore credentials;
    QString file;
    std::shared_ptr<SqliteDb> db;
    DbSessionProvider sessions;
    std::unique_ptr<QWidget> window;
    QPointer<BuilderPage> page;
};

// Each wait of the cloud edit mode, the page closed during it: the status
// read at the start (credential store, sign-in, list) and the switch
// turned off (the structure's upload, the release of the maintenance).
TEST_F(BuilderCloudOutlivesPageTest, TheCloudEditModeOutlivesTheBuilderAtEveryWait) {
    const struct {
        const char* name;
        // Held until the page has gone; none: closed while the store reads.
        const char* held;
        bool switchedOn;  // the maintenance is taken, then the switch goes off
        // The request the flow reaches once the held one is answered.
        const char* then;
    } cases[] = {
        {"reading the credential store", nullptr, false, nullptr},
        {"signing in for the status", "auth/login", false, nullptr},
        {"reading the status", "cloud/list", false, nullptr},
        {"uploading the structure", "cloud/bootstrap", true, "cloud/maintenance"},
        {"releasing the maintenance", "cloud/maintenance", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        if (c.switchedOn) {
            showPage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 20000));
            QTest::mouseClick(editSwitch(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && editSwitch()->isChecked(); }, 20000));
            server.clearRequests();
        }
        const QString held = QString::fromLatin1(c.held ? c.held : "");
        // The release of the maintenance is the second request to its path
        // when the switch goes off: the upload takes it again first.
        const int heldAfter = held == QLatin1String("cloud/maintenance") ? 2 : 1;
        std::function<void()> arm = [&] {
            if (held.isEmpty()) return;
            if (heldAfter == 1) {
                server.setFault(held, FakeCloudFault::held());
                return;
            }
            server.setRequestObserver([&](const FakeCloudRequest& request) {
                if (request.path == held && server.requestsTo(held).size() == heldAfter)
                    server.setFault(held, FakeCloudFault::held());
            });
        };
        arm();
        if (c.switchedOn)
            QTest::mouseClick(editSwitch(), Qt::LeftButton);
        else
            showPage();
        if (!held.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(held) >= 1; }, 20000));
        }
        closePage();
        server.setRequestObserver({});
        if (!held.isEmpty()) server.clearFault(held);
        const qsizetype before = c.then ? server.requestsTo(QString::fromLatin1(c.then)).size() : 0;
        server.releaseHeld();
        if (c.then) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return server.requestsTo(QString::fromLatin1(c.then)).size() > before; }, 20000));
        }
        QTest::qWait(200);
        QThreadPool::globalInstance()->waitForDone(10000);
        // The next case takes the maintenance again.
        if (FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"))) shop->maintenance = false;
    }
}

}  // namespace
