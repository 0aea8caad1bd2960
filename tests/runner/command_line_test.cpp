/*
 * Checks the conversion of UTF-16 text to UTF-8 and the making of an argument list from an already
 * split command line. A single unpaired surrogate empties the whole string, and such an argument
 * stays in the list as an empty one.
 */
#include "runner/windows/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(WideToUtf8Test, ConvertsValidTextAndEmptiesInvalidText) {
    struct Case {
        const char16_t* wide;
        const char* utf8;
    };
    // Spelled out unit by unit, since a string literal cannot name a lone surrogate. The valid
    // letters around it are dropped too.
    const char16_t unpairedHigh[] = {u'a', char16_t(0xD83D), u'b', u'\0'};
    const char16_t loneLow[] = {u'a', char16_t(0xDE00), u'\0'};
    const char16_t highAtEnd[] = {char16_t(0xD83D), u'\0'};
    const Case cases[] = {
        {nullptr, ""},
        {u"", ""},
        {u"plain", "plain"},
        {u"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {u"\u20AC1",
         "\xE2\x82\xAC"
         "1"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {unpairedHigh, ""},
        {loneLow, ""},
        {highAtEnd, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wideToUtf8(c.wide), std::string(c.utf8));
}

TEST(ArgumentsFromSplitTest, LeavesOutTheProgramAndKeepsPositions) {
    const char16_t invalid[] = {u'x', char16_t(0xD800), u'\0'};
    const char16_t* const argv[] = {u"C:\\Brelloquin\\Brelloquin.exe", u"a", invalid, u"b"};
    // Four entries without the program leave three, so "b" keeps its place behind the invalid one.
    EXPECT_EQ(argumentsFromSplit(4, argv), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(argumentsFromSplit(1, argv), std::vector<std::string>{});
    EXPECT_EQ(argumentsFromSplit(0, nullptr), std::vector<std::string>{});
}

}  // namespace
