/*
 * Matches events to resource columns by normalised id. resourceGridColumns gives the unassigned
 * column the set of known ids, so eventBelongsToResourceColumn later sorts events with the same
 * test that called for the column.
 */
#include "presentation/widgets/calendar/resource_grid_columns.h"

std::optional<QString> normalizedCalendarId(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return value.toText().trimmed();
}

bool sameCalendarId(const SqlValue& a, const SqlValue& b) { return normalizedCalendarId(a) == normalizedCalendarId(b); }

bool eventHasKnownResource(const CalendarEventProjection& event, const QSet<QString>& ids) {
    const std::optional<QString> id = normalizedCalendarId(event.resourceValue);
    // The blank test is needed because `ids` can itself hold a blank id, taken from a resource
    // whose id is blank.
    return id && !id->isEmpty() && ids.contains(*id);
}

bool eventBelongsToResourceColumn(const CalendarEventProjection& event, const ResourceGridColumn& column) {
    if (column.unassigned) return !eventHasKnownResource(event, column.knownResourceIds);
    return column.resourceId && sameCalendarId(event.resourceValue, *column.resourceId);
}

QList<ResourceGridColumn> resourceGridColumns(const QList<CalendarResourceProjection>& resources,
                                              const QList<CalendarEventProjection>& events,
                                              const CalendarTimeRange& range, const QString& unassignedTitle) {
    QSet<QString> ids;
    QList<ResourceGridColumn> columns;
    for (const CalendarResourceProjection& resource : resources) {
        // A resource without an id still gets its column but adds nothing to the known ids.
        if (const std::optional<QString> id = normalizedCalendarId(resource.id)) ids.insert(*id);
        columns.append({resource.title, resource.id, false, {}});
    }
    const CalendarTimeRange cover = calendarDateLoadRangeFor(range);
    // Runs after the first loop because `ids` must be complete before an event counts as unknown;
    // the break keeps it to one column.
    for (const CalendarEventProjection& event : events) {
        if (eventOverlaps(event, cover) && !eventHasKnownResource(event, ids)) {
            columns.append({unassignedTitle, std::nullopt, true, ids});
            break;
        }
    }
    return columns;
}
