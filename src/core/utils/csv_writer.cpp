/*
 * Builds CSV text in m_buffer, with separators driven by two flags rather than by the buffer's
 * content, so clearing the buffer between fields or records loses no comma or line end.
 */
#include "core/utils/csv_writer.h"

#include <QByteArray>
#include <QString>

void CsvWriter::beginRecord() {
    if (m_anyRecord) m_buffer.append("\r\n", 2);
    m_anyRecord = true;
    m_fieldInRecord = false;
}

// The first record may start without beginRecord; later ones need it, or their fields join the
// current record.
void CsvWriter::separate() {
    if (!m_anyRecord) {
        m_anyRecord = true;
    } else if (m_fieldInRecord) {
        m_buffer.push_back(',');
    }
    m_fieldInRecord = true;
}

bool CsvWriter::needsQuotes(std::string_view utf8) {
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

void CsvWriter::addField(std::string_view utf8) {
    separate();
    if (!needsQuotes(utf8)) {
        m_buffer.append(utf8);
        return;
    }
    m_buffer.push_back('"');
    std::size_t from = 0;
    // Each piece ends with the quote it found, and one more follows: a"b becomes "a""b".
    for (std::size_t quote = utf8.find('"'); quote != std::string_view::npos; quote = utf8.find('"', from)) {
        m_buffer.append(utf8.substr(from, quote + 1 - from));
        m_buffer.push_back('"');
        from = quote + 1;
    }
    m_buffer.append(utf8.substr(from));
    m_buffer.push_back('"');
}

void CsvWriter::addField(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    addField(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void CsvWriter::addPlainField(std::string_view text) {
    separate();
    m_buffer.append(text);
}
