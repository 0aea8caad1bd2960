#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

// Reads CSV text in UTF-8 block by block and hands out complete records, so
// that a large file passes through memory one block and one record at a
// time.
//
// Quoting: a field that starts with a double quote runs to the next lone
// double quote; a doubled one inside it stands for one quote; delimiters and
// line ends inside it are data. Malformed quoting is read, never refused: a
// quote inside an unquoted field is a literal character, text after a
// closing quote is kept as part of the field, and an unterminated quote runs
// to the end of the text.
//
// Line ends: CR LF, LF and CR each end a record; inside a quoted field each
// of them becomes one LF (also when a CR LF pair is split between blocks).
// An empty line is a record with one empty field; nothing follows a final
// line end, so an empty text has no record. A UTF-8 byte order mark at the
// very start is dropped before anything is read.
class CsvReader {
public:
    explicit CsvReader(char delimiter = ',');

    // Reads the next block; the records it completes are appended to `out`.
    void feed(std::string_view block, QList<QStringList>& out);
    // Ends the text: the last record when it has no line end.
    void finish(QList<QStringList>& out);

    // Bytes fed so far (the byte order mark included).
    qint64 bytesRead() const { return m_bytes; }

    // ";" when the first line (up to the first CR or LF) holds more
    // semicolons than commas, else ",". Quotes are not considered.
    static char detectDelimiter(std::string_view text);

    // The whole text at once.
    static QList<QStringList> parse(std::string_view text, char delimiter);

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void consume(std::string_view bytes, QList<QStringList>& out);
    void endField();
    void endRecord(QList<QStringList>& out);

    char m_delimiter;
    State m_state = State::FieldStart;
    std::string m_field;
    QStringList m_record;
    qint64 m_bytes = 0;
    // Bytes of a possible byte order mark seen at the start (3 when settled).
    int m_bomSeen = 0;
    // The previous byte was a CR: an LF right after it belongs to it.
    bool m_afterCr = false;
};

// Checks that a byte stream is valid UTF-8, block by block: no stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF or
// sequences cut off at the end.
class Utf8Validator {
public:
    // False once an invalid byte was met (its offset is then known).
    bool feed(std::string_view block);
    // False when the text ends inside a sequence.
    bool finish();
    // The offset (from 0) of the first byte of the first invalid sequence.
    std::optional<qint64> errorOffset() const { return m_error; }

private:
    qint64 m_offset = 0;
    qint64 m_sequenceStart = 0;
    int m_needed = 0;
    unsigned char m_lower = 0x80;
    unsigned char m_upper = 0xBF;
    std::optional<qint64> m_error;
};
