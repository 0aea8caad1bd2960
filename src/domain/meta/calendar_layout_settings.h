#pragma once

#include "domain/meta/calendar_enums.h"
#include "domain/meta/meta_json.h"

#include <QString>

#include <optional>

// The layout choices of a calendar view (calendar_view.settings_json): a
// JSON object with the five members "day_layout", "week_layout",
// "month_layout", "year_layout" and "week_start", in this order, each the
// stored name of its enumeration.
struct CalendarLayoutSettings {
    CalendarDayLayout dayLayout = CalendarDayLayout::Timeline;
    CalendarWeekLayout weekLayout = CalendarWeekLayout::TimeColumns;
    CalendarMonthLayout monthLayout = CalendarMonthLayout::MonthGrid;
    CalendarYearLayout yearLayout = CalendarYearLayout::MonthCards;
    CalendarWeekStartMode weekStartMode = CalendarWeekStartMode::Auto;

    MetaJson::Json toJson() const;
    // Compact, without blanks.
    QString toJsonString() const;
    // Lenient: a blank or malformed text, or JSON that is not an object, gives
    // the defaults; otherwise each member on its own, a missing or unknown
    // value giving that member's default.
    static CalendarLayoutSettings fromJsonString(const std::optional<QString>& text);

    // These settings with the given members changed.
    CalendarLayoutSettings copyWith(std::optional<CalendarDayLayout> day = {},
                                    std::optional<CalendarWeekLayout> week = {},
                                    std::optional<CalendarMonthLayout> month = {},
                                    std::optional<CalendarYearLayout> year = {},
                                    std::optional<CalendarWeekStartMode> weekStart = {}) const;

    bool operator==(const CalendarLayoutSettings&) const = default;
};
