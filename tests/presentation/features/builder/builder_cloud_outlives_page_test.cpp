// The builder of a linked database closed while its cloud edit mode waits
// for the server or for the credential store (which, like the system
// keyring, answers from the event loop): the waits end after the page has
// gone and must touch nothing of it. The sanitizer build fails the test on
// any use after free; each case also checks what the flow still asks of the
// server once its wait ends, and whether the maintenance is left taken.
#include "application/builder/builder_repo.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_page.h"
#include "support/cloud/cloud_flow_wait.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/queued_credential_store.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace {

using namespace std::chrono_literals;

// A credential store whose reads wait while `holding` is set, as a keyring
// waits for the user to unlock it; then they end from the event loop.
class HeldCredentialStore : public QueuedCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        while (holding) co_await QCoro::sleepFor(1ms);
        co_return co_await QueuedCredentialStore::read(std::move(key));
    }

    bool holding = false;
    int reads = 0;
};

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
    QStringList pathsFrom(qsizetype from) const { return requestPathsFrom(server, from); }
    bool maintenanceTaken() {
        const FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"));
        return shop && shop->maintenance;
    }

    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    HeldCredentialStore credentials;
    QString file;
    std::shared_ptr<SqliteDb> db;
    DbSessionProvider sessions;
    std::unique_ptr<QWidget> window;
    QPointer<BuilderPage> page;
};

// Each wait of the cloud edit mode, the page closed during it: the status
// read at the start (credential store, sign-in, list) and the switch
// turned off (the structure's upload, the release of the maintenance).
// What a flow asks once its wait ends is fixed by where it checks that its
// page is still there: the status read signs in (its own transport) and
// stops there; the upload that ends the edit mode is the publisher's own
// and still gives the maintenance back, so a switch turned off never
// leaves the cloud database in maintenance.
TEST_F(BuilderCloudOutlivesPageTest, TheCloudEditModeOutlivesTheBuilderAtEveryWait) {
    const struct {
        const char* name;
        // Held until the page has gone; none: the credential store's read is.
        const char* held;
        bool switchedOn;  // the maintenance is taken, then the switch goes off
        // Everything the flow asks of the server once the wait ends.
        QStringList then;
    } cases[] = {
        {"reading the credential store", nullptr, false, {QStringLiteral("auth/login")}},
        {"signing in for the status", "auth/login", false, {}},
        {"reading the status", "cloud/list", false, {}},
        {"uploading the structure", "cloud/bootstrap", true, {QStringLiteral("cloud/maintenance")}},
        {"releasing the maintenance", "cloud/maintenance", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        if (c.switchedOn) {
            showPage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitGuardMs));
            QTest::mouseClick(editSwitch(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && editSwitch()->isChecked(); }, kWaitGuardMs));
            ASSERT_TRUE(maintenanceTaken());
            server.clearRequests();
        }
        const QString held = QString::fromLatin1(c.held ? c.held : "");
        // The release of the maintenance is the second request to its path
        // when the switch goes off: the upload takes it again first.
        const int heldAfter = held == QLatin1String("cloud/maintenance") ? 2 : 1;
        if (held.isEmpty()) {
            credentials.holding = true;
        } else if (heldAfter == 1) {
            server.setFault(held, FakeCloudFault::held());
        } else {
            server.setRequestObserver([&](const FakeCloudRequest& request) {
                if (request.path == held && server.requestsTo(held).size() == heldAfter)
                    server.setFault(held, FakeCloudFault::held());
            });
        }
        const int readsBefore = credentials.reads;
        if (c.switchedOn)
            QTest::mouseClick(editSwitch(), Qt::LeftButton);
        else
            showPage();
        if (held.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return credentials.reads > readsBefore; }, kWaitGuardMs));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(held) == 1; }, kWaitGuardMs));
        }
        closePage();
        server.setRequestObserver({});
        if (!held.isEmpty()) server.clearFault(held);
        const qsizetype asked = server.requests().size();
        credentials.holding = false;
        server.releaseHeld();
        // What the flow must still ask comes; then nothing more does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pathsFrom(asked).size() >= c.then.size(); }, kWaitGuardMs));
        if (c.switchedOn) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !maintenanceTaken(); }, kWaitGuardMs));
        }
        drainQueuedWork();
        EXPECT_EQ(pathsFrom(asked), c.then);
        // The next case takes the maintenance again.
        if (FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"))) shop->maintenance = false;
    }
}

}  // namespace
