/*
 * Checks the text form of doubles: the expected spelling at the edges of the format, and that the
 * text reads back as the number it came from.
 */
#include "core/utils/real_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

// Plain digits run from 0.000001 up to just below 1e21, and an exponent is used outside that
// range: 1e20 is written out in full, 1e21 is not. Whole numbers in plain form end in ".0", which
// tells them from integers, and negative zero keeps its sign.
TEST(RealTextTest, ShortestRoundTripTextWithPointAndExponentLimits) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {3.0, "3.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.5e300, "1.5e+300"},
        {1e20, "100000000000000000000.0"},
        {999999999999999900000.0, "999999999999999900000.0"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-10, "-2.5e-10"},
        {5e-324, "5e-324"},
        {0.000001, "0.000001"},
        {0.00001, "0.00001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(shortestRealText(value), QString::fromLatin1(expected)) << expected;
        char buffer[kRealTextCapacity];
        // The text's length is the return value, so the string is built from that size and needs
        // no terminator in the buffer.
        const std::size_t size = writeRealText(value, buffer);
        EXPECT_EQ(std::string(buffer, size), std::string(expected));
    }
}

TEST(RealTextTest, EveryTextReadsBackAsTheSameNumber) {
    const double values[] = {0.1,
                             2.0 / 3.0,
                             1e22 / 7.0,
                             123.456e-9,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             -1.0 / 3.0,
                             4.35,
                             1e15 + 0.3};
    for (const double value : values) {
        bool ok = false;
        // The comparison is exact on purpose, since one missing digit would give a neighbouring
        // double.
        EXPECT_EQ(shortestRealText(value).toDouble(&ok), value) << shortestRealText(value).toStdString();
        EXPECT_TRUE(ok);
    }
}
