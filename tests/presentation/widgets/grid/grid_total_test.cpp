#include "presentation/widgets/grid/grid_total.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Sums of cell values as the status row and the group lines show them.
TEST(GridTotalTest, SumsReadableValuesAndStaysIntegerWhileOnlyIntegersAreAdded) {
    struct Case {
        const char* name;
        QList<SqlValue> values;
        QString text;
        bool integer;
    };
    const Case cases[] = {
        {"integers", {SqlValue(2), SqlValue(3)}, QStringLiteral("5"), true},
        {"integer and real", {SqlValue(2), SqlValue(0.5)}, QStringLiteral("2.5"), false},
        {"two halves keep the point", {SqlValue(1.5), SqlValue(1.5)}, QStringLiteral("3.0"), false},
        {"blank and decimal comma", {SqlValue(QStringLiteral("2 50,5"))}, QStringLiteral("250.5"), false},
        {"grouping comma and point skipped", {SqlValue(QStringLiteral("1,234.5")), SqlValue(1)}, QStringLiteral("1"), true},
        {"integer text", {SqlValue(QStringLiteral(" 12 ")), SqlValue(QStringLiteral("-2"))}, QStringLiteral("10"), true},
        {"words and null skipped", {SqlValue(QStringLiteral("abc")), SqlValue(), SqlValue(QStringLiteral(""))}, QStringLiteral("0"), true},
        {"no-break space", {SqlValue(QStringLiteral("1\u00A0000"))}, QStringLiteral("1000"), true},
        {"infinity skipped", {SqlValue(QStringLiteral("inf")), SqlValue(4)}, QStringLiteral("4"), true},
    };
    for (const Case& c : cases) {
        GridTotal total;
        for (const SqlValue& v : c.values) total.add(v);
        EXPECT_EQ(total.text(), c.text) << c.name;
        EXPECT_EQ(total.isInteger(), c.integer) << c.name;
    }
}

// Adding past the 64-bit range is undefined behaviour for integers: the sum
// goes on in floating point instead (the sanitizer build fails without it).
TEST(GridTotalTest, AnAdditionThatWouldOverflowGoesOnInFloatingPoint) {
    const qint64 big = std::numeric_limits<qint64>::max() - 1;
    GridTotal up;
    up.add(SqlValue(big));
    up.add(SqlValue(big));
    EXPECT_FALSE(up.isInteger());
    EXPECT_DOUBLE_EQ(up.value().real, 2.0 * static_cast<double>(big));

    GridTotal down;
    down.add(SqlValue(std::numeric_limits<qint64>::min() + 1));
    down.add(SqlValue(QStringLiteral("-9223372036854775807")));
    EXPECT_FALSE(down.isInteger());
    EXPECT_LT(down.value().real, -1.8e19);

    GridTotal edge;
    edge.add(SqlValue(big));
    edge.add(SqlValue(1));
    EXPECT_TRUE(edge.isInteger());
    EXPECT_EQ(edge.text(), QString::number(std::numeric_limits<qint64>::max()));

    GridTotal back;
    back.add(SqlValue(std::numeric_limits<qint64>::min()));
    back.subtract(SqlValue(1));
    EXPECT_FALSE(back.isInteger());
}

TEST(GridTotalTest, SubtractingAValueUndoesItsAddition) {
    GridTotal total;
    total.add(SqlValue(10));
    total.add(SqlValue(QStringLiteral("7")));
    total.subtract(SqlValue(QStringLiteral("7")));
    total.subtract(SqlValue(QStringLiteral("junk")));
    EXPECT_EQ(total.text(), QStringLiteral("10"));
    EXPECT_TRUE(total.isInteger());
}

}  // namespace
