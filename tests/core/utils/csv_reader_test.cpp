/*
 * Feeds CSV text to the reader in blocks of many sizes and expects the same records each time, so
 * no state may be lost where a block ends. One test uses fixed cases, one reads back random
 * records from the writer, and one compares random bytes with a parse of the whole text. Delimiter
 * detection and the UTF-8 validator have tables of their own, the validator also fed in blocks.
 */
#include "core/utils/csv_reader.h"
#include "core/utils/csv_writer.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = QList<QStringList>;

// Appends the records of all blocks to one list. substr shortens the last block by itself, and
// finish hands over a last record that has no line end. Empty text never reaches feed, only
// finish. blockSize must not be zero, or the loop would not advance.
Rows parseInBlocks(std::string_view text, char delimiter, size_t blockSize) {
    CsvReader reader(delimiter);
    Rows rows;
    for (size_t at = 0; at < text.size(); at += blockSize) reader.feed(text.substr(at, blockSize), rows);
    reader.finish(rows);
    return rows;
}

QString normalizedEol(QString text) {
    // CR LF goes first: replacing a lone CR before it would turn one line end into two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

TEST(CsvReaderTest, ReadsQuotingLineEndsAndMalformedInputAtEveryBlockSize) {
    struct Case {
        const char* name;
        std::string text;
        char delimiter;
        Rows expected;
    };
    const QString bom = QString::fromUtf8("\xEF\xBB\xBF");
    const std::vector<Case> cases = {
        {"empty text", "", ',', {}},
        {"one field", "a", ',', {{"a"}}},
        {"final LF gives no row", "a,b\n", ',', {{"a", "b"}}},
        {"LF, CR LF and CR", "a\nb\r\nc\rd", ',', {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"empty line is one empty cell", "a\n\nb", ',', {{"a"}, {""}, {"b"}}},
        {"only line ends", "\r\n\r\n", ',', {{""}, {""}}},
        {"trailing delimiter", "a,\n,", ',', {{"a", ""}, {"", ""}}},
        {"quoted delimiter and line ends", "\"a,b\",\"c\r\nd\",\"e\rf\"", ',', {{"a,b", "c\nd", "e\nf"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",\"\"\"\"", ',', {{"say \"hi\"", "\""}}},
        {"empty quoted", "\"\",x", ',', {{"", "x"}}},
        {"quote inside unquoted is literal", "ab\"c,d\"", ',', {{"ab\"c", "d\""}}},
        {"text after closing quote kept", "\"ab\"cd,e", ',', {{"abcd", "e"}}},
        {"quote after kept text is literal", "\"a\"b\"c\",d", ',', {{"ab\"c\"", "d"}}},
        {"unterminated quote runs to the end", "\"a,b\nc", ',', {{"a,b\nc"}}},
        {"semicolon delimiter", "a;b,c;\"d;e\"", ';', {{"a", "b,c", "d;e"}}},
        {"BOM dropped before a quoted header", "\xEF\xBB\xBF\"id\",name", ',', {{"id", "name"}}},
        {"BOM only", "\xEF\xBB\xBF", ',', {}},
        {"BOM-like start kept",
         "\xEF\xBB"
         "x",
         ',',
         {{QString::fromUtf8("\xEF\xBB"
                             "x")}}},
        {"BOM not at start kept",
         "a\n\xEF\xBB\xBF"
         "b",
         ',',
         {{"a"}, {bom + "b"}}},
        {"Cyrillic", "Имя,Город\nИван,\"Москва, центр\"", ',', {{"Имя", "Город"}, {"Иван", "Москва, центр"}}},
        {"blanks kept", " a , b ", ',', {{" a ", " b "}}},
    };
    for (const Case& c : cases) {
        // Size 1 parts CR from LF, doubled quotes, the three bytes of a BOM and the two of a
        // Cyrillic letter; 4096 takes each text in one block.
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096)}) {
            EXPECT_EQ(parseInBlocks(c.text, c.delimiter, block), c.expected) << c.name << ", block " << block;
        }
    }
}

// A semicolon is chosen only when the first line has more of them than commas; a tie, or neither,
// gives a comma.
TEST(CsvReaderTest, DetectsDelimiterOnTheFirstLineOnly) {
    struct Case {
        const char* text;
        char expected;
    };
    const Case cases[] = {
        {"a;b,c;d", ';'},          // two semicolons against one comma
        {"a;b,c", ','},            // a tie
        {"a,b\nc;d;e;f", ','},     // later lines do not count
        {"a;b\r\nc,d,e", ';'},     // CR ends the first line too
        {"\"a;b\";\"c,d\"", ';'},  // quotes are not considered
        {"", ','},
        {"abc", ','},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvReader::detectDelimiter(c.text), c.expected) << c.text;
}

TEST(CsvReaderTest, ReadsBackWhatTheWriterWroteAtEveryBlockSize) {
    const QStringList pieces = {QStringLiteral("\""),   QStringLiteral(","),
                                QStringLiteral(";"),    QStringLiteral("\r"),
                                QStringLiteral("\n"),   QStringLiteral("Жёлтый"),
                                QStringLiteral("x"),    QStringLiteral(" "),
                                QStringLiteral("\r\n"), QString()};
    QRandomGenerator random(45);
    for (int round = 0; round < 40; ++round) {
        Rows expected;
        CsvWriter writer;
        const int records = 1 + random.bounded(6);
        for (int r = 0; r < records; ++r) {
            writer.beginRecord();
            QStringList record;
            const int fields = 1 + random.bounded(5);
            for (int f = 0; f < fields; ++f) {
                QString cell;
                const int length = random.bounded(6);
                for (int i = 0; i < length; ++i) cell += pieces.at(random.bounded(pieces.size()));
                writer.addField(QStringView(cell));
                // The whole cell is normalized, not each piece, since a CR piece followed by an LF
                // piece makes one line end. The reader gives LF for each of them.
                record.append(normalizedEol(cell));
            }
            // A lone empty field is written as an empty line, which reads
            // back as one empty cell: the same record.
            expected.append(record);
        }
        // ... except at the very end, where nothing follows the last line end.
        if (expected.last() == QStringList{QString()}) expected.removeLast();
        const std::string text = writer.buffer();
        for (size_t block = 1; block <= 9; ++block)
            ASSERT_EQ(parseInBlocks(text, ',', block), expected) << "round " << round << ", block " << block;
        // Adding 1 keeps the block size above zero when the text is empty.
        ASSERT_EQ(parseInBlocks(text, ',', text.size() + 1), expected) << "round " << round;
    }
}

TEST(CsvReaderTest, RandomBytesNeverBreakTheReader) {
    QRandomGenerator random(4510);
    const char alphabet[] = {'"', ',', ';', '\r', '\n', 'a', '\xEF', '\xBB', '\xBF', '\xD0', '\x00', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = random.bounded(64);
        // The text may hold NUL, so it is built byte by byte and goes by its length. sizeof counts
        // the 12 bytes, as a brace list adds no terminator.
        for (int i = 0; i < length; ++i) text.push_back(alphabet[random.bounded(int(sizeof alphabet))]);
        const Rows whole = CsvReader::parse(text, ',');
        // Any split of the same bytes reads the same records.
        ASSERT_EQ(parseInBlocks(text, ',', 1 + random.bounded(5)), whole) << "round " << round;
    }
}

TEST(Utf8ValidatorTest, FindsTheFirstInvalidSequenceAcrossBlocks) {
    struct Case {
        const char* name;
        std::string bytes;
        // Index of the first byte of the bad sequence, from the start of the whole text; none for
        // valid text. A lead byte at 1 followed by ASCII gives 1, not 2.
        std::optional<qint64> offset;
    };
    const std::vector<Case> cases = {
        {"ASCII", "id,name\n1,a", std::nullopt},
        {"BOM and Cyrillic", "\xEF\xBB\xBFИмя,Город", std::nullopt},
        {"four-byte", "a\xF0\x9F\x98\x80", std::nullopt},
        {"Windows-1251 text", "id\n\xC8\xE2\xE0\xED", 3},
        {"stray continuation", "ab\x80", 2},
        {"overlong slash", "x\xC0\xAF", 1},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"surrogate", "ok\xED\xA0\x80", 2},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut off at the end", "abc\xD0", 3},
        {"lead byte then ASCII",
         "a\xD0"
         "b",
         1},
    };
    for (const Case& c : cases) {
        for (size_t block : {size_t(1), size_t(2), size_t(64)}) {
            Utf8Validator validator;
            for (size_t at = 0; at < c.bytes.size(); at += block)
                validator.feed(std::string_view(c.bytes).substr(at, block));
            // A sequence cut off by the end, such as D0 after abc, only shows as an error here,
            // since until then more bytes could complete it.
            const bool ok = validator.finish();
            EXPECT_EQ(ok, !c.offset.has_value()) << c.name;
            EXPECT_EQ(validator.errorOffset(), c.offset) << c.name << ", block " << block;
        }
    }
}
