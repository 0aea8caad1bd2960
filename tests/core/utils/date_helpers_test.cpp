/*
 * Pins down how dates are read from text and written back. parseDateFlexible takes ISO forms and
 * day-month-year forms and gives an empty optional for texts it refuses; the formatters turn its
 * value into storage, display and timestamp texts. Tables drive both directions, and the storage
 * tests also go back through the parser. nowIso is checked in several time zones, as its text
 * names none.
 */
#include "core/utils/date_helpers.h"
#include "scoped_local_zone.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Expected results are written as formatIsoTimestamp writes them: a trailing
// "Z" marks a UTC value, no "Z" a local one.
TEST(ParseDateFlexible, AcceptedIsoForms) {
    // Fields past their range carry over instead of being refused: 14:99 is 14:00 plus 99 minutes,
    // so 15:39. Digits after the sixth of a fraction are cut, not rounded, so .1234567 gives
    // .123456. A zone offset is subtracted to reach UTC: 14:07 at -05:30 is 19:37.
    const struct {
        const char* text;
        const char* stamp;
    } cases[] = {
        {"2024-03-05", "2024-03-05T00:00:00.000"},
        {"  2024-03-05 \t", "2024-03-05T00:00:00.000"},
        {"20240305", "2024-03-05T00:00:00.000"},
        {"2024-0305", "2024-03-05T00:00:00.000"},
        {"+2024-03-05", "2024-03-05T00:00:00.000"},
        {"-0001-03-05", "-0001-03-05T00:00:00.000"},
        {"0024-03-05", "0024-03-05T00:00:00.000"},
        {"12345-03-05", "12345-03-05T00:00:00.000"},
        {"012345-03-05", "12345-03-05T00:00:00.000"},
        {"+275760-09-13", "275760-09-13T00:00:00.000"},
        {"2024-03-05T14", "2024-03-05T14:00:00.000"},
        {"2024-03-05T1407", "2024-03-05T14:07:00.000"},
        {"2024-03-05T14:07", "2024-03-05T14:07:00.000"},
        {"2024-03-05 14:07:09", "2024-03-05T14:07:09.000"},
        {"20240305T140709", "2024-03-05T14:07:09.000"},
        {"2024-03-05T14:07:09.5", "2024-03-05T14:07:09.500"},
        {"2024-03-05T14:07:09,123456", "2024-03-05T14:07:09.123456"},
        {"2024-03-05T14:07:09.1234567", "2024-03-05T14:07:09.123456"},
        {"2024-03-05T14:07:09.000001", "2024-03-05T14:07:09.000001"},
        // Zones: the UTC moment.
        {"2024-03-05T14:07:00Z", "2024-03-05T14:07:00.000Z"},
        {"2024-03-05T14:07:00z", "2024-03-05T14:07:00.000Z"},
        {"2024-03-05T14:07:00 Z", "2024-03-05T14:07:00.000Z"},
        {"2024-03-05T14:07:00+00:00", "2024-03-05T14:07:00.000Z"},
        {"2024-03-05T14:07:00-00:00", "2024-03-05T14:07:00.000Z"},
        {"2024-03-05T14:07:00+03:00", "2024-03-05T11:07:00.000Z"},
        {"2024-03-05T14:07:00+0300", "2024-03-05T11:07:00.000Z"},
        {"2024-03-05T14:07+03", "2024-03-05T11:07:00.000Z"},
        {"2024-03-05T14:07:00-05:30", "2024-03-05T19:37:00.000Z"},
        {"2024-03-05T14:07:00 +05:45", "2024-03-05T08:22:00.000Z"},
        {"2024-03-05T14:07:00.25+05:30", "2024-03-05T08:37:00.250Z"},
        {"2024-03-05T14:07:00+24:00", "2024-03-04T14:07:00.000Z"},
        {"2024-03-01T01:00+03:00", "2024-02-29T22:00:00.000Z"},
        {"2024-12-31T23:30-01:00", "2025-01-01T00:30:00.000Z"},
        // Rolling over.
        {"2024-02-29", "2024-02-29T00:00:00.000"},
        {"2023-02-29", "2023-03-01T00:00:00.000"},
        {"2024-02-30T10:00", "2024-03-01T10:00:00.000"},
        {"2024-04-31", "2024-05-01T00:00:00.000"},
        {"2024-12-32", "2025-01-01T00:00:00.000"},
        {"2024-13-01", "2025-01-01T00:00:00.000"},
        {"2024-00-10", "2023-12-10T00:00:00.000"},
        {"2024-03-00", "2024-02-29T00:00:00.000"},
        {"2024-03-05T24:00", "2024-03-06T00:00:00.000"},
        {"2024-03-05T23:59:60", "2024-03-06T00:00:00.000"},
        {"2024-03-05T14:99", "2024-03-05T15:39:00.000"},
    };
    for (const auto& c : cases) {
        const auto value = parseDateFlexible(QString::fromLatin1(c.text));
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(formatIsoTimestamp(*value), QString::fromLatin1(c.stamp)) << c.text;
    }
}

TEST(ParseDateFlexible, AcceptedDayMonthYearForms) {
    // Day and month carry over here too: day 0 of March 2024 is 29 February, and month -1 counts
    // back past December 2023 (month 0) to November. The year is taken as typed, so 24 does not
    // become 2024.
    const struct {
        const char* text;
        const char* date;
    } cases[] = {
        {"05.03.2024", "2024-03-05"}, {"05-03-2024", "2024-03-05"},     {"05/03/2024", "2024-03-05"},
        {"5.3.2024", "2024-03-05"},   {" 5 . 3 . 2024 ", "2024-03-05"}, {"+5/+3/2024", "2024-03-05"},
        {"29.02.2024", "2024-02-29"}, {"29.02.2023", "2023-03-01"},     {"31.02.2024", "2024-03-02"},
        {"31.04.2024", "2024-05-01"}, {"0.3.2024", "2024-02-29"},       {"1.13.2024", "2025-01-01"},
        {"1.-1.2024", "2023-11-01"},  {"5.3.24", "0024-03-05"},         {"5.3.999", "0999-03-05"},
        {"1.1.0", "0000-01-01"},      {"1.1.-5", "-0005-01-01"},        {"1/1/99999", "99999-01-01"},
    };
    for (const auto& c : cases) {
        const auto value = parseDateFlexible(QString::fromLatin1(c.text));
        ASSERT_TRUE(value) << c.text;
        // These forms carry no zone, so the value is a local one at midnight.
        EXPECT_FALSE(value->isUtc()) << c.text;
        EXPECT_EQ(formatIsoTimestamp(*value), QString::fromLatin1(c.date) + "T00:00:00.000") << c.text;
    }
}

TEST(ParseDateFlexible, RejectedTextsGiveNone) {
    // A null and an empty string are both refused. A zone needs a time before it, so 2024-03-05Z
    // fails, and a day-month-year date takes no time. 9223372036854775807 still fits a 64-bit
    // integer but lies far outside the supported years, while the row of nines in the last case
    // does not fit at all.
    const QString cases[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("   \t "),
        QStringLiteral("5.3"),
        QStringLiteral("5.3.2024.1"),
        QStringLiteral("a.b.c"),
        QStringLiteral("5..2024"),
        QStringLiteral("1,5.3.2024"),
        QStringLiteral("0x5.3.2024"),
        QStringLiteral("5.3.2024 14:07"),
        QStringLiteral("2024-03-05Z"),
        QStringLiteral("2024-03-05+03:00"),
        QStringLiteral("2024-03-05TZ"),
        QStringLiteral("2024-03-05T14:07:00."),
        QStringLiteral("2024-03-05T14:07:00+3"),
        QStringLiteral("2024-03-05T14:07:00  +03:00"),
        QStringLiteral("2024-03-05t14:07"),
        QStringLiteral("2024-03-05T14:7"),
        QStringLiteral("123-03-05T00:00"),
        QStringLiteral("today"),
        // Non-ASCII digits are not digits here.
        QStringLiteral("\u0665.\u0663.\u0662\u0660\u0662\u0664"),
        // Out of range: none, never a reading of the dashes as day-month-year.
        QStringLiteral("999999-01-01"),
        QStringLiteral("-999999-01-01"),
        QStringLiteral("+275760-09-13T00:00:00.000001"),
        QStringLiteral("1.1.300000"),
        QStringLiteral("1.1.9223372036854775807"),
        QStringLiteral("9223372036854775807.9223372036854775807.9223372036854775807"),
        QStringLiteral("1.1.99999999999999999999"),
    };
    for (const auto& text : cases) EXPECT_FALSE(parseDateFlexible(text)) << text.toStdString();
}

TEST(StorageForms, WriteTheValuesOwnFields) {
    // The storage texts carry neither zone nor fraction: the UTC row with 9.999999 seconds is cut
    // to 09 and not rounded up to 10. Years are padded to four digits in storage but not for
    // display, where the year 24 gives 05-03-24 and the year -5 a double dash.
    const struct {
        DateTimeValue value;
        const char* date;
        const char* dateTime;
        const char* display;
    } cases[] = {
        {*DateTimeValue::local(2024, 3, 5, 14, 7), "2024-03-05", "2024-03-05T14:07:00", "05-03-2024"},
        {*DateTimeValue::utc(2024, 3, 5, 14, 7, 9, 999, 999), "2024-03-05", "2024-03-05T14:07:09", "05-03-2024"},
        {*DateTimeValue::local(2024, 12, 31, 23, 59, 59), "2024-12-31", "2024-12-31T23:59:59", "31-12-2024"},
        {*DateTimeValue::local(2024, 2, 29), "2024-02-29", "2024-02-29T00:00:00", "29-02-2024"},
        {*DateTimeValue::local(24, 3, 5), "0024-03-05", "0024-03-05T00:00:00", "05-03-24"},
        {*DateTimeValue::local(999, 1, 1), "0999-01-01", "0999-01-01T00:00:00", "01-01-999"},
        {*DateTimeValue::local(0, 1, 1), "0000-01-01", "0000-01-01T00:00:00", "01-01-0"},
        {*DateTimeValue::local(-5, 3, 5), "-0005-03-05", "-0005-03-05T00:00:00", "05-03--5"},
        {*DateTimeValue::local(10000, 1, 1), "10000-01-01", "10000-01-01T00:00:00", "01-01-10000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatStorageDate(c.value), QString::fromLatin1(c.date));
        EXPECT_EQ(formatStorageDateTime(c.value), QString::fromLatin1(c.dateTime));
        EXPECT_EQ(formatDisplayDate(c.value), QString::fromLatin1(c.display));
    }
}

// A stored text must read back as the value it was written from, also for
// years of fewer than four digits (a typed 5.3.24 is the year 24).
TEST(StorageForms, ReadBackAsTheWrittenValue) {
    // Each value is local and has whole seconds, because the storage text keeps no zone and no
    // fraction and could not give them back. Year 0 counts as a leap year, being divisible by 400,
    // so its 29 February is a real day.
    const DateTimeValue values[] = {
        *DateTimeValue::local(2024, 3, 5, 14, 7, 9),    *DateTimeValue::local(24, 3, 5, 1, 2, 3),
        *DateTimeValue::local(500, 12, 31, 23, 59, 59), *DateTimeValue::local(-5, 2, 28),
        *DateTimeValue::local(12345, 6, 7, 8, 9, 10),   *DateTimeValue::local(0, 2, 29),
    };
    for (const auto& value : values) {
        const auto dateTime = parseDateFlexible(formatStorageDateTime(value));
        ASSERT_TRUE(dateTime) << formatStorageDateTime(value).toStdString();
        EXPECT_EQ(*dateTime, value);
        const auto date = parseDateFlexible(formatStorageDate(value));
        ASSERT_TRUE(date);
        // The date text has no time, so it reads back as midnight of the same day and not as the
        // value itself.
        EXPECT_EQ(*date, *DateTimeValue::local(value.year(), value.month(), value.day()));
    }
    // Unpadded, the text would be 24-03-05, which the parser could take as 24 March of the year 5.
    EXPECT_EQ(formatStorageDate(*parseDateFlexible(QStringLiteral("5.3.24"))), "0024-03-05");
}

TEST(IsoTimestamp, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero) {
    // Milliseconds and microseconds are separate three-digit groups: 5 ms and 40 us give 005 and
    // 040, so .005040. The second group is left out only when it is zero.
    const struct {
        DateTimeValue value;
        const char* stamp;
    } cases[] = {
        {*DateTimeValue::utc(2024, 3, 5, 11, 7, 0, 123), "2024-03-05T11:07:00.123Z"},
        {*DateTimeValue::utc(2024, 3, 5, 11, 7, 0, 123, 456), "2024-03-05T11:07:00.123456Z"},
        {*DateTimeValue::utc(2024, 3, 5, 11, 7, 0, 0, 1), "2024-03-05T11:07:00.000001Z"},
        {*DateTimeValue::local(2024, 3, 5, 14, 7), "2024-03-05T14:07:00.000"},
        {*DateTimeValue::local(2024, 3, 5, 14, 7, 0, 5, 40), "2024-03-05T14:07:00.005040"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatIsoTimestamp(c.value), QString::fromLatin1(c.stamp));
}

TEST(NowIso, IsTheCurrentLocalTimeWithoutZone) {
    // The last three digits are optional because a current time whose microseconds are zero is
    // written without them. The pattern is anchored, so a trailing Z or offset fails.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                                           "\\.[0-9]{3}(?:[0-9]{3})?")));
    for (const char* zoneName : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
        // Both nowIso and the reading back depend on the local zone, so it has to stay the same
        // for the whole turn.
        ScopedLocalZone zone(zoneName);
        // The stamp is taken between two UTC readings and must fall between them, in microseconds.
        // One cut to milliseconds could come out before the first reading, and one read in a wrong
        // zone would be off by the difference in offset.
        const qint64 before = DateTimeValue::nowUtc().microsecondsSinceEpoch();
        const QString stamp = nowIso();
        const qint64 after = DateTimeValue::nowUtc().microsecondsSinceEpoch();
        EXPECT_TRUE(form.match(stamp).hasMatch()) << stamp.toStdString();
        const auto read = parseDateFlexible(stamp);
        ASSERT_TRUE(read) << stamp.toStdString();
        EXPECT_LE(before, read->microsecondsSinceEpoch()) << zoneName;
        EXPECT_GE(after, read->microsecondsSinceEpoch()) << zoneName;
    }
}
