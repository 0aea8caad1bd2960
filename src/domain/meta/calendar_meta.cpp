/*
 * Makes changed copies of a calendar view and converts loosely typed stored values: optional text
 * columns and the JSON list of hidden weekdays. Unsuitable input is dropped or becomes none
 * instead of raising an error. An empty weekday list is written as none, which reads back as an
 * empty list.
 */
#include "domain/meta/calendar_meta.h"

#include "domain/meta/meta_json.h"

#include <cmath>

CalendarViewMeta CalendarViewMeta::copyWith(const Changes& changes) const {
    CalendarViewMeta copy = *this;
    if (changes.name) copy.name = *changes.name;
    if (changes.defaultMode) copy.defaultMode = *changes.defaultMode;
    // The dereference removes only the outer optional, so an inner none is assigned and clears the
    // field.
    if (changes.workdayStartTime) copy.workdayStartTime = *changes.workdayStartTime;
    if (changes.workdayEndTime) copy.workdayEndTime = *changes.workdayEndTime;
    if (changes.slotMinutes) copy.slotMinutes = *changes.slotMinutes;
    if (changes.settingsJson) copy.settingsJson = *changes.settingsJson;
    if (changes.sources) copy.sources = *changes.sources;
    if (changes.resource) copy.resource = *changes.resource;
    return copy;
}

std::optional<QString> CalendarViewMeta::nullableString(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    QString text = value.toString();
    // Trimming serves the test alone; the text returned keeps its blanks.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

QList<qint64> calendarHiddenWeekdaysFromJson(const std::optional<QString>& text) {
    if (!text) return {};
    const std::optional<MetaJson::Json> json = MetaJson::parse(*text);
    if (!json || !json->is_array()) return {};
    QList<qint64> days;
    for (const MetaJson::Json& element : *json) {
        if (element.is_number_integer()) {
            days.append(element.get<qint64>());
        } else if (element.is_number_float()) {
            const double number = element.get<double>();
            // The bound keeps the cast inside the range of qint64, which ends near 9.22e18; beyond
            // it the conversion is undefined. 2.9 gives 2 and -1.5 gives -1.
            if (std::isfinite(number) && std::fabs(number) < 9.0e18) days.append(static_cast<qint64>(number));
        } else if (element.is_string()) {
            bool ok = false;
            const qint64 day = QString::fromStdString(element.get<std::string>()).toLongLong(&ok);
            // The text "2.5" fails the integer conversion and is dropped, although the number 2.5
            // is taken as 2.
            if (ok) days.append(day);
        }
    }
    return days;
}

std::optional<QString> calendarHiddenWeekdaysToJson(const QList<qint64>& days) {
    if (days.isEmpty()) return std::nullopt;
    MetaJson::Json json = MetaJson::Json::array();
    for (const qint64 day : days) json.push_back(day);
    return MetaJson::encode(json);
}
