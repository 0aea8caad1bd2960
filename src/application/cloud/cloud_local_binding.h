#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class SqliteDb;
struct CloudSchemaPublishResult;

// The link between a local database file and a cloud database, kept in the
// file's app_meta under the ten keys of linkKeys(). Works synchronously on an
// open database, outside any sync session.
class CloudLocalBinding {
public:
    // Every app_meta key of the link and its sync state, in the order they
    // are deleted. Every unlink deletes exactly these.
    static const QStringList& linkKeys();

    // Writes a link in one transaction. `newInstance` first removes the whole
    // earlier link (cursor, identity, write block, sync state, count). The
    // instance uid is written when it is not blank after trimming, else the
    // stored one stays. With `snapshotLogId`, the change-log entries up to it
    // are already in the uploaded copy: they are marked sent and the number
    // of entries still unsent is stored (only when the file has a change
    // log). A blank name or a negative snapshot id is an ArgumentError, raised
    // before anything is written; a failing statement rolls everything back.
    static void writeLink(SqliteDb& db, const QString& cloudName, const std::optional<QString>& cloudInstanceUid,
                          bool newInstance, std::optional<qint64> snapshotLogId);

    // Whether the open file is the database an upload read: its app_meta
    // "db_id" equals the result's localDbId. A result without one (kept by
    // an older version) proves nothing and gives false, as does a file
    // without app_meta or db_id.
    static bool isPublishedFile(SqliteDb& db, const CloudSchemaPublishResult& result);
    // Writes the link of an upload's result as writeLink does, in the same
    // transaction as the isPublishedFile check, and gives true; when the file
    // is not the uploaded database (deleted and made anew, replaced by a copy
    // or an import at the same path) it writes nothing and gives false.
    static bool writePublishedLink(SqliteDb& db, const CloudSchemaPublishResult& result);

    // Creates app_meta when missing and deletes every link key from it;
    // other keys stay. Opens no transaction of its own.
    static void detach(SqliteDb& db);

private:
    static void _checkArguments(const QString& cloudName, std::optional<qint64> snapshotLogId);
    static void _writeLinkRows(SqliteDb& db, const QString& cloudName,
                               const std::optional<QString>& cloudInstanceUid, bool newInstance,
                               std::optional<qint64> snapshotLogId);
    static void _set(SqliteDb& db, const QString& key, const QString& value);
    static void _ensureSchema(SqliteDb& db);
};
