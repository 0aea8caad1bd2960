/*
 * Checks the texts the calendar shows for times and dates: the start and range of an event, the
 * label of a slot, and the date and range of an operational day. Each case pairs a display context
 * with times, so the same moment is seen in several locales and clock formats.
 */
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include "calendar_test_events.h"

#include <gtest/gtest.h>

namespace {

const DisplayDateContext kEnglish{QLocale(QLocale::English, QLocale::UnitedStates), std::nullopt};
// The same locale with 24 hours asked for, which must win over the locale's own AM and PM.
const DisplayDateContext kEnglish24{QLocale(QLocale::English, QLocale::UnitedStates), true};

TEST(CalendarTimeTexts, EventTimes) {
    // Ends on the next day, yet an event's range carries no +1, unlike the day ranges below.
    CalendarEventProjection evening = timedEvent(localAt(2024, 3, 5, 22, 5), localAt(2024, 3, 6, 1, 30));
    CalendarEventProjection zoned = timedEvent(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10));
    zoned.offsetLabel = QStringLiteral("UTC+03:00");
    // Copied with its offset label, which must not show either: an all-day event has empty texts.
    CalendarEventProjection allDay = zoned;
    allDay.allDay = true;
    struct Case {
        const char* name;
        const DisplayDateContext* context;
        const CalendarEventProjection* event;
        QString start;
        QString range;
    };
    const Case cases[] = {
        {"english", &kEnglish, &evening, "10:05 PM", "10:05 PM-1:30 AM"},
        {"russian", &kRussian, &evening, "22:05", "22:05-01:30"},
        {"24-hour asked for", &kEnglish24, &evening, "22:05", "22:05-01:30"},
        {"offset label", &kRussian, &zoned, "09:00", QStringLiteral("09:00-10:00 · UTC+03:00")},
        {"all day", &kRussian, &allDay, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventStartTime(*c.context, *c.event), c.start) << c.name;
        EXPECT_EQ(eventTimeRange(*c.context, *c.event), c.range) << c.name;
    }
    EXPECT_EQ(calendarSlotTimeLabel(kRussian, localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 9, 30)),
              QStringLiteral("09:00\n09:30"));
}

TEST(CalendarTimeTexts, OperationalDayLabels) {
    struct Case {
        const DisplayDateContext* context;
        DateTimeValue start;
        DateTimeValue end;
        QString date;
        QString range;
    };
    // A day that ends on its own date uses the locale's date format. An end later in the same
    // month gives 05/06.03.2024 in both locales, and an end in another month gives two full dates.
    // The +1 only says that the end falls on a later date: 31 December to 3 January shows it too.
    const Case cases[] = {
        {&kRussian, localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 18), "05.03.2024", "09:00-18:00"},
        {&kEnglish, localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 18), "3/5/2024", "9:00 AM-6:00 PM"},
        {&kRussian, localAt(2024, 3, 5, 22), localAt(2024, 3, 6, 6), "05/06.03.2024", "22:00-06:00 +1"},
        {&kEnglish, localAt(2024, 3, 5, 22), localAt(2024, 3, 6, 6), "05/06.03.2024", "10:00 PM-6:00 AM +1"},
        {&kRussian, localAt(2024, 3, 31, 22), localAt(2024, 4, 1, 6), "31.03.2024 / 01.04.2024", "22:00-06:00 +1"},
        {&kRussian, localAt(2024, 12, 31, 0), localAt(2025, 1, 3, 0), "31.12.2024 / 03.01.2025", "00:00-00:00 +1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operationalDayDateLabel(*c.context, c.start, c.end), c.date) << c.date.toStdString();
        EXPECT_EQ(timeRangeLabel(*c.context, c.start, c.end), c.range) << c.date.toStdString();
    }
}

}  // namespace
