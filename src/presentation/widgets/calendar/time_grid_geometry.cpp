/*
 * Converts between times on a slot axis and pixel positions, and derives the rectangles used to
 * place, paint and clip event tiles. Time differences are taken as elapsed time, so positions
 * follow the real length of the axis and not the clock face. The tile functions build on one
 * another: eventTileBox gives the layout box, drawnTileBox in the header enlarges it to the
 * minimum, and the paint area and opaque rectangles are taken from that drawn box. The functions
 * keep no state.
 */
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include "domain/meta/calendar_meta.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace TimeGridGeometry;

namespace {

// C++ division rounds towards zero, which would put times just before the axis into slot 0. Here
// floorDiv(-10, 30) is -1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

qint64 resolvedSlotMinutes(const CalendarViewMeta* view) {
    return view && view->slotMinutes >= 1 ? view->slotMinutes : kDefaultSlotMinutes;
}

int slotCountForRange(const CalendarTimeRange& range, qint64 slotMinutes) {
    if (slotMinutes < 1) slotMinutes = kDefaultSlotMinutes;
    // A started minute is dropped here, while a started slot counts below: 100 minutes in slots of
    // 30 give 129 / 30 = 4 rows.
    const qint64 minutes = elapsedMilliseconds(range.start, range.end) / 60'000;
    if (minutes <= 0) return 0;
    return int((minutes + slotMinutes - 1) / slotMinutes);
}

bool hasPositiveRange(const CalendarTimeRange& range) { return isBefore(range.start, range.end); }

double calendarGridHeight(int slotCount) {
    return slotCount > 0 ? slotCount * kSlotRowHeight + (slotCount - 1) * kSlotGap : 0;
}

DateTimeValue slotStartAt(const CalendarTimeRange& range, int index, qint64 slotMinutes) {
    return addElapsedMinutes(range.start, qint64(index) * slotMinutes);
}

CalendarTimeRange beforeWorkRange(const CalendarTimeRange& operationalDay) {
    // The two outside ranges share the operational day's start and end as their borders, so they
    // neither overlap that day nor leave a gap to it.
    return {calendarDateLoadRangeFor(operationalDay).start, operationalDay.start};
}

CalendarTimeRange afterWorkRange(const CalendarTimeRange& operationalDay) {
    return {operationalDay.end, calendarDateLoadRangeFor(operationalDay).end};
}

double timeToGridY(const DateTimeValue& time, const CalendarTimeRange& range, qint64 slotMinutes, bool isEnd) {
    if (slotMinutes < 1) slotMinutes = kDefaultSlotMinutes;
    const qint64 slotMs = slotMinutes * 60'000;
    const qint64 offset = elapsedMilliseconds(range.start, time);
    // Times before the axis get a negative y: 15 minutes early with 30-minute slots gives k = -1
    // and half a row, so -84 + 39 = -45.
    const qint64 k = floorDiv(offset, slotMs);
    // An end after 60 minutes of 30-minute slots gives 84 + 78 = 162, the bottom of row 1. A start
    // at the same time gives 168, the top of row 2, so the two tiles do not run across the gap.
    if (isEnd && offset == k * slotMs && k >= 1) return double(k - 1) * kSlotPitch + kSlotRowHeight;
    const double within = double(offset - k * slotMs) / double(slotMs);
    return double(k) * kSlotPitch + within * kSlotRowHeight;
}

bool isMidnightSlot(const DateTimeValue& time) { return time.hour() == 0 && time.minute() == 0; }

bool isSecondCalendarDate(const DateTimeValue& reference, const DateTimeValue& time) {
    return crossesCalendarDate(reference, time);
}

bool isTodayDate(const DateTimeValue& time, const DateTimeValue& now) { return !crossesCalendarDate(time, now); }

QRectF eventTileBox(double top, double height, int lane, int laneCount, double columnLeft, double columnWidth) {
    // A column of 148 with 2 lanes has 128 usable and a share of 64: the tiles are 60 wide, and
    // lane 1 starts 74 right of the column edge.
    const double usable = std::max(columnWidth - 20, 36.0);
    const double share = usable / std::max(laneCount, 1);
    return {columnLeft + 10 + lane * share, top + 6, share - 4, height - 10};
}

// toAlignedRect rounds outwards, so pixels that are only partly touched belong to the area.
QRect tilePaintArea(const QRectF& drawnBox) {
    // The outline's pen reaches half a pixel outside the box's inset edge
    // and the shadow lies one pixel down.
    return drawnBox.adjusted(-1, -1, 1, 3).toAlignedRect();
}

std::pair<QRect, QRect> tileOpaqueRects(const QRectF& drawnBox) {
    // The fill starts half a pixel inside the box and the pen covers the
    // outermost pixel; rounded corners reach at most 6 px in (square ones 2).
    constexpr double kEdge = 1;
    constexpr double kCorner = 6 + kEdge;
    const auto whole = [](double left, double top, double right, double bottom) {
        // Rounding goes inwards, so a partly covered pixel is never counted as opaque. A box from
        // x = 10.2 to 70.2 gives sides from 18 to 63 and ends from 12 to 69. A box too small for
        // this yields an empty rectangle and covers nothing.
        const int x0 = int(std::ceil(left));
        const int y0 = int(std::ceil(top));
        const int x1 = int(std::floor(right));
        const int y1 = int(std::floor(bottom));
        return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
    };
    const QRectF b = drawnBox;
    return {whole(b.left() + kCorner, b.top() + kEdge, b.right() - kCorner, b.bottom() - kEdge),
            whole(b.left() + kEdge, b.top() + kCorner, b.right() - kEdge, b.bottom() - kCorner)};
}

QRegion tileOpaqueRegion(const QRectF& drawnBox) {
    const auto [sides, ends] = tileOpaqueRects(drawnBox);
    return QRegion(sides).united(ends);
}

QList<CreateButtonPlace> createButtonPlaces(const QList<CalendarTimeRange>& ranges, bool hasView, int slotCount,
                                            qint64 slotMinutes, double columnWidth, double left,
                                            const QList<std::optional<SqlValue>>& resourceIds) {
    QList<CreateButtonPlace> places;
    if (!hasView) return places;
    for (int column = 0; column < ranges.size(); ++column) {
        const CalendarTimeRange& range = ranges[column];
        const qint64 endUs = range.end.microsecondsSinceEpoch();
        for (int slot = 0; slot < slotCount; ++slot) {
            const DateTimeValue start = slotStartAt(range, slot, slotMinutes);
            // The slot count is shared by the columns, so a column with a shorter axis stops
            // early. Starts only grow with the slot, which makes the break enough.
            if (start.microsecondsSinceEpoch() >= endUs) break;
            CreateButtonPlace place;
            place.column = column;
            place.slot = slot;
            place.slotStart = start;
            if (column < resourceIds.size()) place.resourceId = resourceIds[column];
            place.box = QRectF(left + (column + 1) * columnWidth - 32, slot * kSlotPitch + 50, kCreateButtonSize,
                               kCreateButtonSize);
            places.append(place);
        }
    }
    return places;
}
