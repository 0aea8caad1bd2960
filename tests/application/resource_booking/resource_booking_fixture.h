/*
 * Prepares a small booking database with matching metadata and gives tests short helpers to fill
 * it. SetUp creates the tables and a few resources, then the registry and the store. Rules and
 * their items are written through the store, while booking rows go in by plain SQL, past any
 * validation. SetUp leaves the rule tables uncreated, so a test can also examine a database that
 * lacks them.
 */
#pragma once

#include "application/resource_booking/resource_rule_repo.h"
#include "domain/meta/entity_meta.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

// An encrypted database with a booking table "booking" (id, room_id,
// desk_id, starts, ends, dur, qty) and the resource tables "room" and
// "desk" (id, name, cap), their entities in `registry`, and a rule store.
class ResourceBookingTest : public EncryptedDbTest {
protected:
    // The base class goes first because exec() is used right after it, and the store is built on
    // exec().
    void SetUp() override {
        EncryptedDbTest::SetUp();
        // Most columns have no declared type, so SQLite keeps a value in the form it was inserted:
        // the text "1,5" stays text and 90 stays a number. Tests rely on this to store odd times,
        // quantities and capacities.
        for (const char* sql : {
                 "CREATE TABLE booking (id INTEGER PRIMARY KEY, room_id, desk_id, starts, ends, dur, qty)",
                 "CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT, cap)",
                 "CREATE TABLE desk (id INTEGER PRIMARY KEY, name TEXT, cap)",
                 "INSERT INTO room VALUES (1, 'Blue', NULL), (2, 'Red', NULL)",
                 "INSERT INTO desk VALUES (1, 'One', NULL)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        registry.insert(QStringLiteral("booking"),
                        entity("booking", {"id", "room_id", "desk_id", "starts", "ends", "dur", "qty"}));
        registry.insert(QStringLiteral("room"), entity("room", {"id", "name", "cap"}));
        registry.insert(QStringLiteral("desk"), entity("desk", {"id", "name", "cap"}));
        store = std::make_unique<ResourceRuleRepo>(exec());
    }
    // The store was built on exec(), so it is released before the base class tears down.
    void TearDown() override {
        store.reset();
        EncryptedDbTest::TearDown();
    }

    // Key, table name and title are the same string, and a field's label equals its name. Field
    // types keep their default, so tests that depend on types need their own metadata.
    static EntityMeta entity(const char* key, std::initializer_list<const char*> fields) {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = QLatin1String(key);
        e.keyField = QStringLiteral("id");
        for (const char* name : fields) {
            FieldMeta f;
            f.name = f.label = QLatin1String(name);
            e.fields.append(f);
        }
        return e;
    }

    // The defaults describe a blocking rule from starts to ends without a duration. Tests override
    // single members with designated initializers, which must follow the declaration order here.
    struct RuleShape {
        std::optional<QString> end = QStringLiteral("ends");
        std::optional<QString> duration = std::nullopt;
        ResourceConflictPolicy policy = ResourceConflictPolicy::Blocking;
        QString name = QStringLiteral("Rooms");
        QString start = QStringLiteral("starts");
    };
    // The rule is tied to the booking entity; the returned id is what addItem needs.
    qint64 addRule(const RuleShape& shape) {
        return store->createRule(shape.name, QStringLiteral("booking"), shape.start, shape.end, shape.duration, true,
                                 shape.policy);
    }
    // An empty key or field falls back to room and room_id, so addItem(rule, {}) covers rooms. Any
    // ruleId already in the item is overwritten.
    qint64 addItem(qint64 ruleId, ResourceRuleRepo::ItemFields item) {
        item.ruleId = ruleId;
        if (item.resourceEntityKey.isEmpty()) item.resourceEntityKey = QStringLiteral("room");
        if (item.resourceField.isEmpty()) item.resourceField = QStringLiteral("room_id");
        return store->createRuleItem(item);
    }
    // id, room, start, end, duration, quantity.
    void book(qint64 id, SqlValue room, SqlValue start, SqlValue end, SqlValue duration = {}, SqlValue qty = {}) {
        // desk_id is not listed and stays NULL; omitted arguments are stored as NULL too, which
        // gives bookings without an end, duration or quantity.
        exec().rawInsert(
            QStringLiteral("INSERT INTO booking (id, room_id, starts, ends, dur, qty) VALUES (?, ?, ?, ?, ?, ?)"),
            {id, room, start, end, duration, qty});
    }
    // The id must have been booked before, as front() needs at least one row.
    SqlRow bookingRow(qint64 id) {
        return exec().rawQuery(QStringLiteral("SELECT * FROM booking WHERE id = ?"), {id}).front();
    }
    // Asks the schema table instead of the rule tables, so it works when they do not exist. One of
    // the two is enough for true.
    bool hasRuleTables() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('resource_rule', "
                                     "'resource_rule_item')")) != SqlValue(0);
    }

    MetaRegistry registry;
    std::unique_ptr<ResourceRuleRepo> store;
};
