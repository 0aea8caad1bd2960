#pragma once

#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_value.h"

#include <optional>

// How the booking checks read the values of a booking: its moments,
// durations and quantities. Pure functions; the only outside state they see
// is the local time zone.
class ResourceBookingValues {
public:
    // A booking's time: from start to end, end after start, both moments.
    struct Interval {
        DateTimeValue start;
        DateTimeValue end;
        qint64 startAt = 0;  // microseconds since 1970-01-01 UTC
        qint64 endAt = 0;

        // Strictly overlapping: bookings that only touch do not meet.
        bool meets(const Interval& other) const { return startAt < other.endAt && other.startAt < endAt; }
    };

    // None is none; a number is milliseconds since 1970-01-01 UTC (a real
    // truncated toward zero); anything else is read from its trimmed text:
    // a text with an offset (or "Z") gives its UTC moment, any other text
    // the date-time parseDateFlexible reads. Unreadable or out-of-range
    // values are none.
    static std::optional<DateTimeValue> dateFromValue(const SqlValue& value);
    // Minutes: a number truncated toward zero; a text must read as a number
    // (a decimal with a point and an optional exponent, or 0x and hex
    // digits; no decimal comma), then truncated. Not finite is none.
    static std::optional<qint64> durationFromValue(const SqlValue& value);
    // The smallest whole number not below the value; a text is read with
    // every "," taken as "."; zero and negatives come back as they are.
    static std::optional<qint64> positiveInt(const SqlValue& value);
    // None, or a text of only white space. 0 and false are values.
    static bool isMissing(const SqlValue& value);

    // The units a booking uses of a resource: its quantity when above 0,
    // else 1 (the record's own quantity and every other booking's alike).
    static qint64 unitsOf(const SqlValue& quantity);

    // From `start` to start plus `minutes` of elapsed time; none when the
    // end would leave the range of representable times.
    static std::optional<Interval> intervalFrom(const DateTimeValue& start, const DateTimeValue& end);
    static std::optional<Interval> intervalFor(const DateTimeValue& start, qint64 minutes);
    // The same with the moments already known (startAt, endAt of the
    // values): a local value's moment costs a time zone lookup.
    static std::optional<Interval> intervalFrom(const DateTimeValue& start, qint64 startAt, const DateTimeValue& end,
                                                qint64 endAt);
    static std::optional<Interval> intervalFor(const DateTimeValue& start, qint64 startAt, qint64 minutes);

    // A total order of values: by type (null, integer, real, text, blob),
    // then by value; orders conflicting ids of equal start.
    static bool valueLess(const SqlValue& a, const SqlValue& b);

    // The key form of a moment: ISO-8601 with milliseconds, "Z" for UTC.
    static QString momentText(const DateTimeValue& value);
};
