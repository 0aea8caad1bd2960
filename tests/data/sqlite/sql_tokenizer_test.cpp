/*
 * Runs the tokenizer and isBlankSql over small SQL strings and compares the results with
 * hand-written expectations. The render template turns a whole token stream into one line of text,
 * checking on the way that the tokens cover the input without gaps. Splitting and blankness are
 * tested on UTF-16 and on UTF-8 input, which must agree.
 */
#include "data/sqlite/sql_tokenizer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The switch has no default, so a kind without a case falls through to an empty string and shows
// up as "[text]" in a failed comparison.
QString kindName(SqlTokenKind kind) {
    switch (kind) {
    case SqlTokenKind::blank: return QStringLiteral("blank");
    case SqlTokenKind::comment: return QStringLiteral("comment");
    case SqlTokenKind::text: return QStringLiteral("text");
    case SqlTokenKind::name: return QStringLiteral("name");
    case SqlTokenKind::word: return QStringLiteral("word");
    case SqlTokenKind::symbol: return QStringLiteral("symbol");
    }
    return {};
}

// "kind[text]" per token, "!" after a token left open at the end.
template <typename View, typename Decode>
QString render(View sql, Decode decode) {
    BasicSqlTokenizer<View> tokens(sql);
    QStringList parts;
    // End of the last token seen. Each token must start there, so the tokens tile the input: "a-b"
    // gives 0..1, 1..2 and 2..3.
    qsizetype covered = 0;
    while (const auto token = tokens.next()) {
        EXPECT_EQ(token->start, covered) << "tokens leave a gap";
        covered = token->end();
        parts << kindName(token->kind) + QLatin1Char('[') + decode(tokens.text(*token)) + QLatin1Char(']') +
                     (token->closed ? QString() : QStringLiteral("!"));
    }
    // Catches a tokenizer that stops early. Sizes count units of the view: "имя_1(x)" is 8 long in
    // UTF-16 and 11 in UTF-8.
    EXPECT_EQ(covered, sql.size());
    return parts.join(QLatin1Char(' '));
}

}  // namespace

TEST(SqlTokenizerTest, SplitsTextAsSqliteDelimitsIt) {
    const struct {
        const char* sql;
        // Expected output of render. Delimiters and doubled quotes stay in the token's text, and
        // there is no kind for numbers: "1.5e3" becomes a word, a symbol and a word.
        const char* tokens;
    } cases[] = {
        {"", ""},
        {"SELECT a1,b", "word[SELECT] blank[ ] word[a1] symbol[,] word[b]"},
        {" \t\r\n\f\vx", "blank[ \t\r\n\f] symbol[\v] word[x]"},
        {"'it''s' 'a\"b'", "text['it''s'] blank[ ] text['a\"b']"},
        {"'open", "text['open]!"},
        {"''''", "text['''']"},
        {"\"a\"\"b\" \"'\"", "name[\"a\"\"b\"] blank[ ] name[\"'\"]"},
        {"`a``b`", "name[`a``b`]"},
        {"[a]]b]", "name[[a]] symbol[]] word[b] symbol[]]"},
        {"[a'b\"c]", "name[[a'b\"c]]"},
        {"[open", "name[[open]!"},
        {"a--x 'y\nb", "word[a] comment[--x 'y] blank[\n] word[b]"},
        {"--", "comment[--]"},
        {"a/* x\n'y */b", "word[a] comment[/* x\n'y */] word[b]"},
        {"/* open", "comment[/* open]!"},
        {"/*/", "comment[/*/]!"},
        {"a-b/c", "word[a] symbol[-] word[b] symbol[/] word[c]"},
        {":name?@x$y", "symbol[:] word[name] symbol[?] symbol[@] word[x$y]"},
        {"имя_1(x)", "word[имя_1] symbol[(] word[x] symbol[)]"},
        {"1.5e3", "word[1] symbol[.] word[5e3]"},
    };
    for (const auto& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        EXPECT_EQ(render(QStringView(sql), [](QStringView v) { return v.toString(); }), QString::fromUtf8(c.tokens))
            << c.sql;
        // The UTF-8 form gives the same tokens.
        const QByteArray utf8 = sql.toUtf8();
        EXPECT_EQ(render(QByteArrayView(utf8), [](QByteArrayView v) { return QString::fromUtf8(v); }),
                  QString::fromUtf8(c.tokens))
            << c.sql;
    }
}

TEST(SqlTokenizerTest, SignificantTokensSkipBlanksAndComments) {
    const QString sql = QStringLiteral(" /* c */ CREATE -- x\n TABLE\tt");
    SqlTokenizer tokens(sql);
    QStringList words;
    while (const auto token = tokens.nextSignificant()) words << tokens.text(*token).toString();
    EXPECT_EQ(words, QStringList({"CREATE", "TABLE", "t"}));

    // The second argument is the offset to start from, here 22, so CREATE and both comments before
    // it are never seen.
    SqlTokenizer from(sql, sql.indexOf(QLatin1String("TABLE")));
    EXPECT_EQ(from.text(*from.nextSignificant()), QLatin1String("TABLE"));
}

// An unclosed comment still counts as blank, but an empty quoted name such as "" does not, since
// it is a token of its own. "\v" is not blank because the tokenizer makes it a symbol, unlike
// "\f".
TEST(SqlTokenizerTest, BlankSqlHoldsOnlyBlanksCommentsAndSemicolons) {
    const struct {
        const char* sql;
        bool blank;
    } cases[] = {
        {"", true},
        {" ;\n;\t", true},
        {"-- SELECT 1", true},
        {"/* SELECT 1 */;", true},
        {"/* open", true},
        {"\f;", true},
        {"\v", false},
        {";x", false},
        {"-- a\nSELECT 1", false},
        {"'--'", false},
        {"\"\"", false},
        {"[]", false},
        {"-", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBlankSql(QString::fromUtf8(c.sql)), c.blank) << c.sql;
        EXPECT_EQ(isBlankSql(QByteArrayView(c.sql)), c.blank) << c.sql;
    }
}
