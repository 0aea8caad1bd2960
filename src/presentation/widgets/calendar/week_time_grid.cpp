/*
 * Turns a week's events and a view into three time-grid sections: the operational hours of seven
 * days, and the hours before and after them. setData stores the week start and hands the rest to
 * the base frame; rebuild reads events, view and expansion flags back through accessors. It
 * derives one axis per day, queries the events of all ranges in a single call and cuts the result
 * into sections by position, so the order in which ranges are appended decides where an event
 * lands.
 */
#include "presentation/widgets/calendar/week_time_grid.h"

#include "core/utils/local_zone_hold.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/time_grid_header.h"

#include <algorithm>

namespace {

// The section before or after the operational days of the week.
OutsideSectionSpec weekSection(const QString& title, const QList<CalendarTimeRange>& ranges,
                               const QList<DateTimeValue>& references, QList<QList<CalendarEventProjection>> events,
                               qint64 slotMinutes, bool hasView, const QList<bool>& today, bool expanded) {
    OutsideSectionSpec section;
    section.title = title;
    section.expanded = expanded;
    section.grid.timeColumnWidth = WeekTimeGrid::kTimeColumnWidth;
    section.grid.slotMinutes = slotMinutes;
    section.grid.outside = true;
    section.grid.hasView = hasView;
    // ranges, references, today and events are parallel lists indexed by day, so the other three
    // need at least as many entries as ranges. One day with a positive range is enough to make the
    // section present.
    for (int i = 0; i < ranges.size(); ++i) {
        section.present = section.present || hasPositiveRange(ranges[i]);
        TimeGridSectionColumn column{ranges[i], references[i], today[i], std::nullopt, std::move(events[i])};
        // Counted before column is moved into the list below, which takes its events along.
        section.count += int(column.events.size());
        // The day needing the most slots sets the height shared by all columns.
        section.grid.slotCount = std::max(section.grid.slotCount, slotCountForRange(ranges[i], slotMinutes));
        section.grid.columns.append(std::move(column));
    }
    return section;
}

}  // namespace

WeekTimeGrid::WeekTimeGrid(QWidget* parent) : TimeGridFrame(true, parent) {
    header()->onOpenColumn = [this](int column) {
        // The dates are computed at click time, so the handler follows the week set last.
        const QList<DateTimeValue> dates = days();
        if (onOpenDay && column >= 0 && column < dates.size()) onOpenDay(dates[column]);
    };
}

double WeekTimeGrid::weekColumnWidth(double availableWidth) {
    // A width of 1500 gives a = 1460 and 1384 / 7, about 197.7; 1000 gives about 126.3, raised to
    // 148; 1800 gives about 240.6, cut to 220.
    const double a = std::max(availableWidth - 40, 76.0);
    return std::clamp((a - 76) / 7, 148.0, 220.0);
}

void WeekTimeGrid::setData(const DateTimeValue& weekStart, QList<CalendarEventProjection> events,
                           std::optional<CalendarViewMeta> view, bool beforeExpanded, bool afterExpanded) {
    // Stored before setInputs, so whatever that call sets off already sees the new week.
    m_weekStart = weekStart;
    setInputs(std::move(events), std::move(view), beforeExpanded, afterExpanded);
}

QList<DateTimeValue> WeekTimeGrid::days() const {
    QList<DateTimeValue> dates;
    const DateTimeValue first = startOfCalendarDate(m_weekStart);
    for (int i = 0; i < 7; ++i) dates.append(addCalendarDays(first, i));
    return dates;
}

void WeekTimeGrid::rebuild() {
    // Every date below is turned with one reading of the local zone.
    const LocalZoneHold zoneHold;
    const qint64 slotMinutes = resolvedSlotMinutes(view());
    const bool hasView = view() != nullptr;
    const DateTimeValue current = now();
    QList<CalendarTimeRange> axes;
    QList<bool> today;
    QStringList labels;
    int todayColumn = -1;
    const DisplayDateContext context = DisplayDateContext::current();
    for (const DateTimeValue& day : days()) {
        axes.append(timeRangeForDay(day, view()));
        today.append(isTodayDate(day, current));
        // Stays -1 when no day of the week is today.
        if (today.last()) todayColumn = int(today.size()) - 1;
        labels.append(operationalDayDateLabel(context, axes.last().start, axes.last().end));
    }
    header()->setColumns(labels, todayColumn, 1);

    // The events of every column of the three sections in one pass.
    QList<CalendarTimeRange> ranges = axes;
    QList<DateTimeValue> references;
    for (const CalendarTimeRange& axis : std::as_const(axes)) {
        // ranges starts as a copy of the seven axes, so the before ranges take indexes 7 to 13 and
        // the after ranges 14 to 20.
        ranges.append(beforeWorkRange(axis));
        references.append(axis.start);
    }
    for (const CalendarTimeRange& axis : std::as_const(axes)) ranges.append(afterWorkRange(axis));
    QList<QList<CalendarEventProjection>> inRanges = eventsForRanges(events(), ranges);
    const qsizetype dayCount = axes.size();
    auto sectionEvents = [&](int section) {
        // Moves the lists out, so each section may be taken only once; section 1 covers indexes 7
        // to 13.
        return QList<QList<CalendarEventProjection>>(std::make_move_iterator(inRanges.begin() + section * dayCount),
                                                     std::make_move_iterator(inRanges.begin() + (section + 1) * dayCount));
    };

    TimeGridSectionSpec main;
    main.timeColumnWidth = kTimeColumnWidth;
    // days() yields seven dates, so first() has an element; its slot count serves the whole main
    // section.
    main.slotCount = slotCountForRange(axes.first(), slotMinutes);
    main.slotMinutes = slotMinutes;
    main.hasView = hasView;
    for (int i = 0; i < axes.size(); ++i)
        main.columns.append({axes[i], std::nullopt, today[i], std::nullopt, std::move(inRanges[i])});
    applySections(weekSection(CalendarGridTexts::before(), ranges.mid(dayCount, dayCount), references, sectionEvents(1),
                              slotMinutes, hasView, today, beforeExpanded()),
                  std::move(main),
                  weekSection(CalendarGridTexts::after(), ranges.mid(2 * dayCount, dayCount), references,
                              sectionEvents(2), slotMinutes, hasView, today, afterExpanded()));
}
