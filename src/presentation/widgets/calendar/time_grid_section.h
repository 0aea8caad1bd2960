#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "application/calendar/calendar_periods.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"
#include "presentation/widgets/calendar/positioned_tile_text.h"
#include "presentation/widgets/calendar/tile_cover_index.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class EventHoverTooltip;

// One column of a time grid section: its axis and the events on it.
struct TimeGridSectionColumn {
    CalendarTimeRange axis;
    // Slots on another calendar date than this get the second-date fill;
    // none: the axis start.
    std::optional<DateTimeValue> referenceDate;
    // The column's cells wear today's colours.
    bool todayMarked = false;
    // Handed to onCreateAt by the column's "+" buttons.
    std::optional<SqlValue> resourceId;
    // The events that overlap the axis, in load order.
    QList<CalendarEventProjection> events;
};

// What a section shows: its columns and their slots.
struct TimeGridSectionSpec {
    // The day grid's rows: one box across the whole width per slot, with
    // the slot's times and "No events"; else a time column with one cell per
    // column and slot.
    bool dayRows = false;
    double timeColumnWidth = 76;
    // The width of each column; for day rows the width less the time column.
    double columnWidth = 148;
    int slotCount = 0;
    qint64 slotMinutes = TimeGridGeometry::kDefaultSlotMinutes;
    // The section lies outside the operational day: its cells are striped.
    bool outside = false;
    // Without a view there are no "+" buttons.
    bool hasView = false;
    QList<TimeGridSectionColumn> columns;
};

// One grid section (the main grid or an opened outside-working-time section)
// painted by a single widget: slot rows or cells, event tiles, midnight
// markers, stripes and "+" buttons, with clicks, hover, tooltips and the
// keyboard handled by hit-testing. The events are laid out when the
// section's contents are set, not when it paints; a tile's text is laid out
// when the tile is first painted and kept until the contents, the column
// width, the language, the font or the theme change.
class TimeGridSection : public QWidget {
public:
    explicit TimeGridSection(QWidget* parent = nullptr);
    ~TimeGridSection() override;

    void setSpec(TimeGridSectionSpec spec);
    const TimeGridSectionSpec& spec() const { return m_spec; }
    // The column width of a section with columns (day rows take theirs from
    // the widget's width).
    void setColumnWidth(double width);

    // The current moment, read at each paint for the event colours and today.
    void setClock(std::function<DateTimeValue()> clock);

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;
    std::function<void(const DateTimeValue& slotStart, const std::optional<SqlValue>& resourceId)> onCreateAt;

    double columnWidth() const;
    double columnLeft(int column) const;
    // The laid-out events of a column.
    const QList<CalendarEventRect>& columnRects(int column) const { return m_rects[column]; }
    // Where a column's tile lies, before its minimum size.
    QRectF tileBox(int column, const CalendarEventRect& rect) const;
    const QList<CreateButtonPlace>& createButtons() const { return m_buttons; }
    // The lines of the tooltip shown now (empty when none shows).
    QStringList shownTooltipLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A tile or a "+" button the pointer or the focus ring can be on.
    struct Target {
        enum Kind { None, Tile, Button } kind = None;
        int column = -1;
        int index = -1;  // into m_rects[column] or m_buttons
        bool operator==(const Target&) const = default;
    };
    Target targetAt(const QPointF& point) const;
    QRectF targetBox(const Target& target) const;
    QList<Target> focusOrder() const;
    void activate(const Target& target);
    void moveFocusRing(int key);
    void showTooltipFor(const Target& target, int durationMs);
    void rebuildButtons();

    // The text of a tile, laid out on first use.
    const PositionedTileText& tileText(int column, int index, const DisplayDateContext& context);
    void dropTileTexts();
    // The part of a tile that the tiles painted after it leave showing.
    const QRegion& tileShownRegion(int column, int index);

    // A cell's rounded box (and stripes) as drawn at `cell`, from an image
    // kept per size, place within the pixel, colours and pixel ratio: a
    // section paints the same few cells many times over.
    const QImage& cellImage(const QRectF& cell, const QColor& border, const QColor& fill, qreal pixelRatio);
    // The rows or cells, their labels and the tiles over `exposed`: all a
    // paint shows but the "+" buttons and the focus ring.
    void paintLayer(QPainter& painter, const QRect& exposed, const DisplayDateContext& context,
                    const DateTimeValue& now);
    void dropLayer();
    void paintDayRow(QPainter& painter, int slot, const DisplayDateContext& context);
    void paintCell(QPainter& painter, int column, int slot, const DisplayDateContext& context);
    void paintMidnightMarker(QPainter& painter, const QRectF& area, const DateTimeValue& time,
                             const DisplayDateContext& context);

    struct CellImageKey {
        double width;
        double height;
        double left;
        double top;
        QRgb border;
        QRgb fill;
        QRgb stripes;
        bool outside;
        qreal pixelRatio;
        auto operator<=>(const CellImageKey&) const = default;
    };
    std::map<CellImageKey, QImage> m_cellImages;
    // The pixels m_layer is a view on.
    QImage m_layerStore;
    // What paintLayer drew last, over m_layerRect, kept for repaints that
    // change none of it (hover, focus, a tooltip closing, the window
    // uncovered); dropped with any change of contents, size or look.
    QImage m_layer;
    bool m_layerKept = false;
    QRect m_layerRect;
    qreal m_layerRatio = 1;
    std::optional<DisplayDateContext> m_layerContext;
    // The first start after the moment it was drawn at among its tiles:
    // that tile's colour changes then.
    qint64 m_layerUpcomingUntil = 0;

    TimeGridSectionSpec m_spec;
    QList<QList<CalendarEventRect>> m_rects;
    QList<CreateButtonPlace> m_buttons;
    // By column and laid-out event, as m_rects; empty until painted.
    QList<QList<std::optional<PositionedTileText>>> m_tileTexts;
    // The drawn tile boxes by column, as m_rects, and the part of each tile
    // that shows; empty until painted, and dropped with the texts.
    TileCoverIndex m_drawnTileBoxes;
    QList<QList<std::optional<QRegion>>> m_tileShownRegions;
    // What lays the tiles' texts out in the widget's font and direction,
    // made on first use; dropped with the texts.
    std::optional<PositionedTileText::Typesetter> m_typesetter;
    // The date and time form the kept texts were laid out in.
    std::optional<DisplayDateContext> m_tileTextContext;
    // The texts, tiles and events of the contents before the last setSpec,
    // for the tiles that come back unchanged.
    struct CarriedTileTexts {
        QList<QList<std::optional<PositionedTileText>>> texts;
        QList<QList<CalendarEventRect>> rects;
        QList<QList<CalendarEventProjection>> events;
        double columnWidth = 0;
        double timeColumnWidth = 0;
        std::optional<DisplayDateContext> context;
        // The tile boxes then and the parts of them found to show.
        TileCoverIndex cover;
        QList<QList<std::optional<QRegion>>> shownRegions;
    };
    std::optional<CarriedTileTexts> m_carriedTexts;
    // Some text of the present contents is laid out (or carried over).
    bool m_tileTextsMade = false;
    std::function<DateTimeValue()> m_clock;
    Target m_hovered;
    Target m_pressed;
    Target m_focused;
    QTimer m_hoverTimer;
    QTimer m_longPressTimer;
    bool m_longPressShown = false;
    EventHoverTooltip* m_tooltip = nullptr;
};
