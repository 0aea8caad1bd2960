/*
 * Checks how layoutEventRects turns events into rectangles on a time axis: top and height from the
 * times, lanes for events that overlap. Fixed cases pin exact numbers, generated events compare
 * the two lane searches with each other, and a last case follows how freed lanes are reused. A
 * rectangle names its event by index into the input list, while the rectangles themselves come in
 * layout order.
 */
#include "presentation/widgets/calendar/calendar_lane_layout.h"

#include "calendar_test_events.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Nine hours, which makes 18 rows at the 30 minutes a row used in the fixed cases.
const CalendarTimeRange kAxis{day5(9), day5(18)};

struct Expected {
    QString title;
    double top;
    double height;
    int lane;
    int laneCount;
    bool clippedStart = false;
    bool clippedEnd = false;
};

// The numbers follow from rows 84 apart of which 78 are filled. 10:00 is two rows down, so its top
// is 168, and one hour is 84 + 78 = 162 high. Within a row time is spread over the 78: 9:10 to
// 9:20 runs from 26 to 52. Five minutes would give 13 and are raised to 24.
TEST(CalendarLaneLayout, PlacesEventsAsTheGridShowsThem) {
    struct Case {
        const char* name;
        QList<CalendarEventProjection> events;
        QList<Expected> expected;
    };
    // Overlapping events form a cluster and share its lane count: in the chain, c gets lane 0
    // again because a ends as c starts, but still counts two lanes through b. Events that only
    // touch the axis, ending at 9:00 or starting at 18:00, are dropped.
    const Case cases[] = {
        {"one hour", {timedEvent(day5(10), day5(11), "a")}, {{"a", 168, 162, 0, 1}}},
        {"short events are raised to 24",
         {timedEvent(day5(9, 10), day5(9, 20), "a"), timedEvent(day5(12), day5(12, 5), "b")},
         {{"a", 26, 26, 0, 1}, {"b", 504, 24, 0, 1}}},
        {"half an hour ends at the row's bottom", {timedEvent(day5(9), day5(9, 30), "a")}, {{"a", 0, 78, 0, 1}}},
        {"a chain shares two lanes",
         {timedEvent(day5(10), day5(11), "c"), timedEvent(day5(9, 30), day5(10, 30), "b"),
          timedEvent(day5(9), day5(10), "a")},
         {{"a", 0, 162, 0, 2}, {"b", 84, 162, 1, 2}, {"c", 168, 162, 0, 2}}},
        {"touching events form two clusters",
         {timedEvent(day5(9), day5(10), "a"), timedEvent(day5(10), day5(11), "b")},
         {{"a", 0, 162, 0, 1}, {"b", 168, 162, 0, 1}}},
        {"on equal starts the longer comes first",
         {timedEvent(day5(9), day5(10), "short"), timedEvent(day5(9), day5(11), "long")},
         {{"long", 0, 330, 0, 2}, {"short", 0, 162, 1, 2}}},
        {"clipped at both ends and filtered",
         {timedEvent(day5(8), day5(10), "early"), timedEvent(day5(7), day5(20), "all"),
          timedEvent(day5(18), day5(19), "after"), timedEvent(day5(6), day5(9), "before")},
         {{"all", 0, 17 * 84 + 78, 0, 2, true, true}, {"early", 0, 162, 1, 2, true, false}}},
    };
    for (const Case& c : cases) {
        const QList<CalendarEventRect> rects = layoutEventRects(c.events, kAxis, 30);
        // Stops the test on a different count, since the loop below uses the same index in both
        // lists.
        ASSERT_EQ(rects.size(), c.expected.size()) << c.name;
        for (int i = 0; i < rects.size(); ++i) {
            const Expected& e = c.expected[i];
            const CalendarEventRect& r = rects[i];
            // Some inputs are deliberately out of order, so the title is looked up through the
            // index.
            EXPECT_EQ(c.events[r.index].title, e.title) << c.name << " #" << i;
            EXPECT_DOUBLE_EQ(r.top, e.top) << c.name << " " << e.title.toStdString();
            EXPECT_DOUBLE_EQ(r.height, e.height) << c.name << " " << e.title.toStdString();
            EXPECT_EQ(r.lane, e.lane) << c.name << " " << e.title.toStdString();
            EXPECT_EQ(r.laneCount, e.laneCount) << c.name << " " << e.title.toStdString();
            EXPECT_EQ(r.clippedStart, e.clippedStart) << c.name << " " << e.title.toStdString();
            EXPECT_EQ(r.clippedEnd, e.clippedEnd) << c.name << " " << e.title.toStdString();
        }
    }
    // An axis of no length gives no rectangles, even for a valid event.
    EXPECT_TRUE(layoutEventRects({timedEvent(day5(10), day5(11))}, {day5(9), day5(9)}, 30).isEmpty());
}

// Events on a coarse grid of quarter hours, so that equal starts, equal ends
// and ends that touch the next start are frequent.
QList<CalendarEventProjection> generated(QRandomGenerator& random, int count, int spreadQuarters, int maxQuarters) {
    QList<CalendarEventProjection> events;
    for (int i = 0; i < count; ++i) {
        // bounded(n) gives 0 to n - 1, so a spread of 4 leaves just four possible starts.
        const int start = int(random.bounded(spreadQuarters));
        // At least one quarter, so no event is empty.
        const int length = 1 + int(random.bounded(maxQuarters));
        events.append(timedEvent(localAt(2024, 3, 5, 8, start * 15), localAt(2024, 3, 5, 8, (start + length) * 15),
                                 QString::number(i)));
    }
    return events;
}

// The scan serves as the reference for the heap: both get the same events and must agree on the
// whole list, order included. Some events start at 8:00, before the axis, so clipping and dropping
// take part too.
TEST(CalendarLaneLayout, HeapGivesTheLanesOfTheLinearSearch) {
    struct Shape {
        int count;
        int spreadQuarters;
        int maxQuarters;
    };
    // Sparse, dense, piled up on a few starts, and one long cluster.
    const Shape shapes[] = {{40, 48, 4}, {200, 40, 8}, {300, 4, 3}, {500, 60, 30}};
    for (const Shape& shape : shapes) {
        // Fixed seeds make the events repeatable, so the count and seed in the message are enough
        // to find a failing list again.
        for (quint32 seed = 1; seed <= 25; ++seed) {
            QRandomGenerator random(seed);
            const QList<CalendarEventProjection> events =
                generated(random, shape.count, shape.spreadQuarters, shape.maxQuarters);
            const QList<CalendarEventRect> heap = layoutEventRects(events, kAxis, 15, LaneSearch::Heap);
            const QList<CalendarEventRect> scan = layoutEventRects(events, kAxis, 15, LaneSearch::Scan);
            ASSERT_EQ(heap, scan) << "count " << shape.count << " seed " << seed;
        }
    }
}

// Lane 1 is free from 9:45 and lane 0 only from 10:00, yet d gets lane 0: the lowest number wins,
// not the lane free the longest. Of d and e, which start together, the longer d is placed first.
TEST(CalendarLaneLayout, AFreedLaneIsReusedLowestFirst) {
    // a and b hold lanes 0 and 1, c takes lane 2; when a and b have ended, d
    // takes lane 0 and e lane 1, while c still runs.
    const QList<CalendarEventProjection> events = {
        timedEvent(day5(9), day5(10), "a"), timedEvent(day5(9), day5(9, 45), "b"),
        timedEvent(day5(9, 30), day5(12), "c"), timedEvent(day5(10), day5(11), "d"),
        timedEvent(day5(10), day5(10, 30), "e")};
    QStringList lanes;
    // Writes title, lane and lane count, so b1/3 is b in lane 1 of 3. The count stays 3 for d and
    // e because c joins them to the same cluster.
    for (const CalendarEventRect& rect : layoutEventRects(events, kAxis, 30))
        lanes << events[rect.index].title + QString::number(rect.lane) + QLatin1Char('/') +
                     QString::number(rect.laneCount);
    EXPECT_EQ(lanes, (QStringList{"a0/3", "b1/3", "c2/3", "d0/3", "e1/3"}));
}

}  // namespace
