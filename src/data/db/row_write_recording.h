#pragma once

#include "data/sqlite/row_write_report.h"

#include <memory>

class SqliteConnection;

// Records the rows written on a connection while it lives (the connection's
// update hook), into `report`.
class RowWriteRecording {
public:
    RowWriteRecording(std::shared_ptr<SqliteConnection> connection, RowWriteReport& report);
    ~RowWriteRecording();
    RowWriteRecording(const RowWriteRecording&) = delete;
    RowWriteRecording& operator=(const RowWriteRecording&) = delete;

private:
    std::shared_ptr<SqliteConnection> m_connection;
    RowWriteReport& m_report;
};
