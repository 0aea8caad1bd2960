#pragma once

#include "application/calendar/calendar_view_periods.h"
#include "data/sqlite/sql_value.h"

#include <QList>

#include <functional>
#include <optional>

struct CalendarViewData;

// The callbacks the calendar screen hands its child views: the host's record
// tap and create, and the screen's own navigation.
struct CalendarViewCallbacks {
    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;
    std::function<void(const CalendarViewMeta* view, const DateTimeValue& start,
                       const std::optional<SqlValue>& resourceId)>
        onCreateAt;
    std::function<void(const DateTimeValue& date)> onOpenDay;
    std::function<void(const DateTimeValue& date)> onOpenWeek;
    std::function<void(const DateTimeValue& date)> onOpenMonth;
    std::function<void(const DateTimeValue& date)> onSelectMonthDay;
    std::function<void(int step)> onMovePeriod;
};

// The events of a calendar date, by their start, from a load's buckets.
QList<CalendarEventProjection> eventsStartingOn(const CalendarViewData& data, const DateTimeValue& date);
