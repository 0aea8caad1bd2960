#include "application/cloud/cloud_sync_pass.h"

#include "application/cloud/cloud_change_fitting.h"
#include "application/cloud/cloud_dump.h"
#include "application/cloud/cloud_dump_applier.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_offline_reason.h"
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "application/cloud/cloud_sync_dump_download.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_page_apply.h"
#include "application/cloud/cloud_sync_reply_reader.h"
#include "application/cloud/cloud_sync_request.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "data/db/transaction.h"
#include "data/repositories/sync_guard.h"
#include "data/repositories/sync_log_store.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// Raised at a checkpoint of a cancelled pass; it stores nothing more.
struct CloudSyncPassCancelled {};

const QStringList& syncPassLocalTables() { return SyncLogStore::alwaysLocalTables(); }

QString syncPassNumberText(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end()) return QStringLiteral("null");
    return QString::fromStdString(it->dump());
}

// What the state says of a dump that could not be read: its own message
// when it has one (a dump past the account's cap), else its reason.
QString syncPassDumpFailureDetail(const Json& answer, const QString& reason) {
    const QString message = CloudSyncJson::textAt(answer, "message");
    return message.isEmpty() ? reason : message;
}

// Why a dump could not serve: the answer's error, or the general word.
QString syncPassDumpFailureReason(const Json& answer) {
    const QString reason = CloudSyncJson::textAt(answer, "error");
    return reason.isEmpty() ? QStringLiteral("schema_update_dump_failed") : reason;
}

// The cloud's instance a reply names; empty when it names none.
QString syncPassInstanceUid(const Json& reply) {
    return CloudSyncJson::textAt(reply, "cloud_instance_uid").trimmed();
}

}  // namespace

bool CloudSyncPass::_cancelled() const {
    return m_service.isDisposed() || m_service.m_generation != m_generation;
}

void CloudSyncPass::_checkpoint() const {
    if (_cancelled()) throw CloudSyncPassCancelled{};
}

void CloudSyncPass::_log(const QString& line) const {
    if (!m_service.isDisposed()) m_service.debugLog(line);
}

QCoro::Task<std::optional<Json>> CloudSyncPass::run() { co_return co_await _pageOrError(true, std::nullopt); }

QCoro::Task<std::optional<Json>> CloudSyncPass::_pageOrError(bool allowFollowUps,
                                                             std::optional<QList<CloudOutgoingChange>> carried) {
    std::exception_ptr failure;
    try {
        co_return co_await _page(allowFollowUps, std::move(carried));
    } catch (const CloudSyncPassCancelled&) {
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception path: every failure ends as a stored state.
    if (_cancelled()) co_return std::nullopt;
    QString text;
    bool offline = false;
    QString offlineReason;
    QString reason = QStringLiteral("exception");
    try {
        std::rethrow_exception(failure);
    } catch (const CloudSyncReplyTooLarge& error) {
        // Reached and answered: no outage, a reply this device does not take.
        text = error.message();
        reason = QStringLiteral("sync_reply_too_large");
    } catch (const std::exception& error) {
        text = CloudOfflineReason::textOf(error);
        offline = CloudOfflineReason::looksLikeOffline(error);
        if (offline) offlineReason = CloudOfflineReason::reason(error);
    } catch (...) {
        text = QStringLiteral("unknown failure");
    }
    _log(QStringLiteral("sync: exception ") + text);
    try {
        m_service._ensureLocalSyncSchema();
        if (offline)
            m_service.m_state.saveSyncState(QStringLiteral("offline"), offlineReason, text);
        else
            m_service.m_state.saveSyncState(QStringLiteral("error"), reason, text);
    } catch (const std::exception& error) {
        if (!m_service.isDisposed())
            _log(QStringLiteral("sync: cannot_save_error_state error=") + CloudOfflineReason::textOf(error));
    }
    Json result = Json::object();
    result["error"] = text.toStdString();
    co_return result;
}

Json CloudSyncPass::_requestBody(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                                 const std::optional<QString>& storedUid, std::optional<qint64> structureVersion,
                                 const QList<CloudOutgoingChange>& outgoing, QStringList& sentViewCloses) const {
    return CloudSyncRequest::body(dbName, cursor, deviceId, storedUid, structureVersion, outgoing, m_service.m_leases,
                                  sentViewCloses);
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_page(bool allowFollowUps,
                                                      std::optional<QList<CloudOutgoingChange>> carried) {
    _log(QStringLiteral("sync: start"));
    _checkpoint();
    const std::optional<CloudConnectionConfig> config = co_await m_service.loadConfig();
    _checkpoint();
    CloudSyncStateStore& state = m_service.m_state;
    if (!config) {
        _log(QStringLiteral("sync: skipped (no config or not linked)"));
        m_service._ensureLocalSyncSchema();
        state.saveSyncState(QStringLiteral("error"), QStringLiteral("no_config_or_not_linked"));
        co_return std::nullopt;
    }
    m_service._ensureLocalSyncSchema();
    const std::optional<QString> token = co_await m_service.ensureToken(*config);
    _checkpoint();
    if (!token) {
        _log(QStringLiteral("sync: no token"));
        state.saveSyncState(QStringLiteral("error"), QStringLiteral("auth_failed_no_token"));
        co_return std::nullopt;
    }
    co_await m_service.ensureDeviceRegistration();
    _checkpoint();

    const std::optional<qint64> deviceId = m_service.loadServerDeviceId();
    const qint64 cursor = state.loadLastSeq();
    const std::optional<QString> storedUid = state.loadCloudInstanceUid();
    const std::optional<QString> dbName = state.cloudDbName();
    if (!dbName) {
        _log(QStringLiteral("sync: skipped (cloud db name is empty)"));
        state.saveSyncState(QStringLiteral("error"), QStringLiteral("cloud_db_name_missing"));
        co_return std::nullopt;
    }
    if (std::exchange(m_service.m_resolveSchemaChange, false) && m_service.isBlockedBySchemaChange())
        co_return co_await _resolveSchemaChange(*config, *token, deviceId, cursor, storedUid, *dbName,
                                                std::exchange(m_service.m_resolveKeepsLeaseRefused, false));

    PageRequest request;
    request.dbName = *dbName;
    request.cursor = cursor;
    // Without the server's id of this device no change can be named, and a
    // change sent without its name is applied again after a lost answer.
    request.noDeviceId = !deviceId;
    request.holdBack = (!storedUid && cursor > 0) || request.noDeviceId;
    _takeChanges(request, std::move(carried));
    _log(QStringLiteral("sync: db=") + *dbName + QStringLiteral(" lastSeq=") + QString::number(cursor) +
         QStringLiteral(" localChanges=") + QString::number(request.outgoing.size()));
    // The changes go out for this file's structure: a cloud that has
    // changed its own since takes none of them.
    Json body = _requestBody(*dbName, cursor, deviceId, storedUid, state.localSchemaVersion(), request.outgoing,
                             request.sentViewCloses);
    Json reply = co_await _postSync(*config, *token, std::move(body));
    if (!CloudSyncJson::flagAt(reply, "ok")) co_return co_await _failed(std::move(reply));
    co_return co_await _accepted(std::move(reply), std::move(request), *config, *token, allowFollowUps);
}

void CloudSyncPass::_takeChanges(PageRequest& request, std::optional<QList<CloudOutgoingChange>> carried) {
    CloudSyncStateStore& state = m_service.m_state;
    const bool blocked = state.isWriteBlocked();
    QList<CloudOutgoingChange> loaded;
    if (!blocked) {
        if (carried) {
            loaded = std::move(*carried);
        } else {
            CloudOutgoingChanges::Loaded fresh = m_service.outgoingChanges().load();
            loaded = std::move(fresh.changes);
            m_loadedUpTo = fresh.lastLogId;
        }
    } else {
        // Nothing is read or sent: every unsent row is a local edit to keep.
        m_loadedUpTo = 0;
    }
    // A blocked pass loads nothing; what waits is read from the log.
    state.savePendingCount(blocked ? m_service.syncLogStore().unsentRecordCount() : qint64(loaded.size()));
    if (request.holdBack) {
        request.loaded = std::move(loaded);
        return;
    }
    // A change whose change-log entry has no identity of its own cannot be
    // named to the server: it stays in the log unsent.
    const auto unnamed = std::remove_if(loaded.begin(), loaded.end(), [](const CloudOutgoingChange& change) {
        return !CloudSyncRequest::clientChangeId(0, change);
    });
    if (unnamed != loaded.end()) {
        _log(QStringLiteral("sync: changes without an identity stay unsent count=") +
             QString::number(loaded.end() - unnamed));
        loaded.erase(unnamed, loaded.end());
    }
    // Split by moving the changes, not copying them: a backlog of many pages
    // goes from page to page this way.
    if (loaded.size() <= kMaxChangesPerRequest) {
        request.outgoing = std::move(loaded);
        return;
    }
    request.outgoing.reserve(kMaxChangesPerRequest);
    request.remaining.reserve(loaded.size() - kMaxChangesPerRequest);
    for (qsizetype i = 0; i < loaded.size(); ++i)
        (i < kMaxChangesPerRequest ? request.outgoing : request.remaining).append(std::move(loaded[i]));
}

QCoro::Task<Json> CloudSyncPass::_postSync(const CloudConnectionConfig& config, const QString& token, Json body) {
    // The reply is bounded like a dump of the account, not by the
    // transport's cap.
    const qint64 cap = CloudDumpReader::sizeCapOf(*m_service.m_options.prefs, config.url, config.email);
    std::optional<Json> reply = co_await CloudSyncReplyReader::post(
        m_service, CloudSyncService::apiUri(config.url, QStringLiteral("cloud/sync")),
        m_service._authHeaders(config, token), std::move(body), cap);
    if (!reply) throw CloudSyncPassCancelled{};
    _checkpoint();
    co_return std::move(*reply);
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_failed(Json reply) {
    CloudSyncStateStore& state = m_service.m_state;
    const QString error = CloudSyncJson::textAt(reply, "error");
    const QString replyText = QString::fromStdString(reply.dump());
    _log(QStringLiteral("sync: failed ") + (error.isEmpty() ? replyText : error));
    const QString code = CloudSyncJson::textAt(reply, "code").trimmed().toLower();
    const auto errorOr = [&error](const QString& fallback) { return error.isEmpty() ? fallback : error; };
    if (code == QLatin1String("cloud_storage_limit_reached")) {
        const QString word = QStringLiteral("cloud_storage_limit_reached");
        state.setWriteBlocked(true, word);
        state.saveSyncState(QStringLiteral("error"), word, errorOr(word));
        co_return reply;
    }
    if (code == QLatin1String("remote_recreated")) {
        const QString word = QStringLiteral("remote_recreated");
        state.setWriteBlocked(true, word);
        state.saveSyncState(word, word, errorOr(word));
        co_return reply;
    }
    if (CloudSyncJson::integerAt(reply, "status") == 404 ||
        error.toLower().contains(QLatin1String("cloud db not found"))) {
        const QString word = QStringLiteral("remote_missing");
        state.setWriteBlocked(true, word);
        state.saveSyncState(word, word, errorOr(word));
        co_return reply;
    }
    const QString lowered = error.toLower();
    if (lowered.contains(QLatin1String("invalid token")) || lowered.contains(QLatin1String("unauthorized")))
        m_service.clearToken();
    QString because = error;
    if (because.isEmpty()) because = CloudSyncJson::textAt(reply, "status");
    if (because.isEmpty()) because = QStringLiteral("unknown");
    state.saveSyncState(QStringLiteral("error"), QStringLiteral("sync_api_failed:") + because, errorOr(replyText));
    co_return reply;
}

QCoro::Task<CloudSyncDumpDownload> CloudSyncPass::_downloadDump(const CloudConnectionConfig& config,
                                                                const QString& token, const QString& dbName) {
    co_return co_await CloudSyncDumpDownload::fetch(m_service, config, token, dbName, [this] { _checkpoint(); });
}

bool CloudSyncPass::_waitsBesides(const QList<qint64>& givenUp) {
    SyncLogStore& log = m_service.syncLogStore();
    if (givenUp.isEmpty()) return log.hasUnsentEntries();
    if (!log.hasUnsentEntries()) return false;
    const QStringList& local = syncPassLocalTables();
    SqlArgs args(local.cbegin(), local.cend());
    const QSet<qint64> given(givenUp.cbegin(), givenUp.cend());
    for (const SqlRow& row : m_service.db().rawQuery(
             QStringLiteral("SELECT id FROM sync_log WHERE sent = 0 AND (table_name IS NULL OR table_name NOT IN (") +
                 sqlInPlaceholders(local.size()) + QStringLiteral("))"),
             args))
        if (!given.contains(row.at(0).toInteger().value_or(-1))) return true;
    return false;
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_rebuildFromDump(const CloudConnectionConfig& config,
                                                                 const QString& token, const QString& dbName,
                                                                 qint64 localSchema, qint64 remoteSchema,
                                                                 qint64 serverSeq, QList<qint64> givenUp) {
    CloudSyncStateStore& state = m_service.m_state;
    _log(QStringLiteral("sync: schema mismatch local=") + QString::number(localSchema) + QStringLiteral(" remote=") +
         QString::number(remoteSchema) + QStringLiteral(", applying cloud dump"));
    const CloudSyncDumpDownload download = co_await _downloadDump(config, token, dbName);
    const bool isDump = download.dump && !download.dump->member("schema").is_null();
    // The snapshot is read off this thread; edits may come in meanwhile, so
    // what waits is asked after it.
    QString snapshot;
    if (isDump) {
        snapshot = co_await m_service.takeRebuildSnapshot();
        _checkpoint();
        if (snapshot.isEmpty() && !m_service.m_dbPath.isEmpty()) {
            // No rebuild without its safety copy: it goes again next pass.
            const QString reason = QStringLiteral("schema_refresh_snapshot_failed");
            const QString detail = QString::fromLatin1(CloudDumpApplier::kNoSnapshotMessage) +
                                   QStringLiteral("see the cloud sync log");
            state.setWriteBlocked(true, reason);
            state.saveSyncState(QStringLiteral("maintenance"), reason, detail);
            _log(QStringLiteral("sync: schema refresh not started, no safety copy"));
            Json failed = Json::object();
            failed["error"] = reason.toStdString();
            failed["message"] = detail.toStdString();
            co_return failed;
        }
    }
    if (isDump && _waitsBesides(givenUp)) {
        // Edits came in while the dump arrived: the rebuild would drop them.
        const QString message = QString::fromLatin1(kSchemaChangedMessage);
        state.setWriteBlocked(true, message);
        state.saveSyncState(QStringLiteral("maintenance"), message, message);
        state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
        _log(QStringLiteral("sync: schema refresh postponed, local changes wait"));
        Json postponed = Json::object();
        postponed["ok"] = true;
        postponed["maintenance"] = true;
        postponed["server_seq"] = serverSeq;
        co_return postponed;
    }
    if (isDump) {
        // The changes given up for the rebuild, the cursor, the write block
        // and the state commit with the rebuilt tables: a failure or a kill
        // leaves all of them as they were.
        m_service.applyCloudDumpOver(*download.dump, dbName, snapshot, [&] {
            m_service.outgoingChanges().markSent(givenUp);
            state.saveLastSeq(serverSeq);
            state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
            // The rebuild kept, as failed changes, the cloud's rows this
            // database refused; they are shown and tried again by every pass.
            const QString kept = CloudFailedChanges(state).summary();
            state.setWriteBlocked(false);
            if (kept.isEmpty())
                state.saveSyncState(QStringLiteral("ok"), QStringLiteral("schema_refreshed"));
            else
                state.saveSyncState(QStringLiteral("error"), QStringLiteral("sync_apply_failed"), kept);
        });
        m_service.outgoingChanges().clearCaches();
        m_service.remoteChanges().clearCaches();
        m_service.dropRebuildSnapshots();
        _log(QStringLiteral("sync: schema refreshed from cloud dump"));
        Json refreshed = Json::object();
        refreshed["ok"] = true;
        refreshed["schema_refreshed"] = true;
        refreshed["server_seq"] = serverSeq;
        co_return refreshed;
    }
    const Json& answer = download.dump ? download.dump->head() : download.failure;
    const QString reason = syncPassDumpFailureReason(answer);
    state.setWriteBlocked(true, reason);
    state.saveSyncState(QStringLiteral("maintenance"), reason, syncPassDumpFailureDetail(answer, reason));
    _log(QStringLiteral("sync: schema dump failed ") + reason);
    const Json dumpResult = answer;
    co_return dumpResult;
}

void CloudSyncPass::_stayBlockedBySchemaChange(const QString& why) {
    const QString message = QString::fromLatin1(kSchemaChangedMessage);
    m_service.m_state.setWriteBlocked(true, message);
    m_service.m_state.saveSyncState(QStringLiteral("maintenance"), message, why);
    _log(QStringLiteral("sync: schema change not resolved: ") + why);
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_resolveSchemaChange(const CloudConnectionConfig& config,
                                                                     const QString& token,
                                                                     std::optional<qint64> deviceId, qint64 cursor,
                                                                     const std::optional<QString>& storedUid,
                                                                     const QString& dbName, bool keepLeaseRefused) {
    _log(QStringLiteral("sync: resolving schema change, reading the cloud structure"));
    // The cloud's new structure decides which waiting changes still fit.
    const CloudSyncDumpDownload structure = co_await _downloadDump(config, token, dbName);
    if (!structure.dump || structure.dump->member("schema").is_null()) {
        const Json& answer = structure.dump ? structure.dump->head() : structure.failure;
        _stayBlockedBySchemaChange(syncPassDumpFailureDetail(answer, syncPassDumpFailureReason(answer)));
        co_return answer;
    }
    // Each waiting change is fitted by the identity of its fields, so that a
    // renamed field takes its edit under its new name.
    const CloudChangeFitting fitter(m_service.db(), *structure.dump);
    QList<CloudOutgoingChange> fitting;
    QList<qint64> unfitIds;
    CloudOutgoingChanges::Loaded waiting = m_service.outgoingChanges().load();
    for (CloudOutgoingChange& change : waiting.changes) {
        if (std::optional<CloudOutgoingChange> fitted = fitter.fitted(change))
            fitting.append(std::move(*fitted));
        else
            unfitIds.append(change.localIds);
    }
    CloudSchemaChangeResolution outcome;
    // The changes that no longer fit leave this device only as part of a
    // copy the user keeps; it is made before anything is given up.
    if (!unfitIds.isEmpty()) {
        outcome.localCopy = co_await m_service._keepLocalCopy();
        _log(QStringLiteral("sync: local copy kept ") + outcome.localCopy);
    }
    _checkpoint();

    if (!deviceId && !fitting.isEmpty()) {
        // A change sent without its name may be applied twice.
        const QString why = QStringLiteral("This device has no id from the cloud yet; nothing was sent.");
        _stayBlockedBySchemaChange(why);
        m_service.m_schemaChangeResolution = outcome;
        Json unsent = Json::object();
        unsent["error"] = why.toStdString();
        co_return unsent;
    }
    QStringList sentViewCloses;
    // Fitted to the structure just read: sent for it.
    const std::optional<qint64> cloudStructure = CloudSyncJson::integerAt(structure.dump->head(), "schema_version");
    Json body = _requestBody(dbName, cursor, deviceId, storedUid, cloudStructure, fitting, sentViewCloses);
    Json reply = co_await _postSync(config, token, std::move(body));
    if (!CloudSyncJson::flagAt(reply, "ok")) {
        std::optional<Json> failed = co_await _failed(reply);
        m_service.m_schemaChangeResolution = outcome;
        co_return failed;
    }
    m_service.m_leases.acknowledgeViewCloses(sentViewCloses);
    if (_cloudReplaced(syncPassInstanceUid(reply), storedUid)) {
        m_service.m_schemaChangeResolution = outcome;
        co_return reply;
    }
    // Only what the server took counts as sent here: no result is no
    // confirmation, and a rejected change is not taken either.
    const Confirmation confirmation = CloudSyncRequest::confirmationOf(CloudSyncRequest::changeResults(reply), fitting);
    outcome.sent = int(confirmation.taken);
    _checkpoint();
    // The changes that do not fit stay unsent until the rebuild that
    // replaces them commits: they are given up inside its transaction.
    m_service.outgoingChanges().markSent(confirmation.sentIds);
    m_service.m_state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
    // Changes refused because another device holds their record's lease:
    // kept in the copy when the user chose so, else the resolution waits
    // for the lease and goes again with the next pass.
    const QList<qsizetype> refused = CloudSyncRequest::leaseRefused(reply, fitting.size());
    for (const qsizetype index : refused)
        outcome.leaseRefused.append(fitting.at(index).table + QLatin1Char(' ') + fitting.at(index).id);
    const bool onlyLeases = !confirmation.rejected && qsizetype(confirmation.taken + refused.size()) == fitting.size();
    if (!refused.isEmpty() && onlyLeases && keepLeaseRefused) {
        if (outcome.localCopy.isEmpty()) outcome.localCopy = co_await m_service._keepLocalCopy();
        _checkpoint();
        for (const qsizetype index : refused) unfitIds.append(fitting.at(index).localIds);
        outcome.leaseRefused.clear();
        m_service.m_schemaChangeResolution = outcome;
        co_return co_await _giveUpUnfit(config, token, dbName, std::move(reply), cursor, std::move(unfitIds), outcome);
    }
    m_service.m_schemaChangeResolution = outcome;
    if (!refused.isEmpty() && onlyLeases) {
        m_service.m_resolveSchemaChange = true;
        _stayBlockedBySchemaChange(CloudSyncRequest::leaseRefusalText(outcome.leaseRefused));
        co_return reply;
    }
    if (confirmation.unconfirmed || confirmation.rejected) {
        _stayBlockedBySchemaChange(QStringLiteral("The cloud did not take every waiting change; nothing was given up."));
        co_return reply;
    }
    co_return co_await _giveUpUnfit(config, token, dbName, std::move(reply), cursor, std::move(unfitIds), outcome);
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_giveUpUnfit(const CloudConnectionConfig& config, const QString& token,
                                                             const QString& dbName, Json reply, qint64 cursor,
                                                             QList<qint64> unfitIds,
                                                             CloudSchemaChangeResolution outcome) {
    CloudSyncStateStore& state = m_service.m_state;
    const std::optional<qint64> remoteSchema = CloudSyncJson::integerAt(reply, "schema_version");
    const std::optional<qint64> localSchema = state.localSchemaVersion();
    const qint64 serverSeq = CloudSyncJson::integerAt(reply, "server_seq").value_or(cursor);
    if (!remoteSchema || !localSchema || *remoteSchema == *localSchema) {
        // The structures agree again: the next pass goes on as usual.
        withTransaction(m_service.db(), [&] {
            m_service.outgoingChanges().markSent(unfitIds);
            state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
            state.setWriteBlocked(false);
            state.saveSyncState(QStringLiteral("ok"), QStringLiteral("sync_ok"));
        });
        m_service.m_schemaChangeResolution->keptInCopy = int(unfitIds.size());
        co_return reply;
    }
    std::optional<Json> rebuilt;
    QString rebuildError;
    try {
        rebuilt = co_await _rebuildFromDump(config, token, dbName, *localSchema, *remoteSchema, serverSeq, unfitIds);
    } catch (const CloudSyncPassCancelled&) {
        throw;
    } catch (const std::exception& error) {
        rebuildError = CloudOfflineReason::textOf(error);
    }
    if (!rebuildError.isEmpty()) {
        // Nothing was given up: the way out stays offered.
        _stayBlockedBySchemaChange(rebuildError);
        Json failed = Json::object();
        failed["error"] = rebuildError.toStdString();
        co_return failed;
    }
    if (!rebuilt || !CloudSyncJson::flagAt(*rebuilt, "schema_refreshed")) {
        if (rebuilt && !CloudSyncJson::flagAt(*rebuilt, "maintenance"))
            _stayBlockedBySchemaChange(syncPassDumpFailureDetail(*rebuilt, syncPassDumpFailureReason(*rebuilt)));
        co_return rebuilt;
    }
    m_service.m_schemaChangeResolution->keptInCopy = int(unfitIds.size());
    m_service.m_schemaChangeResolution->rebuilt = true;
    (*rebuilt)["resolved_sent"] = outcome.sent;
    (*rebuilt)["kept_in_copy"] = int(unfitIds.size());
    if (!outcome.localCopy.isEmpty()) (*rebuilt)["local_copy"] = outcome.localCopy.toStdString();
    co_return rebuilt;
}

// The page the server accepted, in three steps: the reply checks (the page
// goes on only against the cloud database this file is linked to, from a
// cursor the server has, at this file's structure and outside maintenance),
// the page apply (the server's rows, the conflicts and the held rows, with
// the confirmation and the cursor in one transaction), and the state save.
QCoro::Task<std::optional<Json>> CloudSyncPass::_accepted(Json reply, PageRequest request,
                                                          const CloudConnectionConfig& config, const QString& token,
                                                          bool allowFollowUps) {
    CloudSyncStateStore& state = m_service.m_state;
    _acknowledgeViews(reply, request.sentViewCloses);

    const qint64 serverSeq = CloudSyncJson::integerAt(reply, "server_seq").value_or(request.cursor);
    if (_linkBroken(reply, request.cursor, serverSeq)) co_return reply;
    const bool maintenance = CloudSyncJson::flagAt(reply, "maintenance");
    const std::optional<qint64> remoteSchema = CloudSyncJson::integerAt(reply, "schema_version");
    const std::optional<qint64> localSchema = state.localSchemaVersion();
    const bool schemaChanged = remoteSchema && localSchema && *remoteSchema != *localSchema;
    if (maintenance || schemaChanged) {
        // Whether anything local waits is read from the change log itself:
        // a blocked pass loads nothing, and edits may have come in since.
        if (schemaChanged && !maintenance && !m_service.syncLogStore().hasUnsentEntries())
            co_return co_await _rebuildFromDump(config, token, request.dbName, *localSchema, *remoteSchema,
                                                serverSeq);
        _blockForMaintenance(reply, maintenance);
        co_return reply;
    }
    CloudSyncRequest::forgetRetriedLeases(reply, request.outgoing, m_service.m_leases);
    const auto conflictsAt = reply.find("conflicts");
    const Json conflicts = conflictsAt != reply.end() && conflictsAt->is_array() ? *conflictsAt : Json::array();
    const Confirmation confirmation = CloudSyncRequest::confirmationOfPage(reply, request.outgoing, conflicts);
    // Received changes kept from earlier pages that this device could not
    // write.
    CloudFailedChanges failed(state);
    CloudSyncPageApply page(
        m_service.remoteChanges(), failed, request.outgoing, [this](const QString& line) { _log(line); },
        [this] { _checkpoint(); },
        [this] { return m_service.m_connection && m_service.m_connection->inTransaction(); });
    Json incoming = page.takeIncoming(reply);
    const qint64 pageLastSeq = CloudSyncJson::integerAt(reply, "page_last_seq").value_or(serverSeq);
    const bool hasMore = CloudSyncJson::flagAt(reply, "has_more");
    _log(QStringLiteral("sync: serverSeq=") + QString::number(serverSeq) + QStringLiteral(" incoming=") +
         QString::number(incoming.size()) + QStringLiteral(" conflicts=") + QString::number(conflicts.size()) +
         QStringLiteral(" applied=") + syncPassNumberText(reply, "applied") + QStringLiteral(" skipped=") +
         syncPassNumberText(reply, "skipped"));
    _applyPage(page, incoming, conflicts, request, confirmation, failed, pageLastSeq);

    if (!m_service.m_pruneChecked) {
        m_service.m_pruneChecked = true;
        m_service.syncLogStore().pruneSentOlderThanIfDue();
    }
    _log(QStringLiteral("sync: done page_last_seq=") + QString::number(pageLastSeq) + QStringLiteral(" server_seq=") +
         QString::number(serverSeq) + QStringLiteral(" has_more=") +
         (hasMore ? QStringLiteral("true") : QStringLiteral("false")));
    const bool dataChanged = !incoming.empty() || !conflicts.empty();
    if (dataChanged) m_service._checkBookings(incoming, conflicts);
    // The new key first: a map growing copies its members, and the changes
    // taken out above are not among them yet.
    reply["data_changed"] = dataChanged;
    reply["changes"] = std::move(incoming);
    Json whole = co_await _followUps(std::move(reply), std::move(request.remaining), hasMore, allowFollowUps);
    co_return whole;
}

void CloudSyncPass::_acknowledgeViews(const Json& reply, const QStringList& sentViewCloses) {
    CloudRecordLeases& leases = m_service.m_leases;
    leases.acknowledgeViewCloses(sentViewCloses);
    const auto viewStatus = reply.find("view_status");
    if (viewStatus == reply.end() || !viewStatus->is_object() || m_service.viewUpdates().isClosed()) return;
    CloudViewStatus status;
    status.table = CloudSyncJson::textAt(*viewStatus, "table");
    status.id = CloudSyncJson::textAt(*viewStatus, "id");
    status.token = CloudSyncJson::textAt(*viewStatus, "token");
    status.viewedElsewhere = CloudSyncJson::flagAt(*viewStatus, "viewed_elsewhere");
    status.editedElsewhere = CloudSyncJson::flagAt(*viewStatus, "edited_elsewhere");
    if (leases.view() && leases.view()->token == status.token) m_service.viewUpdates().add(status);
}

bool CloudSyncPass::_cloudReplaced(const QString& replyUid, const std::optional<QString>& storedUid) {
    if (!storedUid || replyUid.isEmpty() || *storedUid == replyUid) return false;
    CloudSyncStateStore& state = m_service.m_state;
    state.setWriteBlocked(true, QStringLiteral("remote_recreated"));
    state.saveSyncState(QStringLiteral("remote_recreated"), QStringLiteral("remote_recreated"),
                        QStringLiteral("Cloud database identity changed; relink is required."));
    return true;
}

bool CloudSyncPass::_linkBroken(const Json& reply, qint64 cursor, qint64 serverSeq) {
    CloudSyncStateStore& state = m_service.m_state;
    const QString replyUid = syncPassInstanceUid(reply);
    if (!replyUid.isEmpty()) {
        const std::optional<QString> storedUid = state.loadCloudInstanceUid();
        // The first reply that names the cloud's instance links the file to
        // it.
        if (!storedUid)
            state.saveCloudInstanceUid(replyUid);
        else if (_cloudReplaced(replyUid, storedUid))
            return true;
    }
    // A cloud found behind this file (restored from an older backup) stays
    // so until the user resolves it (a new link or a download): changes
    // made on the cloud since take its numbers past the cursor, but the rows
    // it lost are still gone and the cursor skips the ones it made anew.
    const bool foundBehind = state.isWriteBlocked() && state.read(QStringLiteral("cloud_write_block_reason")) ==
                                                            QLatin1String("cloud_cursor_ahead");
    if (serverSeq >= cursor && !foundBehind) return false;
    state.setWriteBlocked(true, QStringLiteral("cloud_cursor_ahead"));
    state.saveSyncState(QStringLiteral("remote_recreated"), QStringLiteral("cloud_cursor_ahead"),
                        QStringLiteral("Server cursor is behind the local cursor; relink is required."));
    return true;
}

void CloudSyncPass::_blockForMaintenance(const Json& reply, bool maintenance) {
    const QString reason = CloudSyncJson::textAt(reply, "maintenance_reason").trimmed();
    const QString message = !maintenance       ? QString::fromLatin1(kSchemaChangedMessage)
                            : reason.isEmpty() ? QStringLiteral("Cloud DB maintenance mode enabled")
                                               : reason;
    m_service.m_state.setWriteBlocked(true, message);
    m_service.m_state.saveSyncState(QStringLiteral("maintenance"), message, message);
}


void CloudSyncPass::_applyPage(CloudSyncPageApply& page, const Json& incoming, const Json& conflicts,
                                  const PageRequest& request, const Confirmation& confirmation,
                                  CloudFailedChanges& failed, qint64 pageLastSeq) {
    CloudSyncStateStore& state = m_service.m_state;
    CloudOutgoingChanges& outgoingStore = m_service.outgoingChanges();
    const QSet<qint64> sentSet(confirmation.sentIds.cbegin(), confirmation.sentIds.cend());
    qsizetype confirmed = 0;
    for (const CloudOutgoingChange& change : request.outgoing)
        if (std::any_of(change.localIds.cbegin(), change.localIds.cend(),
                        [&sentSet](qint64 id) { return sentSet.contains(id); }))
            ++confirmed;
    // The page is applied, confirmed and the cursor moved as one unit: a
    // failure or a cancel leaves none of it behind.
    QString failedFirst;
    _checkpoint();
    m_service.remoteChanges().beginPage();
    SyncGuard::run([&] {
        withTransaction(m_service.db(), [&] {
            // The unsent local edits matter only to a page that writes.
            CloudSyncPageApply::LocalEdits local;
            if (!incoming.empty() || !conflicts.empty() || failed.any())
                local.columns = outgoingStore.localEditsOutside(
                    sentSet, {&request.loaded, &request.outgoing, &request.remaining}, m_loadedUpTo, &local.values);
            page.apply(incoming, conflicts, local);
            failed.save();
            failedFirst = failed.summary();
            _checkpoint();
            outgoingStore.markSent(confirmation.sentIds);
            state.savePendingCount((request.holdBack ? request.loaded.size()
                                                     : qsizetype(request.outgoing.size() + request.remaining.size())) -
                                   confirmed);
            state.saveLastSeq(pageLastSeq);
            // The write block, the sync state, the held changes and the
            // cursor commit together.
            state.setWriteBlocked(false);
            _saveOutcome(failedFirst, confirmation, request.noDeviceId && !request.loaded.isEmpty());
        });
    });
}

void CloudSyncPass::_saveOutcome(const QString& failedFirst, const Confirmation& confirmation,
                                 bool waitForDeviceId) {
    CloudSyncStateStore& state = m_service.m_state;
    if (!failedFirst.isEmpty())
        state.saveSyncState(QStringLiteral("error"), QString::fromLatin1(kKeptChangesReason), failedFirst);
    else if (confirmation.rejected)
        state.saveSyncState(QStringLiteral("error"), QStringLiteral("sync_change_rejected"),
                            QStringLiteral("One or more local changes were rejected by the server."));
    else if (waitForDeviceId)
        state.saveSyncState(QStringLiteral("pending"), QStringLiteral("sync_device_unregistered"),
                            QStringLiteral("This device has no id from the cloud yet; local changes wait until it "
                                           "is registered."));
    else if (confirmation.unconfirmed)
        state.saveSyncState(QStringLiteral("pending"), QStringLiteral("sync_change_retry"),
                            QStringLiteral("One or more local changes remain unconfirmed."));
    else
        state.saveSyncState(QStringLiteral("ok"), QStringLiteral("sync_ok"));
}

QCoro::Task<Json> CloudSyncPass::_followUps(Json reply, QList<CloudOutgoingChange> remaining, bool hasMore,
                                            bool allowFollowUps) {
    // A follow-up page leaves what it could not carry to the next one.
    if (!allowFollowUps) {
        if (!remaining.isEmpty()) m_carried = std::move(remaining);
        co_return reply;
    }
    // More server changes wait, or more local changes than one request
    // carries: the next pages go out in the same call.
    if (!hasMore && remaining.isEmpty()) co_return reply;
    std::optional<QList<CloudOutgoingChange>> carried;
    if (!remaining.isEmpty()) carried = std::move(remaining);
    for (int j = 1; j <= kMaxFollowUps; ++j) {
        _log(QStringLiteral("sync: follow-up batch ") + QString::number(j));
        m_carried.reset();
        const std::optional<Json> next = co_await _pageOrError(false, std::move(carried));
        carried = std::move(m_carried);
        m_carried.reset();
        if (!next) break;
        if (CloudSyncJson::flagAt(*next, "data_changed")) reply["data_changed"] = true;
        if (CloudSyncJson::flagAt(*next, "schema_refreshed")) reply["schema_refreshed"] = true;
        if (!CloudSyncJson::flagAt(*next, "has_more") && !carried) break;
    }
    co_return reply;
}
