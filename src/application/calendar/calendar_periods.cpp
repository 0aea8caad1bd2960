/*
 * Reads clock texts, steps calendar dates and tests events against ranges whose end is exclusive.
 * Two kinds of arithmetic are used: date steps rebuild a value from its year, month, day and clock
 * fields, while comparisons and elapsed distances work on microseconds since the epoch. Mixing
 * them up shifts results by an hour around a daylight-saving change. The functions share no state,
 * and a date or time that cannot be built falls back to the value passed in.
 */
#include "application/calendar/calendar_periods.h"

#include "domain/meta/calendar_meta.h"

#include <vector>

namespace {

constexpr CalendarClock kDefaultWorkdayStart{9, 0};
constexpr CalendarClock kDefaultWorkdayEnd{18, 0};

// A whole decimal number of ASCII digits, without sign or blanks.
std::optional<int> wholeNumber(QStringView text) {
    // Nine digits reach at most 999,999,999, which fits an int; a tenth digit could overflow it.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        // For "45" the value goes 0, 4, then 4 * 10 + 5 = 45.
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The result is local whatever kind `date` is, and its seconds are not carried over.
DateTimeValue atClock(const DateTimeValue& date, const CalendarClock& clock) {
    const DateTimeValue::Fields f = date.fields();
    return DateTimeValue::local(f.year, f.month, f.day, clock.hour, clock.minute).value_or(date);
}

}  // namespace

std::optional<CalendarClock> parseClock(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // This needs a named variable: the views in `parts` point into its characters and would dangle
    // over a temporary.
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QList<QStringView> parts = QStringView(trimmed).split(QLatin1Char(':'));
    if (parts.size() < 2) return std::nullopt;
    const std::optional<int> hour = wholeNumber(parts[0]);
    const std::optional<int> minute = wholeNumber(parts[1]);
    // There is no test for negative numbers because wholeNumber refuses a sign.
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    return CalendarClock{*hour, *minute};
}

// Keeps the value's UTC or local kind. On the 31st, one day more passes day 32, so this relies on
// the factories carrying it into the next month.
DateTimeValue addCalendarDays(const DateTimeValue& value, qint64 days) {
    const DateTimeValue::Fields f = value.fields();
    const auto moved = value.isUtc() ? DateTimeValue::utc(f.year, f.month, f.day + days, f.hour, f.minute, f.second,
                                                          f.millisecond, f.microsecond)
                                     : DateTimeValue::local(f.year, f.month, f.day + days, f.hour, f.minute, f.second,
                                                            f.millisecond, f.microsecond);
    return moved.value_or(value);
}

DateTimeValue startOfCalendarDate(const DateTimeValue& value) {
    const DateTimeValue::Fields f = value.fields();
    return (value.isUtc() ? DateTimeValue::utc(f.year, f.month, f.day) : DateTimeValue::local(f.year, f.month, f.day))
        .value_or(value);
}

CalendarTimeRange timeRangeForDay(const DateTimeValue& date, const CalendarViewMeta* view) {
    CalendarClock startClock = kDefaultWorkdayStart;
    CalendarClock endClock = kDefaultWorkdayEnd;
    if (view) {
        // An unreadable workday start counts as missing too, so the range start is tried next. The
        // end has no such second source.
        if (auto clock = parseClock(view->workdayStartTime))
            startClock = *clock;
        else if (auto rangeClock = parseClock(view->rangeStartTime))
            startClock = *rangeClock;
        if (auto clock = parseClock(view->workdayEndTime)) endClock = *clock;
    }
    const DateTimeValue::Fields f = date.fields();
    const DateTimeValue day = DateTimeValue::local(f.year, f.month, f.day).value_or(date);
    CalendarTimeRange range{atClock(day, startClock), atClock(day, endClock)};
    // With clocks 22:00 and 06:00 on the 10th, the end would precede the start, so it becomes
    // 06:00 on the 11th. The date is stepped first and the clock set afterwards, which keeps 06:00
    // across a clock change.
    if (!isBefore(range.start, range.end)) range.end = atClock(addCalendarDays(day, 1), endClock);
    return range;
}

CalendarTimeRange calendarDateLoadRangeFor(const CalendarTimeRange& range) {
    const DateTimeValue endDate = startOfCalendarDate(range.end);
    // The end is exclusive, so an end of 00:00 on the 11th does not touch the 11th and stays;
    // 00:01 on the 11th extends the range to 00:00 on the 12th.
    return {startOfCalendarDate(range.start), endDate == range.end ? range.end : addCalendarDays(endDate, 1)};
}

bool crossesCalendarDate(const DateTimeValue& a, const DateTimeValue& b) {
    const DateTimeValue::Fields x = a.fields();
    const DateTimeValue::Fields y = b.fields();
    return x.year != y.year || x.month != y.month || x.day != y.day;
}

qint64 elapsedMilliseconds(const DateTimeValue& from, const DateTimeValue& to) {
    // Integer division drops the fraction towards zero: -1500 microseconds give -1.
    return (to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1000;
}

DateTimeValue addElapsedMinutes(const DateTimeValue& value, qint64 minutes) {
    return DateTimeValue::fromMicrosecondsSinceEpoch(value.microsecondsSinceEpoch() + minutes * 60'000'000,
                                                     value.isUtc())
        .value_or(value);
}

bool isBefore(const DateTimeValue& a, const DateTimeValue& b) {
    return a.microsecondsSinceEpoch() < b.microsecondsSinceEpoch();
}

bool eventOverlaps(const CalendarEventProjection& event, const DateTimeValue& start, const DateTimeValue& end) {
    // Both tests are strict, so an event ending at 10:00 misses a range that starts at 10:00. An
    // event of zero length counts strictly inside the range, but not at its start.
    return isBefore(event.start, end) && isBefore(start, event.end);
}

QList<CalendarEventProjection> eventsForRange(const QList<CalendarEventProjection>& events, const DateTimeValue& start,
                                              const DateTimeValue& end) {
    const qint64 from = start.microsecondsSinceEpoch();
    const qint64 to = end.microsecondsSinceEpoch();
    QList<CalendarEventProjection> kept;
    for (const CalendarEventProjection& event : events)
        if (event.start.microsecondsSinceEpoch() < to && from < event.end.microsecondsSinceEpoch()) kept.append(event);
    return kept;
}

QList<QList<CalendarEventProjection>> eventsForRanges(const QList<CalendarEventProjection>& events,
                                                      const QList<CalendarTimeRange>& ranges) {
    struct Moments {
        qint64 start;
        qint64 end;
    };
    // Entry i holds the moments of events[i]; the loops below rely on the two staying in step.
    std::vector<Moments> moments;
    moments.reserve(size_t(events.size()));
    for (const CalendarEventProjection& event : events)
        moments.push_back({event.start.microsecondsSinceEpoch(), event.end.microsecondsSinceEpoch()});
    QList<QList<CalendarEventProjection>> kept;
    kept.reserve(ranges.size());
    for (const CalendarTimeRange& range : ranges) {
        const qint64 from = range.start.microsecondsSinceEpoch();
        const qint64 to = range.end.microsecondsSinceEpoch();
        // The list is added before the search, so a range without events still gets an empty one
        // and result i belongs to range i.
        QList<CalendarEventProjection>& inRange = kept.emplace_back();
        for (size_t i = 0; i < moments.size(); ++i)
            if (moments[i].start < to && from < moments[i].end) inRange.append(events[qsizetype(i)]);
    }
    return kept;
}

QList<CalendarEventProjection> eventsForDay(const QList<CalendarEventProjection>& events,
                                            const DateTimeValue& dateTime) {
    const DateTimeValue day = startOfCalendarDate(dateTime);
    // Stepping the date instead of adding 24 hours also covers days of 23 or 25 hours.
    return eventsForRange(events, day, addCalendarDays(day, 1));
}
