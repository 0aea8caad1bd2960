/*
 * Converts the calendar enumerations to and from their stored texts, with one constant table per
 * enumeration. A storedName overload passes its value to the table's write, which uses the
 * enumerator's number as an index; a FromStorage function passes text to read, which searches the
 * same names and turns the position found back into an enumerator. Both directions share one list,
 * so a name that is written reads back as the value it came from.
 */
#include "domain/meta/calendar_enums.h"

#include <array>
#include <utility>

namespace {

// The stored names of an enumeration in declaration order, and reading them
// back with the fallback for anything else.
template <typename E, size_t N>
struct StoredNames {
    // Position i must hold the name of the enumerator numbered i. Adding or moving an enumerator
    // in the header needs the same change here, or values are stored under another enumerator's
    // name.
    std::array<const char*, N> names;
    E fallback;

    // The checked at() throws std::out_of_range for a number outside the table, such as one cast
    // from a bad integer.
    QString write(E value) const { return QString::fromLatin1(names.at(static_cast<size_t>(value))); }
    E read(const QString& text) const {
        // For kModes, "week" matches at i = 2 and gives CalendarMode::Week, while "Day" matches
        // nothing and reaches the fallback.
        for (size_t i = 0; i < N; ++i) {
            if (text == QLatin1String(names[i])) return static_cast<E>(i);
        }
        return fallback;
    }
};

// The count must equal the number of enumerators. A larger one would leave null entries at the
// end, and an empty text would match the first of them instead of reaching the fallback.
constexpr StoredNames<CalendarMode, 9> kModes{
    {"day", "work_day", "week", "work_week", "month", "timeline", "resource_day", "resource_timeline", "shift"},
    CalendarMode::Week};
constexpr StoredNames<CalendarRangeKind, 4> kRangeKinds{{"calendar", "workday", "shift", "custom"},
                                                        CalendarRangeKind::Calendar};
constexpr StoredNames<CalendarDayLayout, 3> kDayLayouts{{"timeline", "resource_columns", "compact_agenda"},
                                                        CalendarDayLayout::Timeline};
constexpr StoredNames<CalendarWeekLayout, 3> kWeekLayouts{{"time_columns", "agenda_list", "compact_cards"},
                                                          CalendarWeekLayout::TimeColumns};
constexpr StoredNames<CalendarMonthLayout, 3> kMonthLayouts{{"month_grid", "agenda_list", "compact_heatmap"},
                                                            CalendarMonthLayout::MonthGrid};
constexpr StoredNames<CalendarYearLayout, 3> kYearLayouts{{"month_cards", "agenda_list", "activity_map"},
                                                          CalendarYearLayout::MonthCards};
constexpr StoredNames<CalendarWeekStartMode, 3> kWeekStarts{{"auto", "monday", "sunday"}, CalendarWeekStartMode::Auto};

}  // namespace

QString storedName(CalendarMode mode) { return kModes.write(mode); }
CalendarMode calendarModeFromStorage(const QString& text) { return kModes.read(text); }
QString storedName(CalendarRangeKind kind) { return kRangeKinds.write(kind); }
CalendarRangeKind calendarRangeKindFromStorage(const QString& text) { return kRangeKinds.read(text); }
QString storedName(CalendarDayLayout layout) { return kDayLayouts.write(layout); }
CalendarDayLayout calendarDayLayoutFromStorage(const QString& text) { return kDayLayouts.read(text); }
QString storedName(CalendarWeekLayout layout) { return kWeekLayouts.write(layout); }
CalendarWeekLayout calendarWeekLayoutFromStorage(const QString& text) { return kWeekLayouts.read(text); }
QString storedName(CalendarMonthLayout layout) { return kMonthLayouts.write(layout); }
CalendarMonthLayout calendarMonthLayoutFromStorage(const QString& text) { return kMonthLayouts.read(text); }
QString storedName(CalendarYearLayout layout) { return kYearLayouts.write(layout); }
CalendarYearLayout calendarYearLayoutFromStorage(const QString& text) { return kYearLayouts.read(text); }
QString storedName(CalendarWeekStartMode mode) { return kWeekStarts.write(mode); }
CalendarWeekStartMode calendarWeekStartModeFromStorage(const QString& text) { return kWeekStarts.read(text); }
