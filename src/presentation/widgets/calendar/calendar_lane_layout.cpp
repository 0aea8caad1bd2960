/*
 * Turns events into rectangles on a time axis in three passes: keep and sort the spans that touch
 * the range, cut them into clusters and give out lanes, then convert times to y positions. The
 * spans, lanes and lane counts are parallel vectors in sorted order, and both lane searches rely
 * on that order. A span's index leads back to the caller's event.
 */
#include "presentation/widgets/calendar/calendar_lane_layout.h"

#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace {

struct Span {
    qint64 start = 0;  // microseconds since the epoch
    qint64 end = 0;
    int index = 0;
};

// Fills lanes for the spans in [from, to) and returns how many were opened. For 9-11, 10-12 and
// 11-13 the lanes are 0, 1 and 0, since the first lane is free again at 11, and the count is 2.
int assignByHeap(const std::vector<Span>& spans, size_t from, size_t to, std::vector<int>& lanes) {
    using Busy = std::pair<qint64, int>;  // end, lane
    std::priority_queue<Busy, std::vector<Busy>, std::greater<>> busy;
    // Smallest index on top, so the lowest free lane is reused first, as the scan does.
    std::priority_queue<int, std::vector<int>, std::greater<>> free;
    int laneCount = 0;
    for (size_t i = from; i < to; ++i) {
        // Starts only grow, so a lane freed here stays free for later events.
        while (!busy.empty() && busy.top().first <= spans[i].start) {
            free.push(busy.top().second);
            busy.pop();
        }
        int lane;
        if (!free.empty()) {
            lane = free.top();
            free.pop();
        } else {
            // Reached only when the lanes opened so far are all busy, so lane numbers have no
            // gaps.
            lane = laneCount++;
        }
        busy.emplace(spans[i].end, lane);
        lanes[i] = lane;
    }
    return laneCount;
}

int assignByScan(const std::vector<Span>& spans, size_t from, size_t to, std::vector<int>& lanes) {
    std::vector<qint64> laneEnds;
    for (size_t i = from; i < to; ++i) {
        size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > spans[i].start) ++lane;
        // The zero is a placeholder that the next line overwrites with the event's end.
        if (lane == laneEnds.size()) laneEnds.push_back(0);
        laneEnds[lane] = spans[i].end;
        lanes[i] = int(lane);
    }
    return int(laneEnds.size());
}

}  // namespace

QList<CalendarEventRect> layoutEventRects(const QList<CalendarEventProjection>& events, const CalendarTimeRange& range,
                                          qint64 slotMinutes, LaneSearch search) {
    using namespace TimeGridGeometry;
    if (slotMinutes < 1) slotMinutes = kDefaultSlotMinutes;
    const qint64 rangeStart = range.start.microsecondsSinceEpoch();
    const qint64 rangeEnd = range.end.microsecondsSinceEpoch();

    std::vector<Span> spans;
    spans.reserve(size_t(events.size()));
    for (int i = 0; i < events.size(); ++i) {
        const Span span{events[i].start.microsecondsSinceEpoch(), events[i].end.microsecondsSinceEpoch(), i};
        // Both comparisons are strict: an event that ends exactly at the range start or begins
        // exactly at its end is left out.
        if (span.start < rangeEnd && span.end > rangeStart) spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        // std::sort is not stable; the index settles full ties so that the result is the same on
        // each run.
        return a.index < b.index;
    });

    std::vector<int> lanes(spans.size(), 0);
    std::vector<int> laneCounts(spans.size(), 1);
    for (size_t from = 0; from < spans.size();) {
        // The latest end so far, not the last event's: with 9-12, 9:30-10 and 11-13, the third
        // still joins through the first.
        qint64 clusterEnd = spans[from].end;
        size_t to = from + 1;
        while (to < spans.size() && spans[to].start < clusterEnd) clusterEnd = std::max(clusterEnd, spans[to++].end);
        const int count =
            search == LaneSearch::Heap ? assignByHeap(spans, from, to, lanes) : assignByScan(spans, from, to, lanes);
        // The whole cluster shares one count, so its events can be given equal widths.
        std::fill(laneCounts.begin() + qsizetype(from), laneCounts.begin() + qsizetype(to), std::max(count, 1));
        from = to;
    }

    const double slotUs = double(slotMinutes) * 60'000'000.0;
    QList<CalendarEventRect> rects;
    rects.reserve(qsizetype(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        const double s = double(std::max(span.start, rangeStart) - rangeStart) / slotUs;
        const double k = std::floor(s);
        // Whole slots advance by the pitch and the remainder by the row height alone: 2.5 slots
        // give two pitches plus half a row.
        const double top = k * kSlotPitch + (s - k) * kSlotRowHeight;
        const CalendarEventProjection& event = events[span.index];
        // An event running past the range is cut at the range's end, as its top was cut at the
        // start.
        const double bottom = timeToGridY(span.end < rangeEnd ? event.end : range.end, range, slotMinutes, true);
        CalendarEventRect rect;
        rect.index = span.index;
        rect.top = top;
        rect.height = std::max(bottom - top, kMinEventHeight);
        rect.lane = lanes[i];
        rect.laneCount = laneCounts[i];
        rect.clippedStart = span.start < rangeStart;
        rect.clippedEnd = span.end > rangeEnd;
        rects.append(rect);
    }
    return rects;
}
