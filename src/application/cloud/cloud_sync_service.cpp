/*
 * Runs the cloud side of one open database: sign-in, device registration, sync passes, dumps, and
 * the leases that mark a record as being edited. Requests made here end in _sendWithin, which ties
 * them to the cancel groups and turns an answer or failure after dispose into an empty result. The
 * work is done in coroutines, so members can change at each co_await, and m_disposed is read again
 * before the state is used. Sync, registration and view closing each run once at a time: a slot
 * holds the running future, later callers wait on it, and it is emptied before the future
 * finishes. Leases live in memory and are mirrored to the preferences, so a restart can renew
 * them.
 */
#include "application/cloud/cloud_sync_service.h"

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_dump_applier.h"
#include "application/cloud/cloud_booking_conflicts.h"
#include "application/cloud/cloud_failed_changes.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_offline_reason.h"
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_pass.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_log.h"
#include "application/cloud/credential_store.h"
#include "core/async/bounded_wait.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_value.h"
#include "core/utils/bounded_json.h"

#include <qcoro/qcorofuture.h>

#include <QFile>
#include <QPromise>

#include <atomic>
#include <limits>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// A lease reply with an error status (a refusal or a failure the server
// answered with); a reply without a status is an answer.
bool isRefusal(const Json& reply) { return CloudSyncJson::integerAt(reply, "status").value_or(200) >= 400; }

// Services of the process so far; the first one gets number 1.
int nextCloudSyncSessionNo() {
    // Atomic, so services made at the same moment on different threads still get different
    // numbers.
    static std::atomic<int> made{0};
    return ++made;
}

// A reply value "as text": a JSON text as it stands, anything else in its
// JSON form; none and null give an empty text.
QString cloudSyncReplyText(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// A reply value read as a whole number; none when absent or not one.
std::optional<qint64> cloudSyncReplyInteger(const Json& reply, const char* key) {
    // Going through the text form lets both 12 and "12" read as 12, while 12.5, true and an empty
    // text give none.
    bool ok = false;
    const qint64 value = cloudSyncReplyText(reply, key).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A reply's text form for the log; "null" when there is none.
QString cloudSyncReplyDump(const std::optional<Json>& reply) {
    return reply ? QString::fromStdString(reply->dump()) : QStringLiteral("null");
}

bool cloudSyncIsSyncPath(const QUrl& url) {
    // The path leaves out any query, and testing its end allows for a base with a prefix:
    // "/api/cloud/sync" matches, "/api/cloud/lock" does not. The answer decides which requests
    // abortSyncRequests can stop.
    const QString path = url.path();
    return path.endsWith(QLatin1String("/cloud/sync")) || path.endsWith(QLatin1String("/cloud/dump"));
}

}  // namespace

// The connection is read from the executor before the executor is moved into m_db. Members are
// initialised in the order of their declaration, so m_connection must stay declared ahead of m_db.
// The check handed to m_db captures this and throws once the service is disposed.
CloudSyncService::CloudSyncService(Sqlite3Executor executor, QString dbPath, Options options)
    : m_dbPath(std::move(dbPath)), m_options(std::move(options)),
      m_viewUpdates(std::make_unique<CloudViewStatusStream>()), m_sessionNo(nextCloudSyncSessionNo()),
      m_connection(executor.connection()),
      m_db(std::move(executor),
           [this] {
               if (m_disposed) throw StateError(QStringLiteral("Cloud database session is closed"));
           }),
      m_allClients(std::make_shared<CloudHttpCancelGroup>()), m_syncClients(std::make_shared<CloudHttpCancelGroup>()),
      m_tokens(CloudHttpClient(), m_options.clock) {
    _loadKeptLeases();
}

CloudSyncService::~CloudSyncService() = default;

void CloudSyncService::applyCloudDumpInPlace(const CloudDump& dump, const QString& dbName) {
    CloudDumpApplier(m_db, m_connection, m_dbPath, _dumpHooks()).apply(dump, dbName);
}

// The hooks capture this, so an applier that holds them must not outlive the service. isClosed
// reads the flag at the time of the call, which lets a dispose during the work be noticed.
CloudDumpApplier::Hooks CloudSyncService::_dumpHooks() {
    CloudDumpApplier::Hooks hooks;
    hooks.log = [this](const QString& line) { debugLog(line); };
    hooks.isClosed = [this] { return m_disposed; };
    hooks.keepSetAside = [this](const std::vector<CloudDumpApplier::SetAsideRow>& rows) {
        // The rebuilt data is the cloud's own: what was kept before is
        // needless. The cloud's rows this database refused are kept instead,
        // as received changes that failed, until they fit.
        CloudFailedChanges failed(m_state);
        // Cleared before the new rows are added and saved after them. With no refused rows the
        // saved list ends up empty.
        failed.clear();
        for (const CloudDumpApplier::SetAsideRow& row : rows)
            failed.keepRefusedRow(row.table, row.id, row.data, row.error);
        failed.save();
    };
    return hooks;
}

// Uses the same hooks as the in-place way and adds beforeCommit, which is moved because it is
// handed on only once.
void CloudSyncService::applyCloudDumpOver(const CloudDump& dump, const QString& dbName, const QString& snapshot,
                                          std::function<void()> beforeCommit) {
    CloudDumpApplier::Hooks hooks = _dumpHooks();
    hooks.beforeCommit = std::move(beforeCommit);
    CloudDumpApplier(m_db, m_connection, m_dbPath, std::move(hooks)).applyOver(dump, dbName, snapshot);
}

QCoro::Task<QString> CloudSyncService::_keepLocalCopy() { return m_copies.keepLocalCopy(); }

QStringList CloudSyncService::localCopies() { return m_copies.localCopies(); }

void CloudSyncService::dismissLocalCopies() { m_copies.dismissLocalCopies(); }

QCoro::Task<QString> CloudSyncService::takeRebuildSnapshot() { return m_copies.takeRebuildSnapshot(); }

void CloudSyncService::dropRebuildSnapshots() { m_copies.dropRebuildSnapshots(); }

bool CloudSyncService::isBlockedBySchemaChange() {
    try {
        // Blocked writes alone are not enough, since maintenance blocks them too. The stored
        // reason has to equal the schema message exactly, so whoever sets the block must store
        // that very constant.
        return m_state.isWriteBlocked() &&
               m_state.read(QStringLiteral("cloud_write_block_reason")) ==
                   QLatin1String(CloudSyncPass::kSchemaChangedMessage);
    } catch (const std::exception&) {
        // A state that cannot be read counts as not blocked by a schema change; the caller gets no
        // exception.
        return false;
    }
}

int CloudSyncService::setAsideFailedChanges() {
    CloudFailedChanges failed(m_state);
    const int moved = failed.setAside();
    // The state turns to ok only when the kept changes were the stored reason. Any other reason,
    // such as an offline one, stays in place.
    if (m_state.read(QStringLiteral("cloud_sync_reason")) == QLatin1String(CloudSyncPass::kKeptChangesReason))
        m_state.saveSyncState(QStringLiteral("ok"), QStringLiteral("sync_ok"));
    return moved;
}

void CloudSyncService::dispose() {
    if (m_disposed) return;
    // Set before the abort: a request that wakes with a failure then finds the service disposed
    // and returns an empty result instead of raising. The early return above makes a second call
    // harmless.
    m_disposed = true;
    m_viewUpdates->close();
    m_allClients->abortAll();
}

// Stops sync and dump requests alone. Lease, sign-in and registration requests are not in this
// group and run on.
void CloudSyncService::abortSyncRequests() { m_syncClients->abortAll(); }

QCoro::Task<bool> CloudSyncService::isDbLinked() {
    SqlRows rows;
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the log line has to be awaited before the exception is raised again.
    std::exception_ptr failure;
    QString failureText;
    try {
        rows = m_db.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key='cloud_db_name' LIMIT 1"));
    } catch (const std::exception& error) {
        failure = std::current_exception();
        failureText = CloudOfflineReason::textOf(error);
    }
    if (failure) {
        // The database refuses access once the service is disposed; that is reported as not
        // linked, not as an error.
        if (m_disposed) co_return false;
        const QString line = QStringLiteral("sync: link_check_failed error=") + failureText;
        co_await debugLog(line);
        std::rethrow_exception(failure);
    }
    // A name made only of spaces counts as no link.
    co_return !rows.empty() && !rows.front().value(QStringLiteral("value")).toText().trimmed().isEmpty();
}

QCoro::Task<QString> CloudSyncService::_readCredential(const QString& key) {
    // A missing store and a missing entry both give an empty text, which loadConfig treats as an
    // incomplete setup.
    if (!m_options.credentials) co_return QString();
    const std::optional<QString> stored = co_await m_options.credentials->read(key);
    co_return stored.value_or(QString());
}

QCoro::Task<std::optional<CloudConnectionConfig>> CloudSyncService::loadConfig() {
    if (m_disposed) co_return std::nullopt;
    // Checked before the preferences and the credential store, so a database without a link never
    // causes a credential to be read.
    if (!co_await isDbLinked()) co_return std::nullopt;
    if (!m_options.prefs) co_return std::nullopt;
    CloudConnectionConfig config;
    config.url = normalizeCloudApiUrl(m_options.prefs->getString(QStringLiteral("cloud_api_url")));
    const QString apiKey = co_await _readCredential(CredentialStore::kCloudApiKey);
    config.apiKey = apiKey.trimmed();
    config.email = m_options.prefs->getString(QStringLiteral("cloud_email")).value_or(QString()).trimmed();
    // Kept exactly as stored, unlike the key and the email, because spaces at the ends can belong
    // to a password.
    config.pass = co_await _readCredential(CredentialStore::kCloudPass);
    if (config.url.isEmpty() || config.apiKey.isEmpty() || config.email.isEmpty() || config.pass.isEmpty())
        co_return std::nullopt;
    config.url = CloudConnectionConfig::normalizeBaseUrl(config.url);
    co_return config;
}

QUrl CloudSyncService::apiUri(const QString& base, const QString& path) {
    return CloudConnectionConfig::apiUri(base, path);
}

CloudHttpPolicy CloudSyncService::_policyFor(std::optional<std::chrono::milliseconds> timeout) const {
    CloudHttpPolicy policy;
    // A given timeout replaces the limit of every step with the same value; without one the
    // service's own limits hold.
    policy.limits = timeout ? CloudHttpLimits::uniform(*timeout) : m_options.limits;
    // A step over its limit is named in the failure ("Response timeout").
    policy.serverTimeoutText = false;
    policy.clock = m_options.requestClock;
    return policy;
}

QCoro::Task<std::optional<CloudHttpReply>> CloudSyncService::send(CloudHttpRequest request,
                                                                  std::optional<std::chrono::milliseconds> timeout) {
    co_return co_await _sendWithin(std::move(request), timeout ? CloudHttpLimits::uniform(*timeout) : m_options.limits);
}

// The common way out for requests. An empty result means the service was disposed before, during
// or right after the transfer; other failures reach the caller as exceptions. The caller's own
// cancel groups stay on the request, as the service's groups are appended to them.
QCoro::Task<std::optional<CloudHttpReply>> CloudSyncService::_sendWithin(CloudHttpRequest request,
                                                                         CloudHttpLimits limits) {
    if (m_disposed) co_return std::nullopt;
    request.cancelGroups.append(m_allClients);
    if (cloudSyncIsSyncPath(request.url)) request.cancelGroups.append(m_syncClients);
    CloudHttpPolicy policy = _policyFor(std::nullopt);
    policy.limits = limits;
    // A sink takes the body piece by piece and bounds it itself.
    if (request.bodySink) policy.maxBodyBytes = std::numeric_limits<qint64>::max();
    const CloudHttpClient client(policy);
    std::optional<CloudHttpReply> reply;
    try {
        reply = co_await client.send(std::move(request));
    } catch (...) {
        // The abort made by dispose arrives here as a failure and is swallowed; the same failure
        // on a live service goes on to the caller.
        if (m_disposed) co_return std::nullopt;
        throw;
    }
    // An answer that came in while the service was being disposed is dropped, so callers do not
    // act on it.
    if (m_disposed) co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<Json>> CloudSyncService::postJson(QUrl url, Headers headers, Json body,
                                                            std::optional<std::chrono::milliseconds> timeout) {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = QByteArray::fromStdString(body.dump());
    // Only a "password" member at the top level of the body sets this mark.
    request.carriesPassword = body.is_object() && body.contains("password");
    const std::optional<CloudHttpReply> reply = co_await send(std::move(request), timeout);
    if (!reply) co_return std::nullopt;
    // Reading the reply can raise as well, and follows the same rule as sending: empty once
    // disposed, otherwise an exception.
    try {
        co_return cloudReplyMap(reply->status, reply->body);
    } catch (...) {
        if (m_disposed) co_return std::nullopt;
        throw;
    }
}

QCoro::Task<std::optional<QString>> CloudSyncService::ensureToken(CloudConnectionConfig config,
                                                                  std::optional<std::chrono::milliseconds> timeout) {
    // The sign-in goes out as one of the service's own requests.
    const CloudTokenCache::Post post = [this, timeout](QUrl url, Headers headers, Json body) {
        return postJson(std::move(url), std::move(headers), std::move(body), timeout);
    };
    co_return co_await m_tokens.ensureToken(std::move(config), post);
}

void CloudSyncService::clearToken() { m_tokens.clear(); }

CloudSyncService::Headers CloudSyncService::_authHeaders(const CloudConnectionConfig& config,
                                                         const QString& token) const {
    return {{QByteArrayLiteral("X-API-KEY"), config.apiKey.toUtf8()},
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

QString CloudSyncService::ensureInstallId() {
    // An identity that cannot be stored would differ at the next start, so writing raises without
    // a store, while loadServerDeviceId only reports none.
    if (!m_options.prefs) throw StateError(QStringLiteral("No preference store for the cloud device identity"));
    return CloudDeviceIdentity(*m_options.prefs).ensureInstallId();
}

std::optional<qint64> CloudSyncService::loadServerDeviceId() const {
    if (!m_options.prefs) return std::nullopt;
    return CloudDeviceIdentity(*m_options.prefs).loadServerDeviceId();
}

void CloudSyncService::saveServerDeviceId(qint64 id) {
    if (!m_options.prefs) throw StateError(QStringLiteral("No preference store for the cloud device identity"));
    CloudDeviceIdentity(*m_options.prefs).saveServerDeviceId(id);
}

// Three outcomes: true when the server knows the device, false when it reports that no device was
// touched, and none when the request failed. _registerDevice registers anew only on false.
QCoro::Task<std::optional<bool>> CloudSyncService::touchServerDevice(CloudConnectionConfig config, QString token,
                                                                     qint64 deviceId) {
    std::optional<bool> touched;
    QString failure;
    try {
        const QString installId = ensureInstallId();
        const Json body{{"device_id", deviceId}, {"install_id", installId.toStdString()}};
        const QUrl url = apiUri(config.url, QStringLiteral("cloud/device_touch"));
        const Headers headers = _authHeaders(config, token);
        const std::optional<Json> reply = co_await postJson(url, headers, body);
        const QString line = QStringLiteral("device_touch: resp=") + cloudSyncReplyDump(reply);
        co_await debugLog(line);
        const std::optional<qint64> count = reply ? cloudSyncReplyInteger(*reply, "touched") : std::nullopt;
        // A count of 1 gives true and 0 gives false. A reply without a count gives true, so that
        // an answer of another form does not cause a second registration.
        touched = !count || *count > 0;
    } catch (const std::exception& error) {
        failure = CloudOfflineReason::textOf(error);
    }
    // Logged here and not in the handler, where co_await is not allowed.
    if (!failure.isNull()) {
        const QString line = QStringLiteral("device_touch: skipped err=") + failure;
        co_await debugLog(line);
        co_return std::nullopt;
    }
    co_return touched;
}

QCoro::Task<std::optional<qint64>> CloudSyncService::ensureDeviceRegistration(bool touchExisting) {
    // Two slots, because a call that wants the stored id checked must not be served by one that
    // skips the check. The reference points at a member and is used again after the wait, so the
    // service has to live until then.
    std::optional<QFuture<std::optional<qint64>>>& slot = touchExisting ? m_touchingRegistration : m_plainRegistration;
    if (slot) {
        // Another caller is registering: its result (or failure) is ours.
        const QFuture<std::optional<qint64>> running = *slot;
        co_return co_await running;
    }
    QPromise<std::optional<qint64>> promise;
    slot = promise.future();
    promise.start();
    std::optional<qint64> id;
    std::exception_ptr failure;
    try {
        id = co_await _registerDevice(touchExisting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Emptied before the promise finishes, so a caller woken by the result, or one coming next,
    // starts afresh and does not join a finished run. This holds for a failure too, which is
    // therefore not remembered.
    slot.reset();
    if (failure) {
        // The failure goes both ways: through the promise to the callers that joined, and by the
        // rethrow to the one that started the run.
        promise.setException(failure);
        promise.finish();
        std::rethrow_exception(failure);
    }
    promise.addResult(id);
    promise.finish();
    co_return id;
}

// Waits for the registration up to the limit without ending it. The registration is a coroutine of
// its own, so when the limit passes it goes on, and a later call waits on the same run.
QCoro::Task<bool> CloudSyncService::ensureDeviceRegistrationWithin(TimerClock& clock, std::chrono::milliseconds limit) {
    if (!m_backgroundRegistration) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        m_backgroundRegistration = done->future();
        // Runs on by itself; it may even end before the call returns.
        QCoro::Task<> running = [](CloudSyncService* service, std::shared_ptr<QPromise<void>> done) -> QCoro::Task<> {
            try {
                co_await service->ensureDeviceRegistration();
            } catch (...) {
                // The callers go on without an id, as with a refusing server.
            }
            // Emptied before finishing, so a run that ends without suspending leaves no slot
            // behind, which the check after this block relies on.
            service->m_backgroundRegistration.reset();
            done->finish();
        }(this, done);
        Q_UNUSED(running);
    }
    // A QCoro task starts at once. When it ended inside the call above, the slot is already empty
    // and there is nothing to wait for.
    if (!m_backgroundRegistration) co_return true;
    const QFuture<void> running = *m_backgroundRegistration;
    co_return co_await BoundedWait::finishes(running, clock, limit);
}

// Waits without a limit for a registration started by ensureDeviceRegistrationWithin. Its failures
// were swallowed there, so none is raised here.
QCoro::Task<> CloudSyncService::backgroundSettled() {
    if (!m_backgroundRegistration) co_return;
    const QFuture<void> running = *m_backgroundRegistration;
    co_await running;
}

// Even a stored id is returned only after the setup is complete and a sign-in token was obtained.
// Without either the result is none and nothing is registered.
QCoro::Task<std::optional<qint64>> CloudSyncService::_registerDevice(bool touchExisting) {
    const std::optional<CloudConnectionConfig> config = co_await loadConfig();
    if (!config) co_return std::nullopt;
    const std::optional<QString> token = co_await ensureToken(*config);
    if (!token) co_return std::nullopt;

    const std::optional<qint64> stored = loadServerDeviceId();
    if (stored) {
        if (!touchExisting) co_return stored;
        const std::optional<bool> touched = co_await touchServerDevice(*config, *token, *stored);
        // Only a clear false leads on to a new registration. A failed touch gives none, so a
        // device that is merely offline keeps its id.
        if (touched != std::optional<bool>(false)) co_return stored;
    }

    const QString installId = ensureInstallId();
    const Json body{{"install_id", installId.toStdString()}};
    const QUrl url = apiUri(config->url, QStringLiteral("cloud/device_register"));
    const Headers headers = _authHeaders(*config, *token);
    const std::optional<Json> reply = co_await postJson(url, headers, body);
    // An id the records cannot take (0 or less, 2^31 or more) is no id.
    const std::optional<qint64> id =
        reply ? CloudDeviceIdentity::parseServerDeviceId(cloudSyncReplyText(*reply, "device_id")) : std::nullopt;
    // Saved before it is logged and returned, so the next call finds it stored and needs no
    // request.
    if (id) {
        saveServerDeviceId(*id);
        const QString line = QStringLiteral("device_register: ok device_id=") + QString::number(*id);
        co_await debugLog(line);
        co_return id;
    }
    const QString line = QStringLiteral("device_register: failed resp=") + cloudSyncReplyDump(reply);
    co_await debugLog(line);
    co_return std::nullopt;
}

QCoro::Task<> CloudSyncService::debugLog(QString message) {
    // The message is taken by value because the task can outlive the caller's text. Many callers
    // do not await it; the task still runs at once up to its first suspension, so the line carries
    // the time of the call.
    const QString line = CloudSyncLog::line(CloudSyncLog::nowMicros(), message, m_sessionNo, m_dbPath);
    co_await CloudSyncLog::append(m_options.prefs, m_options.logFolder, line);
}

bool CloudSyncService::looksLikeOffline(const std::exception& failure) {
    return CloudOfflineReason::looksLikeOffline(failure);
}

QString CloudSyncService::offlineReason(const std::exception& failure) { return CloudOfflineReason::reason(failure); }


SyncLogStore& CloudSyncService::syncLogStore() {
    // Made at first use and kept, so the outgoing changes and the pending checks work on one
    // store.
    if (!m_syncLogStore) m_syncLogStore = std::make_unique<SyncLogStore>(m_db);
    return *m_syncLogStore;
}

CloudOutgoingChanges& CloudSyncService::outgoingChanges() {
    if (!m_outgoingChanges)
        m_outgoingChanges =
            std::make_unique<CloudOutgoingChanges>(m_db, syncLogStore(), [this](const QString& line) { debugLog(line); });
    return *m_outgoingChanges;
}

CloudRemoteChangeApplier& CloudSyncService::remoteChanges() {
    if (!m_remoteChanges) m_remoteChanges = std::make_unique<CloudRemoteChangeApplier>(m_db);
    return *m_remoteChanges;
}

void CloudSyncService::_ensureLocalSyncSchema() { syncLogStore().ensureSchema(); }

// Single flight: a call made during a pass waits for that pass and gets its result, so changes
// logged after the pass collected its own may need another call. An empty result means a disposed
// service or a pass without a reply.
QCoro::Task<std::optional<CloudSyncPassResult>> CloudSyncService::sync() {
    if (m_disposed) co_return std::nullopt;
    if (m_inFlightSync) {
        const QFuture<std::optional<CloudSyncPassResult>> running = *m_inFlightSync;
        // Counted before the wait, since the running pass looks at the count when it ends to
        // decide whether the future needs the reply.
        ++m_inFlightSyncJoined;
        co_return co_await running;
    }
    QPromise<std::optional<CloudSyncPassResult>> promise;
    const QFuture<std::optional<CloudSyncPassResult>> future = promise.future();
    m_inFlightSync = future;
    promise.start();
    // The pass never raises; its outcome is stored as the sync state.
    CloudSyncPass pass(*this, m_generation);
    std::optional<nlohmann::ordered_json> reply = co_await pass.run();
    std::optional<CloudSyncPassResult> result;
    if (reply) result = CloudSyncPassResult{std::move(*reply)};
    m_inFlightSync.reset();  // single flight: the pass in the slot is this one
    // A reply holds every incoming change of the page: the future gets a
    // copy only when a call joined the pass and reads it from there.
    promise.addResult(std::exchange(m_inFlightSyncJoined, 0) > 0 ? result : std::optional<CloudSyncPassResult>());
    promise.finish();
    co_return result;
}

void CloudSyncService::cancelSync() {
    // Raised before the abort, so whatever the abort wakes already finds the new number.
    ++m_generation;
    abortSyncRequests();
}

bool CloudSyncService::isSyncing() const { return m_inFlightSync.has_value(); }

QCoro::Task<> CloudSyncService::settled() {
    if (!m_inFlightSync) co_return;
    // Waits without being counted in m_inFlightSyncJoined, so the future may hold an empty result
    // even after a good pass. Use this to wait only; a caller that needs the reply has to go
    // through sync.
    const QFuture<std::optional<CloudSyncPassResult>> running = *m_inFlightSync;
    co_await running;
}

// The zero character keeps the parts apart: table "a1" with id "2" and table "a" with id "12"
// would otherwise both give "a12". releaseHeldLeases splits at the first one, so a table name must
// not contain it.
QString CloudSyncService::recordKey(const QString& table, const QString& id) { return table + QChar(0) + id; }

// Asks the server for the lease of a record, or renews one. None means that no answer could be
// had: no complete setup, no token, or a disposed service. An answer that refuses, reports
// maintenance or cannot be understood gives a result with its message. A transfer that fails
// raises.
QCoro::Task<std::optional<CloudLockResult>> CloudSyncService::lockRecord(QString table, SqlValue id,
                                                                         std::optional<QString> viewToken,
                                                                         std::optional<QString> leaseToken) {
    using Json = nlohmann::ordered_json;
    constexpr std::chrono::seconds kLeaseTimeout(5);
    constexpr std::chrono::seconds kLateLeaseAnswer(60);
    const std::optional<CloudConnectionConfig> config = co_await loadConfig();
    if (!config) co_return std::nullopt;
    const std::optional<QString> token = co_await ensureToken(*config, kLeaseTimeout);
    if (!token) co_return std::nullopt;
    const std::optional<qint64> deviceId = co_await ensureDeviceRegistration(false);
    if (m_disposed) co_return std::nullopt;
    const QString name = m_state.cloudDbName().value_or(QString());
    const QString key = recordKey(table, id.toText());
    // A lease this device took earlier, in this run or before a restart, is
    // renewed with its token.
    const std::optional<QString> kept = leaseToken ? std::nullopt : _keptLease(key);
    if (kept) leaseToken = kept;
    Json body = Json::object();
    body["db_name"] = name.toStdString();
    body["table"] = table.toStdString();
    body["id"] = CloudSyncJson::fromSql(id);
    if (deviceId) body["device_id"] = *deviceId;
    if (leaseToken) body["lease_token"] = leaseToken->toStdString();
    if (viewToken) body["view_token"] = viewToken->toStdString();
    // The answer is waited for well past what the form waits: a lease the
    // server grants late is then known, and given back when its form has
    // gone, instead of holding the record in the cloud unknown.
    CloudHttpRequest request;
    request.url = apiUri(config->url, QStringLiteral("cloud/lock"));
    request.headers = _authHeaders(*config, *token);
    request.body = QByteArray::fromStdString(body.dump());
    // The steps before the answer keep 5 seconds each, so an unreachable server shows soon; only
    // the head and the body of the answer may take 60.
    CloudHttpLimits limits = CloudHttpLimits::uniform(kLeaseTimeout);
    limits.responseHead = kLateLeaseAnswer;
    limits.body = kLateLeaseAnswer;
    const std::optional<CloudHttpReply> answer = co_await _sendWithin(std::move(request), limits);
    if (!answer || m_disposed) co_return std::nullopt;
    const std::optional<Json> reply = cloudReplyMap(answer->status, answer->body);
    if (!reply || m_disposed) co_return std::nullopt;
    const QString line = QStringLiteral("lock: table=") + table + QStringLiteral(" id=") + id.toText() +
                         QStringLiteral(" db=") + name + QStringLiteral(" resp=") +
                         QString::fromStdString(reply->dump());
    debugLog(line);

    CloudLockResult result;
    // Tested before the other fields: an error reply must not be read as a lease, even if it
    // carries a "locked" value.
    if (isRefusal(*reply)) {
        const QString error = CloudSyncJson::textAt(*reply, "error");
        result.message = error.isEmpty() ? QStringLiteral("Cloud lock request failed") : error;
        co_return result;
    }
    if (CloudSyncJson::flagAt(*reply, "maintenance")) {
        result.maintenance = true;
        const auto reasonAt = reply->find("maintenance_reason");
        if (reasonAt != reply->end() && !reasonAt->is_null()) result.message = CloudSyncJson::text(*reasonAt);
        // Maintenance reported to a lease request closes the whole database for writing, not just
        // this record, and the stored state tells why.
        m_state.setWriteBlocked(true, result.message.value_or(QString()));
        m_state.saveSyncState(QStringLiteral("maintenance"), result.message, result.message.value_or(QString()));
        co_return result;
    }
    const auto lockedAt = reply->find("locked");
    // Only a real boolean is accepted. A missing value, or a text such as "false", ends in the
    // invalid response below and leaves the held leases as they are.
    if (lockedAt != reply->end() && lockedAt->is_boolean()) {
        result.locked = lockedAt->get<bool>();
        result.sameDevice = CloudSyncJson::flagAt(*reply, "same_device");
        if (CloudSyncJson::has(*reply, "lease_token")) result.leaseToken = CloudSyncJson::textAt(*reply, "lease_token");
        // A lease is held only with a token in hand, because renewing it, releasing it and sending
        // changes under it all need the token.
        if (!result.locked && result.leaseToken && !result.leaseToken->isEmpty()) {
            // Memory first, then the preferences: _keepHeldLeases writes out what m_leases holds
            // at that moment.
            m_leases.holdLease(key, *result.leaseToken);
            _keepHeldLeases();
        } else if (result.locked && kept) {
            // The kept token is no longer the server's: forgotten.
            m_leases.forgetLeaseIf(key, *kept);
            _keepHeldLeases();
        }
        co_return result;
    }
    result.message = QStringLiteral("Invalid lock response");
    co_return result;
}

QCoro::Task<> CloudSyncService::unlockRecord(QString table, SqlValue id, std::optional<QString> leaseToken) {
    using Json = nlohmann::ordered_json;
    constexpr std::chrono::seconds kLeaseTimeout(5);
    const std::optional<CloudConnectionConfig> config = co_await loadConfig();
    if (!config) co_return;
    const std::optional<QString> token = co_await ensureToken(*config, kLeaseTimeout);
    if (!token) co_return;
    const std::optional<qint64> deviceId = co_await ensureDeviceRegistration(false);
    if (m_disposed) co_return;
    const QString name = m_state.cloudDbName().value_or(QString());
    Json body = Json::object();
    body["db_name"] = name.toStdString();
    body["table"] = table.toStdString();
    body["id"] = CloudSyncJson::fromSql(id);
    // The device id goes along only with a lease token; without a token the request names just the
    // record.
    if (deviceId && leaseToken) body["device_id"] = *deviceId;
    if (leaseToken) body["lease_token"] = leaseToken->toStdString();
    const std::optional<Json> reply = co_await postJson(apiUri(config->url, QStringLiteral("cloud/unlock")),
                                                        _authHeaders(*config, *token), body, kLeaseTimeout);
    // Forgotten only once the server took the lease back: one it refused, or
    // a request cut off, may still hold the record in the cloud, and this
    // device (even after a restart) renews it with the kept token.
    if (leaseToken && reply && !isRefusal(*reply)) {
        m_leases.forgetLeaseIf(recordKey(table, id.toText()), *leaseToken);
        _keepHeldLeases();
    }
    // Checked after the lease was dealt with, so an unlock the server accepted is still recorded
    // here.
    if (m_disposed) co_return;
    const QString line =
        QStringLiteral("unlock: table=") + table + QStringLiteral(" id=") + id.toText() + QStringLiteral(" db=") + name;
    debugLog(line);
}

QCoro::Task<bool> CloudSyncService::hasPendingChange(QString table, SqlValue id) {
    co_return syncLogStore().hasUnsentChange(table, id);
}

QString CloudSyncService::viewRecord(const QString& table, const SqlValue& id) {
    return m_leases.viewRecord(table, id.toText());
}

void CloudSyncService::closeView() { m_leases.closeView(); }

QCoro::Task<> CloudSyncService::flushViewClose() {
    // Closed first, so that the close of the view now open is already among the pending ones
    // tested next.
    closeView();
    if (m_leases.pendingViewCloses().isEmpty() || m_disposed) co_return;
    // A call during a running flush only waits for it. A close it queued is noticed by the second
    // round in _runFlushViewClose.
    if (m_inFlightViewClose) {
        const QFuture<void> running = *m_inFlightViewClose;
        co_await running;
        co_return;
    }
    QPromise<void> promise;
    const QFuture<void> future = promise.future();
    m_inFlightViewClose = future;
    promise.start();
    co_await _runFlushViewClose();
    m_inFlightViewClose.reset();
    promise.finish();
}

QCoro::Task<> CloudSyncService::_runFlushViewClose() {
    // Passes never raise, so there is nothing to swallow here.
    co_await settled();
    // At most two passes. The second runs only when the first was cancelled or a new close was
    // queued meanwhile: with "a" noted and "b" added during the pass, another round follows. If
    // just "a" is still pending, as with an offline server, the loop ends and the close waits for
    // a later sync.
    for (int round = 0; round < 2 && !m_leases.pendingViewCloses().isEmpty() && !m_disposed; ++round) {
        const QStringList noted = m_leases.pendingViewCloses();
        // Taken before the pass, so a cancelSync during it shows as a changed number.
        const int generation = m_generation;
        co_await sync();
        if (m_disposed) co_return;
        bool queuedMeanwhile = false;
        for (const QString& token : m_leases.pendingViewCloses())
            if (!noted.contains(token)) queuedMeanwhile = true;
        if (generation == m_generation && !queuedMeanwhile) co_return;
    }
}

QCoro::Task<> CloudSyncService::releaseHeldLeases() {
    // A copy of the list, since unlockRecord removes leases from m_leases while the loop runs.
    const QList<QPair<QString, QString>> held = m_leases.heldLeases();
    for (const auto& [key, leaseToken] : held) {
        // Undoes recordKey: the table is what stands before the first zero character, the id all
        // that follows. A key without one names no record and is skipped.
        const qsizetype nul = key.indexOf(QChar(0));
        if (nul < 0) continue;
        // Caught for each lease, so one failed request does not keep the remaining ones from being
        // released.
        try {
            co_await unlockRecord(key.left(nul), SqlValue(key.mid(nul + 1)), leaseToken);
        } catch (...) {
            // A lease the server cannot be told about runs out there.
        }
    }
}

namespace {

const QString kHeldLeasesKey = QStringLiteral("cloud_held_leases_v1");

// The kept leases of every database file: file path -> [[record key, token], ...].
nlohmann::ordered_json keptLeasesOf(const PreferenceStore* prefs) {
    if (!prefs) return nlohmann::ordered_json::object();
    // Stored text that parses to something other than an object counts as no leases, and the next
    // _keepHeldLeases writes a fresh object over it.
    const nlohmann::ordered_json all = BoundedJson::parseText(prefs->getString(kHeldLeasesKey).value_or(QString()));
    return all.is_object() ? all : nlohmann::ordered_json::object();
}

}  // namespace

std::optional<QString> CloudSyncService::_keptLease(const QString& recordKey) const {
    // Memory comes first because it holds the tokens of this run; the preferences serve for leases
    // taken before a restart.
    if (std::optional<QString> held = m_leases.heldLease(recordKey)) return held;
    const nlohmann::ordered_json all = keptLeasesOf(m_options.prefs);
    const auto leases = all.find(m_dbPath.toStdString());
    if (leases == all.end() || !leases->is_array()) return std::nullopt;
    const std::string wanted = recordKey.toStdString();
    for (const auto& entry : *leases) {
        // The form is checked before the values are read, so a damaged entry is passed over and
        // the search goes on to the next.
        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string() &&
            entry[0].get<std::string>() == wanted)
            return QString::fromStdString(entry[1].get<std::string>());
    }
    return std::nullopt;
}

void CloudSyncService::_keepHeldLeases() {
    if (!m_options.prefs) return;
    // One preference holds the leases of several database files, so the whole map is read again
    // and only this file's entry is replaced; writing just our own would drop the others.
    nlohmann::ordered_json all = keptLeasesOf(m_options.prefs);
    nlohmann::ordered_json leases = nlohmann::ordered_json::array();
    // On a JSON array, push_back with two texts in braces adds one two-element array, the form
    // _keptLease looks for. On an object the same call would add a member, so leases has to start
    // as an array.
    for (const auto& [key, token] : m_leases.heldLeases()) leases.push_back({key.toStdString(), token.toStdString()});
    // A file without leases loses its entry, so the map does not collect empty lists.
    if (leases.empty())
        all.erase(m_dbPath.toStdString());
    else
        all[m_dbPath.toStdString()] = std::move(leases);
    m_options.prefs->setString(kHeldLeasesKey, QString::fromStdString(all.dump()));
}

std::optional<QString> CloudSyncService::heldLease(const QString& table, const QString& id) const {
    // Looks only at the leases in memory, not at the preferences as _keptLease does.
    return m_leases.heldLease(recordKey(table, id));
}

std::optional<QString> CloudSyncService::currentViewToken() const {
    if (!m_leases.view()) return std::nullopt;
    return m_leases.view()->token;
}

QStringList CloudSyncService::pendingViewCloses() const { return m_leases.pendingViewCloses(); }

void CloudSyncService::_checkBookings(const Json& incoming, const Json& conflicts) {
    // Bookings made on two devices that overlap meet only here, both stored.
    QList<const Json*> written;
    for (const Json* list : {&conflicts, &incoming})
        if (list->is_array())
            for (const Json& change : *list)
                if (change.is_object() && CloudSyncJson::has(change, "table") && CloudSyncJson::has(change, "id"))
                    written.append(&change);
    try {
        const QList<ResourceBookingViolation> found = CloudBookingConflicts::check(m_db, written);
        for (const ResourceBookingViolation& violation : found)
            debugLog(QStringLiteral("sync: booking conflict ") + ResourceBookingDiagnostics::diagnosticViolationKey(violation));
        // Added to the earlier findings, which stay until they are removed elsewhere.
        m_bookingConflicts.append(found);
    } catch (const std::exception& error) {
        // The changes are in; only the check could not run.
        debugLog(QStringLiteral("sync: booking_check_failed error=") + QString::fromUtf8(error.what()));
    }
}
