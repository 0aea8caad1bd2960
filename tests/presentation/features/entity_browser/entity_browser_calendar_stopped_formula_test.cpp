// A formula that computes for ever, on the cards of the calendar mode: the
// grid's load of the table meets it stopped by its budget, and the calendar
// of the same load reads it as empty instead of spending another budget on
// it, whether it loads after the grid or again when the grid's rows arrive.
#include "entity_browser_calendar_fixture.h"

#include "data/sqlite/sqlite_connection.h"
#include "support/endless_formula.h"
#include "support/ticking_clock.h"

#include <gtest/gtest.h>

namespace {

class EntityBrowserCalendarStoppedFormulaTest : public EntityBrowserCalendarTest {
protected:
    void SetUp() override {
        EntityBrowserCalendarTest::SetUp();
        EntityMeta& visit = (*m_registry)[QStringLiteral("visit")];
        visit.formulas.insert(QStringLiteral("endless"), FormulaMeta{kEndlessFormula, std::nullopt, std::nullopt});
        visit.fields.append(field("endless"));
        m_before = SqliteConnection::setStoredSqlClock(&m_clock);
    }
    void TearDown() override {
        EntityBrowserCalendarTest::TearDown();
        SqliteConnection::setStoredSqlClock(m_before);
    }

    TickingClock m_clock;
    TimerClock* m_before = nullptr;
};

TEST_F(EntityBrowserCalendarStoppedFormulaTest, TheCalendarOfTheLoadReadsAFormulaTheGridMetStoppedAsEmpty) {
    CalendarRepo calendars(exec());
    const qint64 view = calendars.createCalendarView(QStringLiteral("Visits"));
    CalendarSourceMeta source = visitSource();
    source.titleTemplate = QStringLiteral("{{title}} {{endless}}");
    calendars.upsertCalendarSource(std::nullopt, view, source);
    const qint64 dentist = addVisit(QStringLiteral("Dentist"), todayAt(10));
    page();
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));

    const qint64 beforeGrid = m_clock.readings();
    waitForTask(controller().changeEntity(QStringLiteral("visit")));
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
    spinFor(10);
    const qint64 afterGrid = m_clock.readings();
    EXPECT_GE(afterGrid - beforeGrid, kClockReadingsOfOneStop) << "the grid's read was stopped by its budget";

    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarLoaded());
    spinFor(20);
    EXPECT_LT(m_clock.readings() - afterGrid, kClockReadingsOfOneStop / 2) << "no second budget for the same formula";
    CalendarReadonlyView* shown = calendarView();
    ASSERT_TRUE(shown && shown->controller().data());
    EXPECT_EQ(shown->messageText(), QString());
    bool found = false;
    for (const CalendarEventProjection& event : shown->controller().data()->read.events)
        if (event.recordId.toInteger() == dentist) found = event.title.startsWith(QStringLiteral("Dentist"));
    EXPECT_TRUE(found) << "the visit is shown, its formula empty";
}

}  // namespace
