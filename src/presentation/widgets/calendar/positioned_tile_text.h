#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRectF>
#include <QStringList>

class QPainter;

// The text of an event tile in a time grid, chosen by the tile's size
// (compact line, time range with a wrapped title and subtitle, or a narrow
// start time with a wrapping title), cut with ellipses and shaped once. A
// grid keeps it while the tile's box, the event, the language and the font
// stay the same, so a repaint only draws the glyphs.
class PositionedTileText {
public:
    PositionedTileText() = default;

    // The text of `event` in the tile of `box` (the tile before its minimum
    // size, as eventTileBox gives it) for the laid-out `rect`.
    static PositionedTileText layOut(const QRectF& box, const CalendarEventRect& rect,
                                     const CalendarEventProjection& event, const DisplayDateContext& context,
                                     const QFont& baseFont, Qt::LayoutDirection direction = Qt::LeftToRight);

    // Draws the lines in the event's text colours, clipped to the tile.
    // Lines wholly above or below `shownArea` (null: none) are left out.
    void paint(QPainter& painter, const EventColors& colors, const QRectF& shownArea = QRectF()) const;

    // The lines as they are drawn, top to bottom.
    QStringList lines() const;

private:
    struct Line {
        QString text;
        // Shaped glyphs; their positions start from `origin`.
        QList<QGlyphRun> runs;
        QPointF origin;
        // The rows the line's glyphs can reach.
        double top = 0;
        double bottom = 0;
        // Drawn in the secondary text colour (times, subtitle).
        bool secondary = false;
    };

    void addLine(const QString& text, const QFont& font, const QPointF& baseline, bool secondary,
                 Qt::LayoutDirection direction);
    double addWrapped(const QString& text, const QFont& font, double left, double top, double width, double bottom,
                      int maxLines, double lineFactor, Qt::LayoutDirection direction);
    double addOneLine(const QString& text, const QFont& font, double left, double top, double width, bool secondary,
                      Qt::LayoutDirection direction);

    QList<Line> m_lines;
    QRectF m_clip;
};
