/*
 * Covers a date-time value that is either UTC or local. Both are built from fields, with anything
 * out of range carried into the next unit, or from a count of microseconds since 1970. A local
 * value keeps its wall-clock fields, and its moment is worked out with the zone in effect when it
 * is asked for, so many tests set a zone first and then convert. Results are often compared as ISO
 * timestamps, where a Z marks UTC.
 */
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "scoped_local_zone.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// Gives the moment of UTC fields as microseconds since 1970. The optional is dereferenced
// unchecked, so only dates in the supported range may be passed. Microseconds are no parameter;
// the UTC row of the daylight saving table adds its 999 to the result.
qint64 utcMicros(qint64 y, qint64 mo, qint64 d, qint64 h = 0, qint64 mi = 0, qint64 s = 0, qint64 ms = 0) {
    return DateTimeValue::utc(y, mo, d, h, mi, s, ms)->microsecondsSinceEpoch();
}

}  // namespace

TEST(DateTimeValue, FieldsRollOverIntoTheNextUnit) {
    // Month 0 is December of the year before and -11 its January, so 2024 with month -11 gives
    // 2023-01. 2023-02-29 runs one day past February and becomes 1 March; 1900 is no leap year
    // either, while 2000 and 0 are.
    const struct {
        qint64 y, mo, d, h, mi, s, ms, us;
        const char* stamp;
    } cases[] = {
        {2024, 2, 29, 0, 0, 0, 0, 0, "2024-02-29T00:00:00.000Z"},
        {2023, 2, 29, 0, 0, 0, 0, 0, "2023-03-01T00:00:00.000Z"},
        {2024, 2, 30, 0, 0, 0, 0, 0, "2024-03-01T00:00:00.000Z"},
        {1900, 2, 29, 0, 0, 0, 0, 0, "1900-03-01T00:00:00.000Z"},
        {2000, 2, 29, 0, 0, 0, 0, 0, "2000-02-29T00:00:00.000Z"},
        {2024, 4, 31, 0, 0, 0, 0, 0, "2024-05-01T00:00:00.000Z"},
        {2024, 1, 32, 0, 0, 0, 0, 0, "2024-02-01T00:00:00.000Z"},
        {2024, 3, 0, 0, 0, 0, 0, 0, "2024-02-29T00:00:00.000Z"},
        {2024, 13, 1, 0, 0, 0, 0, 0, "2025-01-01T00:00:00.000Z"},
        {2024, 0, 1, 0, 0, 0, 0, 0, "2023-12-01T00:00:00.000Z"},
        {2024, -11, 1, 0, 0, 0, 0, 0, "2023-01-01T00:00:00.000Z"},
        {2024, 12, 31, 24, 0, 0, 0, 0, "2025-01-01T00:00:00.000Z"},
        {2024, 3, 5, 14, 60, 0, 0, 0, "2024-03-05T15:00:00.000Z"},
        {2024, 3, 5, 14, 7, 60, 0, 0, "2024-03-05T14:08:00.000Z"},
        {2024, 3, 5, 0, -1, 0, 0, 0, "2024-03-04T23:59:00.000Z"},
        {2024, 3, 5, 0, 0, 0, 1000, 0, "2024-03-05T00:00:01.000Z"},
        {2024, 3, 5, 0, 0, 0, 0, 1500, "2024-03-05T00:00:00.001500Z"},
        {2024, 3, 5, 0, 0, 0, 0, -1, "2024-03-04T23:59:59.999999Z"},
        {1969, 12, 31, 23, 59, 59, 999, 999, "1969-12-31T23:59:59.999999Z"},
        {24, 3, 5, 0, 0, 0, 0, 0, "0024-03-05T00:00:00.000Z"},
        {0, 1, 1, 0, 0, 0, 0, 0, "0000-01-01T00:00:00.000Z"},
        {0, 2, 29, 0, 0, 0, 0, 0, "0000-02-29T00:00:00.000Z"},
        {-1, 12, 31, 0, 0, 0, 0, 0, "-0001-12-31T00:00:00.000Z"},
        {-1, 13, 1, 0, 0, 0, 0, 0, "0000-01-01T00:00:00.000Z"},
        {12345, 6, 7, 8, 9, 10, 0, 0, "12345-06-07T08:09:10.000Z"},
    };
    for (const auto& c : cases) {
        const auto value = DateTimeValue::utc(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, c.us);
        ASSERT_TRUE(value) << c.stamp;
        EXPECT_EQ(formatIsoTimestamp(*value), QString::fromLatin1(c.stamp));
        // A local value built from the same fields has the same fields.
        EXPECT_EQ(formatIsoTimestamp(*DateTimeValue::local(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, c.us)) + "Z",
                  QString::fromLatin1(c.stamp));
    }
}

TEST(DateTimeValue, FieldAccessorsOfAValueBeforeTheEpoch) {
    // One microsecond before 1970 belongs to the last day of 1969. Splitting the count into days
    // has to round down: rounding towards zero would give 1970-01-01 and a negative time of day.
    const auto value = *DateTimeValue::fromMicrosecondsSinceEpoch(-1, true);
    EXPECT_EQ(value.year(), 1969);
    EXPECT_EQ(value.month(), 12);
    EXPECT_EQ(value.day(), 31);
    EXPECT_EQ(value.hour(), 23);
    EXPECT_EQ(value.minute(), 59);
    EXPECT_EQ(value.second(), 59);
    EXPECT_EQ(value.millisecond(), 999);
    EXPECT_EQ(value.microsecond(), 999);
    // All at once, also after a value of another day was read.
    EXPECT_EQ(DateTimeValue::utc(2024, 3, 5)->fields().day, 5);
    const DateTimeValue::Fields fields = value.fields();
    EXPECT_EQ(std::tuple(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second,
                         fields.millisecond, fields.microsecond),
              std::tuple(qint64(1969), 12, 31, 23, 59, 59, 999, 999));
}

// The range reaches 100,000,000 days to either side of 1970-01-01, both ends included, and one
// microsecond more gives none. It is judged on the sum of all fields: 2,400,000,000 hours are
// 100,000,000 days, too far from 2024 alone, but the minutes take the same amount back.
TEST(DateTimeValue, OutsideTheSupportedRangeGivesNone) {
    EXPECT_EQ(formatIsoTimestamp(*DateTimeValue::utc(275760, 9, 13)), "275760-09-13T00:00:00.000Z");
    EXPECT_EQ(formatIsoTimestamp(*DateTimeValue::utc(-271821, 4, 20)), "-271821-04-20T00:00:00.000Z");
    EXPECT_FALSE(DateTimeValue::utc(275760, 9, 13, 0, 0, 0, 0, 1));
    EXPECT_FALSE(DateTimeValue::utc(-271821, 4, 19, 23, 59, 59, 999, 999));
    EXPECT_FALSE(DateTimeValue::local(999999, 1, 1));
    // Extreme inputs must neither overflow nor wrap into a valid date.
    EXPECT_FALSE(DateTimeValue::utc(int64Max, int64Max, int64Max, int64Max, int64Max, int64Max, int64Max, int64Max));
    EXPECT_FALSE(DateTimeValue::utc(int64Min, int64Min, int64Min, int64Min, int64Min, int64Min, int64Min, int64Min));
    // One extreme field among ordinary ones, so that the refusal cannot come from the others.
    EXPECT_FALSE(DateTimeValue::local(2024, 1, int64Min));
    EXPECT_FALSE(DateTimeValue::local(2024, int64Max, 1));
    // This count fits the 64-bit type, at about 9.22e18, and is refused because the range ends at
    // 8.64e18 microseconds.
    EXPECT_FALSE(DateTimeValue::local(1970, 1, 1, 0, 0, 0, 0, int64Max));
    // Large fields that cancel out still give their date.
    EXPECT_EQ(formatStorageDate(*DateTimeValue::utc(2024, 1, 1, 2'400'000'000, -144'000'000'000)), "2024-01-01");
    // One step past the limit on each side, once as UTC (true) and once as local (false).
    EXPECT_FALSE(DateTimeValue::fromMicrosecondsSinceEpoch(DateTimeValue::maxMicrosecondsFromEpoch + 1, true));
    EXPECT_FALSE(DateTimeValue::fromMicrosecondsSinceEpoch(-DateTimeValue::maxMicrosecondsFromEpoch - 1, false));
}

TEST(DateTimeValue, LocalStampsAcrossDaylightSavingChanges) {
    const struct {
        const char* zone;
        qint64 instant;
        const char* localStamp;
        qint64 offsetSeconds;
        // False for the second pass of a repeated hour: 01:30 UTC shows as 02:30, and 02:30 reads
        // as 00:30 UTC, an hour earlier. The fields alone cannot tell the two apart.
        bool readsBackToSameMoment;
    } cases[] = {
        {"Europe/Berlin", utcMicros(2024, 1, 15, 12), "2024-01-15T13:00:00.000", 3600, true},
        {"Europe/Berlin", utcMicros(2024, 7, 15, 12), "2024-07-15T14:00:00.000", 7200, true},
        // Spring forward at 01:00 UTC: 02:00 to 03:00 local does not exist.
        {"Europe/Berlin", utcMicros(2024, 3, 31, 0, 59, 59, 999), "2024-03-31T01:59:59.999", 3600, true},
        {"Europe/Berlin", utcMicros(2024, 3, 31, 1), "2024-03-31T03:00:00.000", 7200, true},
        // Fall back at 01:00 UTC: 02:00 to 03:00 local happens twice; a
        // wall-clock time alone reads as the earlier of the two moments.
        {"Europe/Berlin", utcMicros(2024, 10, 27, 0, 30), "2024-10-27T02:30:00.000", 7200, true},
        {"Europe/Berlin", utcMicros(2024, 10, 27, 1, 30), "2024-10-27T02:30:00.000", 7200, false},
        {"Asia/Kolkata", utcMicros(2024, 3, 5, 8, 37), "2024-03-05T14:07:00.000", 19800, true},
        {"Asia/Kathmandu", utcMicros(2024, 3, 5, 8, 22), "2024-03-05T14:07:00.000", 20700, true},
        {"America/St_Johns", utcMicros(2024, 1, 5, 17, 37), "2024-01-05T14:07:00.000", -12600, true},
        {"America/St_Johns", utcMicros(2024, 7, 5, 16, 37), "2024-07-05T14:07:00.000", -9000, true},
        {"America/St_Johns", utcMicros(2024, 3, 10, 5, 29, 59, 999), "2024-03-10T01:59:59.999", -12600, true},
        {"America/St_Johns", utcMicros(2024, 3, 10, 5, 30), "2024-03-10T03:00:00.000", -9000, true},
        {"UTC", utcMicros(2024, 2, 29, 23, 59, 59, 999) + 999, "2024-02-29T23:59:59.999999", 0, true},
    };
    for (const auto& c : cases) {
        ScopedLocalZone zone(c.zone);
        const auto local = DateTimeValue::fromMicrosecondsSinceEpoch(c.instant, false);
        ASSERT_TRUE(local);
        EXPECT_FALSE(local->isUtc());
        EXPECT_EQ(formatIsoTimestamp(*local), QString::fromLatin1(c.localStamp)) << c.zone;
        // The offset follows from the fields and the zone, not from the instant the value was made
        // from. That is why the second 02:30 in October expects 7200, although Berlin is at 3600
        // by then.
        EXPECT_EQ(local->offsetFromUtc().count(), c.offsetSeconds) << c.zone << ' ' << c.localStamp;
        EXPECT_EQ(DateTimeValue::fromMicrosecondsSinceEpoch(c.instant, true)->toLocal(), *local) << c.zone;
        if (c.readsBackToSameMoment) {
            EXPECT_EQ(local->microsecondsSinceEpoch(), c.instant) << c.zone;
        }
    }
}

TEST(DateTimeValue, SkippedLocalTimeKeepsItsFieldsAndReadsWithTheEarlierOffset) {
    ScopedLocalZone zone("Europe/Berlin");
    const auto gap = *DateTimeValue::local(2024, 3, 31, 2, 30);
    EXPECT_EQ(formatIsoTimestamp(gap), "2024-03-31T02:30:00.000");
    EXPECT_EQ(gap.offsetFromUtc().count(), 3600);
    // 02:30 minus the earlier offset of one hour is 01:30 UTC. By then Berlin is two hours ahead,
    // so the way back gives 03:30 and not the skipped time.
    EXPECT_EQ(gap.toUtc(), *DateTimeValue::utc(2024, 3, 31, 1, 30));
    EXPECT_EQ(formatIsoTimestamp(gap.toUtc().toLocal()), "2024-03-31T03:30:00.000");
}

// The moment of a wall-clock time depends on that time and the zone only,
// never on the conversions made before it.
TEST(DateTimeValue, RepeatedLocalHourReadsAsTheEarlierMomentWhateverCameBefore) {
    ScopedLocalZone zone("Europe/Berlin");
    const struct {
        const char* name;
        DateTimeValue before;
    } earlier[] = {
        {"summer time", *DateTimeValue::local(2024, 7, 15, 12)},
        {"winter time", *DateTimeValue::local(2024, 12, 15, 12)},
        {"the later moment of the hour", *DateTimeValue::local(2024, 10, 27, 3, 30)},
        {"the earlier moment of the hour", *DateTimeValue::local(2024, 10, 27, 1, 30)},
        {"the skipped hour", *DateTimeValue::local(2024, 3, 31, 2, 30)},
    };
    const struct {
        DateTimeValue local;
        qint64 moment;
    } repeated[] = {
        {*DateTimeValue::local(2024, 10, 27, 2), utcMicros(2024, 10, 27, 0)},
        {*DateTimeValue::local(2024, 10, 27, 2, 30), utcMicros(2024, 10, 27, 0, 30)},
        {*DateTimeValue::local(2024, 10, 27, 2, 59, 59, 999), utcMicros(2024, 10, 27, 0, 59, 59, 999)},
        {*DateTimeValue::local(2023, 10, 29, 2, 15), utcMicros(2023, 10, 29, 0, 15)},
    };
    for (const auto& e : earlier) {
        for (const auto& r : repeated) {
            // The result is not used. The call is there to leave behind whatever a conversion may
            // remember, and the next check must not be affected by it.
            e.before.microsecondsSinceEpoch();
            EXPECT_EQ(r.local.microsecondsSinceEpoch(), r.moment)
                << "after " << e.name << ": " << formatIsoTimestamp(r.local).toStdString();
            e.before.toUtc();
            EXPECT_EQ(r.local.offsetFromUtc().count(), 7200) << "after " << e.name;
            EXPECT_EQ(r.local.toUtc().toLocal(), r.local) << "after " << e.name;
        }
    }
    // Either side of the repeated hour reads with its own offset.
    EXPECT_EQ(DateTimeValue::local(2024, 10, 27, 1, 59)->offsetFromUtc().count(), 7200);
    // At 03:00 summer time the clock goes back to 02:00, so 03:00 is shown once only, in winter
    // time.
    EXPECT_EQ(DateTimeValue::local(2024, 10, 27, 3)->offsetFromUtc().count(), 3600);
}

// Each zone gives its own offsets, also for moments read before under
// another zone.
TEST(DateTimeValue, OffsetsFollowTheZoneInEffect) {
    // The same 12:07 is used both ways: as a UTC moment shown locally, and as a local time
    // converted to UTC. Berlin, two hours ahead in July, gives 14:07 one way and 10:07 the other.
    const qint64 moment = utcMicros(2024, 7, 15, 12, 7);
    const struct {
        const char* zone;
        const char* localStamp;
        const char* wallReadAsUtc;
    } cases[] = {
        {"Europe/Berlin", "2024-07-15T14:07:00.000", "2024-07-15T10:07:00.000Z"},
        {"Asia/Kolkata", "2024-07-15T17:37:00.000", "2024-07-15T06:37:00.000Z"},
        {"America/St_Johns", "2024-07-15T09:37:00.000", "2024-07-15T14:37:00.000Z"},
        {"UTC", "2024-07-15T12:07:00.000", "2024-07-15T12:07:00.000Z"},
    };
    // The second round comes back to each zone after the others have been used, so an offset kept
    // for a moment without regard to its zone would show, also for the first zone in the list.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            ScopedLocalZone zone(c.zone);
            EXPECT_EQ(formatIsoTimestamp(*DateTimeValue::fromMicrosecondsSinceEpoch(moment, false)),
                      QString::fromLatin1(c.localStamp))
                << c.zone << " round " << round;
            EXPECT_EQ(formatIsoTimestamp(DateTimeValue::local(2024, 7, 15, 12, 7)->toUtc()),
                      QString::fromLatin1(c.wallReadAsUtc))
                << c.zone << " round " << round;
        }
    }
}

TEST(DateTimeValue, LocalWallClockIsNotMovedByTheReadingZone) {
    // Made before a zone is set. The fields belong to the value, so each zone must print them
    // unchanged, even Berlin, where this time is skipped.
    const auto written = *DateTimeValue::local(2024, 3, 31, 2, 30, 15, 250, 7);
    for (const char* zoneName : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
        ScopedLocalZone zone(zoneName);
        EXPECT_EQ(formatIsoTimestamp(written), "2024-03-31T02:30:15.250007") << zoneName;
        // Only the microseconds are compared, as the way through UTC moves the skipped hour in
        // Berlin from 02:30 to 03:30.
        EXPECT_EQ(written.toUtc().toLocal().microsecond(), 7) << zoneName;
    }
}

TEST(DateTimeValue, FromQDateTime) {
    ScopedLocalZone zone("Asia/Kolkata");
    const QDate date(2024, 3, 5);
    const QTime time(14, 7, 0, 123);
    EXPECT_EQ(*DateTimeValue::fromQDateTime(QDateTime(date, time, Qt::UTC)),
              *DateTimeValue::utc(2024, 3, 5, 14, 7, 0, 123));
    EXPECT_EQ(*DateTimeValue::fromQDateTime(QDateTime(date, time, Qt::LocalTime)),
              *DateTimeValue::local(2024, 3, 5, 14, 7, 0, 123));
    // A fixed offset is not kept; the value becomes UTC, here 14:07 minus three hours.
    EXPECT_EQ(*DateTimeValue::fromQDateTime(QDateTime(date, time, Qt::OffsetFromUTC, 3 * 3600)),
              *DateTimeValue::utc(2024, 3, 5, 11, 7, 0, 123));
    EXPECT_FALSE(DateTimeValue::fromQDateTime(QDateTime()));
}

TEST(DateTimeValue, NowLocalAndNowUtcShowTheSameMoment) {
    ScopedLocalZone zone("America/St_Johns");
    // The local reading must fall between two UTC ones. This zone is hours away from UTC, so
    // taking local fields for UTC ones or the reverse would land outside.
    const qint64 before = DateTimeValue::nowUtc().microsecondsSinceEpoch();
    const DateTimeValue local = DateTimeValue::nowLocal();
    const qint64 after = DateTimeValue::nowUtc().microsecondsSinceEpoch();
    EXPECT_FALSE(local.isUtc());
    EXPECT_LE(before, local.microsecondsSinceEpoch());
    EXPECT_GE(after, local.microsecondsSinceEpoch());
}
