/*
 * Checks that quoteIdentifier wraps a name in double quotes and doubles each quote inside it: a"b
 * becomes "a""b", a lone quote becomes four, and an empty name still gives a pair.
 */
#include "data/sqlite/sql_quote.h"

#include <gtest/gtest.h>

TEST(QuoteIdentifier, WrapsAndDoublesEmbeddedQuotes) {
    const struct {
        QString name;
        QString quoted;
    } cases[] = {
        {QStringLiteral("title"), QStringLiteral("\"title\"")},
        {QStringLiteral(""), QStringLiteral("\"\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\"\"b\"")},
        {QStringLiteral("\""), QStringLiteral("\"\"\"\"")},
        {QStringLiteral("x\"; DROP TABLE t; --"), QStringLiteral("\"x\"\"; DROP TABLE t; --\"")},
        {QStringLiteral("имя поля"), QStringLiteral("\"имя поля\"")},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteIdentifier(c.name), c.quoted) << c.name.toStdString();
}
