#include "core/utils/fnv64.h"

#include <gtest/gtest.h>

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

TEST(Fnv64Test, PiecesAndAsciiBytesHashLikeOneText) {
    Fnv64 whole;
    whole.addString(u"qty=12;Ä|");
    Fnv64 pieces;
    pieces.addString(u"qty=");
    pieces.addAscii("12;", 3);
    pieces.addString(u"Ä|");
    EXPECT_EQ(pieces.value(), whole.value());
}
