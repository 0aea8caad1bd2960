#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudSyncSession;
class IndexBuilder;
class RecordReader;
class SqliteDb;

// The database the user works in: the open file, its handle and what the rest
// of the application needs to know about it. Immutable; a change (a rename, a
// structure update) publishes a new object over the same handle.
class DbSession {
public:
    DbSession(QString path, int schemaVersion, std::shared_ptr<SqliteDb> db, std::optional<QString> name = {});

    const QString& path() const { return m_path; }
    int schemaVersion() const { return m_schemaVersion; }
    const std::shared_ptr<SqliteDb>& db() const { return m_db; }
    // The catalogue's display name; none when it is empty.
    const std::optional<QString>& name() const { return m_name; }

    // The cloud sync session of this handle, made on first use. Every
    // DbSession over the same handle gets the same one.
    std::shared_ptr<CloudSyncSession> cloudSync() const;

    // The read-only second connection of this handle for long reads on a
    // worker thread, made on first use (its opening starts at once). Every
    // DbSession over the same handle gets the same one.
    std::shared_ptr<RecordReader> recordReader() const;

    // The writing connection of this handle that builds indexes on a worker
    // thread, made on first use. Every DbSession over the same handle gets
    // the same one.
    std::shared_ptr<IndexBuilder> indexBuilder() const;

    // Closes the handle's index builder (interrupting a build), record
    // reader and cloud sync session, when they were made, then disposes the
    // handle. The handle is disposed (and its cloud sync session
    // forgotten) even when closing the sync session fails; that failure is
    // raised afterwards.
    QCoro::Task<> close() const;

    // The cloud sync session made for a handle, or none; creates nothing.
    static std::shared_ptr<CloudSyncSession> cloudSessionOf(const SqliteDb& db);

    // Makes the cloud sync session of a handle; replaceable so tests can
    // observe and fail the close. An empty function restores the default.
    using CloudSyncSessionFactory =
        std::function<std::shared_ptr<CloudSyncSession>(const SqliteDb& db, const QString& path)>;
    static void setCloudSyncSessionFactory(CloudSyncSessionFactory factory);

private:
    QString m_path;
    int m_schemaVersion;
    std::shared_ptr<SqliteDb> m_db;
    std::optional<QString> m_name;
};
