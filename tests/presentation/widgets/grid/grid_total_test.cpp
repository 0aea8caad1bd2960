/*
 * Checks the running total of cell values: which cells count, when the sum is an integer or a
 * real, and how it is written out. Values go in through add() and come out through subtract(), and
 * a total can be added to another total. After each sequence text() and isInteger() are compared
 * with what the remaining values alone would give. The cases aim at the limits of 64-bit integers
 * and at decimals that binary floating point cannot hold exactly.
 */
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
    // Blanks are dropped and a lone comma is the decimal point, so "2 50,5" reads as 250.5. A text
    // with both comma and point is left out entirely rather than read in part, so only the 1
    // remains. Skipped cells do not affect the integer state either: a total with nothing readable
    // is the integer 0. In the no-break space case the escape takes exactly four hex digits, and
    // the three zeros after it are ordinary characters.
    const Case cases[] = {
        {"integers", {SqlValue(2), SqlValue(3)}, QStringLiteral("5"), true},
        {"integer and real", {SqlValue(2), SqlValue(0.5)}, QStringLiteral("2.5"), false},
        {"two halves keep the point", {SqlValue(1.5), SqlValue(1.5)}, QStringLiteral("3.0"), false},
        {"blank and decimal comma", {SqlValue(QStringLiteral("2 50,5"))}, QStringLiteral("250.5"), false},
        {"grouping comma and point skipped",
         {SqlValue(QStringLiteral("1,234.5")), SqlValue(1)},
         QStringLiteral("1"),
         true},
        {"integer text",
         {SqlValue(QStringLiteral(" 12 ")), SqlValue(QStringLiteral("-2"))},
         QStringLiteral("10"),
         true},
        {"words and null skipped",
         {SqlValue(QStringLiteral("abc")), SqlValue(), SqlValue(QStringLiteral(""))},
         QStringLiteral("0"),
         true},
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
    // big + big is nearly twice the 64-bit maximum, so the second addition has to be checked
    // before it is made.
    up.add(SqlValue(big));
    EXPECT_FALSE(up.isInteger());
    EXPECT_DOUBLE_EQ(up.value().real, 2.0 * static_cast<double>(big));

    GridTotal down;
    down.add(SqlValue(std::numeric_limits<qint64>::min() + 1));
    // A number read from text passes the same range check. The sum is about -1.845e19, well below
    // the 64-bit minimum of about -9.22e18.
    down.add(SqlValue(QStringLiteral("-9223372036854775807")));
    EXPECT_FALSE(down.isInteger());
    EXPECT_LT(down.value().real, -1.8e19);

    // The largest sum that still fits: (max - 1) + 1 is max, and it must stay exact rather than
    // turn real too early.
    GridTotal edge;
    edge.add(SqlValue(big));
    edge.add(SqlValue(1));
    EXPECT_TRUE(edge.isInteger());
    EXPECT_EQ(edge.text(), QString::number(std::numeric_limits<qint64>::max()));

    GridTotal back;
    back.add(SqlValue(std::numeric_limits<qint64>::min()));
    // Subtracting can leave the range as well: one less than the minimum has no 64-bit integer.
    back.subtract(SqlValue(1));
    EXPECT_FALSE(back.isInteger());
}

// A sum changed by taking values away and adding others reads as the sum of
// the values it holds, counted afresh; real sums show the decimals of their
// values, not the binary noise of adding them up.
TEST(GridTotalTest, ASumReadsAsTheValuesItHoldsCountedAfresh) {
    struct Case {
        const char* name;
        QList<SqlValue> added;
        QList<SqlValue> taken;
        QString text;
        bool integer;
    };
    // Taking the only 0.5 away makes the sum an integer again, which a flag set once by a real
    // could not do. 0.1 + 0.2 in binary gives 0.30000000000000004 but has to read 0.3. Trailing
    // zeros go, so 0.07 + 1000.03 reads 1000.1, yet a whole real keeps one decimal, 2.0. A value
    // without a short decimal form, such as a third, keeps its long digits.
    const Case cases[] = {
        {"the last real value edited away",
         {SqlValue(2), SqlValue(0.5), SqlValue(3)},
         {SqlValue(0.5)},
         QStringLiteral("5"),
         true},
        {"tenths", {SqlValue(0.1), SqlValue(0.2)}, {}, QStringLiteral("0.3"), false},
        {"tenths taken away",
         {SqlValue(0.1), SqlValue(0.2), SqlValue(0.7)},
         {SqlValue(0.1)},
         QStringLiteral("0.9"),
         false},
        {"cents of large sums",
         {SqlValue(250616555.53), SqlValue(250616555.53)},
         {},
         QStringLiteral("501233111.06"),
         false},
        {"decimal texts",
         {SqlValue(QStringLiteral("0,07")), SqlValue(QStringLiteral("1 000.03"))},
         {},
         QStringLiteral("1000.1"),
         false},
        {"negative", {SqlValue(-0.25), SqlValue(0.05)}, {}, QStringLiteral("-0.2"), false},
        {"integral real", {SqlValue(2.0)}, {}, QStringLiteral("2.0"), false},
        {"no short decimal", {SqlValue(1.0 / 3.0)}, {}, QStringLiteral("0.3333333333333333"), false},
        {"tiny", {SqlValue(1e-7)}, {}, QStringLiteral("1e-7"), false},
    };
    for (const Case& c : cases) {
        GridTotal total;
        for (const SqlValue& v : c.added) total.add(v);
        for (const SqlValue& v : c.taken) total.subtract(v);
        EXPECT_EQ(total.text(), c.text) << c.name;
        EXPECT_EQ(total.isInteger(), c.integer) << c.name;
    }

    // A thousand cent values: exactly their decimal sum.
    GridTotal cents;
    for (int i = 0; i < 1000; ++i) cents.add(SqlValue(501233.11));
    EXPECT_EQ(cents.text(), QStringLiteral("501233110.0"));
    // Subgroups added into a group give the group's own sum.
    GridTotal group;
    GridTotal sub;
    sub.add(SqlValue(0.1));
    // The same subtotal goes in twice: 0.1 + 0.1 + 1 = 1.2, with no binary noise carried over from
    // the subtotal.
    group.add(sub);
    group.add(sub);
    group.add(SqlValue(1));
    EXPECT_EQ(group.text(), QStringLiteral("1.2"));
}

TEST(GridTotalTest, SubtractingAValueUndoesItsAddition) {
    GridTotal total;
    total.add(SqlValue(10));
    total.add(SqlValue(QStringLiteral("7")));
    total.subtract(SqlValue(QStringLiteral("7")));
    // A text that add() would skip must be skipped here too, or removing a row with an unreadable
    // cell would change the sum.
    total.subtract(SqlValue(QStringLiteral("junk")));
    EXPECT_EQ(total.text(), QStringLiteral("10"));
    EXPECT_TRUE(total.isInteger());
}

}  // namespace
