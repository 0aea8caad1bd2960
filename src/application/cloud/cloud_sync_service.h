#pragma once

#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_dump_applier.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_lock_result.h"
#include "application/cloud/cloud_record_leases.h"
#include "application/cloud/cloud_sync_copies.h"
#include "application/cloud/cloud_schema_change_resolution.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/cloud/cloud_sync_pass_result.h"
#include "application/cloud/cloud_view_status_stream.h"
#include "application/cloud/cloud_token_cache.h"
#include "application/cloud/session_db_executor.h"
#include "application/records/resource_booking_validator.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CloudDump;
class CloudOutgoingChanges;
class CloudRemoteChangeApplier;
class SqlValue;
class SyncLogStore;
class CloudHttpCancelGroup;
class CredentialStore;
class TimerClock;
class PreferenceStore;
class TimerClock;

// What the service reads beyond its database. Without a preference or a
// credential store nothing counts as configured and nothing is logged.
struct CloudSyncServiceOptions {
    PreferenceStore* prefs = nullptr;
    CredentialStore* credentials = nullptr;
    // The folder of the cloud sync log; the user's documents folder when
    // empty.
    QString logFolder;
    // The clock of the sign-in cache.
    CloudTokenCache::Clock clock = &QDateTime::currentDateTime;
    // The step limits of a request without a time-out of its own.
    CloudHttpLimits limits;
    // The clock those limits run on; the process clock when null.
    TimerClock* requestClock = nullptr;
};

// The cloud sync engine of one open database connection. It reads and writes
// the database only through its guarded executor, which refuses every call
// once the service is disposed.
//
// The client side of the cloud API lives here: the connection settings,
// posting JSON with the reply map, the cached sign-in, the device identity
// (install id and the server's device id, kept by register and touch) and
// the cloud sync log.
class CloudSyncService {
public:
    using Options = CloudSyncServiceOptions;

    // The state code a sync stores ("error" / this) when the credential
    // store fails; the detail is the store's text (CredentialStoreError).
    static constexpr char kCredentialStoreFailed[] = "credential_store_failed";

    CloudSyncService(Sqlite3Executor executor, QString dbPath, Options options = {});
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    const QString& dbPath() const { return m_dbPath; }
    DbExecutor& db() { return m_db; }
    bool isDisposed() const { return m_disposed; }
    // The number of this service among those the process made, from 1.
    int sessionNo() const { return m_sessionNo; }

    // Closes the service: its guarded executor refuses every later call and
    // every request in flight is force-closed (its caller gets none).
    void dispose();
    // Force-closes the "cloud/sync" and "cloud/dump" requests in flight.
    void abortSyncRequests();

    // --- Sync passes ---
    // Runs one sync pass (with up to 10 follow-up pages), or joins the pass
    // in progress. Never fails: every outcome is stored as the sync state in
    // app_meta. None when the pass was skipped, cancelled or the service is
    // disposed.
    QCoro::Task<std::optional<CloudSyncPassResult>> sync();
    // Abandons the pass in progress: its requests are force-closed and it
    // stops at its next checkpoint, storing nothing more.
    void cancelSync();
    // Completes when the pass in progress, if any, has ended.
    QCoro::Task<> settled();
    // Asks the next pass to resolve a cloud structure change that blocks
    // writes while local changes wait: it sends the waiting changes that still
    // fit the cloud's new structure, keeps a copy of the database beside it
    // when some do not (those are then given up here), and rebuilds the
    // database from the cloud once nothing waits.
    // `keepLeaseRefused`: a waiting change the cloud refuses because another
    // device holds the record's lease is kept in the copy with the changes
    // that do not fit, instead of waiting for the lease to end.
    void requestSchemaChangeResolution(bool keepLeaseRefused = false) {
        m_resolveSchemaChange = true;
        m_resolveKeepsLeaseRefused = keepLeaseRefused;
    }
    // Takes the request back, when no pass has taken it up yet.
    void withdrawSchemaChangeResolution() { m_resolveSchemaChange = false; }
    // What the last such resolution did; none before one ran.
    const std::optional<CloudSchemaChangeResolution>& lastSchemaChangeResolution() const {
        return m_schemaChangeResolution;
    }
    // Whether the stored state is the block of a cloud structure change met
    // while local changes wait.
    bool isBlockedBySchemaChange();
    bool isSyncing() const;
    // Sets the received changes this database refused aside
    // (CloudFailedChanges::setAside): no pass tries or shows them again, and
    // a state that named them reads ok until the next pass. The number set
    // aside. Called between passes (after settled()).
    int setAsideFailedChanges();
    // The booking conflicts that the passes since the last call found among
    // the records they wrote (CloudBookingConflicts), oldest first; taking
    // them empties the list.
    QList<ResourceBookingViolation> takeBookingConflicts() { return std::exchange(m_bookingConflicts, {}); }

    // --- Record leases and view tokens ---
    // The key of a record in the held leases and the retry set: the table,
    // one NUL character and the record id as text.
    static QString recordKey(const QString& table, const QString& id);
    // Asks the server for an edit lease on the record (or renews `leaseToken`).
    // None when cloud sync cannot be used for this database (not linked, not
    // configured, no sign-in, disposed); time-outs and connection failures
    // are raised.
    QCoro::Task<std::optional<CloudLockResult>> lockRecord(QString table, SqlValue id,
                                                          std::optional<QString> viewToken,
                                                          std::optional<QString> leaseToken = std::nullopt);
    // Gives a lease back; forgets it when it is the one held for the record
    // and the server answered without an error.
    QCoro::Task<> unlockRecord(QString table, SqlValue id, std::optional<QString> leaseToken);
    // Whether the change log holds an unsent change of the record.
    QCoro::Task<bool> hasPendingChange(QString table, SqlValue id);
    // Starts viewing a record and returns its view token; the same record
    // keeps its token, any other one ends the previous view.
    QString viewRecord(const QString& table, const SqlValue& id);
    // Ends the current view (its token is queued for closing).
    void closeView();
    // Ends the current view and sends the queued view closes in up to two
    // passes. Never fails.
    QCoro::Task<> flushViewClose();
    // Gives back every lease this device still holds, one after another.
    // Never fails.
    QCoro::Task<> releaseHeldLeases();
    // The record whose lease the open form asks for or holds (none when it
    // holds none): that lease is the form's to give back.
    void setFormLease(const std::optional<QString>& recordKey) { m_formLease = recordKey; }
    // Gives back the leases no form holds: all but the form's whose record
    // has no unsent change (a lease granted after its form had gone, one
    // kept from before the program last ended, one whose give-back failed).
    // Run after a pass that reached the server; one at a time. Never fails;
    // the number given back.
    QCoro::Task<int> returnLeftLeases();
    // The lease token held for a record, if any.
    std::optional<QString> heldLease(const QString& table, const QString& id) const;
    // The current view's token, if a record is viewed.
    std::optional<QString> currentViewToken() const;
    // View tokens whose closing the server has not acknowledged, in order.
    QStringList pendingViewCloses() const;
    // Statuses of the viewed record from the server; closed on dispose.
    CloudViewStatusStream& viewUpdates() { return *m_viewUpdates; }

    // The connection settings, when the database is linked (app_meta
    // `cloud_db_name` not blank) and the address, API key, e-mail and
    // password are all set; none otherwise, and for a disposed service. A
    // failing credential store raises CredentialStoreError with its text.
    QCoro::Task<std::optional<CloudConnectionConfig>> loadConfig();
    // Whether app_meta holds a non-blank `cloud_db_name`. A failing query of
    // a disposed service counts as not linked; otherwise it is logged and
    // raised.
    QCoro::Task<bool> isDbLinked();
    static QUrl apiUri(const QString& base, const QString& path);

    // POSTs `body` as JSON with `headers` (content-type follows them) and
    // reads the answer as the reply map, whatever its HTTP status. Without a
    // `timeout` the service's step limits apply (20 s to connect and to
    // send, 60 s for the response head and between pieces of the body); a
    // `timeout` replaces all four. None only for a disposed service (also
    // one disposed while the request ran); every other problem is raised.
    QCoro::Task<std::optional<nlohmann::ordered_json>> postJson(
        QUrl url, QList<QPair<QByteArray, QByteArray>> headers, nlohmann::ordered_json body,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Sends any request as one of the service's own (force-closed with it,
    // limits as postJson); for replies taken by a sink, which bounds the
    // body itself. None when disposed.
    QCoro::Task<std::optional<CloudHttpReply>> send(CloudHttpRequest request,
                                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The sign-in token, reused for 20 minutes while the four settings stay
    // the same. None when the server gives no token; failures are raised.
    QCoro::Task<std::optional<QString>> ensureToken(CloudConnectionConfig config,
                                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Forgets the sign-in (the server refused the token).
    void clearToken();

    // The server device id of this installation: the stored one (touched
    // first when `touchExisting`; kept unless the server answers that it does
    // not know it), else a new registration. None when nothing is configured,
    // the sign-in or the registration gave nothing. Calls that meet share one
    // registration (one request, one result or failure).
    QCoro::Task<std::optional<qint64>> ensureDeviceRegistration(bool touchExisting = true);
    // Runs ensureDeviceRegistration (or joins the one this call started
    // before) as the service's own background job and waits for it at most
    // `limit` of `clock`: true when it ended in time, whatever its outcome.
    // Past the limit the registration runs on; disposing cuts its request
    // off and backgroundSettled() waits for its end. Never fails.
    QCoro::Task<bool> ensureDeviceRegistrationWithin(TimerClock& clock, std::chrono::milliseconds limit);
    // Completes when the background registration, if any, has ended. The
    // service must not be destroyed before: its session's close awaits it.
    QCoro::Task<> backgroundSettled();
    // Tells the server the device is alive: true while it answers `touched`
    // above 0 (or not at all), false for 0 or below, none when the touch
    // failed (logged).
    QCoro::Task<std::optional<bool>> touchServerDevice(CloudConnectionConfig config, QString token, qint64 deviceId);
    QString ensureInstallId();
    std::optional<qint64> loadServerDeviceId() const;
    void saveServerDeviceId(qint64 id);

    // One line into the cloud sync log (CloudSyncLog), built now, written in
    // call order behind every earlier line of the process. Never fails.
    QCoro::Task<> debugLog(QString message);

    // Rebuilds the session's database in place from a cloud dump under the
    // cloud database name `dbName` (CloudDumpApplier): one transaction, a
    // safety snapshot beforehand, the device's runtime keys kept. Fails with
    // the first error, the database as it was.
    void applyCloudDumpInPlace(const CloudDump& dump, const QString& dbName);
    // As applyCloudDumpInPlace, over a snapshot taken already
    // (takeRebuildSnapshot, empty for none), with `beforeCommit` run last
    // inside the rebuild's transaction.
    void applyCloudDumpOver(const CloudDump& dump, const QString& dbName, const QString& snapshot,
                            std::function<void()> beforeCommit);
    // The safety snapshot of a rebuild, taken off the calling thread; empty
    // when there is no file or it failed (logged). It is listed in app_meta
    // before it is made; once made, the older ones of the list (left by
    // failed or killed attempts) are deleted, so one is kept per database.
    QCoro::Task<QString> takeRebuildSnapshot();
    // Deletes every listed snapshot: the rebuild they guarded committed.
    void dropRebuildSnapshots();

    // Copies of the database that Resolve kept beside it, until dismissed.
    QStringList localCopies();
    // Forgets them (the files stay where they are).
    void dismissLocalCopies();

    // Whether a failure means the server cannot be reached, and which way.
    static bool looksLikeOffline(const std::exception& failure);
    static QString offlineReason(const std::exception& failure);

    // The parts of the sync engine, made on first use over the guarded
    // executor.
    SyncLogStore& syncLogStore();
    CloudOutgoingChanges& outgoingChanges();
    CloudRemoteChangeApplier& remoteChanges();
    CloudSyncStateStore& syncState() { return m_state; }

private:
    friend class CloudSyncPass;
    friend class CloudSyncDumpDownload;
    // Runs the booking check over the records a sync page wrote and keeps
    // what it finds for takeBookingConflicts; never fails.
    void _checkBookings(const nlohmann::ordered_json& incoming, const nlohmann::ordered_json& conflicts);
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    void _ensureLocalSyncSchema();
    // The applier's hooks of an in-place rebuild of this session.
    CloudDumpApplier::Hooks _dumpHooks();
    QCoro::Task<> _runFlushViewClose();
    // A copy of the database in a new file beside it, made off the calling
    // thread and listed among the local copies; its path.
    QCoro::Task<QString> _keepLocalCopy();

    QCoro::Task<std::optional<qint64>> _registerDevice(bool touchExisting);
    QCoro::Task<QString> _readCredential(const QString& key);
    Headers _authHeaders(const CloudConnectionConfig& config, const QString& token) const;
    CloudHttpPolicy _policyFor(std::optional<std::chrono::milliseconds> timeout) const;
    // `send` with these step limits.
    QCoro::Task<std::optional<CloudHttpReply>> _sendWithin(CloudHttpRequest request, CloudHttpLimits limits);
    // The leases held, kept in the preferences per database file, so that a
    // lease taken before the program last ended is known as this device's
    // own after a restart (and renewed with its token, not refused).
    std::optional<QString> _keptLease(const QString& recordKey) const;
    void _keepHeldLeases();
    // The leases kept for this file, taken in as held (at the start).
    void _loadKeptLeases();

    QString m_dbPath;
    Options m_options;
    std::unique_ptr<CloudViewStatusStream> m_viewUpdates;
    int m_sessionNo;
    bool m_disposed = false;
    std::shared_ptr<SqliteConnection> m_connection;
    SessionDbExecutor m_db;
    std::shared_ptr<CloudHttpCancelGroup> m_allClients;
    std::shared_ptr<CloudHttpCancelGroup> m_syncClients;
    CloudTokenCache m_tokens;
    // The registrations in flight, with and without the touch of a stored
    // id; callers that meet one await its future.
    std::optional<QFuture<std::optional<qint64>>> m_touchingRegistration;
    std::optional<QFuture<std::optional<qint64>>> m_plainRegistration;
    // The end of the registration ensureDeviceRegistrationWithin runs.
    std::optional<QFuture<void>> m_backgroundRegistration;

    CloudSyncStateStore m_state{m_db};
    CloudSyncCopies m_copies{m_state, m_dbPath, [this] { return m_disposed; },
                             [this](const QString& line) { debugLog(line); }};
    CloudRecordLeases m_leases;
    std::unique_ptr<SyncLogStore> m_syncLogStore;
    std::unique_ptr<CloudOutgoingChanges> m_outgoingChanges;
    std::unique_ptr<CloudRemoteChangeApplier> m_remoteChanges;
    // Raised by cancelSync; a pass started under another number stops.
    int m_generation = 0;
    bool m_pruneChecked = false;
    bool m_resolveSchemaChange = false;
    bool m_resolveKeepsLeaseRefused = false;
    bool m_returningLeases = false;
    std::optional<QString> m_formLease;
    std::optional<CloudSchemaChangeResolution> m_schemaChangeResolution;
    std::optional<QFuture<std::optional<CloudSyncPassResult>>> m_inFlightSync;
    // Calls that joined the pass in flight and wait for its result.
    int m_inFlightSyncJoined = 0;
    std::optional<QFuture<void>> m_inFlightViewClose;
    QList<ResourceBookingViolation> m_bookingConflicts;
};
