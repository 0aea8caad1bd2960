#pragma once

#include "core/utils/date_time_value.h"

#include <QLocale>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>
#include <utility>

// Dates and times as the user's language shows them, and reading back what
// the user types in that form. Stored values keep their storage forms
// (core/utils/date_helpers.h, temporal_value.h); these functions only write
// and read the display forms.
//
// English shows the compact date as 3/5/2024 and the time as 2:07 PM;
// Russian as 05.03.2024 and 14:07. Other languages take their short forms
// from QLocale.

// What the display forms depend on: the language, and whether the platform
// asks for 24-hour time (none: the language's own time form).
struct DisplayDateContext {
    QLocale locale;
    std::optional<bool> alwaysUse24Hour;

    // The application's current language (QLocale's default).
    static DisplayDateContext current();
};

// A time of day read from typed text.
struct ParsedTimeOfDay {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    bool operator==(const ParsedTimeOfDay&) const = default;
};

// The compact date of the value's calendar date.
QString formatDateForDisplay(const DisplayDateContext& context, const DateTimeValue& value);

// The time of day from an hour and a minute: 14:07 or 2:07 PM.
QString formatTimeOfDayForDisplay(const DisplayDateContext& context, int hour, int minute);

// The compact date, a blank and the time of day (hours and minutes).
QString formatDateTimeForDisplay(const DisplayDateContext& context, const DateTimeValue& value);

// A zoned value as shown: its wall-clock time in its own offset, then the
// offset in parentheses: 05.06.2026 10:00 (UTC+2). A value without an offset
// shows "(UTC)"; a value that reads as no date shows its own text.
QString formatDateTimeTzForDisplay(const DisplayDateContext& context, const QVariant& value);

// "UTC" with the offset in short form: UTC+3, UTC-5:30, UTC+0; none is "UTC".
QString offsetLabelCompact(std::optional<std::chrono::seconds> offset);

// A typed date: strictly in the language's compact form, else any form
// parseDateFlexible reads. None for blank or unreadable text.
std::optional<DateTimeValue> parseDateFromDisplay(const DisplayDateContext& context, const QString& text);

// A typed date and time: ISO-8601 first, then a display date alone
// (midnight), then a date and a time of day separated by "T" or a blank. A
// time that cannot be read leaves midnight of the date.
std::optional<DateTimeValue> parseDateTimeFromDisplay(const DisplayDateContext& context, const QString& text);

// A typed zoned value as its storage text (2026-06-05T10:00:00+02:00): a
// storage-form text normalised, a display text with an offset label at its
// end, or a display text without one at the local offset of that moment.
std::optional<QString> parseDateTimeTzFromDisplay(const DisplayDateContext& context, const QString& text);

// Any value as a date-time: a DateTimeValue or QDateTime as it is, a number
// as milliseconds since 1970-01-01 UTC in local time, anything else read
// from its text with parseDateFlexible.
std::optional<DateTimeValue> dateFromValue(const QVariant& value);

// "14:07", "2:07 pm", "09:15:30"; none for anything else or out of range.
std::optional<ParsedTimeOfDay> parseTimeOfDayFlexible(const QString& text);

// Splits at the first "T", else the first blank, neither at the very start
// nor at the very end; both parts trimmed.
std::optional<std::pair<QString, QString>> splitDateTimeParts(const QString& text);
