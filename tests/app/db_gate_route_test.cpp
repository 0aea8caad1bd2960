/*
 * Drives the database gate through a real AppState and RouterView, with mouse clicks in place of
 * direct calls, and then reads the outcome from the router, the session and the preferences. A
 * test first writes the preferences it needs, because showGate() builds the state from them, and
 * then acts on the page that showGate() returns. One test follows a card click through to an open
 * session and the framed entities page; the other follows the settings button to a dialog that
 * leaves the route as it was.
 */
#include "app/app_router.h"
#include "app/settings/settings_cloud_options.h"
#include "application/cloud/memory_credential_store.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "app/settings/settings_body.h"
#include "app/settings/settings_dialog.h"
#include "application/db/last_db_store.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/shell/shell_page.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QCheckBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

class DbGateRouteTest : public TempDirTest {
protected:
    void TearDown() override {
        // The update check the frame started must end before the state goes.
        if (m_state) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->appUpdate().value().checking; }, kWaitGuardMs));
        }
        // The view was built on the router that the state owns, so it goes first.
        m_view.reset();
        if (auto s = m_state->dbSession().value()) s->db()->dispose();
    }

    // The app state and its router's view, shown on the gate once the gate
    // has loaded its list.
    DbGatePage* showGate() {
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        // The framed pages check for updates: at a closed local port.
        options.update.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        // Both feeds get the same closed port, so whichever one is chosen, the check fails locally
        // and ends without the network.
        options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
        options.cloud = localSettingsCloudOptions(m_cloudCredentials);
        m_state = std::make_unique<AppState>(prefs, options);
        m_view = std::make_unique<RouterView>(m_state->appRouter());
        m_view->resize(900, 700);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // The cast gives null when the router shows some other page, and a timed-out wait below
        // still returns a busy page. EXPECT does not stop the test, so callers assert both
        // conditions again.
        auto* page = qobject_cast<DbGatePage*>(m_view->page());
        EXPECT_TRUE(page);
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().busy(); }, kWaitGuardMs));
        }
        return page;
    }

    // Members are destroyed in reverse order: the preferences and credentials stand before the
    // state that uses them, and the state before the view.
    MemoryPreferenceStore prefs;
    MemoryCredentialStore m_cloudCredentials;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<RouterView> m_view;
};

TEST_F(DbGateRouteTest, TappingACardOpensItsDatabaseAndTheRouterReachesEntities) {
    const QString file = emptyFile(QStringLiteral("shop.bq"));
    {
        // The file gets just the metadata row that the session reads back: the text '3' stored
        // here is the number 3 expected from schemaVersion() below. The connection is disposed
        // before the gate opens the same file.
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO app_meta VALUES ('schema_version', '3');"));
        db->dispose();
    }
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), file, QStringLiteral("t")));
    prefs.setBool(QStringLiteral("last_db_open_ok"), false);  // no automatic open: the card is tapped

    DbGatePage* page = showGate();
    ASSERT_TRUE(page && !page->state().busy());
    ASSERT_EQ(page->tileFlow()->cards().size(), 1);

    DbGateTileCard* card = page->tileFlow()->cards().front();
    // The point is centred across the card and 12 pixels above its bottom edge; a card of 200 by
    // 100 would be hit at (100, 88).
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 12));
    // The click may return before the database is open, so the route is polled until the wait
    // guard runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_state->appRouter().location().path() == "/entities"; }, kWaitGuardMs));

    const auto session = m_state->dbSession().value();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->path(), file);
    EXPECT_EQ(session->schemaVersion(), 3);
    EXPECT_EQ(session->name(), QStringLiteral("Shop"));
    auto* frame = qobject_cast<ShellPage*>(m_view->page());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->child()->objectName(), QStringLiteral("entityBrowserHostPage"));
    // The title is the name of the stored entry, not the file name "shop.bq".
    EXPECT_EQ(frame->topBar()->title(), QStringLiteral("Shop"));
    EXPECT_TRUE(frame->topBar()->isMenuEnabled());
    // The flag was set to false before the gate appeared, so true here shows that the opening
    // itself wrote it.
    EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), true);
}

TEST_F(DbGateRouteTest, TheSettingsButtonTurnsBuilderOffAndOpensTheDialogAsFromTheCatalogue) {
    prefs.setBool(QStringLiteral("last_db_open_ok"), false);
    DbGatePage* page = showGate();
    ASSERT_TRUE(page && !page->state().busy());
    // Builder is switched on only after the gate has loaded, so the false read after the click is
    // a real change and not the starting value.
    m_state->builderEnabled().setEnabled(true);

    ASSERT_TRUE(page->settingsButton()->isVisible());
    EXPECT_EQ(page->settingsButton()->toolTip(), QStringLiteral("Settings"));
    QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
    // The dialog is looked up among the page's children right after the click returns, which works
    // only if opening it does not block in an event loop of its own.
    auto* dialog = page->findChild<SettingsDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(m_state->builderEnabled().value());
    EXPECT_FALSE(dialog->body()->builderSwitch()->isEnabled());
    dialog->close();
    QCoreApplication::processEvents();
    // Plain event processing outside a running event loop can leave deferred deletions pending, so
    // they are sent explicitly. The lookup that follows then proves the dialog was destroyed, not
    // merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page->findChild<SettingsDialog*>());
    EXPECT_EQ(m_state->appRouter().location().path(), QStringLiteral("/db"));
}
