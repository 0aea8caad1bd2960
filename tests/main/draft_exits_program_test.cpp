/*
 * Drives the whole program with a new record that is typed but cannot be stored yet, and checks
 * that leaving it asks exactly once: the cancel button must keep the record and the screen, the
 * accept button must drop the record and go on. The fixture opens a small database and hands its
 * session to the program; typeIntoNewRecord then brings up the draft, and has to run before a way
 * out is tried. One suite leaves the form directly, the other through flows that change the
 * database or the mode. Both act, pump events until the question was answered, then compare state,
 * route and stored rows.
 */
#include "main/app_main.h"

#include "app/app_router.h"
#include "app/app_routes.h"
#include "app/app_state.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/error_text.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/features/database/db_gate_texts.h"
#include "presentation/features/templates/template_catalog_controller.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"
#include "support/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Polls `done` between short batches of events, since the program's work runs on this same thread
// and would stand still if the test merely slept. The value returned comes from one more call
// after the loop, so a condition that came true in the last batch still counts. `done` is called
// repeatedly and must bear that. With a predicate that is never true it serves as a plain wait:
// `[] { return false; }, 100` pumps events for about 100 ms.
bool draftExitsSpinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The program as main builds it over a local database whose "visit" table
// needs a code: a new record with only a typed name cannot be stored yet.
// Each way out of its form is tried twice: "Cancel" keeps the record and
// the program where they were, "Discard" drops it and goes.
class DraftExitsProgramTest : public TempDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        // An update check just ran: the shell asks no feed during the test.
        prefs->setString(QStringLiteral("app_update_last_check_at_v1"),
                         QDateTime::currentDateTime().toString(Qt::ISODate));
        // A layout built with a widget as parent installs itself there and is owned by it, so the
        // pointer is not kept.
        new QVBoxLayout(&m_view);
        m_app = std::make_unique<AppMain>(m_view, std::move(prefs), nullptr);

        auto db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("clinic.bq")));
        Sqlite3Executor exec(*db);
        // The meta tables must exist before the rows that describe "visit" are inserted below.
        MetaRepo(exec).ensureSchema();
        // `code` is NOT NULL without a default, so an insert that has just a name fails. That is
        // what keeps the typed record a draft instead of letting a save store it quietly.
        exec.rawUpdate(QStringLiteral("CREATE TABLE visit (id INTEGER PRIMARY KEY, name TEXT, code TEXT NOT NULL)"));
        exec.rawUpdate(QStringLiteral("INSERT INTO visit VALUES (1, 'Ann', 'A1'), (2, 'Bob', 'B2')"));
        // The last value of each field row is is_nullable: `code` has 0, in step with its NOT NULL
        // column, while `id` and `name` have 1. Change the two together.
        exec.rawUpdate(
            QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                           "VALUES ('visit', 'visit', 'Visits', 'id', 'name');"
                           "INSERT INTO meta_field(entity_key, name, label, type, sort_order, is_nullable) "
                           "VALUES ('visit', 'id', 'Id', 'int', 0, 1), ('visit', 'name', 'Name', 'text', 1, 1), "
                           "('visit', 'code', 'Code', 'text', 2, 0)"));
        m_session = std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Clinic"));
        // The session is set last, so the program first sees the database with its tables, rows
        // and meta data complete.
        m_app->state().dbSession().set(m_session);
    }
    // The order matters: the program lets go of the session and handles the events this causes,
    // then the close is waited for, and the program and the temporary folder go afterwards. The
    // null checks cover a SetUp that stopped halfway.
    void TearDown() override {
        if (m_app) m_app->state().dbSession().set(nullptr);
        QCoreApplication::processEvents();
        if (m_session) waitForTask(m_session->close());
        m_app.reset();
        TempDirTest::TearDown();
    }

    // Null when no browser is on screen. It is looked up anew on each call, because leaving the
    // page can take the controller away; keep no pointer across an exit.
    EntityBrowserController* browser() const {
        return m_app ? m_app->state().currentEntityBrowserController().value().data() : nullptr;
    }
    // COUNT(*) yields one row even for an empty table, so front() is valid. The fallback of -1
    // keeps an unreadable count from passing as "no such visit".
    qint64 visitsNamed(const QString& name) const {
        return Sqlite3Executor(*m_session->db())
            .rawQuery(QStringLiteral("SELECT COUNT(*) FROM visit WHERE name = ?"), {SqlValue(name)})
            .front()
            .at(0)
            .toInteger()
            .value_or(-1);
    }
    // Empty both without a browser and without a draft, so compare it with text that is not empty.
    QString draftName() const {
        const EntityBrowserController* shown = browser();
        if (!shown || !shown->state().draftRecord) return QString();
        return shown->state().draftRecord->value(QStringLiteral("name")).toText();
    }

    // Shows the browser, opens a new record with its Add button and types
    // `typed` into its name with no pause after the last key: the name still
    // waits for its save.
    void typeIntoNewRecord(const QString& typed) {
        m_view.resize(1200, 800);
        m_view.show();
        m_app->state().appRouter().go(QStringLiteral("/entities"));
        // browser() is null until the page is there, hence the check first in the chain.
        ASSERT_TRUE(draftExitsSpinUntil([&] {
            return browser() && browser()->initialLoadDone() && !browser()->state().loadingRows;
        })) << "the browser did not show the table";
        m_page = m_view.findChild<EntityBrowserPage*>();
        ASSERT_TRUE(m_page);
        QTest::mouseClick(m_page->topBar()->createButton(), Qt::LeftButton);
        QLineEdit* name = nullptr;
        // The editor is searched for on each pass, as the form may build its fields late. The
        // empty text tells the new record's field from one that shows a stored name such as "Ann".
        ASSERT_TRUE(draftExitsSpinUntil([&] {
            name = m_view.findChild<QLineEdit*>(QStringLiteral("editor:name"));
            return browser()->state().draftRecord && name && name->isVisible() && name->text().isEmpty();
        })) << "the form of the new record did not open";
        // The form has taken the new record before anything is typed.
        draftExitsSpinUntil([] { return false; }, 100);
        name->setFocus();
        QTest::keyClicks(name, typed);
    }

    // Declared before m_app, which is built on it, so the view outlives the program.
    QWidget m_view;
    std::unique_ptr<AppMain> m_app;
    std::shared_ptr<const DbSession> m_session;
    // Turns null by itself when the page is deleted.
    QPointer<EntityBrowserPage> m_page;
};

// The parameter picks the way out and also marks the typed text: "grid row" types "Typed before
// grid row", which the stored names Ann and Bob can't match.
TEST_P(DraftExitsProgramTest, LeavingATypedNewRecordAsksAndOnlyDiscardDropsIt) {
    const QString exit = QString::fromLatin1(GetParam());
    AppRouter& router = m_app->state().appRouter();
    const QString typed = QStringLiteral("Typed before ") + exit;
    // An ASSERT inside the helper ends just the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(typeIntoNewRecord(typed));
    EntityBrowserPage* page = m_page;

    const auto leave = [&] {
        if (exit == QLatin1String("grid row")) {
            // What the grid's tap on the first row calls.
            startReported(page, browser()->onRowTap(SqlValue(qint64(1))));
        } else if (exit == QLatin1String("database list")) {
            auto* change = m_view.findChild<QToolButton*>(QStringLiteral("changeDbButton"));
            ASSERT_TRUE(change);
            change->click();
        } else {
            m_view.close();
        }
    };
    // Must be false while the draft is open, as it is checked after Cancel too. For the grid row
    // that holds because a new record has no selectedId, and the tap asks for id 1.
    const auto went = [&] {
        if (exit == QLatin1String("grid row"))
            return browser() && browser()->state().selectedId == std::optional<SqlValue>(SqlValue(qint64(1)));
        if (exit == QLatin1String("database list")) return router.location().path() == QLatin1String("/db");
        return !m_view.isVisible();
    };

    {
        ModalAnswerer keep("cancelButton");
        leave();
        ASSERT_TRUE(draftExitsSpinUntil([&] { return keep.asked > 0; })) << "the typed record was left unasked";
        // Gives a second question, or a late departure, time to show before the count and went()
        // are checked.
        draftExitsSpinUntil([] { return false; }, 100);
        EXPECT_EQ(keep.asked, 1);
    }
    EXPECT_FALSE(went()) << "Cancel left all the same";
    EXPECT_TRUE(m_view.isVisible());
    EXPECT_EQ(router.location().path(), QStringLiteral("/entities"));
    EXPECT_EQ(draftName(), typed) << "Cancel did not keep what was typed";
    EXPECT_FALSE(browser()->state().selectedId.has_value());

    {
        ModalAnswerer discard("acceptButton");
        leave();
        // Both are waited for: the answer is counted before the way out has necessarily been
        // completed.
        ASSERT_TRUE(draftExitsSpinUntil([&] { return discard.asked > 0 && went(); }))
            << "Discard did not go where asked";
        EXPECT_EQ(discard.asked, 1);
    }
    EXPECT_EQ(visitsNamed(typed), 0);
    // The way out may have taken the browser off the screen; then there is no controller left to
    // hold a draft.
    if (browser()) {
        EXPECT_FALSE(browser()->state().draftRecord.has_value());
    }
}

// Flows that replace or close the open database while the browser's form
// holds a typed new record: the template install opening its database, the
// catalogue opening another one, and the settings' builder switch leaving
// the browser. Each leaves the form first: "Cancel" keeps the record, the
// open database and the screen; "Discard" lets the flow go on.
class SessionChangeProgramTest : public DraftExitsProgramTest {
protected:
    // Adds a second database file for the flows to open, while the clinic's stays the open one.
    void SetUp() override {
        DraftExitsProgramTest::SetUp();
        auto other = SqliteDb::openEncrypted(emptyFile(QStringLiteral("other.bq")));
        {
            // The block ends the executor before the database it works on is disposed of.
            Sqlite3Executor exec(*other);
            MetaRepo(exec).ensureSchema();
            // IF NOT EXISTS and OR REPLACE let this work whether or not ensureSchema already made
            // the table and the row.
            exec.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
            exec.rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES('schema_version', '1')"));
        }
        other->dispose();
        m_otherPath = path(QStringLiteral("other.bq"));
    }
    // The gate goes first, as its environment was taken from the program's state. A session opened
    // by the flow is not m_session, so the base class would not close it; it is closed here, with
    // `shown` keeping it alive after the program lets go.
    void TearDown() override {
        m_gate.reset();
        const std::shared_ptr<const DbSession> shown = m_app ? m_app->state().dbSession().value() : nullptr;
        if (shown && shown != m_session) {
            m_app->state().dbSession().set(nullptr);
            waitForTask(shown->close());
        }
        DraftExitsProgramTest::TearDown();
    }

    // Starts the flow; m_flowEnded once it has run to its end.
    void startFlow(const QString& flow) {
        // Each test starts the flow twice, so the first run's end must not count for the second.
        m_flowEnded = false;
        AppState& state = m_app->state();
        if (flow == QLatin1String("template install")) {
            follow(
                TemplateCatalogController::openInstalledDb(&state.dbSession(), m_otherPath, QStringLiteral("Other")));
        } else if (flow == QLatin1String("catalogue open")) {
            DbGateState::Environment env = dbGateEnvironment(state);
            env.messages = std::make_shared<DbGateTexts>();
            // The catalogue's own list and last path: the app's would open
            // this file again at the next start of the catalogue.
            env.prefs = &m_gatePrefs;
            // A member, because openDb still runs after startFlow returns. Replacing the earlier
            // gate relies on the test having waited for m_flowEnded.
            m_gate = std::make_unique<DbGateState>(std::move(env));
            follow(m_gate->openDb(m_otherPath));
        } else {
            auto* button = m_view.findChild<QAbstractButton*>(QStringLiteral("settingsButton"));
            ASSERT_TRUE(button);
            button->click();
            QWidget* settings = nullptr;
            ASSERT_TRUE(draftExitsSpinUntil([&] {
                settings = QApplication::activeModalWidget();
                return settings && settings->objectName() == QLatin1String("settingsDialog");
            }));
            auto* builderSwitch = settings->findChild<QCheckBox*>(QStringLiteral("settingsBuilderSwitch"));
            ASSERT_TRUE(builderSwitch);
            ASSERT_TRUE(builderSwitch->isEnabled());
            // What a click on the switch does, without its section opened.
            builderSwitch->click();
            settings->close();
            // This flow has no task to follow, so its end is set by hand and the test waits on the
            // question alone.
            m_flowEnded = true;
        }
    }
    void follow(QCoro::Task<bool> flow) {
        // The test and the task are parameters, not captures: parameters move into the coroutine's
        // frame, while captures would sit in the temporary lambda, gone at the end of this
        // statement. The flow's bool is dropped; went() judges the outcome.
        [](SessionChangeProgramTest* test, QCoro::Task<bool> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                // An exception is kept as text for the test to report, and m_flowEnded is still
                // set, so a failed flow does not use up the whole wait.
                test->m_flowError = errorText(std::current_exception());
            }
            test->m_flowEnded = true;
        }(this, std::move(flow));
    }
    // The flow went where it was asked to.
    bool went(const QString& flow) const {
        if (flow == QLatin1String("settings builder switch"))
            return m_app->state().appRouter().location().path() == QLatin1String("/builder");
        const std::shared_ptr<const DbSession> shown = m_app->state().dbSession().value();
        return shown && shown->path() == m_otherPath;
    }

    QString m_otherPath;
    // Declared before m_gate, which holds a pointer to it, so it is destroyed after the gate.
    MemoryPreferenceStore m_gatePrefs;
    std::unique_ptr<DbGateState> m_gate;
    bool m_flowEnded = false;
    // Not cleared by startFlow: an error of the first run still shows after the second.
    QString m_flowError;
};

TEST_P(SessionChangeProgramTest, ReplacingTheOpenDatabaseLeavesTheFormFirst) {
    const QString flow = QString::fromLatin1(GetParam());
    AppRouter& router = m_app->state().appRouter();
    const QString typed = QStringLiteral("Typed before ") + flow;
    ASSERT_NO_FATAL_FAILURE(typeIntoNewRecord(typed));

    {
        ModalAnswerer keep("cancelButton");
        startFlow(flow);
        ASSERT_TRUE(draftExitsSpinUntil([&] { return m_flowEnded && keep.asked > 0; }))
            << "the typed record was left unasked";
        draftExitsSpinUntil([] { return false; }, 100);
        EXPECT_EQ(keep.asked, 1);
    }
    EXPECT_TRUE(m_flowError.isEmpty()) << m_flowError.toStdString();
    EXPECT_FALSE(went(flow)) << "Cancel let the flow go on";
    // Compares the session objects, not the paths, so closing and reopening the same file would
    // fail here.
    EXPECT_EQ(m_app->state().dbSession().value(), m_session) << "Cancel did not keep the open database";
    EXPECT_EQ(router.location().path(), QStringLiteral("/entities"));
    ASSERT_TRUE(browser());
    EXPECT_EQ(draftName(), typed) << "Cancel did not keep what was typed";
    // The switch kept the mode it was turned to; it is turned on again.
    m_app->state().builderEnabled().setEnabled(false);

    {
        ModalAnswerer discard("acceptButton");
        startFlow(flow);
        ASSERT_TRUE(draftExitsSpinUntil([&] { return m_flowEnded && discard.asked > 0 && went(flow); }))
            << "Discard did not let the flow go on";
        EXPECT_EQ(discard.asked, 1);
    }
    EXPECT_TRUE(m_flowError.isEmpty()) << m_flowError.toStdString();
    // The clinic's file as it stands now (the flow may have closed it).
    auto clinic = SqliteDb::openEncrypted(m_session->path());
    EXPECT_EQ(Sqlite3Executor(*clinic)
                  .rawQuery(QStringLiteral("SELECT COUNT(*) FROM visit WHERE name = ?"), {SqlValue(typed)})
                  .front()
                  .at(0)
                  .toInteger()
                  .value_or(-1),
              0);
    clinic->dispose();
}

// The strings must match those compared in startFlow and went. An unknown one would run as the
// settings switch in startFlow, yet be judged by the open database's path in went.
INSTANTIATE_TEST_SUITE_P(Flows, SessionChangeProgramTest,
                         ::testing::Values("template install", "catalogue open", "settings builder switch"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             // GoogleTest allows no spaces in parameter names: "template install"
                             // becomes "template_install".
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// A value unknown to `leave` closes the window. These values run the base suite's test alone; the
// derived suite has its own list above.
INSTANTIATE_TEST_SUITE_P(Exits, DraftExitsProgramTest, ::testing::Values("grid row", "database list", "window close"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

}  // namespace
