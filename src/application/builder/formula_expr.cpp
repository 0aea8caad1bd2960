#include "application/builder/formula_expr.h"

#include "application/builder/formula_date_math.h"
#include "data/sqlite/sql_tokenizer.h"

#include <QRegularExpression>

namespace builder {

namespace {

// The expression with the inside of every quoted text blanked out and the
// inside of every quoted name replaced by letters, keeping every position:
// patterns found in it stand at the same places in the original, and no
// word inside quotes matches a keyword.
QString masked(const QString& expression) {
    QString out = expression;
    SqlTokenizer tokenizer(expression);
    while (const std::optional<SqlToken> token = tokenizer.next()) {
        QChar fill;
        if (token->kind == SqlTokenKind::text || token->kind == SqlTokenKind::comment)
            fill = QChar(0x1);
        else if (token->kind == SqlTokenKind::name)
            fill = QLatin1Char('n');
        else
            continue;
        // The quote marks stay; an unclosed stretch runs to the end.
        const qsizetype last = token->closed ? token->end() - 1 : token->end();
        for (qsizetype i = token->start + 1; i < last; ++i) out[i] = fill;
    }
    return out;
}

QString dropFieldEquals(const QString& expression, const QString& keyword) {
    const QRegularExpression pattern(QStringLiteral(R"(\b%1\s+\{t\}\."[^"]+"\s*=\s*)").arg(keyword),
                                     QRegularExpression::CaseInsensitiveOption);
    const QString mask = masked(expression);
    QString out;
    qsizetype from = 0;
    for (auto it = pattern.globalMatch(mask); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += expression.mid(from, match.capturedStart() - from);
        out += keyword + QLatin1Char(' ');
        from = match.capturedEnd();
    }
    out += expression.mid(from);
    return out;
}

qsizetype countWord(const QString& mask, const QString& word) {
    const QRegularExpression pattern(QStringLiteral(R"(\b%1\b)").arg(word), QRegularExpression::CaseInsensitiveOption);
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(mask); it.hasNext(); it.next()) ++count;
    return count;
}

}  // namespace

QString FormulaExpr::buildExprFromTokens(const QList<FormulaToken>& tokens) {
    QList<TypedExprToken> typed;
    typed.reserve(tokens.size());
    for (const FormulaToken& token : tokens) typed.append({token.text, token.valueType, token.isDateTimeTz});
    FormulaDateMath::applyDateMathAutoWrap(typed);
    QStringList texts;
    texts.reserve(typed.size());
    for (const TypedExprToken& token : typed) texts << token.text;
    return texts.join(QLatin1Char(' '));
}

QString FormulaExpr::buildExpr(const QList<FormulaToken>& tokens) {
    if (tokens.isEmpty()) return {};
    return normalizeCaseExpr(buildExprFromTokens(tokens));
}

QString FormulaExpr::normalizeCaseExpr(const QString& expression) {
    QString out = dropFieldEquals(expression, QStringLiteral("THEN"));
    out = dropFieldEquals(out, QStringLiteral("ELSE"));
    const QString mask = masked(out);
    if (countWord(mask, QStringLiteral("END")) < countWord(mask, QStringLiteral("CASE"))) out += QStringLiteral(" END");
    return out;
}

}  // namespace builder
