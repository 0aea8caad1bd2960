/*
 * Checks the running hash and its text form: text goes in through addString or addAscii, and the
 * state comes out as a number from value() or as text from hex().
 */
#include "core/utils/fnv64.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Fnv64Test, HexReadsTheBitsAsSignedAndPadsBeforeTheSign) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"", "-340d631b7bdddcdb"},
        {u"abc", "-18e05de6fabea8b5"},
        {u"table:x;", "0b1e939c4a1faa3a"},
    };
    for (const auto& [text, expected] : cases) {
        Fnv64 hash;
        hash.addString(QStringView(text));
        EXPECT_EQ(hash.hex(), QString::fromLatin1(expected)) << expected;
    }
}

// The state carries over between calls, so where a text is split does not matter. The non-ASCII
// letter goes through addString; addAscii gets three plain bytes with their length.
TEST(Fnv64Test, PiecesAndAsciiBytesHashLikeOneText) {
    Fnv64 whole;
    whole.addString(u"qty=12;Ä|");
    Fnv64 pieces;
    pieces.addString(u"qty=");
    pieces.addAscii("12;", 3);
    pieces.addString(u"Ä|");
    EXPECT_EQ(pieces.value(), whole.value());
}

// The width is 16 with the sign counted: -26 is "-1a" after 13 zeros. The minimum has 16 digits of
// its own, so its sign makes it 17 characters long.
TEST(Fnv64Test, TextFormOfValuesAtTheEdges) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-26, "0000000000000-1a"},
        {std::numeric_limits<std::int64_t>::min(), "-8000000000000000"},
        {std::numeric_limits<std::int64_t>::max(), "7fffffffffffffff"},
        {0, "0000000000000000"},
        {26, "000000000000001a"},
        {-0x100000000000000LL, "-100000000000000"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Fnv64::hexOf(static_cast<std::uint64_t>(value)), QString::fromLatin1(expected)) << expected;
}
