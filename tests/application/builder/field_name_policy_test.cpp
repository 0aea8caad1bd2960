/*
 * Holds FieldNamePolicy::isValid to a table of names: letters, numbers and underscores pass, other
 * characters and the empty name do not, and the length limit counts UTF-8 bytes, not characters.
 * Each row's reason is also its test name and its printout.
 */
#include "application/builder/field_name_policy.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    // Rows whose reasons differ only in punctuation would get the same test name, which GoogleTest
    // refuses.
    const char* why;
    QString name;
    bool valid;
};

// GoogleTest finds this function through the namespace of NameCase, so the two have to stay
// together.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.why; }

class FieldNamePolicyTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FieldNamePolicyTest, AcceptsOnlyLettersDigitsAndUnderscoresWithin63Bytes) {
    EXPECT_EQ(FieldNamePolicy::isValid(GetParam().name), GetParam().valid) << qPrintable(GetParam().name);
}

// A Cyrillic letter takes two bytes: 31 of them and a digit make 31 * 2 + 1 = 63 and pass, 32 make
// 64 and fail.
INSTANTIATE_TEST_SUITE_P(
    Names, FieldNamePolicyTest,
    ::testing::Values(
        NameCase{"latin", QStringLiteral("first_name"), true}, NameCase{"cyrillic", QStringLiteral("Фамилия_2"), true},
        NameCase{"leading digit", QStringLiteral("2nd_phone"), true},
        NameCase{"underscore only", QStringLiteral("_"), true},
        NameCase{"SQL keyword (always quoted)", QStringLiteral("select"), true},
        NameCase{"non-Latin digits are numbers", QStringLiteral("x٣"), true},
        NameCase{"letter outside the basic plane", QString::fromUtf8("a\xF0\x9D\x90\x80"), true},
        NameCase{"63 one-byte characters", QString(63, QLatin1Char('a')), true},
        NameCase{"64 one-byte characters", QString(64, QLatin1Char('a')), false},
        NameCase{"31 Cyrillic letters and a digit (63 bytes)", QString(31, QChar(0x0436)) + QLatin1Char('1'), true},
        NameCase{"32 Cyrillic letters (64 bytes)", QString(32, QChar(0x0436)), false},
        NameCase{"empty", QString(), false}, NameCase{"blank", QStringLiteral("first name"), false},
        NameCase{"leading blank", QStringLiteral(" name"), false},
        NameCase{"hyphen", QStringLiteral("first-name"), false}, NameCase{"point", QStringLiteral("a.b"), false},
        NameCase{"double quote", QStringLiteral("a\"b"), false}, NameCase{"single quote", QStringLiteral("a'b"), false},
        NameCase{"semicolon", QStringLiteral("a;DROP"), false}, NameCase{"tab", QStringLiteral("a\tb"), false},
        NameCase{"line break", QStringLiteral("a\nb"), false},
        NameCase{"combining mark", QString::fromUtf8("e\xCC\x81"), false},
        NameCase{"lone surrogate", QStringLiteral("a") + QChar(0xD800), false},
        NameCase{"NUL", QString(QChar(0)) + QLatin1Char('a'), false}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        std::string out;
        // GoogleTest wants ASCII letters, digits and underscores in a name. The cast is needed
        // because isalnum is undefined for a negative char.
        for (const char c : std::string(info.param.why)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return out;
    });

}  // namespace
