#include "application/cloud/cloud_booking_conflicts.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "cloud_sync_pass_fixture.h"
#include "data/repositories/meta_repo.h"

namespace {

// Two devices on one cloud database, each with a table of visits that book
// rooms (one visit per room at a time, blocking) and the rooms' table.
class CloudBookingConflictsTest : public CloudSyncPassTest {
protected:
    std::unique_ptr<Peer> makeDevice(const QString& name) {
        // The record tables of the pass fixture carry a bare entity table;
        // this database has the program's own.
        std::unique_ptr<Peer> device = makePeer(name, {QStringLiteral("DROP TABLE meta_entity")});
        DbExecutor& db = *device->exec;
        MetaRepo(db).ensureSchema();
        db.rawUpdate(QStringLiteral(
            "CREATE TABLE visit (id TEXT PRIMARY KEY, title TEXT, room_id INTEGER, starts_at TEXT, ends_at TEXT)"));
        db.rawUpdate(QStringLiteral("CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT)"));
        db.rawUpdate(QStringLiteral("INSERT INTO room VALUES (1, 'Blue'), (2, 'Red')"));
        db.rawUpdate(QStringLiteral(
            "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES "
            "('visit', 'visit', 'Visits', 'id', 'title'), ('room', 'room', 'Rooms', 'id', 'name');"
            "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES "
            "('visit', 'id', 'Id', 'text', 0), ('visit', 'title', 'Title', 'text', 1), "
            "('visit', 'room_id', 'Room', 'int', 2), ('visit', 'starts_at', 'Starts', 'datetime', 3), "
            "('visit', 'ends_at', 'Ends', 'datetime', 4), ('room', 'id', 'Id', 'int', 0), "
            "('room', 'name', 'Name', 'text', 1)"));
        ResourceRuleRepo rules(db);
        ResourceRuleRepo::ItemFields room;
        room.ruleId = rules.createRule(QStringLiteral("One visit per room"), QStringLiteral("visit"),
                                       QStringLiteral("starts_at"), QStringLiteral("ends_at"), std::nullopt, true,
                                       ResourceConflictPolicy::Blocking);
        room.resourceEntityKey = QStringLiteral("room");
        room.resourceField = QStringLiteral("room_id");
        room.capacity = 1;
        rules.createRuleItem(room);
        return device;
    }
    // A visit stored offline as the record layer stores it: the row and its
    // change-log entry.
    static void book(Peer& device, const QString& id, const QString& title, qint64 room, const QString& from,
                     const QString& to) {
        SqlRow data;
        data.set(QStringLiteral("id"), SqlValue(id));
        data.set(QStringLiteral("title"), SqlValue(title));
        data.set(QStringLiteral("room_id"), SqlValue(room));
        data.set(QStringLiteral("starts_at"), SqlValue(from));
        data.set(QStringLiteral("ends_at"), SqlValue(to));
        device.exec->rawInsert(
            QStringLiteral("INSERT INTO visit (id, title, room_id, starts_at, ends_at) VALUES (?, ?, ?, ?, ?)"),
            {SqlValue(id), SqlValue(title), SqlValue(room), SqlValue(from), SqlValue(to)});
        device.log->insertChangeData(QStringLiteral("visit"), id, QStringLiteral("upsert"), data, data.keys(),
                                     nowIso());
    }
};

// Both devices book the blue room for overlapping hours while offline and
// then sync: each stores both visits (nothing refused them), and the pass
// that brought the other device's visit finds the conflict and words it by
// the visits' titles and the room's name.
TEST_F(CloudBookingConflictsTest, OverlappingBookingsFromTwoDevicesAreFoundAndNamedAfterTheSync) {
    std::unique_ptr<Peer> first = makeDevice(QStringLiteral("first"));
    std::unique_ptr<Peer> second = makeDevice(QStringLiteral("second"));
    book(*first, QStringLiteral("f1"), QStringLiteral("Anna's check-up"), 1, QStringLiteral("2024-03-05T10:00:00"),
         QStringLiteral("2024-03-05T11:00:00"));
    book(*first, QStringLiteral("f2"), QStringLiteral("Red room talk"), 2, QStringLiteral("2024-03-05T10:00:00"),
         QStringLiteral("2024-03-05T11:00:00"));
    book(*second, QStringLiteral("s1"), QStringLiteral("Boris' visit"), 1, QStringLiteral("2024-03-05T10:30:00"),
         QStringLiteral("2024-03-05T11:30:00"));

    ASSERT_TRUE(first->sync());
    EXPECT_TRUE(first->service->takeBookingConflicts().isEmpty()) << "nothing came in yet";
    ASSERT_TRUE(second->sync());
    ASSERT_TRUE(first->sync());
    for (Peer* device : {first.get(), second.get()})
        EXPECT_EQ(device->exec->rawQuery(QStringLiteral("SELECT id FROM visit")).size(), 3u) << "both visits kept";

    struct Case {
        const char* device;
        Peer* peer;
        const char* brought;
        const char* own;
    };
    for (const Case& c : {Case{"second", second.get(), "“Anna's check-up”", "“Boris' visit”"},
                          Case{"first", first.get(), "“Boris' visit”", "“Anna's check-up”"}}) {
        SCOPED_TRACE(c.device);
        const QStringList texts = CloudBookingConflicts::takeTexts(*c.peer->service, QStringLiteral("en"));
        ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
        const QString text = texts.first();
        // The visits by their titles, the room by its row's name.
        EXPECT_EQ(text, QString::fromUtf8(c.brought) + QStringLiteral(" in “Visits” and ") + QString::fromUtf8(c.own) +
                            QStringLiteral(" take “Blue / 1 (1)” at the same time (rule “One visit per room”)."));
        EXPECT_FALSE(text.contains(QStringLiteral("Red room talk"))) << "a visit that fits was named";
        EXPECT_TRUE(CloudBookingConflicts::takeTexts(*c.peer->service, QStringLiteral("en")).isEmpty())
            << "a conflict is said once";
    }
}

}  // namespace
