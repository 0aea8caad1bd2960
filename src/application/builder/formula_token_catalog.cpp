/*
 * Supplies the buttons of the formula builder's tabs and turns prompt answers into chips. A button
 * either carries a finished token or names the question to ask first; the answer then goes through
 * numberToken, textToken or datePartToken. Labels are translated, SQL texts are not. The value
 * types set here decide which neighbouring chips FormulaDateMath later treats as date arithmetic.
 */
#include "application/builder/formula_token_catalog.h"

#include "application/builder/field_path_tree.h"
#include "application/builder/formula_date_math.h"
#include "data/sqlite/sql_quote.h"

namespace builder {

namespace {

using Action = FormulaTokenButton::Action;

// With the default unknown type, the chip is never taken as an operand of date arithmetic.
FormulaTokenButton plain(const QString& label, const QString& text, FormulaValueType type = FormulaValueType::unknown) {
    return {label, Action::add, {label, text, type, false}, {}, FormulaValueType::unknown};
}

// The bare sign is also the token's text, which is how the date wrapping recognises "+" and "-".
FormulaTokenButton sign(const char* s) { return plain(QString::fromLatin1(s), QString::fromLatin1(s)); }

FormulaTokenButton asking(const QString& label, Action action) {
    return {label, action, {}, {}, FormulaValueType::unknown};
}

// The token stays empty until a field is picked; format and type wait in the button for
// datePartToken.
FormulaTokenButton datePart(const QString& label, const char* format, FormulaValueType type) {
    return {label, Action::askDatePart, {}, QString::fromLatin1(format), type};
}

}  // namespace

QList<FormulaToken> FormulaTokenCatalog::logic() {
    const std::pair<QString, const char*> words[] = {
        {tr("If"), "CASE WHEN"},     {tr("Then"), "THEN"},
        {tr("Else"), "ELSE"},        {tr("End"), "END"},
        {tr("Is null?"), "IS NULL"}, {tr("Is not null?"), "IS NOT NULL"},
        {tr("And"), "AND"},          {tr("Or"), "OR"},
        {tr("Not"), "NOT"},
    };
    QList<FormulaToken> tokens;
    for (const auto& [label, text] : words) tokens.append({label, QString::fromLatin1(text)});
    return tokens;
}

QList<FormulaTokenButton> FormulaTokenCatalog::calculateTab() {
    QList<FormulaTokenButton> buttons;
    for (const char* s : {"+", "-", "*", "/", "%", "(", ")"}) buttons << sign(s);
    // Function chips add only the opening parenthesis; the user closes it with the ")" button.
    buttons << plain(QStringLiteral("ABS()"), QStringLiteral("ABS("))
            << plain(QStringLiteral("ROUND()"), QStringLiteral("ROUND(")) << plain(tr("Null"), QStringLiteral("NULL"))
            << asking(tr("Number"), Action::askNumber);
    return buttons;
}

QList<FormulaTokenButton> FormulaTokenCatalog::logicTab() {
    QList<FormulaTokenButton> buttons;
    for (const FormulaToken& token : logic()) buttons << plain(token.label, token.text);
    for (const char* s : {"=", "!=", "<", ">", "<=", ">="}) buttons << sign(s);
    return buttons;
}

QList<FormulaTokenButton> FormulaTokenCatalog::textDateTab() {
    QList<FormulaTokenButton> buttons;
    for (const char* name : {"UPPER", "LOWER", "TRIM", "LENGTH", "SUBSTR"})
        buttons << plain(QString::fromLatin1(name) + QStringLiteral("()"),
                         QString::fromLatin1(name) + QLatin1Char('('));
    // Today must be typed as a date: followed by "+" and the number 7 it is wrapped as
    // date(date('now'), CAST(7 AS INTEGER) || ' day').
    buttons << plain(tr("Null"), QStringLiteral("NULL")) << asking(tr("Text"), Action::askText)
            << plain(tr("Today"), QStringLiteral("date('now')"), FormulaValueType::date)
            << datePart(tr("Year"), "%Y", FormulaValueType::number)
            << datePart(tr("Month"), "%m", FormulaValueType::number)
            << datePart(tr("Day"), "%d", FormulaValueType::number)
            << datePart(tr("Time (HH:MM)"), "%H:%M", FormulaValueType::unknown)
            << asking(tr("Date + modifiers"), Action::askDateModifiers);
    return buttons;
}

FormulaToken FormulaTokenCatalog::numberToken(const QString& typed) {
    const QString text = typed.trimmed();
    return {text, text, FormulaValueType::number, false};
}

// Doubling keeps a quote inside the SQL literal: it's becomes 'it''s'. Blank input gives the empty
// literal ''.
FormulaToken FormulaTokenCatalog::textToken(const QString& typed) {
    const QString text = typed.trimmed();
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return {text, QLatin1Char('\'') + quoted + QLatin1Char('\''), FormulaValueType::unknown, false};
}

// For a Year button and a "datetime_tz" field labelled Due, the label is Year(Due) and the SQL is
// strftime('%Y', REF, 'localtime'), REF being the field reference. All three values go in with one
// arg() call, so a percent sign in one is not taken as a marker for the next.
FormulaToken FormulaTokenCatalog::datePartToken(const FormulaTokenButton& button, const FieldRow& field) {
    return {button.label + QLatin1Char('(') + field.label + QLatin1Char(')'),
            QStringLiteral("strftime('%1', %2%3)")
                .arg(button.datePartFormat, fieldRef(field.name), FormulaDateMath::localtimeSuffix(field.type)),
            button.datePartType, false};
}

// The zone flag comes from the field type alone and later decides whether date arithmetic adds
// 'localtime' or keeps the offset.
FormulaToken FormulaTokenCatalog::fieldToken(const FieldRow& field) {
    return {field.label, fieldRef(field.name), FieldPathTree::formulaValueTypeFromFieldType(field.type),
            field.type == QLatin1String("datetime_tz")};
}

// FormulaExpr::normalizeCaseExpr looks for this exact {t}. prefix when it drops a field and "="
// after THEN or ELSE, so the two must change together.
QString FormulaTokenCatalog::fieldRef(const QString& name) { return QStringLiteral("{t}.") + quoteIdentifier(name); }

QString FormulaTokenCatalog::dateModifiersLabelPrefix() { return tr("Date("); }

}  // namespace builder
