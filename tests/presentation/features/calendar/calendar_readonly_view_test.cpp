/*
 * Drives the read-only calendar screen against a real set of stored views and events and checks
 * what the user would see. A test stores a view definition and its rows, shows the screen with a
 * fixed clock, waits for the load to settle, then reads the message, the toolbar and the child
 * widget. Later changes reach the screen either through toolbar clicks or by passing inputs with a
 * new refresh number. Where a state exists only during a load, the reader is held first, the load
 * is started, the state is checked and the reader is released.
 */
#include "presentation/features/calendar/calendar_readonly_view.h"

#include "presentation/features/calendar/calendar_toolbar.h"
#include "presentation/features/calendar/calendar_with_all_day_events.h"
#include "presentation/features/calendar/compact_event_list.h"
#include "presentation/features/calendar/elided_line.h"
#include "presentation/features/calendar/month_day_cell.h"
#include "presentation/features/calendar/month_grid_body.h"
#include "presentation/features/calendar/month_grid.h"
#include "presentation/features/calendar/standalone_event_list.h"
#include "presentation/features/calendar/week_list.h"
#include "presentation/features/calendar/year_overview.h"
#include "presentation/widgets/calendar/day_time_grid.h"
#include "presentation/widgets/calendar/resource_day_grid.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include "calendar_view_fixture.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Keeps one screen per test and fixes the two things the expected texts depend on: the default
// locale and the current time. Tests call show() first, since the other helpers read m_view
// without checking it, and then loaded() before they look at widgets.
class CalendarReadonlyViewTest : public CalendarViewTest {
protected:
    // The range label is compared as literal text such as 3/11/2024, so the default locale must be
    // set before the view is built.
    void SetUp() override {
        CalendarViewTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The view goes first because it was built on the base fixture's preferences and reads through
    // its inputs. The locale is process-wide, so leaving it changed would affect later tests in
    // the same run.
    void TearDown() override {
        m_view.reset();
        QLocale::setDefault(m_locale);
        CalendarViewTest::TearDown();
    }

    // The screen with today Wednesday 13 March 2024, shown at `width`.
    CalendarReadonlyView& show(int width = 1000, int dataRefresh = 0) {
        // The clock is a fixed function, so the first period does not depend on the day the test
        // runs. A second call destroys the screen of the first, and references from the earlier
        // call are then dangling.
        m_view = std::make_unique<CalendarReadonlyView>(m_prefs, [] { return localAt(2024, 3, 13, 10, 30); });
        m_view->resize(width, 700);
        m_view->show();
        m_view->setInputs(inputs(dataRefresh));
        return *m_view;
    }
    // True once the controller has settled and pending events have run, so that widget changes
    // posted by the load are done before the caller checks them. If the controller does not
    // settle, the events are not run and the result is false.
    bool loaded() { return settled(m_view->controller()) && (QApplication::processEvents(), true); }
    // Reads the label by object name, so renaming it in the toolbar breaks these tests at run time
    // and not at compile time.
    QString shownRange() const { return m_view->toolbar()->findChild<ElidedLine*>("rangeLabel")->text(); }
    // The child, or the grid inside the all-day strip.
    QWidget* innerChild() const {
        // The strip wraps a time grid when whole-day events are shown above it. Tests that care
        // only for the kind of grid use this, so that they hold with or without a strip.
        if (auto* strip = dynamic_cast<CalendarWithAllDayEvents*>(m_view->child())) return strip->child();
        return m_view->child();
    }

    // Default-constructed with the fixture, before SetUp changes the default, so it holds the
    // locale to restore.
    QLocale m_locale;
    std::unique_ptr<CalendarReadonlyView> m_view;
};

TEST_F(CalendarReadonlyViewTest, WithoutViewsOnlyTheNotConfiguredText) {
    CalendarReadonlyView& view = show();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.messageText(), QStringLiteral("Calendars are not configured. Open Builder -> Calendars."));
    EXPECT_FALSE(view.toolbar()->isVisible());
    EXPECT_FALSE(view.progressShown());
}

// The title template names a field that the source does not have, so the load fails and the
// message must quote that name. Repairing the definition alone is not enough: the new refresh
// number is what starts the next load.
TEST_F(CalendarReadonlyViewTest, AFailureShowsOnlyItsTextUntilTheNextRefresh) {
    const qint64 id = addView({.name = "Visits", .titleTemplate = "{{nowhere}}"});
    addVisit("seen", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
    CalendarReadonlyView& view = show();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(view.messageText().startsWith(QStringLiteral("Calendar failed to load: ")))
        << view.messageText().toStdString();
    EXPECT_TRUE(view.messageText().contains(QStringLiteral("nowhere")));
    EXPECT_FALSE(view.toolbar()->isVisible());

    CalendarRepo repo(exec());
    CalendarSourceMeta source = repo.listCalendarSources(id).front();
    source.titleTemplate = QStringLiteral("{{title}}");
    repo.upsertCalendarSource(source.id, id, source);
    // The next load is held at its result, so that the ring is seen while
    // it runs (a free read can end before the view is looked at).
    CalendarReadHold hold(*m_reader);
    // The hold is set for the generation after the current one, and before the inputs are passed;
    // set afterwards, it could miss a load that had already ended.
    hold.hold(view.controller().loadGeneration() + 1);
    view.setInputs(inputs(1));
    // Waits until the load has really reached the hold, so the ring is checked during the load and
    // not before it.
    ASSERT_TRUE(spinUntil([&] { return hold.held() > 0; }));
    EXPECT_TRUE(view.progressShown());
    hold.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.messageText(), QString());
    EXPECT_TRUE(view.toolbar()->isVisible());
    // The visit is timed and the view has no all-day field, so the default mode gives the week's
    // time grid.
    EXPECT_NE(dynamic_cast<WeekTimeGrid*>(innerChild()), nullptr);
}

// The progress ring shows only while there is no earlier result; a later
// load keeps the earlier result on screen and shows the new period at once.
TEST_F(CalendarReadonlyViewTest, ProgressOnlyWithoutAnEarlierResult) {
    addView({.name = "Visits", .mode = CalendarMode::Week});
    CalendarReadHold hold(*m_reader);
    // There is no controller yet to ask for its generation, so the first load is named directly as
    // 1.
    hold.hold(1);
    CalendarReadonlyView& view = show();
    ASSERT_TRUE(spinUntil([&] { return hold.held() > 0; }));
    EXPECT_TRUE(view.progressShown());
    EXPECT_FALSE(view.toolbar()->isVisible());
    hold.release();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(view.progressShown());
    // 13 March 2024 is a Wednesday, so its Monday-first week runs from the 11th to the 17th. One
    // click on next moves both ends by seven days, to the 18th and 24th.
    EXPECT_EQ(shownRange(), QStringLiteral("3/11/2024 - 3/17/2024"));

    CalendarReadHold second(*m_reader);
    second.hold(view.controller().loadGeneration() + 1);
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("next"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return second.held() > 0; }));
    // The second load is still held here, so the new range in the label comes from the navigation
    // and not from a result.
    EXPECT_FALSE(view.progressShown());
    EXPECT_TRUE(view.toolbar()->isVisible());
    EXPECT_EQ(shownRange(), QStringLiteral("3/18/2024 - 3/24/2024"));
    second.release();
    ASSERT_TRUE(loaded());
}

// Which child the day shows: the standalone list for whole-day events
// alone, else the grid under the all-day strip; the resource grid only with
// the switch on and resources to show.
TEST_F(CalendarReadonlyViewTest, TheDayChildFollowsItsEvents) {
    // Visits are marked as whole-day by the all-day field, while meetings supply the timed events.
    // The test can therefore add one kind at a time and watch the child change.
    const qint64 id = addView({.name = "Holidays",
                               .mode = CalendarMode::Day,
                               .allDayField = CalendarSourceMeta::kAllDayMarker,
                               .withMeetings = true});
    addVisit("holiday", localAt(2024, 3, 13), localAt(2024, 3, 14));
    CalendarReadonlyView& view = show();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(view.controller().state().mode, CalendarDisplayMode::Day);
    auto* list = dynamic_cast<StandaloneEventList*>(view.child());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 1);

    // One timed event anywhere in the load range: the grid with the strip.
    addMeeting("late call", localAt(2024, 3, 13, 21), localAt(2024, 3, 13, 22));
    view.setInputs(inputs(1));
    ASSERT_TRUE(loaded());
    auto* strip = dynamic_cast<CalendarWithAllDayEvents*>(view.child());
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip->stripList(), nullptr);
    // The holiday moves from the standalone list into the strip; the count stays 1 because the
    // timed call belongs to the grid below.
    EXPECT_EQ(strip->stripList()->count(), 1);
    EXPECT_NE(dynamic_cast<DayTimeGrid*>(strip->child()), nullptr);

    // The switch on without resources: still the day grid, and no switch.
    view.controller().setResourceDayEnabled(true);
    // The switch starts no load that the test waits for; running the pending events is enough for
    // the view to choose its child again.
    QApplication::processEvents();
    EXPECT_NE(dynamic_cast<DayTimeGrid*>(innerChild()), nullptr);
    EXPECT_EQ(view.toolbar()->findChild<QToolButton*>("resource_columns"), nullptr);

    // The switch is still on from the step above, so adding rooms and refreshing is all it takes
    // to get the resource grid.
    addRooms(id);
    view.setInputs(inputs(2));
    ASSERT_TRUE(loaded());
    auto* resources = dynamic_cast<ResourceDayGrid*>(innerChild());
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(view.toolbar()->findChild<QToolButton*>("resource_columns"), nullptr);
    EXPECT_TRUE(view.toolbar()->findChild<QToolButton*>("resource_columns")->isChecked());
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("resource_grid"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(dynamic_cast<DayTimeGrid*>(innerChild()), nullptr);
}

TEST_F(CalendarReadonlyViewTest, TheWeekChildFollowsTheLayoutAndItsEvents) {
    struct Case {
        const char* name;
        CalendarWeekLayout layout;
        bool timedMeeting;
        bool expectGrid;
    };
    // The last two cases reach the week list by different ways: the second by its layout, although
    // it has a timed meeting, and the third because time columns have nothing timed to show.
    const Case cases[] = {
        {"time columns", CalendarWeekLayout::TimeColumns, true, true},
        {"agenda list", CalendarWeekLayout::AgendaList, true, false},
        {"whole days only", CalendarWeekLayout::TimeColumns, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarRepo repo(exec());
        // The cases share one database, so the views and rows of the case before are removed;
        // otherwise its meeting would turn the whole-days case into a grid.
        for (const CalendarViewMeta& v : repo.listCalendarViews()) repo.deleteCalendarView(v.id);
        exec().rawUpdate("DELETE FROM meetings");
        exec().rawUpdate("DELETE FROM visits");
        addView({.name = "Week",
                 .allDayField = CalendarSourceMeta::kAllDayMarker,
                 .weekLayout = c.layout,
                 .withMeetings = true});
        addVisit("holiday", localAt(2024, 3, 12), localAt(2024, 3, 13));
        if (c.timedMeeting) addMeeting("call", localAt(2024, 3, 14, 10), localAt(2024, 3, 14, 11));
        CalendarReadonlyView& view = show();
        ASSERT_TRUE(loaded());
        if (c.expectGrid) {
            EXPECT_NE(dynamic_cast<WeekTimeGrid*>(innerChild()), nullptr);
            auto* strip = dynamic_cast<CalendarWithAllDayEvents*>(view.child());
            ASSERT_NE(strip, nullptr);
            ASSERT_NE(strip->stripList(), nullptr);
            EXPECT_EQ(strip->stripList()->count(), 1);
        } else {
            auto* list = dynamic_cast<WeekList*>(view.child());
            ASSERT_NE(list, nullptr);
            int shown = 0;
            // A day card may have no event list, which counts as zero. With the meeting the sum is
            // 2, the holiday on the 12th and the call on the 14th; without it, 1.
            for (const WeekList::DayCard& day : list->cards()) shown += day.events ? day.events->count() : 0;
            // The agenda lists every event on its days; whole-day weeks list
            // the all-day ones.
            EXPECT_EQ(shown, c.timedMeeting ? 2 : 1);
        }
    }
}

TEST_F(CalendarReadonlyViewTest, MonthAndYearChildrenNavigate) {
    addView({.name = "Visits", .mode = CalendarMode::Month});
    addVisit("visit", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
    CalendarReadonlyView& view = show(1000);
    ASSERT_TRUE(loaded());
    auto* month = dynamic_cast<MonthGrid*>(view.child());
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(shownRange(), QStringLiteral("03.2024"));
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("mode_year"), Qt::LeftButton);
    ASSERT_TRUE(loaded());
    auto* year = dynamic_cast<YearOverview*>(view.child());
    ASSERT_NE(year, nullptr);
    // Months are numbered from 1, so 3 is March, the month of the single visit.
    EXPECT_EQ(year->countFor(3), 1);
    EXPECT_EQ(shownRange(), QStringLiteral("2024"));
    // Clicking a month's card opens that month: the mode becomes Month and the anchor the first of
    // March, not the 13th that the clock gives.
    QTest::mouseClick(year->grid(), Qt::LeftButton, {}, year->cardRect(3).center().toPoint());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.controller().state().mode, CalendarDisplayMode::Month);
    EXPECT_EQ(view.controller().state().anchor, localAt(2024, 3, 1));
    ASSERT_NE(dynamic_cast<MonthGrid*>(view.child()), nullptr);
}

// A new period or result is handed to the child on screen: the month grid
// keeps its cells, and while the next month loads it shows that month's
// days with the earlier result's events on them. Only another kind of child
// (the mode) makes a new one.
TEST_F(CalendarReadonlyViewTest, TheChildStaysWhileItsKindDoes) {
    addView({.name = "Visits", .mode = CalendarMode::Month});
    addVisit("march", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
    addVisit("early april", localAt(2024, 4, 2, 10), localAt(2024, 4, 2, 11));
    addVisit("april", localAt(2024, 4, 9, 10), localAt(2024, 4, 9, 11));
    CalendarReadonlyView& view = show(1000);
    ASSERT_TRUE(loaded());
    auto* month = dynamic_cast<MonthGrid*>(view.child());
    ASSERT_NE(month, nullptr);
    ASSERT_NE(month->body(), nullptr);
    // A copy of the cell pointers, compared later with the grid's own list to prove that the same
    // widgets were reused and not rebuilt.
    const QList<MonthDayCell*> cells = month->body()->cells();
    // The day is read from the cell at each call, so after navigation the same cells are found
    // under their new dates.
    const auto cellOf = [&](const DateTimeValue& day) -> MonthDayCell* {
        for (MonthDayCell* cell : cells)
            if (cell->day() == day) return cell;
        return nullptr;
    };
    // Gives 0 both for a day outside the grid and for a day without events. Where the difference
    // matters, the test checks cellOf for null as well.
    const auto countOn = [&](const DateTimeValue& day) {
        MonthDayCell* cell = cellOf(day);
        return cell && cell->list() ? cell->list()->count() : 0;
    };
    EXPECT_EQ(countOn(localAt(2024, 3, 12)), 1);
    // The March grid runs to 7 April.
    EXPECT_EQ(countOn(localAt(2024, 4, 2)), 1);

    CalendarReadHold hold(*m_reader);
    hold.hold(view.controller().loadGeneration() + 1);
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("next"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return hold.held() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(view.child(), month);
    EXPECT_EQ(month->body()->cells(), cells);
    EXPECT_EQ(shownRange(), QStringLiteral("04.2024"));
    // 1 April 2024 is a Monday, so the April grid starts on it and 12 March has no cell any more.
    EXPECT_EQ(month->days().front(), localAt(2024, 4, 1));
    EXPECT_EQ(countOn(localAt(2024, 4, 2)), 1);
    // The held load has not delivered yet. 2 April was inside the March grid and is already known,
    // but 9 April lies past its end on the 7th and appears only after the release.
    EXPECT_EQ(countOn(localAt(2024, 4, 9)), 0);
    EXPECT_EQ(cellOf(localAt(2024, 3, 12)), nullptr);
    hold.release();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.child(), month);
    EXPECT_EQ(month->body()->cells(), cells);
    EXPECT_EQ(countOn(localAt(2024, 4, 2)), 1);
    EXPECT_EQ(countOn(localAt(2024, 4, 9)), 1);

    // A data refresh of the same period keeps the child too.
    addVisit("late april", localAt(2024, 4, 9, 15), localAt(2024, 4, 9, 16));
    view.setInputs(inputs(1));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.child(), month);
    EXPECT_EQ(countOn(localAt(2024, 4, 9)), 2);

    // Another mode is another child, kept in turn from period to period.
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("mode_year"), Qt::LeftButton);
    ASSERT_TRUE(loaded());
    auto* year = dynamic_cast<YearOverview*>(view.child());
    ASSERT_NE(year, nullptr);
    // All three April visits, on the 2nd and twice on the 9th, count for the year card.
    EXPECT_EQ(year->countFor(4), 3);
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("previous"), Qt::LeftButton);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.child(), year);
    EXPECT_EQ(shownRange(), QStringLiteral("2023"));
    EXPECT_EQ(year->countFor(4), 0);
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("mode_week"), Qt::LeftButton);
    ASSERT_TRUE(loaded());
    // The outer child is kept for the comparison, so a new strip around the same kind of grid
    // would also fail the test.
    QWidget* week = view.child();
    ASSERT_NE(dynamic_cast<WeekTimeGrid*>(innerChild()), nullptr);
    QTest::mouseClick(view.toolbar()->findChild<QToolButton*>("next"), Qt::LeftButton);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.child(), week);
}

}  // namespace
