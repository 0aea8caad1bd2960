#pragma once

#include "application/calendar/calendar_event_projection.h"

#include <QString>

// Local times and events for the calendar grid tests.
inline DateTimeValue localAt(int year, int month, int day, int hour = 0, int minute = 0) {
    return *DateTimeValue::local(year, month, day, hour, minute);
}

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
