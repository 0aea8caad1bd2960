/*
 * Tests the display date functions one by one: offset labels, writing dates with and without an
 * offset, reading typed text back, taking dates from loose values, and the helpers that read a
 * time of day and split it from its date. Each test is a table of inputs and expected results run
 * by a short loop. Readers answer with an optional, and none means the text could not be
 * understood. The local zone is not fixed here, so expectations that depend on it are computed
 * instead of written out.
 */
#include "presentation/utils/display_date.h"

#include "core/utils/temporal_value.h"

#include <gtest/gtest.h>

namespace {

// `use24` overrides the clock of the locale: 14:07 is "2:07 PM" by default and "14:07" when it is
// true.
DisplayDateContext english(std::optional<bool> use24 = std::nullopt) {
    return {QLocale(QLocale::English, QLocale::UnitedStates), use24};
}
DisplayDateContext russian() { return {QLocale(QLocale::Russian, QLocale::Russia), std::nullopt}; }

// Dereferences the result unchecked, so the parts given must form a valid date and time.
DateTimeValue local(qint64 y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *DateTimeValue::local(y, mo, d, h, mi, s);
}

TEST(DisplayDateTest, OffsetLabels) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    // A zero offset and a missing one differ: "UTC+0" against "UTC". Minutes appear only when they
    // are not zero, and the sign is written once for the whole offset, so minus 330 minutes gives
    // "UTC-5:30".
    const struct {
        std::optional<seconds> offset;
        const char* label;
    } cases[] = {
        {seconds(3 * 3600), "UTC+3"}, {-minutes(5 * 60 + 30), "UTC-5:30"}, {seconds(0), "UTC+0"},
        {std::nullopt, "UTC"},        {minutes(5 * 60 + 45), "UTC+5:45"},  {-seconds(12 * 3600), "UTC-12"},
    };
    for (const auto& c : cases) EXPECT_EQ(offsetLabelCompact(c.offset), QString::fromLatin1(c.label)) << c.label;
}

TEST(DisplayDateTest, WritesTheLanguagesForms) {
    // Seconds are left out, so 14:07:31 shows as 14:07. On the 12-hour clock, hour 0 is written as
    // 12 AM, hour 12 as 12 PM, and hour 14 as 2 PM. The Russian row for year 24 expects the two
    // digits "24", not a year padded to four.
    const struct {
        DisplayDateContext context;
        DateTimeValue value;
        const char* date;
        const char* dateTime;
    } cases[] = {
        {english(), local(2024, 3, 5, 14, 7, 31), "3/5/2024", "3/5/2024 2:07 PM"},
        {english(), local(2024, 11, 25, 0, 5), "11/25/2024", "11/25/2024 12:05 AM"},
        {english(), local(2024, 3, 5, 12, 0), "3/5/2024", "3/5/2024 12:00 PM"},
        {english(true), local(2024, 3, 5, 14, 7), "3/5/2024", "3/5/2024 14:07"},
        {russian(), local(2024, 3, 5, 14, 7, 31), "05.03.2024", "05.03.2024 14:07"},
        {russian(), local(24, 3, 5, 9, 1), "05.03.24", "05.03.24 09:01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDateForDisplay(c.context, c.value), QString::fromLatin1(c.date));
        EXPECT_EQ(formatDateTimeForDisplay(c.context, c.value), QString::fromLatin1(c.dateTime));
    }
}

TEST(DisplayDateTest, WritesZonedValuesInTheirOwnOffset) {
    // The clock time stays as stored and is not moved to the local zone; only the label tells the
    // offset. A trailing Z counts as offset zero, while text with no offset gets the bare "UTC".
    // Unreadable text is shown unchanged and a null value as nothing.
    const struct {
        QVariant value;
        const char* shown;
    } cases[] = {
        {QString("2026-06-05T10:00:00+02:00"), "05.06.2026 10:00 (UTC+2)"},
        {QString("2026-06-05T10:00:00-05:30"), "05.06.2026 10:00 (UTC-5:30)"},
        {QString("2026-06-05T10:00:00Z"), "05.06.2026 10:00 (UTC+0)"},
        {QString("2026-06-05T10:00:00"), "05.06.2026 10:00 (UTC)"},
        {QString("not a date"), "not a date"},
        {QVariant(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDateTimeTzForDisplay(russian(), c.value), QString::fromLatin1(c.shown)) << c.shown;
    }
}

TEST(DisplayDateTest, ReadsTypedDates) {
    // A day past the end of its month rolls over: February 2024 has 29 days, so 31.02.2024 lies
    // two days beyond it and reads as 2 March. In English 13/5/2024 can't be month first, so it
    // reads as 13 May.
    const struct {
        DisplayDateContext context;
        const char* text;
        std::optional<DateTimeValue> read;
    } cases[] = {
        {russian(), "05.03.2024", local(2024, 3, 5)},
        {russian(), " 5.3.2024 ", local(2024, 3, 5)},
        {english(), "3/5/2024", local(2024, 3, 5)},
        // Not a date in the strict form: read day first, as any typed date.
        {english(), "13/5/2024", local(2024, 5, 13)},
        {russian(), "31.02.2024", local(2024, 3, 2)},
        {english(), "2/29/2024", local(2024, 2, 29)},
        {russian(), "2024-03-05", local(2024, 3, 5)},
        {russian(), "", std::nullopt},
        {russian(), "yesterday", std::nullopt},
    };
    // Compares whole optionals, so a value where none is expected fails as well, and the other way
    // round.
    for (const auto& c : cases) EXPECT_EQ(parseDateFromDisplay(c.context, c.text), c.read) << c.text;
}

TEST(DisplayDateTest, ReadsTypedDateTimes) {
    // When the date is readable but the time is not, as with "13:07 PM" or "24:00", the date is
    // kept at midnight. Without a readable date the result is none. Text with an offset becomes a
    // UTC moment: 14:07 at +03:00 is 11:07.
    const struct {
        DisplayDateContext context;
        const char* text;
        std::optional<DateTimeValue> read;
    } cases[] = {
        {russian(), "05.03.2024", local(2024, 3, 5)},
        {russian(), "05.03.2024 14:07", local(2024, 3, 5, 14, 7)},
        {russian(), "05.03.2024   2:07 pm", local(2024, 3, 5, 14, 7)},
        {russian(), "05.03.2024 13:07 PM", local(2024, 3, 5)},
        {russian(), "05.03.2024 24:00", local(2024, 3, 5)},
        {russian(), "05.03.2024 09:15:30", local(2024, 3, 5, 9, 15, 30)},
        {english(), "3/5/2024 2:07 PM", local(2024, 3, 5, 14, 7)},
        {english(), "2024-03-05T14:07", local(2024, 3, 5, 14, 7)},
        {english(), "2024-03-05T14:07Z", *DateTimeValue::utc(2024, 3, 5, 14, 7)},
        {english(), "2024-03-05 14:07+03:00", *DateTimeValue::utc(2024, 3, 5, 11, 7)},
        {russian(), "later 14:07", std::nullopt},
        {russian(), "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDateTimeFromDisplay(c.context, c.text), c.read) << c.text;
}

TEST(DisplayDateTest, ReadsTypedZonedValues) {
    // Gives a wall-clock value the offset that the running machine's zone has at that moment, so
    // these rows hold in any zone. It relies on normalizeDateTimeTzStorage, so the rows check that
    // both ways agree, not the offset itself.
    const auto atLocalOffset = [](const DateTimeValue& wallClock) {
        return normalizeDateTimeTzStorage(QVariant::fromValue(wallClock));
    };
    // A label may be typed in lower case, without a colon or with spaces around the sign. An
    // offset of 24 hours or with 60 minutes makes the whole text unreadable, and so does a label
    // with no date before it.
    const struct {
        DisplayDateContext context;
        const char* text;
        std::optional<QString> read;
    } cases[] = {
        {russian(), "05.06.2026 10:00 (UTC+2)", QString("2026-06-05T10:00:00+02:00")},
        {russian(), "05.06.2026 10:00 utc-0530", QString("2026-06-05T10:00:00-05:30")},
        {russian(), "05.06.2026 10:00 UTC + 5:45", QString("2026-06-05T10:00:00+05:45")},
        {russian(), "05.06.2026 10:00 (UTC+24)", std::nullopt},
        {russian(), "05.06.2026 10:00 (UTC+3:60)", std::nullopt},
        {russian(), "(UTC+2)", std::nullopt},
        {russian(), "2026-06-05T10:00:00+0200", QString("2026-06-05T10:00:00+02:00")},
        {russian(), "2024-03-05 14:07", atLocalOffset(local(2024, 3, 5, 14, 7))},
        {russian(), "05.03.2024 14:07", atLocalOffset(local(2024, 3, 5, 14, 7))},
        // An English display date is month first, also without an offset label.
        {english(), "3/5/2024 2:07 PM", atLocalOffset(local(2024, 3, 5, 14, 7))},
        {english(), "3/5/2024", atLocalOffset(local(2024, 3, 5))},
        {russian(), "", std::nullopt},
        {russian(), "soon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDateTimeTzFromDisplay(c.context, c.text), c.read) << c.text;
}

TEST(DisplayDateTest, TakesDatesFromAnyValue) {
    // Counted in microseconds, while the numeric rows below are in milliseconds, hence three more
    // zeros. The row ending in .9 expects the same moment, so a fraction of a millisecond is
    // dropped and not rounded up.
    const DateTimeValue moment = *DateTimeValue::fromMicrosecondsSinceEpoch(1'709'647'620'000'000, false);
    const struct {
        QVariant value;
        std::optional<DateTimeValue> read;
    } cases[] = {
        {QVariant(), std::nullopt},
        {QVariant::fromValue(local(2024, 3, 5, 14, 7)), local(2024, 3, 5, 14, 7)},
        {QVariant(qint64(1'709'647'620'000)), moment},
        {QVariant(1'709'647'620'000.9), moment},
        {QString("05.03.2024"), local(2024, 3, 5)},
        {QString("2024-03-05T14:07:00"), local(2024, 3, 5, 14, 7)},
        {QString("n/a"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dateFromValue(c.value), c.read) << c.value.toString().toStdString();
}

TEST(DisplayDateTest, ReadsTimesOfDay) {
    // With am or pm the hour must lie from 1 to 12, so "0:10 am" and "13:07 PM" fail; 12 AM
    // becomes hour 0 and 12:30pm stays 12:30. Minutes need two digits, so "10:5" fails.
    const struct {
        const char* text;
        std::optional<ParsedTimeOfDay> read;
    } cases[] = {
        {"14:07", ParsedTimeOfDay{14, 7, 0}},
        {"9:15:30", ParsedTimeOfDay{9, 15, 30}},
        {"2:07 pm", ParsedTimeOfDay{14, 7, 0}},
        {"12:00 AM", ParsedTimeOfDay{0, 0, 0}},
        {"12:30pm", ParsedTimeOfDay{12, 30, 0}},
        {"13:07 PM", std::nullopt},
        {"0:10 am", std::nullopt},
        {"24:00", std::nullopt},
        {"10:60", std::nullopt},
        {"10:5", std::nullopt},
        {"", std::nullopt},
        {"noon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseTimeOfDayFlexible(c.text), c.read) << c.text;
}

TEST(DisplayDateTest, SplitsDateFromTime) {
    using Parts = std::optional<std::pair<QString, QString>>;
    // Either a space or a T may part date and time, but something must stand on both sides. In
    // "T05.03.2024 14:07" the leading T has nothing before it, so the split falls at the space;
    // "05.03.2024T" has nothing after it and gives none.
    const struct {
        const char* text;
        Parts parts;
    } cases[] = {
        {"05.03.2024 14:07", std::pair<QString, QString>("05.03.2024", "14:07")},
        {"2024-03-05T14:07", std::pair<QString, QString>("2024-03-05", "14:07")},
        {"T05.03.2024 14:07", std::pair<QString, QString>("T05.03.2024", "14:07")},
        {"05.03.2024T", std::nullopt},
        {"05.03.2024", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(splitDateTimeParts(c.text), c.parts) << c.text;
}

}  // namespace
