#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"

#include <QFont>
#include <QRectF>

class PositionedTileText;
class QPainter;

// `font` at a size of `pixels`.
QFont calendarPixelFont(QFont font, int pixels);

// Draws event tiles straight onto a painter, so a grid holds no widget per
// tile.
namespace EventTilePainter {

// What a tile of a time grid shows at its height and width.
enum class PositionedContent {
    // One line: start time and compact title.
    Compact,
    // Time range, title in up to two lines, subtitle when tall enough.
    Wide,
    // Start time (or the range from 76 px) and a wrapping title.
    Narrow,
};
PositionedContent positionedContent(double height, double width);

// The number of title lines of a narrow tile of `height`.
int narrowTitleLines(double height);

// The tile of a laid-out event in a time grid. `box` is the tile before its
// minimum size (eventTileBox); the tile is drawn at least 36 x 24, with
// square-ish corners and a bar on each clipped end.
void paintPositionedTile(QPainter& painter, const QRectF& box, const CalendarEventRect& rect,
                         const CalendarEventProjection& event, const EventColors& colors,
                         const DisplayDateContext& context, const QFont& baseFont);
// The same tile with its text laid out before (PositionedTileText::layOut
// for the same box and rect), as a grid repaints it. Only the pixels inside
// `shownArea` are kept (the part of the grid being painted; null: all), so
// the parts of a long tile far outside it may be left out; with a
// `shownRegion` (the painter clipped to it), so are its text lines that
// miss the region.
void paintPositionedTile(QPainter& painter, const QRectF& box, const CalendarEventRect& rect, const EventColors& colors,
                         const PositionedTileText& text, const QRectF& shownArea = QRectF(),
                         const QRegion& shownRegion = QRegion());

// The one line of a compact tile: the compact title, after the time range
// for a timed event.
QString compactTileText(const DisplayDateContext& context, const CalendarEventProjection& event);

// A compact tile filling `box`: one line of 12 px text on the event's fill.
void paintCompactTile(QPainter& painter, const QRectF& box, const CalendarEventProjection& event,
                      const EventColors& colors, const DisplayDateContext& context, const QFont& baseFont);

}  // namespace EventTilePainter
