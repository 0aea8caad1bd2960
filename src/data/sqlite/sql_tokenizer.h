#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>

#include <optional>

// What a stretch of SQL text is, as SQLite's own tokenizer delimits it.
enum class SqlTokenKind {
    blank,    // spaces, tabs, line breaks, form feeds (a vertical tab is a symbol)
    comment,  // "-- ..." up to the line break (not included), "/* ... */"
    text,     // '...' with '' standing for one quote
    name,     // "..." with "" for one quote, `...` with `` for one, [...]
    word,     // a keyword, identifier or number: letters, digits, "_", "$" and every non-ASCII character
    symbol,   // any other single character: ( ) , ; : ? = . and the like
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::symbol;
    qsizetype start = 0;
    qsizetype size = 0;
    // False for quoted text, a quoted name or a block comment that runs to
    // the end of the input without its closing mark.
    bool closed = true;

    qsizetype end() const { return start + size; }
};

// Splits SQL text into tokens, one at a time, without allocating. Works on
// UTF-16 text and on UTF-8 bytes alike: every delimiter is ASCII, and every
// non-ASCII unit belongs to a word.
template <typename View>
class BasicSqlTokenizer {
public:
    explicit BasicSqlTokenizer(View sql, qsizetype from = 0) : m_sql(sql), m_pos(from) {}

    // The next token; none at the end of the text.
    std::optional<SqlToken> next();
    // The next token that is neither blank nor a comment.
    std::optional<SqlToken> nextSignificant();

    View text(const SqlToken& token) const { return m_sql.sliced(token.start, token.size); }
    qsizetype position() const { return m_pos; }

private:
    char16_t at(qsizetype i) const;
    // The end of a quoted stretch opened at m_pos by `open` and closed by
    // `close`; a doubled closing mark stands for one unless `close` differs
    // from `open`.
    qsizetype quotedEnd(char16_t open, char16_t close, bool& closed) const;

    View m_sql;
    qsizetype m_pos;
};

extern template class BasicSqlTokenizer<QStringView>;
extern template class BasicSqlTokenizer<QByteArrayView>;

using SqlTokenizer = BasicSqlTokenizer<QStringView>;
using Utf8SqlTokenizer = BasicSqlTokenizer<QByteArrayView>;

// True when the text holds nothing but blanks, comments and semicolons (the
// rest of a statement text after its one statement).
bool isBlankSql(QStringView sql);
bool isBlankSql(QByteArrayView utf8);

// True for a word token that is `keyword`, ignoring ASCII case.
bool isSqlKeyword(QStringView word, QLatin1StringView keyword);
