/*
 * Tests user-written SQL by preparing it and inspecting the prepared statement, without stepping
 * it. An expression is first scanned token by token, then wrapped in parentheses inside a probe
 * SELECT, and the shape of the prepared result shows whether it stayed one value. Whole statements
 * go straight to the preparation, and composed ones are prepared under the caller's rule. Each
 * refusal found here is thrown as an ArgumentError.
 */
#include "data/sqlite/user_sql_check.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_statement.h"

#include <QRandomGenerator>

#include <sqlite3.h>

namespace {

// `tail` is a view that owns no bytes, so the UTF-8 text stays in a local until the tail has been
// examined.
std::unique_ptr<SqliteStatement> prepareOne(SqliteConnection& connection, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView tail;
    auto stmt = connection.prepareStored(utf8, &tail);
    if (stmt->isEmpty()) throw ArgumentError(QStringLiteral("The SQL holds no statement"));
    // SQLite compiles only the first statement of a text. For "SELECT 1; DELETE FROM t" the
    // read-only test below would see just the SELECT, so the remainder has to be blank.
    if (!isBlankSql(tail)) throw ArgumentError(QStringLiteral("The SQL must be one statement with nothing after it"));
    if (!sqlite3_stmt_readonly(stmt->handle())) throw ArgumentError(QStringLiteral("The SQL must only read"));
    return stmt;
}

}  // namespace

// The line break matters for text such as "a -- note": without it the closing parenthesis would
// become part of the comment.
QString UserSqlCheck::enclosed(const QString& expression) {
    requireOneExpression(expression);
    return QLatin1Char('(') + expression + QStringLiteral("\n)");
}

void UserSqlCheck::requireOneExpression(QStringView text) {
    SqlTokenizer tokens(text);
    // Depth is judged at each token, not just as a total: "0) UNION (SELECT 1" has balanced
    // counts, yet its first ")" takes the depth to -1 and is refused.
    qsizetype depth = 0;
    while (const auto token = tokens.next()) {
        if (!token->closed)
            throw ArgumentError(QStringLiteral("The expression must be one expression: a quote or comment in it "
                                               "does not close"));
        // Only symbol tokens are examined, so a parenthesis or semicolon within a quoted string
        // does not count.
        if (token->kind != SqlTokenKind::symbol) continue;
        const QChar c = text.at(token->start);
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && --depth < 0) {
            throw ArgumentError(QStringLiteral("The expression must be one expression: it closes a parenthesis it "
                                               "did not open"));
        } else if (c == QLatin1Char(';')) {
            throw ArgumentError(QStringLiteral("The expression must be one expression: it holds a \";\""));
        }
    }
    // A negative depth has already thrown, so what is left here is an opening parenthesis without
    // its partner, as in "(a".
    if (depth != 0)
        throw ArgumentError(QStringLiteral("The expression must be one expression: a parenthesis in it does not "
                                           "close"));
}

void UserSqlCheck::checkComposed(SqliteConnection& connection, const QString& sql, const SqlCheckRule& rule) {
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView tail;
    std::unique_ptr<SqliteStatement> stmt;
    try {
        // Only the database's own exception is translated, keeping its message; other exceptions
        // pass through unchanged.
        stmt = connection.prepareChecked(utf8, rule, &tail);
    } catch (const SqliteException& e) {
        throw ArgumentError(e.sqliteMessage());
    }
    if (stmt->isEmpty()) throw ArgumentError(QStringLiteral("The SQL holds no statement"));
    if (!isBlankSql(tail)) throw ArgumentError(QStringLiteral("The SQL must be one statement with nothing after it"));
    // A rule that permits writes skips this test; the single-statement tests above apply under
    // both kinds of rule.
    if (!rule.writes() && !sqlite3_stmt_readonly(stmt->handle()))
        throw ArgumentError(QStringLiteral("The SQL must only read"));
}

void UserSqlCheck::checkStatement(SqliteConnection& connection, const QString& sql) { prepareOne(connection, sql); }

// The table name is quoted as an identifier, so it can't add SQL of its own to the FROM clause.
void UserSqlCheck::checkExpression(SqliteConnection& connection, const QString& expression, const QString& tableName) {
    checkValue(connection, expression, QStringLiteral("FROM ") + quoteIdentifier(tableName) + QStringLiteral(" AS t"),
               false);
}

// For "price * 2" the probe reads SELECT (price * 2 newline ), NULL AS "end_<16 hex digits>"
// followed by `from`, which gives two columns with the marker second. `from` is inserted as it
// stands, so the caller must supply well-formed SQL there.
void UserSqlCheck::checkValue(SqliteConnection& connection, const QString& expression, const QString& from,
                              bool placeholders) {
    if (expression.trimmed().isEmpty()) throw ArgumentError(QStringLiteral("The expression is empty"));
    // A column name no expression can know ends the select list: when it is
    // the second and last column, the text after the expression was read as
    // written, not swallowed by a comment or a string, and the expression
    // added no columns or clauses of its own.
    const QString end =
        QStringLiteral("end_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString sql = QStringLiteral("SELECT ") + enclosed(expression) + QStringLiteral(", NULL AS ") +
                        quoteIdentifier(end) + QLatin1Char(' ') + from;
    const auto stmt = prepareOne(connection, sql);
    sqlite3_stmt* s = stmt->handle();
    // The name belongs to the statement, so `stmt` must outlive its use. A null pointer covers
    // both a wrong column count and a name SQLite could not supply.
    const char* last = sqlite3_column_count(s) == 2 ? sqlite3_column_name(s, 1) : nullptr;
    if (!last || QString::fromUtf8(last) != end)
        throw ArgumentError(QStringLiteral("The expression must be a single value, not a list or clauses"));
    if (!placeholders && sqlite3_bind_parameter_count(s) != 0)
        throw ArgumentError(QStringLiteral("The expression may not hold placeholders"));
}
