/*
 * Drives the database gate page through its cloud features against a loopback server, with the
 * real state, router view and message bar around it. A test first arranges server faults,
 * preferences and database files, then calls showGate(), since the gate begins to load its local
 * list and cloud list as soon as it is built. It then waits for the page to go idle, clicks card
 * buttons, and answers the modal boxes through waiters armed before the click. Results are read
 * from three places: the page's widgets, the database list stored in the preferences, and the
 * requests and model kept by the server.
 */
#include "app/app_router.h"
#include "app/app_state.h"
#include "app/brelloquin_app.h"
#include "app/router_view.h"
#include "app/window_state_service.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_dialog_box.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/database/db_gate_transfer_panel.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_throttle.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/screen_look.h"
#include "presentation/features/database/when_modal_with_child.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

// The gate as the app builds it (state, router, root view, messenger) over
// the loopback cloud: "Mine" is linked to the cloud database "shop", "Notes"
// is not linked, and the account also holds "other" without a local copy.
class DbGateCloudPageTest : public TempDirTest {
protected:
    // Writes the account, the credentials and the two list entries before any state exists, so a
    // test can still change them before it calls showGate(). The stored list has a fixed order
    // that tests index into: "Mine" is at(0), "Notes" is at(1), and an entry a test adds lands
    // at(2).
    void SetUp() override {
        TempDirTest::SetUp();
        server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("other"), QStringLiteral("Other"));
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        runToEnd(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        runToEnd(credentials->write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        // The cloud link of a local database lives in the file itself, as the cloud_db_name row of
        // app_meta. That row is what makes "Mine" linked to "shop", while "Notes" gets no such
        // row.
        mine = makeDb(QStringLiteral("mine.bq"), QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
        notes = makeDb(QStringLiteral("notes.bq"), QString());
        LastDbStore store(prefs);
        store.addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Mine"), mine, QStringLiteral("t")));
        store.addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Notes"), notes, QStringLiteral("t")));
        prefs.setBool(QStringLiteral("last_db_open_ok"), false);
    }
    void TearDown() override {
        // The order matters. The root view was put into the window's layout and so became its
        // child: left in place, the window would delete it and the unique_ptr would delete it
        // again. The messenger goes next, while the window and the state's message log it was
        // given still exist.
        m_root.reset();
        delete m_messenger;
        m_window.reset();
        if (m_state) {
            // The state may still be checking for an update. The wait runs the event loop until
            // that check has ended, and only then is the state destroyed. A test that never called
            // showGate() has no state and skips this.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->appUpdate().value().checking; }, kWaitGuardMs));
        }
        m_state.reset();
    }

    // Makes a small encrypted database with the tables app_meta, meta_entity and meta_field. The
    // extra SQL is appended to the same script, so it runs after those tables exist and can insert
    // into them or add tables of its own.
    QString makeDb(const QString& name, const QString& extra) {
        const QString file = emptyFile(name);
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                                 "INSERT INTO app_meta VALUES ('schema_version', '1');"
                                                 "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT, template_seed_data INTEGER);"
                                                 "CREATE TABLE meta_field (entity_key TEXT, name TEXT);") +
                                  extra);
        // The connection is closed before the path is handed out, so the gate opens a file that no
        // one else holds.
        db->dispose();
        return file;
    }

    // Builds the state, the window, the messenger and the root view, shows them, and finds the
    // gate page inside. Faults and preferences that should affect the first load must be set
    // before this call. The function returns a value, so it cannot use ASSERT macros: it may
    // return null, and callers assert on the page themselves.
    DbGatePage* showGate() {
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        // Both update feeds point at this machine, so the update check made by the state does not
        // go out to the network.
        options.update.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
        // The store is shared, so the state reads the key and password that SetUp wrote.
        options.credentials = credentials;
        m_state = std::make_unique<AppState>(prefs, options);
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_messenger = new SnackBarMessenger(m_window.get(), &m_state->snackBarLog());
        m_root = std::make_unique<BrelloquinApp>(*m_state);
        layout->addWidget(m_root.get());
        m_window->resize(900, 700);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        auto* page = qobject_cast<DbGatePage*>(m_root->findChild<DbGatePage*>());
        EXPECT_TRUE(page);
        return page;
    }

    // Runs the event loop until the page's own work, the cloud work and the loading of links have
    // all ended, and returns false when the guard time passes first. It sees only work that has
    // already begun: after a click, tests first wait for a sign that the action started or
    // finished, or an idle page could be taken for a finished one.
    bool waitCloudIdle(DbGatePage* page) {
        return QTest::qWaitFor(
            [page] {
                return !page->state().busy() && !page->state().cloud().cloudBusy() &&
                       !page->state().cloud().cloudLinksLoading();
            },
            kWaitGuardMs);
    }

    // Title and cloud state of each card, in order.
    QStringList cards(DbGatePage* page) {
        QStringList out;
        for (DbGateTileCard* card : page->tileFlow()->cards()) {
            // The button is looked up anew for each card, and a card without one gives "-" in
            // place of a number. A linked card in order reads "Shop:" followed by the integer
            // value of CloudTileState::ok.
            auto* cloud = card->findChild<QToolButton*>(QStringLiteral("dbTileCloud"));
            out << card->tile().title + QLatin1Char(':') +
                       (cloud ? QString::number(cloud->property("cloudState").toInt()) : QStringLiteral("-"));
        }
        return out;
    }
    // Returns the first card with this title in the order of the flow, or null. The title of a
    // linked card depends on the cloud list: the local "Mine" is found as "Shop" once the list has
    // loaded, and as "Mine" while it has not or after unlinking. The pointer is best fetched again
    // after a refresh.
    DbGateTileCard* card(DbGatePage* page, const QString& title) {
        for (DbGateTileCard* c : page->tileFlow()->cards())
            if (c->tile().title == title) return c;
        return nullptr;
    }

    // The server is declared ahead of the state and the widgets, so it is destroyed after them and
    // is still there while they shut down.
    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    QString mine;
    QString notes;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QWidget> m_window;
    // A plain pointer that TearDown deletes by hand, before the window it was created with. It
    // stays null in a test that shows no gate, and deleting null does nothing.
    SnackBarMessenger* m_messenger = nullptr;
    std::unique_ptr<BrelloquinApp> m_root;
};

TEST_F(DbGateCloudPageTest, CardsShowTheirCloudStateAndTheHeaderTheRefresh) {
    // Holding the list answer freezes the page in the middle of a refresh. Otherwise the loopback
    // server could answer before the refresh mark was looked at.
    server.setFault(QStringLiteral("cloud/list"), FakeCloudFault::held());
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
    // The page stops being busy although the list is still held: busy() does not cover the cloud
    // refresh, which is why waitCloudIdle() asks for the cloud flags as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().busy(); }, kWaitGuardMs));
    EXPECT_TRUE(page->cloudRefreshIndicator()->isVisible());
    EXPECT_EQ(page->cloudRefreshIndicator()->toolTip(), QStringLiteral("Refreshing cloud statuses"));
    EXPECT_FALSE(page->cloudErrorIndicator()->isVisible());

    server.releaseHeld(QStringLiteral("cloud/list"));
    ASSERT_TRUE(waitCloudIdle(page));
    EXPECT_FALSE(page->cloudRefreshIndicator()->isVisible());
    // Turns a state into text the same way cards() does, so the expected strings hold no bare
    // numbers.
    const auto state = [](CloudTileState s) { return QString::number(int(s)); };
    // The linked local database is shown under its cloud title "Shop", not its local name "Mine".
    // A linked card and a cloud-only card both have the state ok, and only the unlinked "Notes"
    // has plus.
    EXPECT_EQ(cards(page), (QStringList{QStringLiteral("Shop:") + state(CloudTileState::ok),
                                        QStringLiteral("Notes:") + state(CloudTileState::plus),
                                        QStringLiteral("Other:") + state(CloudTileState::ok)}));

    forEachScreenLook([&](const ScreenLook& look) {
        // A change of language or theme leaves layout work in the event queue. It is run here so
        // that the check and the picture see the finished look.
        QCoreApplication::processEvents();
        expectNothingCut(page, "gate with cloud cards " + look.name());
        saveRender(m_window.get(), QStringLiteral("db_gate_cloud_%1").arg(QString::fromStdString(look.name())));
    });
}

// A text changed as a language change changes it (the new text set, the
// layout request it posts not yet run) is judged in the layout the change
// ends in: a button centred in its row, sized by its text, is measured at
// the width of its new text, not at the one its old text had.
// (The Russian "Create new DB" button of the gate was measured at its English
// width under load.)
TEST(DbGateCloudPageLookTest, ALookCheckJudgesTheLayoutAChangeEndsIn) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Create new DB"), &window);
    row->addWidget(button, 0, Qt::AlignHCenter);
    window.resize(600, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The width the layout gave the button for its English text. It is the size the button still
    // has right after setText(), because the new layout is only requested at that point.
    const int before = button->width();
    button->setText(QStringLiteral("Создать новую базу данных из шаблона"));
    // Guards the test itself: if the new text fitted the old width, the check below would pass
    // without showing that the layout had been brought up to date.
    ASSERT_GT(button->minimumSizeHint().width(), before) << "the new text must need more room";

    ::testing::TestPartResultArray failures;
    {
        // Collects the failures of expectNothingCut() instead of reporting them at once. The inner
        // block ends the interception before the loop below, since an ADD_FAILURE inside it would
        // be swallowed into the same array.
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        expectNothingCut(&window, "renamed button");
    }
    for (int i = 0; i < failures.size(); ++i) ADD_FAILURE() << failures.GetTestPartResult(i).message();
    // The test runs no events of its own after setText(), so the button can have its new width
    // only if expectNothingCut() let the pending layout happen.
    EXPECT_GE(button->width(), button->minimumSizeHint().width());
}

// The cloud list arrives after the local cards are shown: the cards that
// were there keep their place (a click aimed at one still hits it), the
// cloud-only card comes below them, under the "Cloud only" line.
TEST_F(DbGateCloudPageTest, CardsKeepTheirPlaceWhenTheCloudListArrives) {
    // With the answer held, the local cards can be measured first, and the arrival of the list
    // becomes a separate step.
    server.setFault(QStringLiteral("cloud/list"), FakeCloudFault::held());
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().busy(); }, kWaitGuardMs));
    // Gives each card's rectangle in window coordinates, so a shift of a parent widget shows up as
    // well as a shift inside the flow. Pending events are run first, as cards measured before
    // their layout would have stale places.
    const auto places = [&] {
        QList<QRect> out;
        QCoreApplication::processEvents();
        for (DbGateTileCard* card : page->tileFlow()->cards())
            out << QRect(card->mapTo(m_window.get(), QPoint(0, 0)), card->size());
        return out;
    };
    const QList<QRect> before = places();
    // Only "Mine" and "Notes" are known before the list arrives. "Other" becomes the third card
    // later.
    ASSERT_EQ(before.size(), 2);

    server.releaseHeld(QStringLiteral("cloud/list"));
    ASSERT_TRUE(waitCloudIdle(page));
    const QList<QRect> after = places();
    ASSERT_EQ(after.size(), 3);
    // Compares position and size together, so a card that stayed in place but was stretched or
    // shrunk would also fail.
    EXPECT_EQ(after.mid(0, 2), before);
    const QWidget* line = page->tileFlow()->separator();
    ASSERT_TRUE(line->isVisible());
    const QRect lineRect(line->mapTo(m_window.get(), QPoint(0, 0)), line->size());
    // QRect::bottom() is the last row inside the rectangle. A card covering rows 10 to 59 has
    // bottom 59, so a line starting at 60 passes and one starting at 59, which shares a row,
    // fails.
    EXPECT_GT(lineRect.top(), before[1].bottom());
    EXPECT_GT(after[2].top(), lineRect.bottom());
}

// The line between the local and the cloud-only cards reads "Cloud only" in
// English and "Только в облаке" in Russian, in both themes, at the window's
// minimum size and at a wide one, with nothing cut.
TEST_F(DbGateCloudPageTest, TheCloudOnlyLineIsCaptionedInBothLanguages) {
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    ASSERT_EQ(page->tileFlow()->cards().size(), 3);
    const QWidget* line = page->tileFlow()->separator();
    // The label is looked up once and then read in each look, so the test also requires that a
    // language change rewrites the existing caption.
    const auto* caption = line->findChild<QLabel*>(QStringLiteral("dbGateCloudOnlyCaption"));
    ASSERT_TRUE(caption);
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"min", WindowStateService::kMinimumSize}, {"wide", QSize(1400, 860)}};
    for (const auto& size : sizes) {
        // A layout gives a top-level window a minimum of its own, and resize() cannot go below a
        // window's minimum. Setting the minimum explicitly lets the small size be reached whatever
        // the content asks for.
        m_window->setMinimumSize(WindowStateService::kMinimumSize);
        m_window->resize(size.size);
        QCoreApplication::processEvents();
        forEachScreenLook([&](const ScreenLook& look) {
            QCoreApplication::processEvents();
            const std::string where = std::string(size.name) + " " + look.name();
            EXPECT_TRUE(line->isVisible()) << where;
            EXPECT_EQ(caption->text(),
                      look.russian ? QStringLiteral("Только в облаке") : QStringLiteral("Cloud only"))
                << where;
            expectNothingCut(m_window.get(), "cloud-only line " + where);
            saveRender(m_window.get(), QStringLiteral("db_gate_cloud_only_line_%1_%2")
                                           .arg(QLatin1String(size.name), QString::fromStdString(look.name())));
        });
    }
}

TEST_F(DbGateCloudPageTest, AFailedRefreshShowsTheErrorMarkWithItsText) {
    // The fault sits on the ping, so the refresh fails before any list is read. The text in the
    // error field of the JSON body is what the tooltip is expected to show, without the status
    // code.
    server.setFault(QStringLiteral("ping"), FakeCloudFault::answer(503, R"({"error":"maintenance window"})", "application/json").keep());
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    // The request is awaited first because the page may look idle before its refresh has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("ping")).size() == 1; }, kWaitGuardMs));
    ASSERT_TRUE(waitCloudIdle(page));
    EXPECT_TRUE(page->cloudErrorIndicator()->isVisible());
    EXPECT_EQ(page->cloudErrorIndicator()->toolTip(), QStringLiteral("maintenance window"));
    // A linked card whose database is not in any list reads the error.
    DbGateTileCard* linked = card(page, QStringLiteral("Mine"));
    // The card is looked up as "Mine": the title "Shop" would come from the cloud list, which did
    // not load.
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->tile().cloudState, CloudTileState::error);
}

// Signed out (no e-mail), the gate asks the cloud nothing: the linked card
// says that no cloud is connected instead of waiting for a list that never
// comes or calling its database missing, and its button stays usable.
TEST_F(DbGateCloudPageTest, WithoutACloudConnectionALinkedCardSaysSo) {
    // Must come before showGate(), so that the gate starts without an account and has no reason to
    // send its first request.
    prefs.remove(QStringLiteral("cloud_email"));
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().cloud().cloudNotConnected(); }, kWaitGuardMs));
    ASSERT_TRUE(waitCloudIdle(page));
    DbGateTileCard* linked = card(page, QStringLiteral("Mine"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->tile().cloudState, CloudTileState::error);
    EXPECT_EQ(linked->tile().cloudError,
              QStringLiteral("Cloud is not connected. Sign in to the cloud in Settings to check this link."));
    // "Not connected" and "missing" are kept apart. Without a list nothing is known about the
    // linked database, so the card is in error but must not claim that its database is gone.
    EXPECT_FALSE(linked->tile().cloudMissing);
    EXPECT_TRUE(linked->findChild<QToolButton*>(QStringLiteral("dbTileCloud"))->isEnabled());
    // Stronger than the absence of a list request: not even a ping may have gone out.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DbGateCloudPageTest, AFailedUploadFromACardShowsTheCloudErrorDialog) {
    server.setFault(QStringLiteral("cloud/bootstrap"),
                    FakeCloudFault::answer(500, R"({"error":"disk full"})", "application/json"));
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    DbGateTileCard* unlinked = card(page, QStringLiteral("Notes"));
    ASSERT_TRUE(unlinked);

    // Filled in by the waiter on the error box. It serves both as the text to compare and as the
    // signal that the box has been seen, so it must start empty.
    QString shownError;
    std::map<std::string, QSize> lookSizes;
    // Two boxes follow each other, so the waiters are nested. The one for the error box is armed
    // before the click on Upload, so no box can come up without something waiting to close it.
    whenModalWithChild(QStringLiteral("dbQuestionUpload"), [&](QWidget* dialog) {
        whenModalWithChild(QStringLiteral("dbCloudErrorOk"), [&](QWidget* error) {
            shownError = error->findChild<QPlainTextEdit*>(QStringLiteral("dbCloudErrorText"))->toPlainText();
            EXPECT_EQ(error->windowTitle(), QStringLiteral("Cloud error"));
            saveRender(error, QStringLiteral("db_gate_cloud_error_dialog"));
            QTest::mouseClick(error->findChild<QPushButton*>(QStringLiteral("dbCloudErrorOk")), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
    });
    QTest::mouseClick(unlinked->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError.isEmpty(); }, kWaitGuardMs));
    // The server's text gets the prefix "Exception: ", so the answer "disk full" is shown as
    // "Exception: disk full", both in the box and in the state's stored error.
    EXPECT_EQ(shownError, QStringLiteral("Exception: disk full"));
    ASSERT_TRUE(waitCloudIdle(page));
    EXPECT_EQ(page->state().cloud().cloudError(), QStringLiteral("Exception: disk full"));
    EXPECT_TRUE(page->cloudErrorIndicator()->isVisible());
    // Nothing was linked.
    EXPECT_FALSE(LastDbStore(prefs).loadDbList().at(1).cloudDbName());
}

// The cloud button of a cloud-only card downloads its database: the new
// file is built, listed as a card of its own and linked to the cloud one.
TEST_F(DbGateCloudPageTest, TheCloudButtonOfACloudOnlyCardDownloadsItsDatabase) {
    // This file is only the source of a cloud copy. It is never added to the stored list, so the
    // gate knows "Orders" from the cloud alone.
    const QString source = makeDb(QStringLiteral("source.bq"),
                                  QStringLiteral("INSERT INTO meta_entity VALUES ('orders', 'orders', 0);"
                                                 "INSERT INTO meta_field VALUES ('orders', 'id'), ('orders', 'title');"
                                                 "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
                                                 "INSERT INTO orders VALUES ('o1', 'One'), ('o2', 'Two');"));
    // The real publish service fills the cloud copy, so the download has tables and rows that can
    // be counted afterwards. This happens before the gate is built, so its first list already
    // holds the copy.
    CloudSchemaPublishService publisher(prefs, *credentials);
    const auto published = runToEnd(publisher.publishDbStructure(std::nullopt, true, source, QStringLiteral("Orders"),
                                                                 std::make_shared<const CloudSchemaPublishMessages>()));
    ASSERT_TRUE(published.value);
    // The cloud name is taken from the reply rather than assumed. The link written by the download
    // is compared with it below.
    const QString cloudName = published.value->dbName;

    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    DbGateTileCard* cloudOnly = card(page, QStringLiteral("Orders"));
    ASSERT_TRUE(cloudOnly);
    // A tile without an entry has no local database behind it. This makes sure that the click
    // below means download and not the action of a local card.
    ASSERT_FALSE(cloudOnly->tile().entry);
    QTest::mouseClick(cloudOnly->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    // The dump request shows that the download has started. Waiting for idle straight after the
    // click could return before anything had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("cloud/dump")).size() == 1; }, kWaitGuardMs));
    ASSERT_TRUE(waitCloudIdle(page));
    // The error text is read only when the assertion fails, which is just when the optional holds
    // one.
    ASSERT_FALSE(page->state().cloud().cloudError()) << qPrintable(*page->state().cloud().cloudError());

    // The list is loaded again from the preferences, so this checks what was stored and not what
    // the page keeps in memory. The new entry comes after the two from SetUp, at index 2.
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(2).name(), QStringLiteral("Orders"));
    EXPECT_EQ(entries.at(2).cloudDbName(), cloudName);
    // The stored list and the cards on the page need not change in the same step, so the card is
    // polled until it has a local entry.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            DbGateTileCard* downloaded = card(page, QStringLiteral("Orders"));
            return downloaded && downloaded->tile().entry;
        },
        kWaitGuardMs));
    // The file must open in the same way as the app's own databases, and the count of 2 stands for
    // the published rows o1 and o2.
    auto db = SqliteDb::openEncrypted(entries.at(2).path());
    EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT COUNT(*) AS c FROM orders")).front().at(0), SqlValue(2));
    db->dispose();
}

// A download that fails says why in the "Cloud error" box: the error mark
// alone would be gone with the next list refresh, and the transfer row with
// the download, leaving nothing on the page.
TEST_F(DbGateCloudPageTest, AFailedDownloadFromACardShowsTheCloudErrorDialog) {
    // The list itself is left to answer normally, so the card appears as usual and only the
    // download fails.
    server.setFault(QStringLiteral("cloud/dump"),
                    FakeCloudFault::answer(409, R"({"error":"dump too large"})", "application/json"));
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    DbGateTileCard* cloudOnly = card(page, QStringLiteral("Other"));
    ASSERT_TRUE(cloudOnly);
    ASSERT_FALSE(cloudOnly->tile().entry);

    QString shownError;
    // Starts as true, so the check below can pass only when the waiter has run and found no
    // transfer left.
    bool transferShownUnderTheBox = true;
    whenModalWithChild(QStringLiteral("dbCloudErrorOk"), [&](QWidget* error) {
        shownError = error->findChild<QPlainTextEdit*>(QStringLiteral("dbCloudErrorText"))->toPlainText();
        // Read while the box is still open, which proves that the transfer row went before the box
        // came up and not as a result of closing it.
        transferShownUnderTheBox = !page->state().cloud().transfers().isEmpty();
        QTest::mouseClick(error->findChild<QPushButton*>(QStringLiteral("dbCloudErrorOk")), Qt::LeftButton);
    });
    QTest::mouseClick(cloudOnly->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError.isEmpty(); }, kWaitGuardMs));
    EXPECT_EQ(shownError, QStringLiteral("Exception: dump too large"));
    EXPECT_FALSE(transferShownUnderTheBox);
    ASSERT_TRUE(waitCloudIdle(page));
    EXPECT_TRUE(page->state().cloud().downloadingNames().isEmpty());
    // A failed download must leave no entry behind, so the list still has just the two databases
    // from SetUp.
    EXPECT_EQ(LastDbStore(prefs).loadDbList().size(), 2);
}

TEST_F(DbGateCloudPageTest, UnlinkingFromTheCardAsksWithTheUnsentCountAndShowsTheMessage) {
    {
        // The log is written before the gate is shown and its connection is closed at the end of
        // the block. Of the four rows, two have sent = 0, one has NULL and one has 1. NULL counts
        // as not sent, which gives the 3 in the expected question.
        auto db = SqliteDb::openEncrypted(mine);
        db->connection()->execute(
            QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY, sent INTEGER DEFAULT 0);"
                           "INSERT INTO sync_log (sent) VALUES (0), (0), (NULL), (1);"));
        db->dispose();
    }
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    // With the list loaded, the linked database "Mine" carries its cloud title.
    DbGateTileCard* linked = card(page, QStringLiteral("Shop"));
    ASSERT_TRUE(linked);

    QString question;
    // The card's button opens a box with the possible actions, and Unlink in that box opens a
    // second one that asks for confirmation. The inner waiter is armed before the click that leads
    // to its box.
    whenModalWithChild(QStringLiteral("dbCloudUnlink"), [&](QWidget* dialog) {
        whenModalWithChild(QStringLiteral("dbQuestionUnlink"), [&](QWidget* ask) {
            // QMessageBox gives its text label the object name qt_msgbox_label. The text is read
            // before the looks are changed, so it is compared in the language the gate started in.
            question = ask->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            forEachScreenLook([&](const ScreenLook& look) {
                saveRender(ask, QStringLiteral("db_gate_unlink_%1").arg(QString::fromStdString(look.name())));
            });
            QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("dbQuestionUnlink")), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbCloudUnlink")), Qt::LeftButton);
    });
    QTest::mouseClick(linked->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question.isEmpty(); }, kWaitGuardMs));
    EXPECT_EQ(question, QStringLiteral("The local DB will remain on this device and become local.\nCloud copy \"shop\" "
                                       "will not be deleted.\n\nUnconfirmed local changes: 3. They will remain in "
                                       "the log after unlinking."));
    // The message is shown once the unlinking is done, so it is awaited and not expected right
    // after the question has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messenger->current() != nullptr; }, kWaitGuardMs));
    EXPECT_EQ(m_messenger->current()->bar().text, QStringLiteral("DB unlinked from cloud. It is now a local database."));
    ASSERT_TRUE(waitCloudIdle(page));
    // "shop" is now a cloud database without a local copy.
    EXPECT_EQ(card(page, QStringLiteral("Mine"))->tile().cloudState, CloudTileState::plus);
    // The local card has gone back to its own name, so "Shop" now finds a separate card with no
    // local entry.
    EXPECT_TRUE(card(page, QStringLiteral("Shop")) && !card(page, QStringLiteral("Shop"))->tile().entry);
}

// The gate's cloud part at the app's minimum window size in English and
// Russian, light and dark: the cards with their cloud states (linked, not
// linked, linked to a database missing from the list, cloud-only) and each
// cloud dialog, built anew in each look so it speaks that look's language.
// Nothing is cut. With BRELLOQUIN_RENDER_DIR set, each is saved as a PNG.
TEST_F(DbGateCloudPageTest, CloudCardsAndDialogsFitTheMinimumWindow) {
    // The link names "gone", a database the account does not have. This produces the card in the
    // missing state, and its long title also tests how a card copes with little width.
    const QString lost = makeDb(QStringLiteral("lost.bq"),
                                QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'gone');"));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("3"), QStringLiteral("Quarterly warehouse inventory archive"),
                                          lost, QStringLiteral("t")));
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    // Three local cards, one of each kind (linked, not linked, linked to a missing database), and
    // "Other" from the cloud.
    ASSERT_EQ(page->tileFlow()->cards().size(), 4);
    ASSERT_TRUE(card(page, QStringLiteral("Other")));
    EXPECT_FALSE(card(page, QStringLiteral("Other"))->tile().entry) << "a cloud-only card";
    // As the main window: its own minimum, whatever its content's layout
    // asked at the larger size.
    m_window->setMinimumSize(WindowStateService::kMinimumSize);
    m_window->resize(WindowStateService::kMinimumSize);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_window->size(), WindowStateService::kMinimumSize);

    // Long enough to need several lines, so the boxes are measured with wrapped text and not only
    // with a short message.
    const QString longError = QStringLiteral(
        "Exception: The cloud service refused the request because the database is being moved to another "
        "storage node; try again in a few minutes.");
    // One row for each dialog to be measured. The open function must return only after the dialog
    // has closed, because the loop below checks right afterwards whether it was seen.
    struct DialogLook {
        const char* name;
        const char* child;    // shows that the dialog is up
        const char* dismiss;  // the button that closes it without acting
        std::function<void(DbGateDialogBox&)> open;
    };
    const DialogLook dialogs[] = {
        {"cloud_error", "dbCloudErrorText", "dbCloudErrorOk",
         [&](DbGateDialogBox& box) { box.showCloudError(longError); }},
        {"cloud_error_retry", "dbCloudErrorRetry", "dbCloudErrorOk",
         [&](DbGateDialogBox& box) { box.offerRetry(longError); }},
        {"unconfirmed_upload", "dbUnconfirmedNewCopy", "dbUnconfirmedNone",
         [&](DbGateDialogBox& box) {
             // The two offered titles begin with the same word and differ in length, so the
             // buttons that carry them get different widths.
             box.chooseUnconfirmedUpload(QStringLiteral("Clinic"),
                                         {QStringLiteral("Clinic"), QStringLiteral("Clinic records 2024")});
         }},
        {"card_error", "dbCloudUnlink", "dbQuestionCancel",
         [&](DbGateDialogBox& box) { box.askCloudCardAction(QStringLiteral("Shop"), longError, true); }},
        {"card_linked", "dbCloudUnlink", "dbQuestionCancel",
         [&](DbGateDialogBox& box) { box.askCloudCardAction(QStringLiteral("Shop"), std::nullopt, false); }},
        {"unlink", "dbQuestionUnlink", "dbQuestionCancel",
         [&](DbGateDialogBox& box) { box.confirmUnlinkCloud(QStringLiteral("shop"), 3); }},
        {"delete_linked", "dbDeleteBoth", "dbQuestionCancel",
         [&](DbGateDialogBox& box) { box.askDeleteLinked(QStringLiteral("Shop")); }},
        {"delete_both", "dbQuestionConfirm", "dbQuestionCancel",
         [&](DbGateDialogBox& box) { box.confirmDeleteFinal(QStringLiteral("Shop"), true, true); }},
    };

    forEachScreenLook([&](const ScreenLook& look) {
        QCoreApplication::processEvents();
        const QString suffix = QString::fromStdString(look.name());
        // The previous look ended with the long error set. Clearing it first means that the cards
        // are checked and drawn without the error mark in each look.
        page->state().cloud().setCloudError(std::nullopt);
        QCoreApplication::processEvents();
        expectNothingCut(m_window.get(), "cloud cards " + look.name());
        saveRender(m_window.get(), QStringLiteral("db_gate_cloud_cards_min_") + suffix);
        // Sets the error directly in the state, so the mark can be measured without a failing
        // request.
        page->state().cloud().setCloudError(longError);
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->cloudErrorIndicator()->isVisible());
        expectNothingCut(m_window.get(), "cloud error mark " + look.name());
        saveRender(m_window.get(), QStringLiteral("db_gate_cloud_error_mark_min_") + suffix);

        for (const DialogLook& d : dialogs) {
            const std::string where = std::string(d.name) + " " + look.name();
            // Set by the waiter. Without it, a dialog that never opened would pass unnoticed, as
            // none of the checks inside the waiter would have run.
            bool shown = false;
            // Armed before d.open(), which does not come back until the dialog is closed. The
            // waiter does its checks while the dialog is up and then presses the button that
            // changes nothing.
            whenModalWithChild(QString::fromLatin1(d.child), [&](QWidget* dialog) {
                shown = true;
                QCoreApplication::processEvents();
                expectNothingCut(dialog, where);
                // Nothing being cut is not enough, as a dialog could fit its text by growing wider
                // than the minimum window.
                EXPECT_LE(dialog->width(), m_window->width()) << where << " is wider than the window";
                // A title in Russian must not contain the word "Cloud". Finding it there means
                // that the title stayed in English.
                if (look.russian) {
                    EXPECT_FALSE(dialog->windowTitle().contains(QStringLiteral("Cloud"))) << where << " untranslated";
                }
                saveRender(dialog, QStringLiteral("db_gate_dialog_%1_%2").arg(QString::fromLatin1(d.name), suffix));
                QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(d.dismiss)), Qt::LeftButton);
            });
            DbGateDialogBox box(m_window.get());
            d.open(box);
            EXPECT_TRUE(shown) << where;
        }
    });
    page->state().cloud().setCloudError(std::nullopt);
}

// An upload of a large database from its card over a slow link: while its
// bytes go, the page shows what goes, how much of it, a bar and Cancel; it
// ends linked, and the row goes. Its look in both languages and themes at
// the window's minimum size.
TEST_F(DbGateCloudPageTest, ALargeUploadFromACardShowsItsProgressWithCancelAndEndsLinked) {
    // The recursive query makes the rows r1 to r30000, each with a title of 200 digits padded with
    // zeros: about 30000 × 200 = 6,000,000 characters. The table must be this large for the upload
    // to last long enough to be watched.
    const QString big = makeDb(
        QStringLiteral("big.bq"),
        QStringLiteral("INSERT INTO meta_entity VALUES ('items', 'items', 0);"
                       "INSERT INTO meta_field VALUES ('items', 'id'), ('items', 'title');"
                       "CREATE TABLE items (id TEXT PRIMARY KEY, title TEXT);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                       "INSERT INTO items SELECT 'r' || i, printf('%0200d', i) FROM n;"));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("3"), QStringLiteral("Studio"), big, QStringLiteral("t")));
    // The throttle stands between the gate and the server. The address in the preferences has to
    // be changed to it before showGate(), or the gate would talk to the server directly at full
    // speed.
    FakeCloudThrottle slow(server.port(), 24 * 1024);
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    m_window->setMinimumSize(WindowStateService::kMinimumSize);
    m_window->resize(WindowStateService::kMinimumSize);
    DbGateTileCard* studio = card(page, QStringLiteral("Studio"));
    ASSERT_TRUE(studio);

    whenModalWithChild(QStringLiteral("dbQuestionUpload"), [&](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
    });
    QTest::mouseClick(studio->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);

    DbGateTransferPanel* panel = page->transferPanel();
    // The label exists only while there is a transfer row to show. An absent label gives an empty
    // text, so the polling below goes on instead of failing on null.
    const auto amount = [panel]() -> QString {
        auto* label = panel->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"));
        return label ? label->text() : QString();
    };
    // The word " of " appears when the amount names both the part sent and the total, so the wait
    // ends only when real progress is shown and not merely the panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() && amount().contains(QStringLiteral(" of ")); }, kWaitGuardMs));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"))->text(),
              QStringLiteral("Uploading “Studio” to the cloud…"));
    EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("dbGateTransferCancel"))->isEnabled());
    // Remembered before the looks are gone through. That loop runs events, so the upload may move
    // on during it, which only helps the later comparison.
    const int firstValue = panel->findChild<QProgressBar*>(QStringLiteral("dbGateTransferBar"))->value();
    forEachScreenLook([&](const ScreenLook& look) {
        QCoreApplication::processEvents();
        expectNothingCut(m_window.get(), "upload progress " + look.name());
        saveRender(m_window.get(), QStringLiteral("db_gate_upload_progress_min_") + QString::fromStdString(look.name()));
    });
    // A progress bar whose minimum and maximum are both 0 shows a busy animation with no amount.
    // The condition asks for a known total and a value beyond the first one, and looks the bar up
    // afresh on each try.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("dbGateTransferBar"));
            return bar && bar->maximum() > 0 && bar->value() > firstValue;
        },
        kWaitGuardMs))
        << "the bar moves";

    // The throttled upload runs in real time, so it gets a limit of its own of two minutes instead
    // of the usual guard time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 120000));
    ASSERT_TRUE(waitCloudIdle(page));
    EXPECT_FALSE(page->state().cloud().cloudError()) << qPrintable(*page->state().cloud().cloudError());
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(entries.size(), 3);
    ASSERT_TRUE(entries.at(2).cloudDbName());
    // The row count is taken from the server's model, which shows that the whole table arrived and
    // not just that a link was written.
    EXPECT_EQ(server.model().database(*entries.at(2).cloudDbName())->rows["items"].size(), 30000u);
}

// The answer to an upload from a card is lost while another device makes a
// cloud database of the same title, and the cloud cannot tell which is the
// upload's (no copy's identity can be read): the user is asked, with both
// named, and the one picked is linked; nothing is uploaded twice. The
// upload's step limits run in virtual time.
TEST_F(DbGateCloudPageTest, AnUploadWhoseAnswerWasLostAsksWhichOfTheSameTitledCopiesIsItsOwn) {
    // The delay is far longer than the test lasts, so the answer cannot arrive during it. The
    // request itself still reaches the server.
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(600000));
    // Runs when the server receives the upload. Only then is the second "Notes" created, so it is
    // absent from the list the page loaded earlier and looks as new as the upload's own copy. The
    // dump fault is set at the same moment and kept, so neither copy can be read to tell them
    // apart.
    server.setRequestObserver([this](const FakeCloudRequest& request) {
        if (request.path != QLatin1String("cloud/bootstrap")) return;
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("db_-other"), QStringLiteral("Notes"));
        server.setFault(QStringLiteral("cloud/dump"),
                        FakeCloudFault::answer(502, "<html>bad gateway</html>").keep());
    });
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    // The clock moves only when the test steps it, so waits of minutes pass at once. Limits and
    // clock are set after the first load and before the click, so the upload uses them from its
    // start.
    ManualTimerClock clock;
    const CloudHttpLimits limits = CloudSchemaPublishService::defaultLimits();
    page->state().cloud().setUploadLimits(limits);
    page->state().cloud().setUploadClock(&clock);
    DbGateTileCard* unlinked = card(page, QStringLiteral("Notes"));
    ASSERT_TRUE(unlinked);

    QString question;
    QStringList offered;
    QString picked;
    whenModalWithChild(QStringLiteral("dbQuestionUpload"), [&](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
    });
    QTest::mouseClick(unlinked->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("cloud/bootstrap")).size() == 1; }, kWaitGuardMs));
    // The time allowed for an answer depends on how much was sent, so the test computes the limit
    // from the body size the server actually saw.
    const qint64 sent = server.requestsTo(QStringLiteral("cloud/bootstrap")).last().body.size();
    // Waits until the upload has started its timer for the answer. A step of the clock made
    // earlier would pass before there was a timer to run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.lastDelay() == limits.responseHeadFor(sent); }, kWaitGuardMs));

    whenModalWithChild(QStringLiteral("dbUnconfirmedNone"), [&](QWidget* dialog) {
        question = qobject_cast<QMessageBox*>(dialog)->text();
        // Only the buttons whose object name starts with dbUnconfirmedPick offer a copy, so the
        // others are skipped. The one that does not name db_-other belongs to the upload, and its
        // text is remembered.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (!button->objectName().startsWith(QLatin1String("dbUnconfirmedPick"))) continue;
            offered << button->text();
            if (!button->text().contains(QLatin1String("db_-other"))) picked = button->text();
        }
        QPushButton* own = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == picked) own = button;
        // An ASSERT inside a lambda leaves only the lambda. The test body goes on and has to find
        // out by its own checks that nothing was picked.
        ASSERT_TRUE(own);
        QTest::mouseClick(own, Qt::LeftButton);
    });
    // The answer is late: the upload goes on waiting for it, and gives it up
    // only when the longer wait for a slow server has passed too.
    clock.step(limits.responseHeadFor(sent) + std::chrono::seconds(1));
    // value(0) gives a default transfer when the list is empty, so the poll can run at any moment.
    // The first limit has passed by now, and the transfer is marked as slow instead of being
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().cloud().transfers().value(0).serverSlow; }, kWaitGuardMs));
    EXPECT_TRUE(question.isEmpty());
    // The extra second puts the clock past the limit and not exactly on it. Only after this second
    // wait does the upload give up and turn to the user.
    clock.step(limits.slowAnswerWait + std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question.isEmpty(); }, kWaitGuardMs));
    ASSERT_TRUE(waitCloudIdle(page));
    server.setRequestObserver({});

    ASSERT_EQ(offered.size(), 2) << qPrintable(offered.join("|"));
    // The same titles: each copy is told by its cloud name, as its card
    // tells it.
    EXPECT_TRUE(offered.contains(QStringLiteral("Notes (cloud copy db_-other)"))) << qPrintable(offered.join("|"));
    // Cuts the cloud name out of the button text. "Notes (cloud copy db_x)" gives "db_x)" after
    // the section and "db_x" once the closing bracket is chopped off.
    const QString own = picked.section(QStringLiteral("cloud copy "), 1).chopped(1);
    ASSERT_TRUE(own.startsWith(QLatin1String("db_"))) << qPrintable(picked);
    EXPECT_TRUE(question.contains(QStringLiteral("\"Notes\""))) << qPrintable(question);
    EXPECT_TRUE(question.contains(offered.at(0)) && question.contains(offered.at(1))) << qPrintable(question);
    // Still the single request from the beginning: the picked copy was linked without sending the
    // database again.
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(1).cloudDbName(), own);
    EXPECT_FALSE(page->state().cloud().cloudError()) << qPrintable(*page->state().cloud().cloudError());
}

// A local card and cloud copies of the same title each say what they are.
TEST_F(DbGateCloudPageTest, CardsOfTheSameTitleSayWhichIsWhich) {
    // With the local "Notes" from SetUp this makes three cards of one title: one local and two
    // that exist only in the cloud.
    server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("notes-2"), QStringLiteral("Notes"));
    server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("notes-3"), QStringLiteral("Notes"));
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    QStringList shown;
    for (DbGateTileCard* c : page->tileFlow()->cards()) {
        auto* subtitle = c->findChild<QLabel*>(QStringLiteral("dbTileSubtitle"));
        // The tooltip holds the full line, while the label may show a shortened one. A card
        // without this label counts as having an empty text, as "Other" and "Shop" do.
        shown << c->tile().title + QLatin1Char('|') + (subtitle ? subtitle->toolTip() : QString());
    }
    // Sorted so that the comparison depends on what the cards say and not on the order in which
    // they stand.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Notes|Cloud copy notes-2, not on this device",
                                  "Notes|Cloud copy notes-3, not on this device", "Notes|Local only, not in the cloud",
                                  "Other|", "Shop|"}));
    forEachScreenLook([&](const ScreenLook& look) {
        QCoreApplication::processEvents();
        expectNothingCut(m_window.get(), "same titles " + look.name());
        saveRender(m_window.get(), QStringLiteral("db_gate_same_titles_") + QString::fromStdString(look.name()));
        // Shortened to its card, the line still shows the cloud name that
        // tells the copies apart.
        for (DbGateTileCard* c : page->tileFlow()->cards()) {
            auto* subtitle = c->findChild<QLabel*>(QStringLiteral("dbTileSubtitle"));
            // The local "Notes" has no cloud name and so nothing to look for. The check is for
            // cards that have both a subtitle and a cloud name.
            if (!subtitle || !c->tile().cloudDbName) continue;
            EXPECT_TRUE(subtitle->text().contains(*c->tile().cloudDbName))
                << look.name() << ": " << qPrintable(subtitle->text());
        }
    });
}

// "Upload again" on a card in error asks the cloud for a new database only
// when the loaded list lacks the linked one, whatever the card's text says;
// else it uploads into the linked database. "Lost" is linked to "gone".
struct GateUploadAgainCase {
    const char* name;
    // The list's answer; the server's own list when empty.
    QByteArray listReply;
    // The title under which the card is found after the list has loaded, which for a linked and
    // listed database is the cloud title.
    const char* card;
    // The error text expected on the card. Both cases use the same text on purpose, so the text
    // cannot be what decides between a new database and the linked one.
    std::optional<QString> shown;
    // The expected create_new value of the upload request. It also says whether db_name must be
    // absent: exactly one of the two is expected.
    bool createsNew;
};

// GoogleTest finds this function by the type of its argument and prints the case by name instead
// of as raw bytes.
void PrintTo(const GateUploadAgainCase& c, std::ostream* os) { *os << c.name; }

class DbGateUploadAgainPageTest : public DbGateCloudPageTest,
                                  public ::testing::WithParamInterface<GateUploadAgainCase> {};

TEST_P(DbGateUploadAgainPageTest, UploadAgainMakesANewCloudDatabaseOnlyWhenTheListLacksTheLinkedOne) {
    const GateUploadAgainCase& c = GetParam();
    const QString lost =
        makeDb(QStringLiteral("lost.bq"), QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'gone');"));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("3"), QStringLiteral("Lost"), lost, QStringLiteral("t")));
    // Set before the gate is shown and kept, so the first load and later refreshes see the same
    // list.
    if (!c.listReply.isEmpty())
        server.setFault(QStringLiteral("cloud/list"),
                        FakeCloudFault::answer(200, c.listReply, "application/json").keep());
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    DbGateTileCard* errorCard = card(page, QString::fromLatin1(c.card));
    ASSERT_TRUE(errorCard);
    ASSERT_EQ(errorCard->tile().cloudState, CloudTileState::error);
    EXPECT_EQ(errorCard->tile().cloudError, c.shown);

    clickWhenModalShows(QStringLiteral("dbCloudUploadAgain"));
    QTest::mouseClick(errorCard->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    // Waits for the upload request itself, as the page could still look idle just after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty(); },
                                kWaitGuardMs))
        << "no upload started";
    ASSERT_TRUE(waitCloudIdle(page));
    const auto sent = server.requestsTo(QStringLiteral("cloud/bootstrap"));
    ASSERT_EQ(sent.size(), 1);
    // A request without the field counts as create_new = false, so leaving it out and sending
    // false are both accepted for an upload into the linked database.
    EXPECT_EQ(sent.front().json().value("create_new", false), c.createsNew);
    EXPECT_EQ(sent.front().json().contains("db_name"), !c.createsNew);
}

// In the first case the server's own list has no "gone", so the upload asks for a new database. In
// the second the list does contain "shop", only with an error, so the upload must go into it. The
// last argument turns the case name into the test's suffix, which is why the names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbGateUploadAgainPageTest,
    ::testing::Values(GateUploadAgainCase{"missingFromTheLoadedList", {}, "Lost",
                                          QStringLiteral("Database not found in cloud"), true},
                      // The server lists "shop" with a problem of its own
                      // that reads like the card's not-found text.
                      GateUploadAgainCase{"listedWithAnErrorThatReadsLikeNotFound",
                                          R"({"dbs":[{"db_name":"shop","display_name":"Shop",)"
                                          R"("error":"Database not found in cloud"}]})",
                                          "Shop", QStringLiteral("Database not found in cloud"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// An upload from a card whose answer comes after the upload's limit: the
// server made the cloud database all the same. Whether the cloud list can be
// read right after the time-out or only on the retry from the card, the gate
// ends with exactly one cloud copy, linked to the card.
struct GateLateUploadCase {
    const char* name;
    // When true, the list request that follows the time-out fails too, so the gate cannot find out
    // at once whether its upload succeeded.
    bool listFailsAfterTimeout;
};

class DbGateLateUploadPageTest : public DbGateCloudPageTest,
                                 public ::testing::WithParamInterface<GateLateUploadCase> {};

TEST_P(DbGateLateUploadPageTest, AnUploadThatTimesOutLeavesExactlyOneCloudCopy) {
    const GateLateUploadCase& c = GetParam();
    // The answer takes 4000 ms while the upload's limits are set to 1000 ms below, so the upload
    // gives up about three seconds before the server replies.
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::late(4000));
    if (c.listFailsAfterTimeout) {
        // The list fault is set only when the upload reaches the server. Set at the start, it
        // would spoil the first load, and there would be no normal card to upload from.
        server.setRequestObserver([this](const FakeCloudRequest& request) {
            if (request.path == QLatin1String("cloud/bootstrap"))
                server.setFault(QStringLiteral("cloud/list"),
                                FakeCloudFault::answer(502, "{\"error\":\"busy\"}", "application/json"));
        });
    }
    DbGatePage* page = showGate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitCloudIdle(page));
    // The short limits come after the first load, so they apply to the upload and not to the
    // loading of the page.
    page->state().cloud().setUploadLimits(CloudHttpLimits::uniform(std::chrono::milliseconds(1000)));

    // Every "Cloud error" box is read and closed, expected or not.
    QStringList errors;
    // A modal box runs an event loop of its own in which timers still fire, so this timer can read
    // and close a box while the code that opened it is waiting.
    QTimer errorWatch;
    errorWatch.setInterval(5);
    QObject::connect(&errorWatch, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* ok = box ? box->findChild<QPushButton*>(QStringLiteral("dbCloudErrorOk")) : nullptr;
        // Other modal dialogs, such as the upload question, have no such button and are left to
        // their own waiters.
        if (!ok || !box->isVisible()) return;
        // The text is taken before the click, because the click closes the box.
        errors << box->findChild<QPlainTextEdit*>(QStringLiteral("dbCloudErrorText"))->toPlainText();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    errorWatch.start();
    // Reads the stored list each time. Index 1 is "Notes", the database being uploaded.
    const auto linked = [this] { return LastDbStore(prefs).loadDbList().at(1).cloudDbName().has_value(); };
    // Uploads from the card and waits for its end: linked, or a box shown.
    const auto uploadFromTheCard = [&] {
        DbGateTileCard* notesCard = card(page, QStringLiteral("Notes"));
        ASSERT_TRUE(notesCard);
        // Counts the boxes seen so far, so that only a new one ends the wait. On the retry shown
        // is 1, and the wait ends when the card is linked or a second box has been recorded. The
        // error of the first try cannot end it.
        const qsizetype shown = errors.size();
        whenModalWithChild(QStringLiteral("dbQuestionUpload"), [&](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
        });
        QTest::mouseClick(notesCard->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked() || errors.size() > shown; }, kWaitGuardMs));
        ASSERT_TRUE(waitCloudIdle(page));
    };

    uploadFromTheCard();
    if (c.listFailsAfterTimeout) {
        // One box and no link: the first try has to tell the user of the time-out and promise that
        // trying again makes no second copy.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.at(0).contains(QStringLiteral("Server response timeout"))) << qPrintable(errors.at(0));
        EXPECT_TRUE(errors.at(0).contains(QStringLiteral("creates no second copy"))) << qPrintable(errors.at(0));
        EXPECT_FALSE(linked());
        server.setRequestObserver({});
        // The server has long made its copy; the retry finds it.
        uploadFromTheCard();
        // The count is unchanged, so the second try ended by linking and not with another box.
        EXPECT_EQ(errors.size(), 1) << qPrintable(errors.join("|"));
    } else {
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join("|"));
    }

    // "shop" is used only to learn the user id of the test account, under which the new copy must
    // also be found.
    const FakeCloudModel::Database* shop = server.model().database(QStringLiteral("shop"));
    QStringList copies;
    for (const FakeCloudModel::Database* db : server.model().databasesOf(shop->userId))
        if (db->displayName == QLatin1String("Notes")) copies << db->name;
    // Checked in the server's model by title, so a second copy would be found even if no card or
    // list entry pointed to it.
    ASSERT_EQ(copies.size(), 1) << qPrintable(copies.join(","));
    // In the retry case the card was used twice but only one upload was sent. The second try
    // linked the copy that the server had already made.
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    EXPECT_EQ(LastDbStore(prefs).loadDbList().at(1).cloudDbName(), copies.at(0));
    EXPECT_FALSE(page->state().cloud().cloudError()) << qPrintable(*page->state().cloud().cloudError());
    DbGateTileCard* notesCard = card(page, QStringLiteral("Notes"));
    ASSERT_TRUE(notesCard);
    // Read from the button and not from the tile, so the check covers what the card shows.
    EXPECT_EQ(notesCard->findChild<QToolButton*>(QStringLiteral("dbTileCloud"))->property("cloudState").toInt(),
              int(CloudTileState::ok));
}

// Both cases must end in the same state. They differ only in whether one click is enough or the
// second one is needed to find the copy.
INSTANTIATE_TEST_SUITE_P(Cases, DbGateLateUploadPageTest,
                         ::testing::Values(GateLateUploadCase{"listAnswersAtOnce", false},
                                           GateLateUploadCase{"listAnswersOnTheRetry", true}),
                         [](const auto& info) { return std::string(info.param.name); });
