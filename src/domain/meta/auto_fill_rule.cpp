/*
 * Converts AutoFillKind to and from its stored text. Reading never fails: the comparison is exact,
 * and unrecognised text becomes FromLookup, which is then written back as "fromLookup".
 */
#include "domain/meta/auto_fill_rule.h"

QString storedName(AutoFillKind kind) {
    return kind == AutoFillKind::DatePlusYearMinusDay ? QStringLiteral("datePlusYearMinusDay")
                                                      : QStringLiteral("fromLookup");
}

AutoFillKind autoFillKindFromString(const QString& text) {
    return text == QLatin1String("datePlusYearMinusDay") ? AutoFillKind::DatePlusYearMinusDay
                                                         : AutoFillKind::FromLookup;
}

QString toString(AutoFillKind kind) { return QStringLiteral("AutoFillKind.") + storedName(kind); }
