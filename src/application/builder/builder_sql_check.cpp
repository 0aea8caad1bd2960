#include "application/builder/builder_sql_check.h"

#include "application/actions/meta_action_sql.h"
#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/user_sql_check.h"

namespace builder {

namespace {

// The expression without an explicit alias the record side keeps as it is:
// "AS" followed by exactly one name and nothing else. Anything else after
// AS stays part of the text checked (and so fails).
QString withoutAcceptedAlias(const QString& expression) {
    const auto start = EntityRepoQueryBuilder::_explicitAliasStart(expression);
    if (!start) return expression;
    SqlTokenizer tokens(expression, *start + 2);
    bool named = false;
    while (const auto token = tokens.next()) {
        if (token->kind == SqlTokenKind::blank) continue;
        const bool isName = (token->kind == SqlTokenKind::word || token->kind == SqlTokenKind::name) && token->closed;
        if (named || !isName) return expression;
        named = true;
    }
    return named ? expression.left(*start) : expression;
}

// The engine's own rewrite of stored action SQL: {t}."name" to :name, then
// every :name to a placeholder.
QString asEngineRuns(const QString& text) {
    return MetaActionSql::_parameterize(MetaActionSql::_replaceTableRefs(text)).sql;
}

}  // namespace

BuilderSqlCheck::BuilderSqlCheck(SqliteConnection& connection, std::shared_ptr<const BuilderRepoMessages> messages)
    : m_connection(connection),
      m_messages(messages ? std::move(messages) : std::make_shared<const BuilderRepoMessages>()) {}

std::optional<QString> BuilderSqlCheck::refusal(const QString& error) const {
    return m_messages->invalidExpression(error);
}

std::optional<QString> BuilderSqlCheck::readOnly(const QString& sql) const {
    try {
        UserSqlCheck::checkComposed(m_connection, sql, SqlCheckRule::readOnly());
    } catch (const AppException& e) {
        return refusal(e.message());
    }
    return std::nullopt;
}

std::optional<QString> BuilderSqlCheck::formula(const QString& expression, const QString& tableName) const {
    QString text = withoutAcceptedAlias(expression);
    text.replace(QStringLiteral("{t}"), QStringLiteral("t"));
    return readOnly(QStringLiteral("SELECT (") + text + QStringLiteral(") FROM ") + quoteIdentifier(tableName) +
                    QStringLiteral(" AS t"));
}

std::optional<QString> BuilderSqlCheck::ruleCondition(const QString& condition, const QString& tableName) const {
    return readOnly(QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(tableName) + QStringLiteral(" AS t WHERE (") +
                    EntityRepoEditRules::_normalizeGuardExpr(condition) + QLatin1Char(')'));
}

std::optional<QString> BuilderSqlCheck::insertExpression(const QString& expression) const {
    return readOnly(QStringLiteral("SELECT (") +
                    MetaActionSql::_parameterize(MetaActionSql::_normalizeInsertExpr(expression)).sql +
                    QStringLiteral(") AS v FROM (SELECT ? AS i, ? AS n)"));
}

std::optional<QString> BuilderSqlCheck::deleteCondition(const QString& condition, const QString& tableName) const {
    return readOnly(QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(tableName) + QStringLiteral(" WHERE (") +
                    asEngineRuns(condition) + QLatin1Char(')'));
}

std::optional<QString> BuilderSqlCheck::updateStatement(const QString& sql, const QString& tableName,
                                                        const QString& column) const {
    try {
        UserSqlCheck::checkComposed(m_connection, asEngineRuns(sql), SqlCheckRule::updateOf(tableName, column));
    } catch (const AppException& e) {
        return refusal(e.message());
    }
    return std::nullopt;
}

}  // namespace builder
