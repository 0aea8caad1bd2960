#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "application/calendar/calendar_periods.h"
#include "application/calendar/calendar_resource_projection.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One column of the resource-day grid.
struct ResourceGridColumn {
    // The resource's title, or "Unassigned".
    QString title;
    // The resource's id as loaded; none for the unassigned column.
    std::optional<SqlValue> resourceId;
    // The column collects the events that name no known resource.
    bool unassigned = false;
    // For the unassigned column: the ids of all resources, normalised.
    QSet<QString> knownResourceIds;

    bool operator==(const ResourceGridColumn&) const = default;
};

// A resource id as the grid compares it: its text, trimmed, so that the
// number 7, the text "7" and the text " 7" name the same resource; none for
// a missing value.
std::optional<QString> normalizedCalendarId(const SqlValue& value);

// True when both ids are missing, or both are present with the same
// normalised text.
bool sameCalendarId(const SqlValue& a, const SqlValue& b);

// True when the event's resource is present, not blank and one of `ids`
// (normalised ids).
bool eventHasKnownResource(const CalendarEventProjection& event, const QSet<QString>& ids);

// The unassigned column takes the events without a known resource; a
// resource column those whose resource is its id.
bool eventBelongsToResourceColumn(const CalendarEventProjection& event, const ResourceGridColumn& column);

// One column per resource in the given order, and "Unassigned" at the end
// when an event without a known resource overlaps the calendar dates of
// the operational day `range`.
QList<ResourceGridColumn> resourceGridColumns(const QList<CalendarResourceProjection>& resources,
                                              const QList<CalendarEventProjection>& events,
                                              const CalendarTimeRange& range, const QString& unassignedTitle);
