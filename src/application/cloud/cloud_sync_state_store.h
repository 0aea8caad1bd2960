#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;

// The link and sync state keys of app_meta that a sync pass reads and
// writes: the cursor, the cloud instance identity, the write block, the
// sync state shown by the top bar and the pending count.
class CloudSyncStateStore {
public:
    explicit CloudSyncStateStore(DbExecutor& db) : m_db(db) {}

    // The linked cloud database name, trimmed; none when empty or unreadable.
    std::optional<QString> cloudDbName();
    qint64 loadLastSeq();
    void saveLastSeq(qint64 seq);
    std::optional<QString> loadCloudInstanceUid();
    void saveCloudInstanceUid(const QString& uid);
    bool isWriteBlocked();
    void setWriteBlocked(bool blocked, const QString& reason = {});
    // Stores the state; the reason only when given (else it keeps its value).
    void saveSyncState(const QString& state, const std::optional<QString>& reason,
                       const QString& detail = {});
    std::optional<qint64> localSchemaVersion();
    void savePendingCount(qint64 count);

    // Copies of the database that Resolve made beside it, kept for the user
    // (a JSON list of paths) until the user dismisses them.
    static constexpr char kLocalCopiesKey[] = "cloud_local_copies";
    // Safety snapshots of rebuilds, oldest first (a JSON list of paths).
    static constexpr char kRebuildSnapshotsKey[] = "cloud_rebuild_snapshots";
    // A JSON list of texts; empty when missing or unreadable.
    QStringList readList(const QString& key);
    void writeList(const QString& key, const QStringList& values);

    std::optional<QString> read(const QString& key);
    void write(const QString& key, const QString& value);

    DbExecutor& db() { return m_db; }

private:
    DbExecutor& m_db;
};
