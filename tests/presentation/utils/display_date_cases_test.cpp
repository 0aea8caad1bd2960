/*
 * Runs one table of edge cases for reading and writing dates, each in United States English and in
 * Russian, with the local zone fixed to Berlin. A row holds one operation per language and the
 * text each should give. Small factories wrap the functions under test as operations that take a
 * display context and return a string, so results of different types can share the table. The loop
 * at the end runs both operations of each row and compares the strings.
 */
#include "presentation/utils/display_date.h"

#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Brings a parsed value to comparable text. The "Z" is added here for UTC values, so a moment such
// as 11:07:00Z can't pass for a local 11:07:00, and a failed parse reads as "none".
QString text(const std::optional<DateTimeValue>& value) {
    return value ? formatStorageDateTime(*value) + (value->isUtc() ? "Z" : "") : QStringLiteral("none");
}
// The zoned parser returns storage text that already carries its offset, so only the missing case
// needs a word.
QString text(const std::optional<QString>& value) { return value.value_or(QStringLiteral("none")); }

// The edge cases of the display forms, each read or written in English and
// in Russian, under a zone with daylight saving.
TEST(DisplayDateCasesTest, EnglishAndRussian) {
    // Must live as long as the rows run. Berlin is at UTC+1 in winter and UTC+2 in summer, which
    // is why unlabelled 14:07 gets +01:00 on 5 March and +02:00 on 5 July.
    const ScopedLocalZone zone("Europe/Berlin");
    using Op = std::function<QString(const DisplayDateContext&)>;
    // The lambda keeps only the pointer, so `typed` must outlive the table; the string literals
    // passed in do.
    const auto dateTime = [](const char* typed) -> Op {
        return [typed](const DisplayDateContext& c) { return text(parseDateTimeFromDisplay(c, typed)); };
    };
    const auto zoned = [](const char* typed) -> Op {
        return [typed](const DisplayDateContext& c) { return text(parseDateTimeTzFromDisplay(c, typed)); };
    };
    const auto shownZoned = [](const char* stored) -> Op {
        return [stored](const DisplayDateContext& c) { return formatDateTimeTzForDisplay(c, QString(stored)); };
    };
    // The label doesn't depend on the language, so the context is ignored and both columns expect
    // the same text.
    const auto label = [](std::optional<seconds> offset) -> Op {
        return [offset](const DisplayDateContext&) { return offsetLabelCompact(offset); };
    };
    // The two operations of a row may take different input. In the milliseconds row the first
    // column is 14:07 UTC on 5 March, shown as 15:07 in Berlin, and the second is 12:00 UTC on 1
    // July, shown as 14:00. In the last row 31 March 2024 is the day Berlin's clocks go forward,
    // yet its midnight still exists.
    const struct {
        const char* name;
        Op english;
        Op russian;
        const char* inEnglish;
        const char* inRussian;
    } cases[] = {
        {"offset +3 h", label(seconds(3 * 3600)), label(seconds(3 * 3600)), "UTC+3", "UTC+3"},
        {"offset -5:30", label(-minutes(330)), label(-minutes(330)), "UTC-5:30", "UTC-5:30"},
        {"offset zero", label(seconds(0)), label(seconds(0)), "UTC+0", "UTC+0"},
        {"no offset", label(std::nullopt), label(std::nullopt), "UTC", "UTC"},
        {"a date alone is midnight", dateTime("3/5/2024"), dateTime("05.03.2024"), "2024-03-05T00:00:00",
         "2024-03-05T00:00:00"},
        {"date and 24-hour time", dateTime("3/5/2024 14:07"), dateTime("05.03.2024 14:07"), "2024-03-05T14:07:00",
         "2024-03-05T14:07:00"},
        {"date and pm time", dateTime("3/5/2024 2:07 pm"), dateTime("05.03.2024 2:07 pm"), "2024-03-05T14:07:00",
         "2024-03-05T14:07:00"},
        {"13 PM rejects the time, not the date", dateTime("3/5/2024 13:07 PM"), dateTime("05.03.2024 13:07 PM"),
         "2024-03-05T00:00:00", "2024-03-05T00:00:00"},
        {"24:00 rejects the time", dateTime("3/5/2024 24:00"), dateTime("05.03.2024 24:00"), "2024-03-05T00:00:00",
         "2024-03-05T00:00:00"},
        {"ISO before the language's form", dateTime("2024-03-05T14:07"), dateTime("2024-03-05T14:07"),
         "2024-03-05T14:07:00", "2024-03-05T14:07:00"},
        {"ISO with an offset is its moment", dateTime("2024-03-05T14:07+03:00"), dateTime("2024-03-05T14:07+03:00"),
         "2024-03-05T11:07:00Z", "2024-03-05T11:07:00Z"},
        {"typed offset label", zoned("6/5/2026 10:00 AM (UTC+2)"), zoned("05.06.2026 10:00 (UTC+2)"),
         "2026-06-05T10:00:00+02:00", "2026-06-05T10:00:00+02:00"},
        {"compact offset label without colon", zoned("6/5/2026 10:00 AM utc-0530"), zoned("05.06.2026 10:00 utc-0530"),
         "2026-06-05T10:00:00-05:30", "2026-06-05T10:00:00-05:30"},
        {"offset of 24 hours", zoned("6/5/2026 10:00 AM (UTC+24)"), zoned("05.06.2026 10:00 (UTC+24)"), "none", "none"},
        {"storage text with offset normalised", zoned("2026-06-05T10:00:00+0200"), zoned("2026-06-05T10:00:00+0200"),
         "2026-06-05T10:00:00+02:00", "2026-06-05T10:00:00+02:00"},
        {"no label: the local offset of that winter moment", zoned("2024-03-05 14:07"), zoned("2024-03-05 14:07"),
         "2024-03-05T14:07:00+01:00", "2024-03-05T14:07:00+01:00"},
        {"no label: the local offset of that summer moment", zoned("7/5/2024 2:07 PM"), zoned("05.07.2024 14:07"),
         "2024-07-05T14:07:00+02:00", "2024-07-05T14:07:00+02:00"},
        {"zoned value shown in its own offset", shownZoned("2026-06-05T10:00:00+02:00"),
         shownZoned("2026-06-05T10:00:00+02:00"), "6/5/2026 10:00 AM (UTC+2)", "05.06.2026 10:00 (UTC+2)"},
        {"unreadable zoned text shows itself", shownZoned("someday"), shownZoned("someday"), "someday", "someday"},
        {"milliseconds are that moment in local time",
         [](const DisplayDateContext&) { return text(dateFromValue(QVariant(qint64(1'709'647'620'000)))); },
         [](const DisplayDateContext&) { return text(dateFromValue(QVariant(qint64(1'719'835'200'000)))); },
         "2024-03-05T15:07:00", "2024-07-01T14:00:00"},
        {"day-month-year text with points is local midnight",
         [](const DisplayDateContext&) { return text(dateFromValue(QString("05.03.2024"))); },
         [](const DisplayDateContext&) { return text(dateFromValue(QString("31.03.2024"))); }, "2024-03-05T00:00:00",
         "2024-03-31T00:00:00"},
    };
    // With no 24-hour choice given, the locale decides the clock: 10:00 is shown as "10:00 AM" in
    // English and "10:00" in Russian.
    const DisplayDateContext english{QLocale(QLocale::English, QLocale::UnitedStates), std::nullopt};
    const DisplayDateContext russian{QLocale(QLocale::Russian, QLocale::Russia), std::nullopt};
    for (const auto& c : cases) {
        // The row's name is printed on failure. EXPECT lets the remaining rows run, so one run
        // reports all the broken cases.
        EXPECT_EQ(c.english(english), QString::fromUtf8(c.inEnglish)) << c.name;
        EXPECT_EQ(c.russian(russian), QString::fromUtf8(c.inRussian)) << c.name;
    }
}

}  // namespace
