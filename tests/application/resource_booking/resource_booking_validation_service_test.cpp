/*
 * Stores rules and bookings, validates a candidate record against them and compares the reported
 * violations with a table of expectations. Each Case holds a rule, one item, the stored bookings
 * and the record, and run() resets the shared database before playing it. Violations are compared
 * by position, so their order is part of what is tested, as is the order of the conflicting ids.
 * Separate tests cover missing rule tables, unusable names and formulas, SQL errors and the count
 * of bookings that use a resource.
 */
#include "application/resource_booking/resource_booking_validation_service.h"

#include "core/utils/scoped_local_zone.h"
#include "resource_booking_fixture.h"

namespace {

// The kinds are this test's own classification; kindOf derives them from which parts of a
// violation are null.
enum class Kind { missingResource, noInterval, overCapacity };

// The defaults fit the usual case, a blocking violation on room_id, so {Kind::noInterval} alone is
// a full expectation.
struct Expected {
    Kind kind;
    QList<qint64> ids = {};
    bool blocking = true;
    QString field = QStringLiteral("room_id");
};

// The order of the checks matters: a violation for an empty resource may lack its times as well
// and must still count as missingResource. With a resource but no complete interval it is
// noInterval, and what remains is overCapacity.
Kind kindOf(const ResourceBookingViolation& v) {
    if (v.resourceValue.isNull()) return Kind::missingResource;
    if (v.start.isNull() || v.end.isNull()) return Kind::noInterval;
    return Kind::overCapacity;
}

// One row for book(). The room comes last and defaults to 1, the room that record() uses too, so
// stored bookings compete with the record unless a case says otherwise.
struct Stored {
    qint64 id;
    SqlValue start;
    SqlValue end;
    SqlValue duration = {};
    SqlValue qty = {};
    SqlValue room = SqlValue(1);
};

}  // namespace

class ResourceBookingValidationServiceTest : public ResourceBookingTest {
protected:
    struct Case {
        const char* name;
        RuleShape shape;
        ResourceRuleRepo::ItemFields item;
        std::vector<Stored> stored;
        SqlRow record;
        // Empty stands for a new record; a value makes the validation treat the record as that
        // stored row.
        std::optional<qint64> recordId;
        std::vector<Expected> expected;
        // Null leaves the cap column NULL. A text is stored as it is, which lets a case try "0" or
        // "lots" as a capacity.
        const char* roomCapacity = nullptr;
        // Adds a second, required item on desk_id, which record() never fills.
        bool deskRequired = false;
    };

    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        // The clean-up below deletes from the rule tables, which fails if they do not exist yet.
        store->ensureSchema();
        // The cases share one database, so rows and capacities of the previous case must go;
        // otherwise its bookings or its rule would add violations. The room and desk rows
        // themselves stay.
        exec().rawUpdate(
            QStringLiteral("DELETE FROM booking; DELETE FROM resource_rule_item; DELETE FROM resource_rule;"
                           " UPDATE room SET cap = NULL;"));
        const qint64 rule = addRule(c.shape);
        addItem(rule, c.item);
        // The sort order of -1 puts the desk item ahead of the room item, so its violation is
        // expected first.
        if (c.deskRequired)
            addItem(rule, {.resourceEntityKey = QStringLiteral("desk"),
                           .resourceField = QStringLiteral("desk_id"),
                           .required = true,
                           .sortOrder = -1});
        // Sets the capacity on both rooms, so it applies whichever room the case uses.
        if (c.roomCapacity)
            exec().rawUpdate(QStringLiteral("UPDATE room SET cap = ?"), {QString::fromUtf8(c.roomCapacity)});
        for (const Stored& s : c.stored) book(s.id, s.room, s.start, s.end, s.duration, s.qty);
        ResourceBookingValidationService service(*store);
        const std::optional<SqlValue> id = c.recordId ? std::optional<SqlValue>(SqlValue(*c.recordId)) : std::nullopt;
        const ResourceBookingValidationResult result =
            service.validateRecordChange(QStringLiteral("booking"), c.record, id, registry);
        // An assertion rather than an expectation, because the loop below indexes violations by
        // the expected count. A failure leaves only this run, and the remaining cases still
        // execute.
        ASSERT_EQ(result.violations.size(), static_cast<qsizetype>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const ResourceBookingViolation& v = result.violations[static_cast<qsizetype>(i)];
            const Expected& e = c.expected[i];
            EXPECT_EQ(kindOf(v), e.kind) << i;
            EXPECT_EQ(v.blocking, e.blocking) << i;
            EXPECT_EQ(v.resourceField, e.field) << i;
            EXPECT_EQ(v.ruleId, rule);
            // A new record has no id to report, so the violation must carry a null value.
            EXPECT_EQ(v.recordId, id ? *id : SqlValue());
            QList<qint64> ids;
            // Dereferencing needs an integer id; booking.id is an INTEGER PRIMARY KEY, so the
            // conflicts have one.
            for (const SqlValue& conflict : v.conflictingRecordIds) ids << *conflict.asInteger();
            EXPECT_EQ(ids, e.ids) << i;
        }
    }

    // All five keys are always present, with null values for omitted arguments. The id is left out
    // because validateRecordChange takes it separately, and desk_id is left out so that a required
    // desk is missing.
    static SqlRow record(SqlValue start, SqlValue end, SqlValue duration = {}, SqlValue qty = {},
                         SqlValue room = SqlValue(1)) {
        return SqlRow{{QStringLiteral("room_id"), room},
                      {QStringLiteral("starts"), start},
                      {QStringLiteral("ends"), end},
                      {QStringLiteral("dur"), duration},
                      {QStringLiteral("qty"), qty}};
    }
};

// Most cases differ from the plain rule in one point. Intervals are half open: a booking from
// 10:00 to 11:00 does not meet one starting at 11:00, but does meet one starting at 10:59.
TEST_F(ResourceBookingValidationServiceTest, ChecksARecordAgainstTheRulesOfItsEntity) {
    const SqlValue t10("2024-05-06T10:00:00"), t1030("2024-05-06T10:30:00"), t11("2024-05-06T11:00:00"),
        t1059("2024-05-06T10:59:00"), t1130("2024-05-06T11:30:00"), t12("2024-05-06T12:00:00");
    // Without an end field the duration alone sets the end. From 10:00, 90 minutes reach 11:30 and
    // meet a booking at 11:15. The text "1.9" counts as one minute and ends at 10:01, just
    // touching the next booking, while "0.5", "-5" and "1,5" give no interval.
    const RuleShape withDuration{.end = std::nullopt, .duration = QStringLiteral("dur")};
    // With both fields set, an end equal to the start gives way to the duration: 10:30 plus 15
    // minutes ends at 10:45 and meets the booking from 10:00 to 11:00. Without a duration the
    // interval is missing.
    const RuleShape endAndDuration{.duration = QStringLiteral("dur")};
    // Quantities are rounded up and count at least 1, and unlike durations they accept a decimal
    // comma. Beside a stored 1, "1,5" counts 2 and makes 3, over the capacity of 2; "0" counts 1
    // and makes 2, which fits. A quantity of 2.1 counts 3 and exceeds the capacity with no other
    // booking, so its conflict list is empty.
    const ResourceRuleRepo::ItemFields quantity{.capacity = 2, .usageQuantityField = QStringLiteral("qty")};
    // The fixed 5 applies when the resource's own cap is no usable positive number. Three stored
    // bookings plus the record make 4, which is over a cap of "3" but within the 5 kept for "0"
    // and "lots".
    const ResourceRuleRepo::ItemFields capacityField{.capacity = 5, .capacityField = QStringLiteral("cap")};
    const std::vector<Stored> oneAtTen{{1, t10, t11}};
    const std::vector<Stored> threeAtTen{{1, t10, t11}, {2, t10, t11}, {3, t10, t11}};
    // In the peak case with capacity 2, bookings 1 and 3 overlap the record together from 10:30 to
    // 11:00, which makes 3. The conflicts are listed by start time, 10:00, 10:30 and 11:00, hence
    // the ids 1, 3, 2. A room of blanks counts as empty, so it gives no violation when the room is
    // not required.
    const Case cases[] = {
        {"touching bookings do not meet", {}, {}, oneAtTen, record(t11, t12), std::nullopt, {}},
        {"one minute over", {}, {}, oneAtTen, record(t1059, t12), std::nullopt, {{Kind::overCapacity, {1}}}},
        {"end equal to start: the duration decides",
         endAndDuration,
         {},
         oneAtTen,
         record(t1030, t1030, SqlValue(15)),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
        {"end equal to start and no duration",
         endAndDuration,
         {},
         oneAtTen,
         record(t1030, t1030),
         std::nullopt,
         {{Kind::noInterval}}},
        {"duration text 0.5",
         withDuration,
         {},
         {},
         record(t10, {}, SqlValue("0.5")),
         std::nullopt,
         {{Kind::noInterval}}},
        {"duration text -5", withDuration, {}, {}, record(t10, {}, SqlValue("-5")), std::nullopt, {{Kind::noInterval}}},
        {"duration with a decimal comma",
         withDuration,
         {},
         {},
         record(t10, {}, SqlValue("1,5")),
         std::nullopt,
         {{Kind::noInterval}}},
        {"duration 90 reaches the next booking",
         withDuration,
         {},
         {{1, SqlValue("2024-05-06T11:15:00"), {}, SqlValue(30)}},
         record(t10, {}, SqlValue(90)),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
        {"duration text 1.9 is one minute",
         withDuration,
         {},
         {{1, SqlValue("2024-05-06T10:01:00"), {}, SqlValue(30)}},
         record(t10, {}, SqlValue("1.9")),
         std::nullopt,
         {}},
        {"quantity 1,5 counts 2",
         {},
         quantity,
         {{1, t10, t11, {}, SqlValue(1)}},
         record(t10, t11, {}, SqlValue("1,5")),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
        {"quantity 0 counts 1",
         {},
         quantity,
         {{1, t10, t11, {}, SqlValue(1)}},
         record(t10, t11, {}, SqlValue("0")),
         std::nullopt,
         {}},
        {"quantity that is no number counts 1",
         {},
         quantity,
         {{1, t10, t11, {}, SqlValue(1)}},
         record(t10, t11, {}, SqlValue("many")),
         std::nullopt,
         {}},
        {"quantity 2.1 counts 3 even alone",
         {},
         quantity,
         {},
         record(t10, t11, {}, SqlValue(2.1)),
         std::nullopt,
         {{Kind::overCapacity}}},
        {"others' quantity below 1 counts 1",
         {},
         quantity,
         {{1, t10, t11, {}, SqlValue(0)}, {2, t10, t11, {}, SqlValue(-3)}},
         record(t10, t11, {}, SqlValue(1)),
         std::nullopt,
         {{Kind::overCapacity, {1, 2}}}},
        {"capacity 0 without a field is 1",
         {},
         {.capacity = 0},
         oneAtTen,
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
        {"capacity field text 3 wins over 5",
         {},
         capacityField,
         threeAtTen,
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1, 2, 3}}},
         "3"},
        {"capacity field 0 keeps the fixed 5", {}, capacityField, threeAtTen, record(t10, t11), std::nullopt, {}, "0"},
        {"capacity field that is no number keeps 5",
         {},
         capacityField,
         threeAtTen,
         record(t10, t11),
         std::nullopt,
         {},
         "lots"},
        {"policy allow warns",
         {.policy = ResourceConflictPolicy::Allow},
         {},
         oneAtTen,
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1}, false}}},
        {"policy warning warns",
         {.policy = ResourceConflictPolicy::Warning},
         {},
         oneAtTen,
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1}, false}}},
        {"required empty beside a filled one without interval",
         {},
         {},
         {},
         record({}, {}),
         std::nullopt,
         {{Kind::missingResource, {}, true, QStringLiteral("desk_id")}, {Kind::noInterval}},
         nullptr,
         true},
        {"nothing filled, nothing required",
         {},
         {},
         oneAtTen,
         record({}, {}, {}, {}, SqlValue("  ")),
         std::nullopt,
         {}},
        {"own stored row never compared", {}, {}, oneAtTen, record(t10, t11), 1, {}},
        {"a new record meets every stored booking",
         {},
         {},
         oneAtTen,
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
        {"another resource does not count",
         {},
         {},
         {{1, t10, t11, {}, {}, SqlValue(2)}},
         record(t10, t11),
         std::nullopt,
         {}},
        {"stored forms of other kinds are read",
         {},
         {},
         {{1, SqlValue("06.05.2024"), SqlValue("2024-05-07")}, {2, SqlValue(" 2024-05-06 10:15 "), t11}},
         record(t10, t11),
         std::nullopt,
         {{Kind::overCapacity, {1, 2}}}},
        // Two bookings that never meet fit a capacity of 2 beside a third
        // that meets each of them; a fourth at the same time does not.
        {"peak, not the sum", {}, {.capacity = 2}, {{1, t10, t11}, {2, t11, t12}}, record(t10, t12), std::nullopt, {}},
        {"peak reached",
         {},
         {.capacity = 2},
         {{1, t10, t11}, {2, t11, t12}, {3, t1030, t1130}},
         record(t10, t12),
         std::nullopt,
         {{Kind::overCapacity, {1, 3, 2}}}},
    };
    for (const Case& c : cases) run(c);
}

// A duration is elapsed time: across the autumn change in Berlin two hours
// after 01:30 local summer time is 01:30 UTC, not 03:30 local winter time.
// A booking that started long before the record and still runs meets it;
// those that ended before do not; with the booking indexes in place too.
TEST_F(ResourceBookingValidationServiceTest, LongBookingsStartedLongBeforeStillMeetTheRecord) {
    // The record runs from 10:00 to 11:00 on 20 March. Booking 1 spans it from January to June and
    // booking 3 ends at 10:30 that day, so both conflict; booking 2 was over on 1 March.
    const Case cases[] = {
        {"a half-year booking around the record",
         {},
         {},
         {{1, SqlValue("2024-01-01T08:00:00"), SqlValue("2024-06-30T18:00:00")},
          {2, SqlValue("2024-03-01T09:00:00"), SqlValue("2024-03-01T10:00:00")},
          {3, SqlValue("2024-03-19T09:00:00"), SqlValue("2024-03-20T10:30:00")}},
         record(SqlValue("2024-03-20T10:00:00"), SqlValue("2024-03-20T11:00:00")),
         std::nullopt,
         {{Kind::overCapacity, {1, 3}}}},
        {"a booking that ended the day before",
         {},
         {},
         {{1, SqlValue("2024-01-01T08:00:00"), SqlValue("2024-03-19T18:00:00")}},
         record(SqlValue("2024-03-20T10:00:00"), SqlValue("2024-03-20T11:00:00")),
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) run(c);
    // The second pass expects the same results with the indexes in place, so a conflict must not
    // depend on whether they exist. The clean-up in run() deletes rows and leaves indexes alone.
    store->ensureSchema();
    // Stored before the index call so that there is a rule with an item naming the booking
    // columns.
    addItem(addRule({}), {});
    store->ensureBookingIndexes(registry);
    for (const Case& c : cases) run(c);
}

TEST_F(ResourceBookingValidationServiceTest, DurationsAreElapsedTimeAcrossADaylightSavingChange) {
    // The record's times carry no offset and are read in the local zone, so the zone has to be
    // fixed for the results to be the same on any machine. It must stay in scope while the cases
    // run.
    ScopedLocalZone zone("Europe/Berlin");
    const RuleShape withDuration{.end = std::nullopt, .duration = QStringLiteral("dur")};
    // 01:30 is still summer time, 23:30 UTC the day before, and 120 minutes later it is 01:30 UTC.
    // The first booking starts at 02:00 UTC and is free of it; the second starts at 01:15 UTC and
    // conflicts. Adding two hours to the wall clock would end at 03:30 winter time, 02:30 UTC, and
    // wrongly hit the first booking too.
    const Case cases[] = {
        {"an offset booking after the elapsed end",
         withDuration,
         {},
         {{1, SqlValue("2024-10-27T03:00:00+01:00"), {}, SqlValue(60)}},
         record(SqlValue("2024-10-27T01:30:00"), {}, SqlValue(120)),
         std::nullopt,
         {}},
        {"an offset booking before it",
         withDuration,
         {},
         {{1, SqlValue("2024-10-27T02:15:00+01:00"), {}, SqlValue(60)}},
         record(SqlValue("2024-10-27T01:30:00"), {}, SqlValue(120)),
         std::nullopt,
         {{Kind::overCapacity, {1}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST_F(ResourceBookingValidationServiceTest, ChecksNothingAndCreatesNothingWithoutRuleTables) {
    // The stored row is also the record being checked, passed as new, so a room rule would report
    // a conflict. The empty result therefore comes from the absent rules.
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    ResourceBookingValidationService service(*store);
    EXPECT_FALSE(
        service.validateRecordChange(QStringLiteral("booking"), bookingRow(1), std::nullopt, registry).hasViolations());
    EXPECT_TRUE(service.findResourceDeleteBlockers(registry, QStringLiteral("room"), SqlValue(1)).isEmpty());
    // Both calls above only read, and reading must not create the rule tables as a side effect.
    EXPECT_FALSE(hasRuleTables());
}

TEST_F(ResourceBookingValidationServiceTest, PassesSilentlyWhereItCannotWorkSafely) {
    const SqlRow values = record(SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    // Same room and hour as the record, so a rule that could be applied would report a violation.
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    const qint64 rule = addRule({});
    // The name with a space is no field of booking, so the item cannot be applied and is expected
    // to stay silent.
    addItem(rule, {.resourceField = QStringLiteral("room id")});
    ResourceBookingValidationService service(*store);
    EXPECT_FALSE(
        service.validateRecordChange(QStringLiteral("booking"), values, std::nullopt, registry).hasViolations());
    EXPECT_FALSE(
        service.validateRecordChange(QStringLiteral("unknown"), values, std::nullopt, registry).hasViolations());

    // A start that is no column finds no other booking; an unknown entity
    // is not checked at all.
    const qint64 formula = addRule({.name = QStringLiteral("Formula"), .start = QStringLiteral("begins")});
    addItem(formula, {});
    // The formula supplies the record's start from its starts value. Without that the record would
    // have no interval and the list below would hold a violation instead of being empty.
    registry[QStringLiteral("booking")].formulas.insert(QStringLiteral("begins"),
                                                        FormulaMeta{QStringLiteral("{t}.\"starts\""), {}, {}});
    const ResourceBookingValidationResult result =
        service.validateRecordChange(QStringLiteral("booking"), values, std::nullopt, registry);
    EXPECT_TRUE(result.violations.isEmpty());
    // A failing formula falls back to the plain value of its name.
    registry[QStringLiteral("booking")].formulas[QStringLiteral("begins")].selectExpr = QStringLiteral("no_such(1)");
    SqlRow withPlain = values;
    // Text that cannot be read as a time. The missing interval expected below shows that this
    // plain value was used once the formula failed.
    withPlain.set(QStringLiteral("begins"), SqlValue("nonsense"));
    EXPECT_EQ(
        service.validateRecordChange(QStringLiteral("booking"), withPlain, std::nullopt, registry).violations.size(),
        1);  // no interval under the formula rule
}

TEST_F(ResourceBookingValidationServiceTest, SqlErrorsReachTheCaller) {
    const qint64 rule = addRule({});
    addItem(rule, {});
    // Written past the store, to put a text where a number is needed. The error must come through,
    // since an empty result would look like a free resource.
    exec().rawUpdate(QStringLiteral("UPDATE resource_rule_item SET capacity = 'two'"));
    ResourceBookingValidationService service(*store);
    EXPECT_ANY_THROW(service.validateRecordChange(
        QStringLiteral("booking"), record(SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00")),
        std::nullopt, registry));
}

TEST_F(ResourceBookingValidationServiceTest, DeleteBlockersCountTheBookingsOfAResource) {
    const qint64 rule = addRule({});
    addItem(rule, {});
    // Neither booking has an end, so they form no interval under this rule, yet both still refer
    // to room 1 and are counted.
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), {});
    book(2, SqlValue(1), SqlValue("2024-05-07T10:00:00"), {});
    ResourceBookingValidationService service(*store);
    // The bookings are summed up in one entry for the table and field, with their number, rather
    // than one entry per booking.
    EXPECT_EQ(service.findResourceDeleteBlockers(registry, QStringLiteral("room"), SqlValue(1)),
              (QList<ResourceUsageRef>{{QStringLiteral("booking"), QStringLiteral("room_id"), 2}}));
}
