/*
 * Turns the layout choices of a calendar view into JSON text and back. Writing builds the object
 * in toJson and encodes it; reading parses the text, then fetches each member through memberText
 * and hands it to that enumeration's reader, which supplies the fallback. One unreadable member
 * therefore leaves the other four intact.
 */
#include "domain/meta/calendar_layout_settings.h"

namespace {

// The member's text form, or the empty text (which reads as the fallback).
QString memberText(const MetaJson::Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : MetaJson::textForm(*it);
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

MetaJson::Json CalendarLayoutSettings::toJson() const {
    MetaJson::Json json = MetaJson::Json::object();
    // The keys here must match those in fromJsonString; renaming one on only one side makes the
    // stored choice read as its default.
    json["day_layout"] = utf8(storedName(dayLayout));
    json["week_layout"] = utf8(storedName(weekLayout));
    json["month_layout"] = utf8(storedName(monthLayout));
    json["year_layout"] = utf8(storedName(yearLayout));
    json["week_start"] = utf8(storedName(weekStartMode));
    return json;
}

QString CalendarLayoutSettings::toJsonString() const { return MetaJson::encode(toJson()); }

CalendarLayoutSettings CalendarLayoutSettings::fromJsonString(const std::optional<QString>& text) {
    if (!text) return {};
    const std::optional<MetaJson::Json> json = MetaJson::parse(*text);
    // The defaults in the struct are the same values as the fallbacks in the name tables, so this
    // early return equals the result for an object without members. Change both together.
    if (!json || !json->is_object()) return {};
    CalendarLayoutSettings settings;
    // {"day_layout": "compact_agenda", "week_start": "Monday"} gives CompactAgenda and, as case
    // counts, Auto; the three absent members get their fallbacks.
    settings.dayLayout = calendarDayLayoutFromStorage(memberText(*json, "day_layout"));
    settings.weekLayout = calendarWeekLayoutFromStorage(memberText(*json, "week_layout"));
    settings.monthLayout = calendarMonthLayoutFromStorage(memberText(*json, "month_layout"));
    settings.yearLayout = calendarYearLayoutFromStorage(memberText(*json, "year_layout"));
    settings.weekStartMode = calendarWeekStartModeFromStorage(memberText(*json, "week_start"));
    return settings;
}

CalendarLayoutSettings CalendarLayoutSettings::copyWith(std::optional<CalendarDayLayout> day,
                                                        std::optional<CalendarWeekLayout> week,
                                                        std::optional<CalendarMonthLayout> month,
                                                        std::optional<CalendarYearLayout> year,
                                                        std::optional<CalendarWeekStartMode> weekStart) const {
    CalendarLayoutSettings copy = *this;
    // Presence is tested, not the value, so passing Timeline sets Timeline even though it is the
    // default.
    if (day) copy.dayLayout = *day;
    if (week) copy.weekLayout = *week;
    if (month) copy.monthLayout = *month;
    if (year) copy.yearLayout = *year;
    if (weekStart) copy.weekStartMode = *weekStart;
    return copy;
}
