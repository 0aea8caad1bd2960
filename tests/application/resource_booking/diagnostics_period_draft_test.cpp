/*
 * Checks how a chosen kind of period and a current day become the bounds and the label of a
 * diagnostics period. The bounds are half-open: the end is the midnight after the last day
 * included. Each case sets its own local zone, builds a draft, and compares the bounds as UTC
 * moments, which makes the changes to and from daylight saving visible. Two smaller tests cover
 * labels of incomplete custom periods and the way two picked days are kept in order.
 */
#include "application/resource_booking/diagnostics_period_draft.h"
#include "core/utils/scoped_local_zone.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

QDate d(int year, int month, int day) { return QDate(year, month, day); }

// The moment of a bound as UTC text, "-" for none.
std::string moment(const std::optional<DateTimeValue>& bound) {
    if (!bound) return "-";
    // The value counts microseconds while Qt takes milliseconds; without the division the moment
    // would be a thousand times too far from 1970.
    const qint64 ms = bound->microsecondsSinceEpoch() / 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// The custom days are invalid dates for the other kinds, and "-" as a bound means that the period
// is open on that side.
struct PeriodCase {
    const char* name;
    const char* zone;
    DiagnosticsPeriodKind kind;
    QDate today;
    QDate customFrom;
    QDate customTo;
    const char* from;  // UTC moments
    const char* to;
    const char* label;
};

// Weeks run from Monday to Monday: Sunday 10 March gives 4 to 11 March, and so does Monday 4
// March. Days must be counted by calendar, not in steps of 24 hours. In Jerusalem, six times 24
// hours before midnight on Sunday 31 March 2024 is 23:00 on Sunday the 24th, because the clocks
// changed on the Friday between; the right bound is Monday the 25th at 00:00, or 22:00 UTC the day
// before.
TEST(DiagnosticsPeriodDraftTest, BoundsAreLocalMidnightsByCalendarDate) {
    using K = DiagnosticsPeriodKind;
    const QDate none;
    const PeriodCase cases[] = {
        {"all", "UTC", K::all, d(2024, 3, 6), none, none, "-", "-", "All records"},
        {"today", "UTC", K::today, d(2024, 3, 6), none, none, "2024-03-06T00:00:00Z", "2024-03-07T00:00:00Z", "Today"},
        {"week on a Sunday", "UTC", K::week, d(2024, 3, 10), none, none, "2024-03-04T00:00:00Z", "2024-03-11T00:00:00Z",
         "Current week"},
        {"week on a Monday", "UTC", K::week, d(2024, 3, 4), none, none, "2024-03-04T00:00:00Z", "2024-03-11T00:00:00Z",
         "Current week"},
        {"December", "UTC", K::month, d(2024, 12, 17), none, none, "2024-12-01T00:00:00Z", "2025-01-01T00:00:00Z",
         "Current month"},
        {"custom 5 to 7 March", "UTC", K::custom, d(2024, 1, 1), d(2024, 3, 5), d(2024, 3, 7), "2024-03-05T00:00:00Z",
         "2024-03-08T00:00:00Z", "05.03.2024 - 07.03.2024"},
        // Daylight saving starts on Sunday 31 March 2024 in Berlin: that
        // day has 23 hours.
        {"spring change day, today", "Europe/Berlin", K::today, d(2024, 3, 31), none, none, "2024-03-30T23:00:00Z",
         "2024-03-31T22:00:00Z", "Today"},
        {"spring change day, week", "Europe/Berlin", K::week, d(2024, 3, 31), none, none, "2024-03-24T23:00:00Z",
         "2024-03-31T22:00:00Z", "Current week"},
        {"spring change day, custom", "Europe/Berlin", K::custom, d(2024, 3, 31), d(2024, 3, 29), d(2024, 3, 31),
         "2024-03-28T23:00:00Z", "2024-03-31T22:00:00Z", "29.03.2024 - 31.03.2024"},
        {"Sunday after the spring change, week", "Europe/Berlin", K::week, d(2024, 4, 7), none, none,
         "2024-03-31T22:00:00Z", "2024-04-07T22:00:00Z", "Current week"},
        // It ends on Sunday 27 October 2024: that day has 25 hours.
        {"autumn change day, today", "Europe/Berlin", K::today, d(2024, 10, 27), none, none, "2024-10-26T22:00:00Z",
         "2024-10-27T23:00:00Z", "Today"},
        {"autumn change day, week", "Europe/Berlin", K::week, d(2024, 10, 27), none, none, "2024-10-20T22:00:00Z",
         "2024-10-27T23:00:00Z", "Current week"},
        {"autumn change month", "Europe/Berlin", K::month, d(2024, 10, 3), none, none, "2024-09-30T22:00:00Z",
         "2024-10-31T23:00:00Z", "Current month"},
        // Jerusalem changes on a Friday: on the Sunday after, the Monday
        // of the week lies before the change.
        {"Sunday after a Friday change, week", "Asia/Jerusalem", K::week, d(2024, 3, 31), none, none,
         "2024-03-24T22:00:00Z", "2024-03-31T21:00:00Z", "Current week"},
    };
    for (const PeriodCase& c : cases) {
        // The zone must be set before the draft is built and hold until its bounds are read, since
        // both steps depend on local time.
        ScopedLocalZone zone(c.zone);
        const DiagnosticsPeriodDraft draft = DiagnosticsPeriodDraft::build(c.kind, c.today, c.customFrom, c.customTo);
        EXPECT_EQ(moment(draft.period.from), c.from) << c.name;
        EXPECT_EQ(moment(draft.period.to), c.to) << c.name;
        // Both bounds are local wall-clock midnights.
        for (const auto& bound : {draft.period.from, draft.period.to}) {
            if (!bound) continue;
            // The UTC comparison alone would also accept a bound kept in UTC; this one asks for a
            // local value as well.
            EXPECT_FALSE(bound->isUtc()) << c.name;
            EXPECT_EQ(bound->hour() * 60 + bound->minute(), 0) << c.name;
        }
        EXPECT_EQ(draft.label(), QString::fromUtf8(c.label)) << c.name;
        // The custom days are kept for a custom period alone; the invalid dates handed in for
        // other kinds must leave the field unset.
        EXPECT_EQ(draft.customFrom.has_value(), c.kind == K::custom) << c.name;
        if (c.kind == K::custom) {
            EXPECT_EQ(draft.customFrom, c.customFrom) << c.name;
            EXPECT_EQ(draft.customTo, c.customTo) << c.name;
        }
    }
}

TEST(DiagnosticsPeriodDraftTest, ACustomPeriodWithoutItsDaysIsNamedByItsKind) {
    DiagnosticsPeriodDraft draft;
    draft.kind = DiagnosticsPeriodKind::custom;
    // The last day is left out on purpose: one of the two days is not enough for a date range, so
    // the label falls back to the kind.
    draft.customFrom = d(2024, 3, 5);
    EXPECT_EQ(draft.label(), QStringLiteral("Custom period"));
    // Day and month are padded to two digits, but a year below 1000 is not padded to four.
    EXPECT_EQ(DiagnosticsPeriodDraft::formatDate(d(987, 1, 9)), QStringLiteral("09.01.987"));
}

// The day just picked wins. From 5 to 10 March, picking the 12th as first day moves the last day
// to the 12th too, and picking the 1st as last day moves the first day to the 1st, so the range
// never runs backwards and shrinks to one day instead.
TEST(DiagnosticsPeriodDraftTest, ACrossedPickMovesTheOtherEnd) {
    struct Case {
        const char* name;
        bool isFrom;
        QDate picked;
        QDate from, to;
    } cases[] = {
        {"first day inside", true, d(2024, 3, 6), d(2024, 3, 6), d(2024, 3, 10)},
        {"first day after the last", true, d(2024, 3, 12), d(2024, 3, 12), d(2024, 3, 12)},
        {"last day inside", false, d(2024, 3, 7), d(2024, 3, 5), d(2024, 3, 7)},
        {"last day before the first", false, d(2024, 3, 1), d(2024, 3, 1), d(2024, 3, 1)},
        {"equal days", false, d(2024, 3, 5), d(2024, 3, 5), d(2024, 3, 5)},
    };
    for (const Case& c : cases) {
        // Each case starts again from the same range, because pickCustomDay changes both days in
        // place.
        QDate from = d(2024, 3, 5);
        QDate to = d(2024, 3, 10);
        DiagnosticsPeriodDraft::pickCustomDay(c.isFrom, c.picked, from, to);
        EXPECT_EQ(from, c.from) << c.name;
        EXPECT_EQ(to, c.to) << c.name;
    }
}

}  // namespace
