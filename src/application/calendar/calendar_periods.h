#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "core/utils/date_time_value.h"

#include <QList>
#include <QString>

#include <optional>

struct CalendarViewMeta;

// A span of local time: `start` inclusive, `end` exclusive. It carries an
// operational day, the calendar dates a range touches and the time axes of
// the calendar grids.
struct CalendarTimeRange {
    DateTimeValue start;
    DateTimeValue end;

    bool operator==(const CalendarTimeRange&) const = default;
};

// An hour and a minute read from a clock text.
struct CalendarClock {
    int hour = 0;
    int minute = 0;

    bool operator==(const CalendarClock&) const = default;
};

// The dates, clocks and ranges of the calendar screens. Calendar dates are
// stepped by their fields (a day later is the same wall clock on the next
// date, whatever the daylight-saving rules do); comparisons and distances are
// between the moments the local times mean.

// "09:30" as 09:30; "9:5" as 09:05; further parts after the minute are
// ignored. None for a missing or blank text, fewer than two parts, parts that
// are not whole decimal numbers, an hour outside 0..23 or a minute outside
// 0..59.
std::optional<CalendarClock> parseClock(const std::optional<QString>& text);

// `value`'s wall clock `days` calendar days later (earlier when negative).
DateTimeValue addCalendarDays(const DateTimeValue& value, qint64 days);

// 00:00 of the value's calendar date.
DateTimeValue startOfCalendarDate(const DateTimeValue& value);

// The operational day of `date`'s calendar date: from the view's workday
// start (else its range start, else 09:00) to its workday end (else 18:00);
// an end that is not after the start moves to the next calendar date, so
// equal clocks give a whole day.
CalendarTimeRange timeRangeForDay(const DateTimeValue& date, const CalendarViewMeta* view);

// The calendar dates `range` touches: from 00:00 of its start's date to its
// end when that is exactly 00:00, else to 00:00 of the date after its end's.
CalendarTimeRange calendarDateLoadRangeFor(const CalendarTimeRange& range);

// True when the two values lie on different calendar dates.
bool crossesCalendarDate(const DateTimeValue& a, const DateTimeValue& b);

// Milliseconds elapsed from `from` to `to` (negative when `to` is earlier).
qint64 elapsedMilliseconds(const DateTimeValue& from, const DateTimeValue& to);

// The local time `minutes` of elapsed time after `value`: across a
// daylight-saving change the wall clock skips or repeats an hour.
DateTimeValue addElapsedMinutes(const DateTimeValue& value, qint64 minutes);

// True when `a` means an earlier moment than `b`.
bool isBefore(const DateTimeValue& a, const DateTimeValue& b);

// True when the event starts before `end` and ends after `start`.
bool eventOverlaps(const CalendarEventProjection& event, const DateTimeValue& start, const DateTimeValue& end);
inline bool eventOverlaps(const CalendarEventProjection& event, const CalendarTimeRange& range) {
    return eventOverlaps(event, range.start, range.end);
}

// The events that overlap start..end, in their given order.
QList<CalendarEventProjection> eventsForRange(const QList<CalendarEventProjection>& events, const DateTimeValue& start,
                                              const DateTimeValue& end);

// The events that overlap each of `ranges`, in their given order: one list
// per range, as eventsForRange gives it. Each event's moments are worked out
// once for all the ranges.
QList<QList<CalendarEventProjection>> eventsForRanges(const QList<CalendarEventProjection>& events,
                                                      const QList<CalendarTimeRange>& ranges);

// The events that overlap the calendar date of `dateTime`.
QList<CalendarEventProjection> eventsForDay(const QList<CalendarEventProjection>& events,
                                            const DateTimeValue& dateTime);
