#pragma once

#include "application/resource_booking/resource_booking_diagnostics_result.h"

#include <QCoreApplication>
#include <QDate>
#include <QString>

#include <optional>

// Which stored bookings a diagnostics run checks.
enum class DiagnosticsPeriodKind { all, today, week, month, custom };

// The answer of the diagnostics period dialog: the kind, the period to
// check and, for a custom period, its first and last day.
//
// Bounds are local midnights found by calendar date, never by 24-hour
// steps, so a day or week that holds a daylight-saving change still ends at
// the midnight that closes it.
struct DiagnosticsPeriodDraft {
    Q_DECLARE_TR_FUNCTIONS(DiagnosticsPeriodDraft)
public:
    DiagnosticsPeriodKind kind = DiagnosticsPeriodKind::all;
    ResourceBookingDiagnosticsPeriod period;
    std::optional<QDate> customFrom;
    std::optional<QDate> customTo;

    // The answer for `kind` on the local date `today`: all has no bounds;
    // today runs from its midnight to the next date's; the week from
    // Monday's midnight to the midnight seven dates later; the month from
    // its first day to the next month's; custom from the first day's
    // midnight to the midnight after the last day.
    static DiagnosticsPeriodDraft build(DiagnosticsPeriodKind kind, QDate today, QDate customFrom, QDate customTo);

    // The name of the period: the kind's name, or for a custom period its
    // days ("05.03.2024 - 07.03.2024").
    QString label() const;
    // Two-digit day and month, full year: 05.03.2024.
    static QString formatDate(QDate date);
    // The name of each kind, as the dialog lists them.
    static QString kindName(DiagnosticsPeriodKind kind);

    // A picked custom day: the chosen end takes it, and when the first day
    // would then lie after the last, the other end takes it too.
    static void pickCustomDay(bool isFrom, QDate picked, QDate& from, QDate& to);
};
