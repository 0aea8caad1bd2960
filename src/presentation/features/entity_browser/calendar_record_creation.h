#pragma once

#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/entity_meta.h"

#include <QString>

#include <optional>

// What a record made from a calendar slot or day starts with: its start and
// end, and the values its table stores for them. Pure rules over the view
// and the table's metadata; the local time zone is the only outside state.
class CalendarRecordCreation {
public:
    struct TimeOfDay {
        int hour = 0;
        int minute = 0;
        bool operator==(const TimeOfDay&) const = default;
    };

    // "08:30" is 8:30 and "8:5" 8:05; further parts (seconds) are ignored.
    // None for a missing or blank text, fewer than two parts, or an hour
    // outside 0..23 or a minute outside 0..59.
    static std::optional<TimeOfDay> parseTimeOfDay(const std::optional<QString>& text);

    // The start of a new record for the chosen moment: the moment itself
    // when it has a time of day; for a whole day or a midnight slot the
    // view's workday start, else its range start, else 09:00, on that day.
    static DateTimeValue startFor(const CalendarViewMeta& view, const DateTimeValue& dateTime);

    // The start plus the view's slot length; 30 minutes when the slot is
    // below one minute.
    static DateTimeValue endFor(const CalendarViewMeta& view, const DateTimeValue& start);

    // The stored text of `dateTime` for the table's field: a date for a
    // date field, the date-time with the local offset for a zoned one, the
    // plain date-time otherwise (also when the table lacks the field).
    static QString fieldValue(const EntityMeta& table, const QString& field, const DateTimeValue& dateTime);

    // The values the new record starts with: the start field, the end field
    // when the source names one the table has, and the resource (as given)
    // when a resource id was given and the source names a resource field
    // the table has.
    static SqlRow prefill(const EntityMeta& table, const CalendarSourceMeta& source, const DateTimeValue& start,
                          const DateTimeValue& end, const std::optional<SqlValue>& resourceId);
};
