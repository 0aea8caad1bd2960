/*
 * Works out which dates the calendar screen shows and which it loads around an anchor date, and
 * how that anchor moves when the user steps on. The functions hold no state: a week start comes
 * from the view's settings or the locale, startOfWeek turns it into a date, and calendarPeriodFor
 * builds the shown and loaded ranges from that. Stepping means calling movedAnchor and asking for
 * the period again. The rest chooses what opens first, a display mode and a view, and builds the
 * keys under which such choices are kept.
 */
#include "application/calendar/calendar_view_periods.h"

#include "core/utils/uri_component.h"
#include "domain/meta/calendar_layout_settings.h"

#include <QDate>

namespace {

// A date that cannot be built gives the fallback, so callers get a usable value and never an empty
// one; they pass the date they started from.
DateTimeValue localDate(qint64 year, qint64 month, qint64 day, const DateTimeValue& fallback) {
    return DateTimeValue::local(year, month, day).value_or(fallback);
}

}  // namespace

int calendarWeekday(const DateTimeValue& date) {
    const DateTimeValue::Fields f = date.fields();
    return QDate(int(f.year), f.month, f.day).dayOfWeek();
}

int localeFirstWeekday(const QLocale& locale) {
    // Qt numbers the days from Monday = 1 to Sunday = 7 already.
    const int day = int(locale.firstDayOfWeek());
    // A day outside 1 to 7 falls back to Monday, which keeps the weekday arithmetic in startOfWeek
    // in range.
    return day >= 1 && day <= 7 ? day : 1;
}

int firstWeekdayForView(const CalendarViewMeta* view, const QLocale& locale) {
    // Without a view there are no settings to parse, so the choice goes to the locale just as
    // "auto" does.
    const CalendarWeekStartMode start =
        view ? CalendarLayoutSettings::fromJsonString(view->settingsJson).weekStartMode : CalendarWeekStartMode::Auto;
    switch (start) {
    case CalendarWeekStartMode::Monday: return 1;
    case CalendarWeekStartMode::Sunday: return 7;
    case CalendarWeekStartMode::Auto: break;
    }
    return localeFirstWeekday(locale);
}

DateTimeValue startOfWeek(const DateTimeValue& date, int first) {
    const DateTimeValue day = startOfCalendarDate(date);
    // The remainder of a negative number is negative in C++, hence the added 7 and the second
    // remainder. Wednesday (3) with weeks from Sunday (7) gives -4, then 3: three days back. With
    // weeks from Monday it gives 2.
    const int back = ((calendarWeekday(day) - first) % 7 + 7) % 7;
    return addCalendarDays(day, -back);
}

DateTimeValue startOfMonth(const DateTimeValue& date) {
    const DateTimeValue::Fields f = date.fields();
    return localDate(f.year, f.month, 1, date);
}

DateTimeValue startOfYear(const DateTimeValue& date) { return localDate(date.year(), 1, 1, date); }

DateTimeValue monthGridStartFor(const DateTimeValue& date, int first) { return startOfWeek(startOfMonth(date), first); }

CalendarPeriod calendarPeriodFor(CalendarDisplayMode mode, const DateTimeValue& anchor, const CalendarViewMeta* view,
                                 int first) {
    switch (mode) {
    case CalendarDisplayMode::Day: {
        const CalendarTimeRange day = timeRangeForDay(anchor, view);
        return {day, calendarDateLoadRangeFor(day)};
    }
    case CalendarDisplayMode::Week: {
        const DateTimeValue weekStart = startOfWeek(anchor, first);
        const CalendarTimeRange firstDay = timeRangeForDay(weekStart, view);
        // Six days on is the seventh day of the week. The period runs from the start of the first
        // day's range to the end of the last one's, and the load range joins the same two days.
        const CalendarTimeRange lastDay = timeRangeForDay(addCalendarDays(weekStart, 6), view);
        return {{firstDay.start, lastDay.end},
                {calendarDateLoadRangeFor(firstDay).start, calendarDateLoadRangeFor(lastDay).end}};
    }
    case CalendarDisplayMode::Month: {
        const DateTimeValue::Fields f = anchor.fields();
        // The period is the month alone, while the load covers all 42 grid dates, so that the days
        // of neighbouring months in the grid have their events too. A month whose 1st is a
        // Wednesday, with weeks from Monday, loads from two days earlier.
        const DateTimeValue gridStart = monthGridStartFor(anchor, first);
        return {{startOfMonth(anchor), localDate(f.year, f.month + 1, 1, anchor)},
                {gridStart, addCalendarDays(gridStart, kMonthGridDays)}};
    }
    case CalendarDisplayMode::Year: break;
    }
    const CalendarTimeRange year{startOfYear(anchor), localDate(anchor.year() + 1, 1, 1, anchor)};
    return {year, year};
}

DateTimeValue movedAnchor(CalendarDisplayMode mode, const DateTimeValue& anchor, int step) {
    const DateTimeValue::Fields f = anchor.fields();
    switch (mode) {
    case CalendarDisplayMode::Day: return addCalendarDays(anchor, step);
    // The step is widened before the multiplication, so a large one cannot overflow int.
    case CalendarDisplayMode::Week: return addCalendarDays(anchor, 7 * qint64(step));
    // Landing on the 1st avoids days the target month lacks: one step on from 31 January is 1
    // February.
    case CalendarDisplayMode::Month: return localDate(f.year, f.month + step, 1, anchor);
    case CalendarDisplayMode::Year: break;
    }
    return localDate(f.year + step, 1, 1, anchor);
}

CalendarDisplayMode displayModeFor(CalendarMode defaultMode) {
    switch (defaultMode) {
    case CalendarMode::Day:
    case CalendarMode::WorkDay:
    case CalendarMode::ResourceDay:
    case CalendarMode::Shift: return CalendarDisplayMode::Day;
    case CalendarMode::Week:
    case CalendarMode::WorkWeek:
    case CalendarMode::Timeline:
    case CalendarMode::ResourceTimeline: return CalendarDisplayMode::Week;
    case CalendarMode::Month: return CalendarDisplayMode::Month;
    }
    return CalendarDisplayMode::Year;
}

std::optional<qint64> resolveSelectedViewId(const QList<CalendarViewMeta>& views, std::optional<qint64> selected) {
    if (views.isEmpty()) return std::nullopt;
    if (selected) {
        // A selected id that is no longer among the views is ignored and the choice starts afresh
        // below.
        for (const CalendarViewMeta& view : views)
            if (view.id == *selected) return selected;
    }
    for (const CalendarViewMeta& view : views)
        if (!view.sources.isEmpty()) return view.id;
    return views.front().id;
}

QString calendarLastViewKey(const QString& stateScope, const QString& entityKey) {
    // These strings name stored preferences: another prefix, separator or encoding would leave the
    // saved values unreachable.
    return QStringLiteral("calendar_last_view_v1::") + encodeUriComponent(stateScope) + QStringLiteral("::") +
           encodeUriComponent(entityKey);
}

QString calendarResourceDayKey(const QString& stateScope, qint64 viewId) {
    return QStringLiteral("calendar_resource_day_v1::") + encodeUriComponent(stateScope) + QStringLiteral("::") +
           QString::number(viewId);
}
