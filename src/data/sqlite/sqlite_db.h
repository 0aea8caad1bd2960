#pragma once

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_private_copy.h"
#include "data/sqlite/sqlite_side_files.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The owner of one open connection to a database file. Made only by open(),
// openEncrypted() and openToInspect(); whoever opens one disposes it on every path. Shared
// ownership lets several sessions publish the same open handle; executors
// borrow the connection and never close it.
class SqliteDb {
public:
    // Opens an existing plaintext SQLite file for reading and writing.
    static std::shared_ptr<SqliteDb> open(const QString& path);
    // Opens an existing SQLCipher file with the application's database key.
    static std::shared_ptr<SqliteDb> openEncrypted(const QString& path, bool readOnly = false);
    // The routine behind both: fails with "DB file not found: <path>" when no
    // file exists (nothing is created), runs the key check when encrypted,
    // sets the connection's pragmas, and closes the connection again on any
    // failure.
    static std::shared_ptr<SqliteDb> openInternal(const QString& path, bool readOnly, bool encrypted = false,
                                                  const QString& key = {});
    // Opens an existing file read-only (with the application's database key
    // when `encrypted`) for a look before anything else is done with it:
    // what it is, whether it is sound. The look writes nothing beside the
    // file: with a "-wal" or "-shm" there it reads a private copy of the file
    // and its log (SqlitePrivateCopy, gone with the connection); otherwise
    // it reads the file where it is, and the side files that open makes
    // (SqliteSideFiles) go again when the open fails and when the connection
    // is disposed. path() names the file looked at. A "-journal" beside the
    // file is the caller's to judge first (SqliteSideFiles::journalBeside):
    // a read-only connection cannot roll one back and fails. For a file that
    // no other connection writes meanwhile.
    static std::shared_ptr<SqliteDb> openToInspect(const QString& path, bool encrypted);
    // The same look at `path` through a copy made before (none: in place),
    // so that several looks at one file copy it once.
    static std::shared_ptr<SqliteDb> openToInspect(const QString& path, bool encrypted,
                                                   const std::shared_ptr<const SqlitePrivateCopy>& copy);

    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Runs `body` in one transaction: BEGIN, body, COMMIT; when the body or
    // the commit fails, ROLLBACK and the first failure is raised again.
    void tx(const std::function<void()>& body);
    // Closes the connection; later uses of it fail with a state error. A
    // connection of openToInspect() removes its side files here.
    void dispose();
    bool isDisposed() const { return !m_connection->isOpen(); }

    const std::shared_ptr<SqliteConnection>& connection() const { return m_connection; }
    const QString& path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }

private:
    SqliteDb(std::shared_ptr<SqliteConnection> connection, QString path, bool readOnly);

    std::shared_ptr<SqliteConnection> m_connection;
    QString m_path;
    bool m_readOnly;
    // Set by openToInspect(): the side files to tidy at the close, or the
    // private copy the connection reads.
    std::optional<SqliteSideFiles> m_inspectedSideFiles;
    std::shared_ptr<const SqlitePrivateCopy> m_privateCopy;
};
