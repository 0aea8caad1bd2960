/*
 * Drives the day, week and resource grids as real widgets: setData hands in events, a view and the
 * two flags that open the sections before and after the workday, and the tests then read geometry,
 * pixels, header labels and callbacks. Qt events must be processed between a change and the
 * reading, or layout may still be pending. The TimeGridTileTexts tests compare pictures: a grid
 * that was painted and then changed must match a fresh grid brought to the same final state. They
 * fix the clock, since tile colours follow it.
 */
#include "presentation/widgets/calendar/day_time_grid.h"
#include "presentation/widgets/calendar/outside_work_toggle_row.h"
#include "presentation/widgets/calendar/resource_day_grid.h"
#include "presentation/widgets/calendar/time_grid_header.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include "calendar_test_events.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/event_hover_tooltip.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"
#include "presentation/widgets/calendar/time_grid_section.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTranslator>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The id 3 has no meaning beyond being recognisable when a create callback hands the view back.
// With the defaults the main section has 18 rows, and slot n starts n half hours after 09:00.
CalendarViewMeta workdayView(const char* start = "09:00", const char* end = "18:00", qint64 slotMinutes = 30) {
    CalendarViewMeta view;
    view.id = 3;
    view.workdayStartTime = QString::fromUtf8(start);
    view.workdayEndTime = QString::fromUtf8(end);
    view.slotMinutes = slotMinutes;
    return view;
}

// What the callbacks of a grid were called with.
struct Calls {
    QList<std::pair<QString, SqlValue>> taps;
    QList<std::pair<DateTimeValue, std::optional<SqlValue>>> creates;
    // Kept beside `creates`, entry for entry; -1 marks a call that came without a view.
    QList<qint64> createViewIds;
    QList<bool> beforeToggles;
    QList<bool> afterToggles;
    QList<DateTimeValue> openedDays;

    // The lambdas hold `this`, so the Calls object must stay in place for as long as the grid may
    // still call back.
    void wire(TimeGridFrame& grid) {
        grid.onRecordTap = [this](const QString& key, const SqlValue& id) { taps.append({key, id}); };
        grid.onCreateAt = [this](const CalendarViewMeta* view, const DateTimeValue& start,
                                 const std::optional<SqlValue>& resource) {
            creates.append({start, resource});
            createViewIds.append(view ? view->id : -1);
        };
        grid.onToggleBefore = [this](bool expanded) { beforeToggles.append(expanded); };
        grid.onToggleAfter = [this](bool expanded) { afterToggles.append(expanded); };
    }
};

// Showing the widget and processing events lets the layout settle; sizes and scroll ranges read
// earlier could be those from before the resize.
void showAt(QWidget& widget, int width, int height = 700) {
    widget.resize(width, height);
    widget.show();
    QApplication::processEvents();
}

void clickAt(QWidget* widget, const QPointF& point) { QTest::mouseClick(widget, Qt::LeftButton, {}, point.toPoint()); }

// Grabbing paints the widget afresh, so the colour reflects its present state even if no repaint
// has run. The coordinates are those of the widget at a device pixel ratio of 1.
QColor pixel(QWidget* widget, int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

TEST(DayTimeGrid, EmptyDayShowsEveryRowAndAButtonPerSlot) {
    DayTimeGrid grid;
    Calls calls;
    calls.wire(grid);
    grid.setData(day5(13), {}, workdayView(), false, false);
    showAt(grid, 800);
    EXPECT_EQ(grid.mainSection()->spec().slotCount, 18);
    EXPECT_EQ(grid.mainSection()->createButtons().size(), 18);
    // 18 rows of 78 with 17 gaps of 6 between them.
    EXPECT_EQ(grid.mainSection()->height(), 1506);
    for (OutsideWorkToggleRow* toggle : {grid.beforeToggle(), grid.afterToggle()}) {
        EXPECT_TRUE(toggle->isVisible());
        EXPECT_EQ(toggle->count(), 0);
    }
    // The toggle rows stay visible with a count of 0 while the sections they open are hidden, so
    // an empty part of the day can still be opened.
    EXPECT_FALSE(grid.beforeSection()->isVisible());
    EXPECT_FALSE(grid.afterSection()->isVisible());
    EXPECT_TRUE(grid.beforeToggle()->arrowPointsUp());
    EXPECT_FALSE(grid.afterToggle()->arrowPointsUp());

    // A click reports the state asked for, true for a closed section. The flags then come back
    // through setData, as from an owner that stores them.
    clickAt(grid.beforeToggle(), grid.beforeToggle()->rect().center());
    clickAt(grid.afterToggle(), QPointF(5, 5));
    EXPECT_EQ(calls.beforeToggles, QList<bool>{true});
    EXPECT_EQ(calls.afterToggles, QList<bool>{true});

    grid.setData(day5(13), {}, workdayView(), true, true);
    QApplication::processEvents();
    EXPECT_TRUE(grid.beforeSection()->isVisible());
    // Midnight to 09:00 gives 18 rows, and 18:00 to midnight gives 12 for the section after.
    EXPECT_EQ(grid.beforeSection()->spec().slotCount, 18);
    EXPECT_EQ(grid.beforeSection()->createButtons().size(), 18);
    EXPECT_EQ(grid.afterSection()->createButtons().size(), 12);
    EXPECT_FALSE(grid.beforeToggle()->arrowPointsUp());
    // The first row of the section before starts at midnight.
    EXPECT_EQ(grid.beforeSection()->createButtons().first().slotStart, day5(0));

    // Without a view: 30-minute slots and no buttons anywhere.
    grid.setData(day5(13), {}, std::nullopt, true, true);
    // The range still comes out as 09:00-18:00 without a view, since 18 half-hour rows remain.
    EXPECT_EQ(grid.mainSection()->spec().slotCount, 18);
    EXPECT_TRUE(grid.mainSection()->createButtons().isEmpty());
    EXPECT_TRUE(grid.beforeSection()->createButtons().isEmpty());
}

TEST(DayTimeGrid, EventBeforeTheWorkdayIsCountedThereAndDrawnClipped) {
    DayTimeGrid grid;
    // Two hours across the 09:00 start: one hour belongs to the section before, one to the main
    // grid.
    const QList<CalendarEventProjection> events = {timedEvent(day5(8), day5(10), "early", 4)};
    grid.setData(day5(13), events, workdayView(), false, false);
    showAt(grid, 800);
    EXPECT_EQ(grid.beforeToggle()->count(), 1);
    EXPECT_EQ(grid.afterToggle()->count(), 0);
    ASSERT_EQ(grid.mainSection()->columnRects(0).size(), 1);
    const CalendarEventRect main = grid.mainSection()->columnRects(0).first();
    EXPECT_TRUE(main.clippedStart);
    EXPECT_FALSE(main.clippedEnd);
    // The tile starts at the top of the axis, not at the negative place that 08:00 would have.
    EXPECT_DOUBLE_EQ(main.top, 0);

    // Opening the section before keeps the event in the main grid and shows
    // its early part there, clipped at the end.
    grid.setData(day5(13), events, workdayView(), true, false);
    ASSERT_EQ(grid.mainSection()->columnRects(0).size(), 1);
    // The whole rectangle is compared, so opening the other section may not shift or resize the
    // tile in this one.
    EXPECT_EQ(grid.mainSection()->columnRects(0).first(), main);
    ASSERT_EQ(grid.beforeSection()->columnRects(0).size(), 1);
    EXPECT_TRUE(grid.beforeSection()->columnRects(0).first().clippedEnd);
    // That section starts at midnight, which makes 08:00 its slot 16, and a slot step is 84.
    EXPECT_DOUBLE_EQ(grid.beforeSection()->columnRects(0).first().top, 16 * 84);
}

TEST(DayTimeGrid, NightShiftFillsTheSecondDateAndMarksMidnight) {
    DayTimeGrid grid;
    grid.setData(day5(13), {}, workdayView("22:00", "06:00"), false, false);
    showAt(grid, 800);
    TimeGridSection* section = grid.mainSection();
    // Eight hours across midnight, in half-hour rows.
    EXPECT_EQ(section->spec().slotCount, 16);
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(section->palette());
    const QImage image = section->grab().toImage();
    // Samples are taken 50 from the right edge, left of the "+" buttons, whose boxes start 32 from
    // the edge of their column.
    const int right = section->width() - 50;
    // Rows 0..3 lie on 5 March, rows 4.. on 6 March.
    EXPECT_EQ(image.pixelColor(right, 3 * 84 + 60), colors.cellFill);
    // Counted from 22:00, slot 4 is 00:00. The sample lies 60 below the row's top, inside its 78
    // and clear of the marker's line.
    EXPECT_EQ(image.pixelColor(right, 4 * 84 + 60), colors.secondDateFill);
    EXPECT_NE(colors.cellFill, colors.secondDateFill);
    // The 00:00 row draws the marker's line across the row; the next does not.
    const auto lineAt = [&](int slot) {
        // Looks through a band of eight pixel rows near the top of the slot, so the check does not
        // hang on the exact height or thickness of the line.
        for (int y = slot * 84 + 12; y < slot * 84 + 20; ++y)
            if (image.pixelColor(right, y) != colors.secondDateFill) return true;
        return false;
    };
    EXPECT_TRUE(lineAt(4));
    EXPECT_FALSE(lineAt(5));
    // Both outside sections exist; a whole-day view has none.
    EXPECT_TRUE(grid.beforeToggle()->isVisible());
    // From 00:00 to 00:00 means a full day of 48 rows, which leaves nothing before or after it to
    // toggle.
    grid.setData(day5(13), {}, workdayView("00:00", "00:00"), false, false);
    EXPECT_FALSE(grid.beforeToggle()->isVisible());
    EXPECT_FALSE(grid.afterToggle()->isVisible());
    EXPECT_EQ(grid.mainSection()->spec().slotCount, 48);
}

TEST(DayTimeGrid, TapsCreatesAndKeysReachTheCallbacks) {
    DayTimeGrid grid;
    Calls calls;
    calls.wire(grid);
    grid.setData(day5(13), {timedEvent(day5(10), day5(11), "visit", 42)}, workdayView(), false, false);
    showAt(grid, 800);
    TimeGridSection* section = grid.mainSection();
    // The focus ring starts on the first button and moves down through
    // buttons and tiles by their height; Enter or Space acts on it.
    section->setFocus();
    QApplication::processEvents();
    // One step down goes from the 09:00 button to the 09:30 one, which the creation time below
    // confirms.
    QTest::keyClick(section, Qt::Key_Down);
    QTest::keyClick(section, Qt::Key_Return);
    ASSERT_EQ(calls.creates.size(), 1);
    EXPECT_EQ(calls.creates.last().first, day5(9, 30));
    // The next stop is the 10:00 visit, not the 10:00 button: the row starts at 168, its tile at
    // 174 and its button at 218.
    QTest::keyClick(section, Qt::Key_Down);
    QTest::keyClick(section, Qt::Key_Space);
    ASSERT_EQ(calls.taps.size(), 1);

    const CalendarEventRect rect = section->columnRects(0).first();
    // The same event by mouse; the callback gets its key and id.
    clickAt(section, section->tileBox(0, rect).center());
    ASSERT_EQ(calls.taps.size(), 2);
    EXPECT_EQ(calls.taps.last(), (std::pair<QString, SqlValue>(QStringLiteral("visit"), SqlValue(42))));

    // Button 3 is the 10:30 one, within the hours of the visit. The click there must create a
    // record and leave the number of taps alone.
    clickAt(section, section->createButtons()[3].box.center());
    ASSERT_EQ(calls.creates.size(), 2);
    EXPECT_EQ(calls.creates.last().first, day5(10, 30));
    // A day grid has no resource columns, so the callback gets no resource at all rather than a
    // null value.
    EXPECT_FALSE(calls.creates.last().second.has_value());
    EXPECT_EQ(calls.createViewIds, (QList<qint64>{3, 3}));
}

TEST(DayTimeGrid, HoverShowsTheEventLinesAfterADelay) {
    DayTimeGrid grid;
    CalendarEventProjection event = timedEvent(day5(10), day5(11), "visit", 42);
    event.subtitle = QStringLiteral("Room 4");
    grid.setData(day5(13), {event}, workdayView(), false, false);
    showAt(grid, 800);
    TimeGridSection* section = grid.mainSection();
    QTest::mouseMove(section, section->tileBox(0, section->columnRects(0).first()).center().toPoint());
    // Checked before any waiting, so a tooltip that came up at once would fail here.
    EXPECT_TRUE(section->shownTooltipLines().isEmpty());
    // The extra 150 ms leave the hover timer room to fire on a slow machine.
    QTest::qWait(EventHoverTooltip::kHoverDelayMs + 150);
    // A timed event with a subtitle gives two lines, its time and "Room 4".
    ASSERT_EQ(section->shownTooltipLines().size(), 2);
    EXPECT_EQ(section->shownTooltipLines().last(), QStringLiteral("Room 4"));
}

TEST(DayTimeGrid, TileColoursFollowTheClock) {
    DayTimeGrid grid;
    CalendarEventProjection event = timedEvent(day5(10), day5(12), "visit", 42);
    event.success = false;
    DateTimeValue now = day5(9);
    // The clock reads `now` by reference, so changing the variable moves the grid's time without
    // new data.
    grid.setClock([&now] { return now; });
    grid.setData(day5(13), {event}, workdayView(), false, false);
    showAt(grid, 800);
    TimeGridSection* section = grid.mainSection();
    // Eight pixels in from the lower right corner, away from the border and from the text at the
    // top, so that the fill itself is read.
    const QPoint inside =
        (section->tileBox(0, section->columnRects(0).first()).bottomRight() - QPointF(8, 8)).toPoint();
    const bool dark = CalendarThemeScheme::fromPalette(section->palette()).dark;
    // At 09:00 the event lies ahead, and its failed result must not colour it yet.
    EXPECT_EQ(pixel(section, inside.x(), inside.y()), eventColorsFor(EventColorSet::Upcoming, dark).fill);
    // Exactly the start time: from that moment the result decides the colour. Only the clock has
    // moved, so the paint itself has to ask for the time again.
    now = day5(10);
    section->update();
    EXPECT_EQ(pixel(section, inside.x(), inside.y()), eventColorsFor(EventColorSet::Failure, dark).fill);
}

TEST(WeekTimeGrid, ColumnWidthsHeaderAndDays) {
    WeekTimeGrid grid;
    Calls calls;
    calls.wire(grid);
    QList<DateTimeValue> opened;
    grid.onOpenDay = [&](const DateTimeValue& date) { opened.append(date); };
    grid.setClock([] { return localAt(2024, 3, 6, 12); });
    grid.setData(localAt(2024, 3, 4), {timedEvent(localAt(2024, 3, 6, 23), localAt(2024, 3, 7, 1), "late")},
                 workdayView(), false, false);
    showAt(grid, 800);
    // Seven columns of 148 and the 76 of the time labels need 1112, more than the 800 shown, so
    // the grid scrolls sideways.
    EXPECT_DOUBLE_EQ(grid.columnWidth(), 148);
    EXPECT_EQ(grid.mainSection()->width(), 76 + 7 * 148);
    EXPECT_GT(grid.horizontalArea()->horizontalScrollBar()->maximum(), 0);
    showAt(grid, 1700);
    // An even share of 1700 would be 232 a column, but the width stops at 220; 76 + 7 * 220 = 1616
    // then fits without scrolling.
    EXPECT_DOUBLE_EQ(grid.columnWidth(), 220);
    EXPECT_EQ(grid.horizontalArea()->horizontalScrollBar()->maximum(), 0);

    // Box 0 is Monday the 4th, so box 2 is Wednesday the 6th.
    clickAt(grid.header(), grid.header()->boxRect(2).center());
    EXPECT_EQ(opened, QList<DateTimeValue>{localAt(2024, 3, 6)});

    // The 23:00-01:00 event lies after the workday of the 6th and before
    // that of the 7th: counted once in each section.
    EXPECT_EQ(grid.afterToggle()->count(), 1);
    EXPECT_EQ(grid.beforeToggle()->count(), 1);
    // Today's column (the 6th) wears the accent colours in its cells.
    EXPECT_TRUE(grid.mainSection()->spec().columns[2].todayMarked);
    EXPECT_FALSE(grid.mainSection()->spec().columns[1].todayMarked);
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(grid.palette());
    const QImage image = grid.mainSection()->grab().toImage();
    // Both samples lie 20 into their column in the first row, where no event is drawn; the two
    // columns differ only in being today or not.
    EXPECT_EQ(image.pixelColor(76 + 2 * 220 + 20, 60), colors.accentFill);
    EXPECT_EQ(image.pixelColor(76 + 1 * 220 + 20, 60), colors.cellFill);

    // A "+" of Wednesday's 10:00 slot.
    const auto& buttons = grid.mainSection()->createButtons();
    // Buttons are searched by column and slot rather than by a position in the list; slot 2 is an
    // hour after 09:00.
    const auto button = std::find_if(buttons.begin(), buttons.end(),
                                     [](const CreateButtonPlace& p) { return p.column == 2 && p.slot == 2; });
    ASSERT_NE(button, buttons.end());
    clickAt(grid.mainSection(), button->box.center());
    ASSERT_EQ(calls.creates.size(), 1);
    EXPECT_EQ(calls.creates.first().first, localAt(2024, 3, 6, 10));
}

TEST(WeekTimeGrid, NightShiftHeaderShowsBothDates) {
    WeekTimeGrid grid;
    grid.setData(localAt(2024, 3, 25), {}, workdayView("22:00", "06:00"), false, false);
    showAt(grid, 1700);
    // Both dates share a month and are written in short; Sunday's shift runs into April, so both
    // dates are written out.
    EXPECT_EQ(grid.header()->labels().first(), QStringLiteral("25/26.03.2024"));
    EXPECT_EQ(grid.header()->labels().last(), QStringLiteral("31.03.2024 / 01.04.2024"));
    EXPECT_EQ(grid.mainSection()->spec().slotCount, 16);
}

TEST(ResourceDayGrid, EventsAndButtonsFollowTheirColumns) {
    ResourceDayGrid grid;
    Calls calls;
    calls.wire(grid);
    const QList<CalendarResourceProjection> resources = {{SqlValue(1), QStringLiteral("Room 1")},
                                                         {SqlValue(2), QStringLiteral("Room 2")}};
    // Titles go through timedEvent and the resource is moved in, so the value's type is kept: a
    // number, a text or null.
    const auto booked = [](SqlValue resource, const char* title, int hour) {
        CalendarEventProjection e = timedEvent(day5(hour), day5(hour + 1), QString::fromUtf8(title));
        e.resourceValue = std::move(resource);
        return e;
    };
    // Only the number, text and padded forms of 2 match Room 2. The unknown 5, the empty text and
    // the null value belong to the unassigned column.
    const QList<CalendarEventProjection> events = {booked(SqlValue(2), "number", 10),
                                                   booked(SqlValue(QStringLiteral("2")), "text", 10),
                                                   booked(SqlValue(QStringLiteral(" 2")), "padded", 12),
                                                   booked(SqlValue(5), "unknown", 10),
                                                   booked(SqlValue(QStringLiteral("")), "empty", 11),
                                                   booked(SqlValue(), "none", 13),
                                                   booked(SqlValue(1), "room 1", 10)};
    grid.setData(day5(13), events, workdayView(), resources, false, false);
    showAt(grid, 1200);
    ASSERT_EQ(grid.columns().size(), 3);
    EXPECT_EQ(grid.header()->labels(), (QStringList{"Room 1", "Room 2", grid.columns()[2].title}));
    // Three columns could have 374 each at a width of 1200, but stop at 240.
    EXPECT_DOUBLE_EQ(grid.columnWidth(), 240);
    const TimeGridSection* section = grid.mainSection();
    QStringList titles[3];
    // A rectangle's index counts in the event list of its own column, not in the list given to
    // setData, so the title must be looked up there.
    for (int column = 0; column < 3; ++column)
        for (const CalendarEventRect& rect : section->columnRects(column))
            titles[column] << section->spec().columns[column].events[rect.index].title;
    EXPECT_EQ(titles[0], QStringList{"room 1"});
    EXPECT_EQ(titles[1], (QStringList{"number", "text", "padded"}));
    EXPECT_EQ(titles[2], (QStringList{"unknown", "empty", "none"}));
    // Room 1's event is alone at full width; Room 2's two at 10:00 share lanes.
    EXPECT_EQ(section->columnRects(0).first().laneCount, 1);
    EXPECT_EQ(section->columnRects(1).first().laneCount, 2);

    // A missing button yields a point outside the section, so the count of creations below would
    // fail rather than some other button being hit.
    const auto buttonOf = [&](int column, int slot) {
        for (const CreateButtonPlace& place : section->createButtons())
            if (place.column == column && place.slot == slot) return place.box.center();
        return QPointF(-1, -1);
    };
    clickAt(grid.mainSection(), buttonOf(1, 0));
    clickAt(grid.mainSection(), buttonOf(2, 1));
    ASSERT_EQ(calls.creates.size(), 2);
    // The button passes on its column's resource id. The unassigned column has none, so a record
    // created there starts without a resource.
    EXPECT_EQ(calls.creates[0], (std::pair<DateTimeValue, std::optional<SqlValue>>(day5(9), SqlValue(2))));
    EXPECT_EQ(calls.creates[1], (std::pair<DateTimeValue, std::optional<SqlValue>>(day5(9, 30), std::nullopt)));

    // Ten resources do not fit 1200: columns of 148 and a scrolled grid.
    QList<CalendarResourceProjection> many;
    for (int i = 1; i <= 10; ++i) many.append({SqlValue(i), QStringLiteral("Room %1").arg(i)});
    grid.setData(day5(13), {}, workdayView(), many, false, false);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(grid.columnWidth(), 148);
    // 76 for the time labels and ten columns of 148.
    EXPECT_EQ(grid.mainSection()->width(), 1556);
    EXPECT_GT(grid.horizontalArea()->horizontalScrollBar()->maximum(), 0);
}

TEST(ResourceDayGrid, AnEarlyUnassignedEventOpensItsColumnEmptyInTheMainGrid) {
    ResourceDayGrid grid;
    CalendarEventProjection early = timedEvent(day5(7), day5(8), "early");
    // The 07:00 event lies outside the workday but on its date, which is enough to add the
    // unassigned column to all sections. Keeping it in the main grid too lets the columns line up.
    grid.setData(day5(13), {early}, workdayView(), {{SqlValue(1), QStringLiteral("Room 1")}}, true, false);
    showAt(grid, 1200);
    ASSERT_EQ(grid.columns().size(), 2);
    EXPECT_TRUE(grid.mainSection()->columnRects(1).isEmpty());
    EXPECT_EQ(grid.beforeSection()->columnRects(1).size(), 1);
    EXPECT_EQ(grid.beforeToggle()->count(), 1);
}

// A grid keeps the laid-out texts of its tiles between paints. After each
// change the painted grid must show what a grid given the change before its
// first paint shows, and the change must show at all.
TEST(TimeGridTileTexts, RepaintAfterAChangeShowsTheChange) {
    // The first two events overlap and share lanes, and the 20-minute one gives a low tile, so
    // different text layouts are kept at once. Only the first title varies between the cases.
    const auto events = [](const char* title) {
        CalendarEventProjection wide = timedEvent(day5(10), day5(11, 30), QString::fromUtf8(title), 1);
        wide.subtitle = QStringLiteral("Room 4, second floor");
        return QList<CalendarEventProjection>{wide, timedEvent(day5(10, 30), day5(11), "Call back", 2),
                                              timedEvent(day5(12), day5(12, 20), "Short", 3)};
    };
    struct Case {
        const char* name;
        bool dayGrid;
        int width;
        // Run on both grids, on one after its first paint and on the other before it, so a change
        // must bring about its full effect by itself.
        std::function<void(TimeGridFrame&)> change;
    };
    // The plain cast in the other branch is right only because the cases build either a week or a
    // day grid; a third kind would need its own branch.
    const auto setEvents = [](TimeGridFrame& grid, const QList<CalendarEventProjection>& shown) {
        if (auto* week = dynamic_cast<WeekTimeGrid*>(&grid))
            week->setData(localAt(2024, 3, 4), shown, workdayView(), false, false);
        else
            static_cast<DayTimeGrid&>(grid).setData(day5(13), shown, workdayView(), false, false);
    };
    QPalette dark(QColor(0x22, 0x26, 0x2E));
    dark.setColor(QPalette::Window, QColor(0x12, 0x14, 0x18));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    // Lives outside the loop because Qt keeps a pointer to an installed translator and does not
    // copy it.
    QTranslator russian;
    ASSERT_TRUE(russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    const QLocale previousLocale;
    const Case cases[] = {
        {"title", true, 800, [&](TimeGridFrame& g) { setEvents(g, events("Renamed consultation")); }},
        {"week title", false, 1700, [&](TimeGridFrame& g) { setEvents(g, events("Renamed consultation")); }},
        {"week width", false, 900, [](TimeGridFrame& g) { g.resize(1700, 700); }},
        {"day width", true, 500, [](TimeGridFrame& g) { g.resize(900, 700); }},
        {"theme", true, 800, [&](TimeGridFrame& g) { g.setPalette(dark); }},
        {"font", false, 1700,
         [](TimeGridFrame& g) {
             QFont font = g.font();
             font.setItalic(true);
             g.setFont(font);
         }},
        {"language", true, 800,
         [&](TimeGridFrame&) {
             // The locale is set first, since installing the translator announces the language
             // change and texts rebuilt in response take their times from the default locale.
             QLocale::setDefault(QLocale(QLocale::Russian));
             // The change runs for two grids in turn; removing first keeps the translator
             // registered once and makes the second install announce the language again.
             QCoreApplication::removeTranslator(&russian);
             QCoreApplication::installTranslator(&russian);
         }},
    };
    for (const Case& c : cases) {
        // 9:00 AM in English; 09:00 in Russian.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        std::unique_ptr<TimeGridFrame> painted;
        std::unique_ptr<TimeGridFrame> fresh;
        if (c.dayGrid) {
            painted = std::make_unique<DayTimeGrid>();
            fresh = std::make_unique<DayTimeGrid>();
        } else {
            painted = std::make_unique<WeekTimeGrid>();
            fresh = std::make_unique<WeekTimeGrid>();
        }
        for (TimeGridFrame* grid : {painted.get(), fresh.get()}) {
            // 09:00 lies before all the events, so their colours cannot change between the two
            // grabs.
            grid->setClock([] { return day5(9); });
            setEvents(*grid, events("Consultation with a long title"));
        }
        showAt(*painted, c.width);
        // This paint fills the kept texts; without it there would be nothing stale for the change
        // to expose.
        const QImage before = painted->grab().toImage();
        c.change(*painted);
        QApplication::processEvents();
        // Grabbed before the fresh grid is touched, because the language change acts on the whole
        // application and would reach both grids.
        const QImage after = painted->grab().toImage();

        fresh->resize(c.width, 700);
        c.change(*fresh);
        // Uses the fresh grid's own width, not the case's: "week width" has just taken it from 900
        // to 1700, and showing it at 900 would undo that.
        showAt(*fresh, fresh->width());
        EXPECT_NE(after, before) << c.name;
        EXPECT_EQ(after, fresh->grab().toImage()) << c.name;

        // Puts English texts back before the next case builds its grids. Where no translator was
        // installed, removing it does nothing.
        QCoreApplication::removeTranslator(&russian);
        QApplication::processEvents();
    }
    QLocale::setDefault(previousLocale);
}

// A grid lays out no text for a tile whose text lies above the part it
// paints, and paints its layer into a kept image whatever the part's size.
// A tile scrolled into view after new data must show the new data's text,
// as a grid given that data from the start shows it.
TEST(TimeGridTileTexts, TileScrolledIntoViewAfterNewDataShowsItsText) {
    // 5-minute slots: a long tile's text lies far above its lower part.
    const auto events = [](const char* title) {
        // The eight-hour event is overlapped by twelve others that start 5 minutes apart. The
        // division i / 4 is a whole number, so the last one, i = 11, runs from 09:55 to 14:55.
        QList<CalendarEventProjection> shown{timedEvent(day5(9), day5(17), QString::fromUtf8(title), 1)};
        for (int i = 0; i < 12; ++i)
            shown.append(timedEvent(day5(9, 5 * i), day5(12 + i / 4, 5 * i), QStringLiteral("Pile %1").arg(i), 10 + i));
        return shown;
    };
    const CalendarViewMeta view = workdayView("09:00", "18:00", 5);
    // Twelve 5-minute slots make an hour. With the slot step of 84 that is 1008, so regionAt(15,
    // 1.5, width) starts at 6048 and is 1512 high.
    const auto regionAt = [](double fromHour, double hours, int width) {
        const double pitch = TimeGridGeometry::kSlotPitch * 12;
        return QRegion(QRect(0, int((fromHour - 9) * pitch), width, int(hours * pitch)));
    };
    // The region's top left lands at the image's origin, so the image is only as high as the
    // region, and a part far down the section needs no full-size picture.
    const auto render = [](TimeGridSection* section, const QRegion& region) {
        QImage image(section->width(), region.boundingRect().height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        section->render(&image, QPoint(), region);
        return image;
    };
    WeekTimeGrid scrolled;
    WeekTimeGrid fresh;
    // Fixed before the first event, so all tiles keep the same colours in both grids.
    for (WeekTimeGrid* grid : {&scrolled, &fresh}) grid->setClock([] { return day5(8); });
    scrolled.setData(localAt(2024, 3, 4), events("Consultation"), view, false, false);
    showAt(scrolled, 1700);
    // Hidden, the grid paints only the parts rendered below.
    scrolled.hide();
    TimeGridSection* section = scrolled.mainSection();
    const int width = section->width();
    // The lower parts first, in two sizes, then the tops.
    render(section, regionAt(15, 1.5, width));
    const QImage topBefore = render(section, regionAt(9, 0.5, width));
    // Only the long event's title changes; ids, times and the pile stay as they were, the case in
    // which old texts could most easily be taken for current ones.
    scrolled.setData(localAt(2024, 3, 4), events("Renamed review"), view, false, false);
    QApplication::processEvents();
    // The lower parts are painted first after the new data, at 756 and 2016 high. The long tile's
    // title is not among what they show, so it is still to be laid out when the top is painted.
    render(section, regionAt(16, 0.75, width));
    render(section, regionAt(14, 2, width));
    const QImage topAfter = render(section, regionAt(9, 0.5, width));

    fresh.setData(localAt(2024, 3, 4), events("Renamed review"), view, false, false);
    showAt(fresh, 1700);
    ASSERT_EQ(fresh.mainSection()->width(), width);
    const QImage topFresh = render(fresh.mainSection(), regionAt(9, 0.5, width));
    EXPECT_NE(topAfter, topBefore);
    EXPECT_EQ(topAfter, topFresh);
    // The lower part, painted again at a smaller size in the kept image.
    EXPECT_EQ(render(section, regionAt(16, 0.25, width)), render(fresh.mainSection(), regionAt(16, 0.25, width)));
}

// Tiles of the new data are covered by the tiles painted after them as in a
// grid given that data from the start: in the day whose pile changed (one
// tile moved, as many tiles as before) and in the day that stayed the same.
TEST(TimeGridTileTexts, TilesOfNewDataShowWhatAFreshGridShows) {
    // The second event starts at half past movedHour and lasts an hour; the ids depend on the day
    // and the place in the pile, so a moved event keeps its id.
    const auto pile = [](int day, int movedHour) {
        const auto at = [day](int hour, int minute = 0) { return localAt(2024, 3, day, hour, minute); };
        return QList<CalendarEventProjection>{
            timedEvent(at(9), at(12), QStringLiteral("Long visit %1").arg(day), day * 10 + 1),
            timedEvent(at(movedHour, 30), at(movedHour + 1, 30), QStringLiteral("Moved visit %1").arg(day),
                       day * 10 + 2),
            timedEvent(at(10), at(11), QStringLiteral("Short visit %1").arg(day), day * 10 + 3),
            timedEvent(at(10, 30), at(13), QStringLiteral("Late visit %1").arg(day), day * 10 + 4),
        };
    };
    // Only Monday the 4th takes the argument. With 9 the movable event runs 09:30-10:30 within the
    // pile, with 15 it stands alone at 15:30; Tuesday's pile is the same in both loads.
    const auto week = [&](int mondayMovedHour) { return pile(4, mondayMovedHour) + pile(5, 9); };
    const CalendarViewMeta view = workdayView("09:00", "18:00", 15);
    // Renders the whole section, including rows outside the window, so the tile moved to 15:30 is
    // in the picture.
    const auto render = [](TimeGridSection* section) {
        QImage image(section->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        section->render(&image);
        return image;
    };
    WeekTimeGrid changed;
    WeekTimeGrid fresh;
    for (WeekTimeGrid* grid : {&changed, &fresh}) grid->setClock([] { return day5(8); });
    changed.setData(localAt(2024, 3, 4), week(9), view, false, false);
    showAt(changed, 1700);
    const QImage before = render(changed.mainSection());
    changed.setData(localAt(2024, 3, 4), week(15), view, false, false);
    QApplication::processEvents();
    const QImage after = render(changed.mainSection());

    fresh.setData(localAt(2024, 3, 4), week(15), view, false, false);
    showAt(fresh, 1700);
    // Images of different sizes are never equal, so a difference in layout is reported here rather
    // than as a puzzling mismatch of pixels.
    ASSERT_EQ(fresh.mainSection()->size(), changed.mainSection()->size());
    EXPECT_NE(after, before);
    EXPECT_EQ(after, render(fresh.mainSection()));
}

// Tiles whose texts were carried over to reloaded data keep them when the
// grid comes back to the width they were laid out at: a record form opened
// and closed beside the week, and the calendar hidden behind the table and
// shown again at another width first.
TEST(TimeGridTileTexts, TilesKeepTheirTextsWhenTheWidthComesBack) {
    // One list serves all loads, so each reload brings equal events and their texts may be carried
    // over.
    const QList<CalendarEventProjection> events{timedEvent(day5(10), day5(11, 30), "Consultation with a long title", 1),
                                                timedEvent(day5(10, 30), day5(11), "Call back", 2),
                                                timedEvent(day5(12), day5(13), "Lunch meeting", 3)};
    const CalendarViewMeta view = workdayView();
    struct Case {
        const char* name;
        // Takes the grid to another width and paints it there; `back` must return it to 1700 and
        // leave it shown, since the final grab is compared at that width.
        std::function<void(WeekTimeGrid&)> away;
        std::function<void(WeekTimeGrid&)> back;
    };
    const Case cases[] = {
        {"form opened and closed beside the week",
         [](WeekTimeGrid& g) {
             g.resize(1100, 700);
             QApplication::processEvents();
             // The grab forces a paint at the narrower columns, 148 instead of 220, so texts are
             // laid out for that width before the grid returns to the first one.
             g.mainSection()->grab();
         },
         [](WeekTimeGrid& g) {
             g.resize(1700, 700);
             QApplication::processEvents();
         }},
        {"table shown, then the calendar again",
         [&](WeekTimeGrid& g) {
             // Width and data both change while the grid is hidden, so the first paint after show
             // meets the two changes together.
             g.hide();
             g.resize(1100, 700);
             g.setData(localAt(2024, 3, 4), events, view, false, false);
             g.show();
             QApplication::processEvents();
             g.mainSection()->grab();
             // Hidden again, so that the way back also resizes an unseen grid before showing it.
             g.hide();
         },
         [](WeekTimeGrid& g) {
             g.resize(1700, 700);
             g.show();
             QApplication::processEvents();
         }},
    };
    for (const Case& c : cases) {
        WeekTimeGrid grid;
        WeekTimeGrid fresh;
        for (WeekTimeGrid* g : {&grid, &fresh}) {
            g->setClock([] { return day5(8); });
            g->setData(localAt(2024, 3, 4), events, view, false, false);
        }
        showAt(grid, 1700);
        // Lays out the texts at the full width; the reload that follows has something to carry
        // over only because of this paint.
        grid.mainSection()->grab();
        // The same events again, as a reload of the range brings them.
        grid.setData(localAt(2024, 3, 4), events, view, false, false);
        QApplication::processEvents();
        // Paints with the carried-over texts before the width changes, so the case starts from a
        // grid that already uses them.
        grid.mainSection()->grab();
        c.away(grid);
        c.back(grid);
        // This grid is shown once at 1700 and sees neither reload nor another width, which makes
        // it the measure for the other.
        showAt(fresh, 1700);
        ASSERT_EQ(grid.mainSection()->size(), fresh.mainSection()->size()) << c.name;
        EXPECT_EQ(grid.mainSection()->grab().toImage(), fresh.mainSection()->grab().toImage()) << c.name;
    }
}

}  // namespace
