/*
 * Checks how loose input becomes a date or time, and how that is stored and shown.
 * temporalFromValue reads a text, a number or a date object into a kind, a local reading, an
 * instant and, where the text gave a usable one, an offset. normalizeDateTimeTzStorage turns the
 * same sorts of input into text with an offset, and formatTemporalForDisplay writes a reading for
 * people. Tests whose outcome depends on the local zone set it through ScopedLocalZone, which
 * changes TZ for the whole process, so they must not run beside other threads that use local time.
 */
#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"
#include "scoped_local_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Gives the kinds names, so that a failed comparison prints a word instead of the bytes of an
// enum.
const char* kindName(TemporalKind kind) {
    switch (kind) {
    case TemporalKind::date: return "date";
    case TemporalKind::datetime: return "datetime";
    case TemporalKind::datetimeTz: return "datetimeTz";
    }
    return "?";
}

constexpr auto date = TemporalKind::date;
constexpr auto datetime = TemporalKind::datetime;
constexpr auto datetimeTz = TemporalKind::datetimeTz;
// Marks a row that expects no offset. Zero cannot serve for this, because "Z" and "+00:00" are
// real offsets of 0 minutes.
constexpr int noOffset = std::numeric_limits<int>::min();

}  // namespace

// Stamps as formatIsoTimestamp writes them: "Z" marks a UTC value.
TEST(TemporalFromValue, ReadsTexts) {
    const struct {
        const char* text;
        // The kind asked for, or empty to let the reader guess. An offset in the text wins over
        // it: a text with +03:00 becomes datetimeTz even when date was asked for.
        std::optional<TemporalKind> kind;
        TemporalKind expectedKind;
        // The wall-clock fields as written, without "Z", when the offset was understood. Fields
        // out of range roll over: 29 February 2023 becomes 1 March, and 24:00 becomes midnight of
        // the next day.
        const char* local;
        // The same moment in UTC when there is an offset: 14:07 at +05:45 is 08:22. Without an
        // offset this equals the local reading, so it has no "Z" unless the text itself was read
        // as UTC.
        const char* instant;
        // Signed minutes east of UTC, so -05:30 is -330. The largest offset kept is +23:59, or
        // 1439; "+24:00" still moves the time back by a day, but leaves no offset behind.
        int offsetMinutes;
    } cases[] = {
        {"2024-03-05T14:07:00+03:00", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T11:07:00.000Z", 180},
        {" 2024-03-05 14:07+0300 ", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T11:07:00.000Z", 180},
        {"2024-03-05T14:07:00-05:30", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T19:37:00.000Z", -330},
        {"2024-03-05T14:07:00+05:45", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T08:22:00.000Z", 345},
        {"2024-03-05T14:07:00Z", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T14:07:00.000Z", 0},
        {"2024-03-05T14:07:00+00:00", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T14:07:00.000Z", 0},
        {"2024-03-05T14:07:00-00:00", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T14:07:00.000Z", 0},
        {"2024-03-05T14:07:00+23:59", {}, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-04T14:08:00.000Z", 1439},
        {"2024-03-05T00:30:00+03:00", {}, datetimeTz, "2024-03-05T00:30:00.000", "2024-03-04T21:30:00.000Z", 180},
        {"2024-02-29T23:00:00-02:00", {}, datetimeTz, "2024-02-29T23:00:00.000", "2024-03-01T01:00:00.000Z", -120},
        {"2023-02-29T10:00:00+01:00", {}, datetimeTz, "2023-03-01T10:00:00.000", "2023-03-01T09:00:00.000Z", 60},
        {"2024-03-05T24:00:00+01:00", {}, datetimeTz, "2024-03-06T00:00:00.000", "2024-03-05T23:00:00.000Z", 60},
        // The offset form fails; the flexible reading keeps the moment but
        // no offset.
        {"2024-03-05T14:07:00+24:00", {}, datetimeTz, "2024-03-04T14:07:00.000Z", "2024-03-04T14:07:00.000Z", noOffset},
        {"2024-03-05T14:07:00+23:60", {}, datetimeTz, "2024-03-04T14:07:00.000Z", "2024-03-04T14:07:00.000Z", noOffset},
        {"2024-03-05T14:07:00.250Z", {}, datetimeTz, "2024-03-05T14:07:00.250Z", "2024-03-05T14:07:00.250Z", noOffset},
        {"20240305T140700+0300", {}, datetimeTz, "2024-03-05T11:07:00.000Z", "2024-03-05T11:07:00.000Z", noOffset},
        {"2024-03-05T14:07:00z", {}, datetime, "2024-03-05T14:07:00.000Z", "2024-03-05T14:07:00.000Z", noOffset},
        // Guessed kinds.
        {"2024-03-05 14:07", {}, datetime, "2024-03-05T14:07:00.000", "2024-03-05T14:07:00.000", noOffset},
        {"2024-03-05T14:07:09.5", {}, datetime, "2024-03-05T14:07:09.500", "2024-03-05T14:07:09.500", noOffset},
        {"2024-03-05", {}, date, "2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000", noOffset},
        {"05.03.2024", {}, date, "2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000", noOffset},
        {"05/03/2024", {}, date, "2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000", noOffset},
        // Ends like an offset ("-2024") but carries no time: a date.
        {"05-03-2024", {}, date, "2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000", noOffset},
        {"05-03-1130", {}, date, "1130-03-05T00:00:00.000", "1130-03-05T00:00:00.000", noOffset},
        // A kind asked for.
        {"2024-03-05", datetimeTz, datetimeTz, "2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000", noOffset},
        {"2024-03-05 14:07", date, date, "2024-03-05T14:07:00.000", "2024-03-05T14:07:00.000", noOffset},
        {"2024-03-05 14:07:00+03:00", date, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T11:07:00.000Z", 180},
        {"2024-03-05T14:07:00+03:00", datetime, datetimeTz, "2024-03-05T14:07:00.000", "2024-03-05T11:07:00.000Z", 180},
    };
    for (const auto& c : cases) {
        const auto temporal = temporalFromValue(QString::fromLatin1(c.text), c.kind);
        // The checks below dereference the result, so the test has to stop here when there is
        // none.
        ASSERT_TRUE(temporal) << c.text;
        EXPECT_STREQ(kindName(temporal->kind), kindName(c.expectedKind)) << c.text;
        EXPECT_EQ(formatIsoTimestamp(temporal->local), QString::fromLatin1(c.local)) << c.text;
        EXPECT_EQ(formatIsoTimestamp(temporal->instant), QString::fromLatin1(c.instant)) << c.text;
        if (c.offsetMinutes == noOffset)
            EXPECT_FALSE(temporal->offset) << c.text;
        else
            EXPECT_EQ(temporal->offset, seconds(minutes(c.offsetMinutes))) << c.text;
    }
}

// The refusals are about type as much as about content: true is not taken as the number 1, a list
// holding a date is not unpacked, and the text "5.3" is neither a date nor a count of
// milliseconds. Among the numbers are NaN, infinity and values too large for a date.
TEST(TemporalFromValue, NoDateGivesNone) {
    const QVariant cases[] = {
        QVariant(),
        QVariant::fromValue(nullptr),
        QVariant(QString()),
        QVariant(QStringLiteral("   ")),
        QVariant(QStringLiteral("garbage")),
        QVariant(QStringLiteral("5.3")),
        QVariant(QStringLiteral("2024-03-05Z")),
        QVariant(true),
        QVariant(QVariantList{QStringLiteral("2024-03-05")}),
        QVariant(std::nan("")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(1e300),
        QVariant(qint64(8'640'000'000'000'001)),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(std::numeric_limits<quint64>::max()),
    };
    for (const auto& value : cases) {
        EXPECT_FALSE(temporalFromValue(value)) << value.toString().toStdString();
        // Asking for a kind must not turn an unreadable value into a date, and the storage form,
        // which starts from the same input, must give nothing either.
        EXPECT_FALSE(temporalFromValue(value, datetimeTz)) << value.toString().toStdString();
        EXPECT_FALSE(normalizeDateTimeTzStorage(value)) << value.toString().toStdString();
    }
}

// A number is a moment, so its local fields depend on the zone: 0 is 05:30 in Kolkata and 01:00 in
// Berlin. Fractions of a millisecond are cut toward zero, so 1.9 gives 1 and -1.9 gives -1, the
// last millisecond of 1969. Rounding instead would push 1709251199999.7 from 29 February into 1
// March.
TEST(TemporalFromValue, NumbersAreEpochMillisecondsInLocalTime) {
    const struct {
        const char* zone;
        QVariant value;
        const char* local;
    } cases[] = {
        {"Asia/Kolkata", QVariant(0), "1970-01-01T05:30:00.000"},
        {"Europe/Berlin", QVariant(0), "1970-01-01T01:00:00.000"},
        {"UTC", QVariant(0.0), "1970-01-01T00:00:00.000"},
        {"Asia/Kolkata", QVariant(qint64(1709647620000)), "2024-03-05T19:37:00.000"},
        {"Europe/Berlin", QVariant(qint64(1719835620000)), "2024-07-01T14:07:00.000"},
        {"America/St_Johns", QVariant(quint64(1709647620000)), "2024-03-05T10:37:00.000"},
        {"UTC", QVariant(1.9), "1970-01-01T00:00:00.001"},
        {"UTC", QVariant(-1.9), "1969-12-31T23:59:59.999"},
        {"UTC", QVariant(1709251199999.7), "2024-02-29T23:59:59.999"},
    };
    for (const auto& c : cases) {
        // The zone has to be set before the value is read, and it goes back at the end of each
        // pass.
        ScopedLocalZone zone(c.zone);
        const auto temporal = temporalFromValue(c.value);
        ASSERT_TRUE(temporal) << c.local;
        EXPECT_EQ(temporal->kind, datetime);
        EXPECT_FALSE(temporal->local.isUtc());
        EXPECT_EQ(formatIsoTimestamp(temporal->local), QString::fromLatin1(c.local)) << c.zone;
        // Both fields hold the same local value here; unlike a text with an offset, a number gets
        // no separate UTC instant.
        EXPECT_EQ(temporal->instant, temporal->local);
        EXPECT_FALSE(temporal->offset);
        // Asking for another kind changes the label on the reading and does not make the number
        // unreadable.
        EXPECT_EQ(temporalFromValue(c.value, date)->kind, date);
    }
}

// A date object is not converted: it fills both the local reading and the instant, and a UTC value
// stays UTC. It brings no offset either, not even zero for UTC, so the optional stays empty.
TEST(TemporalFromValue, DateTimeValuesAreTakenAsTheyAre) {
    const auto local = *DateTimeValue::local(2024, 3, 5, 14, 7);
    const auto utc = *DateTimeValue::utc(2024, 3, 5, 14, 7);
    for (const auto& value : {local, utc}) {
        const TemporalValue expected{datetime, value, value, std::nullopt};
        EXPECT_EQ(temporalFromValue(value), expected);
        // The value may come directly or wrapped in a QVariant, with the same outcome.
        EXPECT_EQ(temporalFromValue(QVariant::fromValue(value)), expected);
        EXPECT_EQ(temporalFromValue(value, datetimeTz)->kind, datetimeTz);
    }
    // Qt's own date type is accepted too, and one in UTC must stay UTC and not become a local time
    // with the same fields.
    EXPECT_EQ(temporalFromValue(QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC)))->local, utc);
}

// The offset comes from one of three places: the text itself, +00:00 for a value in UTC, or the
// local zone's rule for that date. So 14:07 in Berlin is stored with +01:00 in March and +02:00 on
// 5 July. On 31 March 2024 the clocks there go from 02:00 to 03:00, which the rows around that
// hour check. Fractions of a second are dropped.
TEST(NormalizeDateTimeTzStorage, WritesTheZonedStorageForm) {
    const struct {
        const char* zone;
        QVariant value;
        const char* stored;
    } cases[] = {
        {"Europe/Berlin", QStringLiteral("2024-03-05T14:07:00"), "2024-03-05T14:07:00+01:00"},
        {"Europe/Berlin", QStringLiteral("2024-07-05T14:07:00"), "2024-07-05T14:07:00+02:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-05"), "2024-03-05T00:00:00+01:00"},
        {"Europe/Berlin", QStringLiteral("05.07.2024"), "2024-07-05T00:00:00+02:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-31T01:59:59"), "2024-03-31T01:59:59+01:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-31T03:00:00"), "2024-03-31T03:00:00+02:00"},
        // A wall-clock time the zone skips keeps its fields.
        {"Europe/Berlin", QStringLiteral("2024-03-31T02:30:00"), "2024-03-31T02:30:00+01:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-05T14:07:00Z"), "2024-03-05T14:07:00+00:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-05T14:07:00+03:00"), "2024-03-05T14:07:00+03:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-05 14:07-0530"), "2024-03-05T14:07:00-05:30"},
        {"Europe/Berlin", QStringLiteral("2024-02-29T23:59:59+05:30"), "2024-02-29T23:59:59+05:30"},
        {"Europe/Berlin", QStringLiteral("2024-03-05T14:07:00.5Z"), "2024-03-05T14:07:00+00:00"},
        {"Europe/Berlin", QStringLiteral("2024-03-05T14:07:00+24:00"), "2024-03-04T14:07:00+00:00"},
        {"Europe/Berlin", QVariant(0), "1970-01-01T01:00:00+01:00"},
        {"Europe/Berlin", QVariant::fromValue(*DateTimeValue::utc(2024, 7, 5, 14, 7)), "2024-07-05T14:07:00+00:00"},
        {"Asia/Kolkata", QStringLiteral("2024-03-05T14:07:00"), "2024-03-05T14:07:00+05:30"},
        {"Asia/Kathmandu", QStringLiteral("2024-03-05T14:07:00"), "2024-03-05T14:07:00+05:45"},
        {"America/St_Johns", QStringLiteral("2024-01-05T14:07:00"), "2024-01-05T14:07:00-03:30"},
        {"America/St_Johns", QStringLiteral("2024-07-05T14:07:00"), "2024-07-05T14:07:00-02:30"},
        {"UTC", QStringLiteral("2024-03-05T14:07:00"), "2024-03-05T14:07:00+00:00"},
    };
    for (const auto& c : cases) {
        ScopedLocalZone zone(c.zone);
        const auto stored = normalizeDateTimeTzStorage(c.value);
        ASSERT_TRUE(stored) << c.stored;
        EXPECT_EQ(*stored, QString::fromLatin1(c.stored)) << c.zone;
        // The stored form reads back unchanged, in any zone.
        ScopedLocalZone elsewhere("Asia/Tokyo");
        // The stored text has its own offset, so Tokyo's zone plays no part in reading it. The
        // inner zone object is destroyed before the outer one, and that order puts TZ back step by
        // step to what it was before the loop.
        EXPECT_EQ(normalizeDateTimeTzStorage(*stored), *stored);
    }
}

// On this night the clocks in Berlin go back from 03:00 to 02:00, so 02:30 occurs twice, first at
// +02:00 and then an hour later at +01:00.
TEST(NormalizeDateTimeTzStorage, RepeatedWallClockTimeTakesOneOfItsOffsets) {
    ScopedLocalZone zone("Europe/Berlin");
    const auto stored = normalizeDateTimeTzStorage(QStringLiteral("2024-10-27T02:30:00"));
    ASSERT_TRUE(stored);
    // Both offsets name a real moment with these fields, so the test accepts either and does not
    // fix which one is picked.
    EXPECT_TRUE(*stored == "2024-10-27T02:30:00+01:00" || *stored == "2024-10-27T02:30:00+02:00")
        << stored->toStdString();
}

// Seconds are cut from the offset toward zero: three hours and 59 seconds give +03:00, and minus
// 53 minutes 28 seconds gives -00:53. The last case also shows that the minus sign survives when
// the hour part is zero.
TEST(OffsetText, SignHoursAndMinutes) {
    const auto value = *DateTimeValue::local(2024, 3, 5, 14, 7);
    const struct {
        qint64 offsetSeconds;
        const char* text;
    } cases[] = {
        {0, "+00:00"},
        {3 * 3600, "+03:00"},
        {-(5 * 3600 + 30 * 60), "-05:30"},
        {5 * 3600 + 45 * 60, "+05:45"},
        {-12 * 3600, "-12:00"},
        {14 * 3600, "+14:00"},
        {23 * 3600 + 59 * 60, "+23:59"},
        {3 * 3600 + 59, "+03:00"},
        {-(53 * 60 + 28), "-00:53"},
    };
    for (const auto& c : cases) {
        // The offset is appended and not applied, so the time stays 14:07:00 in each case.
        EXPECT_EQ(formatStorageDateTimeTz(value, seconds(c.offsetSeconds)),
                  QStringLiteral("2024-03-05T14:07:00") + QLatin1String(c.text));
        EXPECT_EQ(offsetLabel(seconds(c.offsetSeconds)), QStringLiteral("UTC") + QLatin1String(c.text));
    }
    // A missing offset gives an empty label, not "UTC+00:00", which would claim an offset that is
    // not known.
    EXPECT_EQ(offsetLabel(std::nullopt), QString());
}

// Dates are shown day first and times year first. Seconds are cut and not rounded, so 09.999 shows
// as 09, and the year 0024 shows as plain 24.
TEST(FormatTemporalForDisplay, DatesDateTimesAndOffsets) {
    const struct {
        const char* text;
        // The kind decides the layout: the same "2024-03-05" is a bare date when guessed and gets
        // 00:00:00 when datetime is asked for.
        std::optional<TemporalKind> kind;
        // The part in brackets appears when an offset is known, not merely because the kind is
        // datetimeTz: a date read as datetimeTz on request ends after the time, and so does a text
        // with ".5Z".
        const char* shown;
    } cases[] = {
        {"2024-03-05", {}, "05-03-2024"},
        {"29.02.2024", {}, "29-02-2024"},
        {"0024-03-05", {}, "05-03-24"},
        {"2024-03-05 14:07", {}, "2024-03-05 14:07:00"},
        {"2024-03-05T14:07:09.999", {}, "2024-03-05 14:07:09"},
        {"2024-03-05", datetime, "2024-03-05 00:00:00"},
        {"2024-03-05T14:07:00+03:00", {}, "2024-03-05 14:07:00 (UTC+03:00)"},
        {"2024-03-05T14:07:00-05:30", {}, "2024-03-05 14:07:00 (UTC-05:30)"},
        {"2024-03-05T14:07:00Z", {}, "2024-03-05 14:07:00 (UTC+00:00)"},
        {"2024-03-05", datetimeTz, "2024-03-05 00:00:00"},
        {"2024-03-05T14:07:00.5Z", {}, "2024-03-05 14:07:00"},
    };
    for (const auto& c : cases) {
        const auto temporal = temporalFromValue(QString::fromLatin1(c.text), c.kind);
        ASSERT_TRUE(temporal) << c.text;
        EXPECT_EQ(formatTemporalForDisplay(*temporal), QString::fromUtf8(c.shown)) << c.text;
    }
}
