#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The short form of a text that comes from a file, for a message that quotes
// it or a label, banner or tooltip that shows it: the text as it is when it is
// short enough, else its first characters and "…". Nothing downstream (a
// word-wrapping label, a log line, a snack bar) ever meets more than the
// bound, however long the stored value is.
class ElidedQuote {
public:
    // The bound of a stored value quoted inside a message.
    static constexpr qsizetype kQuoteChars = 80;
    // The bound of a whole message shown to the user (an error line, a
    // banner, a snack bar), which may quote several values.
    static constexpr qsizetype kMessageChars = 1000;

    // `text` when it has at most `maxChars` characters, else its first
    // characters and "…", `maxChars` characters in all; a surrogate pair is
    // never cut in two.
    static QString of(QStringView text, qsizetype maxChars = kQuoteChars);
    // The same over UTF-8 bytes: only the bytes of the head are decoded.
    static QString ofUtf8(QByteArrayView utf8, qsizetype maxChars = kQuoteChars);
    // A whole message as it is shown: every run of characters without white
    // space (a quoted value, a name) cut as `of` cuts it to kQuoteChars, so
    // that a word-wrapping label can wrap it, and the whole cut to
    // kMessageChars.
    static QString message(QStringView text);
};
