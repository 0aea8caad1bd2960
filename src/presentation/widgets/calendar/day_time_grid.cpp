/*
 * Turns one day's events into the three sections of a day grid: the working axis and the ranges
 * before and after it. setData stores the inputs; rebuild derives the axis from the day and the
 * view, cuts the events to each range and hands the sections to applySections. All three use the
 * same slot length.
 */
#include "presentation/widgets/calendar/day_time_grid.h"

#include "core/utils/local_zone_hold.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QScrollArea>

namespace {

// An outside section of the day grid over `range`, the operational day
// starting at `reference`.
OutsideSectionSpec daySection(const QString& title, const CalendarTimeRange& range, const DateTimeValue& reference,
                              const QList<CalendarEventProjection>& events, qint64 slotMinutes, bool hasView,
                              bool expanded) {
    OutsideSectionSpec section;
    section.present = hasPositiveRange(range);
    section.title = title;
    section.expanded = expanded;
    // An empty range keeps only its title and expanded state; no events are filtered and the grid
    // stays at its defaults.
    if (!section.present) return section;
    TimeGridSectionColumn column{range, reference, false, std::nullopt, eventsForRange(events, range.start, range.end)};
    section.count = int(column.events.size());
    section.grid.dayRows = true;
    section.grid.timeColumnWidth = DayTimeGrid::kTimeColumnWidth;
    section.grid.slotCount = slotCountForRange(range, slotMinutes);
    section.grid.slotMinutes = slotMinutes;
    section.grid.outside = true;
    section.grid.hasView = hasView;
    section.grid.columns = {column};
    return section;
}

}  // namespace

DayTimeGrid::DayTimeGrid(QWidget* parent) : TimeGridFrame(false, parent) {
    // columnWidthFor has a lower limit, so the content can be wider than a narrow view and must
    // then scroll.
    horizontalArea()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void DayTimeGrid::setData(const DateTimeValue& day, QList<CalendarEventProjection> events,
                          std::optional<CalendarViewMeta> view, bool beforeExpanded, bool afterExpanded) {
    // Stored before setInputs, so that a rebuild started from there would already read the new
    // day.
    m_day = day;
    setInputs(std::move(events), std::move(view), beforeExpanded, afterExpanded);
}

void DayTimeGrid::rebuild() {
    // Every date below is turned with one reading of the local zone.
    const LocalZoneHold zoneHold;
    const qint64 slotMinutes = resolvedSlotMinutes(view());
    const CalendarTimeRange axis = timeRangeForDay(m_day, view());
    // view() may be null; the sections carry that as a flag.
    const bool hasView = view() != nullptr;
    TimeGridSectionSpec main;
    main.dayRows = true;
    main.timeColumnWidth = kTimeColumnWidth;
    main.slotCount = slotCountForRange(axis, slotMinutes);
    main.slotMinutes = slotMinutes;
    main.hasView = hasView;
    main.columns = {{axis, std::nullopt, false, std::nullopt, eventsForRange(events(), axis.start, axis.end)}};
    applySections(daySection(CalendarGridTexts::beforeWorkday(), beforeWorkRange(axis), axis.start, events(),
                             slotMinutes, hasView, beforeExpanded()),
                  std::move(main),
                  daySection(CalendarGridTexts::afterWorkday(), afterWorkRange(axis), axis.start, events(), slotMinutes,
                             hasView, afterExpanded()));
}

double DayTimeGrid::columnWidthFor(double availableWidth) const {
    // Takes 24 px off, keeps at least 240 and subtracts the time column of 118: 600 gives 458,
    // while 200 gives 122. The limit of 80 would take over only with a time column wider than 160.
    return std::max(std::max(availableWidth - 24, 240.0) - kTimeColumnWidth, 80.0);
}
