#pragma once

#include "domain/meta/calendar_enums.h"
#include "domain/meta/calendar_meta.h"

#include <QCoreApplication>
#include <QString>

// The labels the calendar builder's page and dialogs share, in the app's
// language.
class CalendarBuilderTexts {
    Q_DECLARE_TR_FUNCTIONS(CalendarBuilderTexts)
public:
    static QString modeLabel(CalendarMode mode);
    static QString weekLayoutLabel(CalendarWeekLayout layout);
    static QString weekStartLabel(CalendarWeekStartMode start);
    static QString monthLayoutLabel(CalendarMonthLayout layout);
    static QString yearLayoutLabel(CalendarYearLayout layout);
    // "30 minutes", a grid step as the layout dialog offers it.
    static QString stepLabel(qint64 minutes);
    // The stored field names of the start, end, duration and success
    // fields, those set, as "Start: x, end: y, ...".
    static QString sourceSummary(const CalendarSourceMeta& source);
    // "{n} sources, {m} min step" of a view's row.
    static QString viewRowSummary(const CalendarViewMeta& view);
};
