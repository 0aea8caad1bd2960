/*
 * Splits CSV bytes into records with a state machine that can pause at any byte, and checks UTF-8
 * with a separate validator. CsvReader::feed settles the byte order mark and passes the rest to
 * consume, which gathers bytes in m_field, fields in m_record and finished records in the caller's
 * list. All of this state survives between blocks, so finish must come last to deliver a record
 * that has no line end.
 */
#include "core/utils/csv_reader.h"

namespace {

constexpr char kBom[] = {'\xEF', '\xBB', '\xBF'};

}  // namespace

CsvLimitExceeded::CsvLimitExceeded(Kind kind, qint64 line, qint64 limit)
    : AppException(QStringLiteral("CSV line %1: %2 over the limit of %3")
                       .arg(line)
                       .arg(kind == Kind::field    ? QStringLiteral("field")
                            : kind == Kind::record ? QStringLiteral("record")
                                                   : QStringLiteral("column count"))
                       .arg(limit)),
      m_kind(kind),
      m_line(line),
      m_limit(limit) {}

CsvReader::CsvReader(char delimiter, Limits limits) : m_delimiter(delimiter), m_limits(limits) {}

// The counts and m_ended last between calls, so a first line split over blocks is counted whole
// and later blocks change nothing.
bool CsvReader::DelimiterVote::feed(std::string_view block) {
    for (const char c : block) {
        if (m_ended) break;
        if (c == '\n' || c == '\r')
            m_ended = true;
        else if (c == ',')
            ++m_commas;
        else if (c == ';')
            ++m_semicolons;
    }
    return m_ended;
}

char CsvReader::detectDelimiter(std::string_view text) {
    DelimiterVote vote;
    vote.feed(text);
    return vote.delimiter();
}

QList<QStringList> CsvReader::parse(std::string_view text, char delimiter) {
    CsvReader reader(delimiter);
    QList<QStringList> rows;
    reader.feed(text, rows);
    reader.finish(rows);
    return rows;
}

void CsvReader::feed(std::string_view block, QList<QStringList>& out) {
    m_bytes += static_cast<qint64>(block.size());
    // The byte order mark may arrive split over several blocks.
    while (m_bomSeen < 3 && !block.empty()) {
        if (block.front() != kBom[m_bomSeen]) {
            // Not a mark after all: what looked like its start is text.
            const int held = m_bomSeen;
            m_bomSeen = 3;
            // For EF BB followed by "a", held is 2: both bytes have already left their block, so
            // they are replayed from kBom before the rest.
            consume(std::string_view(kBom, static_cast<size_t>(held)), out);
            break;
        }
        ++m_bomSeen;
        block.remove_prefix(1);
    }
    // The block ended inside a possible mark; the count of matched bytes waits for the next feed
    // or finish.
    if (m_bomSeen < 3) return;
    consume(block, out);
}

void CsvReader::finish(QList<QStringList>& out) {
    if (m_bomSeen > 0 && m_bomSeen < 3) {
        const int held = m_bomSeen;
        m_bomSeen = 3;
        consume(std::string_view(kBom, static_cast<size_t>(held)), out);
    }
    m_bomSeen = 3;
    // After "a," m_record holds one field, so an empty second one is added. After "a" and a line
    // end all three tests fail, and no extra record appears.
    if (m_state != State::FieldStart || !m_record.isEmpty() || !m_field.empty()) endRecord(out);
    m_afterCr = false;
}

// Both limits are checked before anything changes; reaching one exactly is allowed.
void CsvReader::appendToField(const char* bytes, size_t count) {
    const auto n = static_cast<qint64>(count);
    if (static_cast<qint64>(m_field.size()) + n > m_limits.maxFieldBytes)
        throw CsvLimitExceeded(CsvLimitExceeded::Kind::field, m_recordLine, m_limits.maxFieldBytes);
    if (m_recordBytes + n > m_limits.maxRecordBytes)
        throw CsvLimitExceeded(CsvLimitExceeded::Kind::record, m_recordLine, m_limits.maxRecordBytes);
    m_recordBytes += n;
    m_field.append(bytes, count);
}

// Decoding waits for the whole field, so a multi-byte character split between blocks is still read
// correctly.
void CsvReader::endField() {
    if (m_record.size() >= m_limits.maxColumns)
        throw CsvLimitExceeded(CsvLimitExceeded::Kind::columns, m_recordLine, m_limits.maxColumns);
    m_record.append(QString::fromUtf8(m_field.data(), static_cast<qsizetype>(m_field.size())));
    m_field.clear();
    m_state = State::FieldStart;
}

void CsvReader::endRecord(QList<QStringList>& out) {
    endField();
    out.append(std::move(m_record));
    m_record = QStringList();
    m_recordBytes = 0;
}

void CsvReader::consume(std::string_view bytes, QList<QStringList>& out) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char c = *p;
        // The flag outlives the block, so an LF that opens the next block is still matched to its
        // CR.
        if (m_afterCr) {
            m_afterCr = false;
            // The LF of a CR LF pair: the CR already ended the line.
            if (c == '\n') {
                ++p;
                continue;
            }
        }
        switch (m_state) {
        case State::FieldStart:
        case State::Unquoted: {
            if (m_state == State::FieldStart && c == '"') {
                m_state = State::Quoted;
                ++p;
                break;
            }
            // A run of ordinary bytes at once.
            const char* run = p;
            while (run < end && *run != m_delimiter && *run != '\n' && *run != '\r') ++run;
            // The next pass reads the byte that stopped the run. A double quote inside the run is
            // plain data, since it opens quoting only at FieldStart.
            if (run > p) {
                appendToField(p, static_cast<size_t>(run - p));
                m_state = State::Unquoted;
                p = run;
                break;
            }
            if (c == m_delimiter) {
                ++m_recordBytes;
                endField();
            } else {
                m_afterCr = c == '\r';
                endRecord(out);
                lineEnd();
                // Line ends inside quotes advance only m_line, so a limit error names the line
                // where the record began.
                m_recordLine = m_line;
            }
            ++p;
            break;
        }
        case State::Quoted: {
            const char* run = p;
            while (run < end && *run != '"' && *run != '\r' && *run != '\n') ++run;
            if (run > p) {
                appendToField(p, static_cast<size_t>(run - p));
                p = run;
                break;
            }
            if (c == '"') {
                m_state = State::QuoteInQuoted;
            } else {
                // CR, LF and CR LF inside quotes are one LF.
                m_afterCr = c == '\r';
                appendToField("\n", 1);
                lineEnd();
            }
            ++p;
            break;
        }
        // Whether a quote closes the field depends on the byte after it, which may come in the
        // next block. A second quote makes "a""b" read as a"b. In the last branch p stays put, so
        // the byte is read again as Unquoted.
        case State::QuoteInQuoted:
            if (c == '"') {
                appendToField("\"", 1);
                m_state = State::Quoted;
                ++p;
            } else if (c == m_delimiter) {
                ++m_recordBytes;
                endField();
                ++p;
            } else if (c == '\n' || c == '\r') {
                m_afterCr = c == '\r';
                endRecord(out);
                lineEnd();
                m_recordLine = m_line;
                ++p;
            } else {
                // Text after the closing quote stays part of the field.
                m_state = State::Unquoted;
            }
            break;
        }
    }
}

// m_needed counts the continuation bytes still due; m_lower and m_upper bound the next one. For E0
// 80 the lower bound is A0, so 80 fails and the error offset is that of E0.
bool Utf8Validator::feed(std::string_view block) {
    if (m_error) return false;
    for (const char ch : block) {
        const auto b = static_cast<unsigned char>(ch);
        if (m_needed == 0) {
            m_sequenceStart = m_offset;
            m_lower = 0x80;
            m_upper = 0xBF;
            if (b < 0x80) {
                ++m_offset;
                continue;
            }
            if (b >= 0xC2 && b <= 0xDF) {
                m_needed = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                m_needed = 2;
                if (b == 0xE0) m_lower = 0xA0;  // overlong
                if (b == 0xED) m_upper = 0x9F;  // surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                m_needed = 3;
                if (b == 0xF0) m_lower = 0x90;  // overlong
                if (b == 0xF4) m_upper = 0x8F;  // above U+10FFFF
            } else {
                m_error = m_offset;
                return false;
            }
        } else {
            if (b < m_lower || b > m_upper) {
                m_error = m_sequenceStart;
                return false;
            }
            // Only the first continuation byte can have a narrowed range.
            m_lower = 0x80;
            m_upper = 0xBF;
            --m_needed;
        }
        ++m_offset;
    }
    return true;
}

bool Utf8Validator::finish() {
    // A sequence cut off by the end of the text is reported at its lead byte.
    if (!m_error && m_needed > 0) m_error = m_sequenceStart;
    return !m_error;
}
