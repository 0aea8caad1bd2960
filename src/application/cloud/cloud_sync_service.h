#pragma once

#include "application/cloud/session_db_executor.h"

#include <QString>

// The cloud sync engine of one open database connection. It reads and writes
// the database only through its guarded executor, which refuses every call
// once the service is disposed.
class CloudSyncService {
public:
    CloudSyncService(Sqlite3Executor executor, QString dbPath);

    const QString& dbPath() const { return m_dbPath; }
    DbExecutor& db() { return m_db; }
    bool isDisposed() const { return m_disposed; }

    // Closes the service: its guarded executor refuses every later call.
    void dispose();

private:
    QString m_dbPath;
    bool m_disposed = false;
    SessionDbExecutor m_db;
};
