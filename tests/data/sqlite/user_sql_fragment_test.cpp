#include "core/errors/app_exception.h"
#include "data/sqlite/user_sql_check.h"

#include <gtest/gtest.h>

// A fragment of stored SQL (a condition, a formula, a value) enters the
// program's statements only as one expression: "(<text>\n)" then holds it
// whole, and nothing in it can close the program's parenthesis early or
// swallow it into a comment or a string.
TEST(UserSqlFragmentTest, OnlyOneExpressionIsWrapped) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"\"id\" = :_id", true},
        {"t.qty * (2 + (3))", true},
        {"title = ')' OR title = '(' OR \"a)b\" = [c(]", true},
        {"qty > 1 -- a trailing note, ended by the line break", true},
        {"qty /* a closed comment ) */ > 1", true},
        {"0) UNION ALL SELECT id FROM task /*", false},
        {"0) UNION ALL SELECT id FROM task WHERE (1", false},
        {"1 /* open", false},
        {"title = 'open", false},
        {"\"open", false},
        {"[open", false},
        {"(1", false},
        {"1); DELETE FROM task; SELECT (1", false},
        {"1; DELETE FROM task", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        if (c.accepted) {
            EXPECT_NO_THROW(UserSqlCheck::requireOneExpression(text));
            EXPECT_EQ(UserSqlCheck::enclosed(text), QLatin1Char('(') + text + QStringLiteral("\n)"));
        } else {
            EXPECT_THROW(UserSqlCheck::requireOneExpression(text), ArgumentError);
            EXPECT_THROW(UserSqlCheck::enclosed(text), ArgumentError);
        }
    }
}
