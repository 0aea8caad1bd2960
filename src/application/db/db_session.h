#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudSyncSession;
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

    // Closes the handle's cloud sync session, when one was made, then
    // disposes the handle. The handle is disposed (and its cloud sync session
    // forgotten) even when closing the sync session fails; that failure is
    // raised afterwards.
    QCoro::Task<> close() const;

    // The cloud sync session made for a handle, or none; creates nothing.
    static std::shared_ptr<CloudSyncSession> _cloudSessionOf(const SqliteDb& db);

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
