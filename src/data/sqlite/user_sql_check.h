#pragma once

#include "data/sqlite/sql_authorizer.h"

#include <QString>

class SqliteConnection;

// The one check of SQL a user writes (formulas, conditions, bulk
// expressions) before anything of it runs. The text is prepared under the
// SqlAuthorizer and never stepped; it must be exactly one statement with
// nothing after it, and read-only. Failures are ArgumentErrors naming the
// fault (or the database's error for invalid SQL).
class UserSqlCheck {
public:
    // Checks a whole statement.
    static void checkStatement(SqliteConnection& connection, const QString& sql);
    // Checks an expression over one row of `tableName` (alias t): it is
    // prepared as "SELECT (<expression>) ... FROM <table> AS t" and must stay
    // one expression there, without placeholders, so that "(<expression>)"
    // written anywhere else cannot reach past its parentheses.
    static void checkExpression(SqliteConnection& connection, const QString& expression, const QString& tableName);
    // The same test in any context: prepared as "SELECT (<expression>\n),
    // NULL AS <marker> <from>", the expression must stay the first of exactly
    // two columns. With `placeholders` it may hold "?" (stored action SQL
    // binds its named values there); they are never bound here.
    static void checkValue(SqliteConnection& connection, const QString& expression, const QString& from,
                           bool placeholders);
    // Checks a statement into which a user's text was composed: it is
    // prepared (never stepped) under `rule` and must be exactly one
    // statement with nothing after it; under a read-only rule
    // sqlite3_stmt_readonly must hold as well. Fails with an ArgumentError
    // that carries the database's message (or the refusal).
    static void checkComposed(SqliteConnection& connection, const QString& sql, const SqlCheckRule& rule);
    // A checked expression as it is written into other SQL: in parentheses,
    // the closing one on a line of its own (so a trailing "--" comment ends
    // before it), exactly as checkExpression prepared it. The text must be
    // one expression (requireOneExpression): what comes after it is always
    // the program's.
    static QString enclosed(const QString& expression);
    // Fails with an ArgumentError unless every parenthesis of `text` closes
    // within it, after it opened, and every quote and block comment closes
    // within it, with no ";" outside quotes: then "(<text>\n)" is one
    // parenthesized expression whatever the text holds, and no text can
    // close the program's parenthesis early ("0) UNION ALL SELECT ...") or
    // swallow it ("... /*").
    static void requireOneExpression(QStringView text);
};
