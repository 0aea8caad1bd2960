// The short form of texts from a file, as messages quote them and labels
// show them.
#include "core/utils/elided_quote.h"

#include <gtest/gtest.h>

namespace {

const QChar kEllipsis(0x2026);

}  // namespace

// The bound counts UTF-16 units and includes the ellipsis, so a cut at 10 leaves at most nine
// units of text. With eight letters before the emoji, nine units would end in the middle of its
// surrogate pair, so the result stops after the letters and is one unit shorter than the bound.
TEST(ElidedQuote, KeepsShortTextsAndCutsLongOnesToTheBound) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    struct Case {
        const char* what;
        QString text;
        qsizetype max;
        QString expected;
    };
    const Case cases[] = {
        {"empty", QString(), 10, QString()},
        {"exactly the bound", QStringLiteral("abcdefghij"), 10, QStringLiteral("abcdefghij")},
        {"one over the bound", QStringLiteral("abcdefghijk"), 10, QStringLiteral("abcdefghi") + kEllipsis},
        {"a pair at the cut is kept whole or left out", QStringLiteral("abcdefgh") + emoji + QStringLiteral("xyz"),
         10, QStringLiteral("abcdefgh") + kEllipsis},
        {"a bound below one is one", QStringLiteral("abc"), 0, QString(kEllipsis)},
        {"Cyrillic counts by characters", QString::fromUtf8("абвгдеёжзий"), 5, QString::fromUtf8("абвг") + kEllipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ElidedQuote::of(c.text, c.max);
        EXPECT_EQ(out, c.expected);
        // A bound of 0 still lets the ellipsis through, so the limit checked is at least 1.
        EXPECT_LE(out.size(), std::max<qsizetype>(c.max, 1));
        // The UTF-8 form gives the same, decoding only the head.
        EXPECT_EQ(ElidedQuote::ofUtf8(c.text.toUtf8(), c.max), c.expected);
    }
}

// The input takes two bytes a character, 2,000,000 bytes in all, and the result is exactly
// kQuoteChars units long with the ellipsis as the last of them.
TEST(ElidedQuote, Utf8OfAMillionCharactersDecodesTheHeadOnly) {
    const QByteArray cyrillic = QByteArray("\xD0\xB6").repeated(1'000'000);
    const QString out = ElidedQuote::ofUtf8(cyrillic);
    EXPECT_EQ(out.size(), ElidedQuote::kQuoteChars);
    EXPECT_EQ(out.back(), kEllipsis);
    EXPECT_EQ(out.front(), QChar(0x0436));
    // Bytes that are not UTF-8 are cut where a byte begins a character.
    const QString junk = ElidedQuote::ofUtf8(QByteArray(5'000'000, '\x80'));
    // Five million continuation bytes contain no start of a character, yet the result still has to
    // fill the bound exactly.
    EXPECT_EQ(junk.size(), ElidedQuote::kQuoteChars);
}

// Two limits hold at once: kMessageChars for the whole message and kQuoteChars for a run without
// spaces. The 50,000 characters of short words test the first, the single value of 30,000
// characters tests both.
TEST(ElidedQuote, AMessageWrapsAndStaysBounded) {
    const QString value(30'000, QLatin1Char('x'));
    struct Case {
        const char* what;
        QString text;
    };
    const Case cases[] = {
        {"one quoted value", QStringLiteral("no such column: ") + value},
        {"a value in the middle", QStringLiteral("Column \"sort_order\" holds \"") + value +
                                      QStringLiteral("\", not a number.")},
        {"many words", QStringLiteral("word ").repeated(10'000)},
        {"long white space", QStringLiteral("a") + QString(50'000, QLatin1Char(' ')) + QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ElidedQuote::message(c.text);
        EXPECT_LE(out.size(), ElidedQuote::kMessageChars);
        // Splitting at spaces gives the pieces that a label has no place to wrap, so each has to
        // fit the quote bound by itself.
        for (const QString& word : out.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_LE(word.size(), ElidedQuote::kQuoteChars);
    }
    // The start of a message is kept as it is.
    EXPECT_TRUE(ElidedQuote::message(cases[1].text).startsWith(QStringLiteral("Column \"sort_order\" holds \"xxx")));
    // A short message comes back untouched, line break included.
    const QString plain = QStringLiteral("The change was not saved.\nTry again.");
    EXPECT_EQ(ElidedQuote::message(plain), plain);
}
