#include "calendar_view_fixture.h"

#include <gtest/gtest.h>

namespace {

class CalendarViewControllerTest : public CalendarViewTest {
protected:
    // A controller whose today is Wednesday 13 March 2024.
    std::unique_ptr<CalendarViewController> makeController() {
        return std::make_unique<CalendarViewController>(m_prefs, [] { return localAt(2024, 3, 13, 10, 30); });
    }
};

// The first view by name has no source: the one after it is chosen and
// remembered; a remembered view that was deleted is replaced the same way;
// without views the memory is removed and nothing is shown.
TEST_F(CalendarViewControllerTest, ChoosesTheViewAndKeepsTheChoiceInThePreferences) {
    const qint64 bare = addView({.name = "Alpha", .withSource = false});
    const qint64 sourced = addView({.name = "beta"});
    auto controller = makeController();
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->data());
    EXPECT_EQ(controller->data()->views.size(), 2);
    EXPECT_EQ(controller->state().selectedViewId, sourced);
    EXPECT_EQ(m_prefs.getInt(lastViewKey()), sourced);

    // Chosen by the user: stored at once, and a later load keeps it.
    controller->chooseView(bare);
    EXPECT_EQ(m_prefs.getInt(lastViewKey()), bare);
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->data()->view->id, bare);

    // A stored id whose view is gone, read when the table changes back.
    m_prefs.setInt(lastViewKey(), 999);
    CalendarViewInputs other = inputs();
    other.activeEntityKey = QStringLiteral("clients");
    controller->setInputs(other);
    ASSERT_TRUE(settled(*controller));
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->state().selectedViewId, sourced);
    EXPECT_EQ(m_prefs.getInt(lastViewKey()), sourced);

    CalendarRepo repo(exec());
    repo.deleteCalendarView(bare);
    repo.deleteCalendarView(sourced);
    controller->setInputs(inputs(1));
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->data());
    EXPECT_TRUE(controller->data()->views.isEmpty());
    EXPECT_EQ(controller->state().selectedViewId, std::nullopt);
    EXPECT_FALSE(m_prefs.contains(lastViewKey()));
}

// The first load that finds a view takes its default mode; after that the
// mode stays whatever view is chosen.
TEST_F(CalendarViewControllerTest, TheModeSettlesOnceFromTheFirstView) {
    struct Case {
        CalendarMode stored;
        CalendarDisplayMode shown;
    };
    for (const Case c :
         {Case{CalendarMode::Month, CalendarDisplayMode::Month}, Case{CalendarMode::Shift, CalendarDisplayMode::Day},
          Case{CalendarMode::Timeline, CalendarDisplayMode::Week},
          Case{CalendarMode::ResourceTimeline, CalendarDisplayMode::Week}}) {
        SCOPED_TRACE(storedName(c.stored).toStdString());
        CalendarRepo repo(exec());
        for (const CalendarViewMeta& view : repo.listCalendarViews()) repo.deleteCalendarView(view.id);
        m_prefs.remove(lastViewKey());
        addView({.name = "first", .mode = c.stored});
        auto controller = makeController();
        EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Week);
        EXPECT_FALSE(controller->state().modeSettled);
        controller->setInputs(inputs());
        ASSERT_TRUE(settled(*controller));
        EXPECT_EQ(controller->state().mode, c.shown);
        EXPECT_TRUE(controller->state().modeSettled);
    }

    // Settled on month: a day view chosen later leaves it.
    const qint64 dayView = addView({.name = "second", .mode = CalendarMode::Day});
    auto controller = makeController();
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    ASSERT_EQ(controller->state().mode, CalendarDisplayMode::Week);
    controller->chooseView(dayView);
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->data()->view->id, dayView);
    EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Week);

    // Chosen by the user before any view was found: no view changes it.
    auto early = makeController();
    early->setDisplayMode(CalendarDisplayMode::Year);
    early->setInputs(inputs());
    ASSERT_TRUE(settled(*early));
    EXPECT_EQ(early->state().mode, CalendarDisplayMode::Year);
}

// Each load reads the events of its mode's load range; year mode reads them
// without card texts. Opening a day, week or month moves the anchor and the
// mode and loads; selecting a month day loads nothing.
TEST_F(CalendarViewControllerTest, LoadsTheRangeOfTheModeAndNavigates) {
    addView({.name = "Visits", .mode = CalendarMode::Week});
    addVisit("monday", localAt(2024, 3, 11, 10), localAt(2024, 3, 11, 11));
    addVisit("sunday night", localAt(2024, 3, 17, 23), localAt(2024, 3, 18, 1));
    addVisit("next monday", localAt(2024, 3, 18, 10), localAt(2024, 3, 18, 11));
    addVisit("april", localAt(2024, 4, 7, 10), localAt(2024, 4, 7, 11));
    auto controller = makeController();
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(titles(*controller), QStringList({"monday", "sunday night"}));
    EXPECT_EQ(controller->rangeLabel({QLocale(QLocale::English, QLocale::UnitedStates), true}),
              QStringLiteral("3/11/2024 - 3/17/2024"));

    controller->movePeriod(1);
    EXPECT_EQ(controller->state().anchor, localAt(2024, 3, 20));
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(titles(*controller), QStringList({"sunday night", "next monday"}));

    controller->setDisplayMode(CalendarDisplayMode::Month);
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(titles(*controller), QStringList({"monday", "sunday night", "next monday", "april"}));
    EXPECT_EQ(controller->rangeLabel({QLocale(QLocale::English, QLocale::UnitedStates), true}),
              QStringLiteral("03.2024"));

    const quint64 before = controller->loadGeneration();
    controller->selectMonthDay(localAt(2024, 3, 5));
    EXPECT_EQ(controller->state().anchor, localAt(2024, 3, 5));
    EXPECT_EQ(controller->loadGeneration(), before);

    controller->setDisplayMode(CalendarDisplayMode::Year);
    ASSERT_TRUE(settled(*controller));
    ASSERT_EQ(controller->data()->read.events.size(), 4);
    EXPECT_TRUE(controller->data()->read.events.front().title.isEmpty());
    EXPECT_EQ(controller->data()->read.buckets.countByStartMonth.value(CalendarEventBuckets::monthKey(2024, 3)), 3);

    controller->openMonth(localAt(2024, 4, 20));
    EXPECT_EQ(controller->state().anchor, localAt(2024, 4, 1));
    EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Month);
    controller->openWeek(localAt(2024, 3, 18, 15));
    EXPECT_EQ(controller->state().anchor, localAt(2024, 3, 18));
    EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Week);
    controller->openDay(localAt(2024, 3, 17));
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Day);
    // The day's load covers its date only: the night event starts on it.
    EXPECT_EQ(titles(*controller), QStringList({"sunday night"}));
    EXPECT_EQ(controller->rangeLabel({QLocale(QLocale::English, QLocale::UnitedStates), true}),
              QStringLiteral("3/17/2024"));
}

// Two loads under way: the earlier one ends last and changes nothing.
TEST_F(CalendarViewControllerTest, AnOvertakenLoadIsNeverApplied) {
    addView({.name = "Visits", .mode = CalendarMode::Month});
    addVisit("this week", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
    addVisit("next week", localAt(2024, 3, 19, 10), localAt(2024, 3, 19, 11));
    auto controller = makeController();
    CalendarReadHold hold(*m_reader);
    hold.hold(controller->loadGeneration() + 1);
    controller->setInputs(inputs());
    ASSERT_TRUE(spinUntil([&] { return hold.held() > 0; }));

    // The user picks week mode and moves on while the first load waits.
    controller->setDisplayMode(CalendarDisplayMode::Week);
    controller->movePeriod(1);
    // The week load may end before the next one starts; the last one ends
    // the loading.
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(titles(*controller), QStringList({"next week"}));
    const CalendarViewData* applied = controller->data().get();

    hold.release();
    spinFor(300);
    EXPECT_EQ(controller->data().get(), applied);
    EXPECT_EQ(controller->state().mode, CalendarDisplayMode::Week);
    EXPECT_EQ(controller->failure(), std::nullopt);
    EXPECT_FALSE(controller->loading());
}

// A failing read ends the load with its message and no result; the next
// change of the host's data counter loads again.
TEST_F(CalendarViewControllerTest, AFailedLoadEndsAndTheNextRefreshLoadsAgain) {
    const qint64 id = addView({.name = "Visits", .titleTemplate = "{{missing_column}}"});
    addVisit("seen", localAt(2024, 3, 12, 10), localAt(2024, 3, 12, 11));
    auto controller = makeController();
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->failure());
    EXPECT_TRUE(controller->failure()->contains("missing_column")) << controller->failure()->toStdString();
    EXPECT_EQ(controller->data(), nullptr);
    // What the load reached is kept.
    EXPECT_EQ(controller->state().selectedViewId, id);

    CalendarRepo repo(exec());
    CalendarSourceMeta source = repo.listCalendarSources(id).front();
    source.titleTemplate = QStringLiteral("{{title}}");
    repo.upsertCalendarSource(source.id, id, source);
    const quint64 failedLoad = controller->loadGeneration();
    controller->setInputs(inputs(1));
    // A new load started and cleared the failure (it may even have ended
    // already: a worker read can be done before it is awaited).
    EXPECT_GT(controller->loadGeneration(), failedLoad);
    EXPECT_EQ(controller->failure(), std::nullopt);
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->failure(), std::nullopt);
    EXPECT_EQ(titles(*controller), QStringList({"seen"}));

    // Only a change of what the host passes loads: the same inputs do not.
    const quint64 generation = controller->loadGeneration();
    controller->setInputs(inputs(1));
    EXPECT_EQ(controller->loadGeneration(), generation);
    addVisit("added", localAt(2024, 3, 13, 10), localAt(2024, 3, 13, 11));
    controller->setInputs(inputs(2));
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(titles(*controller), QStringList({"seen", "added"}));
}

// The resource-day switch is remembered per view, read at each load and
// ignored without a view.
TEST_F(CalendarViewControllerTest, TheResourceDaySwitchIsKeptPerView) {
    auto controller = makeController();
    controller->setInputs(inputs());
    ASSERT_TRUE(settled(*controller));
    controller->setResourceDayEnabled(true);
    EXPECT_FALSE(controller->state().resourceDayEnabled);
    EXPECT_TRUE(m_prefs.keys().isEmpty());

    const qint64 id = addView({.name = "Rooms", .mode = CalendarMode::ResourceDay});
    controller->setInputs(inputs(1));
    ASSERT_TRUE(settled(*controller));
    controller->setOutsideRangeExpanded(true, true);
    controller->setResourceDayEnabled(true);
    EXPECT_TRUE(controller->state().resourceDayEnabled);
    EXPECT_FALSE(controller->state().beforeExpanded);
    EXPECT_EQ(m_prefs.getBool(calendarResourceDayKey(dbPath(), id)), true);

    auto again = makeController();
    again->setInputs(inputs());
    ASSERT_TRUE(settled(*again));
    EXPECT_TRUE(again->state().resourceDayEnabled);
}

}  // namespace
