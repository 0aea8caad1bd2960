/*
 * Draws one block of slot rows with its event tiles and create buttons, and turns mouse and
 * keyboard input on them into callbacks. setSpec lays the events out into m_rects, and the other
 * indices (tile texts, shown regions, targets) refer to those rects, so new contents reset them
 * together. Painting goes through two caches: paintEvent keeps a picture of rows and tiles and
 * redraws it through paintLayer only when it no longer holds, while tile texts and shown regions
 * are made on first use. Buttons and the focus ring are painted on top of that picture. Mouse,
 * keys and tooltips share the Target type and targetBox.
 */
#include "presentation/widgets/calendar/time_grid_section.h"

#include "core/utils/local_zone_hold.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/event_hover_tooltip.h"
#include "presentation/widgets/calendar/event_tile_painter.h"
#include "presentation/widgets/calendar/event_tooltip_lines.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include <cmath>
#include <limits>
#include <utility>

using namespace TimeGridGeometry;

namespace {

constexpr int kLongPressMs = 500;

// Parallel lines rising at 45 degrees, 10 px apart, in `color` at 24 %.
void paintStripes(QPainter& painter, const QRectF& cell, QColor color) {
    color.setAlphaF(0.24f);
    painter.save();
    // Intersecting keeps a clip already set on the painter in force.
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.setPen(QPen(color, 1));
    const double w = cell.width();
    const double h = cell.height();
    // Starting at -h lets lines that begin left of the cell still cross its upper left corner. A
    // cell of 139 by 77 gets lines from x = -77 to 133, and the clip cuts off what sticks out.
    for (double x = -h; x < w; x += 10)
        painter.drawLine(QPointF(cell.left() + x, cell.top() + h), QPointF(cell.left() + x + h, cell.top()));
    painter.restore();
}

// A crescent moon in a square of `size`.
void paintNightIcon(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath moon;
    moon.addEllipse(box.adjusted(1, 1, -1, -1));
    QPainterPath bite;
    // The same circle, moved right and up, is cut out of the moon, which leaves the crescent at
    // the lower left.
    bite.addEllipse(box.adjusted(1, 1, -1, -1).translated(box.width() * 0.35, -box.height() * 0.25));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(moon.subtracted(bite));
    painter.restore();
}

}  // namespace

TimeGridSection::TimeGridSection(QWidget* parent) : QWidget(parent), m_clock([] { return DateTimeValue::nowLocal(); }) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // The height is fixed at the size hint: rows have a set height and must not stretch with the
    // layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(EventHoverTooltip::kHoverDelayMs);
    // The target is read when the timer fires, so the tooltip belongs to the tile then under the
    // pointer.
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { showTooltipFor(m_hovered, 0); });
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        if (m_pressed.kind != Target::Tile) return;
        // This flag makes the following release count as the end of a long press and not as a tap.
        m_longPressShown = true;
        showTooltipFor(m_pressed, EventHoverTooltip::kLongPressShowMs);
    });
}

TimeGridSection::~TimeGridSection() = default;

void TimeGridSection::setSpec(TimeGridSectionSpec spec) {
    // The laid-out texts are carried over to the same tiles of the new
    // contents: a reload of the range mostly gives the same events again.
    // Contents replaced before any tile was painted pass on what they got.
    std::optional<CarriedTileTexts> carried;
    // No text made and a carried set present means the current contents were replaced before they
    // drew any text. Their predecessor's set is still the useful one and is passed on whole.
    if (!m_tileTextsMade && m_carriedTexts) {
        carried = std::move(m_carriedTexts);
    } else {
        carried = CarriedTileTexts{std::move(m_tileTexts),      std::move(m_rects),           {},
                                   m_spec.columnWidth,          m_spec.timeColumnWidth,       m_tileTextContext,
                                   std::move(m_drawnTileBoxes), std::move(m_tileShownRegions)};
        // The old events have to be collected before m_spec is overwritten below; tileText
        // compares them to decide whether a text still fits.
        for (const TimeGridSectionColumn& column : std::as_const(m_spec.columns)) carried->events.append(column.events);
    }
    m_spec = std::move(spec);
    // From here on slotMinutes is at least 1, which the slot arithmetic in this class relies on.
    m_spec.slotMinutes = m_spec.slotMinutes >= 1 ? m_spec.slotMinutes : kDefaultSlotMinutes;
    dropLayer();
    m_rects.clear();
    for (const TimeGridSectionColumn& column : m_spec.columns)
        m_rects.append(layoutEventRects(column.events, column.axis, m_spec.slotMinutes));
    // Must follow the new m_rects, since the text lists are sized from them. It also clears
    // m_carriedTexts, so the carried set is stored only afterwards.
    dropTileTexts();
    // Day rows carry nothing over: their tiles follow the widget's width, so the spec's column
    // width does not tell whether an old text still fits.
    if (!m_spec.dayRows) {
        m_carriedTexts = std::move(carried);
        // The context travels with the texts. If language or clock format has changed since,
        // tileText sees the difference and drops both.
        m_tileTextContext = m_carriedTexts->context;
    }
    // Targets are indices into the old contents and could point past the end of the new ones.
    m_hovered = m_pressed = m_focused = {};
    if (m_tooltip) m_tooltip->hide();
    rebuildButtons();
    updateGeometry();
    update();
}

// Only the flag falls. The pixel store stays, so the next paint can draw into the same memory.
void TimeGridSection::dropLayer() { m_layerKept = false; }

// Resets what depends on the tiles' places, font or language. Afterwards m_tileTexts holds an
// empty entry for each rect, so tileText can index it without checking, and the shown regions are
// gathered again on the next request.
void TimeGridSection::dropTileTexts() {
    m_carriedTexts.reset();
    m_tileTextsMade = false;
    m_tileTexts.clear();
    for (const QList<CalendarEventRect>& rects : std::as_const(m_rects))
        m_tileTexts.append(QList<std::optional<PositionedTileText>>(rects.size()));
    m_tileTextContext.reset();
    // The typesetter was made for one font and layout direction, so it is made anew when next
    // needed.
    m_typesetter.reset();
    m_drawnTileBoxes = {};
    m_tileShownRegions.clear();
}

// Builds the cover index for the whole section on the first request, then works out each tile's
// region when it is first asked for. The reference points into m_tileShownRegions and is valid
// only until dropTileTexts clears that list.
const QRegion& TimeGridSection::tileShownRegion(int column, int index) {
    if (m_drawnTileBoxes.isEmpty()) {
        QList<QList<QRectF>> boxes;
        for (int c = 0; c < m_rects.size(); ++c) {
            QList<QRectF> inColumn;
            inColumn.reserve(m_rects[c].size());
            // The index gets boxes at their drawn minimum size: a short event still covers its
            // neighbours with the full 24 px.
            for (const CalendarEventRect& rect : std::as_const(m_rects[c]))
                inColumn.append(drawnTileBox(tileBox(c, rect)));
            m_tileShownRegions.append(QList<std::optional<QRegion>>(inColumn.size()));
            boxes.append(std::move(inColumn));
        }
        m_drawnTileBoxes = TileCoverIndex(std::move(boxes));
        // A column whose tiles, and those that can cover them, stand as in
        // the contents before keeps the parts found to show then.
        if (m_carriedTexts && m_carriedTexts->columnWidth == m_spec.columnWidth &&
            m_carriedTexts->timeColumnWidth == m_spec.timeColumnWidth) {
            // If the earlier contents were never asked for a region, this list is empty and the
            // loop below copies nothing. Otherwise entries not yet worked out are copied as empty
            // and are filled in later.
            const QList<QList<std::optional<QRegion>>>& before = m_carriedTexts->shownRegions;
            for (int c = 0; c < m_tileShownRegions.size() && c < before.size(); ++c)
                if (before[c].size() == m_tileShownRegions[c].size() &&
                    m_drawnTileBoxes.sameCoverOf(m_carriedTexts->cover, c))
                    m_tileShownRegions[c] = before[c];
        }
    }
    std::optional<QRegion>& shown = m_tileShownRegions[column][index];
    if (!shown) shown = m_drawnTileBoxes.shownRegion(column, index);
    return *shown;
}

// Looks for a tile's text in three places: the texts already made for these contents, the matching
// tile of the contents before, and finally a new layout. The reference is valid only until
// dropTileTexts runs, which this method may do itself on the next call.
const PositionedTileText& TimeGridSection::tileText(int column, int index, const DisplayDateContext& context) {
    // The app's language can change without an event reaching this widget
    // first (the default locale is set before the catalogue is installed).
    if (!m_tileTextContext || m_tileTextContext->locale != context.locale ||
        m_tileTextContext->alwaysUse24Hour != context.alwaysUse24Hour) {
        // Existing texts were formatted for the other language or clock format. Carried ones go as
        // well, so a stale text cannot come back below.
        dropTileTexts();
        m_tileTextContext = context;
    }
    std::optional<PositionedTileText>& text = m_tileTexts[column][index];
    if (!text && m_carriedTexts && m_carriedTexts->columnWidth == m_spec.columnWidth &&
        m_carriedTexts->timeColumnWidth == m_spec.timeColumnWidth && column < m_carriedTexts->rects.size() &&
        index < m_carriedTexts->rects[column].size()) {
        // The same tile of the same event in the same place keeps its text.
        std::optional<PositionedTileText>& before = m_carriedTexts->texts[column][index];
        // A tile's event is found through rect.index and not through the tile's own index, here
        // and below. Both the rect and the event have to be equal, since the text depends on place
        // and contents.
        const CalendarEventRect& rect = m_rects[column][index];
        const CalendarEventRect& rectBefore = m_carriedTexts->rects[column][index];
        // Taken out, not moved from: a moved-from text would still count as
        // present and be painted empty when the grid comes back to this
        // width (a form closed beside it, the calendar shown again).
        if (before && rect == rectBefore &&
            m_spec.columns[column].events[rect.index] == m_carriedTexts->events[column][rectBefore.index])
            text = std::exchange(before, std::nullopt);
        // One text taken over is enough to make these contents the source for the next setSpec, in
        // place of the older carried set.
        m_tileTextsMade = m_tileTextsMade || text.has_value();
    }
    if (!text) {
        const CalendarEventRect& rect = m_rects[column][index];
        if (!m_typesetter) m_typesetter.emplace(font(), layoutDirection());
        text = PositionedTileText::layOut(tileBox(column, rect), rect, m_spec.columns[column].events[rect.index],
                                          context, *m_typesetter);
        m_tileTextsMade = true;
    }
    return *text;
}

void TimeGridSection::setColumnWidth(double width) {
    // An unchanged width returns early and keeps texts and picture; the frame calls this on each
    // resize, often with the same value.
    if (m_spec.columnWidth == width) return;
    m_spec.columnWidth = width;
    // Texts carried over from the contents before stay for tiles of the
    // width they were laid out at.
    std::optional<CarriedTileTexts> carried = std::move(m_carriedTexts);
    // Has to be saved before dropTileTexts resets it. Without a context, tileText would treat the
    // carried texts as belonging to another language and drop them. TimeGridFrame sets the width
    // right after a new spec, so the carried set must survive this call.
    const std::optional<DisplayDateContext> carriedContext = m_tileTextContext;
    dropTileTexts();
    if (carried) {
        m_carriedTexts = std::move(carried);
        m_tileTextContext = carriedContext;
    }
    dropLayer();
    rebuildButtons();
    updateGeometry();
    update();
}

void TimeGridSection::setClock(std::function<DateTimeValue()> clock) {
    m_clock = std::move(clock);
    // Tile colours depend on the current moment, so the picture goes. The texts do not depend on
    // the clock and stay.
    dropLayer();
    update();
}

double TimeGridSection::columnWidth() const {
    // The one column takes what the time column leaves, but not less than 80, so tiles keep a
    // usable width in a very narrow widget.
    if (m_spec.dayRows) return std::max(width() - m_spec.timeColumnWidth, 80.0);
    return m_spec.columnWidth;
}

double TimeGridSection::columnLeft(int column) const { return m_spec.timeColumnWidth + column * columnWidth(); }

QRectF TimeGridSection::tileBox(int column, const CalendarEventRect& rect) const {
    return eventTileBox(rect.top, rect.height, rect.lane, rect.laneCount, columnLeft(column), columnWidth());
}

QStringList TimeGridSection::shownTooltipLines() const {
    return m_tooltip && m_tooltip->isVisible() ? m_tooltip->lines() : QStringList();
}

QSize TimeGridSection::sizeHint() const {
    const int height = int(std::ceil(calendarGridHeight(m_spec.slotCount)));
    // columnLeft of the column count is the right edge of the last column: 76 + 7 * 148 = 1112 for
    // a week of default widths.
    const int width = m_spec.dayRows ? 240 : int(std::ceil(columnLeft(int(m_spec.columns.size()))));
    return {width, height};
}

// With the minimum equal to the hint, a layout cannot squeeze the rows; the surrounding scroll
// area scrolls instead.
QSize TimeGridSection::minimumSizeHint() const { return sizeHint(); }

void TimeGridSection::rebuildButtons() {
    QList<CalendarTimeRange> axes;
    QList<std::optional<SqlValue>> resourceIds;
    // Both lists keep the column order, because createButtonPlaces pairs them by index.
    for (const TimeGridSectionColumn& column : m_spec.columns) {
        axes.append(column.axis);
        resourceIds.append(column.resourceId);
    }
    m_buttons = createButtonPlaces(axes, m_spec.hasView, m_spec.slotCount, m_spec.slotMinutes, columnWidth(),
                                   m_spec.timeColumnWidth, resourceIds);
}

void TimeGridSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropLayer();
    // Other grids take their tile places from the spec's column width, so a resize leaves their
    // texts and buttons as they are.
    if (!m_spec.dayRows) return;
    // Day rows take their width from the widget: the tiles change with it.
    if (event->size().width() != event->oldSize().width()) dropTileTexts();
    rebuildButtons();
}

void TimeGridSection::paintMidnightMarker(QPainter& painter, const QRectF& area, const DateTimeValue& time,
                                          const DisplayDateContext& context) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    const QFont font = calendarPixelFont(this->font(), 11);
    const QString date = formatDateForDisplay(context, time);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(date);
    // A 13 px icon, a 4 px gap and the date are centred as one piece. In an area 127 wide with a
    // date of 60 the content is 77 and starts 25 in, so the left line is 19 long after its 6 px
    // gap.
    const double content = 13 + 4 + textWidth;
    const double mid = area.top() + 7;
    const double left = area.center().x() - content / 2;
    painter.setPen(QPen(colors.border, 1));
    // A line is left out when the content reaches that close to the edge; otherwise it would run
    // backwards.
    if (left - 6 > area.left()) painter.drawLine(QPointF(area.left(), mid), QPointF(left - 6, mid));
    if (left + content + 6 < area.right())
        painter.drawLine(QPointF(left + content + 6, mid), QPointF(area.right(), mid));
    paintNightIcon(painter, QRectF(left, mid - 6.5, 13, 13), colors.mutedText);
    painter.setFont(font);
    painter.setPen(colors.mutedText);
    painter.drawText(QRectF(left + 17, area.top(), textWidth + 1, 14), Qt::AlignVCenter | Qt::AlignLeft, date);
}

void TimeGridSection::paintDayRow(QPainter& painter, int slot, const DisplayDateContext& context) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    const TimeGridSectionColumn& column = m_spec.columns.first();
    const DateTimeValue start = slotStartAt(column.axis, slot, m_spec.slotMinutes);
    // The end shown is the start of the next slot by the slot length; it is not cut at the axis
    // end.
    const DateTimeValue end = slotStartAt(column.axis, slot + 1, m_spec.slotMinutes);
    const QRectF row(0.5, slot * kSlotPitch + 0.5, width() - 1, kSlotRowHeight - 1);
    // Without a reference date the column's own start decides which slots are shaded as the second
    // date.
    const DateTimeValue reference = column.referenceDate.value_or(column.axis.start);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(isSecondCalendarDate(reference, start) ? colors.secondDateFill : colors.cellFill);
    painter.drawRoundedRect(row, 8, 8);
    if (m_spec.outside) paintStripes(painter, row, colors.outsideWorkAccent);
    QRectF inner = row.adjusted(12, 8, -12, -8);
    if (isMidnightSlot(start)) {
        paintMidnightMarker(painter, inner, start, context);
        // The texts move below the marker: 14 px for its height and 6 px of space.
        inner.setTop(inner.top() + 14 + 6);
    }
    const QFont font = calendarPixelFont(this->font(), 12);
    painter.setFont(font);
    painter.setPen(colors.mutedText);
    const QFontMetricsF metrics(font);
    const QString times = calendarTimeOfDay(context, start) + QStringLiteral(" - ") + calendarTimeOfDay(context, end);
    // The times in a column as wide as the time column, "No events" after it.
    const double textColumn = inner.left() + m_spec.timeColumnWidth;
    // The 6 px taken off the width keep a shortened time text from touching the one that follows.
    painter.drawText(QPointF(inner.left(), inner.top() + metrics.ascent()),
                     metrics.elidedText(times, Qt::ElideRight, m_spec.timeColumnWidth - 6));
    painter.drawText(
        QPointF(textColumn, inner.top() + metrics.ascent()),
        metrics.elidedText(CalendarGridTexts::noEvents(), Qt::ElideRight, std::max(inner.right() - textColumn, 0.0)));
}

void TimeGridSection::paintCell(QPainter& painter, int columnIndex, int slot, const DisplayDateContext& context) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    const TimeGridSectionColumn& column = m_spec.columns[columnIndex];
    const DateTimeValue start = slotStartAt(column.axis, slot, m_spec.slotMinutes);
    const DateTimeValue reference = column.referenceDate.value_or(column.axis.start);
    const QRectF cell(columnLeft(columnIndex) + 4.5, slot * kSlotPitch + 0.5, columnWidth() - 9, kSlotRowHeight - 1);
    const bool second = isSecondCalendarDate(reference, start);
    const QColor border = column.todayMarked ? colors.accentBorder : colors.border;
    // The second-date fill wins over the today fill, while the border still marks today, so both
    // facts stay visible in one cell.
    const QColor fill = second ? colors.secondDateFill : column.todayMarked ? colors.accentFill : colors.cellFill;
    // Under a pure shift the cell comes from a cached image. Scaling or rotating would resample
    // such an image, so then the cell is drawn directly.
    if (painter.worldTransform().type() <= QTransform::TxTranslate) {
        const QTransform& transform = painter.worldTransform();
        const QRectF placed = cell.translated(transform.dx(), transform.dy());
        // Put on whole pixels of the device.
        const QPointF corner(std::floor(placed.left()) - 1 - transform.dx(),
                             std::floor(placed.top()) - 1 - transform.dy());
        // The image has 1 px of room around the cell, hence the corner one pixel up and left. A
        // cell at x = 80.5 without a shift is placed at 79, and its box inside the image begins at
        // 1.5, which gives 80.5 again. The shift is taken off the corner because the painter adds
        // it.
        painter.drawImage(corner, cellImage(placed, border, fill, painter.device()->devicePixelRatioF()));
    } else {
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(cell, 8, 8);
        if (m_spec.outside) paintStripes(painter, cell, colors.outsideWorkAccent);
    }
    if (isMidnightSlot(start)) paintMidnightMarker(painter, cell.adjusted(6, 6, -6, -6), start, context);
}

// Returns the picture of an empty cell, drawn once for each distinct key. The reference points
// into m_cellImages and holds only until the cache is next cleared, so callers use it at once.
const QImage& TimeGridSection::cellImage(const QRectF& cell, const QColor& border, const QColor& fill,
                                         qreal pixelRatio) {
    const QColor stripes = CalendarSurfaceColors::fromPalette(palette()).outsideWorkAccent;
    // The cell's place within its first pixel: the same box drawn at another
    // whole pixel gives the same pixels.
    const double left = cell.left() - std::floor(cell.left());
    const double top = cell.top() - std::floor(cell.top());
    // The key has to name whatever changes the pixels, since a hit is used without further checks.
    // Theme changes need no clearing, because the colours are part of it.
    const CellImageKey key{cell.width(), cell.height(),  left,           top,       border.rgba(),
                           fill.rgba(),  stripes.rgba(), m_spec.outside, pixelRatio};
    const auto found = m_cellImages.find(key);
    if (found != m_cellImages.end()) return found->second;
    // Resizing produces new widths again and again; dropping the whole cache past 64 entries
    // bounds its memory at the price of a few cells redrawn.
    if (m_cellImages.size() > 64) m_cellImages.clear();
    // A pixel of room on each side for the antialiased border.
    const QRectF box(left + 1, top + 1, cell.width(), cell.height());
    // A cell of 139 by 77 at offset 0.5 ends at 140.5 by 78.5 with the room on its near sides.
    // Another pixel and rounding up make 142 by 80, or 284 by 160 at a pixel ratio of 2.
    QImage image(QSize(int(std::ceil(box.right() + 1) * pixelRatio), int(std::ceil(box.bottom() + 1) * pixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage has undefined pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    if (m_spec.outside) paintStripes(painter, box, stripes);
    // The painter has to finish before the image it draws on is moved into the cache.
    painter.end();
    return m_cellImages.emplace(key, std::move(image)).first->second;
}

// Draws labels, cells and then tiles for the exposed part into the picture kept by paintEvent. It
// also records in m_layerUpcomingUntil the moment at which that picture stops being right.
void TimeGridSection::paintLayer(QPainter& painter, const QRect& exposedRect, const DisplayDateContext& context,
                                 const DateTimeValue& now) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    const bool dark = CalendarThemeScheme::fromPalette(palette()).dark;
    const QRectF exposed = exposedRect;
    const qint64 nowMicros = now.microsecondsSinceEpoch();
    // Starts at the largest value: with no upcoming tile painted, time alone does not outdate the
    // picture.
    m_layerUpcomingUntil = std::numeric_limits<qint64>::max();
    // An exposed strip from y = 100 to 400 touches slots 1 to 4, as 100 / 84 and 400 / 84 round
    // down. The bounds keep strips above or below the grid from producing rows that do not exist.
    const int firstSlot = std::max(0, int(std::floor(exposed.top() / kSlotPitch)));
    const int lastSlot = std::min(m_spec.slotCount - 1, int(std::floor(exposed.bottom() / kSlotPitch)));

    const QFont labelFont = calendarPixelFont(font(), 12);
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        if (m_spec.dayRows) {
            paintDayRow(painter, slot, context);
            continue;
        }
        // The time label comes from the first column whose axis holds the slot.
        for (const TimeGridSectionColumn& column : m_spec.columns) {
            // A column without time has an axis that gives no sensible label, so the next one is
            // tried.
            if (!hasPositiveRange(column.axis)) continue;
            const DateTimeValue start = slotStartAt(column.axis, slot, m_spec.slotMinutes);
            painter.setFont(labelFont);
            painter.setPen(colors.mutedText);
            painter.drawText(QRectF(0, slot * kSlotPitch + 8, m_spec.timeColumnWidth - 4, 40),
                             Qt::AlignLeft | Qt::AlignTop,
                             calendarSlotTimeLabel(context, start, addElapsedMinutes(start, m_spec.slotMinutes)));
            break;
        }
        for (int column = 0; column < m_spec.columns.size(); ++column) paintCell(painter, column, slot, context);
    }

    for (int column = 0; column < m_spec.columns.size(); ++column) {
        const QList<CalendarEventProjection>& events = m_spec.columns[column].events;
        const QList<CalendarEventRect>& rects = m_rects[column];
        // Columns from left to right and tiles by index: this is the paint order TileCoverIndex
        // assumes. Another order would leave holes where a tile expects to be covered.
        for (int i = 0; i < rects.size(); ++i) {
            const CalendarEventRect& rect = rects[i];
            const QRectF box = tileBox(column, rect);
            // This cheap test comes first, so no region is worked out for tiles outside the strip.
            if (!drawnTileBox(box).intersects(exposed)) continue;
            // In a crowded column most of a tile lies under the tiles painted
            // after it: only the part that shows is filled.
            const QRegion shown = tileShownRegion(column, i);
            // `shown` is a copy on purpose: tileText below may call dropTileTexts, which clears
            // the list it came from.
            if (shown.isEmpty() || !shown.intersects(exposed.toAlignedRect())) continue;
            // A tile that shows its full paint area needs no clip, which saves the state changes
            // for uncovered tiles.
            const bool whole = shown.rectCount() == 1 && shown.boundingRect() == tilePaintArea(drawnTileBox(box));
            if (!whole) {
                painter.save();
                painter.setClipRegion(shown, Qt::IntersectClip);
            }
            // Nothing outside the part that shows is kept: a tall tile's
            // ends and text lines beyond it are left out.
            // The tile changes colour when its start comes.
            const qint64 start = events[rect.index].start.microsecondsSinceEpoch();
            // The nearest upcoming start wins: painted at 9:30 with tiles starting at 10:00 and
            // 11:00, the picture holds until 10:00.
            if (start > nowMicros) m_layerUpcomingUntil = std::min(m_layerUpcomingUntil, start);
            // A tile whose text lies wholly above the part painted is drawn
            // without laying the text out: none of its lines would show.
            const QRectF shownArea = exposed.intersected(QRectF(shown.boundingRect()));
            // The depth is needed before it is known whether a text will be laid out, so the
            // typesetter may have to be made here already.
            if (!m_typesetter) m_typesetter.emplace(font(), layoutDirection());
            const bool textShows = drawnTileBox(box).top() + m_typesetter->depth() >= shownArea.top();
            // A tile drawn without its text gets an empty one for this call only. Nothing is
            // stored, so a later paint higher up lays the text out.
            EventTilePainter::paintPositionedTile(painter, box, rect, eventColors(events[rect.index], dark, now),
                                                  textShows ? tileText(column, i, context) : PositionedTileText(),
                                                  shownArea, whole ? QRegion() : shown);
            if (!whole) painter.restore();
        }
    }
}

// Paints from the kept picture where it still holds and renews it otherwise, then adds what
// changes with the pointer and focus. Hovering or moving the focus therefore costs a copy and a
// few lines, not a new layout of tiles.
void TimeGridSection::paintEvent(QPaintEvent* event) {
    // The object is not used again; it acts through its lifetime, which spans the whole paint
    // because it is declared first.
    const LocalZoneHold zoneHold;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DisplayDateContext context = DisplayDateContext::current();
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    // Read once, so the validity test and the colours of the tiles refer to the same moment.
    const DateTimeValue now = m_clock();
    const QRect exposed = event->rect();
    if (m_spec.columns.isEmpty()) return;

    // Rows, cells and tiles come from the picture kept of them while it
    // still holds: the same contents, language, pixel ratio, and no tile
    // whose colour has changed with the time since.
    const qreal ratio = devicePixelRatioF();
    // A repaint of a smaller part passes the contains test and reuses the picture. Changes of
    // contents, width or theme are not tested here, since they clear m_layerKept through
    // dropLayer.
    const bool layerHolds = m_layerKept && m_layerRect.contains(exposed) && m_layerRatio == ratio && m_layerContext &&
                            m_layerContext->locale == context.locale &&
                            m_layerContext->alwaysUse24Hour == context.alwaysUse24Hour &&
                            now.microsecondsSinceEpoch() < m_layerUpcomingUntil;
    if (!layerHolds) {
        // The image is drawn over again where it can: a new one costs the
        // system fresh memory pages for every pixel. It is a view on a store
        // kept at the largest size asked for (rounded up, so that a window a
        // little taller or a strip scrolled into view reuses it).
        const QSize pixels = exposed.size() * ratio;
        if (pixels.width() > m_layerStore.width() || pixels.height() > m_layerStore.height()) {
            const auto roundUp = [](int value, int step) { return (value + step - 1) / step * step; };
            // Each side takes the larger of the old and the new need, so growing in one direction
            // does not shrink the other. Rounded up, 1112 by 700 pixels become a store of 1152 by
            // 768.
            m_layerStore = QImage(roundUp(std::max(pixels.width(), m_layerStore.width()), 64),
                                  roundUp(std::max(pixels.height(), m_layerStore.height()), 256),
                                  QImage::Format_ARGB32_Premultiplied);
        }
        // m_layer does not own its pixels. After the store has been replaced the old view would
        // point at released memory, so the addresses are compared as well as the sizes.
        if (m_layer.size() != pixels || m_layer.constBits() != m_layerStore.constBits())
            m_layer = QImage(m_layerStore.bits(), pixels.width(), pixels.height(), m_layerStore.bytesPerLine(),
                             QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(ratio);
        // The store still holds the picture drawn before, which would show through between the
        // cells.
        m_layer.fill(Qt::transparent);
        m_layerKept = true;
        m_layerRect = exposed;
        m_layerRatio = ratio;
        m_layerContext = context;
        QPainter layerPainter(&m_layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        // A painter on an image does not take font and direction from the widget, unlike one
        // opened on the widget itself.
        layerPainter.setFont(font());
        layerPainter.setLayoutDirection(layoutDirection());
        // Section coordinates stay in use while drawing; the shift puts the exposed corner on the
        // image's first pixel.
        layerPainter.translate(-exposed.topLeft());
        paintLayer(layerPainter, exposed, context, now);
    }
    // The source rectangle is in image pixels. With a picture starting at y = 200, an exposed
    // strip at 260 and a ratio of 2, copying starts at pixel row 120.
    painter.drawImage(
        QRectF(exposed), m_layer,
        QRectF(QPointF(exposed.topLeft() - m_layerRect.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));

    // Buttons stay out of the kept picture, because their hover circle changes with the pointer.
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QRectF box = m_buttons[i].box;
        if (!box.intersects(exposed)) continue;
        const bool hovered = m_hovered == Target{Target::Button, m_buttons[i].column, i};
        if (hovered) {
            painter.setPen(Qt::NoPen);
            QColor hover = colors.mutedText;
            hover.setAlphaF(0.14f);
            painter.setBrush(hover);
            painter.drawEllipse(box);
        }
        painter.setPen(QPen(colors.mutedText, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = box.center();
        painter.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
    }

    // Drawn last, so neither tiles nor buttons cover the ring.
    if (hasFocus() && m_focused.kind != Target::None) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(targetBox(m_focused).adjusted(-2, -2, 2, 2), 6, 6);
    }
}

TimeGridSection::Target TimeGridSection::targetAt(const QPointF& point) const {
    // Buttons are painted over the tiles, so they are also hit first.
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].box.contains(point)) return {Target::Button, m_buttons[i].column, i};
    // Later tiles are painted over earlier ones, so the last hit wins.
    for (int column = int(m_rects.size()) - 1; column >= 0; --column)
        for (int i = int(m_rects[column].size()) - 1; i >= 0; --i)
            if (drawnTileBox(tileBox(column, m_rects[column][i])).contains(point)) return {Target::Tile, column, i};
    return {};
}

// The target's indices must belong to the current contents. A target of kind None gives an empty
// rectangle.
QRectF TimeGridSection::targetBox(const Target& target) const {
    if (target.kind == Target::Button) return m_buttons[target.index].box;
    if (target.kind == Target::Tile) return drawnTileBox(tileBox(target.column, m_rects[target.column][target.index]));
    return {};
}

QList<TimeGridSection::Target> TimeGridSection::focusOrder() const {
    QList<Target> order;
    for (int column = 0; column < m_spec.columns.size(); ++column) {
        QList<Target> inColumn;
        for (int i = 0; i < m_rects[column].size(); ++i) inColumn.append({Target::Tile, column, i});
        for (int i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i].column == column) inColumn.append({Target::Button, column, i});
        // Within a column the order is from top to bottom, then left to right. A tile from the
        // start of slot 0 has its top at 6, that slot's button at 50 and a tile of slot 1 at 90,
        // so they follow in this order. Equal places keep tiles before buttons.
        std::stable_sort(inColumn.begin(), inColumn.end(), [this](const Target& a, const Target& b) {
            const QRectF x = targetBox(a);
            const QRectF y = targetBox(b);
            return x.top() != y.top() ? x.top() < y.top() : x.left() < y.left();
        });
        order += inColumn;
    }
    return order;
}

// Mouse and keyboard both end here. A target of kind None does nothing, so callers need not check
// for it.
void TimeGridSection::activate(const Target& target) {
    if (target.kind == Target::Tile) {
        const CalendarEventProjection& event =
            m_spec.columns[target.column].events[m_rects[target.column][target.index].index];
        if (onRecordTap) onRecordTap(event.entityKey, event.recordId);
    } else if (target.kind == Target::Button) {
        const CreateButtonPlace& place = m_buttons[target.index];
        if (onCreateAt) onCreateAt(place.slotStart, place.resourceId);
    }
}

void TimeGridSection::moveFocusRing(int key) {
    const QList<Target> order = focusOrder();
    if (order.isEmpty()) return;
    const qsizetype at = order.indexOf(m_focused);
    // When nothing is focused yet, the first arrow key only places the ring on the first target,
    // whichever arrow it was.
    if (at < 0) {
        m_focused = order.first();
    } else if (key == Qt::Key_Down || key == Qt::Key_Up) {
        const qsizetype next = at + (key == Qt::Key_Down ? 1 : -1);
        // Up and down stop at the ends of the column, although the order continues into the next
        // one.
        if (next >= 0 && next < order.size() && order[next].column == m_focused.column) m_focused = order[next];
    } else {
        // Left and right: the target of the next column nearest in height.
        const int column = m_focused.column + (key == Qt::Key_Right ? 1 : -1);
        const double y = targetBox(m_focused).center().y();
        std::optional<Target> best;
        for (const Target& target : order) {
            if (target.column != column) continue;
            // Heights are compared by the centres of the boxes. The strict comparison keeps the
            // earlier target in the order when two are equally far away.
            if (!best || std::abs(targetBox(target).center().y() - y) < std::abs(targetBox(*best).center().y() - y))
                best = target;
        }
        // A neighbouring column that is missing or has no targets leaves the ring where it is;
        // columns beyond it are not searched.
        if (best) m_focused = *best;
    }
    update();
}

// Used for both hovering and long presses, which differ only in the duration passed on. Buttons
// are ignored here, as event() gives them their own tooltip.
void TimeGridSection::showTooltipFor(const Target& target, int durationMs) {
    if (target.kind != Target::Tile) return;
    const CalendarEventProjection& event =
        m_spec.columns[target.column].events[m_rects[target.column][target.index].index];
    const QStringList lines = eventTooltipLines(DisplayDateContext::current(), event, QString());
    if (lines.isEmpty()) return;
    // Made on first use with the section as its parent, which deletes it.
    if (!m_tooltip) m_tooltip = new EventHoverTooltip(this);
    m_tooltip->showLines(this, targetBox(target).toAlignedRect(), lines, durationMs);
}

void TimeGridSection::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = targetAt(event->position());
    m_longPressShown = false;
    // Only tiles have a long press; a held button simply waits for the release.
    if (m_pressed.kind == Target::Tile) m_longPressTimer.start();
}

void TimeGridSection::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_longPressTimer.stop();
    const Target released = targetAt(event->position());
    // The press is cleared before the callback runs, so it does not remain if the callback
    // replaces the contents.
    const Target pressed = std::exchange(m_pressed, Target{});
    // A tap counts only if press and release meet the same target. Two hits on empty ground are
    // equal too: they take the focus ring away and activate nothing.
    if (released == pressed && !m_longPressShown) {
        m_focused = released;
        activate(released);
    }
}

void TimeGridSection::mouseMoveEvent(QMouseEvent* event) {
    const Target hovered = targetAt(event->position());
    // Movement within one target changes nothing, so it neither restarts the hover delay nor
    // repaints.
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    // Dragging off the pressed tile ends the long press for good; coming back does not start it
    // again.
    if (m_pressed.kind != Target::None && hovered != m_pressed) m_longPressTimer.stop();
    // A tooltip from a long press stays up for its own duration, despite small movements of the
    // pointer.
    if (m_tooltip && !m_longPressShown) m_tooltip->hide();
    // Starting a running timer begins its delay afresh, so each newly entered tile waits the full
    // time.
    if (hovered.kind == Target::Tile)
        m_hoverTimer.start();
    else
        m_hoverTimer.stop();
    setCursor(hovered.kind == Target::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void TimeGridSection::leaveEvent(QEvent* event) {
    // No further move event comes from outside, so the hover state has to be cleared here or a
    // button would keep its circle.
    m_hovered = {};
    m_hoverTimer.stop();
    if (m_tooltip && !m_longPressShown) m_tooltip->hide();
    update();
    QWidget::leaveEvent(event);
}

void TimeGridSection::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    // The arrows are consumed here even when the ring cannot move, so they do not scroll the
    // surrounding area.
    case Qt::Key_Right: moveFocusRing(event->key()); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activate(m_focused); return;
    default: QWidget::keyPressEvent(event);
    }
}

void TimeGridSection::focusInEvent(QFocusEvent* event) {
    // After new contents the focus target is empty, so the ring starts at the first target.
    // Otherwise it returns to where it was.
    if (m_focused.kind == Target::None) {
        const QList<Target> order = focusOrder();
        if (!order.isEmpty()) m_focused = order.first();
    }
    update();
    QWidget::focusInEvent(event);
}

void TimeGridSection::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

bool TimeGridSection::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Target target = targetAt(help->pos());
        // Tiles show their own tooltip through the hover timer, so the system one is used for
        // buttons alone and hidden elsewhere.
        if (target.kind == Target::Button)
            QToolTip::showText(help->globalPos(), CalendarGridTexts::createRecord(), this,
                               targetBox(target).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::LocaleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Texts depend on language, font and direction, and the picture on colours as well, so
        // both go. The cell images may stay, since their key contains the colours.
        dropTileTexts();
        dropLayer();
        update();
        break;
    default: break;
    }
    return QWidget::event(event);
}
