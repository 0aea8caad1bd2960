#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/time_grid_section.h"

#include <QWidget>

#include <functional>
#include <optional>

class OutsideWorkToggleRow;
class QScrollArea;
class QVBoxLayout;
class TimeGridHeader;

// An outside-working-time section as a grid shows it: absent when none of
// its columns has time, else a toggle row with the count and, when opened,
// its own grid section.
struct OutsideSectionSpec {
    bool present = false;
    QString title;
    int count = 0;
    bool expanded = false;
    TimeGridSectionSpec grid;
};

// The frame the day, week and resource-day grids share: an optional header
// that stays at the top, then the section before the operational day (its
// grid above its toggle row), the main grid, and the section after (toggle
// row first); all of it scrolls vertically below the header, and the whole
// scrolls sideways when the columns do not fit.
class TimeGridFrame : public QWidget {
public:
    explicit TimeGridFrame(bool hasHeader, QWidget* parent = nullptr);

    std::function<void(bool expanded)> onToggleBefore;
    std::function<void(bool expanded)> onToggleAfter;
    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;
    std::function<void(const CalendarViewMeta* view, const DateTimeValue& start,
                       const std::optional<SqlValue>& resourceId)>
        onCreateAt;

    // The current moment for event colours and today, read at each build.
    void setClock(std::function<DateTimeValue()> clock);

    // The parts, for tests and renders.
    TimeGridSection* mainSection() const { return m_main; }
    TimeGridSection* beforeSection() const { return m_before; }
    TimeGridSection* afterSection() const { return m_after; }
    OutsideWorkToggleRow* beforeToggle() const { return m_beforeToggle; }
    OutsideWorkToggleRow* afterToggle() const { return m_afterToggle; }
    TimeGridHeader* header() const { return m_header; }
    QScrollArea* horizontalArea() const { return m_outer; }
    // The column width in use.
    double columnWidth() const { return m_columnWidth; }

protected:
    // Builds the sections from the grid's inputs; called on data, language
    // and theme changes, never per paint.
    virtual void rebuild() = 0;
    // The width of each column for `availableWidth`, and the number of
    // columns (0 for the day grid, whose one column fills the width).
    virtual double columnWidthFor(double availableWidth) const = 0;
    virtual int columnCount() const = 0;
    virtual double timeColumnWidth() const = 0;

    void applySections(const OutsideSectionSpec& before, TimeGridSectionSpec main, const OutsideSectionSpec& after);
    const CalendarViewMeta* view() const { return m_view ? &*m_view : nullptr; }
    // Keeps the inputs every grid has and builds the sections from them.
    void setInputs(QList<CalendarEventProjection> events, std::optional<CalendarViewMeta> view, bool beforeExpanded,
                   bool afterExpanded);
    const QList<CalendarEventProjection>& events() const { return m_events; }
    bool beforeExpanded() const { return m_beforeExpanded; }
    bool afterExpanded() const { return m_afterExpanded; }
    DateTimeValue now() const { return m_clock(); }

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyWidths();
    void wireSection(TimeGridSection* section);

    std::optional<CalendarViewMeta> m_view;
    QList<CalendarEventProjection> m_events;
    bool m_beforeExpanded = false;
    bool m_afterExpanded = false;
    std::function<DateTimeValue()> m_clock;
    double m_columnWidth = 148;
    QScrollArea* m_outer;
    QWidget* m_content;
    TimeGridHeader* m_header = nullptr;
    QScrollArea* m_vertical;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    TimeGridSection* m_before;
    OutsideWorkToggleRow* m_beforeToggle;
    TimeGridSection* m_main;
    OutsideWorkToggleRow* m_afterToggle;
    QWidget* m_afterHolder;
    TimeGridSection* m_after;
};
