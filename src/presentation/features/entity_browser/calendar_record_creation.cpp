/*
 * Works out the initial values of a record created from a calendar slot or day. startFor settles
 * the start time, endFor derives an end from a start, and prefill writes both as storage text in
 * the form each field's type needs. The functions keep no state, and unusable view settings fall
 * back to defaults instead of failing.
 */
#include "presentation/features/entity_browser/calendar_record_creation.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QStringList>

namespace {

const FieldMeta* calendarCreationField(const EntityMeta& table, const QString& name) {
    for (const FieldMeta& field : table.fields)
        if (field.name == name) return &field;
    return nullptr;
}

bool calendarCreationNamed(const std::optional<QString>& name) { return name && !name->isEmpty(); }

constexpr int kCalendarCreationFallbackHour = 9;
// Stands in for a slot length below 1 and is no lower bound: a view with 10-minute slots keeps 10.
constexpr int kCalendarCreationShortestSlot = 30;

}  // namespace

// Reads hour and minute and ignores further parts, so "08:30:00" gives 8:30, while "8" and "24:00"
// give nothing.
std::optional<CalendarRecordCreation::TimeOfDay> CalendarRecordCreation::parseTimeOfDay(
    const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    if (parts.size() < 2) return std::nullopt;
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = parts[0].toInt(&hourOk);
    const int minute = parts[1].toInt(&minuteOk);
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return TimeOfDay{hour, minute};
}

DateTimeValue CalendarRecordCreation::startFor(const CalendarViewMeta& view, const DateTimeValue& dateTime) {
    const DateTimeValue::Fields f = dateTime.fields();
    // Exactly 00:00:00 is taken as a day without a time; any other time is kept as it is.
    if (f.hour != 0 || f.minute != 0 || f.second != 0) return dateTime;
    std::optional<TimeOfDay> time = parseTimeOfDay(view.workdayStartTime);
    // Consulted when the workday start is absent or does not parse; if this fails too, the start
    // is 9:00.
    if (!time) time = parseTimeOfDay(view.rangeStartTime);
    const TimeOfDay chosen = time.value_or(TimeOfDay{kCalendarCreationFallbackHour, 0});
    return DateTimeValue::local(f.year, f.month, f.day, chosen.hour, chosen.minute).value_or(dateTime);
}

DateTimeValue CalendarRecordCreation::endFor(const CalendarViewMeta& view, const DateTimeValue& start) {
    // The sum below is left unnormalised: 23:45 with a 30-minute slot passes minute 75, which
    // becomes 00:15 on the next day.
    const qint64 minutes = view.slotMinutes < 1 ? kCalendarCreationShortestSlot : view.slotMinutes;
    const DateTimeValue::Fields f = start.fields();
    // Wall-clock arithmetic: the fields roll over into the next hour or day.
    const auto end = start.isUtc() ? DateTimeValue::utc(f.year, f.month, f.day, f.hour, f.minute + minutes, f.second)
                                   : DateTimeValue::local(f.year, f.month, f.day, f.hour, f.minute + minutes, f.second);
    // If no valid end can be built, the end equals the start.
    return end.value_or(start);
}

QString CalendarRecordCreation::fieldValue(const EntityMeta& table, const QString& name,
                                           const DateTimeValue& dateTime) {
    const FieldMeta* field = calendarCreationField(table, name);
    // A date field drops the time of day; a field the table lacks gets the plain date-time form at
    // the end.
    if (field && field->type == FieldType::Date) return formatStorageDate(dateTime);
    if (field && field->type == FieldType::DatetimeTz)
        return formatStorageDateTimeTz(dateTime, dateTime.offsetFromUtc());
    return formatStorageDateTime(dateTime);
}

SqlRow CalendarRecordCreation::prefill(const EntityMeta& table, const CalendarSourceMeta& source,
                                       const DateTimeValue& start, const DateTimeValue& end,
                                       const std::optional<SqlValue>& resourceId) {
    SqlRow values;
    // The start is written without checking that the table has the field, whereas the end and the
    // resource are set only if they are named and present.
    values.set(source.startField, SqlValue(fieldValue(table, source.startField, start)));
    if (calendarCreationNamed(source.endField) && calendarCreationField(table, *source.endField))
        values.set(*source.endField, SqlValue(fieldValue(table, *source.endField, end)));
    if (resourceId && calendarCreationNamed(source.resourceField) &&
        calendarCreationField(table, *source.resourceField))
        values.set(*source.resourceField, *resourceId);
    return values;
}
