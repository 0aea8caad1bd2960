#pragma once

#include "application/calendar/calendar_periods.h"
#include "domain/meta/calendar_meta.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// The periods the calendar screen shows: day, week, month and year.
enum class CalendarDisplayMode { Day, Week, Month, Year };

// The weekday of `date`'s calendar date, 1 = Monday to 7 = Sunday.
int calendarWeekday(const DateTimeValue& date);

// The first day of the week for a view (1 = Monday, 7 = Sunday): from the
// week start of its layout settings; "auto", and no view, take the locale's.
int firstWeekdayForView(const CalendarViewMeta* view, const QLocale& locale = QLocale());
int localeFirstWeekday(const QLocale& locale);

// 00:00 of the last calendar date on or before `date` that falls on `first`.
DateTimeValue startOfWeek(const DateTimeValue& date, int first);
// startOfWeek of the 1st of `date`'s month: the first of the 42 dates of a
// month grid.
DateTimeValue monthGridStartFor(const DateTimeValue& date, int first);
inline constexpr int kMonthGridDays = 42;

// 00:00 of the 1st of `date`'s month, and of January of its year.
DateTimeValue startOfMonth(const DateTimeValue& date);
DateTimeValue startOfYear(const DateTimeValue& date);

// What one anchor shows in one mode (`period`) and which events it reads
// (`load`); `anchor` is at 00:00 and `first` the first weekday.
struct CalendarPeriod {
    CalendarTimeRange period;
    CalendarTimeRange load;

    bool operator==(const CalendarPeriod&) const = default;
};
CalendarPeriod calendarPeriodFor(CalendarDisplayMode mode, const DateTimeValue& anchor, const CalendarViewMeta* view,
                                 int first);

// The anchor one period later (`step` +1) or earlier (-1): days and weeks by
// calendar dates, months to the 1st of the month, years to 1 January.
DateTimeValue movedAnchor(CalendarDisplayMode mode, const DateTimeValue& anchor, int step);

// The display mode a view's stored default mode opens in.
CalendarDisplayMode displayModeFor(CalendarMode defaultMode);

// The view to show: the selected one while it exists, else the first with
// a source, else the first; none without views.
std::optional<qint64> resolveSelectedViewId(const QList<CalendarViewMeta>& views, std::optional<qint64> selected);

// The preference keys of the last chosen view of a database and table, and
// of a view's resource-day switch.
QString calendarLastViewKey(const QString& stateScope, const QString& entityKey);
QString calendarResourceDayKey(const QString& stateScope, qint64 viewId);
