#pragma once

#include "core/utils/date_time_value.h"

#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

// The three stored time forms: 2024-03-05, 2024-03-05T14:07:00 and
// 2024-03-05T14:07:00+03:00.
enum class TemporalKind { date, datetime, datetimeTz };

// A stored value read as a point in time.
struct TemporalValue {
    TemporalKind kind = TemporalKind::datetime;
    // The wall-clock time as written, as a local value.
    DateTimeValue local;
    // The moment meant: for a value read with an offset its UTC moment,
    // otherwise the same as local.
    DateTimeValue instant;
    // Present only for a value read with an offset ("Z" reads as zero).
    std::optional<std::chrono::seconds> offset;

    bool operator==(const TemporalValue&) const = default;
};

// Reads a stored or typed value; none when it is no date, never an exception.
//  - null gives none; a date-time (DateTimeValue or QDateTime) is taken as is;
//  - a number is milliseconds since 1970-01-01 UTC (a fraction is dropped),
//    read as local time; NaN, infinities and moments out of range give none;
//  - anything else is read from its trimmed text: first as
//    2024-03-05T14:07[:00] followed directly by "Z" or an offset (+03:00,
//    -0530; hours at most 23, minutes at most 59; a blank may stand for the
//    "T") when the kind asked for is datetimeTz or the text ends in an
//    offset; else by parseDateFlexible.
// Without a kind the kind is guessed from the text: datetimeTz for a
// date-time ending in an offset, datetime for a text with a "T" or a blank
// between two digits, date otherwise.
std::optional<TemporalValue> temporalFromValue(const QVariant& value, std::optional<TemporalKind> kind = std::nullopt);
std::optional<TemporalValue> temporalFromValue(const DateTimeValue& value,
                                               std::optional<TemporalKind> kind = std::nullopt);

// The value in the zoned storage form, or none when it reads as no date. A
// value without an offset of its own gets the local zone's offset at that
// wall-clock time (zero for a UTC value).
std::optional<QString> normalizeDateTimeTzStorage(const QVariant& value);

// The date-time storage form of the value's own fields followed by the
// offset: 2024-03-05T14:07:00+03:00, -05:30, and +00:00 for zero. Seconds of
// the offset are dropped.
QString formatStorageDateTimeTz(const DateTimeValue& value, std::chrono::seconds offset);

// "UTC+03:00", "UTC-05:30", "UTC+00:00"; the empty text for none.
QString offsetLabel(std::optional<std::chrono::seconds> offset);

// A date as 05-03-2024; a date-time as 2024-03-05 14:07:00; a value with an
// offset as 2024-03-05 14:07:00 (UTC+03:00). A datetimeTz value without an
// offset shows as a date-time: it has no offset to show.
QString formatTemporalForDisplay(const TemporalValue& temporal);
