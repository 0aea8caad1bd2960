/*
 * Pins how column names map to positions in SqlColumns and how SqlRow merges repeated names when
 * built from pairs.
 */
#include "data/sqlite/sql_row.h"

#include <gtest/gtest.h>

// A header finds each name at its position, a repeated name at its last one,
// and nothing for a name it lacks (names compare exactly).
TEST(SqlColumns, FindsEachNameAtItsLastPosition) {
    const struct {
        QStringList names;
        QString name;
        int position;
    } cases[] = {
        {{"id", "title", "qty"}, "id", 0},
        {{"id", "title", "qty"}, "qty", 2},
        {{"id", "title", "qty"}, "Qty", -1},
        {{"id", "title", "qty"}, "", -1},
        {{}, "id", -1},
        {{"a", "b", "a"}, "a", 2},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "h", 7},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "i", 8},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "z", -1},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "a"}, "a", 9},
        {{"имя", "поле"}, "поле", 1},
    };
    // With "a" at both 0 and 9 in the ten-name header, the lookup must give 9; a search that stops
    // at the first match would give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(SqlColumns(c.names).indexOf(c.name), c.position)
            << c.names.join(',').toStdString() << " / " << c.name.toStdString();
    }
}

// The second "title" replaces the value "a" with "b" but adds no column, so "title" stays first
// and "qty" stays at index 1.
TEST(SqlRow, BuiltFromPairsKeepsFirstOrderAndLastValue) {
    const SqlValue a("a");
    const SqlValue one(1);
    const SqlValue b("b");
    const SqlValue price(2.5);
    const SqlRow row{{QStringLiteral("title"), a},
                     {QStringLiteral("qty"), one},
                     {QStringLiteral("title"), b},
                     {QStringLiteral("price"), price}};
    EXPECT_EQ(row.keys(), (QStringList{"title", "qty", "price"}));
    EXPECT_EQ(row.value(QStringLiteral("title")), SqlValue("b"));
    EXPECT_EQ(row.at(1), SqlValue(1));
    EXPECT_EQ(row.value(QStringLiteral("price")), SqlValue(2.5));
    EXPECT_TRUE(row.value(QStringLiteral("missing")).isNull());

    // Empty braces alone would pick the default constructor, so the list type is spelled out to
    // reach the one taking pairs.
    const SqlRow none(std::initializer_list<std::pair<QString, SqlValue>>{});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none, SqlRow());
}
