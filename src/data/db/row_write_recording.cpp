/*
 * Passes the changes captured on one connection to the caller's report as insert, update and
 * delete notes. Capture runs from the constructor to the destructor, and only the destructor
 * writes notes, so the report must outlive the recording and is complete only after it.
 */
#include "data/db/row_write_recording.h"

#include "data/sqlite/sqlite_connection.h"

#include <sqlite3.h>

RowWriteRecording::RowWriteRecording(std::shared_ptr<SqliteConnection> connection, RowWriteReport& report)
    : m_connection(std::move(connection)), m_report(report) {
    m_capture.readRowidsOfEveryTable();
    m_scope.emplace(m_connection->handle(), m_capture);
}

RowWriteRecording::~RowWriteRecording() {
    // Capture ends before its tables are walked, so the loop reads a finished set.
    m_scope.reset();
    for (const auto& [table, changes] : m_capture.tables()) {
        for (const RowChangeCapture::Change& change : changes) {
            // A key that is not an integer counts as row 0.
            const qint64 oldRow = change.oldKey.asInteger().value_or(0);
            const qint64 newRow = change.newKey.asInteger().value_or(0);
            switch (change.op) {
            case RowChangeCapture::Op::Insert: m_report.note(SQLITE_INSERT, table, newRow); break;
            case RowChangeCapture::Op::Delete: m_report.note(SQLITE_DELETE, table, oldRow); break;
            case RowChangeCapture::Op::Update:
                if (oldRow == newRow) {
                    m_report.note(SQLITE_UPDATE, table, newRow);
                } else {
                    m_report.note(SQLITE_DELETE, table, oldRow);
                    m_report.note(SQLITE_INSERT, table, newRow);
                }
                break;
            }
        }
    }
}
