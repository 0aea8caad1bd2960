#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QRegion>
#include <QStringList>

#include <array>
#include <utility>

class QPainter;

// The text of an event tile in a time grid, chosen by the tile's size
// (compact line, time range with a wrapped title and subtitle, or a narrow
// start time with a wrapping title), cut with ellipses and shaped once. A
// grid keeps it while the tile's box, the event, the language and the font
// stay the same, so a repaint only draws the glyphs.
class PositionedTileText {
public:
    PositionedTileText() = default;

    // What lays the texts out: the fonts of the tiles' lines, made from the
    // grid's font, with the strings measured, cut and shaped in them so far
    // (the tiles of a grid repeat their times, and narrow tiles their cut
    // titles). A grid keeps one for all its tiles while its font and
    // direction stay the same.
    class Typesetter {
    public:
        enum Role { Small, NarrowTimes, WideTitle, NarrowTitle, RoleCount };
        struct Shaped {
            QList<QGlyphRun> runs;
            double ascent = 0;
            double height = 0;
            // The glyphs' bounds, from the runs' origin.
            QRectF ink;
            bool valid = false;
        };

        Typesetter(const QFont& base, Qt::LayoutDirection direction);

        const QFont& font(Role role) const { return m_fonts[role]; }
        const QFontMetricsF& metrics(Role role) const { return m_metrics[role]; }
        // How far below the top of its tile any line of a text can reach.
        double depth() const { return m_depth; }
        // `text` on one line in the direction, as a lone QTextLayout line
        // shapes it.
        const Shaped& shaped(Role role, const QString& text) const;
        // `text` cut with an ellipsis to `width`, as QFontMetricsF cuts it.
        QString elided(Role role, const QString& text, double width) const;
        double advance(Role role, const QString& text) const;

    private:
        QList<QFont> m_fonts;
        QList<QFontMetricsF> m_metrics;
        Qt::LayoutDirection m_direction;
        double m_depth = 0;
        mutable std::array<QHash<QString, Shaped>, RoleCount> m_shaped;
        mutable std::array<QHash<std::pair<QString, double>, QString>, RoleCount> m_elided;
        mutable std::array<QHash<QString, double>, RoleCount> m_advances;
    };

    // The text of `event` in the tile of `box` (the tile before its minimum
    // size, as eventTileBox gives it) for the laid-out `rect`.
    static PositionedTileText layOut(const QRectF& box, const CalendarEventRect& rect,
                                     const CalendarEventProjection& event, const DisplayDateContext& context,
                                     const QFont& baseFont, Qt::LayoutDirection direction = Qt::LeftToRight);
    static PositionedTileText layOut(const QRectF& box, const CalendarEventRect& rect,
                                     const CalendarEventProjection& event, const DisplayDateContext& context,
                                     const Typesetter& typesetter);

    // Draws the lines in the event's text colours, clipped to the tile.
    // Lines wholly above or below `shownArea` (null: none) are left out.
    // So are lines whose glyphs miss `shownRegion` (empty: none).
    void paint(QPainter& painter, const EventColors& colors, const QRectF& shownArea = QRectF(),
               const QRegion& shownRegion = QRegion()) const;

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
        // The pixels the line's glyphs can touch.
        QRect ink;
        // Drawn in the secondary text colour (times, subtitle).
        bool secondary = false;
    };

    void addLine(const QString& text, Typesetter::Role role, const Typesetter& typesetter, const QPointF& baseline,
                 bool secondary);
    double addWrapped(const QString& text, Typesetter::Role role, const Typesetter& typesetter, double left,
                      double top, double width, double bottom, int maxLines, double lineFactor);
    double addOneLine(const QString& text, Typesetter::Role role, const Typesetter& typesetter, double left,
                      double top, double width, bool secondary);

    QList<Line> m_lines;
    QRectF m_clip;
};
