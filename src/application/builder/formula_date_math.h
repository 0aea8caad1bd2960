#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/formula_token.h"

#include <QList>
#include <QString>

#include <optional>

namespace builder {

// A date and a number on the two sides of "+" or "-" among the chips.
struct DateNumberGroup {
    // Index of the sign; the group covers signIndex - 1 .. signIndex + 1.
    int signIndex = 0;
    // The date is the left operand (either sign); else "number + date".
    bool dateFirst = true;
};

// The date arithmetic of the formula builder: SQLite date functions for a
// date plus or minus a number and for a date minus a date, and the blocks
// of the "Date + modifiers" dialog.
class FormulaDateMath {
public:
    // The date D moved by the number N of unit U in the direction of sign S,
    // as kind K ("date", "datetime" or "datetime_tz"); Z: D carries a zone
    // offset.
    static QString dateMathExpr(const QString& date, const QString& kind, const QString& number, const QString& sign,
                                bool zoned, const QString& unit);
    // The modifier argument moving by `number` of `unit`: the count is cast
    // to an integer and negated for "-", so a negative number moves the
    // other way (SQLite reads a bare or negative count, not "+-3").
    static QString modifierExpr(const QString& number, const QString& sign, const QString& unit);
    // Wraps every plain "date ± number", "number + date" and "date - date"
    // group of the copy, scanning again after each change.
    static void applyDateMathAutoWrap(QList<TypedExprToken>& tokens);
    // The first "date ± number" or "number + date" group of the chips.
    static std::optional<DateNumberGroup> firstDateNumberGroup(const QList<FormulaToken>& tokens);
    // The chip that replaces `group` once the user chose unit and kind.
    static FormulaTokenReplacement dateMathReplacement(const QList<FormulaToken>& tokens, const DateNumberGroup& group,
                                                       const DateMathOptions& options);
    // The zone flag of the group's date operand.
    static bool groupDateIsZoned(const QList<FormulaToken>& tokens, const DateNumberGroup& group);

    static DateModifierFmt formatDateModifier(const QString& value, const QString& unit);
    // The rows that count: a value that, trimmed, is neither empty nor an
    // integer equal to 0.
    static QList<DateModifier> keptDateModifiers(const QList<DateModifier>& rows);
    // The "Date + modifiers" chip for `field`, its label starting with
    // `labelPrefix` ("Date(" in the current language).
    static FormulaToken dateModifiersToken(const FieldRow& field, const QList<DateModifier>& modifiers,
                                           const QString& labelPrefix);
    // `, 'localtime'` for a field stored with its zone offset.
    static QString localtimeSuffix(const QString& fieldType);
};

}  // namespace builder
