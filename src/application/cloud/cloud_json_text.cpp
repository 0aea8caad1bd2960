/*
 * Writes single values as JSON text straight into a byte array, with no JSON tree in between, and
 * can tell how long a SQLite column's text would be without building it. Appending and measuring
 * both switch on the column's storage type and share the escaping and real-number routines, so the
 * two agree byte for byte. Strings come out as valid UTF-8 whatever bytes went in. Appending only
 * adds at the end; commas, keys and brackets are the caller's. The statement must stand on a row
 * when a column is read.
 */
#include "application/cloud/cloud_json_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when
// the bytes there are not one.
int cloudJsonUtf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // Only the second byte's range varies: after E0 and F0 the raised floor bars overlong
        // forms, after ED the lowered ceiling bars surrogates, and after F4 it bars code points
        // above U+10FFFF.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before any continuation byte is read, since a sequence may be cut off by the end
    // of the text.
    if (end - p < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// Where escaped text goes: into a buffer, or only counted.
struct CloudJsonBufferOut {
    QByteArray& out;
    void append(const char* bytes, qsizetype size) { out.append(bytes, size); }
};
struct CloudJsonCountOut {
    qint64 size = 0;
    void append(const char*, qsizetype n) { size += n; }
};

// `run` marks the first byte not yet written: plain stretches go out in one append, just before an
// escape or replacement and once at the end.
template <typename Out>
void cloudJsonAppendEscaped(Out& out, const unsigned char* p, const unsigned char* end) {
    static const char hex[] = "0123456789abcdef";
    const unsigned char* run = p;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const int length = cloudJsonUtf8SequenceLength(p, end);
            if (length > 0) {
                p += length;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), p - run);
            out.append("\xEF\xBF\xBD", 3);
            // Only one byte is skipped, so a cut-off E2 82 at the end gives two replacement
            // characters, six bytes in all.
            run = ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), p - run);
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, 6);
        }
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
}

// The decimal text of a real as the payload writes it; its length.
qsizetype cloudJsonRealText(double value, char* buffer, qsizetype capacity) {
    // JSON has no infinity or NaN, so these become null.
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "null", 4);
        return 4;
    }
    // Gives the shortest text that reads back as the same double; two bytes stay reserved for the
    // ".0" below.
    const auto result = std::to_chars(buffer, buffer + capacity - 2, value);
    qsizetype length = result.ptr - buffer;
    for (qsizetype i = 0; i < length; ++i)
        if (buffer[i] == '.' || buffer[i] == 'e') return length;
    // A whole number gets a fraction so that it still reads as a real: 3 becomes 3.0, while 1e+30
    // stays as it is.
    buffer[length++] = '.';
    buffer[length++] = '0';
    return length;
}

}  // namespace

void CloudJsonText::appendString(QByteArray& out, const char* utf8, qsizetype size) {
    out.append('"');
    if (size <= 0) {
        out.append('"');
        return;
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8);
    CloudJsonBufferOut sink{out};
    cloudJsonAppendEscaped(sink, begin, begin + size);
    out.append('"');
}

void CloudJsonText::appendString(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    appendString(out, utf8.constData(), utf8.size());
}

void CloudJsonText::appendInteger(QByteArray& out, qint64 value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void CloudJsonText::appendReal(QByteArray& out, double value) {
    char buffer[48];
    out.append(buffer, cloudJsonRealText(value, buffer, sizeof buffer));
}

void CloudJsonText::appendBase64(QByteArray& out, const char* bytes, qsizetype size) {
    out.append('"');
    // The raw bytes are wrapped, not copied, which is enough because the wrapper is gone once the
    // statement ends.
    out.append(QByteArray::fromRawData(bytes, size).toBase64());
    out.append('"');
}

void CloudJsonText::appendColumn(QByteArray& out, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: appendInteger(out, sqlite3_column_int64(stmt, column)); return;
    case SQLITE_FLOAT: appendReal(out, sqlite3_column_double(stmt, column)); return;
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, so the count is that of the UTF-8 form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        appendString(out, text, sqlite3_column_bytes(stmt, column));
        return;
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        appendBase64(out, bytes, sqlite3_column_bytes(stmt, column));
        return;
    }
    default: out.append("null", 4); return;
    }
}

// Must change together with appendColumn: a different form there needs the same length here.
qint64 CloudJsonText::columnLength(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        char buffer[24];
        return std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_int64(stmt, column)).ptr - buffer;
    }
    case SQLITE_FLOAT: {
        char buffer[48];
        return cloudJsonRealText(sqlite3_column_double(stmt, column), buffer, sizeof buffer);
    }
    case SQLITE_TEXT: {
        const auto* text = sqlite3_column_text(stmt, column);
        // Two quotes, as appendString writes for an empty text.
        if (!text) return 2;
        CloudJsonCountOut counter;
        cloudJsonAppendEscaped(counter, text, text + sqlite3_column_bytes(stmt, column));
        return counter.size + 2;
    }
    // Base64 turns each started group of three bytes into four characters: 4 bytes give 8, plus 2
    // quotes, so 10. Widening to 64 bits first keeps a very large blob from overflowing.
    case SQLITE_BLOB: return 2 + (qint64(sqlite3_column_bytes(stmt, column)) + 2) / 3 * 4;
    default: return 4;
    }
}
