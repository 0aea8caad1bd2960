#include "app_main_cloud_sync_fixture.h"

#include "application/resource_booking/resource_rule_repo.h"

#include <QTimer>

// Bookings made on two devices that overlap meet only in a sync; the program
// as main builds it against the loopback cloud says so in a note that names
// the bookings by their labels and stays until the user has looked at it,
// the later ones joining those not yet looked at.

namespace {

class BookingConflictsProgramTest : public AppMainCloudSyncTest {
protected:
    // Visits that book rooms (one visit per room at a time), with Anna's
    // check-up in the blue room from 10 to 11 stored on this device only.
    static void visits(Sqlite3Executor& exec) {
        MetaRepo(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral(
            "CREATE TABLE visit (id TEXT PRIMARY KEY, title TEXT, room_id INTEGER, starts_at TEXT, ends_at TEXT);"
            "CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO room VALUES (1, 'Blue'), (2, 'Red');"
            "INSERT INTO visit VALUES ('a1', 'Anna''s check-up', 1, '2024-03-05T10:00:00', '2024-03-05T11:00:00');"
            "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES "
            "('visit', 'visit', 'Visits', 'id', 'title'), ('room', 'room', 'Rooms', 'id', 'name');"
            "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES "
            "('visit', 'id', 'Id', 'text', 0), ('visit', 'title', 'Title', 'text', 1), "
            "('visit', 'room_id', 'Room', 'int', 2), ('visit', 'starts_at', 'Starts', 'datetime', 3), "
            "('visit', 'ends_at', 'Ends', 'datetime', 4), ('room', 'id', 'Id', 'int', 0), "
            "('room', 'name', 'Name', 'text', 1)"));
        ResourceRuleRepo rules(exec);
        ResourceRuleRepo::ItemFields room;
        room.ruleId = rules.createRule(QStringLiteral("One visit per room"), QStringLiteral("visit"),
                                       QStringLiteral("starts_at"), QStringLiteral("ends_at"), std::nullopt, true,
                                       ResourceConflictPolicy::Blocking);
        room.resourceEntityKey = QStringLiteral("room");
        room.resourceField = QStringLiteral("room_id");
        room.capacity = 1;
        rules.createRuleItem(room);
    }
    // A visit the other device booked, in the cloud.
    void otherBooks(const char* id, const char* title, const char* from, const char* to) {
        FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
        m_server.model().applyChange(
            cloud, 0, QStringLiteral("visit"), QString::fromLatin1(id), QStringLiteral("upsert"),
            {{"id", id}, {"title", title}, {"room_id", 1}, {"starts_at", from}, {"ends_at", to}});
    }
    // The notes of booking conflicts shown over the window.
    QList<SnackBarView*> conflictNotes() const {
        QList<SnackBarView*> out;
        for (SnackBarView* bar : m_view.findChildren<SnackBarView*>())
            if (bar->isVisible() && bar->bar().text.startsWith(QLatin1String("Bookings from another device")))
                out.append(bar);
        return out;
    }
    void syncNow() { m_session->cloudSync()->coordinator().requestSync(QStringLiteral("poll")); }
};

// The sync brings the other device's visit that overlaps this device's
// own. The note names both visits and the room by their labels (no record
// ids), has no time after which it goes, and takes a later conflict in
// beside the first; once the user closes it, it does not come back when the
// record screens show again.
TEST_F(BookingConflictsProgramTest, ConflictsFoundBySyncStayShownByTheirLabelsUntilLookedAt) {
    otherBooks("b1", "Boris' visit", "2024-03-05T10:30:00", "2024-03-05T11:30:00");
    openLinkedDatabase(visits);
    m_view.resize(1360, 860);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    Sqlite3Executor exec(*m_session->db());
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        return exec.rawQuery(QStringLiteral("SELECT COUNT(*) FROM visit")).front().at(0).toInteger() == 2;
    })) << "the other device's visit never arrived";

    ASSERT_TRUE(appMainSyncSpinUntil([&] { return conflictNotes().size() == 1; }))
        << "no note of the conflict; shown: " << qPrintable(snackTexts().join(QLatin1Char('\n')));
    SnackBarView* note = conflictNotes().front();
    const QString text = note->bar().text;
    EXPECT_TRUE(text.contains(QStringLiteral("“Boris' visit”")) && text.contains(QStringLiteral("“Anna's check-up”")) &&
                text.contains(QStringLiteral("Blue")))
        << qPrintable(text);
    EXPECT_FALSE(text.contains(QLatin1String("a1")) || text.contains(QLatin1String("b1"))) << qPrintable(text);
    for (QTimer* timer : note->findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << "the note goes by itself after " << timer->interval() << " ms";

    otherBooks("c1", "Cleo's visit", "2024-03-05T10:45:00", "2024-03-05T11:15:00");
    syncNow();
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        const QList<SnackBarView*> notes = conflictNotes();
        return notes.size() == 1 && notes.front()->bar().text.contains(QStringLiteral("“Cleo's visit”"));
    })) << "the later conflict was not shown; shown: " << qPrintable(snackTexts().join(QLatin1Char('\n')));
    note = conflictNotes().front();
    EXPECT_TRUE(note->bar().text.contains(QStringLiteral("“Boris' visit”"))) << "the first conflict went unseen";

    auto* close = note->findChild<QPushButton*>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Got it"));
    close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(conflictNotes().isEmpty());
    ASSERT_TRUE(showBuilder(*m_app, m_view));
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    EXPECT_TRUE(conflictNotes().isEmpty()) << "the note came back after it was closed";
}

}  // namespace
