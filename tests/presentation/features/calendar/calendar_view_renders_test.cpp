#include "presentation/features/calendar/calendar_readonly_view.h"

#include "calendar_view_fixture.h"
#include "support/screen_look.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Delivers what the last state change queued (the view's new child and its
// layout requests, which may be posted while the first batch is delivered),
// so that the picture checked is the laid-out one.
void deliverQueuedLayout() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

class CalendarViewRendersTest : public CalendarViewTest {
protected:
    void SetUp() override {
        CalendarViewTest::SetUp();
        const qint64 id = addView(
            {.name = "Appointments and visits of the clinic", .mode = CalendarMode::Week, .withMeetings = true});
        addView({.name = "Holidays",
                 .allDayField = CalendarSourceMeta::kAllDayMarker,
                 .weekLayout = CalendarWeekLayout::AgendaList});
        addRooms(id);
        addVisit("Check-up with a rather long title that wraps", localAt(2024, 3, 13, 9, 30), localAt(2024, 3, 13, 11),
                 false, 1);
        addVisit("Consultation", localAt(2024, 3, 13, 10), localAt(2024, 3, 13, 10, 45), false, 2);
        addVisit("Team day", localAt(2024, 3, 13), localAt(2024, 3, 14), true);
        addVisit("Night transport", localAt(2024, 3, 14, 23), localAt(2024, 3, 15, 1), false, 1);
        for (int i = 0; i < 9; ++i)
            addVisit(QStringLiteral("Visit %1").arg(i + 1), localAt(2024, 3, 12, 8 + i),
                     localAt(2024, 3, 12, 8 + i, 40), false, 1 + i % 2);
        addMeeting("Planning", localAt(2024, 3, 11, 14), localAt(2024, 3, 11, 15, 30));
        addMeeting("Review", localAt(2024, 4, 2, 11), localAt(2024, 4, 2, 12));
    }
};

TEST_F(CalendarViewRendersTest, EveryModeInEveryLook) {
    const QLocale previous;
    struct Shot {
        const char* name;
        CalendarDisplayMode mode;
        QSize size;
        bool resources = false;
    };
    const Shot shots[] = {
        {"day", CalendarDisplayMode::Day, {460, 620}},
        {"day_resources", CalendarDisplayMode::Day, {1000, 700}, true},
        {"week", CalendarDisplayMode::Week, {460, 620}},
        {"week_wide", CalendarDisplayMode::Week, {1000, 700}},
        {"month_compact", CalendarDisplayMode::Month, {460, 620}},
        {"month", CalendarDisplayMode::Month, {1000, 900}},
        {"year", CalendarDisplayMode::Year, {460, 620}},
        {"year_wide", CalendarDisplayMode::Year, {1000, 700}},
    };
    forEachScreenLook([&](const ScreenLook& look) {
        QLocale::setDefault(look.russian ? QLocale(QLocale::Russian)
                                         : QLocale(QLocale::English, QLocale::UnitedStates));
        for (const Shot& shot : shots) {
            CalendarReadonlyView view(m_prefs, [] { return localAt(2024, 3, 13, 10, 30); });
            view.resize(shot.size);
            view.show();
            view.setInputs(inputs());
            ASSERT_TRUE(settled(view.controller()));
            view.controller().setDisplayMode(shot.mode);
            ASSERT_TRUE(settled(view.controller()));
            view.controller().setResourceDayEnabled(shot.resources);
            deliverQueuedLayout();
            ASSERT_NE(view.child(), nullptr);
            const std::string name = std::string("calendar_view_") + shot.name + "_" + look.name();
            saveRender(&view, QString::fromStdString(name));
            expectNothingCut(&view, name);
        }
        // The second view: whole-day events in a week list and on their own.
        CalendarReadonlyView holidays(m_prefs, [] { return localAt(2024, 3, 13, 10, 30); });
        holidays.resize(460, 620);
        holidays.show();
        holidays.setInputs(inputs());
        ASSERT_TRUE(settled(holidays.controller()));
        holidays.controller().chooseView(holidays.controller().data()->views.back().id);
        ASSERT_TRUE(settled(holidays.controller()));
        deliverQueuedLayout();
        saveRender(&holidays, QString::fromStdString("calendar_view_week_list_" + look.name()));
        expectNothingCut(&holidays, "holidays week " + look.name());
        holidays.controller().setDisplayMode(CalendarDisplayMode::Day);
        ASSERT_TRUE(settled(holidays.controller()));
        deliverQueuedLayout();
        saveRender(&holidays, QString::fromStdString("calendar_view_day_list_" + look.name()));
        expectNothingCut(&holidays, "holidays " + look.name());
        // The next look starts from the first view again.
        holidays.controller().chooseView(holidays.controller().data()->views.front().id);
        ASSERT_TRUE(settled(holidays.controller()));
    });
    QLocale::setDefault(previous);
}

TEST_F(CalendarViewRendersTest, MessagesInEveryLook) {
    CalendarRepo repo(exec());
    const QList<CalendarViewMeta> views = repo.listCalendarViews();
    CalendarSourceMeta broken = views.front().sources.front();
    broken.titleTemplate = QStringLiteral("{{missing}}");
    forEachScreenLook([&](const ScreenLook& look) {
        MemoryPreferenceStore prefs;
        CalendarReadonlyView failing(prefs);
        failing.resize(460, 620);
        failing.show();
        repo.upsertCalendarSource(broken.id, views.front().id, broken);
        failing.setInputs(inputs());
        ASSERT_TRUE(settled(failing.controller()));
        QApplication::processEvents();
        EXPECT_TRUE(failing.messageText().startsWith(look.russian ? QStringLiteral("Календарь не загружен: ")
                                                                  : QStringLiteral("Calendar failed to load: ")));
        saveRender(&failing, QString::fromStdString("calendar_view_failed_" + look.name()));
        repo.upsertCalendarSource(broken.id, views.front().id, views.front().sources.front());
    });
}

}  // namespace
