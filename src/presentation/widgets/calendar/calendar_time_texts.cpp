/*
 * Builds the time and date strings that calendar tiles, slot rows and headers show. Times of day
 * go through calendarTimeOfDay, so the display context decides their form, while the dotted dates
 * are put together here and do not depend on it. crossesCalendarDate picks between the one-date
 * and two-date forms, and the functions keep no state.
 */
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include "application/calendar/calendar_periods.h"

namespace {

// Pads with a zero to at least two digits: 3 gives "03", 12 stays "12".
QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString dottedDate(const DateTimeValue& value) {
    return twoDigits(value.day()) + QLatin1Char('.') + twoDigits(value.month()) + QLatin1Char('.') +
           QString::number(value.year());
}

}  // namespace

QString calendarTimeOfDay(const DisplayDateContext& context, const DateTimeValue& value) {
    return formatTimeOfDayForDisplay(context, value.hour(), value.minute());
}

QString eventStartTime(const DisplayDateContext& context, const CalendarEventProjection& event) {
    return event.allDay ? QString() : calendarTimeOfDay(context, event.start);
}

QString eventTimeRange(const DisplayDateContext& context, const CalendarEventProjection& event) {
    if (event.allDay) return {};
    QString text = calendarTimeOfDay(context, event.start) + QLatin1Char('-') + calendarTimeOfDay(context, event.end);
    // The label is optional, so it is tested before it is dereferenced; an absent or empty one
    // adds no separator.
    if (event.offsetLabel && !event.offsetLabel->isEmpty()) text += QStringLiteral(" · ") + *event.offsetLabel;
    return text;
}

QString calendarSlotTimeLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end) {
    return calendarTimeOfDay(context, start) + QLatin1Char('\n') + calendarTimeOfDay(context, end);
}

QString timeRangeLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end) {
    QString text = calendarTimeOfDay(context, start) + QLatin1Char('-') + calendarTimeOfDay(context, end);
    if (crossesCalendarDate(start, end)) text += QStringLiteral(" +1");
    return text;
}

QString operationalDayDateLabel(const DisplayDateContext& context, const DateTimeValue& start,
                                const DateTimeValue& end) {
    if (!crossesCalendarDate(start, end)) return formatDateForDisplay(context, start);
    // The year is compared too: with equal months of different years, the short form would drop
    // the start's year.
    if (start.year() == end.year() && start.month() == end.month())
        return twoDigits(start.day()) + QLatin1Char('/') + dottedDate(end);
    return dottedDate(start) + QStringLiteral(" / ") + dottedDate(end);
}

QString operationalDayLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end) {
    const QString date = operationalDayDateLabel(context, start, end);
    // Within one date the times are left out and the date stands alone.
    return crossesCalendarDate(start, end) ? date + QLatin1Char(' ') + timeRangeLabel(context, start, end) : date;
}

QString monthYearLabel(qint64 year, int month) { return twoDigits(month) + QLatin1Char('.') + QString::number(year); }
