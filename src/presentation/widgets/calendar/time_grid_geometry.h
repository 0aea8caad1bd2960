#pragma once

#include "application/calendar/calendar_periods.h"
#include "data/sqlite/sql_value.h"

#include <QList>
#include <QRectF>
#include <QRegion>

#include <algorithm>

#include <optional>
#include <utility>

struct CalendarViewMeta;

// The geometry the calendar time grids share. A column's time axis is a
// CalendarTimeRange cut into slots of whole minutes; slot i starts
// i * slotMinutes of elapsed time after the axis start and is drawn as a row
// kSlotRowHeight high whose top lies at i * kSlotPitch. Every y here is
// measured from the top of the first slot row.
namespace TimeGridGeometry {

inline constexpr double kSlotRowHeight = 78;
inline constexpr double kSlotGap = 6;
inline constexpr double kSlotPitch = kSlotRowHeight + kSlotGap;
inline constexpr double kMinEventHeight = 24;
inline constexpr double kCreateButtonSize = 24;
inline constexpr qint64 kDefaultSlotMinutes = 30;

}  // namespace TimeGridGeometry

// The view's slot length, or 30 minutes without a view or below 1.
qint64 resolvedSlotMinutes(const CalendarViewMeta* view);

// The number of slot rows: the axis length in whole minutes over the slot
// length, rounded up; 0 for an empty or inverted axis.
int slotCountForRange(const CalendarTimeRange& range, qint64 slotMinutes);

// True when the range ends after it starts.
bool hasPositiveRange(const CalendarTimeRange& range);

// n rows and the gaps between them; 0 without rows.
double calendarGridHeight(int slotCount);

// The start of slot `index` of the axis.
DateTimeValue slotStartAt(const CalendarTimeRange& range, int index, qint64 slotMinutes);

// The time of the calendar date of the operational day's start before that
// day begins, and the time after it ends up to the end of the last calendar
// date it touches.
CalendarTimeRange beforeWorkRange(const CalendarTimeRange& operationalDay);
CalendarTimeRange afterWorkRange(const CalendarTimeRange& operationalDay);

// The y of `time` on the axis: whole slots advance by the pitch, the part
// within a slot is scaled to the row height, and an end on a slot boundary
// lies at the bottom of the row above it.
double timeToGridY(const DateTimeValue& time, const CalendarTimeRange& range, qint64 slotMinutes, bool isEnd);

// A time whose hour and minute are both 0.
bool isMidnightSlot(const DateTimeValue& time);

// True when `time` lies on another calendar date than `reference`.
bool isSecondCalendarDate(const DateTimeValue& reference, const DateTimeValue& time);

// True when `time` lies on the calendar date of `now`.
bool isTodayDate(const DateTimeValue& time, const DateTimeValue& now);

// Where an event tile of a laid-out event lies in a column whose left edge
// is `columnLeft`: the usable width (column width − 20, at least 36) is
// split among the lanes, each tile 4 narrower than its share, starting 10
// right of the column edge and 6 below the event's top. The box keeps the
// width and height before the tile's minimum of 36 wide and 24 high.
QRectF eventTileBox(double top, double height, int lane, int laneCount, double columnLeft, double columnWidth);

// The tile as drawn: at least 36 wide and 24 high.
inline QRectF drawnTileBox(const QRectF& box) {
    return {box.left(), box.top(), std::max(box.width(), 36.0), std::max(box.height(), 24.0)};
}

// The pixels a drawn tile can change: its box, the antialiased pixels
// around it and the shadow below it.
QRect tilePaintArea(const QRectF& drawnBox);

// The pixels a drawn tile's fill covers whole, whatever lies beneath: the
// box less its border, its antialiased edges and its rounded corners.
QRegion tileOpaqueRegion(const QRectF& drawnBox);

// The two overlapping rectangles whose union is tileOpaqueRegion: the box
// less its corners, once cut at the sides and once at the ends.
std::pair<QRect, QRect> tileOpaqueRects(const QRectF& drawnBox);

// One "+" button of a grid: its slot start, its column and the column's
// resource id as loaded (none for a column without one).
struct CreateButtonPlace {
    int column = 0;
    int slot = 0;
    DateTimeValue slotStart;
    std::optional<SqlValue> resourceId;
    QRectF box;
};

// The create buttons of a grid whose columns have the axes `ranges`, left
// to right from x = `left`, `columnWidth` each: one per column and slot whose
// start lies before the column's axis end, 8 px from the column's right edge
// and 4 px above the bottom of the slot row. None without a view.
QList<CreateButtonPlace> createButtonPlaces(const QList<CalendarTimeRange>& ranges, bool hasView, int slotCount,
                                            qint64 slotMinutes, double columnWidth, double left,
                                            const QList<std::optional<SqlValue>>& resourceIds = {});
