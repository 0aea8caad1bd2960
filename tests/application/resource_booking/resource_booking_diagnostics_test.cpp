/*
 * Checks the diagnostics that look through stored bookings for violations of the active resource
 * rules. Its yardstick is rowByRow, which runs the save check on one row after another and counts
 * in the same way; most tests compare the whole result with it, next to numbers worked out by
 * hand. Bookings and rules are written through the fixture's main connection, and the last test
 * runs the same diagnostics on a separate read connection. Dates, durations and quantities are
 * stored in many forms, since both ways must read each form alike.
 */
#include "application/resource_booking/resource_booking_diagnostics.h"

#include "application/resource_booking/resource_booking_table.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "data/db/record_reader.h"
#include "data/sqlite/sql_quote.h"
#include "support/coro_wait.h"
#include "resource_booking_fixture.h"

#include <QSet>

#include <random>

// Gives the tests the two sides of the comparison: diagnose for the code under test and rowByRow
// for the expected result. Both use the same registry, so an entity or formula added by a test
// counts for both.
class ResourceBookingDiagnosticsTest : public ResourceBookingTest {
protected:
    ResourceBookingDiagnosticsResult diagnose(const ResourceBookingDiagnosticsPeriod& period = {}) {
        return ResourceBookingValidationService(*store).diagnoseActiveRules(period, registry);
    }

    // The save check run on every row of every readable rule, one row at a
    // time: what the diagnostics must equal.
    ResourceBookingDiagnosticsResult rowByRow(const ResourceBookingDiagnosticsPeriod& period) {
        ResourceRuleRepo repo(exec());
        ResourceBookingDiagnosticsResult result;
        if (!repo.hasSchema()) return result;
        ResourceBookingValidationService service(repo);
        QSet<QString> seen;
        for (const ResourceRuleMeta& rule : repo.listRules(true)) {
            // Rules whose entity is unknown, or whose table lacks the key or the start column, are
            // left out before anything is counted, so checkedRules holds only rules whose rows
            // were gone through.
            if (!registry.contains(rule.entityKey)) continue;
            const EntityMeta& entity = registry[rule.entityKey];
            ResourceBookingTable table(exec(), entity);
            if (!table.hasKeyAnd(rule.startField)) continue;
            for (const SqlRow& row :
                 exec().rawQuery(QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity.tableName))) {
                // A row without a readable start belongs to no bounded period, but it is checked
                // when neither bound is set. The start may equal the lower bound and must lie
                // before the upper one, so periods that follow each other never share a row.
                if (period.from || period.to) {
                    const auto start = ResourceBookingValues::dateFromValue(row.value(rule.startField));
                    if (!start) continue;
                    if (period.from && start->microsecondsSinceEpoch() < period.from->microsecondsSinceEpoch())
                        continue;
                    if (period.to && start->microsecondsSinceEpoch() >= period.to->microsecondsSinceEpoch()) continue;
                }
                // The two skip counters exclude each other: a row with no resource counts as
                // without resource, whether or not its interval reads. A rule with no item whose
                // field name is usable raises neither counter.
                bool anySafe = false, hasResource = false;
                for (const ResourceRuleItemMeta& item : rule.items) {
                    if (!ResourceRuleRepo::isSafeIdent(item.resourceField)) continue;
                    anySafe = true;
                    if (!ResourceBookingValues::isMissing(row.value(item.resourceField))) hasResource = true;
                }
                const bool hasInterval = table.intervalForRule(rule, row).has_value();
                if (!hasResource && anySafe) ++result.skippedWithoutResource;
                if (hasResource && !hasInterval) ++result.skippedWithoutInterval;
                // The row's own id is passed along with its values, as for a saved record that is
                // checked again.
                for (const ResourceBookingViolation& v :
                     service.validateRecordChange(rule.entityKey, row, row.value(entity.primaryKey), registry)
                         .violations) {
                    // The set lives across all rules, but the key begins with the rule id, so the
                    // same clash under two rules is kept twice and only repeats within one rule
                    // are dropped.
                    if (seen.contains(ResourceBookingDiagnostics::diagnosticViolationKey(v))) continue;
                    seen.insert(ResourceBookingDiagnostics::diagnosticViolationKey(v));
                    result.violations.append(v);
                }
                // Counted for each rule, not for each distinct record: three bookings under two
                // rules give 6.
                ++result.checkedRecords;
            }
            ++result.checkedRules;
        }
        return result;
    }
};

TEST_F(ResourceBookingDiagnosticsTest, WithoutRuleTablesFindsNothingAndCreatesNothing) {
    // A booking exists, so the empty result comes from the missing rule tables and not from an
    // empty booking table.
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    EXPECT_EQ(diagnose(), ResourceBookingDiagnosticsResult{});
    EXPECT_FALSE(hasRuleTables());
}

// The bookings share room 1 from 10:30 to 11:00. Each one is reported in its own right with the
// other as its conflict, so one clash gives two violations.
TEST_F(ResourceBookingDiagnosticsTest, OverlappingBookingsNameEachOther) {
    addItem(addRule({}), {});
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    book(2, SqlValue(1), SqlValue("2024-05-06T10:30:00"), SqlValue("2024-05-06T11:30:00"));
    const ResourceBookingDiagnosticsResult result = diagnose();
    EXPECT_EQ(result.checkedRules, 1);
    EXPECT_EQ(result.checkedRecords, 2);
    ASSERT_EQ(result.violations.size(), 2);
    EXPECT_EQ(result.violations[0].recordId, SqlValue(1));
    EXPECT_EQ(result.violations[0].conflictingRecordIds, QList<SqlValue>{SqlValue(2)});
    EXPECT_EQ(result.violations[1].recordId, SqlValue(2));
    EXPECT_EQ(result.violations[1].conflictingRecordIds, QList<SqlValue>{SqlValue(1)});
    // The key joins the rule id, entity, record, resource field, resource value, start, end and
    // conflicting ids. Times are written with milliseconds, whatever the stored text looked like.
    EXPECT_EQ(ResourceBookingDiagnostics::diagnosticViolationKey(result.violations[0]),
              QStringLiteral("%1|booking|1|room_id|1|2024-05-06T10:00:00.000|2024-05-06T11:00:00.000|2")
                  .arg(result.violations[0].ruleId));
}

TEST_F(ResourceBookingDiagnosticsTest, TwoRulesOfOneEntityReportEachViolationOnce) {
    addItem(addRule({.name = QStringLiteral("A")}), {});
    addItem(addRule({.name = QStringLiteral("B")}), {});
    // This rule requires a desk, and no booking below has one. If it ran, it would add three
    // checked records and a violation for each of them.
    const qint64 off = addRule({.name = QStringLiteral("Off")});
    addItem(
        off,
        {.resourceEntityKey = QStringLiteral("desk"), .resourceField = QStringLiteral("desk_id"), .required = true});
    store->updateRule(off, QStringLiteral("Off"), QStringLiteral("booking"), QStringLiteral("starts"),
                      QStringLiteral("ends"), std::nullopt, false, ResourceConflictPolicy::Blocking);
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    book(2, SqlValue(1), SqlValue("2024-05-06T10:30:00"), SqlValue("2024-05-06T11:30:00"));
    // Same time as booking 2 but in room 2, so it is checked without being in conflict.
    book(3, SqlValue(2), SqlValue("2024-05-06T10:30:00"), SqlValue("2024-05-06T11:30:00"));
    const ResourceBookingDiagnosticsResult result = diagnose();
    EXPECT_EQ(result.checkedRules, 2);
    EXPECT_EQ(result.checkedRecords, 6);
    // Records 1 and 2 under each of the two rules; the disabled rule's
    // missing desks never show.
    EXPECT_EQ(result.violations.size(), 4);
    EXPECT_EQ(result, rowByRow({}));
}

// The room is optional and the desk required. The four bookings cover a start on the lower bound,
// a start on the upper bound, no times at all, and no resource at all.
TEST_F(ResourceBookingDiagnosticsTest, CountsAndPeriods) {
    const qint64 rule = addRule({});
    addItem(rule, {});
    addItem(
        rule,
        {.resourceEntityKey = QStringLiteral("desk"), .resourceField = QStringLiteral("desk_id"), .required = true});
    const DateTimeValue today = *DateTimeValue::local(2024, 5, 6);
    const DateTimeValue tomorrow = *DateTimeValue::local(2024, 5, 7);
    // A date without a time reads as midnight, so booking 1 starts exactly at the lower bound of
    // "today" and is in, while booking 2 starts exactly at the upper bound and is out.
    book(1, SqlValue(1), SqlValue("2024-05-06"), SqlValue("2024-05-06T01:00:00"));
    book(2, SqlValue(1), SqlValue("2024-05-07"), SqlValue("2024-05-07T01:00:00"));
    book(3, SqlValue(1), SqlValue(), SqlValue());
    book(4, SqlValue(), SqlValue("2024-05-06T09:00:00"), SqlValue("2024-05-06T10:00:00"));
    // Booking 4 keeps its empty desk, which breaks the required item, and as its room is empty too
    // it is the one counted as without resource.
    exec().rawUpdate(QStringLiteral("UPDATE booking SET desk_id = 1 WHERE id <> 4"));
    // Over all time, booking 3 has a room and a desk but no interval and is reported once for each
    // of these two items, while booking 4 is reported once for its missing desk: hence 3, 3, 4.
    // With a bound set, booking 3 drops out because it has no start.
    const struct {
        const char* name;
        ResourceBookingDiagnosticsPeriod period;
        qint64 checked, withoutInterval, withoutResource;
        QList<qint64> violatingRecords;
    } cases[] = {
        {"today", {today, tomorrow}, 2, 0, 1, {4}},
        {"all time", {}, 4, 1, 1, {3, 3, 4}},
        {"from tomorrow on", {tomorrow, std::nullopt}, 1, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResourceBookingDiagnosticsResult result = diagnose(c.period);
        EXPECT_EQ(result.checkedRules, 1);
        EXPECT_EQ(result.checkedRecords, c.checked);
        EXPECT_EQ(result.skippedWithoutInterval, c.withoutInterval);
        EXPECT_EQ(result.skippedWithoutResource, c.withoutResource);
        QList<qint64> records;
        for (const ResourceBookingViolation& v : result.violations) records << *v.recordId.asInteger();
        EXPECT_EQ(records, c.violatingRecords);
        EXPECT_EQ(result, rowByRow(c.period));
    }
}

// Generated bookings in every stored form under three rules of one entity
// (an end field with a fixed capacity and a required desk, a duration with
// quantities and a capacity field, a formula start): the sweep gives what
// checking every row on its own gives, counters, violations, order and
// all.
TEST_F(ResourceBookingDiagnosticsTest, TheSweepEqualsCheckingEveryRow) {
    // The bookings lie around the end of daylight saving in Berlin on 27 October 2024, so local
    // text and UTC moments change their distance in the middle of the data.
    ScopedLocalZone zone("Europe/Berlin");
    registry[QStringLiteral("booking")].formulas.insert(
        QStringLiteral("begins"), FormulaMeta{QStringLiteral("datetime({t}.\"starts\", '+5 minutes')"), {}, {}});
    const qint64 ends = addRule({.name = QStringLiteral("Ends")});
    addItem(ends, {.capacity = 2, .sortOrder = 1});
    addItem(ends, {.resourceEntityKey = QStringLiteral("desk"),
                   .resourceField = QStringLiteral("desk_id"),
                   .required = true,
                   .sortOrder = 2});
    const qint64 lengths = addRule({.end = std::nullopt,
                                    .duration = QStringLiteral("dur"),
                                    .policy = ResourceConflictPolicy::Warning,
                                    .name = QStringLiteral("lengths")});
    addItem(lengths,
            {.capacity = 3, .capacityField = QStringLiteral("cap"), .usageQuantityField = QStringLiteral("qty")});
    // The start is a formula and not a column of the table, so this rule is passed over by both
    // sides; the test below expects 2 checked rules out of 3.
    const qint64 formula = addRule({.name = QStringLiteral("Formula"), .start = QStringLiteral("begins")});
    addItem(formula, {.resourceEntityKey = QStringLiteral("desk"), .resourceField = QStringLiteral("desk_id")});
    // The capacities in the rooms are stored as number text, as text that is no number, and as an
    // integer, so that both sides must treat each of them alike.
    exec().rawUpdate(QStringLiteral("UPDATE room SET cap = '2' WHERE id = 1"));
    exec().rawUpdate(QStringLiteral("INSERT INTO room VALUES (3, 'Green', 'x'), (4, 'Grey', 1)"));

    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so every
    // run gets the same bookings and a failure can be repeated.
    std::mt19937 random(2024);
    const DateTimeValue base = *DateTimeValue::local(2024, 10, 25, 8);
    exec().rawUpdate(QStringLiteral("BEGIN;"));
    for (int id = 1; id <= 400; ++id) {
        // Starts fall on quarter hours: 384 steps of 15 minutes, from 0 to 5745 minutes after the
        // base, just under four days.
        const qint64 minutes = static_cast<qint64>(random() % (4 * 24 * 4)) * 15;
        const DateTimeValue start =
            *DateTimeValue::fromMicrosecondsSinceEpoch(base.microsecondsSinceEpoch() + minutes * 60'000'000, false);
        // Gives -30 to 180 minutes in steps of 30, so some bookings end before they start or at
        // the same moment.
        const qint64 length = static_cast<qint64>(random() % 8) * 30 - 30;
        const DateTimeValue end =
            *DateTimeValue::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch() + length * 60'000'000, false);
        // The hour that the autumn change repeats names two moments; the
        // check reads such a wall time as either, so the fixture has none.
        const auto unambiguous = [](const DateTimeValue& at) {
            return at.month() == 10 && at.day() == 27 && at.hour() == 2
                       ? *DateTimeValue::local(at.year(), at.month(), at.day(), 3, at.minute())
                       : at;
        };
        // Picks one of nine stored forms at random, separately for start and end, so one booking
        // can mix two forms. The last two are an empty value and text that is no date, which leave
        // some rows without an interval.
        const auto form = [&](const DateTimeValue& wall) -> SqlValue {
            const DateTimeValue at = unambiguous(wall);
            switch (random() % 9) {
            case 0: return SqlValue(formatStorageDateTime(at));
            case 1: return SqlValue(formatStorageDateTime(at.toUtc()) + QLatin1Char('Z'));
            // The offset is fixed at two hours although Berlin is at one hour after the change.
            // From then on the text names a moment one hour before the generated one, which does
            // no harm because both sides read the same text.
            case 2: return SqlValue(formatStorageDateTime(at.toUtc().toLocal()) + QStringLiteral("+02:00"));
            case 3: return SqlValue(at.microsecondsSinceEpoch() / 1000);
            // This form and the next drop the time of day, so the booking moves to midnight of its
            // day.
            case 4: return SqlValue(formatStorageDate(at));
            case 5: return SqlValue(formatDisplayDate(at).replace(QLatin1Char('-'), QLatin1Char('.')));
            case 6:
                return SqlValue(QStringLiteral(" ") +
                                formatStorageDateTime(at).replace(QLatin1Char('T'), QLatin1Char(' ')));
            case 7: return SqlValue();
            default: return SqlValue(QStringLiteral("soon"));
            }
        };
        // Besides plain numbers there are decimal texts with point and comma, an empty value, a
        // fraction, hexadecimal text and a negative length.
        const SqlValue durations[] = {SqlValue(60), SqlValue("90"), SqlValue("0.5"),  SqlValue("1,5"),
                                      SqlValue(),   SqlValue(45.7), SqlValue("0x3c"), SqlValue(-5)};
        const SqlValue quantities[] = {SqlValue(), SqlValue(1), SqlValue(2), SqlValue("1,5"), SqlValue(0)};
        // Room 1 appears as integer, real and text, and a lone blank stands beside the empty
        // value, so matching of resource ids and the test for a missing one are covered too.
        const SqlValue rooms[] = {SqlValue(1), SqlValue(2),   SqlValue(3),   SqlValue(4),
                                  SqlValue(),  SqlValue(" "), SqlValue(1.0), SqlValue("1")};
        // The values stand in a braced list, which C++ evaluates from left to right; in a plain
        // argument list the order of the random draws would be open and the data could differ
        // between compilers. About a third of the rows get no desk.
        exec().rawInsert(QStringLiteral("INSERT INTO booking VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         {id, rooms[random() % 8], random() % 3 ? SqlValue(1) : SqlValue(), form(start), form(end),
                          durations[random() % 8], quantities[random() % 5]});
    }
    exec().rawUpdate(QStringLiteral("COMMIT;"));
    store->ensureBookingIndexes(registry);

    // The second period covers two local days around the change, 49 hours in all.
    const ResourceBookingDiagnosticsPeriod periods[] = {
        {},
        {*DateTimeValue::local(2024, 10, 26), *DateTimeValue::local(2024, 10, 28)},
    };
    for (const ResourceBookingDiagnosticsPeriod& period : periods) {
        const ResourceBookingDiagnosticsResult swept = diagnose(period);
        const ResourceBookingDiagnosticsResult expected = rowByRow(period);
        // These lower limits keep the comparison from passing on two nearly empty results.
        EXPECT_GT(expected.violations.size(), 20);
        EXPECT_GT(expected.skippedWithoutInterval, 0);
        EXPECT_GT(expected.skippedWithoutResource, 0);
        EXPECT_EQ(swept.checkedRules, 2);
        EXPECT_EQ(swept, expected);
        // Runs after the full comparison and only helps to read a failure: it names the first
        // violation that differs and stops. If one list is merely longer than the other, nothing
        // is printed here.
        for (qsizetype i = 0; i < std::min(swept.violations.size(), expected.violations.size()); ++i) {
            if (swept.violations[i] == expected.violations[i]) continue;
            ADD_FAILURE() << "first difference at " << i << ": "
                          << ResourceBookingDiagnostics::diagnosticViolationKey(swept.violations[i]).toStdString()
                          << " against "
                          << ResourceBookingDiagnostics::diagnosticViolationKey(expected.violations[i]).toStdString();
            break;
        }
    }
}

// Booking A is stored in one form, booking B plainly, three days later on
// the same room: whether they overlap depends on how A's duration, dates or
// quantity read. B's save check (through the booking window), the save
// check of every row and the diagnostics must all read A the same way.
TEST_F(ResourceBookingDiagnosticsTest, SaveCheckDiagnosticsAndRowLoopAgreeOnEveryStoredForm) {
    ScopedLocalZone zone("Europe/Berlin");
    const QString nbsp = QString(QChar(0x00A0));
    // The moment of 1 January 2024, 10:00 in Berlin, in milliseconds, for the cases that store a
    // number in place of text.
    const qint64 startMs = DateTimeValue::local(2024, 1, 1, 10)->microsecondsSinceEpoch() / 1000;
    struct Case {
        const char* name;
        bool withEnd;  // the rule has the end field "ends" as well
        SqlValue start, end, duration, quantity;
        bool overlaps;
    };
    const SqlValue plainStart("2024-01-01T10:00:00");
    // 5000 minutes are 83 hours 20 minutes, so from 1 January 10:00 booking A lasts until 4
    // January 21:20, beyond the start of B at 10:00 that day. With 4000 minutes it ends at 04:40
    // and leaves B alone.
    const SqlValue minutes(5000);  // to 2024-01-04T13:20
    // An end that reads and lies after the start wins over the duration; otherwise the duration
    // decides. In the quantity cases A runs from 10:30 to 11:30 on B's day, so the times overlap
    // anyway and the result hangs on the quantity alone.
    const Case cases[] = {
        {"no-break space before the duration", false, plainStart, {}, SqlValue(nbsp + "5000"), {}, true},
        {"no-break space after the duration", false, plainStart, {}, SqlValue("5000" + nbsp), {}, true},
        {"em space", false, plainStart, {}, SqlValue(QString(QChar(0x2003)) + "5000"), {}, true},
        {"ideographic space", false, plainStart, {}, SqlValue(QString(QChar(0x3000)) + "5000"), {}, true},
        {"line separator", false, plainStart, {}, SqlValue(QString(QChar(0x2028)) + "5000"), {}, true},
        {"tab and blanks", false, plainStart, {}, SqlValue("\t 5000 "), {}, true},
        {"hexadecimal", false, plainStart, {}, SqlValue("0x1388"), {}, true},
        {"exponent", false, plainStart, {}, SqlValue("5e3"), {}, true},
        {"exponent with a sign", false, plainStart, {}, SqlValue("+0.5E+4"), {}, true},
        {"real", false, plainStart, {}, SqlValue(5000.9), {}, true},
        {"decimal comma", false, plainStart, {}, SqlValue("5000,5"), {}, false},
        {"words after the number", false, plainStart, {}, SqlValue("5000 min"), {}, false},
        {"too short", false, plainStart, {}, SqlValue("4000"), {}, false},
        {"start in milliseconds", false, SqlValue(startMs), {}, minutes, {}, true},
        {"start with an offset", false, SqlValue("2024-01-01T12:00:00+03:00"), {}, minutes, {}, true},
        {"start in UTC with milliseconds", false, SqlValue("2024-01-01T09:00:00.000Z"), {}, minutes, {}, true},
        {"start with a no-break space", false, SqlValue(nbsp + "2024-01-01T10:00:00"), {}, minutes, {}, true},
        {"start day first", false, SqlValue("01.01.2024"), {}, SqlValue(5000 + 600), {}, true},
        {"end that does not read, duration reaches", true, plainStart, SqlValue("2024-01-01_00:00"), minutes, {}, true},
        {"end before start, duration reaches", true, plainStart, SqlValue("2023-12-31T10:00:00"), minutes, {}, true},
        {"end in milliseconds", true, plainStart, SqlValue(startMs + 5000LL * 60'000), {}, {}, true},
        {"end with an offset", true, plainStart, SqlValue("2024-01-04T15:20:00+03:00"), {}, {}, true},
        {"end reads, duration ignored", true, plainStart, SqlValue("2024-01-02T10:00:00"), minutes, {}, false},
        {"quantity with a no-break space", false, SqlValue("2024-01-04T10:30:00"), {}, SqlValue(60),
         SqlValue(nbsp + "2"), true},
        {"quantity with a decimal comma", false, SqlValue("2024-01-04T10:30:00"), {}, SqlValue(60), SqlValue("1,5"),
         true},
        {"quantity in hexadecimal", false, SqlValue("2024-01-04T10:30:00"), {}, SqlValue(60), SqlValue("0x2"), true},
    };
    // Creates the rule tables up front, since the first pass of the loop already deletes from
    // them.
    store->ensureSchema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM booking"));
        exec().rawUpdate(QStringLiteral("DELETE FROM resource_rule_item"));
        exec().rawUpdate(QStringLiteral("DELETE FROM resource_rule"));
        // The duration field is set in every case; the end field is added only for cases that test
        // which of the two decides.
        const qint64 rule = addRule({.end = c.withEnd ? std::optional<QString>(QStringLiteral("ends")) : std::nullopt,
                                     .duration = QStringLiteral("dur")});
        // Capacity 2: B and A's units must exceed it together.
        addItem(rule, {.capacity = 2, .usageQuantityField = QStringLiteral("qty")});
        // Without a quantity of its own A uses 2 units, which with B's 1 makes 3 and exceeds the
        // capacity of 2. A quantity misread as 1 would make only 2 and hide the conflict.
        book(1, SqlValue(1), c.start, c.end, c.duration, c.quantity.isNull() ? SqlValue(2) : c.quantity);
        book(2, SqlValue(1), SqlValue("2024-01-04T10:00:00"), {}, SqlValue(60), SqlValue(1));
        // Called in every pass, after the rule exists, because the rule's fields change from case
        // to case.
        store->ensureBookingIndexes(registry);

        const ResourceBookingValidationResult saved =
            ResourceBookingValidationService(*store).validateRecordChange(QStringLiteral("booking"), bookingRow(2),
                                                                        SqlValue(2), registry);
        // Looks for A among the conflicts only, so a violation of B for another reason does not
        // count as an overlap.
        const bool found = std::any_of(saved.violations.cbegin(), saved.violations.cend(), [](const auto& v) {
            return v.conflictingRecordIds.contains(SqlValue(1));
        });
        EXPECT_EQ(found, c.overlaps) << "the save check of B";
        const ResourceBookingDiagnosticsResult swept = diagnose();
        EXPECT_EQ(swept, rowByRow({})) << "the diagnostics against the save check of every row";
        // Restricted to the violations of B, because an A whose duration does not read can be
        // reported itself for having no interval.
        const bool diagnosed = std::any_of(swept.violations.cbegin(), swept.violations.cend(), [](const auto& v) {
            return v.recordId == SqlValue(2) && v.conflictingRecordIds.contains(SqlValue(1));
        });
        EXPECT_EQ(diagnosed, c.overlaps) << "the diagnostics of B";
    }
}

// On the worker's read-only connection: the same result, the rule tables'
// missing columns added on the main connection first, and nothing created
// in a database without them.
TEST_F(ResourceBookingDiagnosticsTest, RunsOnTheReadConnection) {
    RecordReader reader(dbPath());
    const auto runOnReader = [&] {
        // The registry is copied into a shared constant object, so the run does not depend on the
        // fixture's own one. An error from the coroutine is thrown again here, before the value is
        // touched, and fails the test with its original message.
        CoroOutcome<ResourceBookingDiagnosticsResult> out = runToEnd(ResourceBookingDiagnostics::runOnReader(
            reader, exec(), {}, std::make_shared<const MetaRegistry>(registry)));
        if (out.error) std::rethrow_exception(out.error);
        return *out.value;
    };
    // First run, with no rule tables yet: the result is empty and the main connection must not
    // have created them on the way.
    EXPECT_EQ(runOnReader(), ResourceBookingDiagnosticsResult{});
    EXPECT_FALSE(hasRuleTables());

    // The item table is made without columns for a capacity field or a usage quantity field. The
    // rule's id is left to the database, and as the first row of a new table it gets 1, which the
    // item refers to; the defaults make the rule enabled and blocking.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE resource_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, entity_key TEXT NOT "
        "NULL, start_field TEXT NOT NULL, end_field TEXT, duration_field TEXT, status_field TEXT, filter_json TEXT, "
        "enabled INTEGER NOT NULL DEFAULT 1, conflict_policy TEXT NOT NULL DEFAULT 'blocking', created_at TEXT, "
        "updated_at TEXT);"
        "CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY AUTOINCREMENT, rule_id INTEGER NOT NULL, "
        "resource_entity_key TEXT NOT NULL, resource_field TEXT NOT NULL, required INTEGER NOT NULL DEFAULT 0, "
        "prevent_delete INTEGER NOT NULL DEFAULT 1, capacity INTEGER, sort_order INTEGER NOT NULL DEFAULT 0, "
        "created_at TEXT, updated_at TEXT);"
        "INSERT INTO resource_rule (name, entity_key, start_field, end_field) VALUES ('R', 'booking', 'starts', "
        "'ends');"
        "INSERT INTO resource_rule_item (rule_id, resource_entity_key, resource_field) VALUES (1, 'room', "
        "'room_id');"));
    book(1, SqlValue(1), SqlValue("2024-05-06T10:00:00"), SqlValue("2024-05-06T11:00:00"));
    book(2, SqlValue(1), SqlValue("2024-05-06T10:30:00"), SqlValue("2024-05-06T11:30:00"));
    // The run on the reader comes before rowByRow, so it has to cope with the tables as created
    // above and cannot lean on anything the row loop did to them.
    const ResourceBookingDiagnosticsResult onReader = runOnReader();
    EXPECT_EQ(onReader.violations.size(), 2);
    EXPECT_EQ(onReader, rowByRow({}));
    reader.closeNow();
}
