/*
 * Runs the application's router in a real window and checks the frame around its pages: which
 * routes get one, what the top bar shows, and how its buttons act on the shared state. The fixture
 * opens a database, publishes it as the current session and then creates the view on the state's
 * router. Tests navigate with go(), read the page through frame() and change the providers of
 * AppState, expecting the bar to follow. Teardown undoes this in reverse, after the background
 * update check has ended.
 */
#include "app/app_router.h"
#include "app/settings/settings_cloud_options.h"
#include "application/cloud/memory_credential_store.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "app/settings/settings_dialog.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/meta_repo.h"
#include "presentation/features/shell/shell_page.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The app's router shown in a window over an open encrypted database.
class ShellFrameTest : public EncryptedDbTest {
protected:
    // The order counts: the schema exists before the session is published, the options are
    // complete before AppState is built from them, and the session is set before the view shows
    // its first page.
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        // The framed pages check for updates: at a closed local port.
        options.update.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
        options.cloud = localSettingsCloudOptions(m_cloudCredentials);
        m_state = std::make_unique<AppState>(m_prefs, options);
        // The catalogue page asks no vendor server for its endpoint.
        m_state->templateCatalogOptions().endpointForPreset = [](CloudApiPreset) -> QCoro::Task<CloudApiEndpointConfig> {
            co_return CloudApiEndpointConfig{};
        };
        // The last argument is the database name, which the top bar is expected to show as its
        // title.
        m_state->dbSession().set(std::make_shared<DbSession>(dbPath(), 1, dbHandle(), QStringLiteral("Shop")));
        m_view = std::make_unique<RouterView>(m_state->appRouter());
        m_view->resize(900, 700);
        m_view->show();
        new SnackBarMessenger(m_view.get(), nullptr);
    }
    // The view goes first because it works on the state's router, then the session is cleared and
    // the state destroyed. The base class comes last, since the session was built on its database
    // handle.
    void TearDown() override {
        // The update check the frame started must end before the state goes.
        if (m_state) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->appUpdate().value().checking; }, kWaitGuardMs));
        }
        m_view.reset();
        m_state->dbSession().set(nullptr);
        m_state.reset();
        EncryptedDbTest::TearDown();
    }

    // Gives null when the current page is not a ShellPage, which is how a test recognises a route
    // without a frame.
    ShellPage* frame() const { return qobject_cast<ShellPage*>(m_view->page()); }
    void go(const char* location) {
        m_state->appRouter().go(QString::fromLatin1(location));
        QCoreApplication::processEvents();
    }
    // processEvents() alone can leave deferred deletions queued, so they are sent explicitly.
    // Otherwise a closed dialog could still be found by the next clickSettings().
    static void closeDialog(SettingsDialog* dialog) {
        dialog->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SettingsDialog* clickSettings() {
        QTest::mouseClick(frame()->topBar()->settingsButton(), Qt::LeftButton);
        return frame()->topBar()->findChild<SettingsDialog*>();
    }

    // Members are destroyed in reverse order, so the stores, declared first, outlive the AppState
    // that refers to them.
    MemoryPreferenceStore m_prefs;
    MemoryCredentialStore m_cloudCredentials;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<RouterView> m_view;
};

TEST_F(ShellFrameTest, EveryDatabaseRouteButTheCatalogueIsFramed) {
    m_state->builderEnabled().setEnabled(true);
    for (const char* location :
         {"/entities", "/templates", "/builder", "/builder/calendars", "/builder/resource-rules"}) {
        SCOPED_TRACE(location);
        go(location);
        // Confirms that the router stayed on the requested route, so a redirect cannot make the
        // frame checks pass for another page.
        ASSERT_EQ(m_state->appRouter().location().path(), QString::fromLatin1(location));
        ASSERT_TRUE(frame());
        EXPECT_EQ(frame()->topBar()->title(), QStringLiteral("Shop"));
        // True for the three routes starting with "/builder", false for "/entities" and
        // "/templates".
        EXPECT_EQ(frame()->topBar()->isBuilderScreen(), QByteArray(location).startsWith("/builder"));
    }
    go("/db?mode=pick");
    EXPECT_FALSE(frame());
}

TEST_F(ShellFrameTest, SettingsTurnsBuilderModeOffInTheBrowserButNotInTheBuilder) {
    m_state->builderEnabled().setEnabled(true);
    go("/builder");
    SettingsDialog* dialog = clickSettings();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(m_state->builderEnabled().value());
    closeDialog(dialog);

    go("/entities");
    // Switched on again so the value is certainly true just before the click, and the false read
    // afterwards can be put down to the settings button.
    m_state->builderEnabled().setEnabled(true);
    dialog = clickSettings();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(m_state->builderEnabled().value());
    closeDialog(dialog);
}

TEST_F(ShellFrameTest, TheBarFollowsTheLocationAndTheBuilderProviders) {
    go("/entities");
    TopBar* bar = frame()->topBar();
    EXPECT_TRUE(bar->isMenuEnabled());
    // A query change keeps the page; the bar reads the new location.
    go("/entities?open_entity=item");
    // Compares pointers: the same bar object must survive a change that touches only the query.
    EXPECT_EQ(frame()->topBar(), bar);
    EXPECT_TRUE(bar->isMenuEnabled());

    m_state->builderEnabled().setEnabled(true);
    go("/builder");
    // Moving to the builder may replace the frame, so the bar is fetched again rather than reused.
    bar = frame()->topBar();
    // The builder page registers its own check once it is shown.
    EXPECT_TRUE(m_state->builderRepairReferencesAction().value());
    EXPECT_TRUE(bar->checkLinksButton()->isVisible());
    // An empty function means there is no check to run, and the button is hidden. Being busy,
    // tested below, only disables it.
    m_state->builderRepairReferencesAction().set({});
    EXPECT_FALSE(bar->checkLinksButton()->isVisible());
    int runs = 0;
    // A QCoro task starts running as soon as it is called, and this one never suspends, so the
    // counter is already 1 when the click returns.
    m_state->builderRepairReferencesAction().set([&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    ASSERT_TRUE(bar->checkLinksButton()->isVisible());
    m_state->builderRepairReferencesBusy().set(true);
    EXPECT_FALSE(bar->checkLinksButton()->isEnabled());
    m_state->builderRepairReferencesBusy().set(false);
    QTest::mouseClick(bar->checkLinksButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    // Leaving has two effects, both checked: builder mode is switched off and the router moves to
    // the tables screen.
    QTest::mouseClick(bar->exitBuilderButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_state->builderEnabled().value());
    EXPECT_EQ(m_state->appRouter().location().path(), QStringLiteral("/entities"));
}

TEST_F(ShellFrameTest, BulkUpdateBeforeTheBrowserPublishedItsControllerSaysNotReady) {
    go("/entities");
    // This is the precondition of the test: after one round of events the controller is still
    // unset. If it were published by then, the action would take another path and the message
    // would not be due.
    ASSERT_TRUE(m_state->currentEntityBrowserController().value().isNull());
    frame()->topBar()->bulkUpdateAction()->trigger();
    const QList<SnackBarView*> bars = m_view->findChildren<SnackBarView*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->bar().text, QStringLiteral("The tables screen is not ready yet. Try again in a second."));
}

}  // namespace
