#include "data/db/row_write_recording.h"

#include "data/sqlite/sqlite_connection.h"

RowWriteRecording::RowWriteRecording(std::shared_ptr<SqliteConnection> connection, RowWriteReport& report)
    : m_connection(std::move(connection)), m_report(report) {
    m_connection->beginRecording(&m_report);
}

RowWriteRecording::~RowWriteRecording() { m_connection->endRecording(&m_report); }
