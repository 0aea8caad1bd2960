#pragma once

#include "core/errors/app_exception.h"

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
//
// Limits: no field grows past `maxFieldBytes`, no record past
// `maxRecordBytes` (its bytes in the text, delimiters included) and no
// record has more than `maxColumns` fields; the byte, field or delimiter
// that would pass one throws CsvLimitExceeded naming the line where the
// record starts. So memory holds at most one record of bounded size
// whatever the text, also when a stray quote runs to its end.
class CsvLimitExceeded : public AppException {
public:
    enum class Kind { field, record, columns };
    CsvLimitExceeded(Kind kind, qint64 line, qint64 limit);
    Kind kind() const { return m_kind; }
    // The line of the file (from 1) where the record starts.
    qint64 line() const { return m_line; }
    // Bytes for a field or record, fields for columns.
    qint64 limit() const { return m_limit; }

private:
    Kind m_kind;
    qint64 m_line;
    qint64 m_limit;
};

// The bounds of one record of a CsvReader.
struct CsvLimits {
    qint64 maxFieldBytes = 1024 * 1024;
    qint64 maxRecordBytes = 4 * 1024 * 1024;
    // What one table can hold: SQLite's default column limit.
    qsizetype maxColumns = 2000;
};

class CsvReader {
public:
    using Limits = CsvLimits;

    explicit CsvReader(char delimiter = ',', Limits limits = {});

    // Reads the next block; the records it completes are appended to `out`.
    void feed(std::string_view block, QList<QStringList>& out);
    // Ends the text: the last record when it has no line end.
    void finish(QList<QStringList>& out);

    // Bytes fed so far (the byte order mark included).
    qint64 bytesRead() const { return m_bytes; }

    // ";" when the first line (up to the first CR or LF) holds more
    // semicolons than commas, else ",". Quotes are not considered.
    static char detectDelimiter(std::string_view text);
    // The same count over a text given block by block, holding nothing.
    class DelimiterVote {
    public:
        // Counts up to the first line end; true once it was met.
        bool feed(std::string_view block);
        bool lineEnded() const { return m_ended; }
        char delimiter() const { return m_semicolons > m_commas ? ';' : ','; }

    private:
        qsizetype m_commas = 0;
        qsizetype m_semicolons = 0;
        bool m_ended = false;
    };

    // The whole text at once.
    static QList<QStringList> parse(std::string_view text, char delimiter);

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void consume(std::string_view bytes, QList<QStringList>& out);
    void endField();
    void endRecord(QList<QStringList>& out);
    // Adds bytes to the field within the limits.
    void appendToField(const char* bytes, size_t count);
    void lineEnd() { ++m_line; }

    char m_delimiter;
    Limits m_limits;
    // The line being read and the one where the current record starts.
    qint64 m_line = 1;
    qint64 m_recordLine = 1;
    qint64 m_recordBytes = 0;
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
