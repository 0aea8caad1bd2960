/*
 * Turns a chosen kind of period into a start and an end at local midnight, and into the name shown
 * for it. The end is exclusive, so each bounded kind ends at the midnight after its last day. The
 * two custom days are kept in order by pickCustomDay while they are being picked; build takes them
 * as given.
 */
#include "application/resource_booking/diagnostics_period_draft.h"

namespace {

// Local midnight of a date; a date in a midnight that the zone skips reads
// as DateTimeValue says (the offset before the skip).
std::optional<DateTimeValue> localMidnightOf(QDate date) {
    return DateTimeValue::local(date.year(), date.month(), date.day());
}

}  // namespace

DiagnosticsPeriodDraft DiagnosticsPeriodDraft::build(DiagnosticsPeriodKind kind, QDate today, QDate customFrom,
                                                     QDate customTo) {
    DiagnosticsPeriodDraft out;
    out.kind = kind;
    switch (kind) {
    case DiagnosticsPeriodKind::all: break;
    case DiagnosticsPeriodKind::today: out.period = {localMidnightOf(today), localMidnightOf(today.addDays(1))}; break;
    case DiagnosticsPeriodKind::week: {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Monday moves by 0 days, Thursday
        // by -3 and Sunday by -6.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        out.period = {localMidnightOf(monday), localMidnightOf(monday.addDays(7))};
        break;
    }
    case DiagnosticsPeriodKind::month: {
        // Starting from day 1 keeps addMonths() exact; from 31 January it would land on the last
        // day of February.
        const QDate first(today.year(), today.month(), 1);
        out.period = {localMidnightOf(first), localMidnightOf(first.addMonths(1))};
        break;
    }
    case DiagnosticsPeriodKind::custom:
        // One day is added because the end is exclusive; choosing the same day twice still covers
        // that whole day.
        out.period = {localMidnightOf(customFrom), localMidnightOf(customTo.addDays(1))};
        out.customFrom = customFrom;
        out.customTo = customTo;
        break;
    }
    return out;
}

QString DiagnosticsPeriodDraft::label() const {
    // If either day is absent, the general name of the kind is used.
    if (kind == DiagnosticsPeriodKind::custom && customFrom && customTo)
        return formatDate(*customFrom) + QStringLiteral(" - ") + formatDate(*customTo);
    return kindName(kind);
}

QString DiagnosticsPeriodDraft::formatDate(QDate date) {
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString DiagnosticsPeriodDraft::kindName(DiagnosticsPeriodKind kind) {
    switch (kind) {
    case DiagnosticsPeriodKind::all: return tr("All records");
    case DiagnosticsPeriodKind::today: return tr("Today");
    case DiagnosticsPeriodKind::week: return tr("Current week");
    case DiagnosticsPeriodKind::month: return tr("Current month");
    case DiagnosticsPeriodKind::custom: break;
    }
    return tr("Custom period");
}

void DiagnosticsPeriodDraft::pickCustomDay(bool isFrom, QDate picked, QDate& from, QDate& to) {
    (isFrom ? from : to) = picked;
    // With 5 to 7 chosen, picking 9 as the first day gives 9 to 9, and picking 3 as the last gives
    // 3 to 3.
    if (to < from) (isFrom ? to : from) = picked;
}
