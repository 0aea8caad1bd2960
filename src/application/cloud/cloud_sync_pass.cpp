#include "application/cloud/cloud_sync_pass.h"

#include "application/cloud/cloud_booking_conflicts.h"
#include "application/cloud/cloud_dump.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_offline_reason.h"
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "data/db/transaction.h"
#include "data/repositories/sync_guard.h"
#include "data/repositories/sync_log_store.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sql_quote.h"

#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <limits>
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

// A failure of the database itself rather than of the one change it was
// writing (busy, out of space or memory, I/O, a damaged or read-only file,
// an interrupt): SQLite may have rolled the whole transaction back, so the
// page ends and goes again whole. Any other failure (a constraint, a value
// of the wrong kind, a trigger's error) undid only the change's own
// statement and is held to that change.
bool syncPassIsDatabaseFault(const SqliteException& error) {
    switch (error.primaryCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
        case SQLITE_ABORT:
            return true;
        default:
            return false;
    }
}

// How much of a dump answer is kept for the reply of an answer that is no
// dump.
constexpr qsizetype kSyncPassDumpStartBytes = 64 * 1024;

// The reply map of a dump answer the reader could not decode: as the whole
// answer reads (cloudReplyMap) when all of it was kept, else a body that is
// not JSON.
Json syncPassUndecodedDump(int status, const QByteArray& start, qint64 bodyBytes) {
    if (bodyBytes <= start.size()) return cloudReplyMap(status, start);
    return Json{{"status", status},
                {"error", "invalid_json_response"},
                {"body", QString::fromUtf8(start).left(500).toStdString()}};
}

// What the state says of a dump that could not be read: its own message
// when it has one (a dump past the account's cap), else its reason.
QString syncPassDumpFailureDetail(const Json& answer, const QString& reason) {
    const QString message = CloudSyncJson::textAt(answer, "message");
    return message.isEmpty() ? reason : message;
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
    try {
        std::rethrow_exception(failure);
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
            m_service.m_state.saveSyncState(QStringLiteral("error"), QStringLiteral("exception"), text);
    } catch (const std::exception& error) {
        if (!m_service.isDisposed())
            _log(QStringLiteral("sync: cannot_save_error_state error=") + CloudOfflineReason::textOf(error));
    }
    Json result = Json::object();
    result["error"] = text.toStdString();
    co_return result;
}

Json CloudSyncPass::_requestBody(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                                 const std::optional<QString>& storedUid, const QList<CloudOutgoingChange>& outgoing,
                                 QStringList& sentViewCloses) const {
    Json body = Json::object();
    body["db_name"] = dbName.toStdString();
    body["last_seq"] = cursor;
    if (deviceId) {
        body["device_id"] = *deviceId;
        if (const auto view = m_service.m_leases.viewJson()) body["view"] = *view;
        sentViewCloses = m_service.m_leases.viewClosesToSend();
        if (!sentViewCloses.isEmpty()) {
            Json tokens = Json::array();
            for (const QString& token : sentViewCloses) tokens.push_back(token.toStdString());
            body["view_close"] = std::move(tokens);
        }
    }
    if (storedUid) body["cloud_instance_uid"] = storedUid->toStdString();
    Json changes = Json::array();
    for (qsizetype i = 0; i < outgoing.size(); ++i) {
        const CloudOutgoingChange& change = outgoing.at(i);
        Json item = Json::object();
        item["change_ref"] = std::to_string(i);
        if (deviceId) {
            QString clientId = QString::number(*deviceId) + QLatin1Char(':');
            for (qsizetype k = 0; k < change.localIds.size(); ++k) {
                if (k > 0) clientId += QLatin1Char('-');
                clientId += QString::number(change.localIds.at(k));
            }
            item["client_change_id"] = clientId.toStdString();
        }
        item["table"] = change.table.toStdString();
        item["id"] = change.id.toStdString();
        item["op"] = change.op.toStdString();
        item["data"] = change.data;
        item["changed_fields"] = change.changedFields;
        item["ts"] = change.ts.toStdString();
        if (const auto lease = m_service.m_leases.heldLease(CloudSyncService::recordKey(change.table, change.id)))
            item["lease_token"] = lease->toStdString();
        changes.push_back(std::move(item));
    }
    body["changes"] = std::move(changes);
    return body;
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
        co_return co_await _resolveSchemaChange(*config, *token, deviceId, cursor, storedUid, *dbName);
    const bool blocked = state.isWriteBlocked();
    const bool holdBack = !storedUid && cursor > 0;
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
    // Split by moving the changes, not copying them: a backlog of many pages
    // goes from page to page this way. `loaded` keeps them only while they
    // are held back.
    QList<CloudOutgoingChange> outgoing;
    QList<CloudOutgoingChange> remaining;
    if (!holdBack) {
        if (loaded.size() <= kMaxChangesPerRequest) {
            outgoing = std::move(loaded);
        } else {
            outgoing.reserve(kMaxChangesPerRequest);
            remaining.reserve(loaded.size() - kMaxChangesPerRequest);
            for (qsizetype i = 0; i < loaded.size(); ++i)
                (i < kMaxChangesPerRequest ? outgoing : remaining).append(std::move(loaded[i]));
        }
        loaded = {};
    }
    _log(QStringLiteral("sync: db=") + *dbName + QStringLiteral(" lastSeq=") + QString::number(cursor) +
         QStringLiteral(" localChanges=") + QString::number(outgoing.size()));

    QStringList sentViewCloses;
    Json body = _requestBody(*dbName, cursor, deviceId, storedUid, outgoing, sentViewCloses);
    std::optional<Json> reply = co_await m_service.postJson(
        CloudSyncService::apiUri(config->url, QStringLiteral("cloud/sync")),
        m_service._authHeaders(*config, *token), std::move(body));
    if (!reply) throw CloudSyncPassCancelled{};
    _checkpoint();
    if (!CloudSyncJson::flagAt(*reply, "ok")) co_return co_await _failed(*reply);
    co_return co_await _accepted(std::move(*reply), *dbName, cursor, holdBack, loaded, outgoing, std::move(remaining),
                                 sentViewCloses, *config, *token, allowFollowUps);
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

QCoro::Task<CloudSyncPass::DumpDownload> CloudSyncPass::_downloadDump(const CloudConnectionConfig& config,
                                                                       const QString& token, const QString& dbName) {
    Json dumpBody = Json::object();
    dumpBody["db_name"] = dbName.toStdString();
    CloudHttpRequest request;
    request.url = CloudSyncService::apiUri(config.url, QStringLiteral("cloud/dump"));
    request.headers = m_service._authHeaders(config, token);
    request.body = QByteArray::fromStdString(dumpBody.dump());
    // A cancel or a dispose force-closes it like the sync request.
    request.cancelGroups = {m_service.m_allClients, m_service.m_syncClients};
    // The rows go to the reader's staging file as they arrive; only the
    // start of the answer is kept, for an answer that is no dump at all.
    // The account's storage bounds what its dump may take.
    const qint64 cap = CloudDumpReader::sizeCapOf(*m_service.m_options.prefs, config.url, config.email);
    auto reader = std::make_shared<CloudDumpReader>(cap);
    auto start = std::make_shared<QByteArray>();
    CloudDumpReader::readInto(reader, request, [start](const QByteArray& piece) {
        if (start->size() < kSyncPassDumpStartBytes) start->append(piece.left(kSyncPassDumpStartBytes - start->size()));
    });
    // The dump is never held whole: the reader's cap bounds it, not the
    // transport's.
    CloudHttpPolicy policy = m_service._policyFor(std::nullopt);
    policy.maxBodyBytes = std::numeric_limits<qint64>::max();
    const CloudHttpClient client(policy);
    _checkpoint();
    CloudHttpReply reply;
    DumpDownload download;
    // A dump past the cap is an answer of its own: the structure cannot be
    // read, the way every other failed dump is handled.
    const auto tooLarge = [&download, cap] {
        download.failure = Json{{"ok", false},
                                {"error", "dump_too_large"},
                                {"message", CloudDumpTooLarge(cap).message().toStdString()}};
    };
    try {
        reply = co_await client.send(std::move(request));
    } catch (...) {
        if (_cancelled()) throw CloudSyncPassCancelled{};
        if (!reader->tooLarge()) throw;
    }
    _checkpoint();
    if (reader->tooLarge()) {
        tooLarge();
        _log(QStringLiteral("sync: dump stopped at the account's cap bytes=") + QString::number(cap));
        co_return download;
    }
    try {
        download.dump.emplace(reader->finish());
    } catch (const CloudDumpTooLarge&) {
        tooLarge();
        co_return download;
    } catch (const FormatException&) {
        download.failure = syncPassUndecodedDump(reply.status, *start, reply.bodyBytes);
        co_return download;
    } catch (const nlohmann::ordered_json::exception&) {
        download.failure = syncPassUndecodedDump(reply.status, *start, reply.bodyBytes);
        co_return download;
    }
    if (download.dump->head().is_object() && !download.dump->head().contains("status"))
        download.dump->setStatus(reply.status);
    co_return download;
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
    const DumpDownload download = co_await _downloadDump(config, token, dbName);
    const bool isDump = download.dump && !download.dump->member("schema").is_null();
    // The snapshot is read off this thread; edits may come in meanwhile, so
    // what waits is asked after it.
    QString snapshot;
    if (isDump) {
        snapshot = co_await m_service.takeRebuildSnapshot();
        _checkpoint();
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
    QString reason = CloudSyncJson::textAt(answer, "error");
    if (reason.isEmpty()) reason = QStringLiteral("schema_update_dump_failed");
    state.setWriteBlocked(true, reason);
    state.saveSyncState(QStringLiteral("maintenance"), reason, syncPassDumpFailureDetail(answer, reason));
    _log(QStringLiteral("sync: schema dump failed ") + reason);
    const Json dumpResult = answer;
    co_return dumpResult;
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_resolveSchemaChange(const CloudConnectionConfig& config,
                                                                     const QString& token,
                                                                     std::optional<qint64> deviceId, qint64 cursor,
                                                                     const std::optional<QString>& storedUid,
                                                                     const QString& dbName) {
    CloudSyncStateStore& state = m_service.m_state;
    const QString blockMessage = QString::fromLatin1(kSchemaChangedMessage);
    const auto stayBlocked = [&](const QString& why) {
        state.setWriteBlocked(true, blockMessage);
        state.saveSyncState(QStringLiteral("maintenance"), blockMessage, why);
        _log(QStringLiteral("sync: schema change not resolved: ") + why);
    };
    _log(QStringLiteral("sync: resolving schema change, reading the cloud structure"));
    // The cloud's new structure decides which waiting changes still fit.
    const DumpDownload structure = co_await _downloadDump(config, token, dbName);
    if (!structure.dump || structure.dump->member("schema").is_null()) {
        const Json& answer = structure.dump ? structure.dump->head() : structure.failure;
        QString reason = CloudSyncJson::textAt(answer, "error");
        if (reason.isEmpty()) reason = QStringLiteral("schema_update_dump_failed");
        stayBlocked(syncPassDumpFailureDetail(answer, reason));
        co_return answer;
    }
    QHash<QString, QSet<QString>> columnsOf;
    const Json& tables = structure.dump->member("schema").value("tables", Json());
    if (tables.is_array())
        for (const Json& table : tables) {
            if (!table.is_object()) continue;
            QSet<QString>& columns = columnsOf[CloudSyncJson::textAt(table, "name")];
            const auto list = table.find("columns");
            if (list != table.end() && list->is_array())
                for (const Json& column : *list)
                    if (column.is_object()) columns.insert(CloudSyncJson::textAt(column, "name"));
        }
    const auto fits = [&columnsOf](const CloudOutgoingChange& change) {
        const auto columns = columnsOf.constFind(change.table);
        if (columns == columnsOf.cend() || !columns->contains(QStringLiteral("id"))) return false;
        if (change.op == QLatin1String("delete")) return true;
        if (change.data.is_object())
            for (auto it = change.data.begin(); it != change.data.end(); ++it)
                if (!columns->contains(QString::fromStdString(it.key()))) return false;
        if (change.changedFields.is_array())
            for (const Json& name : change.changedFields)
                if (!columns->contains(CloudSyncJson::text(name).trimmed())) return false;
        return true;
    };
    QList<CloudOutgoingChange> fitting;
    QList<qint64> unfitIds;
    CloudOutgoingChanges::Loaded waiting = m_service.outgoingChanges().load();
    for (CloudOutgoingChange& change : waiting.changes) {
        if (fits(change))
            fitting.append(std::move(change));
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

    QStringList sentViewCloses;
    Json body = _requestBody(dbName, cursor, deviceId, storedUid, fitting, sentViewCloses);
    std::optional<Json> reply = co_await m_service.postJson(
        CloudSyncService::apiUri(config.url, QStringLiteral("cloud/sync")), m_service._authHeaders(config, token),
        std::move(body));
    if (!reply) throw CloudSyncPassCancelled{};
    _checkpoint();
    if (!CloudSyncJson::flagAt(*reply, "ok")) {
        std::optional<Json> failed = co_await _failed(*reply);
        m_service.m_schemaChangeResolution = outcome;
        co_return failed;
    }
    m_service.m_leases.acknowledgeViewCloses(sentViewCloses);
    const QString replyUid = CloudSyncJson::textAt(*reply, "cloud_instance_uid").trimmed();
    if (storedUid && !replyUid.isEmpty() && *storedUid != replyUid) {
        state.setWriteBlocked(true, QStringLiteral("remote_recreated"));
        state.saveSyncState(QStringLiteral("remote_recreated"), QStringLiteral("remote_recreated"),
                            QStringLiteral("Cloud database identity changed; relink is required."));
        m_service.m_schemaChangeResolution = outcome;
        co_return reply;
    }
    // Only what the server took counts as sent here: no result is no
    // confirmation.
    QHash<QString, QString> statusByRef;
    const auto results = reply->find("change_results");
    if (results != reply->end() && results->is_array())
        for (const Json& result : *results)
            if (result.is_object() && result.contains("change_ref"))
                statusByRef.insert(CloudSyncJson::textAt(result, "change_ref"),
                                   CloudSyncJson::textAt(result, "status").toLower());
    QList<qint64> sentIds;
    bool unconfirmed = false;
    for (qsizetype i = 0; i < fitting.size(); ++i) {
        const QString status = statusByRef.value(QString::number(i));
        if (status == QLatin1String("applied") || status == QLatin1String("already_applied") ||
            status == QLatin1String("conflict")) {
            sentIds.append(fitting.at(i).localIds);
            ++outcome.sent;
        } else {
            unconfirmed = true;
        }
    }
    _checkpoint();
    // The changes that do not fit stay unsent until the rebuild that
    // replaces them commits: they are given up inside its transaction.
    m_service.outgoingChanges().markSent(sentIds);
    m_service.m_schemaChangeResolution = outcome;
    if (unconfirmed) {
        state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
        stayBlocked(QStringLiteral("The cloud did not take every waiting change; nothing was given up."));
        co_return reply;
    }
    state.savePendingCount(m_service.syncLogStore().unsentRecordCount());
    const std::optional<qint64> remoteSchema = CloudSyncJson::integerAt(*reply, "schema_version");
    const std::optional<qint64> localSchema = state.localSchemaVersion();
    const qint64 serverSeq = CloudSyncJson::integerAt(*reply, "server_seq").value_or(cursor);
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
        stayBlocked(rebuildError);
        Json failed = Json::object();
        failed["error"] = rebuildError.toStdString();
        co_return failed;
    }
    if (!rebuilt || !CloudSyncJson::flagAt(*rebuilt, "schema_refreshed")) {
        if (rebuilt && !CloudSyncJson::flagAt(*rebuilt, "maintenance")) {
            QString reason = CloudSyncJson::textAt(*rebuilt, "error");
            if (reason.isEmpty()) reason = QStringLiteral("schema_update_dump_failed");
            stayBlocked(syncPassDumpFailureDetail(*rebuilt, reason));
        }
        co_return rebuilt;
    }
    {
        m_service.m_schemaChangeResolution->keptInCopy = int(unfitIds.size());
        m_service.m_schemaChangeResolution->rebuilt = true;
        (*rebuilt)["resolved_sent"] = outcome.sent;
        (*rebuilt)["kept_in_copy"] = int(unfitIds.size());
        if (!outcome.localCopy.isEmpty()) (*rebuilt)["local_copy"] = outcome.localCopy.toStdString();
    }
    co_return rebuilt;
}

void CloudSyncPass::_checkBookings(const Json& incoming, const Json& conflicts) {
    // Bookings made on two devices that overlap meet only here, both stored.
    QList<const Json*> written;
    for (const Json* list : {&conflicts, &incoming})
        if (list->is_array())
            for (const Json& change : *list)
                if (change.is_object() && CloudSyncJson::has(change, "table") && CloudSyncJson::has(change, "id"))
                    written.append(&change);
    try {
        const QList<ResourceBookingViolation> found = CloudBookingConflicts::check(m_service.db(), written);
        for (const ResourceBookingViolation& violation : found)
            _log(QStringLiteral("sync: booking conflict ") + ResourceBookingDiagnostics::diagnosticViolationKey(violation));
        m_service.m_bookingConflicts.append(found);
    } catch (const std::exception& error) {
        // The changes are in; only the check could not run.
        _log(QStringLiteral("sync: booking_check_failed error=") + QString::fromUtf8(error.what()));
    }
}

Json CloudSyncPass::_serverSideOfConflict(const Json& conflict, const QList<CloudOutgoingChange>& outgoing) {
    // The server kept its row and dropped this device's change: fields the
    // change wrote that the server's row lacks are empty there, so they are
    // emptied here too instead of keeping the refused values.
    Json result = conflict;
    if (CloudSyncJson::textAt(conflict, "op") == QLatin1String("delete")) return result;
    const QString table = CloudSyncJson::textAt(conflict, "table");
    const QString id = CloudSyncJson::textAt(conflict, "id");
    for (const CloudOutgoingChange& change : outgoing) {
        if (change.table != table || change.id != id || change.op == QLatin1String("delete")) continue;
        Json data = result.value("data", Json());
        if (!data.is_object()) return result;
        QStringList names;
        if (change.changedFields.is_array())
            for (const Json& name : change.changedFields) names.append(CloudSyncJson::text(name));
        if (change.data.is_object())
            for (auto it = change.data.begin(); it != change.data.end(); ++it)
                names.append(QString::fromStdString(it.key()));
        for (const QString& name : names)
            if (name != QLatin1String("id") && !data.contains(name.toStdString())) data[name.toStdString()] = nullptr;
        result["data"] = data;
    }
    return result;
}

QCoro::Task<std::optional<Json>> CloudSyncPass::_accepted(
    Json reply, const QString& dbName, qint64 cursor, bool holdBack, const QList<CloudOutgoingChange>& loaded,
    const QList<CloudOutgoingChange>& outgoing, QList<CloudOutgoingChange> remaining,
    const QStringList& sentViewCloses, const CloudConnectionConfig& config, const QString& token,
    bool allowFollowUps) {
    CloudSyncStateStore& state = m_service.m_state;
    CloudRecordLeases& leases = m_service.m_leases;
    leases.acknowledgeViewCloses(sentViewCloses);
    const auto viewStatus = reply.find("view_status");
    if (viewStatus != reply.end() && viewStatus->is_object() && !m_service.viewUpdates().isClosed()) {
        CloudViewStatus status;
        status.table = CloudSyncJson::textAt(*viewStatus, "table");
        status.id = CloudSyncJson::textAt(*viewStatus, "id");
        status.token = CloudSyncJson::textAt(*viewStatus, "token");
        status.viewedElsewhere = CloudSyncJson::flagAt(*viewStatus, "viewed_elsewhere");
        status.editedElsewhere = CloudSyncJson::flagAt(*viewStatus, "edited_elsewhere");
        if (leases.view() && leases.view()->token == status.token) m_service.viewUpdates().add(status);
    }

    const bool maintenance = CloudSyncJson::flagAt(reply, "maintenance");
    const QString maintenanceReason = CloudSyncJson::textAt(reply, "maintenance_reason");
    const std::optional<qint64> remoteSchema = CloudSyncJson::integerAt(reply, "schema_version");
    const std::optional<qint64> localSchema = state.localSchemaVersion();
    const bool schemaChanged = remoteSchema && localSchema && *remoteSchema != *localSchema;
    const qint64 serverSeq = CloudSyncJson::integerAt(reply, "server_seq").value_or(cursor);
    const qint64 pageLastSeq = CloudSyncJson::integerAt(reply, "page_last_seq").value_or(serverSeq);
    const bool hasMore = CloudSyncJson::flagAt(reply, "has_more");
    const QString replyUid = CloudSyncJson::textAt(reply, "cloud_instance_uid").trimmed();

    if (!replyUid.isEmpty()) {
        const std::optional<QString> storedUid = state.loadCloudInstanceUid();
        if (!storedUid) {
            state.saveCloudInstanceUid(replyUid);
        } else if (*storedUid != replyUid) {
            state.setWriteBlocked(true, QStringLiteral("remote_recreated"));
            state.saveSyncState(QStringLiteral("remote_recreated"), QStringLiteral("remote_recreated"),
                                QStringLiteral("Cloud database identity changed; relink is required."));
            co_return reply;
        }
    }
    if (serverSeq < cursor) {
        state.setWriteBlocked(true, QStringLiteral("cloud_cursor_ahead"));
        state.saveSyncState(QStringLiteral("remote_recreated"), QStringLiteral("cloud_cursor_ahead"),
                            QStringLiteral("Server cursor is behind the local cursor; relink is required."));
        co_return reply;
    }
    if (maintenance || schemaChanged) {
        // Whether anything local waits is read from the change log itself:
        // a blocked pass loads nothing, and edits may have come in since.
        if (schemaChanged && !maintenance && !m_service.syncLogStore().hasUnsentEntries())
            co_return co_await _rebuildFromDump(config, token, dbName, *localSchema, *remoteSchema, serverSeq);
        const QString message =
            maintenance ? (maintenanceReason.trimmed().isEmpty() ? QStringLiteral("Cloud DB maintenance mode enabled")
                                                                 : maintenanceReason.trimmed())
                        : QString::fromLatin1(kSchemaChangedMessage);
        state.setWriteBlocked(true, message);
        state.saveSyncState(QStringLiteral("maintenance"), message, message);
        co_return reply;
    }
    state.setWriteBlocked(false);

    // Leases of records whose sent change the server asked to send again.
    // A copy: the reply gains keys below, which moves its entries.
    const auto resultsAt = reply.find("change_results");
    const bool hasResults = resultsAt != reply.end() && resultsAt->is_array();
    const Json results = hasResults ? *resultsAt : Json::array();
    if (hasResults) {
        for (const Json& result : results) {
            if (!result.is_object() || CloudSyncJson::textAt(result, "status") != QLatin1String("retry")) continue;
            bool ok = false;
            const qsizetype index = CloudSyncJson::textAt(result, "change_ref").toLongLong(&ok);
            if (!ok || index < 0 || index >= outgoing.size()) continue;
            const QString key = CloudSyncService::recordKey(outgoing.at(index).table, outgoing.at(index).id);
            const QString reason = CloudSyncJson::textAt(result, "reason");
            if (reason == QLatin1String("lease_expired") || reason == QLatin1String("record_locked"))
                leases.forgetLease(key);
        }
    }

    Json incoming = Json::array();
    // Received changes kept from earlier pages that this device could not
    // write. An own change of such a record is not skipped as an echo: it
    // must follow the kept one.
    CloudFailedChanges failed(state);
    const auto changes = reply.find("changes");
    if (changes != reply.end() && changes->is_array()) {
        // Records an earlier change of this page writes: an echo of this
        // device's own change after one of them is applied, so that the
        // record ends as the server has it.
        QSet<QString> written;
        // Taken out of the reply: it gets the kept list back below.
        Json given = std::move(*changes);
        // Without a sent change there is no echo to find.
        const bool sentSome = !outgoing.isEmpty();
        for (Json& change : given) {
            if (!change.is_object()) continue;
            if (!sentSome) {
                incoming.push_back(std::move(change));
                continue;
            }
            const QString key = CloudSyncService::recordKey(CloudSyncJson::textAt(change, "table"),
                                                            CloudSyncJson::textAt(change, "id"));
            // A change of a record whose sent change must go again is applied
            // all the same, around that local edit (its columns are held
            // below as for every unsent edit): the cursor moves past it, so
            // dropping it would lose it on this device for good.
            if (CloudOutgoingChanges::isEchoedOwnChange(change, outgoing) && !written.contains(key) &&
                !failed.holds(key)) {
                const QString op = CloudSyncJson::has(change, "op") ? CloudSyncJson::textAt(change, "op")
                                                                    : QStringLiteral("upsert");
                _log(QStringLiteral("sync: skip echoed own change table=") + CloudSyncJson::textAt(change, "table") +
                     QStringLiteral(" id=") + CloudSyncJson::textAt(change, "id") + QStringLiteral(" op=") + op);
                continue;
            }
            written.insert(key);
            incoming.push_back(std::move(change));
        }
    }
    const auto conflictsAt = reply.find("conflicts");
    const Json conflicts = conflictsAt != reply.end() && conflictsAt->is_array() ? *conflictsAt : Json::array();
    _log(QStringLiteral("sync: serverSeq=") + QString::number(serverSeq) + QStringLiteral(" incoming=") +
         QString::number(incoming.size()) + QStringLiteral(" conflicts=") + QString::number(conflicts.size()) +
         QStringLiteral(" applied=") + syncPassNumberText(reply, "applied") + QStringLiteral(" skipped=") +
         syncPassNumberText(reply, "skipped"));

    // Confirmation of the sent changes.
    QList<qint64> sentIds;
    bool rejected = false;
    bool unconfirmed = false;
    if (hasResults) {
        QHash<QString, QString> statusByRef;
        for (const Json& result : results)
            if (result.is_object() && result.contains("change_ref"))
                statusByRef.insert(CloudSyncJson::textAt(result, "change_ref"),
                                   CloudSyncJson::textAt(result, "status").toLower());
        for (qsizetype i = 0; i < outgoing.size(); ++i) {
            const QString status = statusByRef.value(QString::number(i));
            if (status == QLatin1String("applied") || status == QLatin1String("already_applied") ||
                status == QLatin1String("conflict"))
                sentIds.append(outgoing.at(i).localIds);
            else if (status == QLatin1String("rejected"))
                rejected = true;
            else
                unconfirmed = true;
        }
    } else {
        const qint64 applied = CloudSyncJson::integerAt(reply, "applied").value_or(-1);
        const qint64 skipped = CloudSyncJson::integerAt(reply, "skipped").value_or(-1);
        if (outgoing.size() == applied && skipped == 0 && conflicts.empty()) {
            for (const CloudOutgoingChange& change : outgoing) sentIds.append(change.localIds);
        } else {
            unconfirmed = !outgoing.isEmpty();
        }
    }
    const QSet<qint64> sentSet(sentIds.cbegin(), sentIds.cend());
    qsizetype confirmed = 0;
    for (const CloudOutgoingChange& change : outgoing)
        if (std::any_of(change.localIds.cbegin(), change.localIds.cend(),
                        [&sentSet](qint64 id) { return sentSet.contains(id); }))
            ++confirmed;

    // The page is applied, confirmed and the cursor moved as one unit: a
    // failure or a cancel leaves none of it behind.
    CloudOutgoingChanges& outgoingStore = m_service.outgoingChanges();
    CloudRemoteChangeApplier& applier = m_service.remoteChanges();
    const qint64 lastLogId = m_loadedUpTo;
    const auto applyOne = [&](const Json& change, const QHash<QString, std::optional<QSet<QString>>>& localEdits,
                              const QHash<QString, Json>& localValues) {
        const QString table = CloudSyncJson::textAt(change, "table");
        const Json& id = change["id"];
        const QString op =
            CloudSyncJson::has(change, "op") ? CloudSyncJson::textAt(change, "op") : QStringLiteral("upsert");
        // Most pages meet no unsent local edit: the record's key is made
        // only when there are some to look it up in.
        const QString key = localEdits.isEmpty() && localValues.isEmpty()
                                ? QString()
                                : CloudSyncService::recordKey(table, CloudSyncJson::text(id));
        const auto edits = localEdits.isEmpty() ? localEdits.cend() : localEdits.constFind(key);
        const std::optional<QSet<QString>> keep = edits == localEdits.cend() ? QSet<QString>() : *edits;
        const auto values = localValues.isEmpty() ? localValues.cend() : localValues.constFind(key);
        const Json* held = values == localValues.cend() ? nullptr : &*values;
        // A change this device's data or structure refuses is kept to be
        // tried again (its error is the result); a failure of the database
        // itself ends the page, which the transaction takes back with the
        // cursor.
        try {
            static const Json noData;
            const auto dataAt = change.find("data");
            const auto outcome = applier.apply(table, id, op, dataAt != change.end() ? *dataAt : noData, keep, held);
            if (outcome == CloudRemoteChangeApplier::Outcome::refusedTable)
                _log(QStringLiteral("sync: skip change of a table without records table=") + table +
                     QStringLiteral(" id=") + CloudSyncJson::text(id));
        } catch (const SqliteException& error) {
            const QString what =
                CloudFailedChanges::failureText(table, CloudSyncJson::text(id), op, error.sqliteMessage());
            if (syncPassIsDatabaseFault(error)) throw StateError(what);
            _log(QStringLiteral("sync: keep failing change ") + what);
            return what;
        } catch (const nlohmann::ordered_json::exception& error) {
            // Values the applier cannot bind (an id that is a list, say).
            const QString what = CloudFailedChanges::failureText(table, CloudSyncJson::text(id), op,
                                                                 QString::fromUtf8(error.what()));
            _log(QStringLiteral("sync: keep failing change ") + what);
            return what;
        }
        return QString();
    };
    const auto usable = [](const Json& change) {
        return change.is_object() && CloudSyncJson::has(change, "table") && CloudSyncJson::has(change, "id") &&
               !syncPassLocalTables().contains(CloudSyncJson::textAt(change, "table"));
    };
    QString failedFirst;
    _checkpoint();
    applier.beginPage();
    SyncGuard::run([&] {
        withTransaction(m_service.db(), [&] {
            // The unsent local edits matter only to a page that writes.
            QHash<QString, Json> localValues;
            const auto localEdits = incoming.empty() && conflicts.empty() && !failed.any()
                                        ? QHash<QString, std::optional<QSet<QString>>>()
                                        : outgoingStore.localEditsOutside(sentSet, {&loaded, &outgoing, &remaining},
                                                                          lastLogId, &localValues);
            // A change of a record with a kept change is merged into it: the
            // server's newer columns over the kept ones, which still hold the
            // server's values for the rest. The merged change is applied and,
            // written, forgets the kept one; refused, it is kept instead.
            const auto applyOrKeep = [&](const Json& change) {
                const QString key = failed.any() ? CloudFailedChanges::keyOf(change) : QString();
                if (failed.any() && failed.holds(key)) {
                    const Json merged = failed.mergedWith(key, change);
                    failed.drop(key);
                    const QString error = applyOne(merged, localEdits, localValues);
                    if (!error.isEmpty()) failed.keep(merged, error);
                    return;
                }
                const QString error = applyOne(change, localEdits, localValues);
                if (!error.isEmpty()) failed.keep(change, error);
            };
            for (const Json& given : conflicts) {
                if (!usable(given)) continue;
                const Json conflict = _serverSideOfConflict(given, outgoing);
                _log(QStringLiteral("sync: apply conflict table=") + CloudSyncJson::textAt(conflict, "table") +
                     QStringLiteral(" id=") + CloudSyncJson::textAt(conflict, "id") + QStringLiteral(" op=") +
                     CloudSyncJson::textAt(conflict, "op") + QStringLiteral(" reason=") +
                     CloudSyncJson::textAt(conflict, "reason"));
                _checkpoint();
                applyOrKeep(conflict);
            }
            for (const Json& change : incoming) {
                if (!usable(change)) continue;
                _checkpoint();
                applyOrKeep(change);
            }
            // The page may have made room for the kept ones.
            failed.retry([&](const Json& change) { return applyOne(change, localEdits, localValues); });
            failed.save();
            failedFirst = failed.summary();
            _checkpoint();
            outgoingStore.markSent(sentIds);
            state.savePendingCount((holdBack ? loaded.size() : qsizetype(outgoing.size() + remaining.size())) -
                                   confirmed);
            state.saveLastSeq(pageLastSeq);
        });
    });
    if (!m_service.m_pruneChecked) {
        m_service.m_pruneChecked = true;
        m_service.syncLogStore().pruneSentOlderThanIfDue();
    }
    if (!failedFirst.isEmpty())
        state.saveSyncState(QStringLiteral("error"), QString::fromLatin1(kKeptChangesReason), failedFirst);
    else if (rejected)
        state.saveSyncState(QStringLiteral("error"), QStringLiteral("sync_change_rejected"),
                            QStringLiteral("One or more local changes were rejected by the server."));
    else if (unconfirmed)
        state.saveSyncState(QStringLiteral("pending"), QStringLiteral("sync_change_retry"),
                            QStringLiteral("One or more local changes remain unconfirmed."));
    else
        state.saveSyncState(QStringLiteral("ok"), QStringLiteral("sync_ok"));
    _log(QStringLiteral("sync: done page_last_seq=") + QString::number(pageLastSeq) + QStringLiteral(" server_seq=") +
         QString::number(serverSeq) + QStringLiteral(" has_more=") +
         (hasMore ? QStringLiteral("true") : QStringLiteral("false")));
    const bool dataChanged = !incoming.empty() || !conflicts.empty();
    if (dataChanged) _checkBookings(incoming, conflicts);
    // The new key first: a map growing copies its members, and the changes
    // taken out above are not among them yet.
    reply["data_changed"] = dataChanged;
    reply["changes"] = std::move(incoming);

    // More server changes wait, or more local changes than one request
    // carries: the next pages go out in the same call.
    if (!allowFollowUps) {
        if (!remaining.isEmpty()) m_carried = std::move(remaining);
    } else if (hasMore || !remaining.isEmpty()) {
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
    }
    co_return reply;
}
