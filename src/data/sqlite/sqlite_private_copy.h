#pragma once

#include "core/utils/owned_temporary_folder.h"

#include <QString>

#include <memory>

// A copy of a database file and of its "-wal", in a private temporary
// folder of its own that goes with the object. A read-only connection to a
// file whose log lies beside it still writes there: it makes or rewrites
// the "-shm" index of the log (and makes an empty "-wal" for a file whose
// header asks for one). A connection to the copy writes beside the copy
// instead, so a look at the file leaves it and every file beside it as they
// were. The "-shm" is not copied: it only indexes the log, and a connection
// builds it again from the log. A "-journal" is not copied either: the
// caller judges it first (SqliteSideFiles::journalBeside). The folder
// ("bq_look_" and a tag, in the temporary folder) is an
// OwnedTemporaryFolder: one a killed process left is removed by sweep(),
// run by every new copy and at the catalogue's start.
class SqlitePrivateCopy {
public:
    // The copy, when a "-wal" or "-shm" lies beside the file; none when the
    // file can be looked at where it is.
    static std::shared_ptr<const SqlitePrivateCopy> whenNeeded(const QString& databasePath);

    // Copies the file and its "-wal" when there is one; fails with an
    // AppException when the folder or a copy cannot be made.
    explicit SqlitePrivateCopy(const QString& databasePath);
    ~SqlitePrivateCopy();
    SqlitePrivateCopy(const SqlitePrivateCopy&) = delete;
    SqlitePrivateCopy& operator=(const SqlitePrivateCopy&) = delete;

    // The copied database file.
    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folder.path(); }

    // Removes the copy folders whose owner has ended; returns them.
    static QStringList sweep();

private:
    OwnedTemporaryFolder m_folder;
    QString m_path;
};
