#pragma once

#include <QString>

#include <optional>

class DbCipherMessages;
class SqliteDb;

// Reads and writes the cloud link of database files for the database gate.
// The file functions open their own connection and close it on every path;
// they touch nothing shared, so they may run on a worker thread.
class CloudLinkReader {
public:
    struct Identity {
        std::optional<QString> instanceUid;
        std::optional<QString> name;
    };

    // The file's cloud_instance_uid and cloud_db_name, trimmed; a blank value
    // or no row is none, and so is everything when the file does not open
    // or has no app_meta.
    static Identity readIdentity(const QString& path, const DbCipherMessages& messages);
    // The file's cloud_db_name as readIdentity gives it.
    static std::optional<QString> readName(const QString& path, const DbCipherMessages& messages);
    // cloud_db_name / cloud_instance_uid of an open database, trimmed; none
    // for no row, a null or blank value, or any failure.
    static std::optional<QString> readNameFromOpenDb(SqliteDb& db);
    static std::optional<QString> readInstanceUidFromOpenDb(SqliteDb& db);
    // The change-log entries not yet sent; 0 when the file does not open or
    // has no change log.
    static qint64 readPendingCount(const QString& path, const DbCipherMessages& messages);

    // The same for an open database; 0 when it has no change log or cannot
    // be read.
    static qint64 readPendingCountOfOpenDb(SqliteDb& db);
    // An app_meta value of an open database as stored; none for no row, a
    // null value or any failure.
    static std::optional<QString> readAppMetaText(SqliteDb& db, const QString& key);
    // Whether the database has a table of that name.
    static bool tableExists(SqliteDb& db, const QString& name);
    // Upserts app_meta cloud_db_name; a failure is ignored.
    static void setCloudLink(SqliteDb& db, const QString& name);

private:
    static std::optional<QString> _readKey(SqliteDb& db, const char* key);
    static qint64 _countPending(SqliteDb& db);
};
