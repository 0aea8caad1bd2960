/*
 * Checks the date arithmetic behind the calendar screen: which span a display mode shows, which
 * dates it loads, and how an anchor moves from one period to the next. Most expectations are
 * tables of literal wall-clock values, run in a fixed time zone so that the machine's own zone
 * cannot change the result. The remaining tests cover the choices made before a period is
 * computed, namely display mode, first weekday and selected view, and the text keys for remembered
 * choices. The small builders at the top supply the views and times.
 */
#include "application/calendar/calendar_view_periods.h"

#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "domain/meta/calendar_layout_settings.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The result of local is dereferenced unchecked, so pass only dates and times that exist. It is
// read in the local zone, so a ScopedLocalZone must already be in place when the zone matters.
DateTimeValue wallClock(int year, int month, int day, int hour = 0, int minute = 0) {
    return *DateTimeValue::local(year, month, day, hour, minute);
}

// A null pointer gives an absent value, which is a different case from a text that is present but
// cannot be read as a clock.
std::optional<QString> text(const char* value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// A view with the given clock texts (null for none) and week start.
CalendarViewMeta viewWith(const char* workStart, const char* workEnd, const char* rangeStart = nullptr,
                          CalendarWeekStartMode weekStart = CalendarWeekStartMode::Monday) {
    CalendarViewMeta view;
    view.id = 1;
    view.workdayStartTime = text(workStart);
    view.workdayEndTime = text(workEnd);
    view.rangeStartTime = text(rangeStart);
    // The week start travels inside the layout JSON and not in a field of its own, so a test that
    // replaces settingsJson also drops the chosen weekday.
    view.settingsJson = CalendarLayoutSettings{}.copyWith({}, {}, {}, {}, weekStart).toJsonString();
    return view;
}

// The period and load range of each mode under a zone with daylight saving:
// Berlin goes to summer time on 31 March 2024 and back on 27 October 2024.
TEST(CalendarViewPeriods, PeriodsAndLoadRangesOfEachMode) {
    // Comes before the first wallClock call, so that anchors, expected values and the tested code
    // all use the same Berlin clock.
    ScopedLocalZone zone("Europe/Berlin");
    using Mode = CalendarDisplayMode;
    const CalendarViewMeta nineToSix = viewWith("09:00", "18:00");
    const CalendarViewMeta sundays = viewWith("09:00", "18:00", nullptr, CalendarWeekStartMode::Sunday);
    struct Case {
        const char* name;
        Mode mode;
        DateTimeValue anchor;
        CalendarViewMeta view;
        // Written as two spans in braces: first the period shown, then the range loaded. Both ends
        // are exclusive.
        CalendarPeriod expected;
    };
    // The load range widens the period to whole dates. A shift from 22:00 on 5 March ends at 06:00
    // on 6 March, so loading runs to midnight on 7 March; a shift ending exactly at midnight on 6
    // March needs no further date. A month keeps its own first and last midnight as the period but
    // loads the full grid: 1 March 2024 is a Friday, so with Monday first the grid starts on 26
    // February and ends 42 dates later, on 8 April.
    const Case cases[] = {
        {"night shift over two dates",
         Mode::Day,
         wallClock(2024, 3, 5),
         viewWith("22:00", "06:00"),
         {{wallClock(2024, 3, 5, 22), wallClock(2024, 3, 6, 6)}, {wallClock(2024, 3, 5), wallClock(2024, 3, 7)}}},
        {"equal clocks make 24 hours",
         Mode::Day,
         wallClock(2024, 3, 5),
         viewWith("08:00", "08:00"),
         {{wallClock(2024, 3, 5, 8), wallClock(2024, 3, 6, 8)}, {wallClock(2024, 3, 5), wallClock(2024, 3, 7)}}},
        {"ending at midnight loads one date",
         Mode::Day,
         wallClock(2024, 3, 5),
         viewWith("09:00", "00:00"),
         {{wallClock(2024, 3, 5, 9), wallClock(2024, 3, 6)}, {wallClock(2024, 3, 5), wallClock(2024, 3, 6)}}},
        {"unreadable start takes the range start",
         Mode::Day,
         wallClock(2024, 3, 5),
         viewWith("24:00", "18:00", "07:30"),
         {{wallClock(2024, 3, 5, 7, 30), wallClock(2024, 3, 5, 18)}, {wallClock(2024, 3, 5), wallClock(2024, 3, 6)}}},
        {"nothing readable starts at nine",
         Mode::Day,
         wallClock(2024, 3, 5),
         viewWith("9.30", nullptr, "x"),
         {{wallClock(2024, 3, 5, 9), wallClock(2024, 3, 5, 18)}, {wallClock(2024, 3, 5), wallClock(2024, 3, 6)}}},
        {"spring-forward day of 23 hours",
         Mode::Day,
         wallClock(2024, 3, 31),
         viewWith("00:00", "00:00"),
         {{wallClock(2024, 3, 31), wallClock(2024, 4, 1)}, {wallClock(2024, 3, 31), wallClock(2024, 4, 1)}}},
        {"fall-back day of 25 hours",
         Mode::Day,
         wallClock(2024, 10, 27),
         viewWith("00:00", "00:00"),
         {{wallClock(2024, 10, 27), wallClock(2024, 10, 28)}, {wallClock(2024, 10, 27), wallClock(2024, 10, 28)}}},
        {"week from Sunday",
         Mode::Week,
         wallClock(2024, 3, 13),
         sundays,
         {{wallClock(2024, 3, 10, 9), wallClock(2024, 3, 16, 18)}, {wallClock(2024, 3, 10), wallClock(2024, 3, 17)}}},
        {"week from Monday",
         Mode::Week,
         wallClock(2024, 3, 13),
         nineToSix,
         {{wallClock(2024, 3, 11, 9), wallClock(2024, 3, 17, 18)}, {wallClock(2024, 3, 11), wallClock(2024, 3, 18)}}},
        {"week ending with spring-forward",
         Mode::Week,
         wallClock(2024, 3, 28),
         nineToSix,
         {{wallClock(2024, 3, 25, 9), wallClock(2024, 3, 31, 18)}, {wallClock(2024, 3, 25), wallClock(2024, 4, 1)}}},
        {"week starting on spring-forward",
         Mode::Week,
         wallClock(2024, 4, 2),
         sundays,
         {{wallClock(2024, 3, 31, 9), wallClock(2024, 4, 6, 18)}, {wallClock(2024, 3, 31), wallClock(2024, 4, 7)}}},
        {"week holding fall-back",
         Mode::Week,
         wallClock(2024, 10, 27),
         nineToSix,
         {{wallClock(2024, 10, 21, 9), wallClock(2024, 10, 27, 18)},
          {wallClock(2024, 10, 21), wallClock(2024, 10, 28)}}},
        {"night-shift week runs into the next date",
         Mode::Week,
         wallClock(2024, 3, 13),
         viewWith("22:00", "06:00"),
         {{wallClock(2024, 3, 11, 22), wallClock(2024, 3, 18, 6)}, {wallClock(2024, 3, 11), wallClock(2024, 3, 19)}}},
        {"month grid from Monday 26 February",
         Mode::Month,
         wallClock(2024, 3, 20),
         nineToSix,
         {{wallClock(2024, 3, 1), wallClock(2024, 4, 1)}, {wallClock(2024, 2, 26), wallClock(2024, 4, 8)}}},
        {"month starting on the first weekday",
         Mode::Month,
         wallClock(2024, 9, 9),
         sundays,
         {{wallClock(2024, 9, 1), wallClock(2024, 10, 1)}, {wallClock(2024, 9, 1), wallClock(2024, 10, 13)}}},
        {"Sunday 1st with Monday first goes back six days",
         Mode::Month,
         wallClock(2024, 9, 9),
         nineToSix,
         {{wallClock(2024, 9, 1), wallClock(2024, 10, 1)}, {wallClock(2024, 8, 26), wallClock(2024, 10, 7)}}},
        {"December's grid reaches into January",
         Mode::Month,
         wallClock(2024, 12, 31),
         nineToSix,
         {{wallClock(2024, 12, 1), wallClock(2025, 1, 1)}, {wallClock(2024, 11, 25), wallClock(2025, 1, 6)}}},
        {"year",
         Mode::Year,
         wallClock(2024, 7, 4),
         nineToSix,
         {{wallClock(2024, 1, 1), wallClock(2025, 1, 1)}, {wallClock(2024, 1, 1), wallClock(2025, 1, 1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each view built here names its week start, so the machine's locale has no influence on
        // the weekday passed in.
        const CalendarPeriod got = calendarPeriodFor(c.mode, c.anchor, &c.view, firstWeekdayForView(&c.view));
        // The four bounds are compared one by one, so a failure tells whether the shown period or
        // the load range is off, and at which end.
        EXPECT_EQ(got.period.start, c.expected.period.start);
        EXPECT_EQ(got.period.end, c.expected.period.end);
        EXPECT_EQ(got.load.start, c.expected.load.start);
        EXPECT_EQ(got.load.end, c.expected.load.end);
    }
}

// A week starts at 00:00 of its first weekday and has seven dates, whichever
// daylight-saving change it holds; a month grid has 42 midnights.
TEST(CalendarViewPeriods, WeeksAndGridsStayOnMidnightsAcrossDaylightSaving) {
    // Sydney changes its clocks in the opposite seasons to the two northern zones, so both
    // directions of change are met in both halves of the year.
    for (const char* zoneName : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
        ScopedLocalZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        // Steps by calendar date and not by 24 hours; fixed hours would leave midnight after the
        // first clock change. The loop covers the 366 dates of 2024 and stops when the year turns.
        for (DateTimeValue day = wallClock(2024, 1, 1); day.year() == 2024; day = addCalendarDays(day, 1)) {
            // Weekdays are numbered from 1 for Monday to 7 for Sunday, and these two are the week
            // starts a layout can name in these tests.
            for (const int first : {1, 7}) {
                const DateTimeValue start = startOfWeek(day, first);
                // ASSERT ends the test at the first bad date; a systematic error would otherwise
                // repeat for hundreds of dates.
                ASSERT_EQ(start.hour(), 0) << formatIsoTimestamp(day).toStdString();
                ASSERT_EQ(calendarWeekday(start), first);
                // The distance is counted between plain dates, so a day of 23 or 25 hours still
                // counts as one. It must lie from 0, when the day is itself the first weekday, to
                // 6, as for a Sunday in a week that starts on Monday.
                const qint64 back = QDate(int(start.year()), start.month(), start.day())
                                        .daysTo(QDate(int(day.year()), day.month(), day.day()));
                ASSERT_TRUE(back >= 0 && back < 7);
                const DateTimeValue grid = monthGridStartFor(day, first);
                ASSERT_EQ(grid.hour(), 0);
                // Adding the grid's length must land on midnight again, even when a clock change
                // lies between the two ends.
                ASSERT_EQ(addCalendarDays(grid, kMonthGridDays).hour(), 0);
            }
        }
    }
}

TEST(CalendarViewPeriods, MovingThePeriodStepsByCalendar) {
    ScopedLocalZone zone("Europe/Berlin");
    using Mode = CalendarDisplayMode;
    struct Case {
        Mode mode;
        DateTimeValue anchor;
        int step;
        DateTimeValue expected;
    };
    // Days and weeks move by 1 or 7 dates, while months and years also snap to their first day.
    // That is why 31 January plus one month gives 1 February: keeping the day number would ask for
    // a date that does not exist. The rows also cross a leap day, year ends and the 23-hour day of
    // 31 March.
    const Case cases[] = {
        {Mode::Day, wallClock(2024, 3, 30), 1, wallClock(2024, 3, 31)},
        {Mode::Day, wallClock(2024, 3, 31), 1, wallClock(2024, 4, 1)},
        {Mode::Day, wallClock(2024, 3, 1), -1, wallClock(2024, 2, 29)},
        {Mode::Week, wallClock(2024, 3, 27), 1, wallClock(2024, 4, 3)},
        {Mode::Week, wallClock(2024, 1, 3), -1, wallClock(2023, 12, 27)},
        {Mode::Month, wallClock(2024, 1, 31), 1, wallClock(2024, 2, 1)},
        {Mode::Month, wallClock(2024, 1, 15), -1, wallClock(2023, 12, 1)},
        {Mode::Month, wallClock(2024, 12, 31), 1, wallClock(2025, 1, 1)},
        {Mode::Year, wallClock(2024, 7, 4), 1, wallClock(2025, 1, 1)},
        {Mode::Year, wallClock(2024, 7, 4), -1, wallClock(2023, 1, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(movedAnchor(c.mode, c.anchor, c.step), c.expected) << int(c.mode);
}

TEST(CalendarViewPeriods, DefaultModesOpenAsDayWeekOrMonth) {
    using Mode = CalendarDisplayMode;
    // Nine stored modes fold into three display modes; Year is expected for none of them.
    const std::pair<CalendarMode, Mode> cases[] = {
        {CalendarMode::Day, Mode::Day},         {CalendarMode::WorkDay, Mode::Day},
        {CalendarMode::ResourceDay, Mode::Day}, {CalendarMode::Shift, Mode::Day},
        {CalendarMode::Week, Mode::Week},       {CalendarMode::WorkWeek, Mode::Week},
        {CalendarMode::Timeline, Mode::Week},   {CalendarMode::ResourceTimeline, Mode::Week},
        {CalendarMode::Month, Mode::Month},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(displayModeFor(stored), shown) << storedName(stored).toStdString();
}

TEST(CalendarViewPeriods, FirstWeekdayFromTheLayoutOrTheLocale) {
    const CalendarViewMeta monday = viewWith("09:00", "18:00", nullptr, CalendarWeekStartMode::Monday);
    const CalendarViewMeta sunday = viewWith("09:00", "18:00", nullptr, CalendarWeekStartMode::Sunday);
    // A copy of the Monday view whose layout text is then made unreadable, so only the locale is
    // left to decide the weekday.
    CalendarViewMeta automatic = monday;
    automatic.settingsJson = QStringLiteral("{not json");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);
    // Each layout is paired with a locale of the opposite habit, Monday with the United States and
    // Sunday with Germany. A version that looked at the locale first would fail both lines.
    EXPECT_EQ(firstWeekdayForView(&monday, us), 1);
    EXPECT_EQ(firstWeekdayForView(&sunday, germany), 7);
    EXPECT_EQ(firstWeekdayForView(&automatic, us), 7);
    EXPECT_EQ(firstWeekdayForView(&automatic, germany), 1);
    // With no view at all the locale decides, just as with an unreadable layout.
    EXPECT_EQ(firstWeekdayForView(nullptr, us), 7);
}

TEST(CalendarViewPeriods, ViewChoiceKeepsTheSelectedElseFirstWithSourcesElseFirst) {
    const auto view = [](qint64 id, bool withSource) {
        CalendarViewMeta v;
        v.id = id;
        // One default-built source is enough, since the choice depends on whether the list is
        // empty.
        if (withSource) v.sources.append(CalendarSourceMeta{});
        return v;
    };
    // The view without sources stands first, so that falling back to the first sourced view (2)
    // differs from falling back to the first view (4).
    const QList<CalendarViewMeta> bareThenSourced = {view(4, false), view(2, true), view(9, true)};
    EXPECT_EQ(resolveSelectedViewId({}, 4), std::nullopt);
    // An existing selection is kept even though view 4 has no sources.
    EXPECT_EQ(resolveSelectedViewId(bareThenSourced, 4), 4);
    EXPECT_EQ(resolveSelectedViewId(bareThenSourced, 9), 9);
    EXPECT_EQ(resolveSelectedViewId(bareThenSourced, std::nullopt), 2);
    // An id that is no longer in the list counts as no selection.
    EXPECT_EQ(resolveSelectedViewId(bareThenSourced, 77), 2);
    // When no view has sources, list order decides and not the lowest id, hence 5 and not 3.
    EXPECT_EQ(resolveSelectedViewId({view(5, false), view(3, false)}, std::nullopt), 5);
}

TEST(CalendarViewPeriods, PreferenceKeysEncodeScopeAndTableAsUriComponents) {
    // The parts are joined by "::", so a colon inside a path or table name has to become %3A to
    // keep the parts apart. A blank becomes %20 and not a plus sign, Cyrillic letters are encoded
    // as their UTF-8 bytes, and !~*'() stay as they are. Keys must stay identical from one run to
    // the next, or a stored choice is no longer found.
    EXPECT_EQ(calendarLastViewKey(QStringLiteral("C:\\Data\\my db.bq"), QStringLiteral("visits")),
              QStringLiteral("calendar_last_view_v1::C%3A%5CData%5Cmy%20db.bq::visits"));
    EXPECT_EQ(
        calendarLastViewKey(QStringLiteral("/home/ann/база (1)!~*'.bq"), QStringLiteral("a:b c")),
        QStringLiteral("calendar_last_view_v1::%2Fhome%2Fann%2F%D0%B1%D0%B0%D0%B7%D0%B0%20(1)!~*'.bq::a%3Ab%20c"));
    // This key ends in a number, which needs no encoding; the scope before it is encoded as above.
    EXPECT_EQ(calendarResourceDayKey(QStringLiteral("/tmp/a b.bq"), 42),
              QStringLiteral("calendar_resource_day_v1::%2Ftmp%2Fa%20b.bq::42"));
}

}  // namespace
