/*
 * Streams one table as CSV through a writer's buffer that the caller empties between calls. The
 * constructor prepares one ordered SELECT and pairs each header name with a result column. fill()
 * then writes the header once and steps that statement, and since the statement stays open, the
 * next call goes on at the following row. Progress and cancel requests pass through the optional
 * control, which is looked at between batches of rows and at the end of a fill() that did any
 * work.
 */
#include "application/export/table_csv_stream.h"

#include "application/export/data_export_cancelled.h"
#include "application/export/data_export_control.h"
#include "core/utils/real_text.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"

#include <QByteArray>

#include <sqlite3.h>

#include <charconv>

namespace {

// Rows between two looks at the cancel request and progress updates.
constexpr qint64 kRowsPerCheck = 1024;

std::string_view bytesOf(const void* data, int size) {
    // SQLite returns a null pointer for a zero-length BLOB, so an empty value becomes an empty
    // view without touching the pointer.
    return size > 0 ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string_view();
}

}  // namespace

TableCsvStream::TableCsvStream(SqliteConnection& connection, const QString& tableName, const QString& primaryKey,
                               DataExportControl* control)
    : m_control(control) {
    const QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(tableName) + QStringLiteral(" ORDER BY ") +
                        quoteIdentifier(primaryKey) + QStringLiteral(" ASC");
    m_rowsQuery = std::make_unique<SqliteStatement>(connection.handle(), sql.toUtf8());
    m_header = tableColumns(connection, tableName);
    sqlite3_stmt* stmt = m_rowsQuery->handle();
    const int count = sqlite3_column_count(stmt);
    m_sources.reserve(static_cast<std::size_t>(m_header.size()));
    for (const QString& name : std::as_const(m_header)) {
        const QByteArray utf8 = name.toUtf8();
        int source = -1;
        // The first result column with exactly this name wins; without a match the source stays -1
        // and writeRow() puts null there.
        for (int c = 0; c < count && source < 0; ++c) {
            if (utf8 == sqlite3_column_name(stmt, c)) source = c;
        }
        m_sources.push_back(source);
    }
}

TableCsvStream::~TableCsvStream() = default;

QStringList TableCsvStream::tableColumns(SqliteConnection& connection, const QString& tableName) {
    QStringList names;
    for (const QString& name : connection.schemaOf(tableName)->ordinaryColumnNames()) {
        if (!name.isEmpty()) names.append(name);
    }
    return names;
}

void TableCsvStream::writeHeader(CsvWriter& writer) {
    writer.beginRecord();
    for (const QString& name : std::as_const(m_header)) writer.addField(name);
    m_headerWritten = true;
}

void TableCsvStream::writeRow(CsvWriter& writer) {
    sqlite3_stmt* stmt = m_rowsQuery->handle();
    writer.beginRecord();
    char number[kRealTextCapacity];
    for (const int source : m_sources) {
        // The type is read before any value, because SQLite's conversions may change what
        // sqlite3_column_type reports.
        const int type = source < 0 ? SQLITE_NULL : sqlite3_column_type(stmt, source);
        switch (type) {
        case SQLITE_INTEGER: {
            const char* end = std::to_chars(number, number + sizeof number, sqlite3_column_int64(stmt, source)).ptr;
            writer.addPlainField(std::string_view(number, static_cast<std::size_t>(end - number)));
            break;
        }
        case SQLITE_FLOAT: {
            const std::size_t size = writeRealText(sqlite3_column_double(stmt, source), number);
            writer.addPlainField(std::string_view(number, size));
            break;
        }
        case SQLITE_TEXT: {
            // The text is fetched before its length: sqlite3_column_bytes then counts the bytes of
            // this UTF-8 form.
            const auto* text = sqlite3_column_text(stmt, source);
            writer.addField(bytesOf(text, sqlite3_column_bytes(stmt, source)));
            break;
        }
        case SQLITE_BLOB: {
            const void* blob = sqlite3_column_blob(stmt, source);
            const int size = sqlite3_column_bytes(stmt, source);
            // fromRawData only wraps SQLite's memory, which stays valid until the next step, so
            // just the Base64 form is allocated.
            const QByteArray base64 = QByteArray::fromRawData(static_cast<const char*>(blob), size).toBase64();
            writer.addPlainField(bytesOf(base64.constData(), static_cast<int>(base64.size())));
            break;
        }
        default: writer.addPlainField("null"); break;
        }
    }
}

bool TableCsvStream::fill(CsvWriter& writer, std::size_t targetBytes) {
    if (m_done) return true;
    if (!m_headerWritten) writeHeader(writer);
    qint64 sinceCheck = 0;
    // The target is a threshold, not a limit: the last record may run past it. A buffer still at
    // the target on entry gets no rows.
    while (writer.buffer().size() < targetBytes) {
        if (sinceCheck == kRowsPerCheck) {
            if (m_control) {
                m_control->addRows(sinceCheck);
                if (m_control->isCancelled()) throw DataExportCancelled();
            }
            sinceCheck = 0;
        }
        if (!m_rowsQuery->step()) {
            m_done = true;
            break;
        }
        writeRow(writer);
        ++m_rows;
        ++sinceCheck;
    }
    // Reports the rows since the last check. If one call writes 2500 rows, the loop reports 1024
    // twice and this adds the other 452, so no row is counted twice.
    if (m_control) {
        m_control->addRows(sinceCheck);
        if (m_control->isCancelled()) throw DataExportCancelled();
    }
    return m_done;
}
