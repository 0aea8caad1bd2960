#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class DbExecutor;
class DbSession;
class RecordReader;

// The state hash a user saved for a database: app_meta db_hash_snapshot
// holds the content hash (DbContentHasher), "|" and the local time of
// saving. A local fact of the file: written straight to app_meta, never
// through the record repository, so it is not in the sync change log.
struct DbHashSnapshot {
    QString hash;
    std::optional<QString> savedAt;

    bool operator==(const DbHashSnapshot&) const = default;

    static inline const QString kKey = QStringLiteral("db_hash_snapshot");

    // A stored value split at every "|": the first part is the hash, the
    // second (when there is one) the time. None for an empty value.
    static std::optional<DbHashSnapshot> parse(const QString& value);

    // The stored snapshot of the executor's database; none when nothing is
    // stored. SQL errors reach the caller.
    static std::optional<DbHashSnapshot> load(DbExecutor& executor);
    // Stores hash "|" savedAt with one upsert; errors reach the caller and
    // leave the stored value as it was.
    static void save(DbExecutor& executor, const QString& hash, const QString& savedAt);
    // load() and save() over the session's main connection.
    static std::optional<DbHashSnapshot> load(const DbSession& session);
    static void save(const DbSession& session, const QString& hash, const QString& savedAt);
};

// The content hash of the reader's database, computed on its worker thread
// inside one read transaction (a consistent view of the last commit); none
// when any table cannot be read (a table without rowid, an SQL error) or the
// reader is closed.
QCoro::Task<std::optional<QString>> computeDbHashOnReader(RecordReader& reader);
// The same on the session's record reader, which the task holds until it
// ends.
QCoro::Task<std::optional<QString>> computeDbHashOfSession(const DbSession& session);
