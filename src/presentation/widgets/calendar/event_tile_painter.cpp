#include "presentation/widgets/calendar/event_tile_painter.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/positioned_tile_text.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QFont sized(const QFont& base, double pixels, bool semibold = false) {
    QFont font = base;
    font.setPixelSize(int(pixels));
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// One line cut with an ellipsis; returns the height used.
double drawLine(QPainter& painter, const QString& text, const QFont& font, double left, double top, double width) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.drawText(QPointF(left, top + metrics.ascent()), metrics.elidedText(text, Qt::ElideRight, width));
    return metrics.height();
}

QPainterPath tileOutline(const QRectF& box, bool squareTop, bool squareBottom) {
    const double top = squareTop ? 2 : 6;
    const double bottom = squareBottom ? 2 : 6;
    QPainterPath path;
    path.moveTo(box.left() + top, box.top());
    path.lineTo(box.right() - top, box.top());
    path.arcTo(QRectF(box.right() - 2 * top, box.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(box.right(), box.bottom() - bottom);
    path.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(box.left() + bottom, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(box.left(), box.top() + top);
    path.arcTo(QRectF(box.left(), box.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

// The tile's fill with its one-pixel border around `outline`. Between the
// rounded ends a tile is a straight band, so the rows there are drawn as
// rectangles (the fill, then a border line down each side) and only the two
// ends as outlines, each cut short and clipped to its own rows: the
// rasteriser and the stroker then see a few rows per end instead of every
// row of a tall tile.
//
// An end whose rows lie wholly outside `shownArea` (null: none) leaves no
// pixel that is kept, so it is not drawn.
void paintTileBody(QPainter& painter, const QRectF& outline, bool squareTop, bool squareBottom,
                   const EventColors& colors, const QRectF& shownArea) {
    const QPen border(colors.border, 1);
    const double topRadius = squareTop ? 2 : 6;
    const double bottomRadius = squareBottom ? 2 : 6;
    // The band's rows lie between whole-pixel lines clear of the corners.
    const int bandTop = int(std::ceil(outline.top() + topRadius + 2));
    const int bandBottom = int(std::floor(outline.bottom() - bottomRadius - 2));
    if (bandBottom - bandTop < 8) {
        painter.setBrush(colors.fill);
        painter.setPen(border);
        painter.drawPath(tileOutline(outline, squareTop, squareBottom));
        return;
    }
    const QRect columns = outline.adjusted(-2, -2, 2, 2).toAlignedRect();
    // Each end runs 4 px into the band, so its cut edge falls outside its
    // clip.
    const auto paintEnd = [&](const QRectF& end, bool endSquareTop, bool endSquareBottom, int rowTop, int rowBottom) {
        if (!shownArea.isNull() && (rowBottom <= shownArea.top() || rowTop >= shownArea.bottom())) return;
        painter.save();
        painter.setClipRect(QRect(columns.left(), rowTop, columns.width(), rowBottom - rowTop), Qt::IntersectClip);
        painter.setBrush(colors.fill);
        painter.setPen(border);
        painter.drawPath(tileOutline(end, endSquareTop, endSquareBottom));
        painter.restore();
    };
    paintEnd(QRectF(outline.left(), outline.top(), outline.width(), bandTop + 4 - outline.top()), squareTop, true,
             columns.top(), bandTop);
    paintEnd(QRectF(outline.left(), bandBottom - 4, outline.width(), outline.bottom() - (bandBottom - 4)), true,
             squareBottom, bandBottom, columns.bottom() + 1);
    // The whole pixels of the band take the fill as they are (the
    // antialiased rectangle leaves its last row a shade short of it), the
    // slivers at the sides are antialiased.
    const double rows = bandBottom - bandTop;
    const int wholeLeft = int(std::ceil(outline.left()));
    const int wholeRight = int(std::floor(outline.right()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.fill);
    if (wholeRight > wholeLeft) {
        painter.fillRect(QRect(wholeLeft, bandTop, wholeRight - wholeLeft, bandBottom - bandTop), colors.fill);
        painter.drawRect(QRectF(outline.left(), bandTop, wholeLeft - outline.left(), rows));
        painter.drawRect(QRectF(wholeRight, bandTop, outline.right() - wholeRight, rows));
    } else {
        painter.drawRect(QRectF(outline.left(), bandTop, outline.width(), rows));
    }
    painter.setBrush(colors.border);
    painter.drawRect(QRectF(outline.left() - 0.5, bandTop, 1, rows));
    painter.drawRect(QRectF(outline.right() - 0.5, bandTop, 1, rows));
}

}  // namespace

QFont calendarPixelFont(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

namespace EventTilePainter {

PositionedContent positionedContent(double height, double width) {
    if (height < 44) return PositionedContent::Compact;
    return width >= 92 ? PositionedContent::Wide : PositionedContent::Narrow;
}

int narrowTitleLines(double height) {
    if (height >= 104) return 5;
    if (height >= 78) return 4;
    if (height >= 58) return 3;
    return 2;
}

void paintPositionedTile(QPainter& painter, const QRectF& box, const CalendarEventRect& rect,
                         const CalendarEventProjection& event, const EventColors& colors,
                         const DisplayDateContext& context, const QFont& baseFont) {
    paintPositionedTile(painter, box, rect, colors,
                        PositionedTileText::layOut(box, rect, event, context, baseFont, painter.layoutDirection()));
}

void paintPositionedTile(QPainter& painter, const QRectF& box, const CalendarEventRect& rect, const EventColors& colors,
                         const PositionedTileText& text, const QRectF& shownArea, const QRegion& shownRegion) {
    const QRectF tile = drawnTileBox(box);
    const QRectF outlineBox = tile.adjusted(0.5, 0.5, -0.5, -0.5);
    // A tall tile reaching far above or below the area that shows is drawn
    // with that end cut a few pixels beyond the area, square-cornered: the
    // pixels inside the area come out the same, and the rasteriser does not
    // walk the rows nobody sees.
    const double kCutMargin = 10;
    QRectF drawnOutline = outlineBox;
    bool squareTop = rect.clippedStart;
    bool squareBottom = rect.clippedEnd;
    if (!shownArea.isNull()) {
        if (drawnOutline.top() < shownArea.top() - 2 * kCutMargin) {
            drawnOutline.setTop(shownArea.top() - kCutMargin);
            squareTop = true;
        }
        if (drawnOutline.bottom() > shownArea.bottom() + 2 * kCutMargin) {
            drawnOutline.setBottom(shownArea.bottom() + kCutMargin);
            squareBottom = true;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Soft shadow: black at 8 %, one pixel down. The tile covers it but for
    // the band along its lower edge, so only that band is drawn, from a path
    // holding just the tile's lower end: the raster engine hands a
    // translucent fill as tall as a long tile to worker threads, and walks
    // every row of a long path even where a clip hides it.
    if (shownArea.isNull() || tile.bottom() - 8 < shownArea.bottom()) {
        const double shadowTop = std::max(outlineBox.top(), outlineBox.bottom() - 12);
        const bool shadowSquareTop = shadowTop > outlineBox.top() || rect.clippedStart;
        const QRectF shadowBox(outlineBox.left(), shadowTop, outlineBox.width(), outlineBox.bottom() - shadowTop);
        painter.save();
        painter.setClipRect(QRectF(tile.left() - 1, tile.bottom() - 8, tile.width() + 2, 10), Qt::IntersectClip);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        painter.drawPath(tileOutline(shadowBox, shadowSquareTop, rect.clippedEnd).translated(0, 1));
        painter.restore();
    }
    paintTileBody(painter, drawnOutline, squareTop, squareBottom, colors, shownArea);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.border);
    if (rect.clippedStart) painter.drawRect(QRectF(tile.left(), tile.top(), tile.width(), 3));
    if (rect.clippedEnd) painter.drawRect(QRectF(tile.left(), tile.bottom() - 3, tile.width(), 3));
    text.paint(painter, colors, shownArea, shownRegion);
    painter.restore();
}

QString compactTileText(const DisplayDateContext& context, const CalendarEventProjection& event) {
    if (event.allDay) return event.compactTitle;
    return eventTimeRange(context, event) + QLatin1Char(' ') + event.compactTitle;
}

void paintCompactTile(QPainter& painter, const QRectF& box, const CalendarEventProjection& event,
                      const EventColors& colors, const DisplayDateContext& context, const QFont& baseFont) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.fill);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setPen(colors.text);
    const QFont font = sized(baseFont, 12);
    const QRectF inner = box.adjusted(5, 3, -5, -3);
    painter.setClipRect(box);
    drawLine(painter, compactTileText(context, event), font, inner.left(), inner.top(), inner.width());
    painter.restore();
}

}  // namespace EventTilePainter
