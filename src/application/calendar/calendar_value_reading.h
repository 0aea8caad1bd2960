#pragma once

#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_value.h"

#include <optional>

// How calendar event loading reads stored values: starts and ends, durations
// and boolean flags. Lenient: what cannot be read gives none, never an error.
class CalendarValueReading {
public:
    // A start or end as local time: a number as milliseconds since
    // 1970-01-01 UTC; a text with a UTC offset or "Z" as its moment; an
    // ISO-8601 date or date-time as local time; otherwise the text's first
    // piece (before a blank or "T"), then the whole text, as a day-month-year
    // date at local midnight.
    static std::optional<DateTimeValue> dateFromValue(const SqlValue& value);
    // Whole minutes: a number, or a text holding one, the fraction dropped
    // toward zero.
    static std::optional<qint64> durationFromValue(const SqlValue& value);
    // A number is true unless zero; a text, trimmed and lower-cased: "1",
    // "true", "yes", "да" are true, "0", "false", "no", "нет" false.
    static std::optional<bool> boolFromValue(const SqlValue& value);
};
