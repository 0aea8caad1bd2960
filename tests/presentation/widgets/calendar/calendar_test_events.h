/*
 * Builds the inputs the calendar tests share; the functions and the constant are inline, so
 * several test files can include them.
 */
#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"

#include <QString>

// Local times and events for the calendar grid tests.
inline DateTimeValue localAt(int year, int month, int day, int hour = 0, int minute = 0) {
    // The parts must form a valid local time, since the result is dereferenced directly.
    return *DateTimeValue::local(year, month, day, hour, minute);
}

// 5 March 2024, a Tuesday, at a local time.
inline DateTimeValue day5(int hour, int minute = 0) { return localAt(2024, 3, 5, hour, minute); }

// No clock format is asked for, so the locale decides between 12 and 24 hours.
inline const DisplayDateContext kRussian{QLocale(QLocale::Russian), std::nullopt};

inline CalendarEventProjection timedEvent(const DateTimeValue& start, const DateTimeValue& end,
                                          const QString& title = {}, SqlValue recordId = {}) {
    CalendarEventProjection e;
    e.entityKey = QStringLiteral("visit");
    e.recordId = std::move(recordId);
    e.start = start;
    e.end = end;
    e.title = title;
    e.compactTitle = title;
    return e;
}
