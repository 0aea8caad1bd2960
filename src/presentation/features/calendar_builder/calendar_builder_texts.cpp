/*
 * Turns calendar enums and metadata into translated display text. The functions are static and
 * keep no state, so each result depends only on the argument and the current language; a caller
 * that stores a label has to fetch it again after a language change. The enum functions are plain
 * switches, and the two summaries put together the short lines shown under a source and under a
 * calendar's name.
 */
#include "presentation/features/calendar_builder/calendar_builder_texts.h"

#include <QStringList>

QString CalendarBuilderTexts::modeLabel(CalendarMode mode) {
    // There is no default case, so compilers that check switches over enums can point out an
    // enumerator added without a label.
    switch (mode) {
    case CalendarMode::Day: return tr("Day");
    case CalendarMode::WorkDay: return tr("Work day");
    case CalendarMode::Week: return tr("Week");
    case CalendarMode::WorkWeek: return tr("Work week");
    case CalendarMode::Month: return tr("Month");
    case CalendarMode::Timeline: return tr("Timeline");
    case CalendarMode::ResourceDay: return tr("Resource day");
    case CalendarMode::ResourceTimeline: return tr("Resource timeline");
    case CalendarMode::Shift: return tr("Shift");
    }
    // Reached only by a value that matches no case above; the label is then empty. The other enum
    // functions end the same way.
    return {};
}

QString CalendarBuilderTexts::weekLayoutLabel(CalendarWeekLayout layout) {
    switch (layout) {
    case CalendarWeekLayout::TimeColumns: return tr("Days as columns, time downward");
    case CalendarWeekLayout::AgendaList: return tr("Agenda by day");
    case CalendarWeekLayout::CompactCards: return tr("Compact day cards");
    }
    return {};
}

QString CalendarBuilderTexts::weekStartLabel(CalendarWeekStartMode start) {
    switch (start) {
    case CalendarWeekStartMode::Auto: return tr("Auto by region");
    case CalendarWeekStartMode::Monday: return tr("Monday");
    case CalendarWeekStartMode::Sunday: return tr("Sunday");
    }
    return {};
}

QString CalendarBuilderTexts::monthLayoutLabel(CalendarMonthLayout layout) {
    switch (layout) {
    case CalendarMonthLayout::MonthGrid: return tr("Month grid");
    case CalendarMonthLayout::AgendaList: return tr("Monthly agenda");
    case CalendarMonthLayout::CompactHeatmap: return tr("Compact heatmap");
    }
    return {};
}

QString CalendarBuilderTexts::yearLayoutLabel(CalendarYearLayout layout) {
    switch (layout) {
    case CalendarYearLayout::MonthCards: return tr("12 month cards");
    case CalendarYearLayout::AgendaList: return tr("Yearly agenda");
    case CalendarYearLayout::ActivityMap: return tr("Activity map");
    }
    return {};
}

QString CalendarBuilderTexts::stepLabel(qint64 minutes) { return tr("%1 minutes").arg(minutes); }

QString CalendarBuilderTexts::sourceSummary(const CalendarSourceMeta& source) {
    // The start is added unconditionally, the others only when set. With start "a", end "b", no
    // duration and status "c" the result is "Start: a, end: b, success: c".
    QStringList parts{tr("Start: %1").arg(source.startField)};
    if (source.endField) parts << tr("end: %1").arg(*source.endField);
    if (source.durationField) parts << tr("duration: %1").arg(*source.durationField);
    if (source.statusField) parts << tr("success: %1").arg(*source.statusField);
    return parts.join(QStringLiteral(", "));
}

QString CalendarBuilderTexts::viewRowSummary(const CalendarViewMeta& view) {
    // The singular has its own text. Zero takes the plural below, so a view without sources and
    // with a step of 30 reads "0 sources, 30 min step".
    if (view.sources.size() == 1) return tr("1 source, %1 min step").arg(view.slotMinutes);
    return tr("%1 sources, %2 min step").arg(view.sources.size()).arg(view.slotMinutes);
}
