#pragma once

#include "core/utils/csv_writer.h"
#include "data/sqlite/sqlite_statement.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DataExportControl;
class SqliteConnection;

// One table as CSV, produced a slice at a time so that the rows stream from
// the statement to the output through a small buffer: first the header (the
// table's column names in column order, empty names left out), then one
// record per row in ascending order of the primary key, each field taken
// from the row by column name (null when the row has no such column).
//
// Value texts: an integer in decimal, a real as shortestRealText, a text as
// stored, a BLOB as padded Base64, NULL as the four letters null.
class TableCsvStream {
public:
    // Prepares the read; SQL failures (a missing table or key column) are
    // raised here or by fill(). The connection must outlive the stream.
    TableCsvStream(SqliteConnection& connection, const QString& tableName, const QString& primaryKey,
                   DataExportControl* control = nullptr);
    ~TableCsvStream();
    TableCsvStream(const TableCsvStream&) = delete;
    TableCsvStream& operator=(const TableCsvStream&) = delete;

    // Appends records to `writer` until its buffer holds at least
    // `targetBytes` or the table is done; true once done. Raises the
    // statement's failures, and DataExportCancelled once the control asks
    // to stop.
    bool fill(CsvWriter& writer, std::size_t targetBytes);
    bool isDone() const { return m_done; }
    qint64 rowsWritten() const { return m_rows; }

    // The header columns: the `name` of each row of PRAGMA table_info, as
    // text (empty when there is none), empty names left out.
    static QStringList tableColumns(SqliteConnection& connection, const QString& tableName);

private:
    void writeHeader(CsvWriter& writer);
    void writeRow(CsvWriter& writer);

    DataExportControl* m_control;
    QStringList m_header;
    std::unique_ptr<SqliteStatement> m_rowsQuery;
    // The result column of each header column, -1 when the row has none.
    std::vector<int> m_sources;
    bool m_headerWritten = false;
    bool m_done = false;
    qint64 m_rows = 0;
};
