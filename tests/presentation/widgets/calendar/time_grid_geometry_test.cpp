/*
 * Pins down the arithmetic that turns times into rows, pixels and tile boxes, without creating a
 * widget. A row is 78 high and the next one starts 84 below it, so heights, tile places and button
 * places all build on that step. The ranges before and after the workday and the daylight-saving
 * days are checked with the same functions.
 */
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include "calendar_test_events.h"
#include "core/utils/scoped_local_zone.h"
#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeGridGeometry, SlotCountsAndHeights) {
    struct Case {
        const char* name;
        CalendarTimeRange range;
        qint64 slotMinutes;
        int rows;
        double height;
    };
    // A height is 78 for each row plus 6 between rows: 18 rows give 18 * 78 + 17 * 6 = 1506. A
    // part of a slot gets a whole row, so 50 minutes make two rows, but seconds are dropped first,
    // so 09:30:59 still ends the first row.
    const Case cases[] = {
        {"workday", {day5(9), day5(18)}, 30, 18, 1506},
        {"fifty minutes", {day5(9), day5(9, 50)}, 30, 2, 162},
        {"seconds are truncated", {day5(9), *DateTimeValue::local(2024, 3, 5, 9, 30, 59)}, 30, 1, 78},
        {"empty", {day5(9), day5(9)}, 30, 0, 0},
        {"inverted", {day5(18), day5(9)}, 30, 0, 0},
        {"zero slot length lays out 30 minutes", {day5(9), day5(10)}, 0, 2, 162},
        {"negative slot length lays out 30 minutes", {day5(9), day5(10)}, -5, 2, 162},
        {"five-minute slots", {day5(9), day5(18)}, 5, 108, 108 * 78 + 107 * 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slotCountForRange(c.range, c.slotMinutes), c.rows) << c.name;
        EXPECT_DOUBLE_EQ(calendarGridHeight(slotCountForRange(c.range, c.slotMinutes)), c.height) << c.name;
    }
    // A view with no usable slot length and no view at all both fall back to 30 minutes, so
    // callers need not check for null first.
    CalendarViewMeta view;
    view.slotMinutes = 0;
    EXPECT_EQ(resolvedSlotMinutes(&view), 30);
    EXPECT_EQ(resolvedSlotMinutes(nullptr), 30);
    view.slotMinutes = 15;
    EXPECT_EQ(resolvedSlotMinutes(&view), 15);
}

TEST(TimeGridGeometry, OutsideRangesFillTheCalendarDatesOfTheOperationalDay) {
    struct Case {
        const char* name;
        CalendarTimeRange day;
        CalendarTimeRange before;
        CalendarTimeRange after;
    };
    // The ranges reach out to midnight on the dates the workday touches. For 22-06 the range after
    // therefore starts at 06:00 on 6 March and ends at the midnight that begins 7 March; for 00-00
    // both ranges are empty.
    const Case cases[] = {
        {"09-18", {day5(9), day5(18)}, {day5(0), day5(9)}, {day5(18), localAt(2024, 3, 6)}},
        {"22-06",
         {day5(22), localAt(2024, 3, 6, 6)},
         {day5(0), day5(22)},
         {localAt(2024, 3, 6, 6), localAt(2024, 3, 7)}},
        {"00-00", {day5(0), localAt(2024, 3, 6)}, {day5(0), day5(0)}, {localAt(2024, 3, 6), localAt(2024, 3, 6)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(beforeWorkRange(c.day), c.before) << c.name;
        EXPECT_EQ(afterWorkRange(c.day), c.after) << c.name;
    }
    EXPECT_FALSE(hasPositiveRange(beforeWorkRange(cases[2].day)));
    EXPECT_FALSE(hasPositiveRange(afterWorkRange(cases[2].day)));
    // Nine hours from midnight to 09:00 make 18 half-hour rows, and six hours from 18:00 make 12.
    EXPECT_EQ(slotCountForRange(beforeWorkRange(cases[0].day), 30), 18);
    EXPECT_EQ(slotCountForRange(afterWorkRange(cases[0].day), 30), 12);
}

TEST(TimeGridGeometry, TimesMapIntoRowsAndEndsOnBoundariesStayInTheRowAbove) {
    const CalendarTimeRange axis{day5(9), day5(18)};
    struct Case {
        DateTimeValue time;
        bool isEnd;
        double y;
    };
    // Minutes inside a slot scale over the 78 of the row: 09:10 lies at 10 / 30 * 78 = 26. On a
    // boundary the two kinds part: 09:30 as a start is the top of the second row, 84, and as an
    // end the bottom of the first, 78. Without this a tile would run across the gap into a row it
    // does not use.
    const Case cases[] = {
        {day5(9), false, 0},      {day5(9), true, 0},
        {day5(9, 30), false, 84}, {day5(9, 30), true, 78},
        {day5(10), false, 168},   {day5(11), true, 330},
        {day5(9, 15), false, 39}, {day5(9, 15), true, 39},
        {day5(9, 10), false, 26}, {day5(18), true, 17 * 84 + 78},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(timeToGridY(c.time, axis, 30, c.isEnd), c.y)
            << formatIsoTimestamp(c.time).toStdString() << (c.isEnd ? " end" : "");
}

TEST(TimeGridGeometry, TilesShareTheUsableWidthOfTheirColumn) {
    // A week column 148 wide with two lanes: 60 wide at 10 and 74.
    EXPECT_EQ(eventTileBox(168, 162, 0, 2, 76, 148), QRectF(86, 174, 60, 152));
    // The second lane starts 64 after the first, 60 of tile and 4 of gap. Vertically the tile is
    // set 6 below the given top, and the height 162 shrinks to 152.
    EXPECT_EQ(eventTileBox(168, 162, 1, 2, 76, 148), QRectF(150, 174, 60, 152));
    // The usable width never falls below 36; the drawn tile is at least 36 x 24.
    const QRectF narrow = eventTileBox(0, 24, 2, 3, 0, 40);
    // The floor of 36 shared by three lanes is 12 each, less the gap of 4.
    EXPECT_DOUBLE_EQ(narrow.width(), 8);
    EXPECT_EQ(drawnTileBox(narrow).size(), QSizeF(36, 24));
}

TEST(TimeGridGeometry, CreateButtonsExistForSlotsThatStartInsideTheirAxis) {
    // The 09:30 slot runs past 09:50 but starts before it, so the first axis has two buttons; the
    // second has one, as 09:30 is past its end, and the empty third has none.
    const QList<CalendarTimeRange> axes = {{day5(9), day5(9, 50)}, {day5(9), day5(9, 20)}, {day5(9), day5(9)}};
    const QList<std::optional<SqlValue>> resources = {SqlValue(2), SqlValue(QStringLiteral("x")), std::nullopt};
    const QList<CreateButtonPlace> places = createButtonPlaces(axes, true, 2, 30, 148, 76, resources);
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[0].slotStart, day5(9));
    EXPECT_EQ(places[1].slotStart, day5(9, 30));
    // The box ends 8 from the right edge of the column, and 4 above the bottom of its row.
    EXPECT_EQ(places[1].box, QRectF(76 + 148 - 32, 84 + 50, 24, 24));
    EXPECT_EQ(places[1].resourceId, SqlValue(2));
    EXPECT_EQ(places[2].column, 1);
    EXPECT_EQ(places[2].resourceId, SqlValue(QStringLiteral("x")));
    EXPECT_TRUE(createButtonPlaces(axes, false, 2, 30, 148, 76).isEmpty());
    EXPECT_FALSE(createButtonPlaces(axes, true, 2, 30, 148, 76).first().resourceId.has_value());
}

TEST(TimeGridGeometry, DatesOfSlots) {
    EXPECT_TRUE(isMidnightSlot(localAt(2024, 3, 6)));
    EXPECT_FALSE(isMidnightSlot(localAt(2024, 3, 6, 0, 30)));
    // The second date is judged against the start of the axis, here 22:00 on 5 March, not against
    // today.
    EXPECT_TRUE(isSecondCalendarDate(day5(22), localAt(2024, 3, 6, 0, 30)));
    EXPECT_FALSE(isSecondCalendarDate(day5(22), day5(23, 30)));
    EXPECT_TRUE(isTodayDate(day5(0), day5(23, 59)));
    EXPECT_FALSE(isTodayDate(localAt(2024, 3, 6), day5(23, 59)));
}

// On the daylight-saving dates a whole-day axis has one hour of rows more or
// fewer, and the slot labels, in wall-clock time, skip or repeat an hour.
TEST(TimeGridGeometry, DaylightSavingDaysHaveAnHourOfRowsMoreOrFewer) {
    // Must be set before the cases below are built, because their local midnights depend on the
    // zone.
    ScopedLocalZone zone("Europe/Berlin");
    const DisplayDateContext context{QLocale(QLocale::Russian), true};
    struct Case {
        const char* name;
        DateTimeValue day;
        int rows;
        QStringList labelsFromOneOClock;
    };
    const Case cases[] = {
        {"spring", localAt(2024, 3, 31), 46, {"01:00", "01:30", "03:00", "03:30"}},
        {"autumn", localAt(2024, 10, 27), 50, {"01:00", "01:30", "02:00", "02:30", "02:00", "02:30", "03:00"}},
    };
    for (const Case& c : cases) {
        const CalendarTimeRange axis{c.day, addCalendarDays(c.day, 1)};
        EXPECT_EQ(slotCountForRange(axis, 30), c.rows) << c.name;
        QStringList labels;
        // Rows 0 and 1 are 00:00 and 00:30 on both dates, so row 2 is 01:00, the last full hour
        // before the labels start to differ from a plain day.
        for (int i = 2; i < 2 + c.labelsFromOneOClock.size(); ++i)
            labels << calendarTimeOfDay(context, slotStartAt(axis, i, 30));
        EXPECT_EQ(labels, c.labelsFromOneOClock) << c.name;
        // The last row ends at the axis end, at the bottom of the last row.
        EXPECT_DOUBLE_EQ(timeToGridY(axis.end, axis, 30, true), calendarGridHeight(c.rows)) << c.name;
    }
}

}  // namespace
