#include "presentation/widgets/calendar/event_tile_painter.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

QFont sized(const QFont& base, double pixels, bool semibold = false) {
    QFont font = base;
    font.setPixelSize(int(pixels));
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// Draws `text` from `top` within `width`, wrapping into at most `maxLines`
// lines, the last one cut with an ellipsis; returns the height used.
double drawWrapped(QPainter& painter, const QString& text, const QFont& font, double left, double top, double width,
                   double bottom, int maxLines, double lineFactor = 1.0) {
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height() * lineFactor;
    QTextLayout layout(text, font);
    layout.beginLayout();
    double y = top;
    int lines = 0;
    while (lines < maxLines && y + lineHeight <= bottom + 0.5) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = lines + 1 == maxLines || y + 2 * lineHeight > bottom + 0.5;
        QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
        // A word longer than the line, or the last line with text left over,
        // ends in an ellipsis.
        if (last && line.textStart() + line.textLength() < text.size())
            shown = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        else if (metrics.horizontalAdvance(shown) > width)
            shown = metrics.elidedText(shown, Qt::ElideRight, width);
        painter.drawText(QPointF(left, y + metrics.ascent()), shown);
        y += lineHeight;
        ++lines;
        if (last) break;
    }
    layout.endLayout();
    return y - top;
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
    const QRectF tile = drawnTileBox(box);
    const double w = box.width();
    const double h = rect.height;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = tileOutline(tile.adjusted(0.5, 0.5, -0.5, -0.5), rect.clippedStart, rect.clippedEnd);
    // Soft shadow: black at 8 %, one pixel down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawPath(outline.translated(0, 1));
    painter.setBrush(colors.fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.border);
    if (rect.clippedStart) painter.drawRect(QRectF(tile.left(), tile.top(), tile.width(), 3));
    if (rect.clippedEnd) painter.drawRect(QRectF(tile.left(), tile.bottom() - 3, tile.width(), 3));

    const PositionedContent content = positionedContent(h, w);
    const double left = tile.left() + 6;
    const double width = std::max(tile.width() - 12, 1.0);
    const double bottom = tile.bottom() - 4;
    double y = tile.top() + (content == PositionedContent::Compact ? 3 : 5);
    painter.setClipRect(tile);
    switch (content) {
    case PositionedContent::Compact: {
        const QString start = eventStartTime(context, event);
        painter.setPen(colors.text);
        drawLine(painter, start.isEmpty() ? event.compactTitle : start + QLatin1Char(' ') + event.compactTitle,
                 sized(baseFont, 11), left, y, width);
        break;
    }
    case PositionedContent::Wide: {
        painter.setPen(colors.secondaryText);
        y += drawLine(painter, eventTimeRange(context, event), sized(baseFont, 11), left, y, width);
        painter.setPen(colors.text);
        const QFont titleFont = sized(baseFont, 12, true);
        painter.setFont(titleFont);
        y += drawWrapped(painter, event.title, titleFont, left, y, width, bottom, 2);
        if (!event.subtitle.isEmpty() && h > 74) {
            painter.setPen(colors.secondaryText);
            const QFont subtitleFont = sized(baseFont, 11);
            if (y + QFontMetricsF(subtitleFont).height() <= bottom + 0.5)
                drawLine(painter, event.subtitle, subtitleFont, left, y, width);
        }
        break;
    }
    case PositionedContent::Narrow: {
        painter.setPen(colors.secondaryText);
        y += drawLine(painter, w >= 76 ? eventTimeRange(context, event) : eventStartTime(context, event),
                      sized(baseFont, 10), left, y, width);
        y += 2;
        painter.setPen(colors.text);
        const QFont titleFont = sized(baseFont, 11, true);
        painter.setFont(titleFont);
        drawWrapped(painter, event.title, titleFont, left, y, width, bottom, narrowTitleLines(h), 1.08);
        break;
    }
    }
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
