#pragma once

#include <QStringView>

#include <string>
#include <string_view>

// Writes CSV text in UTF-8 into a growing buffer: "," between the fields of
// a record, CR LF between records and none after the last one. A field is
// enclosed in double quotes when it holds a comma, a double quote, a CR or
// an LF, and every double quote inside it is then doubled; any other field
// is written exactly as given (no trimming).
//
// The buffer can be drained at any point (written out and cleared) so that
// a large file streams through a small buffer.
class CsvWriter {
public:
    // Starts the next record: the line end comes before every record but
    // the first.
    void beginRecord();
    // Appends one field of the current record.
    void addField(std::string_view utf8);
    void addField(QStringView text);
    // Appends one field that never needs quotes (digits, Base64, "null"),
    // without looking at it.
    void addPlainField(std::string_view text);

    // The text written since the buffer was last cleared.
    std::string& buffer() { return m_buffer; }
    const std::string& buffer() const { return m_buffer; }
    // Empties the buffer, keeping its memory and the record position.
    void clearBuffer() { m_buffer.clear(); }

    // Whether `utf8` must be enclosed in double quotes.
    static bool needsQuotes(std::string_view utf8);

private:
    void separate();

    std::string m_buffer;
    bool m_anyRecord = false;
    bool m_fieldInRecord = false;
};
