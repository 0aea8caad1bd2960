#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"

#include <QCoreApplication>
#include <QString>

// The time and date texts of calendar tiles, slot rows and headers, in the
// time-of-day form of the display context.

// The wall-clock hour and minute of `value`.
QString calendarTimeOfDay(const DisplayDateContext& context, const DateTimeValue& value);

// Empty for an all-day event, else its start time.
QString eventStartTime(const DisplayDateContext& context, const CalendarEventProjection& event);

// Empty for an all-day event, else "start-end", then " · " and the offset
// label when the event has one.
QString eventTimeRange(const DisplayDateContext& context, const CalendarEventProjection& event);

// The slot's start and end times on two lines.
QString calendarSlotTimeLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end);

// "start-end", with " +1" when the two lie on different calendar dates.
QString timeRangeLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end);

// The date of an operational day: the display date when it stays on one
// calendar date, else 05/06.03.2024 within one month or
// 31.03.2024 / 01.04.2024 across months.
QString operationalDayDateLabel(const DisplayDateContext& context, const DateTimeValue& start,
                                const DateTimeValue& end);

// The operational day's date label, and its time range label after a blank
// when it crosses a calendar date: 05/06.03.2024 22:00-06:00 +1.
QString operationalDayLabel(const DisplayDateContext& context, const DateTimeValue& start, const DateTimeValue& end);

// A month as its two-digit number, "." and the year: 03.2024.
QString monthYearLabel(qint64 year, int month);

// The fixed texts of the calendar grids.
class CalendarGridTexts {
    Q_DECLARE_TR_FUNCTIONS(CalendarGridTexts)
public:
    static QString beforeWorkday() { return tr("Before workday"); }
    static QString afterWorkday() { return tr("After workday"); }
    static QString before() { return tr("Before"); }
    static QString after() { return tr("After"); }
    static QString time() { return tr("Time"); }
    static QString noEvents() { return tr("No events"); }
    static QString createRecord() { return tr("Create record"); }
    static QString unassigned() { return tr("Unassigned"); }
};
