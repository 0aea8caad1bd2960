/*
 * Checks how the start and end of a record made from the calendar follow from the view's settings
 * and the chosen moment, and how a time-of-day text is read. Both tests walk a table of cases
 * under a trace that names the failing one. The first chains two calls: startFor works out the
 * start, and that result, not the chosen moment, goes on to endFor. The second gives texts to
 * parseTimeOfDay directly, with the same kinds of unreadable text that make the first fall back to
 * 09:00.
 */
#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "presentation/features/entity_browser/calendar_record_creation.h"

#include <gtest/gtest.h>

namespace {

// Builds a local moment in March 2024. The result is dereferenced unchecked, so the arguments must
// form a real date and time.
DateTimeValue creationAt(int day, int hour, int minute = 0, int second = 0) {
    return *DateTimeValue::local(2024, 3, day, hour, minute, second);
}

// Whatever else the view holds keeps its default, so a case varies just these three settings.
CalendarViewMeta creationView(std::optional<QString> workday, std::optional<QString> range, qint64 slot) {
    CalendarViewMeta view;
    view.workdayStartTime = std::move(workday);
    view.rangeStartTime = std::move(range);
    view.slotMinutes = slot;
    return view;
}

TEST(CalendarRecordCreationTest, StartAndEndOfARecordMadeAtASlotOrDay) {
    // Set before the table below, because creationAt makes local moments while the cases are being
    // initialised.
    ScopedLocalZone zone("Europe/Moscow");
    struct Case {
        const char* what;
        std::optional<QString> workday;
        std::optional<QString> range;
        qint64 slot;
        DateTimeValue chosen;
        QString start;
        QString end;
    };
    const QString none;
    // A chosen time of exactly 00:00:00 stands for a day cell and takes the view's opening time,
    // while 00:00:20 already counts as a slot and stays. With a workday start of 08:30 and a slot
    // of 15, midnight gives 08:30 to 08:45 and 14:30 gives 14:30 to 14:45.
    const Case cases[] = {
        {"a day cell takes the workday start", QStringLiteral("08:30"), QStringLiteral("07:00"), 15, creationAt(5, 0),
         "2024-03-05T08:30:00", "2024-03-05T08:45:00"},
        {"without a workday start the range start", std::nullopt, QStringLiteral("07:00"), 30, creationAt(5, 0),
         "2024-03-05T07:00:00", "2024-03-05T07:30:00"},
        {"a blank workday start counts as none", QStringLiteral("  "), QStringLiteral("07:00"), 30, creationAt(5, 0),
         "2024-03-05T07:00:00", "2024-03-05T07:30:00"},
        {"neither gives 09:00", std::nullopt, std::nullopt, 60, creationAt(5, 0), "2024-03-05T09:00:00",
         "2024-03-05T10:00:00"},
        {"unreadable texts give 09:00", QStringLiteral("25:00"), QStringLiteral("abc"), 30, creationAt(5, 0),
         "2024-03-05T09:00:00", "2024-03-05T09:30:00"},
        {"texts without minutes give 09:00", QStringLiteral("07"), QStringLiteral("7.30"), 30, creationAt(5, 0),
         "2024-03-05T09:00:00", "2024-03-05T09:30:00"},
        {"a 14:30 slot keeps its time", QStringLiteral("08:30"), std::nullopt, 15, creationAt(5, 14, 30),
         "2024-03-05T14:30:00", "2024-03-05T14:45:00"},
        {"a slot with seconds only keeps its time", QStringLiteral("08:30"), std::nullopt, 30, creationAt(5, 0, 0, 20),
         "2024-03-05T00:00:20", "2024-03-05T00:30:20"},
        {"a slot length of 0 gives 30 minutes", QStringLiteral("10:00"), std::nullopt, 0, creationAt(5, 0),
         "2024-03-05T10:00:00", "2024-03-05T10:30:00"},
        {"a negative slot length gives 30 minutes", std::nullopt, std::nullopt, -15, creationAt(5, 11, 0),
         "2024-03-05T11:00:00", "2024-03-05T11:30:00"},
        {"an end past midnight falls on the next day", std::nullopt, std::nullopt, 30, creationAt(5, 23, 45),
         "2024-03-05T23:45:00", "2024-03-06T00:15:00"},
        {"the end of a month rolls into the next", std::nullopt, std::nullopt, 90, creationAt(31, 23, 0),
         "2024-03-31T23:00:00", "2024-04-01T00:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CalendarViewMeta view = creationView(c.workday, c.range, c.slot);
        const DateTimeValue start = CalendarRecordCreation::startFor(view, c.chosen);
        // Counted from the computed start by date arithmetic, not on the clock face: 23:45 plus 30
        // minutes is 00:15 on 6 March, and 23:00 on 31 March plus 90 minutes is 00:30 on 1 April.
        const DateTimeValue end = CalendarRecordCreation::endFor(view, start);
        EXPECT_EQ(formatStorageDateTime(start), c.start);
        EXPECT_EQ(formatStorageDateTime(end), c.end);
        EXPECT_FALSE(start.isUtc());
    }
}

// One-digit parts are read as they stand (8:5 is five past eight), outer blanks are ignored and a
// seconds part is dropped. A missing colon, a missing hour or a part out of range gives no value
// at all.
TEST(CalendarRecordCreationTest, TimesOfDayReadAsHoursAndMinutes) {
    using Time = CalendarRecordCreation::TimeOfDay;
    struct Case {
        std::optional<QString> text;
        std::optional<Time> expected;
    };
    const Case cases[] = {
        {QStringLiteral("08:30"), Time{8, 30}},   {QStringLiteral("8:5"), Time{8, 5}},
        {QStringLiteral("09:00:00"), Time{9, 0}}, {QStringLiteral(" 23:59 "), Time{23, 59}},
        {QStringLiteral("0:00"), Time{0, 0}},     {QStringLiteral("24:00"), std::nullopt},
        {QStringLiteral("12:60"), std::nullopt},  {QStringLiteral("-1:30"), std::nullopt},
        {QStringLiteral("07"), std::nullopt},     {QStringLiteral("7.30"), std::nullopt},
        {QStringLiteral("ab:cd"), std::nullopt},  {QStringLiteral(":30"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},    {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        const std::optional<Time> read = CalendarRecordCreation::parseTimeOfDay(c.text);
        // Has to stop the test on a mismatch, since the expected value is dereferenced below
        // whenever a time was read.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->hour, c.expected->hour);
            EXPECT_EQ(read->minute, c.expected->minute);
        }
    }
}

}  // namespace
