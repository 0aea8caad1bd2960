/*
 * Tests the cloud badge of the top bar and the dialogs reached from it. Most cases write app_meta
 * keys and sync_log rows by hand, publish the database with openDb() and let the bar read the
 * state; after a later write they call reloadCloudState() and wait for it. Two cases run sync
 * passes against a loopback server, whose settings reach the sync session through a factory
 * installed before the database is published. The sync session has to be closed while the loopback
 * cloud still exists.
 */
#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_pass.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/cloud/memory_credential_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/shell/cloud_details_dialog.h"
#include "presentation/features/shell/cloud_kept_changes_dialog.h"
#include "presentation/features/shell/cloud_relink_dialog.h"
#include "presentation/features/shell/cloud_schema_resolve_dialog.h"
#include "presentation/features/shell/cloud_sync_badge.h"
#include "presentation/features/shell/sync_log_dialog.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "shell_fixture.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/screen_look.h"
#include "support/wait_guard.h"
#include "support/file_triggers.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QTranslator>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The top bar over the entity browser's encrypted database, with the cloud
// keys of app_meta and the change log written as the sync engine writes them.
class TopBarCloudTest : public ShellTest {
protected:
    // The order matters: the sync session is closed first, then the factory is cleared, then the
    // extra databases are disposed, and the base class withdraws the published session last. Tests
    // without a loopback cloud skip the first two steps.
    void TearDown() override {
        // A pass the test started (even one a failed check left running)
        // ends here, while the cloud and the settings it reads still exist:
        // it never runs into the next test.
        if (m_cloud) {
            if (const std::shared_ptr<CloudSyncSession> session = DbSession::cloudSessionOf(*dbHandle()))
                waitForTask(session->close());
            // The factory is not part of the fixture, but its lambda captures the fixture and its
            // cloud; left in place it would reach into destroyed objects in a later test.
            DbSession::setCloudSyncSessionFactory({});
        }
        // These pointers do not own their databases. The session published last was given the
        // shared pointer, so disposal has to come before ShellTest::TearDown() drops that session.
        for (SqliteDb* other : m_others) other->dispose();
        ShellTest::TearDown();
    }

public:
    // Also used by the cases of the tables.
    void link(const QString& name = QStringLiteral("shop")) { meta(QStringLiteral("cloud_db_name"), name); }
    // Writes one cloud key. REPLACE lets a test set the same key again, which is how a state
    // change behind an existing bar is played.
    void meta(const QString& key, const SqlValue& value) {
        // Called for its side effect: the first call makes the tables, app_meta among them.
        log();
        exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES (?, ?)"), {key, value});
    }
    // Makes the store and its tables on first use and keeps the store from then on. A test that
    // drops the tables and wants them back has to reset m_log as well.
    SyncLogStore& log() {
        if (!m_log) {
            m_log = std::make_unique<SyncLogStore>(exec());
            m_log->ensureSchema();
        }
        return *m_log;
    }
    // Appends unsent upsert rows to the change log. The row ids run on over tables and calls:
    // three changes to item followed by one to view_preset get the ids 1 to 3 and then 4.
    void changes(const QString& table, int count) {
        for (int i = 0; i < count; ++i)
            log().insertChange(table, ++m_nextId, QStringLiteral("upsert"), std::nullopt, QStringLiteral("2026-12-01"));
    }

protected:
    // The loopback cloud with the account "ann@example.org" and its cloud
    // database "shop", and the settings the database's cloud sync sessions
    // read. The fixture keeps them so that TearDown can end the sessions
    // first. The request limits run in virtual time no one advances: however
    // slow a busy machine makes the cloud, no limit cuts a case off.
    struct LoopbackCloud {
        FakeCloudServer server;
        MemoryPreferenceStore prefs;
        MemoryCredentialStore credentials;
        ManualTimerClock requestTime;
    };
    // Builds the cloud, stores the address, account and credentials that a sync session reads, and
    // installs the factory that makes such sessions. Call it before openDb(), as both users do, so
    // that the factory is in place when the database is published. The returned reference holds as
    // long as m_cloud does.
    LoopbackCloud& useLoopbackCloud() {
        m_cloud = std::make_unique<LoopbackCloud>();
        LoopbackCloud& cloud = *m_cloud;
        cloud.server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        cloud.server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        cloud.prefs.setString(QStringLiteral("cloud_api_url"), cloud.server.apiBase());
        cloud.prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        waitForTask(cloud.credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(cloud.credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        // Captures the cloud by reference, which works because m_cloud keeps it at a fixed place
        // on the heap. Each session made here gets its own service, over the database and path the
        // factory is called with.
        DbSession::setCloudSyncSessionFactory([this, &cloud](const SqliteDb& db, const QString& path) {
            CloudSyncService::Options options;
            options.prefs = &cloud.prefs;
            options.credentials = &cloud.credentials;
            options.logFolder = dir().path();
            options.requestClock = &cloud.requestTime;
            return std::make_shared<CloudSyncSession>(
                std::make_unique<CloudSyncService>(Sqlite3Executor(db), path, std::move(options)));
        });
        return cloud;
    }
    // Only a guard against a hang: a pass on a busy machine may take long,
    // and the wait ends when its outcome shows.
    static constexpr int kPassGuardMs = 180000;

    // A bar whose first cloud read has been stored.
    TopBar* loadedBar() {
        TopBar* bar = makeBar();
        waitForReload(bar);
        return bar;
    }
    // Returns at once when no read is running, so the read has to be started before this is
    // called. A timeout marks the test as failed but does not stop it.
    static void waitForReload(TopBar* bar) {
        EXPECT_TRUE(QTest::qWaitFor([bar] { return !bar->isCloudReloadRunning(); }, kWaitGuardMs));
    }

    // Searches the whole tree under parent and skips hidden dialogs, since one that was closed may
    // not be deleted yet. If several are open, the first one found is returned; if none is, the
    // result is null.
    template <typename Dialog>
    static Dialog* shown(QWidget* parent) {
        for (Dialog* dialog : parent->findChildren<Dialog*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }

    std::unique_ptr<SyncLogStore> m_log;
    int m_nextId = 0;
    QList<SqliteDb*> m_others;
    std::unique_ptr<LoopbackCloud> m_cloud;
};

TEST_F(TopBarCloudTest, BadgeFollowsTheStoredCloudState) {
    // The tooltip and ok columns matter only in cases that expect a badge.
    struct Case {
        const char* name;
        std::function<void(TopBarCloudTest&)> arrange;
        bool badge;
        QString tooltip;
        bool ok;
    };
    // Three item changes and two preset changes read as 3 queued, because the two preset tables
    // are left out of the count. A blank cloud name counts as not linked. A missing state row and
    // a stored null read the same, and an unknown reason is shown as stored but without the blanks
    // around it.
    const Case cases[] = {
        {"no app_meta", [](TopBarCloudTest&) {}, false, QString(), false},
        {"blank cloud name", [](TopBarCloudTest& t) { t.link(QStringLiteral("   ")); }, false, QString(), false},
        {"ok with 3 record and 2 preset changes",
         [](TopBarCloudTest& t) {
             t.link();
             t.meta(QStringLiteral("cloud_sync_state"), QStringLiteral("ok"));
             t.changes(QStringLiteral("item"), 3);
             t.changes(QStringLiteral("view_preset"), 1);
             t.changes(QStringLiteral("view_preset_active"), 1);
         },
         true, QStringLiteral("Cloud: sync active, 3 queued"), true},
        {"pending, retry",
         [](TopBarCloudTest& t) {
             t.link();
             t.meta(QStringLiteral("cloud_sync_state"), QStringLiteral("pending"));
             t.meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("sync_change_retry"));
         },
         true, QStringLiteral("Cloud: sync is not running (some changes are waiting to be retried)"), false},
        {"no state row", [](TopBarCloudTest& t) { t.link(); }, true, QStringLiteral("Cloud: sync is not running"),
         false},
        {"unknown reason, trimmed",
         [](TopBarCloudTest& t) {
             t.link();
             t.meta(QStringLiteral("cloud_sync_state"), QStringLiteral("error"));
             t.meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("  sync_api_failed:quota  "));
         },
         true, QStringLiteral("Cloud: sync is not running (sync_api_failed:quota)"), false},
        {"null state value",
         [](TopBarCloudTest& t) {
             t.link();
             t.meta(QStringLiteral("cloud_sync_state"), SqlValue());
             t.meta(QStringLiteral("cloud_sync_reason"), SqlValue());
         },
         true, QStringLiteral("Cloud: sync is not running"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the tables, so no key of the previous one remains; the first
        // case is about their absence.
        exec().rawUpdate(QStringLiteral("DROP TABLE IF EXISTS app_meta; DROP TABLE IF EXISTS sync_log;"));
        // log() makes the tables only together with a new store, so the old store has to go with
        // the dropped tables.
        m_log.reset();
        // Arranged before the bar exists, because loadedBar() waits for the bar's first read and
        // the checks look at its result.
        c.arrange(*this);
        openDb();
        TopBar* bar = loadedBar();
        EXPECT_EQ(bar->cloudBadge()->isVisible(), c.badge);
        EXPECT_EQ(bar->cloudState().linked, c.badge);
        if (c.badge) {
            EXPECT_EQ(bar->cloudBadge()->toolTip(), c.tooltip);
            EXPECT_EQ(bar->cloudBadge()->isOk(), c.ok);
        }
        EXPECT_TRUE(snacks().isEmpty());
        // The bar goes before the session, so it does not see the session being withdrawn.
        delete bar;
        m_sessions.set(nullptr);
    }
}

// Calls the text functions directly, without a database or a bar, so a row holds just the inputs
// and the expected text.
TEST_F(TopBarCloudTest, TooltipAndReadableReasonFollowTheTables) {
    struct Case {
        std::optional<QString> state;
        std::optional<QString> reason;
        qint64 pending;
        QString tooltip;
    };
    const std::optional<QString> none;
    // The state is compared with case, so OK is not ok. Waiting changes are counted for ok and
    // offline; with none waiting, offline says it waits for a connection. Maintenance shows
    // neither reason nor count here. The other rows name the reason: trimmed, put into words if
    // the code is known, shown raw if it is not, as with the suffix in sync_api_failed:x, and left
    // out if blank.
    const Case cases[] = {
        {QStringLiteral("ok"), none, 0, QStringLiteral("Cloud: sync active")},
        {QStringLiteral("ok"), QStringLiteral("offline_dns"), 1, QStringLiteral("Cloud: sync active, 1 queued")},
        {QStringLiteral("offline"), QStringLiteral("offline_dns"), 0,
         QStringLiteral("Cloud: offline, waiting for connection")},
        {QStringLiteral("offline"), none, 7, QStringLiteral("Cloud: offline, 7 queued")},
        {QStringLiteral("maintenance"), QStringLiteral("anything"), 4, QStringLiteral("Cloud: maintenance")},
        {QStringLiteral("OK"), none, 0, QStringLiteral("Cloud: sync is not running")},
        {none, QStringLiteral(" offline_timeout "), 0, QStringLiteral("Cloud: sync is not running (network timeout)")},
        {QStringLiteral("error"), QStringLiteral("sync_api_failed"), 0,
         QStringLiteral("Cloud: sync is not running (API error)")},
        {QStringLiteral("error"), QStringLiteral("sync_api_failed:x"), 0,
         QStringLiteral("Cloud: sync is not running (sync_api_failed:x)")},
        {QStringLiteral("remote_recreated"), QStringLiteral("cloud_cursor_ahead"), 0,
         QStringLiteral("Cloud: sync is not running (local cursor is incompatible with the cloud database)")},
        {QStringLiteral("error"), QStringLiteral("   "), 3, QStringLiteral("Cloud: sync is not running")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip.toStdString());
        EXPECT_EQ(CloudSyncBadge::tooltipFor(c.state, c.reason, c.pending), c.tooltip);
    }
    EXPECT_EQ(CloudSyncBadge::humanReason(std::nullopt), QString());
    // Reason codes are matched with case too; a code that matches nothing comes back unchanged.
    EXPECT_EQ(CloudSyncBadge::humanReason(QStringLiteral("Offline_dns")), QStringLiteral("Offline_dns"));
    EXPECT_EQ(CloudSyncBadge::humanReason(QStringLiteral("remote_missing")),
              QStringLiteral("cloud database is missing"));
}

// A dump refused for the account's storage reads as what happened in both
// languages: in the tooltip that names the reason and in the details, whose
// reason line keeps the stored code.
TEST_F(TopBarCloudTest, ADumpTooLargeForTheAccountReadsAsTextInBothLanguages) {
    CloudBarState state;
    state.linked = true;
    state.syncState = QStringLiteral("maintenance");
    // The blanks around the code have to be gone before it is matched, or the raw code would show
    // up in the tooltip.
    state.reason = QStringLiteral(" dump_too_large ");
    const struct {
        bool russian;
        QString reason;
        QString tooltip;
        QString paragraph;
    } cases[] = {
        {false, QStringLiteral("the cloud database is larger than the account's storage allows"),
         QStringLiteral("Cloud: sync is not running (the cloud database is larger than the account's storage allows)"),
         QStringLiteral("The cloud database is larger than the account's storage allows, so this device could not "
                        "download its new structure; editing is paused. The next sync tries again once the "
                        "account's storage has room for it.")},
        {true, QStringLiteral("облачная БД больше, чем позволяет хранилище учетной записи"),
         QStringLiteral("Облако: синхронизация не выполняется (облачная БД больше, чем позволяет хранилище учетной "
                        "записи)"),
         QStringLiteral("Облачная БД больше, чем позволяет хранилище учетной записи, поэтому устройство не смогло "
                        "скачать её новую структуру; редактирование приостановлено. Следующая синхронизация "
                        "повторит попытку, когда в хранилище учетной записи хватит места.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.russian ? "Russian" : "English");
        QTranslator translator;
        if (c.russian) {
            // The translation has to be in place before the texts are asked for; if it cannot be
            // loaded, the test ends here instead of comparing English with Russian.
            ASSERT_TRUE(translator.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
            QCoreApplication::installTranslator(&translator);
        }
        EXPECT_EQ(CloudSyncBadge::humanReason(state.reason), c.reason);
        // Asked with the state error, one that names the reason in its tooltip; the dialog below
        // gets the maintenance state.
        EXPECT_EQ(CloudSyncBadge::tooltipFor(QStringLiteral("error"), state.reason, 0), c.tooltip);
        CloudDetailsDialog dialog(state, {}, &m_window);
        // The reason line keeps the code in both languages, trimmed but not translated; only the
        // paragraph after the empty line changes with the language.
        EXPECT_EQ(dialog.text(),
                  QStringLiteral("state: maintenance\nreason: dump_too_large\npending: 0\n\n") + c.paragraph);
        // Taken out again so that later tests read English texts.
        if (c.russian) QCoreApplication::removeTranslator(&translator);
    }
}

TEST_F(TopBarCloudTest, DetailsShowTheValuesTakenWhenOpened) {
    struct Case {
        CloudBarState state;
        QString text;
        bool resolve;
    };
    auto state = [](std::optional<QString> s, std::optional<QString> r, std::optional<QString> d, qint64 n) {
        CloudBarState st;
        st.linked = true;
        st.syncState = std::move(s);
        st.reason = std::move(r);
        st.detail = std::move(d);
        st.pending = n;
        return st;
    };
    // State, reason and detail get a line only when they hold something, while pending is shown in
    // every row; with none of the three and nothing pending, a closing line says so. Rejected
    // changes and a missing remote database offer Resolve, a retry or a refused connection does
    // not. Of "Bad state: no element" the part after the colon remains, but "FormatException:"
    // would leave nothing and stays whole.
    const Case cases[] = {
        {state(std::nullopt, std::nullopt, std::nullopt, 0), QStringLiteral("pending: 0\nNo detailed information"),
         false},
        {state(std::nullopt, std::nullopt, std::nullopt, 2), QStringLiteral("pending: 2"), false},
        {state(QStringLiteral("error"), QStringLiteral(" sync_change_rejected "), QStringLiteral(" Rejected. "), 1),
         QStringLiteral("state: error\nreason: sync_change_rejected\npending: 1\ndetail: Rejected."), true},
        {state(QStringLiteral("remote_missing"), QStringLiteral("remote_missing"), QStringLiteral(""), 0),
         QStringLiteral("state: remote_missing\nreason: remote_missing\npending: 0"), true},
        {state(QStringLiteral("pending"), QStringLiteral("sync_change_retry"), std::nullopt, 0),
         QStringLiteral("state: pending\nreason: sync_change_retry\npending: 0"), false},
        // The kind of error in front of a stored failure is left out; a
        // detail that is nothing else stays as it is.
        {state(QStringLiteral("offline"), QStringLiteral("offline_refused"),
               QStringLiteral("HttpException: Connection refused (http://127.0.0.1:9/sync)"), 3),
         QStringLiteral("state: offline\nreason: offline_refused\npending: 3\n"
                        "detail: Connection refused (http://127.0.0.1:9/sync)"),
         false},
        {state(QStringLiteral("error"), QStringLiteral("exception"), QStringLiteral("Bad state: no element"), 0),
         QStringLiteral("state: error\nreason: exception\npending: 0\ndetail: no element"), false},
        {state(QStringLiteral("error"), QStringLiteral("exception"), QStringLiteral("FormatException:"), 0),
         QStringLiteral("state: error\nreason: exception\npending: 0\ndetail: FormatException:"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CloudDetailsDialog dialog(c.state, {}, &m_window);
        EXPECT_EQ(dialog.text(), c.text);
        EXPECT_EQ(dialog.textLabel()->text(), c.text);
        EXPECT_EQ(dialog.resolveButton() != nullptr, c.resolve);
    }

    // Opened from the badge: later reloads do not change it; "Copy text"
    // copies, closes and says so.
    link();
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("offline"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("offline_dns"));
    openDb();
    TopBar* bar = loadedBar();
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
    ASSERT_NE(details, nullptr);
    // Changes the stored state behind the open dialog. The badge follows after the reload, while
    // the dialog has to keep the values it was opened with.
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("ok"));
    bar->reloadCloudState();
    waitForReload(bar);
    EXPECT_TRUE(bar->cloudBadge()->isOk());
    EXPECT_EQ(details->text(), QStringLiteral("state: offline\nreason: offline_dns\npending: 0"));
    details->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("state: offline\nreason: offline_dns\npending: 0"));
    EXPECT_FALSE(details->isVisible());
    // Stops the test on an empty list, as last() needs an entry.
    ASSERT_FALSE(snacks().isEmpty());
    EXPECT_EQ(snacks().last().text, QStringLiteral("Error text copied"));
}

TEST_F(TopBarCloudTest, SyncLogDialogListsTheNewest200) {
    // A window with room for the whole 760 by 420 area.
    m_window.resize(1000, 800);
    link();
    // Writes 250 rows, even i to item and odd i to view_preset. Row 250 comes from i = 249 and is
    // a view_preset; row 51 comes from i = 50 and is an item. These two are the first and last
    // line once the list is cut to the newest 200.
    for (int i = 0; i < 250; ++i) changes(i % 2 ? QStringLiteral("view_preset") : QStringLiteral("item"), 1);
    openDb();
    TopBar* bar = loadedBar();
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
    ASSERT_NE(details, nullptr);
    details->showLogButton()->click();
    SyncLogDialog* log = shown<SyncLogDialog>(details);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(details->isVisible()) << "the details stay open under the log";
    // Found by its object name, so the name in the dialog and the one here have to stay the same.
    const auto* logText = log->findChild<QLabel*>(QStringLiteral("syncLogText"));
    ASSERT_NE(logText, nullptr);
    EXPECT_TRUE(QFontInfo(logText->font()).fixedPitch()) << QFontInfo(logText->font()).family().toStdString();
    const QStringList lines = log->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), QStringLiteral("#250 sent=0 view_preset(250) op=upsert ts=2026-12-01"));
    EXPECT_EQ(lines.last(), QStringLiteral("#51 sent=0 item(51) op=upsert ts=2026-12-01"));
    // At the size it asks for (Qt opens a window at most two thirds of the
    // offscreen screen's 800 pixels wide; a real screen has the room).
    log->resize(log->sizeHint());
    QApplication::processEvents();
    EXPECT_EQ(log->scrollArea()->size(), QSize(SyncLogDialog::kAreaWidth, SyncLogDialog::kAreaHeight));
    log->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), log->text());
    EXPECT_EQ(snacks().last().text, QStringLiteral("sync_log copied"));
    log->close();
    details->close();

    // Empty, and a failed read.
    exec().rawUpdate(QStringLiteral("DELETE FROM sync_log;"));
    // load() returns text in each case: the rows, a line for an empty log, or the failure together
    // with SQLite's own message. It does not throw when the table is missing.
    EXPECT_EQ(SyncLogDialog::load(*m_sessions.value()), QStringLiteral("sync_log is empty"));
    exec().rawUpdate(QStringLiteral("DROP TABLE sync_log;"));
    const QString failed = SyncLogDialog::load(*m_sessions.value());
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Could not read sync_log:\n"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("no such table"))) << failed.toStdString();
}

TEST_F(TopBarCloudTest, ResolveLeadsThroughTheRelinkGuideOrTheSettings) {
    link();
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("remote_recreated"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("cloud_cursor_ahead"));
    // These two unsent changes come back as the number in the guide's closing sentence.
    changes(QStringLiteral("item"), 2);
    openDb();
    TopBar* bar = loadedBar();

    // Cancel in the guide goes nowhere; "Open database list" goes to the
    // catalogue in pick mode.
    for (bool open : {false, true}) {
        // Cancel comes first, because m_navigations keeps growing and the first round expects it
        // to be empty.
        QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
        CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
        ASSERT_NE(details, nullptr);
        ASSERT_NE(details->resolveButton(), nullptr);
        details->resolveButton()->click();
        CloudRelinkDialog* guide = nullptr;
        // The guide may open after the click has returned, so the test waits for it and keeps the
        // pointer the lambda stores.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (guide = shown<CloudRelinkDialog>(bar)) != nullptr; }, kWaitGuardMs));
        EXPECT_TRUE(guide->textLabel()->text().startsWith(QStringLiteral("The cloud link needs to be restored.")));
        EXPECT_TRUE(guide->textLabel()->text().endsWith(
            QStringLiteral("\n\nUnconfirmed local changes: 2. They will remain in the log after unlinking.")));
        (open ? guide->openListButton() : guide->cancelButton())->click();
        // Leaving the guide may take effect in the event loop; the short wait lets a navigation
        // arrive, wanted or not.
        QTest::qWait(20);
        EXPECT_EQ(m_navigations, open ? QStringList{QStringLiteral("/db?mode=pick")} : QStringList{});
    }

    // A rejected change: the settings open for the entity browser, and the
    // state is read again once they close.
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("error"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("sync_change_rejected"));
    bar->reloadCloudState();
    waitForReload(bar);
    // The bar now stands on a builder screen, yet the settings have to be asked for with /entities
    // and not as a database route.
    m_location = QStringLiteral("/builder");
    TopBar::Options options = barOptions();
    bool settingsOpen = false;
    bool closeSettings = false;
    // Plays settings that stay open: the coroutine records the call and then polls every 5 ms
    // until the test sets closeSettings. It works on locals of the test, so its loop has to end
    // before the test does.
    options.openSettings = [&](QWidget* parent, bool isDbRoute, QString path) -> QCoro::Task<> {
        m_settingsOpened << SettingsCall{parent, isDbRoute, path, m_builder};
        settingsOpen = true;
        while (!closeSettings) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        settingsOpen = false;
    };
    // The options are handed over when a bar is built, so the changed callback needs a new bar.
    delete bar;
    bar = makeBar(options);
    waitForReload(bar);
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->resolveButton(), nullptr);
    details->resolveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsOpen; }, kWaitGuardMs));
    ASSERT_EQ(m_settingsOpened.size(), 1);
    EXPECT_FALSE(m_settingsOpened.first().isDbRoute);
    EXPECT_EQ(m_settingsOpened.first().path, QStringLiteral("/entities"));
    // The settings relink meanwhile; the bar shows it after they close.
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("ok"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("sync_ok"));
    // With the timer stopped, no later tick can be what turns the badge ok; the read after the
    // settings close has to do it.
    bar->cloudTimer().stop();
    closeSettings = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->cloudBadge()->isOk(); }, kWaitGuardMs));
    // A rejected change leads straight to the settings; the relink guide belongs to the lost link
    // tried above.
    EXPECT_EQ(shown<CloudRelinkDialog>(bar), nullptr);
}

// Holds back the result of a read to check two rules: a timer tick starts no second read while one
// is running, and a result that arrives after another database was opened is thrown away.
TEST_F(TopBarCloudTest, ReloadsSkipTicksInFlightAndDropResultsOfAnEarlierDatabase) {
    link();
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("ok"));
    openDb();
    const std::shared_ptr<RecordReader> reader = m_sessions.value()->recordReader();
    int held = 0;
    bool release = false;
    bool released = false;
    // A result of this reader waits in the loop until release is set. held counts the results that
    // got this far, so a second read would raise it to 2.
    reader->setResultHold([&](quint64) -> QCoro::Task<> {
        ++held;
        while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        released = true;
    });
    TopBar* bar = makeBar();
    // The short interval brings ticks quickly; three of them have to pass before the count of
    // reads is compared.
    bar->cloudTimer().setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held == 1; }, kWaitGuardMs));
    QSignalSpy ticks(&bar->cloudTimer(), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 3; }, kWaitGuardMs));
    EXPECT_EQ(held, 1) << "no tick starts a read while one is in flight";
    EXPECT_TRUE(bar->isCloudReloadRunning());

    // Another database, not linked, opens while the read of the first one
    // is held: the first one's result must not show on it.
    const QString otherPath = emptyFile(QStringLiteral("other.bq"));
    std::shared_ptr<SqliteDb> other = SqliteDb::openEncrypted(otherPath);
    // TearDown() disposes this database through the plain pointer, while the session published
    // below gets the shared one.
    m_others << other.get();
    // Stopped so that the change of session alone causes the one stored result counted below.
    bar->cloudTimer().stop();
    QSignalSpy stored(bar, &TopBar::cloudStateReloaded);
    m_sessions.set(std::make_shared<DbSession>(otherPath, 1, other, QStringLiteral("Other")));
    // The hold sits on the first database's reader, so the read of the second one finishes while
    // the first is still stuck.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() == 1; }, kWaitGuardMs));
    EXPECT_FALSE(bar->cloudState().linked);
    // Lets the stuck result go on while the other database is the published one, which is the
    // moment the second rule is about.
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, kWaitGuardMs));
    // The held read ends after its result was dropped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isCloudReloadRunning(); }, kWaitGuardMs));
    // Still 1: the late result was neither stored nor announced.
    EXPECT_EQ(stored.count(), 1);
    EXPECT_FALSE(bar->cloudState().linked);
    EXPECT_FALSE(bar->cloudBadge()->isVisible());
    // The hold refers to locals of this test and must not stay on the reader after it.
    reader->setResultHold({});
    delete bar;
}

// The way out of a cloud structure change met while local changes wait, as
// the user takes it against the loopback cloud: the badge's details show
// the block and offer "Resolve", the guide's "Send and update" sends the
// change that still fits, keeps the one that does not in a copy of the
// database beside it, rebuilds the database from the cloud and says so;
// the badge then reads ok and nothing is lost.
TEST_F(TopBarCloudTest, ResolvingAStructureChangeSendsKeepsACopyAndRebuilds) {
    FakeCloudServer& server = useLoopbackCloud().server;
    link();
    // This database says version 1, while the cloud is raised to 2 further down; that is the
    // difference the second pass meets.
    meta(QStringLiteral("schema_version"), QStringLiteral("1"));
    openDb();
    const std::shared_ptr<CloudSyncSession> cloud = m_sessions.value()->cloudSync();
    // A pass without obstacles comes first, so that the later block can only come from the changes
    // made after it.
    runToEnd(cloud->service().sync());
    ASSERT_EQ(cloud->service().syncState().read(QStringLiteral("cloud_sync_state")), QStringLiteral("ok"));

    // Two local edits; then the cloud's structure changes: item gains a
    // column, city is gone.
    SqlRow apple;
    apple.set(QStringLiteral("id"), qint64(1));
    apple.set(QStringLiteral("name"), QStringLiteral("Apple pie"));
    // The edit is made in the table and in the change log separately, since the SQL statement
    // alone leaves no entry in the log here.
    exec().rawUpdate(QStringLiteral("UPDATE item SET name = 'Apple pie' WHERE id = 1"));
    // The logged change names its columns, id and name. Both still exist in the cloud's new item
    // table, so this change can be sent.
    log().insertChangeData(QStringLiteral("item"), qint64(1), QStringLiteral("upsert"), apple, apple.keys(),
                           QStringLiteral("2026-12-01"));
    SqlRow paris;
    paris.set(QStringLiteral("id"), qint64(3));
    paris.set(QStringLiteral("name"), QStringLiteral("Paris"));
    // The new structure has no city table, so this row has no place in the cloud and is the one
    // change that has to be kept.
    exec().rawUpdate(QStringLiteral("INSERT INTO city VALUES (3, 'Paris')"));
    log().insertChangeData(QStringLiteral("city"), qint64(3), QStringLiteral("upsert"), paris, paris.keys(),
                           QStringLiteral("2026-12-01"));
    FakeCloudModel::Database& cloudDb = *server.model().database(QStringLiteral("shop"));
    const auto column = [](const char* name, const char* type) {
        return FakeCloudJson{{"name", name}, {"type", type}};
    };
    const auto key = [&column](const char* name, const char* type) {
        FakeCloudJson c = column(name, type);
        c["pk"] = true;
        return c;
    };
    // The version, the structure and the version stored in the cloud's own app_meta change
    // together, because the rebuilt database is expected to say schema_version 2 at the end.
    cloudDb.schemaVersion = 2;
    cloudDb.schema = {
        {"tables",
         {{{"name", "app_meta"}, {"columns", {key("key", "text"), column("value", "text")}}},
          {{"name", "item"},
           {"columns",
            {key("id", "integer"), column("name", "text"), column("code", "text"), column("city_id", "integer"),
             column("price", "real"), column("note", "text"), column("extra", "text")}}}}}};
    cloudDb.meta = {{"app_meta", {{{"key", "schema_version"}, {"value", "2"}}}}};
    // This pass meets the new structure while two changes are unsent. It stops there and leaves
    // the session blocked until the user chooses a way out.
    runToEnd(cloud->service().sync());
    ASSERT_TRUE(cloud->service().isBlockedBySchemaChange());

    TopBar* bar = loadedBar();
    EXPECT_FALSE(bar->cloudBadge()->isOk());
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().contains(QLatin1String(CloudSyncPass::kSchemaChangedMessage)))
        << details->text().toStdString();
    ASSERT_NE(details->resolveButton(), nullptr);
    details->resolveButton()->click();
    CloudSchemaResolveDialog* guide = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (guide = shown<CloudSchemaResolveDialog>(bar)) != nullptr; }, kWaitGuardMs));
    // A slow cloud: while the dump is on its way, the wait says what it is
    // for, with a busy bar.
    server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::delayed(1500).keep());
    guide->resolveButton()->click();
    // Looks the dialog up anew on each call, since it may be deleted between two calls. A hidden
    // dialog counts as gone.
    const auto waiting = [bar] {
        auto* dialog = bar->findChild<LongJobProgressDialog*>(QStringLiteral("cloudSchemaResolveProgress"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting() != nullptr; }, kWaitGuardMs)) << "the wait shows nothing";
    EXPECT_TRUE(waiting()->textLabel()->text().contains(QStringLiteral("the cloud database is downloaded")))
        << waiting()->textLabel()->text().toStdString();
    // In Qt a progress bar whose minimum and maximum are both 0 shows a busy state without a
    // percentage.
    EXPECT_EQ(waiting()->progressBar()->maximum(), 0);
    // At this point the request has reached the server but its answer is delayed, so the wait
    // dialog has to be open still.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("cloud/dump")).isEmpty(); }, kPassGuardMs));
    EXPECT_NE(waiting(), nullptr) << "the wait for the dump shows nothing";

    const QString updated = QStringLiteral("Database structure updated from cloud. Changes sent: 1.");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Compares only the beginning of each text, since the rest names the copy, whose path
            // is read from the service afterwards.
            for (const SnackBar& snack : snacks())
                if (snack.text.startsWith(updated)) return true;
            return false;
        },
        kPassGuardMs))
        << [&] {
               // Runs only when the wait has failed. It joins the snack bars seen with the stored
               // state, reason and detail, which tells where the update got stuck.
               QStringList seen;
               for (const SnackBar& snack : snacks()) seen << snack.text;
               CloudSyncStateStore& state = cloud->service().syncState();
               for (const char* key : {"cloud_sync_state", "cloud_sync_reason", "cloud_sync_detail"})
                   seen << state.read(QString::fromLatin1(key)).value_or(QString());
               return seen.join(QStringLiteral(" | ")).toStdString();
           }();
    // The delay was set to stay, so it is taken off here before the remaining steps talk to the
    // server.
    server.clearFault(QStringLiteral("cloud/dump"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting() == nullptr; }, kPassGuardMs)) << "the wait outlived the update";
    // The service keeps the outcome of the last resolution; the path of the copy used in the rest
    // of the test comes from it.
    const auto outcome = cloud->service().lastSchemaChangeResolution();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->rebuilt);
    // The one change sent is the Apple edit, the one kept is the Paris row.
    EXPECT_EQ(snacks().last().text, updated + QStringLiteral(" Changes that no longer fit (1) are kept in the copy ") +
                                        outcome->localCopy + QLatin1Char('.'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->cloudBadge()->isOk(); }, kPassGuardMs))
        << bar->cloudBadge()->toolTip().toStdString();
    // Lifting the block writes the text 0 under the key and does not remove it.
    EXPECT_EQ(cloud->service().syncState().read(QStringLiteral("cloud_write_blocked")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM app_meta WHERE key = 'schema_version'")).toText(),
              QStringLiteral("2"));

    // Nothing is lost: the fitting edit is in the cloud and here, the other
    // one waits in the copy's own change log.
    const FakeCloudModel::Row* row = server.model().row(cloudDb, QStringLiteral("item"), QStringLiteral("1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->data["name"], "Apple pie");
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM item WHERE id = 1")).toText(), QStringLiteral("Apple pie"));
    // None is left unsent in the rebuilt database: one change has been sent, and the other waits
    // in the copy.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0")).toInteger(), 0);
    EXPECT_EQ(QFileInfo(outcome->localCopy).dir(), QFileInfo(dbPath()).dir());
    // The copy keeps the old structure, so the city table can still be queried there, for the row
    // as well as for its unsent log entry.
    const std::shared_ptr<SqliteDb> copy = SqliteDb::openEncrypted(outcome->localCopy);
    Sqlite3Executor copied(*copy);
    EXPECT_EQ(copied.rawQuery(QStringLiteral("SELECT name FROM city WHERE id = 3")).front().at(0).toText(),
              QStringLiteral("Paris"));
    EXPECT_EQ(copied.rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0 AND table_name = 'city'"))
                  .front()
                  .at(0)
                  .toInteger(),
              1);
    copy->dispose();

    // The cloud details name the copy until it is dismissed there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->cloudState().localCopies == QStringList{outcome->localCopy}; }, kWaitGuardMs));
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    details = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (details = shown<CloudDetailsDialog>(bar)) != nullptr; }, kWaitGuardMs));
    EXPECT_TRUE(details->text().contains(outcome->localCopy)) << details->text().toStdString();
    EXPECT_TRUE(details->textLabel()->text().contains(outcome->localCopy));
    ASSERT_NE(details->dismissCopiesButton(), nullptr);
    // Dismissing forgets the path but leaves the file: the list becomes empty in the bar and in
    // the service, while the copy still exists on disk.
    details->dismissCopiesButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->cloudState().localCopies.isEmpty(); }, kWaitGuardMs));
    EXPECT_TRUE(cloud->service().localCopies().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outcome->localCopy));
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* again = nullptr;
    // The dismissed dialog may still be visible when the badge is clicked again, so the wait goes
    // on until a different one is found.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (again = shown<CloudDetailsDialog>(bar)) != nullptr && again != details; }, kWaitGuardMs));
    EXPECT_FALSE(again->text().contains(outcome->localCopy));
    EXPECT_EQ(again->dismissCopiesButton(), nullptr);
    again->reject();
    delete bar;
    // The bar is gone by now, and the session is closed while the loopback server still runs.
    waitForTask(cloud->close());
}

// The way out of cloud changes this database refuses, as the user takes it
// against the loopback cloud: the badge's details name the kept change and
// offer "Set aside"; the guide's "Set aside" moves it to the set-aside list
// in the database, says how many, and the badge reads ok.
TEST_F(TopBarCloudTest, SettingKeptCloudChangesAsideFromTheDetails) {
    FakeCloudServer& server = useLoopbackCloud().server;
    link();
    meta(QStringLiteral("schema_version"), QStringLiteral("1"));
    // This database refuses items without a name; the cloud sends one. The
    // item table is registered as an entity, so that it takes cloud changes.
    storeMeta(registry());
    // The trigger made next has to fire when the pass writes through this connection, so this call
    // comes before the pass.
    letFileTriggersRun(*exec().connection());
    exec().rawUpdate(QStringLiteral("CREATE TRIGGER item_named BEFORE INSERT ON item WHEN NEW.name IS NULL BEGIN "
                                    "SELECT RAISE(ABORT, 'an item needs a name'); END"));
    // The change carries an id and a code but no name. Inserting it meets a null name, and the
    // trigger aborts the insert with its message.
    server.injectChange(QStringLiteral("shop"), 7, QStringLiteral("item"), QStringLiteral("99"),
                        QStringLiteral("upsert"), {{"id", 99}, {"code", "X"}});
    openDb();
    const std::shared_ptr<CloudSyncSession> cloud = m_sessions.value()->cloudSync();
    runToEnd(cloud->service().sync());
    // The refused change is kept for later, and the pass stores that as the reason the badge and
    // the details work with.
    ASSERT_EQ(cloud->service().syncState().read(QStringLiteral("cloud_sync_reason")),
              QLatin1String(CloudSyncPass::kKeptChangesReason));

    TopBar* bar = loadedBar();
    EXPECT_FALSE(bar->cloudBadge()->isOk());
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = shown<CloudDetailsDialog>(bar);
    ASSERT_NE(details, nullptr);
    // The table, the row id and the text raised by the trigger together tell the user which change
    // is meant and why it was refused.
    EXPECT_TRUE(details->text().contains(QStringLiteral("table=item id=99")) &&
                details->text().contains(QStringLiteral("an item needs a name")))
        << details->text().toStdString();
    // Kept changes have a way out of their own, so Set aside is offered in place of Resolve.
    EXPECT_EQ(details->resolveButton(), nullptr);
    ASSERT_NE(details->setAsideButton(), nullptr);
    details->setAsideButton()->click();
    CloudKeptChangesDialog* guide = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (guide = shown<CloudKeptChangesDialog>(bar)) != nullptr; }, kWaitGuardMs));
    guide->setAsideButton()->click();

    // The list is checked for entries first, as last() must not be called on an empty one while
    // the wait is still polling.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !snacks().isEmpty() && snacks().last().text == QStringLiteral("Cloud changes set aside: 1."); },
        kWaitGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->cloudBadge()->isOk(); }, kWaitGuardMs))
        << bar->cloudBadge()->toolTip().toStdString();
    CloudSyncStateStore& state = cloud->service().syncState();
    // Setting aside moves the change and does not delete it: nothing is waiting any more, but the
    // entry with its error text is still in the set-aside list.
    EXPECT_FALSE(CloudFailedChanges(state).any());
    EXPECT_TRUE(QString::fromStdString(CloudFailedChanges(state).setAsideEntries().dump())
                    .contains(QStringLiteral("an item needs a name")));
    // The next pass shows nothing of it again.
    runToEnd(cloud->service().sync());
    EXPECT_EQ(state.read(QStringLiteral("cloud_sync_state")), QStringLiteral("ok"));
    delete bar;
    waitForTask(cloud->close());
}

// The badge and the dialogs in both languages and both themes at the
// window's minimum size: each dialog fits the window, no button or unwrapped
// label is cut and every wrapped label has the height of all its lines.
// With BRELLOQUIN_RENDER_DIR set, each is also saved as a picture there.
TEST_F(TopBarCloudTest, BadgeAndDialogsFitInBothLanguages) {
    link();
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("error"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("sync_change_rejected"));
    meta(QStringLiteral("cloud_sync_detail"), QStringLiteral("One or more local changes were rejected by the server."));
    changes(QStringLiteral("item"), 30);
    openDb();
    m_window.resize(460, 620);
    forEachScreenLook([&](const ScreenLook& look) {
        // Set before the bar is built, as the bar gets this colour through a callback that reads
        // the member.
        m_topbarBackground = look.dark ? QColor(0x2a, 0x2d, 0x31) : QColor(0x15, 0x85, 0x1B);
        // Each look gets a new bar and new dialogs, so no text or colour is carried over from the
        // look before.
        TopBar* bar = makeBar(460);
        waitForReload(bar);
        ASSERT_TRUE(bar->cloudBadge()->isVisible());
        // Dialogs of their own, gone before the bar.
        auto details = std::make_unique<CloudDetailsDialog>(bar->cloudState(), std::function<void(QWidget*)>(), bar);
        auto log = std::make_unique<SyncLogDialog>(SyncLogDialog::load(*m_sessions.value()), bar);
        // Switched off because the unique_ptr owns the dialog; a close that deleted it would leave
        // the pointer dangling.
        log->setAttribute(Qt::WA_DeleteOnClose, false);
        auto relink = std::make_unique<CloudRelinkDialog>(30, bar);
        auto kept = std::make_unique<CloudKeptChangesDialog>(bar);
        for (QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(details.get()),
                                static_cast<QWidget*>(log.get()), static_cast<QWidget*>(relink.get()),
                                static_cast<QWidget*>(kept.get())}) {
            // Shown as exec() shows them: at the size they choose.
            if (widget != bar) widget->show();
            // Lets the pending layout run, so that the sizes checked below are the final ones.
            QApplication::processEvents();
            // Made of the look and the widget's object name, and used for failure messages as well
            // as for the picture's name.
            const std::string what = look.name() + "_" + widget->objectName().toStdString();
            EXPECT_LE(widget->width(), m_window.width()) << what;
            expectNothingCut(widget, what);
            saveRender(widget, QString::fromStdString(what));
            // Hidden before the next one is shown, so that one dialog is open at a time; the bar
            // stays, as it is their parent.
            if (widget != bar) widget->hide();
        }
        // Shows that the translation was really in use, since the size checks alone could also
        // pass on English texts.
        if (look.russian) {
            EXPECT_EQ(details->windowTitle(), QStringLiteral("Облако: детали"));
            EXPECT_EQ(bar->cloudBadge()->toolTip(),
                      QStringLiteral("Облако: синхронизация не выполняется (сервер отклонил часть изменений)"));
            EXPECT_EQ(log->windowTitle(), QStringLiteral("sync_log (последние 200)"));
        }
        details.reset();
        log.reset();
        relink.reset();
        kept.reset();
        delete bar;
    });
}

}  // namespace
