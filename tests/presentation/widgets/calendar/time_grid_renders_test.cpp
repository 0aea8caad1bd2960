/*
 * Paints the day, week, resource and night grids in the looks that forEachScreenLook hands out,
 * and saves the pictures for viewing. A few checks go along: the day has tiles, the unassigned
 * column is labelled in the look's language, and the day and week grids cut off no content. The
 * grids are built anew for each look, after the default locale is set, so no text from the look
 * before can remain.
 */
#include "presentation/widgets/calendar/day_time_grid.h"
#include "presentation/widgets/calendar/resource_day_grid.h"
#include "presentation/widgets/calendar/time_grid_header.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include "calendar_test_events.h"
#include "support/screen_look.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// A busy morning: overlapping events of every colour, a clipped one, a
// short one and one with a subtitle and an offset.
QList<CalendarEventProjection> morning() {
    // The key and subtitle handling stay with timedEvent; success without a value stands for an
    // event with no result yet, next to the true and false ones.
    const auto make = [](DateTimeValue start, DateTimeValue end, const char* title, std::optional<bool> success,
                         SqlValue resource) {
        CalendarEventProjection e = timedEvent(start, end, QString::fromUtf8(title), 1);
        e.success = success;
        e.resourceValue = std::move(resource);
        return e;
    };
    // The first event starts an hour before the 09:00 workday and is clipped there. Resource 7 is
    // not among the two rooms given to the resource grid, which is what brings up its unassigned
    // column.
    QList<CalendarEventProjection> events = {
        make(day5(8), day5(9, 30), "Early delivery from the warehouse", true, SqlValue(1)),
        make(day5(9, 30), day5(10, 30), "Consultation", false, SqlValue(2)),
        make(day5(9, 45), day5(11), "Check-up with a very long title that wraps", std::nullopt, SqlValue(2)),
        make(day5(11, 10), day5(11, 25), "Call", true, SqlValue(1)),
        make(day5(12), day5(13, 30), "Planning", std::nullopt, SqlValue(7)),
    };
    events[2].subtitle = QStringLiteral("Room 4, second floor");
    events[4].offsetLabel = QStringLiteral("UTC+3");
    events.append(make(localAt(2024, 3, 6, 10), localAt(2024, 3, 6, 12), "Tomorrow's review", false, SqlValue(1)));
    return events;
}

CalendarViewMeta view(const char* start, const char* end) {
    CalendarViewMeta v;
    v.workdayStartTime = QString::fromUtf8(start);
    v.workdayEndTime = QString::fromUtf8(end);
    v.slotMinutes = 30;
    return v;
}

TEST(TimeGridRenders, EachGridInEveryLookAtTheMinimumSize) {
    // A fixed time keeps colours and today's marking the same from run to run; at 10:15 the
    // morning has past, running and coming events.
    const auto clock = [] { return localAt(2024, 3, 5, 10, 15); };
    // Holds the default locale from before the loop, which is put back at the end so that later
    // tests do not inherit the last look's language.
    const QLocale previous;
    forEachScreenLook([&](const ScreenLook& look) {
        // Dates and times in the look's language, as the app sets them.
        QLocale::setDefault(look.russian ? QLocale(QLocale::Russian)
                                         : QLocale(QLocale::English, QLocale::UnitedStates));
        DayTimeGrid day;
        day.setClock(clock);
        day.setData(day5(13), morning(), view("09:00", "18:00"), false, false);
        WeekTimeGrid week;
        week.setClock(clock);
        week.setData(localAt(2024, 3, 4), morning(), view("09:00", "18:00"), false, true);
        ResourceDayGrid resources;
        resources.setClock(clock);
        resources.setData(
            day5(13), morning(), view("09:00", "18:00"),
            {{SqlValue(1), QStringLiteral("Room 1")}, {SqlValue(2), QStringLiteral("Big hall on the second floor")}},
            true, false);
        // From 22:00 to 06:00 none of the events falls into the main section, so its picture shows
        // the bare rows across midnight.
        DayTimeGrid night;
        night.setClock(clock);
        night.setData(day5(13), morning(), view("22:00", "06:00"), false, false);
        // The list needs one element type, hence the casts to the common base.
        for (TimeGridFrame* grid : {static_cast<TimeGridFrame*>(&day), static_cast<TimeGridFrame*>(&week),
                                    static_cast<TimeGridFrame*>(&resources), static_cast<TimeGridFrame*>(&night)}) {
            grid->resize(460, 560);
            grid->show();
        }
        QApplication::processEvents();
        EXPECT_FALSE(day.mainSection()->columnRects(0).isEmpty());
        if (look.russian) {
            EXPECT_EQ(resources.header()->labels().last(), QStringLiteral("Без ресурса"));
        } else {
            EXPECT_EQ(resources.header()->labels().last(), QStringLiteral("Unassigned"));
        }
        const std::string name = look.name();
        // Saving the grid gives what fits the 460 x 560 window, while saving a section gives its
        // full height, including rows that would have to be scrolled to.
        saveRender(&day, QString::fromStdString("calendar_day_" + name));
        saveRender(day.mainSection(), QString::fromStdString("calendar_day_full_" + name));
        saveRender(&week, QString::fromStdString("calendar_week_" + name));
        saveRender(week.afterSection(), QString::fromStdString("calendar_week_after_" + name));
        saveRender(&resources, QString::fromStdString("calendar_resources_" + name));
        saveRender(night.mainSection(), QString::fromStdString("calendar_night_full_" + name));
        expectNothingCut(&day, "day " + name);
        expectNothingCut(&week, "week " + name);
    });
    QLocale::setDefault(previous);
}

}  // namespace
