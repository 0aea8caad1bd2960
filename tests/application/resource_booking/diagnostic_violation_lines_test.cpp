/*
 * Checks how booking violations are turned into single lines of text for a diagnostics list. The
 * fixture prepares a registry, one rule with a room item and a desk item, and two bookings; each
 * test builds violations by hand, without running a check, and compares the lines made from them.
 * The registry decides which labels and key fields are shown, so tests change it before the
 * formatter is built. The cases go from complete data through missing rows and entities to a read
 * that fails.
 */
#include "application/calendar/record_display_resolver.h"
#include "application/resource_booking/diagnostic_violation_lines.h"
#include "core/utils/scoped_local_zone.h"
#include "resource_booking_fixture.h"

namespace {

// Violations of a rule over "booking" whose room field is a lookup into
// "room" (labelled by name) and whose desk field holds plain desk ids.
class DiagnosticViolationLinesTest : public ResourceBookingTest {
protected:
    // The base set-up comes first because it provides the registry and the store that are changed
    // here. The rules are listed only after both items are added, so that the list handed to the
    // formatter knows the resource entity behind room_id and desk_id.
    void SetUp() override {
        ResourceBookingTest::SetUp();
        EntityMeta& booking = registry[QStringLiteral("booking")];
        booking.fields[1].label = QStringLiteral("Room");
        LookupFieldMeta room;
        room.fieldName = QStringLiteral("room_id");
        room.lookupEntity = QStringLiteral("room");
        room.labelField = QStringLiteral("name");
        booking.lookups = {room};
        // With a key field other than the primary key, a desk is named by both: "One / 1" for the
        // desk with id 1.
        registry[QStringLiteral("desk")].keyField = QStringLiteral("name");
        ruleId = addRule({});
        ResourceRuleRepo::ItemFields desk;
        desk.resourceEntityKey = QStringLiteral("desk");
        desk.resourceField = QStringLiteral("desk_id");
        addItem(ruleId, {});
        addItem(ruleId, desk);
        rules = store->listRules();
        book(1, 1, "2024-03-05T14:07:00", "2024-03-05T15:00:00");
        book(2, 2, "2024-03-05T14:30:00", "2024-03-05T16:00:00");
    }

    // Fills in what the cases share. The interval and the conflicting records stay empty, which
    // the line shows as "-", and blocking keeps its default, which the expected lines show as
    // "blocking".
    ResourceBookingViolation violation(SqlValue recordId, const char* field, SqlValue value) {
        ResourceBookingViolation v;
        v.ruleId = ruleId;
        v.ruleName = QStringLiteral("Rooms");
        v.entityKey = QStringLiteral("booking");
        v.recordId = std::move(recordId);
        v.resourceField = QString::fromUtf8(field);
        v.resourceValue = std::move(value);
        return v;
    }

    // The formatter and the resolver are made anew for each line, so changes a test made to the
    // registry beforehand take effect.
    QString line(const ResourceBookingViolation& v) {
        DiagnosticViolationLines lines(exec(), registry, rules, QStringLiteral("en"));
        RecordDisplayResolver resolver(exec(), registry, QStringLiteral("en"));
        return lines.violationLine(resolver, v);
    }

    qint64 ruleId = 0;
    QList<ResourceRuleMeta> rules;
};

TEST_F(DiagnosticViolationLinesTest, EachKindOfViolationReadsAsOneLine) {
    // The expected interval depends on the zone: Moscow is three hours ahead of UTC, so the end
    // stored as 11:00Z is shown as 14:00, while the start without a suffix stays 14:07.
    ScopedLocalZone zone("Europe/Moscow");
    ResourceBookingViolation capacity = violation(1, "room_id", 1);
    capacity.start = QStringLiteral("2024-03-05T14:07:00.000");
    capacity.end = QStringLiteral("2024-03-05T11:00:00.000Z");
    capacity.conflictingRecordIds = {2, QStringLiteral("x7")};

    // An empty resource value stands for a missing resource and reads "-"; a violation that does
    // not block starts with "warning".
    ResourceBookingViolation missing = violation(2, "room_id", {});
    missing.blocking = false;

    ResourceBookingViolation withoutRecord = violation({}, "desk_id", 1);
    // Neither booking 99 nor room 7 exists, so the raw ids stand alone, without a name before them
    // or brackets around them.
    ResourceBookingViolation goneRows = violation(99, "room_id", 7);
    ResourceBookingViolation goneTable = violation(5, "room_id", 1);
    // Without the entity there is no field label and no lookup, so the field shows as room_id. The
    // room itself is still found through the rule's item, hence "1 (1)" and not "Blue (1)".
    goneTable.entityKey = QStringLiteral("gone");

    struct Case {
        const char* name;
        ResourceBookingViolation v;
        const char* expected;
    } cases[] = {
        // A lookup resource by its label; a key field equal to the primary
        // key shown once; UTC moments in local time.
        {"capacity", capacity,
         "blocking: Rooms | table=booking | record=1 (1) | field=Room | resource=Blue (1) | "
         "interval=05.03.2024 14:07 - 05.03.2024 14:00 | conflicts=2, x7"},
        {"missing resource", missing,
         "warning: Rooms | table=booking | record=2 (2) | field=Room | resource=- | interval=- | conflicts=-"},
        // The resource row named by key field and primary key.
        {"no record id", withoutRecord,
         "blocking: Rooms | table=booking | record=- | field=desk_id | resource=One / 1 (1) | interval=- | "
         "conflicts=-"},
        {"rows gone", goneRows,
         "blocking: Rooms | table=booking | record=99 | field=Room | resource=7 | interval=- | conflicts=-"},
        {"table gone", goneTable,
         "blocking: Rooms | table=gone | record=5 | field=room_id | resource=1 (1) | interval=- | conflicts=-"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.v), QString::fromUtf8(c.expected)) << c.name;
}

TEST_F(DiagnosticViolationLinesTest, UnsafeNamesShowRawIdsWithoutReading) {
    EntityMeta& booking = registry[QStringLiteral("booking")];
    // Neither name is a plain identifier. The ids then appear without the bracketed form that a
    // row found gives, "1" and not "1 (1)", and the line still names the table by its entity key.
    booking.tableName = QStringLiteral("booking\" WHERE 0 --");
    registry[QStringLiteral("room")].primaryKey = QStringLiteral("id; DROP");
    EXPECT_EQ(line(violation(1, "room_id", 1)),
              QStringLiteral("blocking: Rooms | table=booking | record=1 | field=Room | resource=1 | interval=- | "
                             "conflicts=-"));
}

TEST_F(DiagnosticViolationLinesTest, KeyFieldAndPrimaryKeyJoinedAndLinesCappedAt80) {
    // The key field is now itself a lookup, so the record is named by the room's label: "Blue",
    // then the primary key 1, then the raw id in brackets.
    registry[QStringLiteral("booking")].keyField = QStringLiteral("room_id");
    QList<ResourceBookingViolation> many;
    // One violation more than the limit, so the cut at 80 shows. Each line also carries the
    // violation it was made from.
    for (int i = 0; i < 81; ++i) many << violation(1, "room_id", 1);
    DiagnosticViolationLines lines(exec(), registry, rules, QStringLiteral("en"));
    const QList<DiagnosticViolationLine> shown = lines.violationLines(many);
    ASSERT_EQ(shown.size(), 80);
    EXPECT_TRUE(shown.first().text.contains(QStringLiteral("record=Blue / 1 (1)"))) << shown.first().text.toStdString();
    EXPECT_EQ(shown.last().violation, many.last());
}

TEST_F(DiagnosticViolationLinesTest, AFailingReadReachesTheCaller) {
    // A row that is gone falls back to the raw id, but a failing query must not: the exception has
    // to come through violationLines.
    exec().rawUpdate(QStringLiteral("DROP TABLE booking"));
    DiagnosticViolationLines lines(exec(), registry, rules, QStringLiteral("en"));
    EXPECT_ANY_THROW(lines.violationLines({violation(1, "room_id", 1)}));
}

}  // namespace
