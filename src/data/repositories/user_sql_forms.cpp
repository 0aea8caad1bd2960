/*
 * Builds SQL text around expressions and conditions a user wrote. Nothing here runs a statement or
 * binds a value, so the caller binds the placeholders in the order they stand in the text.
 * Calculated fields first pass through splitFormula(), which parts the expression from its alias
 * so that only the expression ends up in parentheses.
 */
#include "data/repositories/user_sql_forms.h"

#include "data/repositories/entity_repo_query_builder.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/user_sql_check.h"

namespace {

QString withRecordAlias(QString text, const QString& alias) { return text.replace(QStringLiteral("{t}"), alias); }

}  // namespace

QString UserSqlForms::enclosed(const QString& text) { return UserSqlCheck::enclosed(text); }

UserSqlForms::Formula UserSqlForms::splitFormula(const QString& selectExpr) {
    const auto start = EntityRepoQueryBuilder::explicitAliasStart(selectExpr);
    if (!start) return {selectExpr, {}};
    // The scan starts past the two letters of AS. A second token, or one that is not a closed word
    // or name, leaves the whole text as the expression: "{t}.a + 1 AS total" splits into "{t}.a +
    // 1" and "total", but "x AS a b" stays whole.
    SqlTokenizer tokens(selectExpr, *start + 2);
    std::optional<QString> name;
    while (const auto token = tokens.next()) {
        if (token->kind == SqlTokenKind::blank) continue;
        const bool isName = (token->kind == SqlTokenKind::word || token->kind == SqlTokenKind::name) && token->closed;
        if (name || !isName) return {selectExpr, {}};
        name = tokens.text(*token).toString();
    }
    if (!name) return {selectExpr, {}};
    return {selectExpr.left(*start).trimmed(), *name};
}

QString UserSqlForms::formulaColumn(const QString& selectExpr, const QString& alias, const QString& name) {
    const Formula formula = splitFormula(selectExpr);
    // The user's own alias goes in without further quoting; only the fallback name is quoted here.
    return enclosed(withRecordAlias(formula.expression, alias)) + QStringLiteral(" AS ") +
           (formula.alias.isEmpty() ? quoteIdentifier(name) : formula.alias);
}

QString UserSqlForms::formulaValue(const QString& selectExpr, const QString& alias) {
    return enclosed(withRecordAlias(splitFormula(selectExpr).expression, alias));
}

QString UserSqlForms::ruleHit(const QString& tableName, const QString& primaryKey, const QString& condition) {
    // The parentheses keep an OR inside the condition from escaping the key test: "a OR b" is
    // tested as key AND (a OR b).
    return QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(tableName) + QStringLiteral(" t WHERE t.") +
           quoteIdentifier(primaryKey) + QStringLiteral(" = ? AND ") + enclosed(condition) + QStringLiteral(" LIMIT 1");
}

QString UserSqlForms::ruleHitOver(const QString& source, const QString& condition) {
    return QStringLiteral("SELECT 1 FROM ") + source + QStringLiteral(" t WHERE ") + enclosed(condition) +
           QStringLiteral(" LIMIT 1");
}

QString UserSqlForms::insertValue(const QString& expression) {
    // Placeholders in the expression precede these two in the text, which is why i and n come
    // last. The subquery makes them columns the expression can name.
    return QStringLiteral("SELECT ") + enclosed(expression) + QStringLiteral(" AS v FROM (SELECT ? AS i, ? AS n)");
}

QString UserSqlForms::fillUpdate(const QString& tableName, const QString& column, const QString& expression,
                                 const QString& condition) {
    return QStringLiteral("UPDATE ") + quoteIdentifier(tableName) + QStringLiteral(" SET ") + quoteIdentifier(column) +
           QStringLiteral(" = ") + enclosed(expression) + QStringLiteral(" WHERE ") + condition;
}

QString UserSqlForms::deleteWhere(const QString& tableName, const QString& condition) {
    return QStringLiteral("DELETE FROM ") + quoteIdentifier(tableName) + QStringLiteral(" WHERE ") +
           enclosed(condition);
}

QString UserSqlForms::idsWhere(const QString& tableName, const QString& primaryKey, const QString& condition) {
    return QStringLiteral("SELECT ") + quoteIdentifier(primaryKey) + QStringLiteral(" AS id FROM ") +
           quoteIdentifier(tableName) + QStringLiteral(" WHERE ") + enclosed(condition);
}
