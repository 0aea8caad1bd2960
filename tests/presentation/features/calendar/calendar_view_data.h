/*
 * Makes calendar load results by hand, without a database or a controller: two builders make an
 * event and a view, and viewData joins them into the shared, read-only result that a load would
 * deliver.
 */
#pragma once

#include "presentation/features/calendar/calendar_view_controller.h"

#include <memory>

// A load's result made in memory for the child views of the calendar.
inline std::shared_ptr<const CalendarViewData> viewData(QList<CalendarEventProjection> events,
                                                        std::optional<CalendarViewMeta> view) {
    auto data = std::make_shared<CalendarViewData>();
    // Copied before the next line moves the view away; without a view the list stays empty.
    if (view) data->views.append(*view);
    data->view = std::move(view);
    data->read.events = std::move(events);
    // Built from the stored list, since events has already been moved from.
    data->read.buckets = CalendarEventBuckets::of(data->read.events);
    return data;
}

inline CalendarEventProjection eventAt(const DateTimeValue& start, const DateTimeValue& end, const QString& title,
                                       qint64 id = 1, bool allDay = false) {
    CalendarEventProjection e;
    e.entityKey = QStringLiteral("visits");
    e.recordId = SqlValue(id);
    e.start = start;
    e.end = end;
    e.allDay = allDay;
    e.title = title;
    e.compactTitle = title;
    return e;
}

inline CalendarViewMeta plainView(const char* start = "09:00", const char* end = "18:00") {
    CalendarViewMeta view;
    view.id = 7;
    view.name = QStringLiteral("Visits");
    view.workdayStartTime = QString::fromUtf8(start);
    view.workdayEndTime = QString::fromUtf8(end);
    view.sources.append(CalendarSourceMeta{});
    return view;
}
