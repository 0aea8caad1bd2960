/*
 * Opens a fresh encrypted database for a test, registers one table in it and shows the calendar
 * builder page over it in a real window. SetUp() prepares database, session and log; the test then
 * stores calendars through repo() or m_exec and calls showPage(), which builds a window, a
 * messenger and a page and waits for the first load. Page and test share one open database, so
 * rows written before showPage() are what the page loads. TearDown() takes the window away before
 * the database behind it.
 */
#pragma once

#include "application/builder/builder_repo.h"
#include "application/calendar/calendar_repo.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/when_modal.h"
#include "presentation/features/calendar_builder/calendar_builder_controller.h"
#include "presentation/features/calendar_builder/calendar_builder_page.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

// The calendar builder page over an encrypted database with the table
// visits (a start, an end, minutes, two flags, a client and notes), in a
// window with a logged snack bar messenger.
class CalendarBuilderFixture : public TempDirTest {
public:
    // Each step needs the one before: the executor works on the open database, the builder stores
    // the table in the schema MetaRepo ensures, and the session is handed the same database. The
    // running order gives the fields the places 0 to 6.
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("calendars.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        MetaRepo(*m_exec).ensureSchema();
        BuilderRepo repo(*m_exec);
        repo.createEntity(QStringLiteral("visits"), QStringLiteral("visits"), QStringLiteral("Visits"), false);
        const char* fields[][3] = {{"starts", "Starts", "datetime"},    {"ends", "Ends", "datetime"},
                                   {"minutes", "Minutes", "int"},       {"done", "Done", "bool"},
                                   {"all_day", "All day", "bool"},      {"client", "Client", "text"},
                                   {"notes", "Notes", "text_multiline"}};
        int order = 0;
        for (const auto& f : fields)
            repo.createField(QStringLiteral("visits"), QStringLiteral("visits"), QString::fromLatin1(f[0]),
                             QString::fromLatin1(f[1]), QString::fromLatin1(f[2]), order++, false, false);
        m_sessions.set(std::make_shared<DbSession>(path(QStringLiteral("calendars.bq")), 1, m_db));
        m_prefs.setBool(QStringLiteral("runtime_logging_enabled"), true);
        m_log = std::make_unique<SnackBarLog>(m_prefs, [this] { return dir().path(); });
    }
    // The window goes first because its page works on the session's database, then the executor,
    // which refers to *m_db. From then on m_page and m_messenger must not be used.
    void TearDown() override {
        m_window.reset();
        m_exec.reset();
        m_db->dispose();
    }

    // May be called repeatedly in a test: assigning m_window destroys the former window with its
    // page, so a reference from an earlier call is dead. The layout has no margins, so the page
    // gets the full width and a test picks the wide or narrow form by it.
    CalendarBuilderPage& showPage(int width = 1000, int height = 700) {
        m_window = std::make_unique<QWidget>();
        m_messenger = new SnackBarMessenger(m_window.get(), m_log.get());
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new CalendarBuilderPage({&m_sessions, [this](const QString& to) { m_visited << to; }}, m_window.get());
        layout->addWidget(m_page);
        m_window->resize(width, height);
        m_window->show();
        settle();
        settleIndexes();
        return *m_page;
    }
    // Waits until the index builds the page started have ended.
    void settleIndexes() {
        // Gives up after 5000 rounds of at least 2 ms, about 10 seconds, and then fails the test
        // instead of hanging. Without a page there is nothing to wait for.
        for (int i = 0; i < 5000 && m_page && m_page->controller().buildingIndexes(); ++i) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_FALSE(m_page && m_page->controller().buildingIndexes()) << "an index build did not end";
        settle();
    }
    // Lets queued work (the first load, deferred operations) run.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        // processEvents() outside a running event loop leaves objects passed to deleteLater()
        // alive, so their deletion is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Runs the page's deferred operations and the dialogs they open until
    // `done` holds.
    static void waitFor(const std::function<bool()>& done) {
        // Gives up silently after 400 rounds, about 0.8 seconds, so the caller has to check the
        // condition itself.
        for (int i = 0; i < 400 && !done(); ++i) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
    }

    template <typename W>
    W* find(const char* name) const {
        // EXPECT does not stop the test: a missing widget is reported by its name and null still
        // goes back to the caller.
        W* w = m_page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    CalendarRepo repo() { return CalendarRepo(*m_exec); }
    CalendarBuilderController& controller() { return m_page->controller(); }
    QStringList viewNames() {
        QStringList names;
        for (const CalendarViewMeta& view : controller().views()) names << view.name;
        return names;
    }
    std::optional<QString> selectedName() {
        const auto view = controller().selectedView();
        return view ? std::optional<QString>(view->name) : std::nullopt;
    }
    QString shownSnackBar() const {
        return m_messenger && m_messenger->current() ? m_messenger->current()->bar().text : QString();
    }
    QString loggedText() const {
        QFile file(m_log->filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    qint64 addSource(qint64 viewId, CalendarSourceMeta source) {
        CalendarRepo calendars = repo();
        return calendars.upsertCalendarSource(std::nullopt, viewId, source);
    }
    static CalendarSourceMeta source(const QString& entity = QStringLiteral("visits")) {
        CalendarSourceMeta s;
        s.entityKey = entity;
        s.startField = QStringLiteral("starts");
        s.titleTemplate = QStringLiteral("{{client}}");
        s.allDayField = CalendarSourceMeta::kTimedMarker;
        return s;
    }

    DbSessionProvider m_sessions;
    MemoryPreferenceStore m_prefs;
    std::unique_ptr<SnackBarLog> m_log;
    std::unique_ptr<Sqlite3Executor> m_exec;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<QWidget> m_window;
    SnackBarMessenger* m_messenger = nullptr;
    // Belongs to m_window and is replaced by each showPage(); a test that drops the window has to
    // null it, since settleIndexes() looks at it.
    CalendarBuilderPage* m_page = nullptr;
    QStringList m_visited;
};
