/*
 * Splits one day into the time before, during and after work and gives all three sections the same
 * resource columns. setData stores the day and resources and passes the rest to the base class;
 * rebuild reads everything back, works out the columns once and hands the finished sections to
 * applySections. Because the header titles come from the same column list, titles and sections
 * line up.
 */
#include "presentation/widgets/calendar/resource_day_grid.h"

#include "core/utils/local_zone_hold.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/time_grid_header.h"

#include <algorithm>

namespace {

// A section of the grid over `range`: one column per resource column with
// the events that belong to it and overlap the range.
TimeGridSectionSpec resourceSection(const QList<ResourceGridColumn>& columns, const CalendarTimeRange& range,
                                    const std::optional<DateTimeValue>& reference,
                                    const QList<CalendarEventProjection>& events, qint64 slotMinutes, bool hasView,
                                    bool outside) {
    // An event that crosses the edge between two ranges overlaps both, so it is listed in both
    // sections.
    TimeGridSectionSpec spec;
    spec.timeColumnWidth = ResourceDayGrid::kTimeColumnWidth;
    spec.slotCount = slotCountForRange(range, slotMinutes);
    spec.slotMinutes = slotMinutes;
    spec.outside = outside;
    spec.hasView = hasView;
    for (const ResourceGridColumn& column : columns) {
        TimeGridSectionColumn section{range, reference, false, column.resourceId, {}};
        for (const CalendarEventProjection& event : events)
            if (eventOverlaps(event, range) && eventBelongsToResourceColumn(event, column))
                section.events.append(event);
        spec.columns.append(std::move(section));
    }
    return spec;
}

OutsideSectionSpec outsideSection(const QString& title, TimeGridSectionSpec grid, bool present, bool expanded) {
    OutsideSectionSpec section;
    section.present = present;
    section.title = title;
    section.expanded = expanded;
    // Counted before the grid is moved away below. The sum is over columns, so an event listed in
    // two columns, as when two resources share an id, counts twice.
    for (const TimeGridSectionColumn& column : grid.columns) section.count += int(column.events.size());
    section.grid = std::move(grid);
    return section;
}

}  // namespace

ResourceDayGrid::ResourceDayGrid(QWidget* parent) : TimeGridFrame(true, parent) {}

double ResourceDayGrid::resourceColumnWidth(double availableWidth, int columns) {
    // For 1000 px and 4 columns, `a` is 960 and each column gets 884 / 4 = 221; with 6 columns the
    // result of about 147.3 is raised to 148. Zero columns count as one.
    const double a = std::max(availableWidth - 40, 76.0);
    return std::clamp((a - 76) / std::max(columns, 1), 148.0, 240.0);
}

void ResourceDayGrid::setData(const DateTimeValue& day, QList<CalendarEventProjection> events,
                              std::optional<CalendarViewMeta> view, QList<CalendarResourceProjection> resources,
                              bool beforeExpanded, bool afterExpanded) {
    // Day and resources are set before setInputs, so they are already in place if that call leads
    // to a rebuild.
    m_day = day;
    m_resources = std::move(resources);
    setInputs(std::move(events), std::move(view), beforeExpanded, afterExpanded);
}

void ResourceDayGrid::rebuild() {
    // Every date below is turned with one reading of the local zone.
    const LocalZoneHold zoneHold;
    const qint64 slotMinutes = resolvedSlotMinutes(view());
    const bool hasView = view() != nullptr;
    const CalendarTimeRange axis = timeRangeForDay(m_day, view());
    // Must come before the header and sections are filled, since columnCount and columnWidthFor
    // read m_columns.
    m_columns = resourceGridColumns(m_resources, events(), axis, CalendarGridTexts::unassigned());
    QStringList titles;
    for (const ResourceGridColumn& column : m_columns) titles.append(column.title);
    header()->setColumns(titles, -1, 2);

    const CalendarTimeRange before = beforeWorkRange(axis);
    const CalendarTimeRange after = afterWorkRange(axis);
    // The outer sections are built even when their range is empty; hasPositiveRange then marks
    // them as not present. They carry the start of the working axis as reference, the middle
    // section none.
    applySections(outsideSection(CalendarGridTexts::before(),
                                 resourceSection(m_columns, before, axis.start, events(), slotMinutes, hasView, true),
                                 hasPositiveRange(before), beforeExpanded()),
                  resourceSection(m_columns, axis, std::nullopt, events(), slotMinutes, hasView, false),
                  outsideSection(CalendarGridTexts::after(),
                                 resourceSection(m_columns, after, axis.start, events(), slotMinutes, hasView, true),
                                 hasPositiveRange(after), afterExpanded()));
}
