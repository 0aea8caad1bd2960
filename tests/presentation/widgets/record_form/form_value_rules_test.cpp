/*
 * Checks, without a database or widget, how text typed into a form field becomes a value to save,
 * how a stored value becomes a switch state, and how link or mail text becomes a URL. The tests
 * with many inputs walk a table that pairs each input with its expected result, where an empty
 * optional stands for refused input. The row's name or text is printed on a mismatch, so a failing
 * row can be found without a debugger.
 */
#include "presentation/widgets/record_form/form_link_urls.h"
#include "presentation/widgets/record_form/form_value_rules.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

// Type and display format are what the cases vary; the name is a fixed filler. Without a format
// argument displayFormat stays empty, so the type alone decides how the text is read.
FieldMeta field(FieldType type, std::optional<QString> format = std::nullopt) {
    FieldMeta f;
    f.name = QStringLiteral("f");
    f.type = type;
    f.displayFormat = std::move(format);
    return f;
}

// Two results that look alike are kept apart: SqlValue() inside the optional is a readable null,
// while an empty optional means the text could not be read. Three blanks in an int field give the
// first, "abc" gives the second.
TEST(FormValueRulesTest, CoercesTypedText) {
    struct Case {
        const char* name;
        FieldMeta field;
        QString text;
        QString locale;
        std::optional<SqlValue> value;  // none: unreadable, nothing saved
    };
    const QString money = QStringLiteral("money");
    const QString sep = QStringLiteral("int_sep");
    // The real cases fix how separators are told apart. With both kinds present the later one is
    // the decimal mark, so "1,234.5" and "1.234,5" both give 1234.5 under "en". A lone comma in a
    // plain real is also a decimal mark, but in int_sep "1,236" is grouping and gives 1236.
    const QList<Case> cases = {
        {"int", field(FieldType::Int), "12", "en", SqlValue(12)},
        {"int with blanks around", field(FieldType::Int), " -7 ", "en", SqlValue(-7)},
        {"blank is null", field(FieldType::Int), "   ", "en", SqlValue()},
        {"a typo in an int is unreadable, not null", field(FieldType::Int), "abc", "en", std::nullopt},
        {"a fraction in an int is unreadable", field(FieldType::Int), "1.5", "en", std::nullopt},
        {"int_sep with a blank", field(FieldType::Int, sep), "1 000", "en", SqlValue(1000)},
        {"int_sep shown in English", field(FieldType::Int, sep), "1,236", "en_US", SqlValue(1236)},
        {"int_sep shown in Russian", field(FieldType::Int, sep), QStringLiteral("1\u00a0236"), "ru", SqlValue(1236)},
        {"real with a comma", field(FieldType::Real), "1,5", "en", SqlValue(1.5)},
        {"real grouped English", field(FieldType::Real), "1,234.5", "en", SqlValue(1234.5)},
        {"real grouped European", field(FieldType::Real), "1.234,5", "en", SqlValue(1234.5)},
        {"real with two commas is unreadable", field(FieldType::Real), "1,234,5", "en", std::nullopt},
        {"real typo", field(FieldType::Real), "1..2", "en", std::nullopt},
        {"real not a number", field(FieldType::Real), "nan", "en", std::nullopt},
        {"money shown in English", field(FieldType::Real, money), "1,234.5", "en", SqlValue(1234.5)},
        {"money shown in Russian", field(FieldType::Real, money), QStringLiteral("1\u00a0234,5"), "ru",
         SqlValue(1234.5)},
        {"bool true", field(FieldType::Bool), "TRUE", "en", SqlValue(1)},
        {"bool 0", field(FieldType::Bool), "0", "en", SqlValue(0)},
        {"bool other is null", field(FieldType::Bool), "yes", "en", SqlValue()},
        {"text keeps its blanks", field(FieldType::Text), " word ", "en", SqlValue(QStringLiteral(" word "))},
        {"multiline keeps its text", field(FieldType::TextMultiline), "a\nb", "en", SqlValue(QStringLiteral("a\nb"))},
    };
    for (const Case& c : cases) EXPECT_EQ(FormValueRules::coerce(c.field, c.text, c.locale), c.value) << c.name;
}

// Stored text is read more widely than typed text: "Yes" counts as on here, while coerce turns a
// typed "yes" into null.
TEST(FormValueRulesTest, ReadsStoredSwitchValues) {
    // Stored as text unless marked: "i:" an integer, "d:" a double, "null".
    const QList<std::pair<const char*, bool>> cases = {
        {"null", false}, {"i:0", false}, {"i:2", true}, {"d:0", false}, {"d:0.5", true},
        {"Yes", true},   {"TRUE", true}, {"1", true},   {"no", false},  {"0", false},
    };
    for (const auto& [spec, on] : cases) {
        const QString text = QString::fromLatin1(spec);
        // The value starts as text and is replaced only when the spec is marked. "i:2" becomes the
        // integer 2, while a bare "1" stays the text "1", so both storage forms are covered.
        SqlValue value(text);
        if (text == QLatin1String("null")) value = SqlValue();
        if (text.startsWith(QLatin1String("i:"))) value = SqlValue(text.mid(2).toLongLong());
        if (text.startsWith(QLatin1String("d:"))) value = SqlValue(text.mid(2).toDouble());
        EXPECT_EQ(FormValueRules::boolFromValue(value), on) << spec;
    }
}

TEST(FormValueRulesTest, NormalisesLinksAndMail) {
    // A scheme is added only where none is present, after the blanks are trimmed; text of blanks
    // alone yields no link.
    EXPECT_EQ(FormValueRules::normalizeLink("  example.com "), QStringLiteral("https://example.com"));
    EXPECT_EQ(FormValueRules::normalizeLink("http://x.org"), QStringLiteral("http://x.org"));
    EXPECT_EQ(FormValueRules::normalizeLink("   "), std::nullopt);
    EXPECT_EQ(FormValueRules::normalizeMail(" a@b.c "), QStringLiteral("a@b.c"));
    EXPECT_EQ(FormValueRules::normalizeMail(""), std::nullopt);
}

// Characters that could add recipients or header fields to a mailto URL cause a refusal, while
// others are escaped. A typed "%20" has its percent sign encoded to "%2520", so it stays literal
// and does not turn into a blank, and "#" becomes "%23" so that it cannot start a fragment.
TEST(FormLinkUrlsTest, MailOpensOnlyOneAddress) {
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {" anna@example.com ", QStringLiteral("mailto:anna@example.com")},
        {"o'neil+tag@example.com", QStringLiteral("mailto:o'neil+tag@example.com")},
        {QStringLiteral("иван@пример.рф"),
         QStringLiteral("mailto:%D0%B8%D0%B2%D0%B0%D0%BD@%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84")},
        {"a%20b@example.com", QStringLiteral("mailto:a%2520b@example.com")},
        {"a#b@example.com", QStringLiteral("mailto:a%23b@example.com")},
        {"a@example.com?cc=boss@example.com", std::nullopt},
        {"a@example.com&body=hi", std::nullopt},
        {"a@example.com,b@example.com", std::nullopt},
        {"a@example.com;b@example.com", std::nullopt},
        {"a@example.com b@example.com", std::nullopt},
        {"a@example.com\nbcc:x@y.z", std::nullopt},
        {"<a@example.com>", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"no-at-sign", std::nullopt},
        {"@example.com", std::nullopt},
        {"anna@", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<QUrl> url = FormLinkUrls::mailUrl(text);
        // An assertion rather than an expectation, because the lines below dereference both
        // optionals and need them to agree on having a value.
        ASSERT_EQ(url.has_value(), expected.has_value()) << text.toStdString();
        if (url) {
            // The fully encoded form is compared because the default toString decodes some
            // escapes, which would hide whether the Cyrillic address was encoded.
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *expected) << text.toStdString();
            EXPECT_FALSE(url->hasQuery());
        }
    }
}

// Refusal covers a scheme other than http or https, a host with a blank or "<", an empty host, and
// port 99999, which is above the limit of 65535.
TEST(FormLinkUrlsTest, LinksOpenOnlyWebAddresses) {
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"example.com", QStringLiteral("https://example.com")},
        {" http://example.com/a?b=c ", QStringLiteral("http://example.com/a?b=c")},
        {"https://example.com/path#top", QStringLiteral("https://example.com/path#top")},
        {"javascript:alert(1)", std::nullopt},
        {"http://exa<mple.com", std::nullopt},
        {"https://example.com:99999", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<QUrl> url = FormLinkUrls::linkUrl(text);
        ASSERT_EQ(url.has_value(), expected.has_value()) << text.toStdString();
        if (url) {
            EXPECT_EQ(url->toString(), *expected) << text.toStdString();
        }
    }
}

}  // namespace
