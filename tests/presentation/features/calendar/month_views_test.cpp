#include "presentation/features/calendar/compact_event_list.h"
#include "presentation/features/calendar/compact_month_day.h"
#include "presentation/features/calendar/compact_month_view.h"
#include "presentation/features/calendar/elided_line.h"
#include "presentation/features/calendar/month_day_cell.h"
#include "presentation/features/calendar/month_grid.h"
#include "presentation/features/calendar/month_grid_body.h"
#include "presentation/features/calendar/month_overflow_indicator.h"
#include "presentation/features/calendar/week_rail.h"

#include "calendar_view_data.h"
#include "calendar_view_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// What the month views asked of the screen.
struct Calls {
    QList<DateTimeValue> days;
    QList<DateTimeValue> weeks;
    QList<DateTimeValue> selected;
    QList<int> moves;
    QList<DateTimeValue> created;

    CalendarViewCallbacks callbacks() {
        CalendarViewCallbacks c;
        c.onOpenDay = [this](const DateTimeValue& d) { days << d; };
        c.onOpenWeek = [this](const DateTimeValue& d) { weeks << d; };
        c.onSelectMonthDay = [this](const DateTimeValue& d) { selected << d; };
        c.onMovePeriod = [this](int step) { moves << step; };
        c.onCreateAt = [this](const CalendarViewMeta*, const DateTimeValue& d, const std::optional<SqlValue>&) {
            created << d;
        };
        return c;
    }
};

class MonthViewsTest : public ::testing::Test {
protected:
    ScopedLocalZone m_zone{"Europe/Berlin"};
    const DateTimeValue m_now = localAt(2024, 3, 13, 10);
    Calls m_calls;

    // March 2024 from Monday 26 February; `perDay` events on 12 March.
    std::unique_ptr<MonthGrid> grid(int width, int height, int perDay, bool withView = true) {
        QList<CalendarEventProjection> events;
        for (int i = 0; i < perDay; ++i)
            events << eventAt(localAt(2024, 3, 12, 8 + i), localAt(2024, 3, 12, 8 + i, 30),
                              QStringLiteral("e%1").arg(i));
        events << eventAt(localAt(2024, 3, 14, 23), localAt(2024, 3, 15, 1), QStringLiteral("night"));
        events << eventAt(localAt(2024, 2, 25, 10), localAt(2024, 2, 27, 10), QStringLiteral("before the grid"));
        auto month = std::make_unique<MonthGrid>(localAt(2024, 3, 1), localAt(2024, 3, 12),
                                                 viewData(events, withView ? std::optional(plainView()) : std::nullopt),
                                                 1, m_calls.callbacks(), m_now);
        month->resize(width, height);
        month->show();
        QApplication::processEvents();
        return month;
    }
    static MonthDayCell* cellOf(const MonthGrid& month, const DateTimeValue& day) {
        for (MonthDayCell* cell : month.body()->cells())
            if (cell->day() == day) return cell;
        return nullptr;
    }
};

TEST_F(MonthViewsTest, GridFrom600AndCompactBelow) {
    auto wide = grid(600, 900, 1);
    ASSERT_NE(wide->body(), nullptr);
    EXPECT_EQ(wide->compact(), nullptr);
    EXPECT_EQ(wide->days().size(), 42);
    EXPECT_EQ(wide->days().front(), localAt(2024, 2, 26));
    EXPECT_EQ(wide->days().back(), localAt(2024, 4, 7));
    EXPECT_EQ(wide->body()->height(), 6 * 132 + 5 * 8);
    EXPECT_EQ(wide->body()->cells().size(), 42);
    EXPECT_EQ(wide->body()->cells()[7]->height(), 132);

    auto narrow = grid(599, 900, 1);
    EXPECT_EQ(narrow->body(), nullptr);
    ASSERT_NE(narrow->compact(), nullptr);
    // Resizing switches, keeping the selected date.
    narrow->resize(700, 900);
    QApplication::processEvents();
    EXPECT_NE(narrow->body(), nullptr);
    narrow->resize(500, 900);
    QApplication::processEvents();
    ASSERT_NE(narrow->compact(), nullptr);
    bool selectedShown = false;
    for (const CompactMonthDay* tile : narrow->compact()->days())
        if (tile->selected()) selectedShown = tile->day() == localAt(2024, 3, 12);
    EXPECT_TRUE(selectedShown);
}

// Events sit on the day they start: a night event on its first day only,
// an event begun before the grid nowhere. Days of other months show their
// events but have no add button and ignore taps; the rail opens its week.
TEST_F(MonthViewsTest, DayCellsRailsAndTheirTaps) {
    auto month = grid(1000, 1000, 2);
    MonthDayCell* twelfth = cellOf(*month, localAt(2024, 3, 12));
    MonthDayCell* fourteenth = cellOf(*month, localAt(2024, 3, 14));
    MonthDayCell* fifteenth = cellOf(*month, localAt(2024, 3, 15));
    MonthDayCell* firstOfGrid = cellOf(*month, localAt(2024, 2, 26));
    MonthDayCell* empty = cellOf(*month, localAt(2024, 3, 20));
    ASSERT_TRUE(twelfth && fourteenth && fifteenth && firstOfGrid && empty);
    ASSERT_NE(twelfth->list(), nullptr);
    EXPECT_EQ(twelfth->list()->count(), 2);
    EXPECT_EQ(fourteenth->list()->count(), 1);
    EXPECT_EQ(fifteenth->list(), nullptr);
    EXPECT_EQ(firstOfGrid->list(), nullptr);
    EXPECT_EQ(empty->list(), nullptr);
    EXPECT_EQ(empty->aboveBadge(), nullptr);
    EXPECT_EQ(empty->belowBadge(), nullptr);

    EXPECT_TRUE(twelfth->inMonth());
    EXPECT_NE(twelfth->addButton(), nullptr);
    EXPECT_FALSE(firstOfGrid->inMonth());
    EXPECT_EQ(firstOfGrid->addButton(), nullptr);

    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(40, 100));
    QTest::mouseClick(firstOfGrid, Qt::LeftButton, {}, QPoint(40, 100));
    EXPECT_EQ(m_calls.days, QList<DateTimeValue>({localAt(2024, 3, 20)}));
    QTest::mouseClick(twelfth->addButton(), Qt::LeftButton);
    EXPECT_EQ(m_calls.created, QList<DateTimeValue>({localAt(2024, 3, 12)}));

    WeekRail* secondRow = month->body()->rails()[1];
    EXPECT_EQ(secondRow->width(), 30);
    QTest::mouseClick(secondRow, Qt::LeftButton, {}, QPoint(15, 60));
    EXPECT_EQ(m_calls.weeks, QList<DateTimeValue>({localAt(2024, 3, 4)}));

    auto bare = grid(1000, 1000, 2, false);
    for (MonthDayCell* cell : bare->body()->cells()) EXPECT_EQ(cell->addButton(), nullptr);
}

// The counts of a list's events out of sight: items at least half in view
// are shown; an item 40 % in view at an edge is not, unless nothing is half
// in view.
TEST_F(MonthViewsTest, HiddenCountsFollowTheItemsInView) {
    struct Case {
        const char* name;
        QList<ListItemPosition> positions;
        int n;
        std::optional<HiddenCounts> expected;
    };
    const Case cases[] = {
        {"first three of ten", {{0, 0, 0.33}, {1, 0.33, 0.66}, {2, 0.66, 0.99}}, 10, HiddenCounts{0, 7}},
        {"last three of ten", {{7, 0.01, 0.34}, {8, 0.34, 0.67}, {9, 0.67, 1.0}}, 10, HiddenCounts{7, 0}},
        {"edges 40 % in view do not count",
         {{2, -0.18, 0.12}, {3, 0.12, 0.42}, {4, 0.42, 0.72}, {5, 0.72, 1.02}},
         10,
         HiddenCounts{3, 4}},
        {"a tall item more than half in view", {{4, -0.7, 0.4}, {5, 0.4, 1.5}}, 10, HiddenCounts{5, 4}},
        {"a lone sliver", {{4, -0.95, 0.05}}, 10, HiddenCounts{4, 5}},
        {"a zero extent counts only as some part in view", {{3, 0.5, 0.5}, {4, -0.95, 0.05}}, 10, HiddenCounts{3, 5}},
        {"nothing in view keeps the counts", {{4, 1.2, 1.5}}, 10, std::nullopt},
        {"no events", {}, 0, HiddenCounts{0, 0}},
        {"nothing laid out yet", {}, 5, HiddenCounts{0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CompactEventList::hiddenCountsFor(c.positions, c.n), c.expected) << c.name;

    // A real list three rows high over ten events, then scrolled to its end.
    CompactEventList list;
    QList<CalendarEventProjection> events;
    for (int i = 0; i < 10; ++i)
        events << eventAt(localAt(2024, 3, 12, 8 + i), localAt(2024, 3, 12, 9 + i), QStringLiteral("e%1").arg(i));
    list.setEvents(events);
    list.resize(200, 3 * list.rowHeight() + 2 * list.frameWidth());
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(list.hiddenCounts(), (HiddenCounts{0, 7}));
    list.scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(list.hiddenCounts(), (HiddenCounts{7, 0}));
    // 40 % of one more row in view changes nothing.
    list.resize(200, int(3.4 * list.rowHeight()) + 2 * list.frameWidth());
    list.scrollToTop();
    QApplication::processEvents();
    EXPECT_EQ(list.hiddenCounts(), (HiddenCounts{0, 7}));
}

// A day cell with ten events shows the list's counts as badges.
TEST_F(MonthViewsTest, DayCellBadgesShowTheEventsOutOfSight) {
    auto month = grid(1000, 1000, 10);
    MonthDayCell* cell = cellOf(*month, localAt(2024, 3, 12));
    ASSERT_NE(cell->list(), nullptr);
    const HiddenCounts top = cell->list()->hiddenCounts();
    ASSERT_EQ(top.above, 0);
    ASSERT_GT(top.below, 0);
    EXPECT_EQ(cell->aboveBadge(), nullptr);
    ASSERT_NE(cell->belowBadge(), nullptr);
    EXPECT_EQ(cell->belowBadge()->text(), QStringLiteral("+%1").arg(top.below));
    EXPECT_TRUE(cell->belowBadge()->testAttribute(Qt::WA_TransparentForMouseEvents));

    cell->list()->scrollToBottom();
    QApplication::processEvents();
    const HiddenCounts end = cell->list()->hiddenCounts();
    EXPECT_EQ(end.below, 0);
    EXPECT_EQ(end.above, top.below);
    ASSERT_NE(cell->aboveBadge(), nullptr);
    EXPECT_EQ(cell->aboveBadge()->text(), QStringLiteral("+%1").arg(end.above));
    EXPECT_EQ(cell->belowBadge(), nullptr);
}

TEST_F(MonthViewsTest, CompactMonthSizesDaysAndSelection) {
    EXPECT_DOUBLE_EQ(CompactMonthView::monthHeight(400, 600), 272);
    EXPECT_DOUBLE_EQ(CompactMonthView::monthHeight(300, 200), 180);
    EXPECT_DOUBLE_EQ(CompactMonthView::monthHeight(500, 800), 290);

    auto month = grid(400, 600, 4);
    CompactMonthView* compact = month->compact();
    ASSERT_NE(compact, nullptr);
    EXPECT_DOUBLE_EQ(compact->monthRect().height(), 272);
    EXPECT_EQ(compact->days().size(), 42);
    // Monday first: the narrow names start with Monday.
    EXPECT_EQ(compact->weekdayHeader().front(), QLocale().dayName(1, QLocale::NarrowFormat));
    EXPECT_EQ(compact->weekdayHeader().back(), QLocale().dayName(7, QLocale::NarrowFormat));

    const auto dayTile = [&](const DateTimeValue& day) -> CompactMonthDay* {
        for (CompactMonthDay* tile : compact->days())
            if (tile->day() == day) return tile;
        return nullptr;
    };
    CompactMonthDay* twelfth = dayTile(localAt(2024, 3, 12));
    ASSERT_NE(twelfth, nullptr);
    EXPECT_TRUE(twelfth->selected());
    EXPECT_EQ(twelfth->dotCount(), 3);
    EXPECT_EQ(twelfth->moreText(), QStringLiteral("+1"));
    EXPECT_EQ(dayTile(localAt(2024, 3, 14))->dotCount(), 1);
    EXPECT_EQ(dayTile(localAt(2024, 3, 14))->moreText(), QString());
    EXPECT_TRUE(compact->selectedLine()->text().endsWith(QStringLiteral(" · 4 events")))
        << compact->selectedLine()->text().toStdString();
    ASSERT_NE(compact->list(), nullptr);
    EXPECT_EQ(compact->list()->count(), 4);
    ASSERT_NE(compact->addButton(), nullptr);
    QTest::mouseClick(compact->addButton(), Qt::LeftButton);
    EXPECT_EQ(m_calls.created, QList<DateTimeValue>({localAt(2024, 3, 12)}));

    // A tap on a day of the month selects it; on another month's, nothing.
    const QPoint inTwentieth = dayTile(localAt(2024, 3, 20))->geometry().center();
    QTest::mouseClick(compact, Qt::LeftButton, {}, inTwentieth);
    QTest::mouseClick(compact, Qt::LeftButton, {}, dayTile(localAt(2024, 2, 26))->geometry().center());
    EXPECT_EQ(m_calls.selected, QList<DateTimeValue>({localAt(2024, 3, 20)}));

    // One event counts with the same words as many; no view, no button.
    auto single = grid(400, 600, 1, false);
    EXPECT_TRUE(single->compact()->selectedLine()->text().endsWith(QStringLiteral(" · 1 events")));
    EXPECT_EQ(single->compact()->addButton(), nullptr);
    auto none = grid(400, 600, 0);
    EXPECT_EQ(none->compact()->list(), nullptr);
    ASSERT_NE(none->compact()->emptyText(), nullptr);
    EXPECT_EQ(none->compact()->emptyText()->text(), QStringLiteral("No events"));
}

// Another month is handed to the cells on screen: each shows its new day,
// its own events from their top, and the add button and taps of its month.
TEST_F(MonthViewsTest, AnotherMonthIsShownInTheSameCells) {
    auto month = grid(1000, 1000, 10);
    const QList<MonthDayCell*> cells = month->body()->cells();
    MonthDayCell* busy = cellOf(*month, localAt(2024, 3, 12));
    MonthDayCell* night = cellOf(*month, localAt(2024, 3, 14));
    ASSERT_TRUE(busy && night && busy->list() && night->list());
    busy->list()->scrollToBottom();
    QApplication::processEvents();
    ASSERT_NE(busy->aboveBadge(), nullptr);
    EXPECT_EQ(cells.front()->addButton(), nullptr);

    // April 2024 starts on a Monday: the grid runs from 1 April, and the
    // cell of 12 March shows 16 April, that of 14 March 18 April.
    QList<CalendarEventProjection> april;
    for (int i = 0; i < 10; ++i)
        april << eventAt(localAt(2024, 4, 16, 8 + i), localAt(2024, 4, 16, 8 + i, 30), QStringLiteral("a%1").arg(i));
    month->setData(localAt(2024, 4, 1), localAt(2024, 4, 1), viewData(april, plainView()), 1, m_now);
    QApplication::processEvents();
    EXPECT_EQ(month->body()->cells(), cells);
    EXPECT_EQ(month->days().front(), localAt(2024, 4, 1));
    EXPECT_EQ(busy->day(), localAt(2024, 4, 16));
    ASSERT_NE(busy->list(), nullptr);
    EXPECT_EQ(busy->list()->count(), 10);
    EXPECT_EQ(busy->list()->hiddenCounts().above, 0);
    EXPECT_EQ(busy->aboveBadge(), nullptr);
    ASSERT_NE(busy->belowBadge(), nullptr);
    EXPECT_EQ(busy->belowBadge()->text(), QStringLiteral("+%1").arg(busy->list()->hiddenCounts().below));
    EXPECT_EQ(night->day(), localAt(2024, 4, 18));
    EXPECT_EQ(night->list(), nullptr);
    EXPECT_EQ(night->aboveBadge(), nullptr);
    EXPECT_EQ(night->belowBadge(), nullptr);
    // The first cell is now of the month, the last of May.
    EXPECT_TRUE(cells.front()->inMonth());
    ASSERT_NE(cells.front()->addButton(), nullptr);
    EXPECT_FALSE(cells.back()->inMonth());
    EXPECT_EQ(cells.back()->addButton(), nullptr);
    EXPECT_EQ(month->body()->rails()[1]->firstDay(), localAt(2024, 4, 8));

    QTest::mouseClick(cells.front()->addButton(), Qt::LeftButton);
    QTest::mouseClick(night, Qt::LeftButton, {}, QPoint(40, 100));
    QTest::mouseClick(cells.back(), Qt::LeftButton, {}, QPoint(40, 100));
    QTest::mouseClick(month->body()->rails()[1], Qt::LeftButton, {}, QPoint(15, 60));
    EXPECT_EQ(m_calls.created, QList<DateTimeValue>({localAt(2024, 4, 1)}));
    EXPECT_EQ(m_calls.days, QList<DateTimeValue>({localAt(2024, 4, 18)}));
    EXPECT_EQ(m_calls.weeks, QList<DateTimeValue>({localAt(2024, 4, 8)}));

    // Without a view no cell offers to create.
    month->setData(localAt(2024, 4, 1), localAt(2024, 4, 1), viewData(april, std::nullopt), 1, m_now);
    for (MonthDayCell* cell : month->body()->cells()) EXPECT_EQ(cell->addButton(), nullptr);
}

// The compact month takes another selection or result in place.
TEST_F(MonthViewsTest, CompactMonthTakesAnotherSelectionInPlace) {
    auto month = grid(400, 600, 4);
    CompactMonthView* compact = month->compact();
    ASSERT_NE(compact, nullptr);
    const QList<CompactMonthDay*> tiles = compact->days();
    const std::shared_ptr<const CalendarViewData> data =
        viewData({eventAt(localAt(2024, 3, 14, 23), localAt(2024, 3, 15, 1), QStringLiteral("night"))}, plainView());
    month->setData(localAt(2024, 3, 1), localAt(2024, 3, 14), data, 1, m_now);
    ASSERT_EQ(month->compact(), compact);
    EXPECT_EQ(compact->days(), tiles);
    for (const CompactMonthDay* tile : tiles) EXPECT_EQ(tile->selected(), tile->day() == localAt(2024, 3, 14));
    ASSERT_EQ(tiles[15]->day(), localAt(2024, 3, 12));
    EXPECT_EQ(tiles[15]->dotCount(), 0);
    EXPECT_EQ(tiles[17]->dotCount(), 1);
    EXPECT_TRUE(compact->selectedLine()->text().endsWith(QStringLiteral(" · 1 events")));
    ASSERT_NE(compact->list(), nullptr);
    EXPECT_EQ(compact->list()->count(), 1);
    EXPECT_EQ(compact->emptyText(), nullptr);

    month->setData(localAt(2024, 3, 1), localAt(2024, 3, 20), viewData({}, std::nullopt), 1, m_now);
    EXPECT_EQ(compact->list(), nullptr);
    ASSERT_NE(compact->emptyText(), nullptr);
    EXPECT_TRUE(compact->emptyText()->isVisible());
    EXPECT_EQ(compact->addButton(), nullptr);
    EXPECT_TRUE(compact->selectedLine()->text().endsWith(QStringLiteral(" · 0 events")));
}

// A sideways drag moves the month when it ends at 250 px/s or faster.
TEST_F(MonthViewsTest, CompactMonthSwipesAt250PixelsPerSecond) {
    auto month = grid(400, 600, 1);
    CompactMonthView* compact = month->compact();
    ASSERT_NE(compact, nullptr);
    const auto drag = [&](double dx) {
        const QPointF from(200, 150);
        const QPointF to = from + QPointF(dx, 0);
        const auto send = [&](QEvent::Type type, const QPointF& at, quint64 time, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, compact->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            event.setTimestamp(time);
            QApplication::sendEvent(compact, &event);
        };
        send(QEvent::MouseButtonPress, from, 10'000, Qt::LeftButton);
        send(QEvent::MouseMove, to, 10'100, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, 10'100, Qt::NoButton);
    };
    drag(-25);
    EXPECT_EQ(m_calls.moves, QList<int>({1}));
    drag(-24.9);
    EXPECT_EQ(m_calls.moves, QList<int>({1}));
    ASSERT_TRUE(compact->lastSwipeSpeed());
    EXPECT_NEAR(*compact->lastSwipeSpeed(), -249, 1e-6);
    drag(25);
    EXPECT_EQ(m_calls.moves, QList<int>({1, -1}));
    drag(24.9);
    EXPECT_EQ(m_calls.moves, QList<int>({1, -1}));
    EXPECT_TRUE(m_calls.selected.isEmpty());
}

}  // namespace
