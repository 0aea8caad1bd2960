/*
 * Builds a database of rooms and bookings with a known share of capacity conflicts, together with
 * the rules that detect them. The constructor writes the rows in one transaction, then creates the
 * rules, fills the registry and passes it on to have the booking indexes ensured. storeMeta is a
 * separate step, for callers that need the tables described in the database itself. The executor
 * works on the database, so it is released first at the end.
 */
#include "booking_fixture.h"

#include "application/builder/builder_repo.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "domain/meta/entity_meta.h"

#include <random>

namespace bench {

BookingFixture::BookingFixture(int bookings) {
    db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("bookings.bq")));
    exec = std::make_unique<Sqlite3Executor>(*db);
    exec->rawUpdate(QStringLiteral(
        "CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT, cap INTEGER);"
        "CREATE TABLE booking (id INTEGER PRIMARY KEY, room_id INTEGER, starts TEXT, ends TEXT, dur INTEGER, "
        "qty INTEGER, note TEXT);"));
    // One transaction for all rows; otherwise each insert would commit by itself.
    exec->rawUpdate(QStringLiteral("BEGIN;"));
    for (int r = 1; r <= kResources; ++r)
        exec->rawInsert(QStringLiteral("INSERT INTO room VALUES (?, ?, 2)"), {r, QStringLiteral("Room %1").arg(r)});
    // A fixed seed, and mt19937 has a sequence set by the C++ standard, so every run gets the same
    // conflicts.
    std::mt19937 random(7);
    const qint64 base = DateTimeValue::local(2024, 1, 1)->microsecondsSinceEpoch();
    // One hour in microseconds, the unit of `base` and `start`.
    constexpr qint64 hour = 3'600'000'000;
    int written = 0;
    // `i` counts time slots and `written` counts rows, and they drift apart when a booking is
    // doubled. For i = 250 the room is 1 + 50 = 51 and the slot is 2, so the booking starts four
    // hours after `base`.
    for (int i = 0; written < bookings; ++i) {
        const int room = 1 + i % kResources;
        const qint64 slot = i / kResources;
        qint64 start = base + slot * 2 * hour;
        // One roll decides both things: 1 to 99 only moves the booking, 0 moves and doubles it, so
        // a doubled booking is a moved one as well.
        const unsigned roll = random() % 1000;
        // Slot 3 normally runs from hour 6 to 7. Moved, it runs from 4:30 to 5:30 and shares half
        // an hour with slot 2, which runs from 4 to 5.
        if (roll < 100) start -= hour + hour / 2;  // overlaps the previous booking
        // Booked twice: with the previous booking three at once, one over
        // the room's capacity.
        const int copies = roll < 1 && written + 2 <= bookings ? 2 : 1;
        const DateTimeValue from = *DateTimeValue::fromMicrosecondsSinceEpoch(start, false);
        const DateTimeValue to = *DateTimeValue::fromMicrosecondsSinceEpoch(start + hour, false);
        for (int copy = 0; copy < copies; ++copy)
            exec->rawInsert(QStringLiteral("INSERT INTO booking (room_id, starts, ends, dur, qty, note) VALUES "
                                           "(?, ?, ?, 60, 1, 'booked')"),
                            {room, formatStorageDateTime(from), formatStorageDateTime(to)});
        // Doubling is allowed only when two rows still fit, so the total ends at exactly
        // `bookings`.
        written += copies;
    }
    exec->rawUpdate(QStringLiteral("COMMIT;"));
    ResourceRuleRepo rules(*exec);
    // This rule takes the interval from the two stored times and the limit from a fixed capacity
    // of 2.
    const qint64 ends = rules.createRule(QStringLiteral("Ends"), QStringLiteral("booking"), QStringLiteral("starts"),
                                         QStringLiteral("ends"), std::nullopt, true, ResourceConflictPolicy::Blocking);
    rules.createRuleItem({.ruleId = ends,
                          .resourceEntityKey = QStringLiteral("room"),
                          .resourceField = QStringLiteral("room_id"),
                          .capacity = 2});
    // The same intervals and limit by another route: `dur` is 60 for bookings that end an hour
    // after they start, the capacity comes from room.cap, which is 2 everywhere, and each booking
    // uses a `qty` of 1.
    const qint64 lengths =
        rules.createRule(QStringLiteral("Lengths"), QStringLiteral("booking"), QStringLiteral("starts"), std::nullopt,
                         QStringLiteral("dur"), true, ResourceConflictPolicy::Warning);
    rules.createRuleItem({.ruleId = lengths,
                          .resourceEntityKey = QStringLiteral("room"),
                          .resourceField = QStringLiteral("room_id"),
                          .capacityField = QStringLiteral("cap"),
                          .usageQuantityField = QStringLiteral("qty")});
    // Filled before the indexes are ensured, since that call is given the registry.
    for (const char* key : {"booking", "room"}) {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = e.keyField = QLatin1String(key);
        registry.insert(e.entityKey, e);
    }
    rules.ensureBookingIndexes(registry);
}

BookingFixture::~BookingFixture() {
    exec.reset();
    db->dispose();
}

// The metadata tables must exist before the builder writes to them, and the entities are created
// before the fields and the lookup that refer to them.
void BookingFixture::storeMeta() {
    MetaRepo(*exec).ensureSchema();
    MetaRepo(*exec).ensureAppMeta();
    BuilderRepo repo(*exec);
    struct Field {
        const char* entity;
        const char* name;
        const char* type;
    };
    repo.createEntity(QStringLiteral("booking"), QStringLiteral("booking"), QStringLiteral("Bookings"), false);
    repo.createEntity(QStringLiteral("room"), QStringLiteral("room"), QStringLiteral("Rooms"), false);
    const Field fields[] = {{"booking", "room_id", "int"},   {"booking", "starts", "datetime"},
                            {"booking", "ends", "datetime"}, {"booking", "dur", "int"},
                            {"booking", "qty", "int"},       {"booking", "note", "text"},
                            {"room", "name", "text"},        {"room", "cap", "int"}};
    // Runs on across both entities: booking's fields get 1 to 6 and room's get 7 and 8.
    qint64 order = 0;
    for (const Field& f : fields) {
        const QString entity = QLatin1String(f.entity);
        repo.createField(entity, entity, QLatin1String(f.name), QLatin1String(f.name), QLatin1String(f.type), ++order,
                         false, false);
    }
    // Makes room_id show the room's name instead of its number.
    repo.saveLookup(QStringLiteral("booking"), QStringLiteral("room_id"), QStringLiteral("room"),
                    QStringLiteral("name"));
}

}  // namespace bench
