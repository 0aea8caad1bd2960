/*
 * Reads metadata cells by column name and turns them into text, numbers, booleans or JSON, working
 * on the stored form where that is enough. Each read gets the position from Columns, then branches
 * on the stored type; the remaining cases go through an SqlValue. The short ways repeat rules of
 * MetaRowReader, so a rule changed there must change here too. A row keeps references to its table
 * and Columns, so both must outlive it.
 */
#include "data/repositories/meta_row.h"

#include "data/repositories/meta_row_reader.h"
#include "domain/meta/meta_json_utf8.h"

#include <cmath>
#include <cstring>

namespace {

// Whether `bytes` are ASCII and, lower-cased, equal `lower`.
bool asciiEqualsLower(QByteArrayView bytes, const char* lower) {
    const auto size = static_cast<qsizetype>(std::strlen(lower));
    if (bytes.size() != size) return false;
    for (qsizetype i = 0; i < size; ++i) {
        char c = bytes[i];
        // Only `bytes` is folded, so `lower` must already be lower case: 'T' is 84 - 65 + 97 =
        // 116, which is 't'.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool isAscii(QByteArrayView bytes) {
    // The cast matters where char is signed: there 0xC3 is -61 and would pass as ASCII.
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

int MetaRow::Columns::position(const char* name) const {
    // Compares addresses, not characters, so a reused buffer holding a new name would get the old
    // name's position.
    for (const auto& [known, position] : m_known)
        if (known == name) return position;
    const int position = m_header->indexOf(QLatin1String(name));
    // A miss is stored as -1 too, so an absent column is searched for once.
    m_known.emplace_back(name, position);
    return position;
}

SqlValue::Type MetaRow::type(const char* column) const {
    const int c = m_columns.position(column);
    return c < 0 ? SqlValue::Type::Null : m_table.type(m_row, c);
}

SqlValue MetaRow::value(const char* column) const {
    const int c = m_columns.position(column);
    return c < 0 ? SqlValue() : m_table.value(m_row, c);
}

QByteArrayView MetaRow::bytes(const char* column) const {
    const int c = m_columns.position(column);
    return c < 0 ? QByteArrayView() : m_table.bytes(m_row, c);
}

std::optional<QString> MetaRow::text(const char* column) const {
    switch (type(column)) {
    case SqlValue::Type::Null: return std::nullopt;
    case SqlValue::Type::Text: return QString::fromUtf8(bytes(column));
    default: return value(column).toText();
    }
}

std::optional<qint64> MetaRow::integer(const char* column) const {
    const int c = m_columns.position(column);
    // An absent column (-1) falls through to the reader as a NULL value.
    if (c >= 0 && m_table.type(m_row, c) == SqlValue::Type::Integer) return m_table.value(m_row, c).asInteger();
    return MetaRowReader::integer(value(column));
}

std::optional<double> MetaRow::real(const char* column) const {
    const int c = m_columns.position(column);
    if (c >= 0 && m_table.type(m_row, c) == SqlValue::Type::Real) {
        const double d = *m_table.value(m_row, c).asReal();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    return MetaRowReader::real(value(column));
}

bool MetaRow::boolean(const char* column, bool defaultValue) const {
    const SqlValue::Type t = type(column);
    if (t == SqlValue::Type::Text) {
        // ASCII text is compared as it is stored; other text is lower-cased
        // as a whole by the value reader.
        const QByteArrayView text = bytes(column);
        if (isAscii(text)) {
            if (asciiEqualsLower(text, "1") || asciiEqualsLower(text, "true")) return true;
            if (asciiEqualsLower(text, "0") || asciiEqualsLower(text, "false")) return false;
            // Empty text and untrimmed text such as " 1" end here.
            return defaultValue;
        }
    }
    if (t == SqlValue::Type::Null) return defaultValue;
    return MetaRowReader::asBool(value(column), defaultValue);
}

std::optional<MetaJson::Json> MetaRow::json(const char* column) const {
    switch (type(column)) {
    case SqlValue::Type::Null: return std::nullopt;
    case SqlValue::Type::Text:
    case SqlValue::Type::Blob: {
        // Valid UTF-8 is parsed as stored; other bytes go through the text
        // form, which replaces what is not UTF-8.
        const QByteArrayView utf8 = bytes(column);
        if (utf8.isValidUtf8()) return parseMetaJsonUtf8(utf8);
        return MetaJson::parse(QString::fromUtf8(utf8));
    }
    default: return MetaJson::parse(value(column).toText());
    }
}
