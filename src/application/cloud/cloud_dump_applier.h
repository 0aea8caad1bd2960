#pragma once

#include "application/cloud/cloud_dump.h"
#include "application/cloud/cloud_dump_schema.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class DbExecutor;
class SqliteConnection;

// Rebuilds the open, linked database from a cloud dump in place: every table
// but the kept ones (sync_log, sync_state, record_locks, record_views,
// android_metadata, sqlite_*) is dropped and made again from the dump in one
// transaction, with the device's cloud runtime keys of app_meta kept and a
// safety snapshot of the file taken beforehand.
//
// All SQL goes through the sync service's guarded executor, so a session
// closed meanwhile fails every statement (the rollback included) with
// "Cloud database session is closed". Runs on the UI thread.
class CloudDumpApplier {
public:
    // A record row of the dump that this database refused (a constraint of
    // the rebuilt tables, such as a UNIQUE value the cloud holds twice).
    using SetAsideRow = CloudDumpSchema::SetAsideRow;

    // The start of the error of a rebuild that did not start for want of
    // its safety copy; the reason follows.
    static constexpr char kNoSnapshotMessage[] = "The safety copy of the database could not be made, so it was not rebuilt: ";

    struct Hooks {
        // The cloud sync log (one line).
        std::function<void(const QString&)> log;
        // Empties the column cache of the remote apply.
        std::function<void()> clearColumnCache;
        // Whether the session was closed; checked before the snapshot, which
        // reads the connection outside the executor.
        std::function<bool()> isClosed;
        // Records the sync state after a failed rebuild that left a
        // snapshot; by default the state keys of app_meta are written
        // through the executor (cloud_sync_state, _reason, _detail, _at).
        std::function<void(const QString& state, const QString& reason, const QString& detail)> recordState;
        // When given, a record row (of the `data` section, with an `id`)
        // that breaks a constraint or a column type is left out instead of
        // failing the rebuild; the rows left out (possibly none) are handed
        // over inside the rebuild's transaction, after the runtime keys are
        // restored, so that they are kept with it or not at all.
        std::function<void(const std::vector<SetAsideRow>&)> keepSetAside;
        // Runs last inside the rebuild's transaction, so that what goes with
        // the rebuild (the cursor, the write block, the state, changes given
        // up for it) commits with it or not at all.
        std::function<void()> beforeCommit;
    };

    // `connection` is the session's connection behind `db`, used only for
    // the snapshot; `dbPath` empty means no snapshot.
    CloudDumpApplier(DbExecutor& db, std::shared_ptr<SqliteConnection> connection, QString dbPath, Hooks hooks);

    // Applies the dump under the cloud database name `dbName`. Returns once
    // committed and the snapshot deleted; fails with the first error
    // otherwise (rolled back, the snapshot kept and named in the sync state).
    void apply(const CloudDump& dump, const QString& dbName);
    // As apply(), over a snapshot the caller took already (empty: none) and
    // keeps: it is named in the sync state when the rebuild fails, and left
    // in place either way.
    void applyOver(const CloudDump& dump, const QString& dbName, const QString& snapshot);

    // Tables the rebuild never drops.
    static bool isKeptTable(const QString& name);

    // The trimmed, lower-cased runtime keys of app_meta with their values
    // ("" for null); empty on any error.
    QHash<QString, QString> captureRuntimeAppMeta();
    // The snapshot's path, or empty when there is no path; fails (logged
    // "snapshot: failed <error>") when it cannot be made.
    QString createSnapshot();
    void restoreRuntimeAppMeta(const QHash<QString, QString>& values);

private:
    void rebuild(const CloudDump& dump, const QString& dbName, const QHash<QString, QString>& runtime);
    // Rows of the rebuilt tables whose foreign key points at no row are
    // taken out (set aside when the caller keeps refused rows, else the
    // rebuild fails).
    void setAsideForeignKeyViolations(std::vector<SetAsideRow>& setAside, QHash<QString, qint64>& counts);
    void upsertAppMeta(const QString& key, const QString& value);
    void recordSnapshotState(const QString& snapshotPath);

    DbExecutor& m_db;
    std::shared_ptr<SqliteConnection> m_connection;
    QString m_dbPath;
    Hooks m_hooks;
};
