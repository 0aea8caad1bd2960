#pragma once

#include "application/calendar/calendar_event_projection.h"

#include <QColor>

// The colours of one event's tile: fill, border (also its dot and the bars
// of a clipped tile), main text and secondary text.
struct EventColors {
    QColor fill;
    QColor border;
    QColor text;
    QColor secondaryText;

    bool operator==(const EventColors&) const = default;
};

// Which colours an event wears: blue while it lies ahead, then green or red
// by its source's status, grey without one.
enum class EventColorSet { Upcoming, Success, Failure, Neutral };

// Upcoming when the event starts after `now`, whatever its status says;
// else by its status.
EventColorSet eventColorSet(const CalendarEventProjection& event, const DateTimeValue& now);

EventColors eventColorsFor(EventColorSet set, bool dark);

inline EventColors eventColors(const CalendarEventProjection& event, bool dark, const DateTimeValue& now) {
    return eventColorsFor(eventColorSet(event, now), dark);
}
