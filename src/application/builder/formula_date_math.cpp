/*
 * Builds SQLite text for date arithmetic on formula chips and never evaluates a date itself. Two
 * paths share modifierExpr: the automatic one rewrites typed token copies in place until no group
 * is left, and the interactive one finds a group with firstDateNumberGroup, then has
 * dateMathReplacement build its chip from the chosen unit and kind. The dialog's modifiers go
 * through keptDateModifiers, formatDateModifier and dateModifiersToken. What is recognised depends
 * on each token's value type, not on parsing its SQL.
 */
#include "application/builder/formula_date_math.h"

#include "application/builder/formula_token_catalog.h"

namespace builder {

namespace {

// Starts with a comma because it is appended as one more argument after the modifiers, just before
// the closing parenthesis.
const QString kLocaltime = QStringLiteral(", 'localtime'");

bool isSign(const QString& text) {
    const QString t = text.trimmed();
    return t == QLatin1String("+") || t == QLatin1String("-");
}

// None for text that is not a whole number or does not fit 64 bits, so "1.5" and "a + 1" are both
// handled as expressions by the callers.
std::optional<qint64> integer(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// One pass of the automatic wrapping; true when it replaced a group.
bool wrapFirstGroup(QList<TypedExprToken>& tokens) {
    // A sign needs a neighbour on both sides, so the first and last tokens are never tried as
    // signs; this also keeps i - 1 and i + 1 in range.
    for (qsizetype i = 1; i + 1 < tokens.size(); ++i) {
        if (!isSign(tokens[i].text)) continue;
        const QString sign = tokens[i].text.trimmed();
        const TypedExprToken& l = tokens[i - 1];
        const TypedExprToken& r = tokens[i + 1];
        std::optional<TypedExprToken> merged;
        // D + 3 becomes date(D, CAST(3 AS INTEGER) || ' day'). The result is marked as not zoned
        // because 'localtime' has already been applied; a later pass over D + 3 + 2 must not add
        // it again.
        if (l.valueType == FormulaValueType::date && r.valueType == FormulaValueType::number) {
            merged = TypedExprToken{QStringLiteral("date(%1, %2%3)")
                                        .arg(l.text, FormulaDateMath::modifierExpr(r.text, sign, QStringLiteral("day")),
                                             l.isDateTimeTz ? kLocaltime : QString()),
                                    FormulaValueType::date, false};
        } else if (sign == QLatin1String("+") && l.valueType == FormulaValueType::number &&
                   r.valueType == FormulaValueType::date) {
            // Only "+" may have the number first; "number - date" has no meaning as a date and
            // stays as typed.
            merged = TypedExprToken{QStringLiteral("date(%1, %2%3)")
                                        .arg(r.text, FormulaDateMath::modifierExpr(l.text, sign, QStringLiteral("day")),
                                             r.isDateTimeTz ? kLocaltime : QString()),
                                    FormulaValueType::date, false};
        } else if (sign == QLatin1String("-") && l.valueType == FormulaValueType::date &&
                   r.valueType == FormulaValueType::date) {
            // Gives whole days, the fraction being cut off by the cast. The result is typed as a
            // number, so it can itself be the count in a later group.
            merged =
                TypedExprToken{QStringLiteral("CAST(julianday(%1) - julianday(%2) AS INTEGER)").arg(l.text, r.text),
                               FormulaValueType::number, false};
        }
        if (!merged) continue;
        // `l` and `r` refer into the list, so the merged token has to be complete before these two
        // calls change it.
        tokens.remove(i - 1, 3);
        tokens.insert(i - 1, *merged);
        return true;
    }
    return false;
}

}  // namespace

// The sign is applied to the cast value, not put before the typed text: "-" with -3 gives
// (-CAST(-3 AS INTEGER)), which is 3, and so moves the date forward.
QString FormulaDateMath::modifierExpr(const QString& number, const QString& sign, const QString& unit) {
    const QString cast = QStringLiteral("CAST(%1 AS INTEGER)").arg(number);
    const QString count = sign.trimmed() == QLatin1String("-") ? QStringLiteral("(-%1)").arg(cast) : cast;
    return QStringLiteral("%1 || ' %2'").arg(count, unit);
}

QString FormulaDateMath::dateMathExpr(const QString& date, const QString& kind, const QString& number,
                                      const QString& sign, bool zoned, const QString& unit) {
    const QString modifier = modifierExpr(number, sign, unit);
    // For a zoned value the first 19 characters are the date and time and the rest is the offset.
    // Only the first part is moved and the offset is put back unchanged: 2024-01-31T10:00:00+02:00
    // plus 1 day gives 2024-02-01 10:00:00+02:00.
    if (kind == QLatin1String("datetime_tz")) {
        if (!zoned) return QStringLiteral("datetime(%1, %2)").arg(date, modifier);
        return QStringLiteral("datetime(substr(%1, 1, 19), %2) || substr(%1, 20)").arg(date, modifier);
    }
    // Here `kind` is itself the name of the SQLite function, "date" or "datetime".
    return QStringLiteral("%1(%2, %3%4)").arg(kind, date, modifier, zoned ? kLocaltime : QString());
}

void FormulaDateMath::applyDateMathAutoWrap(QList<TypedExprToken>& tokens) {
    if (tokens.size() <= 2) return;
    // Ends because each successful pass turns three tokens into one. Rescanning from the left
    // makes D + 1 - E first a date and then a number of days.
    while (wrapFirstGroup(tokens)) {
    }
}

// Unlike the automatic wrapping, this skips "date - date", which needs neither a unit nor a result
// kind.
std::optional<DateNumberGroup> FormulaDateMath::firstDateNumberGroup(const QList<FormulaToken>& tokens) {
    for (qsizetype i = 1; i + 1 < tokens.size(); ++i) {
        if (!isSign(tokens[i].text)) continue;
        const FormulaValueType l = tokens[i - 1].valueType;
        const FormulaValueType r = tokens[i + 1].valueType;
        if (l == FormulaValueType::date && r == FormulaValueType::number) return DateNumberGroup{int(i), true};
        if (tokens[i].text.trimmed() == QLatin1String("+") && l == FormulaValueType::number &&
            r == FormulaValueType::date)
            return DateNumberGroup{int(i), false};
    }
    return std::nullopt;
}

bool FormulaDateMath::groupDateIsZoned(const QList<FormulaToken>& tokens, const DateNumberGroup& group) {
    return tokens[group.dateFirst ? group.signIndex - 1 : group.signIndex + 1].isDateTimeTz;
}

// `group` must come from these same, unchanged tokens, since its index is used without a check.
// The label keeps the order of the chips, while the SQL puts the date first: "3 + Due" still reads
// that way on the chip.
FormulaTokenReplacement FormulaDateMath::dateMathReplacement(const QList<FormulaToken>& tokens,
                                                             const DateNumberGroup& group,
                                                             const DateMathOptions& options) {
    const FormulaToken& l = tokens[group.signIndex - 1];
    const FormulaToken& r = tokens[group.signIndex + 1];
    const QString sign = tokens[group.signIndex].text.trimmed();
    const FormulaToken& date = group.dateFirst ? l : r;
    const FormulaToken& number = group.dateFirst ? r : l;
    FormulaToken token;
    token.label = l.label + QLatin1Char(' ') + sign + QLatin1Char(' ') + r.label;
    token.text = dateMathExpr(date.text, options.resultKind, number.text, sign, date.isDateTimeTz, options.unit);
    token.valueType = FormulaValueType::date;
    // The offset survives only in the "datetime_tz" form of a zoned date; the other kinds return a
    // value without one.
    token.isDateTimeTz = options.resultKind == QLatin1String("datetime_tz") && date.isDateTimeTz;
    return {group.signIndex - 1, group.signIndex + 2, token};
}

// A whole number is normalised, so "+05" is labelled "+5 day"; other text is shown as typed.
// printf's %+d writes the sign in both cases, and the extra parentheses keep an expression whole
// inside the cast. QString::arg leaves %+d alone because it is not a numbered marker.
DateModifierFmt FormulaDateMath::formatDateModifier(const QString& value, const QString& unit) {
    const QString v = value.trimmed();
    if (const std::optional<qint64> n = integer(v)) {
        const QString sign = *n >= 0 ? QStringLiteral("+") : QStringLiteral("-");
        return {sign + QString::number(qAbs(*n)) + QLatin1Char(' ') + unit,
                QStringLiteral("printf('%+d %1', CAST(%2 AS INTEGER))").arg(unit, QString::number(*n))};
    }
    return {v + QLatin1Char(' ') + unit, QStringLiteral("printf('%+d %1', CAST((%2) AS INTEGER))").arg(unit, v)};
}

// Only whole-number zeros are dropped: "0" and "-0" go, while "0.0" or an expression that may
// evaluate to 0 stays.
QList<DateModifier> FormulaDateMath::keptDateModifiers(const QList<DateModifier>& rows) {
    QList<DateModifier> kept;
    for (const DateModifier& row : rows) {
        const QString v = row.value.trimmed();
        if (v.isEmpty()) continue;
        if (const std::optional<qint64> n = integer(v); n && *n == 0) continue;
        kept << row;
    }
    return kept;
}

QString FormulaDateMath::localtimeSuffix(const QString& fieldType) {
    return fieldType == QLatin1String("datetime_tz") ? kLocaltime : QString();
}

// SQLite applies modifiers from left to right, so the row order matters: +1 month then -1 day can
// differ from the reverse. `labelPrefix` must end with the opening parenthesis that is closed here
// after the field's label.
FormulaToken FormulaDateMath::dateModifiersToken(const FieldRow& field, const QList<DateModifier>& modifiers,
                                                 const QString& labelPrefix) {
    QStringList labels;
    QString text = QStringLiteral("date(") + FormulaTokenCatalog::fieldRef(field.name);
    for (const DateModifier& modifier : modifiers) {
        const DateModifierFmt fmt = formatDateModifier(modifier.value, modifier.unit);
        labels << fmt.label;
        text += QStringLiteral(", ") + fmt.sql;
    }
    text += localtimeSuffix(field.type) + QLatin1Char(')');
    return {labelPrefix + field.label + QStringLiteral(") ") + labels.join(QLatin1Char(' ')), text,
            FormulaValueType::date, field.type == QLatin1String("datetime_tz")};
}

}  // namespace builder
