#pragma once

#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/row_write_report.h"

#include <memory>
#include <optional>

class SqliteConnection;

// Records the rows written on a connection while it lives into `report`,
// from a change capture (RowChangeCapture): rows deleted by REPLACE
// conflict resolution, foreign-key actions and triggers included. A row
// whose rowid changed is reported as the delete of the old row and the
// insert of the new one. Rolled-back writes stay in the report; recordings
// may nest (each sees every write).
class RowWriteRecording {
public:
    RowWriteRecording(std::shared_ptr<SqliteConnection> connection, RowWriteReport& report);
    ~RowWriteRecording();
    RowWriteRecording(const RowWriteRecording&) = delete;
    RowWriteRecording& operator=(const RowWriteRecording&) = delete;

private:
    std::shared_ptr<SqliteConnection> m_connection;
    RowWriteReport& m_report;
    RowChangeCapture m_capture;
    std::optional<RowChangeCapture::Scope> m_scope;
};
