#include "presentation/widgets/calendar/week_time_grid.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/time_grid_header.h"

#include <algorithm>

namespace {

// The section before or after the operational days of the week.
OutsideSectionSpec weekSection(const QString& title, const QList<CalendarTimeRange>& axes, bool isBefore,
                               const QList<CalendarEventProjection>& events, qint64 slotMinutes, bool hasView,
                               const QList<bool>& today, bool expanded) {
    OutsideSectionSpec section;
    section.title = title;
    section.expanded = expanded;
    section.grid.timeColumnWidth = WeekTimeGrid::kTimeColumnWidth;
    section.grid.slotMinutes = slotMinutes;
    section.grid.outside = true;
    section.grid.hasView = hasView;
    for (int i = 0; i < axes.size(); ++i) {
        const CalendarTimeRange range = isBefore ? beforeWorkRange(axes[i]) : afterWorkRange(axes[i]);
        section.present = section.present || hasPositiveRange(range);
        TimeGridSectionColumn column{range, axes[i].start, today[i], std::nullopt,
                                     eventsForRange(events, range.start, range.end)};
        section.count += int(column.events.size());
        section.grid.slotCount = std::max(section.grid.slotCount, slotCountForRange(range, slotMinutes));
        section.grid.columns.append(std::move(column));
    }
    return section;
}

}  // namespace

WeekTimeGrid::WeekTimeGrid(QWidget* parent) : TimeGridFrame(true, parent) {
    header()->onOpenColumn = [this](int column) {
        const QList<DateTimeValue> dates = days();
        if (onOpenDay && column >= 0 && column < dates.size()) onOpenDay(dates[column]);
    };
}

double WeekTimeGrid::weekColumnWidth(double availableWidth) {
    const double a = std::max(availableWidth - 40, 76.0);
    return std::clamp((a - 76) / 7, 148.0, 220.0);
}

void WeekTimeGrid::setData(const DateTimeValue& weekStart, QList<CalendarEventProjection> events,
                           std::optional<CalendarViewMeta> view, bool beforeExpanded, bool afterExpanded) {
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
        if (today.last()) todayColumn = int(today.size()) - 1;
        labels.append(operationalDayDateLabel(context, axes.last().start, axes.last().end));
    }
    header()->setColumns(labels, todayColumn, 1);

    TimeGridSectionSpec main;
    main.timeColumnWidth = kTimeColumnWidth;
    main.slotCount = slotCountForRange(axes.first(), slotMinutes);
    main.slotMinutes = slotMinutes;
    main.hasView = hasView;
    for (int i = 0; i < axes.size(); ++i)
        main.columns.append(
            {axes[i], std::nullopt, today[i], std::nullopt, eventsForRange(events(), axes[i].start, axes[i].end)});
    applySections(
        weekSection(CalendarGridTexts::before(), axes, true, events(), slotMinutes, hasView, today, beforeExpanded()),
        std::move(main),
        weekSection(CalendarGridTexts::after(), axes, false, events(), slotMinutes, hasView, today, afterExpanded()));
}
