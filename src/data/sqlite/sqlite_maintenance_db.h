#pragma once

#include "data/sqlite/sqlite_connection.h"

#include <QString>

#include <memory>
#include <optional>

// A private connection for work on whole database files: converting between
// storage kinds and copying. It is the only kind of connection that may
// attach files (every other one refuses ATTACH), so it is never handed to
// anything that runs SQL read from a database file; its own statements are
// the only ones it runs.
//
// Its main database is an empty in-memory one; the files it works on are
// attached under names of its choosing, each opened with its own key, so a
// key is derived once per file and connection.
class SqliteMaintenanceDb {
public:
    enum class Access { readOnly, readWrite };

    // Opens the in-memory main database with the application's SQL functions.
    SqliteMaintenanceDb();
    ~SqliteMaintenanceDb();
    SqliteMaintenanceDb(const SqliteMaintenanceDb&) = delete;
    SqliteMaintenanceDb& operator=(const SqliteMaintenanceDb&) = delete;

    // Attaches the file at `path` as `schema`: encrypted with `key`, or
    // plaintext without one. A read-only file is opened without write access
    // at all, so nothing (not even a recovery) changes it; a read-write one
    // is created when missing. At most two files are attached at a time.
    void attach(const QString& schema, const QString& path, Access access, const std::optional<QString>& key);
    void detach(const QString& schema);

    // Copies every table with its rows, every index, view and trigger and
    // the AUTOINCREMENT counters of `source` into the empty `target`, in one
    // statement (SQLCipher's export), so the copy lands whole or not at all.
    // CHECK constraints are not evaluated and triggers do not fire on the
    // way. The format number (user_version) is not part of it.
    void exportInto(const QString& target, const QString& source);

    SqliteConnection& connection() { return *m_connection; }
    void close() { m_connection->close(); }

private:
    std::unique_ptr<SqliteConnection> m_connection;
};
