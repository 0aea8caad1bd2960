/*
 * Turns an event into positioned glyph runs once, so that painting only replays them. layOut picks
 * a form from the tile's size and runs down the tile with a `y` that each helper's returned height
 * moves on. The helpers take cut strings and shaped glyphs from the Typesetter and store each line
 * with the area its ink can cover, which paint uses to skip lines outside the exposed part. The
 * Typesetter's const methods fill its caches without locking, so one instance must not be used by
 * several threads at once.
 */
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

// The fraction of `pixels` is dropped, so 11.9 would give an 11 px font.
QFont positionedTileFont(const QFont& base, double pixels, bool semibold = false) {
    QFont font = base;
    font.setPixelSize(int(pixels));
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// Text is placed on a grid of 1/64 px, the first glyph where the painter
// would put it when drawing the string at `x` (it drops the finer part).
double positionedTileGlyphGrid(double x) { return std::trunc(x * 64) / 64; }

// Strings kept per font before the lot is dropped.
constexpr qsizetype kPositionedTileKeptStrings = 4096;

}  // namespace

// The fonts stand in the order of Role, whose values index m_fonts, m_metrics and the caches; a
// new role needs its font at the matching position.
PositionedTileText::Typesetter::Typesetter(const QFont& base, Qt::LayoutDirection direction)
    : m_fonts{positionedTileFont(base, 11), positionedTileFont(base, 10), positionedTileFont(base, 12, true),
              positionedTileFont(base, 11, true)},
      m_direction(direction) {
    // The largest height of all roles goes into m_depth, so the bound holds whichever form a tile
    // takes. With 15 px it comes to 5 + 2 + 129.6 + 15 = 151.6.
    double tallest = 0;
    for (const QFont& font : std::as_const(m_fonts)) {
        m_metrics.append(QFontMetricsF(font));
        tallest = std::max(tallest, m_metrics.last().height());
    }
    // At most six lines (a narrow tile's times and five title lines, 1.08
    // apart) from 5 px below the top with 2 px between times and title;
    // a line's glyphs reach half its height beyond it. Two lines more for
    // good measure.
    m_depth = 5 + 2 + 8 * tallest * 1.08 + tallest;
}

const PositionedTileText::Typesetter::Shaped& PositionedTileText::Typesetter::shaped(Role role,
                                                                                   const QString& text) const {
    QHash<QString, Shaped>& kept = m_shaped[role];
    const auto found = kept.constFind(text);
    if (found != kept.cend()) return *found;
    // The whole cache goes at once, so it holds at most 4096 strings. A reference returned earlier
    // for this role may dangle after this or after the insertion below; use it before shaping
    // another text.
    if (kept.size() >= kPositionedTileKeptStrings) kept.clear();
    Shaped shaped;
    QTextLayout layout(text, m_fonts[role]);
    QTextOption option;
    option.setTextDirection(m_direction);
    // Without wrapping, the single line created below runs on whatever its width; cutting to the
    // tile's width has to happen before, in elided.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // An invalid line is cached too, with `valid` false, and addLine then keeps the text without
    // glyphs.
    if (line.isValid()) {
        shaped.runs = line.glyphRuns();
        for (const QGlyphRun& run : std::as_const(shaped.runs)) shaped.ink |= run.boundingRect();
        shaped.ascent = line.ascent();
        shaped.height = line.height();
        shaped.valid = true;
    }
    return *kept.insert(text, std::move(shaped));
}

QString PositionedTileText::Typesetter::elided(Role role, const QString& text, double width) const {
    QHash<std::pair<QString, double>, QString>& kept = m_elided[role];
    // The exact width is part of the key, so tiles share a cut only when their text widths are
    // equal.
    const std::pair<QString, double> key(text, width);
    const auto found = kept.constFind(key);
    if (found != kept.cend()) return *found;
    if (kept.size() >= kPositionedTileKeptStrings) kept.clear();
    return *kept.insert(key, m_metrics[role].elidedText(text, Qt::ElideRight, width));
}

double PositionedTileText::Typesetter::advance(Role role, const QString& text) const {
    QHash<QString, double>& kept = m_advances[role];
    const auto found = kept.constFind(text);
    if (found != kept.cend()) return *found;
    if (kept.size() >= kPositionedTileKeptStrings) kept.clear();
    return *kept.insert(text, m_metrics[role].horizontalAdvance(text));
}

PositionedTileText PositionedTileText::layOut(const QRectF& box, const CalendarEventRect& rect,
                                              const CalendarEventProjection& event, const DisplayDateContext& context,
                                              const QFont& baseFont, Qt::LayoutDirection direction) {
    // The temporary Typesetter may go after the call because the result holds its own glyph runs,
    // but its caches go with it; for many tiles, keep one and call the other overload.
    return layOut(box, rect, event, context, Typesetter(baseFont, direction));
}

PositionedTileText PositionedTileText::layOut(const QRectF& box, const CalendarEventRect& rect,
                                              const CalendarEventProjection& event, const DisplayDateContext& context,
                                              const Typesetter& typesetter) {
    using EventTilePainter::PositionedContent;
    using Role = Typesetter::Role;
    PositionedTileText text;
    const QRectF tile = drawnTileBox(box);
    text.m_clip = tile;
    // The form is chosen from the width of `box` and the height of `rect`, while positions come
    // from the drawn `tile`, whose size may differ.
    const double w = box.width();
    const double h = rect.height;
    const PositionedContent content = EventTilePainter::positionedContent(h, w);
    const double left = tile.left() + 6;
    // 6 px stay free on each side; a tile of 12 px or less still gets a width of 1, so eliding and
    // wrapping work with a positive number.
    const double width = std::max(tile.width() - 12, 1.0);
    const double bottom = tile.bottom() - 4;
    double y = tile.top() + (content == PositionedContent::Compact ? 3 : 5);
    switch (content) {
    case PositionedContent::Compact: {
        const QString start = eventStartTime(context, event);
        // Without a start time the title stands alone, with no leading space.
        text.addOneLine(start.isEmpty() ? event.compactTitle : start + QLatin1Char(' ') + event.compactTitle,
                        Role::Small, typesetter, left, y, width, false);
        break;
    }
    case PositionedContent::Wide: {
        y += text.addOneLine(eventTimeRange(context, event), Role::Small, typesetter, left, y, width, true);
        y += text.addWrapped(event.title, Role::WideTitle, typesetter, left, y, width, bottom, 2, 1.0);
        if (!event.subtitle.isEmpty() && h > 74) {
            // The title may have used one line or two, so the room left is tested as well as the
            // height: with `bottom` at 100 and a 14 px line, the subtitle fits down to y = 86.5.
            if (y + typesetter.metrics(Role::Small).height() <= bottom + 0.5)
                text.addOneLine(event.subtitle, Role::Small, typesetter, left, y, width, true);
        }
        break;
    }
    case PositionedContent::Narrow: {
        // From 76 px the whole range is tried, still cut if too long; below that the start time
        // has to do.
        y += text.addOneLine(w >= 76 ? eventTimeRange(context, event) : eventStartTime(context, event),
                             Role::NarrowTimes, typesetter, left, y, width, true);
        y += 2;
        text.addWrapped(event.title, Role::NarrowTitle, typesetter, left, y, width, bottom,
                        EventTilePainter::narrowTitleLines(h), 1.08);
        break;
    }
    }
    return text;
}

void PositionedTileText::addLine(const QString& shown, Typesetter::Role role, const Typesetter& typesetter,
                                 const QPointF& baseline, bool secondary) {
    Line line;
    line.text = shown;
    line.secondary = secondary;
    // An empty text still becomes an entry without glyphs: lines() lists it, paint skips it.
    if (!shown.isEmpty()) {
        const Typesetter::Shaped& shaped = typesetter.shaped(role, shown);
        if (shaped.valid) {
            line.runs = shaped.runs;
            // The runs lie on the line's baseline, `ascent` below its top.
            line.origin = QPointF(positionedTileGlyphGrid(baseline.x()), baseline.y() - shaped.ascent);
            // Glyphs may reach a little beyond the line's ascent and descent.
            const double reach = shaped.height / 2;
            // With a baseline at 20, ascent 11 and height 14, the origin is at 9 and the line
            // covers 2 to 30.
            line.top = line.origin.y() - reach;
            line.bottom = line.origin.y() + shaped.height + reach;
            // Two pixels around the glyphs' bounds for their antialiased edges.
            line.ink = shaped.ink.translated(line.origin).adjusted(-2, -2, 2, 2).toAlignedRect();
        }
    }
    m_lines.append(std::move(line));
}

double PositionedTileText::addOneLine(const QString& shown, Typesetter::Role role, const Typesetter& typesetter,
                                      double left, double top, double width, bool secondary) {
    const QFontMetricsF& metrics = typesetter.metrics(role);
    addLine(typesetter.elided(role, shown, width), role, typesetter, QPointF(left, top + metrics.ascent()), secondary);
    // The font's height is returned even for an empty text, so what follows keeps its place.
    return metrics.height();
}

// Wraps `shown` from `top` within `width` into at most `maxLines` lines, the
// last one cut with an ellipsis; returns the height used.
double PositionedTileText::addWrapped(const QString& shown, Typesetter::Role role, const Typesetter& typesetter,
                                      double left, double top, double width, double bottom, int maxLines,
                                      double lineFactor) {
    const QFontMetricsF& metrics = typesetter.metrics(role);
    const double lineHeight = metrics.height() * lineFactor;
    QTextLayout layout(shown, typesetter.font(role));
    layout.beginLayout();
    double y = top;
    int lines = 0;
    // The half pixel absorbs rounding. From top 20 with 15 px lines and `bottom` at 52, lines
    // start at 20 and 35; a third would end at 65. If not even one fits, nothing is added and 0 is
    // returned.
    while (lines < maxLines && y + lineHeight <= bottom + 0.5) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line breaks, so it must be set before the start and length
        // are read.
        line.setLineWidth(width);
        // Worked out before the text is cut, because the ellipsis belongs on the last line that
        // fits, which may come before `maxLines` is reached.
        const bool last = lines + 1 == maxLines || y + 2 * lineHeight > bottom + 0.5;
        QString part = shown.mid(line.textStart(), line.textLength()).trimmed();
        // A word longer than the line, or the last line with text left over,
        // ends in an ellipsis.
        if (last && line.textStart() + line.textLength() < shown.size())
            part = typesetter.elided(role, shown.mid(line.textStart()).simplified(), width);
        else if (typesetter.advance(role, part) > width)
            part = typesetter.elided(role, part, width);
        addLine(part, role, typesetter, QPointF(left, y + metrics.ascent()), false);
        y += lineHeight;
        ++lines;
        if (last) break;
    }
    layout.endLayout();
    return y - top;
}

void PositionedTileText::paint(QPainter& painter, const EventColors& colors, const QRectF& shownArea,
                               const QRegion& shownRegion) const {
    if (m_lines.isEmpty()) return;
    // A null area or an empty region switches its test off, so with the default arguments only
    // lines without glyphs are skipped.
    const auto outside = [&](const Line& line) {
        return line.runs.isEmpty() ||
               (!shownArea.isNull() && (line.bottom < shownArea.top() || line.top > shownArea.bottom())) ||
               (!shownRegion.isEmpty() && !shownRegion.intersects(line.ink));
    };
    // Tested before save() so that a tile with nothing to draw leaves the painter untouched.
    if (std::all_of(m_lines.begin(), m_lines.end(), outside)) return;
    painter.save();
    // Intersecting keeps the caller's clip in force; replacing it would let text spill outside the
    // area being repainted.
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
