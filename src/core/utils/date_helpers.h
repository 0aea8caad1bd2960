#pragma once

#include "core/utils/date_time_value.h"

#include <QString>

#include <optional>

// Reading and writing the text forms in which records store dates and times.
// Pure functions: the only outside state they see is the local time zone.

// Reads a date or date-time a user typed or a record stored; none for blank
// or unreadable text, never an exception.
//  - ISO-8601, the whole text: a year of 4 to 6 digits with an optional sign,
//    month and day (dashes optional), optionally a time after "T" or one blank
//    (hours, then optionally minutes, then optionally seconds and a fraction
//    after "." or "," read to microseconds; colons optional), then optionally
//    a zone after an optional blank: "Z", "z" or a sign with hours and
//    optional minutes. With a zone the result is the UTC value of that moment,
//    without one a local value.
//  - Otherwise day, month and year as three integers separated by "-", then
//    ".", then "/", giving local midnight. The year is taken as written
//    (5.3.24 is the year 24).
// Fields beyond their range roll over (February 30 is a day in March).
std::optional<DateTimeValue> parseDateFlexible(const QString& text);

// Storage forms of the value's own fields, with no zone conversion:
// 2024-03-05 and 2024-03-05T14:07:00. Years are written with at least four
// digits (0024-03-05), so that every stored text reads back as the same date.
QString formatStorageDate(const DateTimeValue& value);
QString formatStorageDateTime(const DateTimeValue& value);

// Day-month-year with the year as a plain number: 05-03-2024.
QString formatDisplayDate(const DateTimeValue& value);

// ISO-8601 stamp with milliseconds, three more digits only when the
// microseconds are not zero, and "Z" for a UTC value:
// 2024-03-05T11:07:00.123Z, 2024-03-05T14:07:00.123456 (local).
QString formatIsoTimestamp(const DateTimeValue& value);

// The current local time as formatIsoTimestamp writes it (no zone).
QString nowIso();
