/*
 * Looks up a date's events through the load's index buckets, so no scan of the whole event list is
 * needed.
 */
#include "presentation/features/calendar/calendar_child_inputs.h"

#include "presentation/features/calendar/calendar_view_controller.h"

QList<CalendarEventProjection> eventsStartingOn(const CalendarViewData& data, const DateTimeValue& date) {
    const DateTimeValue::Fields f = date.fields();
    QList<CalendarEventProjection> events;
    const auto bucket = data.read.buckets.byStartDate.constFind(CalendarEventBuckets::dateKey(f.year, f.month, f.day));
    if (bucket == data.read.buckets.byStartDate.cend()) return events;
    events.reserve(bucket->size());
    // The bucket holds positions in read.events; their order is kept.
    for (const int index : *bucket) events.append(data.read.events[index]);
    return events;
}
