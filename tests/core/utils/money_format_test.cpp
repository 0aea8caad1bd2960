/*
 * Checks how amounts are cleaned and shown. stripMoney edits a typed text into the form a number
 * reader expects, while formatIntSep and formatMoney turn numbers, or texts that read as numbers,
 * into grouped text for a locale. A value that does not read as a number is expected back as its
 * own text, so what was typed stays visible.
 */
#include "core/utils/money_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Qt's group separators: U+00A0 in "ru", U+202F in "fr".
QString text(const char16_t* s) { return QString::fromUtf16(s); }

}  // namespace

// The result is not checked for being a number: "1,234.50" becomes "1.234.50" with two points, and
// a blank text becomes an empty one.
TEST(StripMoney, RemovesWhitespaceAndReadsCommaAsPoint) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"12 000,50", u"12000.50"},
        {u"12\u00A0000,50", u"12000.50"},
        {u"12\u202F000,50", u"12000.50"},
        {u"\t-1 234 567,5\n", u"-1234567.5"},
        {u"+5", u"+5"},
        {u"0,5", u"0.5"},
        {u"1 234.50", u"1234.50"},
        // A comma is always the decimal mark: English grouping does not survive.
        {u"1,234.50", u"1.234.50"},
        // Currency marks are kept for the number reader to refuse.
        {u"$1 234.50", u"$1234.50"},
        {u"1\u00A0234,50\u00A0\u20BD", u"1234.50\u20BD"},
        {u"\u20AC 12,5", u"\u20AC12.5"},
        {u"", u""},
        {u"   ", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(stripMoney(text(c.in)), text(c.out)) << text(c.in).toStdString();
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, while -0.4 gives 0 without a minus
// sign. The largest signed 64-bit integer keeps its digits, but the largest unsigned one,
// 18446744073709551615, comes out ending in 616, which is the nearest double.
TEST(FormatIntSep, RoundsHalvesAwayFromZeroAndGroups) {
    const struct {
        // Texts are read before they are rounded: " -1 234,5 " becomes -1234.5 and then -1,235.
        // "1e999" is beyond the range of a double, so it comes back as typed.
        QVariant value;
        // An empty, blank or unknown name falls back to English grouping, and a region may follow
        // the language after a hyphen or an underscore.
        const char* locale;
        const char16_t* out;
    } cases[] = {
        {2.5, "en", u"3"},
        {-2.5, "en", u"-3"},
        {0.5, "en", u"1"},
        {1.4999, "en", u"1"},
        {-0.4, "en", u"0"},
        {12000, "en", u"12,000"},
        {12000.0, "ru", u"12\u00A0000"},
        {12000, "de", u"12.000"},
        {-1234567, "fr", u"-1\u202F234\u202F567"},
        {qint64(1234567), "", u"1,234,567"},
        {qint64(1234567), "  ", u"1,234,567"},
        {qint64(1234567), "xx", u"1,234,567"},
        {qint64(1234567), "ru-RU", u"1\u00A0234\u00A0567"},
        {qint64(1234567), "en_US", u"1,234,567"},
        {std::numeric_limits<qint64>::max(), "en", u"9,223,372,036,854,775,807"},
        {std::numeric_limits<quint64>::max(), "en", u"18,446,744,073,709,551,616"},
        {1e20, "en", u"100,000,000,000,000,000,000"},
        {QStringLiteral("12 000,4"), "en", u"12,000"},
        {QStringLiteral("12 000,4"), "ru", u"12\u00A0000"},
        {QStringLiteral(" -1 234,5 "), "en", u"-1,235"},
        {QStringLiteral("+7"), "en", u"7"},
        {QStringLiteral(",5"), "en", u"1"},
        {QStringLiteral("1e3"), "en", u"1,000"},
        {QStringLiteral("2.5E-1"), "en", u"0"},
        {QStringLiteral("9223372036854775807"), "en", u"9,223,372,036,854,775,807"},
        // The English grouping comma reads as a decimal mark.
        {QStringLiteral("12,000"), "en", u"12"},
        // Texts that do not read come back unchanged.
        {QStringLiteral("abc"), "en", u"abc"},
        {QStringLiteral("12\u00A0000"), "en", u"12\u00A0000"},
        {QStringLiteral("$12"), "en", u"$12"},
        {QStringLiteral("1.2.3"), "en", u"1.2.3"},
        {QStringLiteral("0x1F"), "en", u"0x1F"},
        {QStringLiteral("1e999"), "en", u"1e999"},
        {QStringLiteral(""), "en", u""},
        {QVariant(), "en", u""},
        {true, "en", u"true"},
        {std::numeric_limits<double>::infinity(), "en", u"inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatIntSep(c.value, QString::fromLatin1(c.locale)), text(c.out))
            << c.value.toString().toStdString() << " in " << c.locale;
    // NaN is compared with the text QVariant itself gives for it, so the test does not depend on
    // how Qt spells it.
    EXPECT_EQ(formatIntSep(std::nan(""), QStringLiteral("en")), QVariant(std::nan("")).toString());
}

// The third fraction digit is rounded and trailing zeros are dropped: 0.1236 gives 0.124, and "12
// 000,40" ends in ",4" in Russian. A value that rounds to zero loses its sign, so -0.0001 gives 0.
// The rouble text stays as typed because its currency mark keeps it from reading as a number.
TEST(FormatMoney, AtMostThreeFractionDigits) {
    const struct {
        QVariant value;
        const char* locale;
        const char16_t* out;
    } cases[] = {
        {1234.5, "en", u"1,234.5"},
        {1234.5, "ru", u"1\u00A0234,5"},
        {1234.5, "de", u"1.234,5"},
        {1234.5, "fr", u"1\u202F234,5"},
        {-1234.5678, "en", u"-1,234.568"},
        {0.1236, "en", u"0.124"},
        {2.0, "en", u"2"},
        {12.34, "en", u"12.34"},
        {1e-7, "en", u"0"},
        {-0.0001, "en", u"0"},
        {2.5, "en", u"2.5"},
        {qint64(1234), "ru", u"1\u00A0234"},
        {QStringLiteral("12 000,4"), "en", u"12,000.4"},
        {QStringLiteral("12 000,40"), "ru", u"12\u00A0000,4"},
        {QStringLiteral("-0,5"), "de", u"-0,5"},
        {QStringLiteral("1 234,50 \u20BD"), "ru", u"1 234,50 \u20BD"},
        {QStringLiteral("abc"), "en", u"abc"},
        {QVariant(), "ru", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMoney(c.value, QString::fromLatin1(c.locale)), text(c.out))
            << c.value.toString().toStdString() << " in " << c.locale;
}
