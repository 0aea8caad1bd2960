/*
 * Cuts SQL text into adjoining tokens by looking at the current character and the one after it.
 * Each call of next() starts at m_pos, finds the end of the token and moves m_pos there, so the
 * tokens together cover the text without gaps. Unclosed quotes and comments do not fail: they run
 * to the end and are marked. The blank test for a statement's rest is built on the same walk.
 */
#include "data/sqlite/sql_tokenizer.h"

#include <type_traits>

namespace {

// As SQLite's tokenizer: a vertical tab is not a blank.
bool isBlankChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c >= 0x80;
}

template <typename View>
bool blankSql(View sql) {
    BasicSqlTokenizer<View> tokens(sql);
    while (const auto token = tokens.nextSignificant()) {
        // A symbol is one unit long, so its first character is all of it.
        if (token->kind != SqlTokenKind::symbol || sql[token->start] != u';') return false;
    }
    return true;
}

}  // namespace

template <typename View>
char16_t BasicSqlTokenizer<View>::at(qsizetype i) const {
    // Bytes are widened as 0 to 255, so each byte of a non-ASCII character is at least 0x80 and
    // counts as part of a word.
    if constexpr (std::is_same_v<View, QByteArrayView>)
        return static_cast<unsigned char>(m_sql[i]);
    else
        return m_sql[i].unicode();
}

template <typename View>
qsizetype BasicSqlTokenizer<View>::quotedEnd(char16_t open, char16_t close, bool& closed) const {
    const qsizetype n = m_sql.size();
    for (qsizetype i = m_pos + 1; i < n; ++i) {
        if (at(i) != close) continue;
        // Skips both marks of a doubled pair: in 'it''s' the marks at 3 and 4 are passed over and
        // the end is 7. With [ and ] the first ] ends the name.
        if (open == close && i + 1 < n && at(i + 1) == close) {
            ++i;
            continue;
        }
        closed = true;
        return i + 1;
    }
    closed = false;
    return n;
}

template <typename View>
std::optional<SqlToken> BasicSqlTokenizer<View>::next() {
    const qsizetype n = m_sql.size();
    if (m_pos >= n) return std::nullopt;
    SqlToken token;
    token.start = m_pos;
    qsizetype end = m_pos + 1;
    const char16_t c = at(m_pos);
    // At the last character this is NUL, so a lone "-" or "/" there becomes a symbol.
    const char16_t following = m_pos + 1 < n ? at(m_pos + 1) : u'\0';
    if (isBlankChar(c)) {
        token.kind = SqlTokenKind::blank;
        while (end < n && isBlankChar(at(end))) ++end;
    } else if (c == u'-' && following == u'-') {
        token.kind = SqlTokenKind::comment;
        while (end < n && at(end) != u'\n') ++end;
    } else if (c == u'/' && following == u'*') {
        token.kind = SqlTokenKind::comment;
        end = m_pos + 2;
        while (end + 1 < n && !(at(end) == u'*' && at(end + 1) == u'/')) ++end;
        token.closed = end + 1 < n;
        end = token.closed ? end + 2 : n;
    } else if (c == u'\'') {
        token.kind = SqlTokenKind::text;
        end = quotedEnd(c, c, token.closed);
    } else if (c == u'"' || c == u'`') {
        token.kind = SqlTokenKind::name;
        end = quotedEnd(c, c, token.closed);
    } else if (c == u'[') {
        token.kind = SqlTokenKind::name;
        end = quotedEnd(c, u']', token.closed);
    } else if (isWordChar(c)) {
        // Numbers are not joined across a point: 1.5 gives the word 1, the symbol "." and the word
        // 5.
        token.kind = SqlTokenKind::word;
        while (end < n && isWordChar(at(end))) ++end;
    } else {
        // Operators are not combined either: "<=" comes as two symbols.
        token.kind = SqlTokenKind::symbol;
    }
    token.size = end - m_pos;
    m_pos = end;
    return token;
}

template <typename View>
std::optional<SqlToken> BasicSqlTokenizer<View>::nextSignificant() {
    while (auto token = next()) {
        if (token->kind != SqlTokenKind::blank && token->kind != SqlTokenKind::comment) return token;
    }
    return std::nullopt;
}

// The member bodies are in this file, so a further view type needs its own instantiation here.
template class BasicSqlTokenizer<QStringView>;
template class BasicSqlTokenizer<QByteArrayView>;

// An empty text is blank too, as the walk meets no token.
bool isBlankSql(QStringView sql) { return blankSql(sql); }
bool isBlankSql(QByteArrayView utf8) { return blankSql(utf8); }

bool isSqlKeyword(QStringView word, QLatin1StringView keyword) {
    return word.compare(keyword, Qt::CaseInsensitive) == 0;
}
