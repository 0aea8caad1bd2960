#include "application/resource_booking/resource_booking_expression.h"

#include "data/db/db_executor.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_tokenizer.h"

#include <QRegularExpression>

namespace {

QString replaceRefs(const QString& code) {
    // The bare alias only as a whole word: "cat."x"" names another table.
    static const QRegularExpression ref(
        QStringLiteral(R"re((?:\{t\}|\(t\)|(?<![\p{L}\p{N}_$])t)\."([^"]+)")re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out = code;
    out.replace(ref, QStringLiteral(":\\1"));
    return out;
}

}  // namespace

QString ResourceBookingExpression::replaceColumnRefs(const QString& expression) {
    // Quoted text is copied as it is; the stretches between are rewritten
    // whole, so a reference split over tokens is still found.
    QString out;
    out.reserve(expression.size());
    SqlTokenizer tokens(expression);
    qsizetype codeStart = 0;
    while (const auto token = tokens.next()) {
        if (token->kind != SqlTokenKind::text) continue;
        out += replaceRefs(expression.mid(codeStart, token->start - codeStart));
        out += tokens.text(*token);
        codeStart = token->end();
    }
    out += replaceRefs(expression.mid(codeStart));
    return out;
}

SqlValue ResourceBookingExpression::evalExpr(DbExecutor& db, const QString& expression, const ActionContext& values) {
    const NamedActionSql named = MetaActionSql::parameterize(replaceColumnRefs(expression));
    const SqlRows rows = db.storedQuery(QStringLiteral("SELECT ") + UserSqlForms::enclosed(named.sql) + QStringLiteral(" AS v"),
                                        MetaActionSql::argsFor(named.names, values));
    if (rows.empty()) return {};
    return rows.front().value(QStringLiteral("v"));
}
