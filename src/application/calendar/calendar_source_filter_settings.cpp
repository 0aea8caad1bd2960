/*
 * Converts the record filter between its struct and the JSON text kept with the source. Reading
 * checks the shape and not the operator's name, so an unknown operator survives loading and is
 * left to the code that uses it.
 */
#include "application/calendar/calendar_source_filter_settings.h"

QString CalendarSourceFilterSettings::toJsonString() const {
    MetaJson::Json json = MetaJson::Json::object();
    json["field"] = MetaJson::toUtf8(field);
    json["op"] = MetaJson::toUtf8(op);
    if (value) json["value"] = *value;
    return MetaJson::encode(json);
}

std::optional<CalendarSourceFilterSettings> CalendarSourceFilterSettings::fromJsonString(
    const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    const std::optional<MetaJson::Json> json = MetaJson::parse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const QString field = MetaJson::memberText(*json, "field").value_or(QString()).trimmed();
    const QString op = MetaJson::memberText(*json, "op").value_or(QString()).trimmed();
    if (field.isEmpty() || op.isEmpty()) return std::nullopt;
    CalendarSourceFilterSettings settings{field, op, std::nullopt};
    const auto value = json->find("value");
    // JSON null and an absent member both end up as no value, so a setting that holds a JSON null
    // does not compare equal after being written and read back.
    if (value != json->end() && !value->is_null()) settings.value = *value;
    return settings;
}
