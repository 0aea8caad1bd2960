/*
 * Checks how values are turned into display text for a named format and a language, and how edited
 * text is turned back into a plain number. The first test is a table of format, value and locale;
 * the second feeds shown text to the stripping function, then runs numbers through both
 * directions. The last one tests the masking of secrets on its own.
 */
#include "presentation/utils/display_format.h"

#include "core/utils/money_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// UTF-16 literals let the tables spell no-break spaces as visible escapes. The text is read up to
// its terminating zero.
QString text(const char16_t* s) { return QString::fromUtf16(s); }

TEST(DisplayFormatTest, FormatsValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Format names match exactly, so "Money" and "money " leave the number plain. An empty locale
    // groups digits as English does. Text is parsed first where it can be, so "1 234,5" becomes
    // "1,234.5", while "twelve" stays as it is. int_sep rounds to a whole number: 1234.6 gives
    // 1,235.
    const struct {
        const char* format;
        QVariant value;
        const char* locale;
        const char16_t* shown;
    } cases[] = {
        {"money", 1234.5, "en", u"1,234.5"},
        {"money", 1234.5, "ru", u"1\u00A0234,5"},
        {"money", 1234.5, "", u"1,234.5"},
        {"money", qint64(-1234567), "en", u"-1,234,567"},
        {"money", QString("1 234,5"), "en", u"1,234.5"},
        {"money", QString("twelve"), "en", u"twelve"},
        {"money", QString(), "en", u""},
        {"money", QVariant(), "ru", u""},
        {"money", nan, "en", u"nan"},
        {"money", inf, "en", u"inf"},
        {"money", -inf, "ru", u"-inf"},
        {"Money", 1234.5, "en", u"1234.5"},
        {"money ", 1234.5, "en", u"1234.5"},
        {"int_sep", 1234.6, "ru", u"1\u00A0235"},
        {"int_sep", 1234.6, "en", u"1,235"},
        {"int_sep", QString("1234.6"), "en", u"1,235"},
        {"int_sep", QString("n/a"), "ru", u"n/a"},
        {"int_sep", QVariant(), "en", u""},
        {"pass", QString(""), "en", u""},
        {"pass", QVariant(), "en", u""},
        {"pass", QString("abcde"), "en", u"******"},
        {"pass", QString("0123456789"), "en", u"**********"},
        {"pass", QString(24, 'x'), "en", u"************************"},
        {"pass", QString(25, 'x'), "en", u"************************"},
        {"pass", QString(40, 'x'), "en", u"************************"},
        {"pass", 1234.5, "en", u"******"},
        {"link", QString("https://example.org/a b"), "en", u"https://example.org/a b"},
        {"mail", QString("ann@example.org"), "ru", u"ann@example.org"},
        {"", 1234.5, "ru", u"1234.5"},
        {"", QVariant(), "ru", u""},
        {"currency", nan, "en", u"nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDisplayValue(c.format, c.value, c.locale), text(c.shown))
            << c.format << " / " << c.value.toString().toStdString() << " / " << c.locale;
}

// What the user sees, edited or not, reads back as the number it shows.
TEST(DisplayFormatTest, ShownTextReadsBackAsItsNumber) {
    const struct {
        const char* format;
        const char16_t* shown;
        const char* locale;
        const char* number;
    } cases[] = {
        {"money", u"1,234.5", "en", "1234.5"},
        {"money", u"1,234.6", "en", "1234.6"},
        {"money", u"-1,234,567.25", "en", "-1234567.25"},
        {"money", u"1 234.5", "en", "1234.5"},
        {"money", u"1\u00A0234,5", "ru", "1234.5"},
        {"money", u"1\u202F234,5", "ru", "1234.5"},
        {"money", u"1 234,5", "ru", "1234.5"},
        {"int_sep", u"1\u00A0235", "ru", "1235"},
        {"int_sep", u"1,235", "en", "1235"},
        {"int_sep", u"12,000", "", "12000"},
    };
    for (const auto& c : cases) {
        const QString stripped = stripDisplayValue(c.format, text(c.shown), c.locale);
        EXPECT_EQ(stripped, QString(c.number)) << c.format << " " << c.locale;
        bool ok = false;
        EXPECT_EQ(stripped.toDouble(&ok), QString(c.number).toDouble());
        EXPECT_TRUE(ok);
    }

    // Formatting and reading back meet for both languages.
    for (const char* locale : {"en", "ru"})
        for (const double value : {1234.5, -0.125, 9876543.21, 7.0}) {
            // The value -0.125 makes sure that formatting keeps three decimals; rounding to two
            // would break the round trip.
            const QString shown = formatDisplayValue("money", value, locale);
            EXPECT_DOUBLE_EQ(stripDisplayValue("money", shown, locale).toDouble(), value) << locale << " " << value;
        }

    // Russian text reads exactly as the money helper reads it.
    for (const char16_t* shown : {u"1\u00A0234,5", u"\t-12 000,50\n", u"1,234.50"})
        EXPECT_EQ(stripDisplayValue("money", text(shown), "ru"), stripMoney(text(shown)));

    // Other formats keep the text as typed.
    for (const char* format : {"pass", "link", "Money", ""})
        EXPECT_EQ(stripDisplayValue(format, text(u"1,234.5 \u00A0"), "en"), text(u"1,234.5 \u00A0")) << format;
}

// The number of stars is the length held between 6 and 24, so 1 gives 6, 7 gives 7 and 1000 gives
// 24. Empty text stays empty and shows that nothing is set.
TEST(DisplayFormatTest, MaskHidesTheLength) {
    EXPECT_EQ(maskSecretText(""), "");
    EXPECT_EQ(maskSecretText("a"), "******");
    EXPECT_EQ(maskSecretText(QString(7, 'k')), "*******");
    EXPECT_EQ(maskSecretText(QString(1000, 'k')), QString(24, '*'));
}

}  // namespace
