#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "application/calendar/calendar_periods.h"

#include <QList>

// One event laid out on a time axis.
struct CalendarEventRect {
    // The event's position in the list given to the layout.
    int index = 0;
    // y of the top edge and the height (never below 24), in the geometry of
    // time_grid_geometry.h.
    double top = 0;
    double height = 0;
    // The event's lane and the number of lanes of its cluster (at least 1).
    int lane = 0;
    int laneCount = 1;
    // The event begins before the axis start / ends after the axis end.
    bool clippedStart = false;
    bool clippedEnd = false;

    bool operator==(const CalendarEventRect&) const = default;
};

// How an event finds its lane among those of its cluster.
enum class LaneSearch {
    // A heap of busy lanes by end and a heap of free lane indices: n log n.
    Heap,
    // Each event scans the cluster's lanes from the first: quadratic when
    // events pile up. Gives the same lanes; kept as the plain form to check
    // and measure the heap against.
    Scan,
};

// Lays out the events that overlap the axis side by side: sorted by start
// and, on equal starts, by end descending (then by their given order);
// events that overlap one another directly or through others form a
// cluster, and each event takes the lowest lane free at its start. The
// result lists the clusters in order, each in sorted order.
QList<CalendarEventRect> layoutEventRects(const QList<CalendarEventProjection>& events, const CalendarTimeRange& range,
                                          qint64 slotMinutes, LaneSearch search = LaneSearch::Heap);
