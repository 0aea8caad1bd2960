/*
 * Stores the five field lists of a calendar card as a JSON object and reads them back leniently.
 * Each list is decoded by itself, so one malformed member doesn't cost the others their content.
 */
#include "domain/meta/calendar_card_settings.h"

namespace {

// [" a ", null, "  ", "a"] gives "a", "a": the null and the blank entry go, the repeat stays.
QStringList decodeStringList(const MetaJson::Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_array()) return {};
    QStringList list;
    for (const MetaJson::Json& element : *it) {
        if (element.is_null()) continue;
        const QString text = MetaJson::textForm(element).trimmed();
        if (!text.isEmpty()) list.append(text);
    }
    return list;
}

}  // namespace

MetaJson::Json CalendarCardSettings::toJson() const {
    MetaJson::Json json = MetaJson::Json::object();
    json["title_fields"] = MetaJson::fromList(titleFields);
    json["subtitle_fields"] = MetaJson::fromList(subtitleFields);
    json["compact_fields"] = MetaJson::fromList(compactFields);
    json["badge_fields"] = MetaJson::fromList(badgeFields);
    json["label_fields"] = MetaJson::fromList(labelFields);
    return json;
}

QString CalendarCardSettings::toJsonString() const { return MetaJson::encode(toJson()); }

CalendarCardSettings CalendarCardSettings::fromJsonString(const std::optional<QString>& text) {
    if (!text) return {};
    const std::optional<MetaJson::Json> json = MetaJson::parse(*text);
    if (!json || !json->is_object()) return {};
    // The values are matched to members by position. All five have the same type, so a changed
    // order here or in the struct would compile and silently swap lists.
    return {decodeStringList(*json, "title_fields"), decodeStringList(*json, "subtitle_fields"),
            decodeStringList(*json, "compact_fields"), decodeStringList(*json, "badge_fields"),
            decodeStringList(*json, "label_fields")};
}

// labelFields is left out on purpose: a card with only labels still counts as empty.
bool CalendarCardSettings::isEmpty() const {
    return titleFields.isEmpty() && subtitleFields.isEmpty() && compactFields.isEmpty() && badgeFields.isEmpty();
}
