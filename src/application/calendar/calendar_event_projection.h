#pragma once

#include "application/calendar/calendar_event_display_line.h"
#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One record shown as a calendar event.
struct CalendarEventProjection {
    QString entityKey;
    // The primary key as read.
    SqlValue recordId;
    // Local times; `end` is always after `start`.
    DateTimeValue start;
    DateTimeValue end;
    // Covers whole days.
    bool allDay = false;
    // The source marks every event all-day.
    bool sourceAllDay = false;
    // The record id as text when nothing else names the event.
    QString title;
    QString subtitle;
    QString compactTitle;
    QStringList badges;
    QList<CalendarEventDisplayLine> displayLines;
    // "UTC+03:00" when the stored start carries an offset.
    std::optional<QString> offsetLabel;
    // The raw value of the resource field; null without one.
    SqlValue resourceValue;
    // The status field read as a boolean.
    std::optional<bool> success;

    bool operator==(const CalendarEventProjection&) const = default;
};

// The events of one load, in display order (by start, then title).
struct CalendarEventLoadResult {
    QList<CalendarEventProjection> events;
};
