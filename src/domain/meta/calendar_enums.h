#pragma once

#include <QString>

// The enumerations of the calendar definitions. Each is stored by its stored
// name; reading compares the whole text, case-sensitively, and any other
// text (the empty text included) reads as the enumeration's fallback.

// The display mode a calendar view opens with (calendar_view.default_mode).
// Fallback: Week.
enum class CalendarMode { Day, WorkDay, Week, WorkWeek, Month, Timeline, ResourceDay, ResourceTimeline, Shift };
// Stored; no behaviour (calendar_view.range_kind). Fallback: Calendar.
enum class CalendarRangeKind { Calendar, Workday, Shift, Custom };
// Fallback: Timeline.
enum class CalendarDayLayout { Timeline, ResourceColumns, CompactAgenda };
// Fallback: TimeColumns.
enum class CalendarWeekLayout { TimeColumns, AgendaList, CompactCards };
// Fallback: MonthGrid.
enum class CalendarMonthLayout { MonthGrid, AgendaList, CompactHeatmap };
// Fallback: MonthCards.
enum class CalendarYearLayout { MonthCards, AgendaList, ActivityMap };
// The first day of the week. Fallback: Auto.
enum class CalendarWeekStartMode { Auto, Monday, Sunday };

// "day", "work_day", "week", "work_week", "month", "timeline",
// "resource_day", "resource_timeline", "shift".
QString storedName(CalendarMode mode);
CalendarMode calendarModeFromStorage(const QString& text);
// "calendar", "workday", "shift", "custom".
QString storedName(CalendarRangeKind kind);
CalendarRangeKind calendarRangeKindFromStorage(const QString& text);
// "timeline", "resource_columns", "compact_agenda".
QString storedName(CalendarDayLayout layout);
CalendarDayLayout calendarDayLayoutFromStorage(const QString& text);
// "time_columns", "agenda_list", "compact_cards".
QString storedName(CalendarWeekLayout layout);
CalendarWeekLayout calendarWeekLayoutFromStorage(const QString& text);
// "month_grid", "agenda_list", "compact_heatmap".
QString storedName(CalendarMonthLayout layout);
CalendarMonthLayout calendarMonthLayoutFromStorage(const QString& text);
// "month_cards", "agenda_list", "activity_map".
QString storedName(CalendarYearLayout layout);
CalendarYearLayout calendarYearLayoutFromStorage(const QString& text);
// "auto", "monday", "sunday".
QString storedName(CalendarWeekStartMode mode);
CalendarWeekStartMode calendarWeekStartModeFromStorage(const QString& text);
