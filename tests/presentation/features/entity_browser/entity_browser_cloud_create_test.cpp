#include "entity_browser_page_fixture.h"

#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/memory_credential_store.h"
#include "data/repositories/entity_repo_cloud_ids.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/modal_answerer.h"
#include "support/nothing_more_happens.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The browser over a database linked to the loopback cloud database "shop"
// on a device that no sync pass has registered yet, with its sync session as
// on the browser's route.
class EntityBrowserCloudCreateTest : public EntityBrowserPageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EntityBrowserPageTest::SetUp();
        m_server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        m_server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop'), "
                                        "('schema_version', '1')"));
        m_prefs.setString(QStringLiteral("cloud_api_url"), m_server.apiBase());
        m_prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        waitForTask(m_credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(m_credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
    }
    void TearDown() override {
        // The page goes before the controller it shows.
        delete m_page;
        m_page = nullptr;
        m_controller.reset();
        if (m_session) waitForTask(m_session->close());
        EntityBrowserPageTest::TearDown();
    }

    EntityBrowserController& linkedBrowser() {
        CloudSyncService::Options options;
        options.prefs = &m_prefs;
        options.credentials = &m_credentials;
        options.logFolder = dir().path();
        m_session = std::make_shared<CloudSyncSession>(
            std::make_unique<CloudSyncService>(Sqlite3Executor(db()), dbPath(), std::move(options)),
            CloudSyncSession::Options{&m_clock});
        m_controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
            BrowserRecordStore(*m_entityRepo), TableViewChoices(*m_presetRepo, *m_uiState), m_registry,
            BrowserReads(m_reader, *m_entityRepo), QStringLiteral("item"),
            std::make_shared<const EntityBrowserMessages>(), [this](const QString& text) { m_toasts << text; },
            &m_session->coordinator(), nullptr, m_session, &m_clock});
        init();
        return *m_controller;
    }
    qint64 items() { return scalar(QStringLiteral("SELECT COUNT(*) FROM item")).toInteger().value_or(-1); }

    FakeCloudServer m_server;
    MemoryCredentialStore m_credentials;
    ManualTimerClock m_clock;
    std::shared_ptr<CloudSyncSession> m_session;
};

// A new record in a linked database waits for the device's registration,
// so that it gets a cloud record id; a registration the server refuses is
// ignored and the insert reports its own failure, storing nothing.
TEST_P(EntityBrowserCloudCreateTest, ANewRecordAwaitsTheDeviceRegistration) {
    const bool registers = GetParam();
    if (!registers)
        m_server.setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::answer(500, "down").keep());
    EntityBrowserController& browser = linkedBrowser();
    const qint64 before = items();
    ASSERT_FALSE(runToEnd(browser.createRecord()));
    const auto deviceId = m_prefs.getString(QLatin1String(EntityRepoCloudIds::kDeviceIdKey));
    if (registers) {
        EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
        EXPECT_EQ(items(), before + 1);
        ASSERT_TRUE(deviceId.has_value());
        const qint64 newest = scalar(QStringLiteral("SELECT MAX(id) FROM item")).toInteger().value_or(0);
        EXPECT_EQ(newest >> 32, deviceId->toLongLong()) << "the id is made from the server device id";
    } else {
        EXPECT_FALSE(deviceId.has_value());
        EXPECT_EQ(items(), before);
        ASSERT_EQ(m_toasts.size(), 1);
        EXPECT_TRUE(m_toasts.first().contains(QStringLiteral("Cloud device id is not registered")))
            << m_toasts.first().toStdString();
    }
}

// A complete new record whose store waits for a device registration the
// server holds: the user types into its form and leaves for a grid row. The
// way out waits for the store. Stored (the server answers), the record keeps
// what was typed and the grid row opens, unasked; not stored (the wait runs
// out with no device id to make the record's id from), the typed record is
// what the user is asked about, and Cancel keeps it.
TEST_P(EntityBrowserCloudCreateTest, LeavingWaitsForTheStoreAndAsksOnlyWhenItFailed) {
    const bool serverAnswers = GetParam();
    m_server.setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::held().keep());
    linkedBrowser();
    EntityBrowserPage& p = page();
    const qint64 before = items();
    QTest::mouseClick(p.topBar()->createButton(), Qt::LeftButton);
    QLineEdit* name = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        name = p.findChild<QLineEdit*>(QStringLiteral("editor:name"));
        return controller().state().draftRecord && name && name->isVisible() &&
               m_server.heldCount(QStringLiteral("cloud/device_register")) > 0;
    })) << "the new record's store did not start";
    name->setFocus();
    const QString typed = QStringLiteral("Typed while storing");
    QTest::keyClicks(name, typed);

    ModalAnswerer keep("cancelButton");
    QTableView* view = p.grid()->view();
    const QRect first = view->visualRect(p.grid()->itemModel()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(spinUntil([&] {
        return controller().state().draftRecord &&
               controller().state().draftRecord->value(QStringLiteral("name")).toText() == typed;
    })) << "the typed name did not reach the new record";
    if (serverAnswers) {
        m_server.clearFault(QStringLiteral("cloud/device_register"));
        m_server.releaseHeld(QStringLiteral("cloud/device_register"));
        ASSERT_TRUE(spinUntil([&] {
            return controller().state().selectedId == std::optional<SqlValue>(SqlValue(1)) &&
                   !controller().state().draftRecord;
        })) << "the way out did not go on once the record was stored";
        EXPECT_EQ(keep.asked, 0) << "a record being stored was asked about as if it could not be";
        EXPECT_EQ(items(), before + 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE name = 'Typed while storing'"))
                      .toInteger()
                      .value_or(-1),
                  1);
    } else {
        m_clock.advance(std::chrono::milliseconds(6000));
        ASSERT_TRUE(spinUntil([&] { return keep.asked > 0; })) << "the record the store could not keep went unasked";
        EXPECT_TRUE(nothingMoreHappens(m_clock, std::chrono::seconds(60), [&] { return keep.asked; }, "question"));
        EXPECT_EQ(keep.asked, 1);
        EXPECT_EQ(items(), before);
        ASSERT_TRUE(controller().state().draftRecord);
        EXPECT_EQ(controller().state().draftRecord->value(QStringLiteral("name")).toText(), typed);
        EXPECT_FALSE(controller().state().selectedId.has_value());
        m_server.clearFault(QStringLiteral("cloud/device_register"));
        m_server.releaseHeld(QStringLiteral("cloud/device_register"));
    }
}

INSTANTIATE_TEST_SUITE_P(Registration, EntityBrowserCloudCreateTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ServerRegisters" : "RegistrationFails";
                         });

}  // namespace
