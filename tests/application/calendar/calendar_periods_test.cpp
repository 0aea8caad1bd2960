/*
 * Tests the date arithmetic of the calendar: reading clock texts, finding the operating hours of a
 * day, widening a range to whole dates, and picking the events that overlap a range. The clock
 * texts of a view become a time range for one day, and the event filters work on ranges of that
 * kind. Two kinds of step are kept apart: calendar days keep the wall clock time, while elapsed
 * minutes count real time. They part where the clocks change, so the tests concerned set the zone
 * to Berlin before building any dates.
 */
#include "application/calendar/calendar_periods.h"

#include "core/utils/scoped_local_zone.h"
#include "domain/meta/calendar_meta.h"

#include <gtest/gtest.h>

namespace {

// Builds the value in the local zone, so a test that sets a zone has to do so before its first
// call.
DateTimeValue at(int year, int month, int day, int hour = 0, int minute = 0) {
    return *DateTimeValue::local(year, month, day, hour, minute);
}

// Fills just the start, end and title; the filter tests tell events apart by their titles.
CalendarEventProjection event(const DateTimeValue& start, const DateTimeValue& end, const char* title = "") {
    CalendarEventProjection e;
    e.start = start;
    e.end = end;
    e.title = QString::fromUtf8(title);
    return e;
}

// A colon is required, seconds are ignored and blanks around the text are allowed. A sign is
// refused even where the number would be in range, as in +9:30. Missing, blank and unreadable
// texts all give nullopt, so callers cannot tell these apart.
TEST(CalendarPeriods, ParseClockReadsHourAndMinuteOrNothing) {
    struct Case {
        std::optional<QString> text;
        std::optional<CalendarClock> expected;
    };
    const Case cases[] = {
        {QStringLiteral("09:30"), CalendarClock{9, 30}},
        {QStringLiteral(" 9:5 "), CalendarClock{9, 5}},
        {QStringLiteral("09:30:45"), CalendarClock{9, 30}},
        {QStringLiteral("23:59"), CalendarClock{23, 59}},
        {QStringLiteral("00:00"), CalendarClock{0, 0}},
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("0930"), std::nullopt},
        {QStringLiteral("24:00"), std::nullopt},
        {QStringLiteral("12:60"), std::nullopt},
        {QStringLiteral("-1:30"), std::nullopt},
        {QStringLiteral("+9:30"), std::nullopt},
        {QStringLiteral("9:x"), std::nullopt},
        {QStringLiteral(":30"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseClock(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

// The start comes from the workday start, then the range start, then 09:00; the end from the
// workday end, then 18:00. An unreadable text such as "soon" counts as unset. An end that is not
// later than the start moves to the next day, so 22:00 to 06:00 on 5 March ends on 6 March, and
// equal clocks span a whole day.
TEST(CalendarPeriods, OperationalDayFollowsTheViewsClocks) {
    // Clock texts of a view; null leaves a clock unset.
    const auto view = [](const char* workStart, const char* rangeStart, const char* workEnd) {
        CalendarViewMeta v;
        if (workStart) v.workdayStartTime = QString::fromUtf8(workStart);
        if (rangeStart) v.rangeStartTime = QString::fromUtf8(rangeStart);
        if (workEnd) v.workdayEndTime = QString::fromUtf8(workEnd);
        return v;
    };
    struct Case {
        const char* name;
        DateTimeValue day;
        std::optional<CalendarViewMeta> view;
        CalendarTimeRange expected;
    };
    const Case cases[] = {
        {"no view", at(2024, 3, 5, 13, 7), std::nullopt, {at(2024, 3, 5, 9), at(2024, 3, 5, 18)}},
        {"workday",
         at(2024, 3, 5, 13, 7),
         view("08:15", nullptr, "17:45"),
         {at(2024, 3, 5, 8, 15), at(2024, 3, 5, 17, 45)}},
        {"range start when the workday start is unreadable",
         at(2024, 3, 5, 13, 7),
         view("soon", "07:00", nullptr),
         {at(2024, 3, 5, 7), at(2024, 3, 5, 18)}},
        {"past midnight",
         at(2024, 3, 5, 13, 7),
         view("22:00", nullptr, "06:00"),
         {at(2024, 3, 5, 22), at(2024, 3, 6, 6)}},
        {"equal clocks make a whole day",
         at(2024, 3, 5, 13, 7),
         view("00:00", nullptr, "00:00"),
         {at(2024, 3, 5), at(2024, 3, 6)}},
        {"month end",
         at(2024, 3, 31, 13, 7),
         view("22:00", nullptr, "06:00"),
         {at(2024, 3, 31, 22), at(2024, 4, 1, 6)}},
    };
    // The days carry the time 13:07, which must not show in the result: just the date is used. A
    // null pointer stands for having no view.
    for (const Case& c : cases) EXPECT_EQ(timeRangeForDay(c.day, c.view ? &*c.view : nullptr), c.expected) << c.name;
}

// The time of day stays the same while the date carries over. A step back from 1 March 2024 lands
// on 29 February, as it is a leap year.
TEST(CalendarPeriods, CalendarDaysCarryIntoMonthsAndYears) {
    EXPECT_EQ(addCalendarDays(at(2024, 1, 31, 10, 30), 1), at(2024, 2, 1, 10, 30));
    EXPECT_EQ(addCalendarDays(at(2024, 12, 31, 23), 1), at(2025, 1, 1, 23));
    EXPECT_EQ(addCalendarDays(at(2024, 3, 1), -1), at(2024, 2, 29));
    EXPECT_EQ(addCalendarDays(at(2024, 3, 5), 7), at(2024, 3, 12));
}

// The start goes back to its midnight and the end forward to the next one, so 22:00 to 06:00
// covers two dates. An end already at midnight stays, or the cover would take in a day the range
// never touches.
TEST(CalendarPeriods, DateCoverEndsAtTheMidnightAfterTheRange) {
    struct Case {
        CalendarTimeRange range;
        CalendarTimeRange cover;
    };
    const Case cases[] = {
        {{at(2024, 3, 5, 9), at(2024, 3, 5, 18)}, {at(2024, 3, 5), at(2024, 3, 6)}},
        {{at(2024, 3, 5, 22), at(2024, 3, 6, 6)}, {at(2024, 3, 5), at(2024, 3, 7)}},
        {{at(2024, 3, 5), at(2024, 3, 6)}, {at(2024, 3, 5), at(2024, 3, 6)}},
        {{at(2024, 3, 5, 22), at(2024, 3, 6)}, {at(2024, 3, 5), at(2024, 3, 6)}},
    };
    for (const Case& c : cases) EXPECT_EQ(calendarDateLoadRangeFor(c.range), c.cover);
}

// Touching is not overlapping: for 09:00 to 18:00, an event ending at 09:00 or starting at 18:00
// is left out. Results keep the input order, so "covers" follows "inside" although it starts
// earlier.
TEST(CalendarPeriods, EventsOverlapStrictlyAndKeepTheirOrder) {
    const QList<CalendarEventProjection> events = {
        event(at(2024, 3, 5, 10), at(2024, 3, 5, 11), "inside"),
        event(at(2024, 3, 5, 8), at(2024, 3, 5, 9), "ends at the start"),
        event(at(2024, 3, 5, 18), at(2024, 3, 5, 19), "starts at the end"),
        event(at(2024, 3, 5, 7), at(2024, 3, 5, 20), "covers"),
        event(at(2024, 3, 4, 23), at(2024, 3, 5, 1), "from the day before"),
    };
    QStringList titles;
    for (const auto& e : eventsForRange(events, at(2024, 3, 5, 9), at(2024, 3, 5, 18))) titles << e.title;
    EXPECT_EQ(titles, (QStringList{"inside", "covers"}));
    titles.clear();
    // Any moment of the day will do: 15:30 selects all of 5 March, including the event that began
    // the evening before.
    for (const auto& e : eventsForDay(events, at(2024, 3, 5, 15, 30))) titles << e.title;
    EXPECT_EQ(titles,
              (QStringList{"inside", "ends at the start", "starts at the end", "covers", "from the day before"}));
}

// Filtering by many ranges at once gives, for each range, what filtering by
// that range alone gives, across a daylight-saving change as well.
TEST(CalendarPeriods, EventsForRangesMatchOneRangeAtATime) {
    ScopedLocalZone zone("Europe/Berlin");
    QList<CalendarEventProjection> events;
    // Lengths cycle from 0 to 120 minutes in steps of 15, so every ninth event has no length. The
    // index serves as the title.
    for (int i = 0; i < 60; ++i) {
        const DateTimeValue start = at(2024, 3, 30, 20 + i % 12, (i * 7) % 60);
        events.append(event(start, addElapsedMinutes(start, 15 * (i % 9)), QString::number(i).toUtf8().constData()));
    }
    // Includes an empty range from 22:00 to 22:00 and ranges that overlap each other, so one event
    // can belong to several results.
    const QList<CalendarTimeRange> ranges = {
        {at(2024, 3, 31), at(2024, 4, 1)},
        {at(2024, 3, 31, 1), at(2024, 3, 31, 3)},
        {at(2024, 3, 30, 22), at(2024, 3, 30, 22)},
        {at(2024, 3, 30, 23, 15), at(2024, 3, 31, 4, 45)},
        {at(2024, 4, 2), at(2024, 4, 3)},
    };
    const QList<QList<CalendarEventProjection>> together = eventsForRanges(events, ranges);
    // The loop below indexes both lists by the same number, so a different size has to stop the
    // test first.
    ASSERT_EQ(together.size(), ranges.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const QList<CalendarEventProjection> alone = eventsForRange(events, ranges[i].start, ranges[i].end);
        QStringList a, b;
        for (const auto& e : together[i]) a << e.title;
        for (const auto& e : alone) b << e.title;
        EXPECT_EQ(a, b) << "range " << i;
        kept += alone.size();
    }
    // Without this, the test would pass even if both filters returned nothing.
    EXPECT_GT(kept, 0);
    EXPECT_TRUE(eventsForRanges(events, {}).isEmpty());
}

// The whole date counts, not just the day number: 5 March and 5 April differ, and so do 5 March
// 2024 and 5 March 2025.
TEST(CalendarPeriods, CrossingComparesCalendarDates) {
    EXPECT_FALSE(crossesCalendarDate(at(2024, 3, 5, 0), at(2024, 3, 5, 23, 59)));
    EXPECT_TRUE(crossesCalendarDate(at(2024, 3, 5, 23), at(2024, 3, 6, 1)));
    EXPECT_TRUE(crossesCalendarDate(at(2024, 3, 5), at(2024, 4, 5)));
    EXPECT_TRUE(crossesCalendarDate(at(2024, 3, 5), at(2025, 3, 5)));
}

// The end is found by calendar date, not by adding 24 hours. On 31 March the range therefore lasts
// 23 hours, or 82,800,000 milliseconds, and on 27 October 25 hours.
TEST(CalendarPeriods, WholeDaysOnDaylightSavingDatesLastTheirRealLength) {
    ScopedLocalZone zone("Europe/Berlin");
    CalendarViewMeta wholeDay;
    wholeDay.workdayStartTime = QStringLiteral("00:00");
    wholeDay.workdayEndTime = QStringLiteral("00:00");
    struct Case {
        DateTimeValue day;
        qint64 hours;
    };
    const Case cases[] = {{at(2024, 3, 31), 23}, {at(2024, 10, 27), 25}, {at(2024, 6, 1), 24}};
    for (const Case& c : cases) {
        const CalendarTimeRange range = timeRangeForDay(c.day, &wholeDay);
        EXPECT_EQ(range.start, c.day);
        EXPECT_EQ(range.end, addCalendarDays(c.day, 1));
        EXPECT_EQ(elapsedMilliseconds(range.start, range.end), c.hours * 3'600'000);
    }
    // Elapsed minutes walk through the skipped hour on the wall clock.
    EXPECT_EQ(addElapsedMinutes(at(2024, 3, 31, 1, 30), 30), at(2024, 3, 31, 3, 0));
}

}  // namespace
