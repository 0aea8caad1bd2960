#include "presentation/widgets/calendar/positioned_tile_text.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/event_tile_painter.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

QFont positionedTileFont(const QFont& base, double pixels, bool semibold = false) {
    QFont font = base;
    font.setPixelSize(int(pixels));
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// Text is placed on a grid of 1/64 px, the first glyph where the painter
// would put it when drawing the string at `x` (it drops the finer part).
double positionedTileGlyphGrid(double x) { return std::trunc(x * 64) / 64; }

}  // namespace

PositionedTileText PositionedTileText::layOut(const QRectF& box, const CalendarEventRect& rect,
                                              const CalendarEventProjection& event, const DisplayDateContext& context,
                                              const QFont& baseFont, Qt::LayoutDirection direction) {
    using EventTilePainter::PositionedContent;
    PositionedTileText text;
    const QRectF tile = drawnTileBox(box);
    text.m_clip = tile;
    const double w = box.width();
    const double h = rect.height;
    const PositionedContent content = EventTilePainter::positionedContent(h, w);
    const double left = tile.left() + 6;
    const double width = std::max(tile.width() - 12, 1.0);
    const double bottom = tile.bottom() - 4;
    double y = tile.top() + (content == PositionedContent::Compact ? 3 : 5);
    switch (content) {
    case PositionedContent::Compact: {
        const QString start = eventStartTime(context, event);
        text.addOneLine(start.isEmpty() ? event.compactTitle : start + QLatin1Char(' ') + event.compactTitle,
                        positionedTileFont(baseFont, 11), left, y, width, false, direction);
        break;
    }
    case PositionedContent::Wide: {
        y += text.addOneLine(eventTimeRange(context, event), positionedTileFont(baseFont, 11), left, y, width, true,
                             direction);
        y += text.addWrapped(event.title, positionedTileFont(baseFont, 12, true), left, y, width, bottom, 2, 1.0,
                             direction);
        if (!event.subtitle.isEmpty() && h > 74) {
            const QFont subtitleFont = positionedTileFont(baseFont, 11);
            if (y + QFontMetricsF(subtitleFont).height() <= bottom + 0.5)
                text.addOneLine(event.subtitle, subtitleFont, left, y, width, true, direction);
        }
        break;
    }
    case PositionedContent::Narrow: {
        y += text.addOneLine(w >= 76 ? eventTimeRange(context, event) : eventStartTime(context, event),
                             positionedTileFont(baseFont, 10), left, y, width, true, direction);
        y += 2;
        text.addWrapped(event.title, positionedTileFont(baseFont, 11, true), left, y, width, bottom,
                        EventTilePainter::narrowTitleLines(h), 1.08, direction);
        break;
    }
    }
    return text;
}

void PositionedTileText::addLine(const QString& shown, const QFont& font, const QPointF& baseline, bool secondary,
                                 Qt::LayoutDirection direction) {
    Line line;
    line.text = shown;
    line.secondary = secondary;
    if (!shown.isEmpty()) {
        QTextLayout layout(shown, font);
        QTextOption option;
        option.setTextDirection(direction);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine shaped = layout.createLine();
        layout.endLayout();
        if (shaped.isValid()) {
            line.runs = shaped.glyphRuns();
            // The runs lie on the line's baseline, `ascent` below its top.
            line.origin = QPointF(positionedTileGlyphGrid(baseline.x()), baseline.y() - shaped.ascent());
            // Glyphs may reach a little beyond the line's ascent and descent.
            const double reach = shaped.height() / 2;
            line.top = line.origin.y() - reach;
            line.bottom = line.origin.y() + shaped.height() + reach;
        }
    }
    m_lines.append(std::move(line));
}

double PositionedTileText::addOneLine(const QString& shown, const QFont& font, double left, double top, double width,
                                      bool secondary, Qt::LayoutDirection direction) {
    const QFontMetricsF metrics(font);
    addLine(metrics.elidedText(shown, Qt::ElideRight, width), font, QPointF(left, top + metrics.ascent()), secondary,
            direction);
    return metrics.height();
}

// Wraps `shown` from `top` within `width` into at most `maxLines` lines, the
// last one cut with an ellipsis; returns the height used.
double PositionedTileText::addWrapped(const QString& shown, const QFont& font, double left, double top, double width,
                                      double bottom, int maxLines, double lineFactor, Qt::LayoutDirection direction) {
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height() * lineFactor;
    QTextLayout layout(shown, font);
    layout.beginLayout();
    double y = top;
    int lines = 0;
    while (lines < maxLines && y + lineHeight <= bottom + 0.5) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = lines + 1 == maxLines || y + 2 * lineHeight > bottom + 0.5;
        QString part = shown.mid(line.textStart(), line.textLength()).trimmed();
        // A word longer than the line, or the last line with text left over,
        // ends in an ellipsis.
        if (last && line.textStart() + line.textLength() < shown.size())
            part = metrics.elidedText(shown.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        else if (metrics.horizontalAdvance(part) > width)
            part = metrics.elidedText(part, Qt::ElideRight, width);
        addLine(part, font, QPointF(left, y + metrics.ascent()), false, direction);
        y += lineHeight;
        ++lines;
        if (last) break;
    }
    layout.endLayout();
    return y - top;
}

void PositionedTileText::paint(QPainter& painter, const EventColors& colors, const QRectF& shownArea) const {
    if (m_lines.isEmpty()) return;
    const auto outside = [&](const Line& line) {
        return line.runs.isEmpty() ||
               (!shownArea.isNull() && (line.bottom < shownArea.top() || line.top > shownArea.bottom()));
    };
    if (std::all_of(m_lines.begin(), m_lines.end(), outside)) return;
    painter.save();
    painter.setClipRect(m_clip, Qt::IntersectClip);
    for (const Line& line : m_lines) {
        if (outside(line)) continue;
        painter.setPen(line.secondary ? colors.secondaryText : colors.text);
        for (const QGlyphRun& run : line.runs) painter.drawGlyphRun(line.origin, run);
    }
    painter.restore();
}

QStringList PositionedTileText::lines() const {
    QStringList shown;
    for (const Line& line : m_lines) shown.append(line.text);
    return shown;
}
