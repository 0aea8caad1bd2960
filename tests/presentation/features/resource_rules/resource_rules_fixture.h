/*
 * Builds a small booking database for the resource rules tests and runs the page over it. SetUp()
 * makes the tables and a rule store; a test then adds rules and bookings, calls publish() to open
 * a session on the same database, and calls showPage(), which returns when the controller has
 * stopped loading or the wait has run out. Waiting pumps the Qt event loop on the test's own
 * thread. TearDown() goes page, rule store, session, base fixture, so nothing outlives what it
 * works on.
 */
#pragma once

#include "application/builder/builder_repo.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/repositories/meta_repo.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

// The visible top-level window of that name (a dialog), or null.
inline QWidget* shownDialog(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A closed dialog can stay in the list of top-level widgets until it is deleted, so the
        // name alone is not enough: it must also be visible.
        if (w->isVisible() && w->objectName() == QString::fromUtf8(name)) return w;
    }
    return nullptr;
}

// An encrypted database with the tables "booking" (Bookings: starts, ends,
// room_id looking up "room", qty) and "room" (Rooms: name, seats), published
// as the open database, and a rule store over it.
class ResourceRulesTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        BuilderRepo repo(exec());
        repo.createEntity(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("Bookings"), false);
        repo.createField(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("starts"),
                         QStringLiteral("Starts"), QStringLiteral("datetime"), 1, false, false);
        repo.createField(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("ends"),
                         QStringLiteral("Ends"), QStringLiteral("datetime"), 2, false, false);
        repo.createField(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("room_id"),
                         QStringLiteral("Room"), QStringLiteral("int"), 3, false, false);
        repo.createField(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("qty"),
                         QStringLiteral("Quantity"), QStringLiteral("int"), 4, false, false);
        repo.createEntity(QStringLiteral("room"), QStringLiteral("room"), QStringLiteral("Rooms"), false);
        repo.createField(QStringLiteral("room"), QStringLiteral("room"), QStringLiteral("name"), QStringLiteral("Name"),
                         QStringLiteral("text"), 1, false, false);
        repo.createField(QStringLiteral("room"), QStringLiteral("room"), QStringLiteral("seats"),
                         QStringLiteral("Seats"), QStringLiteral("int"), 2, false, false);
        // Makes the plain int field room_id a lookup into room, shown by the room's name. The
        // resource dialog test counts on it: choosing the table room there must lead to the field
        // room_id.
        repo.saveLookup(QStringLiteral("booking"), QStringLiteral("room_id"), QStringLiteral("room"),
                        QStringLiteral("name"));
        // Rooms 1 and 2 are the ids that book() can refer to; their seats stay null.
        exec().rawUpdate(QStringLiteral("INSERT INTO room (id, name) VALUES (1, 'Blue'), (2, 'Red')"));
        // Works on the fixture's own executor, so rules can be created before publish() opens a
        // session.
        rules = std::make_unique<ResourceRuleRepo>(exec());
    }
    void TearDown() override {
        // The page goes first: it was given the address of `sessions` and a callback that captures
        // this fixture. The short spin then lets events that are already queued run while the rest
        // still stands.
        m_page.reset();
        spinFor(10);
        rules.reset();
        closeSession();
        EncryptedDbTest::TearDown();
    }

    void publish() {
        // The path is the one the fixture writes to, so the page reads what exec() and `rules`
        // have stored. The session is also kept in m_session, because closeSession() needs it
        // after the provider has let go of it.
        m_session = std::make_shared<DbSession>(dbPath(), 1, dbHandle());
        sessions.set(m_session);
    }
    void closeSession() {
        if (m_session) {
            // The provider is emptied before the close starts, so nobody can fetch a closing
            // session from it. The close is waited for before the last reference here is dropped.
            // Without a published session, or on a second call, nothing happens.
            sessions.set(nullptr);
            waitForTask(m_session->close());
            m_session.reset();
        }
    }
    const std::shared_ptr<DbSession>& session() const { return m_session; }

    // A rule over bookings (end field "ends") with one room resource of
    // capacity 1.
    qint64 roomRule(const QString& name = QStringLiteral("Rooms"), bool enabled = true) {
        // The nullopt is the duration field: this rule takes the end of a booking from "ends". The
        // id returned to the caller is the rule's, not that of its resource.
        const qint64 id =
            rules->createRule(name, QStringLiteral("booking"), QStringLiteral("starts"), QStringLiteral("ends"),
                              std::nullopt, enabled, ResourceConflictPolicy::Blocking);
        ResourceRuleItemMeta item;
        item.ruleId = id;
        item.resourceEntityKey = QStringLiteral("room");
        item.resourceField = QStringLiteral("room_id");
        item.capacity = 1;
        rules->createRuleItem(item);
        return id;
    }
    void book(qint64 id, qint64 room, const char* starts, const char* ends) {
        // The values are bound in the order of the columns, so the room comes last although it is
        // the second parameter. The quantity stays null.
        exec().rawInsert(QStringLiteral("INSERT INTO booking (id, starts, ends, room_id) VALUES (?, ?, ?, ?)"),
                         {id, starts, ends, room});
    }
    qint64 count(const char* table) {
        // A table name cannot be bound as an SQL parameter, so it is joined into the text. A
        // result that is no integer gives -1, which no real count can equal.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).toInteger().value_or(-1);
    }

    // Runs the event loop until `done` holds or `ms` pass.
    static bool spinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
        QElapsedTimer clock;
        // The condition is tested before the clock, so one that already holds returns without
        // running the event loop. It is asked once more at the end, so a condition that comes true
        // in the last pass still counts.
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    static void spinFor(int ms) {
        QElapsedTimer clock;
        // Always runs for the full time. It serves checks that something does not happen, where
        // there is no condition to wait for.
        clock.start();
        while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The page over `sessions`, loaded, its navigation noted in `visited`.
    ResourceRulesPage& showPage() {
        ResourceRulesPage::Options options;
        options.sessions = &sessions;
        // Only notes the route, so a test can compare `visited` with the routes it expects.
        options.navigate = [this](const QString& to) { visited << to; };
        options.languageCode = [] { return QStringLiteral("en"); };
        // On a repeated call the new page is built first and the assignment then destroys the
        // earlier one.
        m_page = std::make_unique<ResourceRulesPage>(options);
        // Each page gets its own messenger, so snack() reads the newest page and not a message
        // left from the one before.
        m_messenger = new SnackBarMessenger(m_page.get(), nullptr);
        m_page->resize(1000, 700);
        m_page->show();
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. A page that
        // never finishes loading is recorded as a failure and still returned.
        EXPECT_TRUE(spinUntil([&] { return !m_page->controller().loading(); }));
        return *m_page;
    }
    // The text of the snack bar on screen, or the empty text.
    QString snack() const {
        SnackBarView* view = m_messenger ? m_messenger->current() : nullptr;
        return view ? view->bar().text : QString();
    }

    DbSessionProvider sessions;
    std::unique_ptr<ResourceRuleRepo> rules;
    QStringList visited;
    std::unique_ptr<ResourceRulesPage> m_page;
    SnackBarMessenger* m_messenger = nullptr;

private:
    std::shared_ptr<DbSession> m_session;
};
