#pragma once

#include "application/builder/field_path_node.h"

#include <QString>

namespace builder {

// One block of the visual formula builder: what its chip shows and the SQL
// fragment it adds to the expression ({t} form).
struct FormulaToken {
    QString label;
    QString text;
    FormulaValueType valueType = FormulaValueType::unknown;
    // The value is a date-time stored with its zone offset.
    bool isDateTimeTz = false;

    bool operator==(const FormulaToken&) const = default;
};

// The copy of a block that the automatic date wrapping works on.
struct TypedExprToken {
    QString text;
    FormulaValueType valueType = FormulaValueType::unknown;
    bool isDateTimeTz = false;

    bool operator==(const TypedExprToken&) const = default;
};

// Three neighbouring chips [start, end) replaced by one.
struct FormulaTokenReplacement {
    int start = 0;
    int end = 0;
    FormulaToken token;
};

// The answer of the "Date/time + number" question: an SQLite modifier unit
// ("year", "month", "day", "hours", "minutes", "seconds") and the kind of
// result ("date", "datetime" or "datetime_tz").
struct DateMathOptions {
    QString unit = QStringLiteral("day");
    QString resultKind = QStringLiteral("date");
};

// One row of the "Date modifiers" dialog: a number or an expression, and
// "day", "month" or "year".
struct DateModifier {
    QString value = QStringLiteral("1");
    QString unit = QStringLiteral("day");

    bool operator==(const DateModifier&) const = default;
};

// A modifier as the chip shows it and as the SQL argument of date().
struct DateModifierFmt {
    QString label;
    QString sql;

    bool operator==(const DateModifierFmt&) const = default;
};

}  // namespace builder
