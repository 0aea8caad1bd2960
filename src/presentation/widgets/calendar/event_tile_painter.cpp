#include "presentation/widgets/calendar/event_tile_painter.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/positioned_tile_text.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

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
                         const PositionedTileText& text) {
    const QRectF tile = drawnTileBox(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = tileOutline(tile.adjusted(0.5, 0.5, -0.5, -0.5), rect.clippedStart, rect.clippedEnd);
    // Soft shadow: black at 8 %, one pixel down. The tile covers it but for
    // the band along its lower edge, so only that band is drawn: the raster
    // engine hands a translucent fill as tall as a long tile to worker
    // threads, which costs far more than the drawing.
    painter.save();
    painter.setClipRect(QRectF(tile.left() - 1, tile.bottom() - 8, tile.width() + 2, 10), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawPath(outline.translated(0, 1));
    painter.restore();
    painter.setBrush(colors.fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.border);
    if (rect.clippedStart) painter.drawRect(QRectF(tile.left(), tile.top(), tile.width(), 3));
    if (rect.clippedEnd) painter.drawRect(QRectF(tile.left(), tile.bottom() - 3, tile.width(), 3));
    text.paint(painter, colors);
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
