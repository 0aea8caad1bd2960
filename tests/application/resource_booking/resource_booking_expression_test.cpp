/*
 * Evaluates expressions through ResourceBookingExpression against the test database and compares
 * the single value that comes back. One test walks a table of expressions over one shared set of
 * values, covering the spellings of a column reference, named parameters and quoted text. The
 * other checks that SQL errors surface as exceptions and that a second statement in the text has
 * no effect.
 */
#include "application/resource_booking/resource_booking_expression.h"

#include "support/db_test_support.h"

#include <gtest/gtest.h>

class ResourceBookingExpressionTest : public EncryptedDbTest {};

// Each expression is evaluated over qty 4, name "Ann" and a few more; the
// values reach the statement only as bound parameters.
TEST_F(ResourceBookingExpressionTest, EvaluatesOverTheValuesWithColumnReferencesAndParameters) {
    ActionContext values;
    values.insert(QStringLiteral("qty"), SqlValue(4));
    values.insert(QStringLiteral("name"), SqlValue(QStringLiteral("Ann")));
    values.insert(QStringLiteral("Größe"), SqlValue(7));
    // Shaped like SQL on purpose: pasted into the text it would alter the condition, while bound
    // it is one string that differs from 'x', so the comparison gives 0.
    values.insert(QStringLiteral("quoted"), SqlValue(QStringLiteral("x' OR '1'='1")));
    // SQLite comparisons yield integers, so true is expected as 1 and false as 0. In the alias
    // case cat."qty" must stay the subquery's 5, giving 5 + 4 = 9; taking the t of cat for a
    // reference would break it.
    const struct {
        const char* name;
        QString expression;
        SqlValue expected;
    } cases[] = {
        {"plain arithmetic", QStringLiteral("1 + 2"), SqlValue(3)},
        {"{t} reference", QStringLiteral("{t}.\"qty\" * 2"), SqlValue(8)},
        {"(t) reference", QStringLiteral("(t).\"qty\" + 1"), SqlValue(5)},
        {"bare T reference in upper case", QStringLiteral("T.\"qty\" - 1"), SqlValue(3)},
        {"bare t inside a call", QStringLiteral("abs(t.\"qty\")"), SqlValue(4)},
        {"named parameter", QStringLiteral(":name || '!'"), SqlValue(QStringLiteral("Ann!"))},
        {"parameter with a non-ASCII name", QStringLiteral(":Größe + 1"), SqlValue(8)},
        {"absent name is null", QStringLiteral(":missing IS NULL"), SqlValue(1)},
        {"parameter text inside quotes stays text", QStringLiteral("':name' || :name"),
         SqlValue(QStringLiteral(":nameAnn"))},
        {"reference text inside quotes stays text", QStringLiteral("'t.\"qty\"' || {t}.\"qty\""),
         SqlValue(QStringLiteral("t.\"qty\"4"))},
        {"braced reference inside a literal stays text", QStringLiteral("'{t}.\"x\"' || {t}.\"qty\""),
         SqlValue(QStringLiteral("{t}.\"x\"4"))},
        {"an alias ending in t is another table",
         QStringLiteral("(SELECT cat.\"qty\" FROM (SELECT 5 AS \"qty\") AS cat) + {t}.\"qty\""), SqlValue(9)},
        {"a value holding quotes is only bound", QStringLiteral(":quoted = 'x'"), SqlValue(0)},
        {"null result", QStringLiteral("NULL"), SqlValue()},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceBookingExpression::evalExpr(exec(), c.expression, values), c.expected);
    }
}

TEST_F(ResourceBookingExpressionTest, ErrorsReachTheCallerAndNothingButTheSelectRuns) {
    // The first text is a syntax error, the second parses but calls an unknown function; neither
    // may come back as a null result.
    EXPECT_ANY_THROW(ResourceBookingExpression::evalExpr(exec(), QStringLiteral("nope("), {}));
    EXPECT_ANY_THROW(ResourceBookingExpression::evalExpr(exec(), QStringLiteral("no_such_function(1)"), {}));
    // Created before the call so that its survival can be checked afterwards.
    exec().rawUpdate(QStringLiteral("CREATE TABLE kept (id INTEGER PRIMARY KEY)"));
    // Only the one SELECT runs: whatever follows it is never executed.
    try {
        ResourceBookingExpression::evalExpr(exec(), QStringLiteral("1; DROP TABLE kept"), {});
    } catch (const std::exception&) {
        // Refusing the text is as good as ignoring its tail.
    }
    // This check decides the test whether or not the call threw: sqlite_master lists the table as
    // long as it has not been dropped.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'kept'")), SqlValue(1));
}
