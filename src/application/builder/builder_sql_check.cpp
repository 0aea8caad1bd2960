/*
 * Tries out SQL typed in the builder by preparing it, and reports a failure as text instead of an
 * exception. Each public check hands its steps to checked, and the first step that throws ends the
 * check. Where the input is an expression or a condition, it is first examined alone as a value
 * and then inside the composed statement, under a rule that names the one write allowed, if there
 * is one. The value step comes first because text that closes the expression early could still
 * form a valid whole statement.
 */
#include "application/builder/builder_sql_check.h"

#include "application/actions/meta_action_sql.h"
#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/user_sql_check.h"

namespace builder {

namespace {

// The engine's own rewrite of stored action SQL: {t}."name" to :name, then
// every :name to a placeholder.
QString asEngineRuns(const QString& text) {
    // The order matters: table references first become :name, which parameterize then replaces.
    // {t}."qty" * 2 turns into :qty * 2 and then into a placeholder times 2. Only the SQL text is
    // kept, since nothing is bound here.
    return MetaActionSql::parameterize(MetaActionSql::replaceTableRefs(text)).sql;
}

// The table name is quoted but the alias goes in as given, so callers pass a fixed literal.
QString fromTable(const QString& tableName, const QString& alias = {}) {
    return QStringLiteral("FROM ") + quoteIdentifier(tableName) +
           (alias.isEmpty() ? QString() : QStringLiteral(" AS ") + alias);
}

}  // namespace

// A null messages pointer is replaced by default messages, so checked can use m_messages without a
// test. The connection is held by reference and must outlive this object.
BuilderSqlCheck::BuilderSqlCheck(SqliteConnection& connection, std::shared_ptr<const BuilderRepoMessages> messages)
    : m_connection(connection),
      m_messages(messages ? std::move(messages) : std::make_shared<const BuilderRepoMessages>()) {}

// Only these two exception types become text for the user; others pass through to the caller.
std::optional<QString> BuilderSqlCheck::checked(const std::function<void()>& body) const {
    try {
        body();
    } catch (const SqliteException& e) {
        return m_messages->invalidExpression(e.sqliteMessage());
    } catch (const AppException& e) {
        return m_messages->invalidExpression(e.message());
    }
    return std::nullopt;
}

void BuilderSqlCheck::value(const QString& expression, const QString& from) const {
    UserSqlCheck::checkValue(m_connection, expression, from, true);
}

void BuilderSqlCheck::statement(const QString& sql, const SqlCheckRule& rule) const {
    UserSqlCheck::checkComposed(m_connection, sql, rule);
}

std::optional<QString> BuilderSqlCheck::formula(const QString& expression, const QString& tableName) const {
    return checked([&] {
        // The alias is split off because it is not part of the value. For {t}."price" * 2 AS total
        // the value step sees t."price" * 2, and t resolves through the alias in the FROM clause.
        QString text = UserSqlForms::splitFormula(expression).expression;
        UserSqlCheck::checkValue(m_connection, text.replace(QStringLiteral("{t}"), QStringLiteral("t")),
                                 fromTable(tableName, QStringLiteral("t")), false);
        // The composed statement takes the expression as typed, alias and {t} included, because
        // formulaColumn does its own rewriting.
        statement(QStringLiteral("SELECT ") +
                      UserSqlForms::formulaColumn(expression, QStringLiteral("t"), QStringLiteral("value")) +
                      QLatin1Char(' ') + fromTable(tableName) + QStringLiteral(" t"),
                  SqlCheckRule::readOnly());
    });
}

std::optional<QString> BuilderSqlCheck::ruleCondition(const QString& condition, const QString& tableName,
                                                      const QString& primaryKey) const {
    return checked([&] {
        // Both steps use the same normalized text, so what was examined alone is also what enters
        // the composed query.
        const QString text = EntityRepoEditRules::normalizeGuardExpr(condition);
        UserSqlCheck::checkValue(m_connection, text, fromTable(tableName, QStringLiteral("t")), false);
        statement(UserSqlForms::ruleHit(tableName, primaryKey, text), SqlCheckRule::readOnly());
    });
}

std::optional<QString> BuilderSqlCheck::insertExpression(const QString& expression) const {
    return checked([&] {
        const QString text = MetaActionSql::parameterize(MetaActionSql::normalizeInsertExpr(expression)).sql;
        // The subquery supplies i and n as columns, so an expression that names them resolves
        // without a real table.
        value(text, QStringLiteral("FROM (SELECT ? AS i, ? AS n)"));
        statement(UserSqlForms::insertValue(text), SqlCheckRule::readOnly());
    });
}

std::optional<QString> BuilderSqlCheck::deleteCondition(const QString& condition, const QString& tableName,
                                                        const QString& primaryKey) const {
    return checked([&] {
        // The condition is rewritten alone here, but below it is composed as typed and the whole
        // statement is rewritten afterwards, so its references to {t} are covered either way.
        value(asEngineRuns(condition), fromTable(tableName));
        statement(asEngineRuns(UserSqlForms::idsWhere(tableName, primaryKey, condition)), SqlCheckRule::readOnly());
        statement(asEngineRuns(UserSqlForms::deleteWhere(tableName, condition)), SqlCheckRule::deleteFrom(tableName));
    });
}

std::optional<QString> BuilderSqlCheck::fillField(const QString& tableName, const QString& column,
                                                  const QString& expression, const QString& condition) const {
    return checked([&] {
        value(asEngineRuns(expression), fromTable(tableName));
        // The step as stored holds the expression in its :name form.
        const QString step =
            UserSqlForms::fillUpdate(tableName, column, MetaActionSql::replaceTableRefs(expression), condition);
        // This rewrite also covers the condition, which is not examined as a value of its own. The
        // rule refuses the step if it would write another column or table.
        statement(asEngineRuns(step), SqlCheckRule::updateOf(tableName, column));
    });
}

std::optional<QString> BuilderSqlCheck::updateStatement(const QString& sql, const QString& tableName,
                                                        const QString& column) const {
    return checked([&] { statement(asEngineRuns(sql), SqlCheckRule::updateOf(tableName, column)); });
}

}  // namespace builder
