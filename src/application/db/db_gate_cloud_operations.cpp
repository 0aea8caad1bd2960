// The gate's operations on cloud databases: download, upload, rename,
// delete and unlink, with the sign-in each of them makes.

#include "application/application_log_category.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_link_reader.h"
#include "application/cloud/cloud_local_binding.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/credential_store.h"
#include "application/cloud/gate_cloud_requests.h"
#include "application/cloud/localized_cloud_schema_publish_messages.h"
#include "application/cloud/pending_cloud_links.h"
#include "application/cloud/unconfirmed_cloud_uploads.h"
#include "application/db/cloud_dump_database_creator.h"
#include "application/db/db_file_work.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_messages.h"
#include "application/db/db_open_work.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/security/db_cipher_service.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QFileInfo>
#include <QPointer>

#include <atomic>

#include <QCoro/QCoroFuture>

using namespace std::chrono_literals;

namespace {

using GateJson = nlohmann::ordered_json;

GateJson gateDbNameBody(const QString& dbName) {
    GateJson body = GateJson::object();
    body["db_name"] = dbName.toStdString();
    return body;
}

// Runs `work` on a file of its own connection on the worker pool; the
// failure it raised, if any.
template <typename Work>
QFuture<std::exception_ptr> gateFileWork(QString path, std::shared_ptr<const DbGateMessages> messages, Work work) {
    return CipherWork::run([path, messages, work]() -> std::exception_ptr {
        std::shared_ptr<SqliteDb> db;
        try {
            db = DbCipherService().openAuto(path, *messages);
            work(*db);
            db->dispose();
            return nullptr;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (db) {
                try {
                    db->dispose();
                } catch (...) {
                }
            }
            return failure;
        }
    });
}

std::shared_ptr<const DbGateMessages> gateMessagesOr(std::shared_ptr<const DbGateMessages> messages) {
    return messages ? std::move(messages) : std::make_shared<const DbGateMessages>();
}

}  // namespace

QCoro::Task<std::optional<DbGateCloud::SignIn>> DbGateCloud::_cloudAuth() {
    const std::optional<Settings> settings = co_await _readSettings();
    if (!settings) co_return std::nullopt;
    GateJson body = GateJson::object();
    body["email"] = settings->email.toStdString();
    body["password"] = settings->password.toStdString();
    const GateJson reply = co_await GateCloudRequests::postJson(
        CloudConnectionConfig::apiUri(settings->base, QStringLiteral("auth/login")),
        GateCloudRequests::keyHeader(settings->apiKey), body);
    const QString token = CloudSyncJson::textAt(reply, "token");
    if (token.isEmpty()) {
        const QString error = CloudSyncJson::textAt(reply, "error");
        throw AppException(error.isEmpty() ? QStringLiteral("Login failed") : error);
    }
    co_return SignIn{settings->base, settings->apiKey, token, settings->email.trimmed().toLower()};
}

// Download --------------------------------------------------------------

QCoro::Task<> DbGateCloud::downloadCloudDb(QString dbName, QString localName) {
    QPointer<DbGateCloud> self(this);
    if (m_downloadingNames.contains(dbName)) {
        if (m_host.dialogs) m_host.dialogs->showMessage(tr("This database is already downloading."));
        co_return;
    }
    m_downloadingNames.insert(dbName);
    m_cloudError.reset();
    _beginBusy();
    const TransferRun transfer = _beginTransfer(false, localName);
    const int transferId = transfer.id;
    PreferenceStore& prefs = *m_host.prefs;
    const QString folder = m_host.databasesFolder ? m_host.databasesFolder() : QString();
    std::optional<QString> failure;
    try {
        const std::optional<SignIn> auth = co_await _cloudAuth();
        if (!self) co_return;
        if (!auth) {
            failure = tr("Fill cloud settings.");
        } else {
            const CloudHttpPolicy policy = _dumpPolicy();
            CloudHttpRequest request = _dumpRequest(*auth, dbName);
            request.cancelGroups.append(transfer.cancel);
            request.downloadProgress = [self, transferId](qint64 done, qint64 total) {
                if (self) self->m_transfers->moved(transferId, done, total);
            };
            request.answerLate = [self, transferId] {
                if (self) self->m_transfers->markServerSlow(transferId);
            };
            // Shared with the worker that builds the file from it.
            std::shared_ptr<const CloudDump> dump;
            const CloudHttpClient client(policy);
            // The account's storage bounds what a dump of it may take, read
            // as the sync pass reads it.
            const qint64 cap = CloudDumpReader::sizeCapOf(prefs, auth->base, auth->email);
            try {
                dump = std::make_shared<const CloudDump>(
                    co_await CloudDumpReader::download(client, std::move(request), cap));
            } catch (const TimeoutException&) {
                throw AppException(CloudHttpClient::timeoutText());
            } catch (const CloudDumpTooLarge& e) {
                throw AppException(CloudDumpTooLarge::text(e.cap()));
            }
            const GateJson& validation = dump->member("validation");
            if (validation.is_object() && validation.contains("ok") && validation["ok"] == false) {
                const GateJson& errors = validation.contains("errors") ? validation["errors"] : GateJson();
                if (errors.is_array() && !errors.empty()) {
                    QStringList items;
                    for (const GateJson& item : errors) {
                        if (items.size() == 3) break;
                        items << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                   : QString::fromStdString(item.dump()));
                    }
                    throw AppException(CloudDumpDatabaseCreator::dumpValidationFailedText() +
                                       items.join(QStringLiteral("; ")));
                }
                throw AppException(tr("Validation failed"));
            }
            if (!dump->member("schema").is_null()) {
                CloudDumpDatabaseCreator::Link link;
                link.cloudDbName = dbName;
                const GateJson& seq = dump->member("server_seq");
                bool parsed = false;
                const qint64 serverSeq = CloudSyncJson::text(seq).trimmed().toLongLong(&parsed);
                if (parsed) link.serverSeq = serverSeq;
                const GateJson& uid = dump->member("cloud_instance_uid");
                if (!uid.is_null()) link.cloudInstanceUid = CloudSyncJson::text(uid);
                // The file is built on a worker; the catalogue entry is
                // written here once the file is in place.
                co_await CloudDumpDatabaseCreator(folder, prefs).createOffThread(localName, dump, link);
                if (self && m_host.reloadLocalList) co_await m_host.reloadLocalList();
                if (self) co_await loadCloudLinks();
            } else {
                const QString error = CloudSyncJson::textAt(dump->head(), "error");
                throw AppException(error.isEmpty() ? QStringLiteral("Dump failed") : error);
            }
        }
    } catch (...) {
        const QString text = GateCloudRequests::textForm(std::current_exception());
        if (self && m_transfers->cancelled(transferId)) {
            if (m_host.dialogs) m_host.dialogs->showMessage(tr("Download cancelled."));
        } else {
            failure = text;
        }
    }
    if (!self) co_return;
    if (failure) m_cloudError = failure;
    m_transfers->end(transferId);
    m_downloadingNames.remove(dbName);
    _endBusy();
    if (!failure) co_return;
    // The box runs an event loop in which the gate may go.
    const std::shared_ptr<DbGateDialogs> dialogs = m_host.dialogs;
    if (dialogs && dialogs->offerRetry(*failure) && self) co_await downloadCloudDb(dbName, localName);
}

// Upload ----------------------------------------------------------------

QCoro::Task<> DbGateCloud::uploadDbToCloud(DbEntry entry, bool createNew) {
    QPointer<DbGateCloud> self(this);
    const QString key = normalizePathKey(sanitizePath(entry.path()));
    if (m_uploadingPaths.contains(key)) {
        if (m_host.dialogs) m_host.dialogs->showMessage(tr("This database is already uploading."));
        co_return;
    }
    m_uploadingPaths.insert(key);
    m_cloudError.reset();
    _beginBusy();
    const TransferRun transfer = _beginTransfer(true, entry.name());
    const int transferId = transfer.id;
    bool retry = false;
    try {
        co_await _uploadSteps(entry, createNew, transfer);
        // A Cancel pressed after the body went out could not stop the
        // upload: the answer came, the database is in the cloud and linked.
        if (self && m_transfers->cancelled(transferId) && m_host.dialogs)
            m_host.dialogs->showMessage(tr("Cancel came too late: the database was already uploaded; linked."));
    } catch (...) {
        const QString text = GateCloudRequests::textForm(std::current_exception());
        if (self && m_transfers->cancelled(transferId)) {
            if (m_host.dialogs) m_host.dialogs->showMessage(tr("Upload cancelled."));
        } else if (self) {
            setCloudError(text);
            // The box runs an event loop in which the gate may go: the
            // dialogs stay for its length, and nothing of this object is
            // touched after it unless it is still there.
            if (const std::shared_ptr<DbGateDialogs> dialogs = m_host.dialogs) retry = dialogs->offerRetry(text);
        }
    }
    if (!self) co_return;
    m_transfers->end(transferId);
    m_uploadingPaths.remove(key);
    _endBusy();
    // A new copy was asked for: the retry looks for what the failed upload
    // may have made before it makes one.
    if (retry) co_await uploadDbToCloud(entry, createNew);
}

QCoro::Task<std::optional<CloudSchemaPublishResult>> DbGateCloud::_findUnconfirmedUpload(QString path,
                                                                                        std::shared_ptr<bool> later) {
    const std::optional<UnconfirmedCloudUploads::Upload> upload = UnconfirmedCloudUploads(*m_host.prefs).read(path);
    if (!upload) co_return std::nullopt;
    const std::optional<Settings> settings = co_await _readSettings();
    if (!settings) co_return std::nullopt;
    const QList<CloudDbInfo> list = co_await _fetchCloudList(*settings);
    QPointer<DbGateCloud> self(this);
    if (!self) co_return std::nullopt;
    // Only what this upload alone made decides: the file's identity in the
    // cloud copy's app_meta. A copy that carries none cannot tell.
    QList<CloudDbInfo> untold;
    for (const CloudDbInfo& candidate : UnconfirmedCloudUploads::candidates(*upload, list)) {
        const std::optional<QString> copyId = co_await _cloudCopyDbId(candidate.dbName);
        if (!self) co_return std::nullopt;
        if (!copyId) {
            untold.append(candidate);
            continue;
        }
        if (upload->localDbId && *copyId == upload->localDbId->trimmed())
            co_return UnconfirmedCloudUploads::resultFor(*upload, candidate);
    }
    if (untold.isEmpty() || !m_host.dialogs) co_return std::nullopt;
    QString title = QFileInfo(path).fileName();
    for (const DbEntry& entry : m_host.entries())
        if (normalizePathKey(sanitizePath(entry.path())) == normalizePathKey(path)) title = entry.name();
    const std::optional<int> chosen =
        m_host.dialogs->chooseUnconfirmedUpload(title, UnconfirmedCloudUploads::labels(untold, tr("cloud copy %1")));
    if (!chosen && later) *later = true;
    if (!chosen || *chosen < 0 || *chosen >= untold.size()) co_return std::nullopt;
    co_return UnconfirmedCloudUploads::resultFor(*upload, untold.at(*chosen));
}

CloudHttpRequest DbGateCloud::_dumpRequest(const SignIn& auth, const QString& dbName) {
    CloudHttpRequest request;
    request.url = CloudConnectionConfig::apiUri(auth.base, QStringLiteral("cloud/dump"));
    request.headers = GateCloudRequests::authHeaders(auth.apiKey, auth.token);
    request.body = QByteArray::fromStdString(gateDbNameBody(dbName).dump());
    return request;
}

CloudHttpPolicy DbGateCloud::_dumpPolicy() const {
    CloudHttpPolicy policy;
    // The body's limit counts silence only, so bytes that keep coming are
    // never cut off; a server that takes long to build a large dump is
    // waited for, the transfer row saying so.
    policy.limits = CloudHttpLimits{10s, 45s, 45s, 45s};
    policy.limits.slowAnswerWait = 15min;
    policy.maxBodyBytes = std::numeric_limits<qint64>::max();
    policy.clock = m_host.uploadClock;
    return policy;
}

QCoro::Task<std::optional<QString>> DbGateCloud::_cloudCopyDbId(QString dbName) {
    QPointer<DbGateCloud> self(this);
    const std::optional<SignIn> auth = co_await _cloudAuth();
    if (!self || !auth) co_return std::nullopt;
    CloudHttpRequest request = _dumpRequest(*auth, dbName);
    // Only a look: a server slow to answer it is not waited for.
    CloudHttpPolicy policy = _dumpPolicy();
    policy.limits.slowAnswerWait = 0ms;
    const CloudHttpClient client(policy);
    std::optional<QString> id;
    try {
        // Only app_meta is wanted: the request stops there, before the
        // record rows of what may be a large database.
        const CloudDump dump =
            co_await CloudDumpReader::downloadUntilMetaTable(client, std::move(request), QStringLiteral("app_meta"));
        dump.rows().forEach(CloudDumpRows::Section::meta,
                            [&id](const QString& table, const QStringList& columns, const SqlArgs& values) {
                                if (table != QLatin1String("app_meta")) return;
                                const qsizetype key = columns.indexOf(QStringLiteral("key"));
                                const qsizetype value = columns.indexOf(QStringLiteral("value"));
                                // The origin key as this app sends it; db_id from a
                                // peer that keeps the file's own key.
                                if (key < 0 || value < 0) return;
                                const QString name = values.at(size_t(key)).toText();
                                if (name != CloudDbSnapshot::kOriginDbIdKey &&
                                    (name != QLatin1String("db_id") || id))
                                    return;
                                const QString text = values.at(size_t(value)).toText().trimmed();
                                if (!text.isEmpty()) id = text;
                            });
    } catch (...) {
        // Unread: the copy cannot tell.
        qCInfo(lcApplication) << "cloud copy identity not read for" << dbName;
        co_return std::nullopt;
    }
    co_return id;
}

QCoro::Task<> DbGateCloud::_uploadSteps(DbEntry entry, bool createNew, TransferRun transfer) {
    QPointer<DbGateCloud> self(this);
    const QString path = sanitizePath(entry.path());
    // Outlives the page: what an upload made is kept even when the page
    // goes while it runs.
    PreferenceStore& prefs = *m_host.prefs;
    // A pending link of a file that was since deleted or replaced at this
    // path is not this file's: it is dropped, and its cloud name is no
    // target for this file.
    const std::optional<CloudSchemaPublishResult> unfinished = co_await _pendingLinkOfFile(path);
    if (!self) co_return;
    if (unfinished && unfinished->snapshotLogId) {
        co_await completeCloudPublication(entry, path, *unfinished);
        if (!self) co_return;
        if (!createNew) {
            co_await _reloadLinksAndList();
            co_return;
        }
    }

    std::optional<QString> target = co_await _uploadTarget(entry, path, unfinished);
    if (!self) co_return;
    const bool create = createNew || !target;
    if (create) target.reset();
    if (!m_host.credentials) throw AppException(LocalizedCloudSchemaPublishMessages().cloudSettingsRequired());
    const std::optional<QString> localDbId = co_await _uploadedFileIdentity(path);
    if (!self) co_return;

    // A new cloud database is made only once the account's list shows that
    // no earlier upload of this file, whose answer never came, made it
    // already; the names known now tell the one this upload makes.
    std::optional<QStringList> knownNames;
    if (create) {
        if (UnconfirmedCloudUploads(prefs).read(path)) {
            auto later = std::make_shared<bool>(false);
            const std::optional<CloudSchemaPublishResult> made = co_await _findUnconfirmedUpload(path, later);
            if (!self) co_return;
            if (made) {
                _keepUploadResult(prefs, path, *made);
                co_await _completeUpload(entry, path, *made);
                co_return;
            }
            // Left for now: nothing is made, and the question comes again
            // with the next upload.
            if (*later) {
                if (m_host.dialogs)
                    m_host.dialogs->showMessage(tr("Upload stopped: the earlier upload of this database may still "
                                                   "be in the cloud list."));
                co_return;
            }
        }
        knownNames = co_await _knownCloudNames();
        if (!self) co_return;
    }

    const std::optional<CloudSchemaPublishResult> published =
        co_await _publish(entry, path, target, create, transfer, knownNames, localDbId);
    if (!published) co_return;
    // Kept before the file is touched: a later upload or the next opening
    // finishes the link even when this page is gone.
    _keepUploadResult(prefs, path, *published);
    if (!self) co_return;
    co_await _completeUpload(entry, path, *published);
}

void DbGateCloud::_keepUploadResult(PreferenceStore& prefs, const QString& path,
                                    const CloudSchemaPublishResult& result) {
    PendingCloudLinks(prefs).save(path, result);
    UnconfirmedCloudUploads(prefs).clear(path);
}

QCoro::Task<> DbGateCloud::_completeUpload(DbEntry entry, QString path, CloudSchemaPublishResult result) {
    QPointer<DbGateCloud> self(this);
    co_await completeCloudPublication(entry, path, result);
    if (!self) co_return;
    co_await _reloadLinksAndList();
}

QCoro::Task<> DbGateCloud::_reloadLinksAndList() {
    QPointer<DbGateCloud> self(this);
    co_await loadCloudLinks();
    if (self) co_await loadCloudList();
}

QCoro::Task<std::optional<QString>> DbGateCloud::_uploadTarget(DbEntry entry, QString path,
                                                               std::optional<CloudSchemaPublishResult> unfinished) {
    QPointer<DbGateCloud> self(this);
    std::optional<QString> target;
    const auto take = [&target](const std::optional<QString>& candidate) {
        if (!target && candidate && !candidate->trimmed().isEmpty()) target = candidate->trimmed();
    };
    take(entry.cloudDbName());
    if (!target) {
        const std::optional<QString> fileName = co_await readCloudName(path);
        if (!self) co_return std::nullopt;
        take(fileName);
    }
    if (unfinished) take(unfinished->dbName);
    if (!target) {
        const QString key = normalizePathKey(path);
        for (auto it = m_cloudNameByPath.constBegin(); it != m_cloudNameByPath.constEnd(); ++it) {
            if (normalizePathKey(it.key()) == key) {
                take(it.value());
                break;
            }
        }
    }
    co_return target;
}

QCoro::Task<std::optional<QString>> DbGateCloud::_uploadedFileIdentity(QString path) {
    // The upload reads the file's identity, by which its link later finds
    // the same file; a file never opened here may not have one yet.
    auto localDbId = std::make_shared<std::optional<QString>>();
    QFuture<std::exception_ptr> identifying =
        gateFileWork(path, gateMessagesOr(m_host.messages), [localDbId](SqliteDb& db) {
            DbOpenWork::ensureDbIdentity(db);
            *localDbId = DbOpenWork::readDbId(*db.connection());
        });
    const std::exception_ptr unidentified = co_await identifying;
    if (unidentified) std::rethrow_exception(unidentified);
    co_return *localDbId;
}

QCoro::Task<std::optional<QStringList>> DbGateCloud::_knownCloudNames() {
    QPointer<DbGateCloud> self(this);
    const std::optional<Settings> settings = co_await _readSettings();
    if (!self || !settings) co_return std::nullopt;
    const QList<CloudDbInfo> list = co_await _fetchCloudList(*settings);
    QStringList names;
    for (const CloudDbInfo& info : list) names << info.dbName;
    co_return names;
}

QCoro::Task<std::optional<CloudSchemaPublishResult>> DbGateCloud::_publish(DbEntry entry, QString path,
                                                                           std::optional<QString> target, bool create,
                                                                           TransferRun transfer,
                                                                           std::optional<QStringList> knownNames,
                                                                           std::optional<QString> localDbId) {
    QPointer<DbGateCloud> self(this);
    PreferenceStore& prefs = *m_host.prefs;
    const int transferId = transfer.id;
    CloudTransferWatch watch;
    watch.cancel = transfer.cancel;
    watch.progress = [self, transferId](qint64 done, qint64 total) {
        if (self) self->m_transfers->moved(transferId, done, total);
    };
    watch.answerLate = [self, transferId] {
        if (self) self->m_transfers->markServerSlow(transferId);
    };
    if (knownNames) {
        // From the moment the body goes out until an answer comes, the
        // upload is kept as unconfirmed: the server may make the database
        // without the answer reaching here.
        const QString display = entry.name();
        const QStringList known = *knownNames;
        watch.sending = [&prefs, path, known, display, localDbId](qint64 maxSyncLogId) {
            UnconfirmedCloudUploads(prefs).save(path, {known, display, maxSyncLogId, localDbId});
        };
        watch.answered = [&prefs, path] { UnconfirmedCloudUploads(prefs).clear(path); };
    }
    CloudSchemaPublishService service(prefs, *m_host.credentials,
                                      m_host.uploadLimits.value_or(CloudSchemaPublishService::defaultLimits()),
                                      m_host.uploadClock);
    std::exception_ptr failure;
    try {
        co_return co_await service.publishDbStructure(target, create, path, entry.name(),
                                                      std::make_shared<const LocalizedCloudSchemaPublishMessages>(),
                                                      false, std::move(watch));
    } catch (...) {
        failure = std::current_exception();
    }
    // Sent without an answer: the server may have made the database all the
    // same, and the list tells.
    if (!create || !self || !UnconfirmedCloudUploads(prefs).read(path)) std::rethrow_exception(failure);
    std::optional<CloudSchemaPublishResult> made;
    try {
        made = co_await _findUnconfirmedUpload(path);
    } catch (...) {
    }
    if (!self) co_return std::nullopt;
    if (!made)
        throw AppException(GateCloudRequests::friendlyGateCloudError(failure) + QStringLiteral("\n\n") +
                           tr("The server may still finish this upload. The next upload of this database first "
                              "looks for it in the cloud list and creates no second copy."));
    co_return made;
}

QCoro::Task<> DbGateCloud::completeCloudPublication(DbEntry entry, QString path, CloudSchemaPublishResult result) {
    QPointer<DbGateCloud> self(this);
    // Outlives the page.
    const PendingCloudLinks pending(*m_host.prefs);
    bool linked = false;
    try {
        const std::shared_ptr<const DbGateMessages> messages = gateMessagesOr(m_host.messages);
        const QString title = entry.name();
        QFuture<void> titling = CipherWork::run([path, title, messages] { DbFileWork::writeTitle(path, title, *messages); });
        co_await titling;
        linked = co_await _writeCloudLink(path, result);
        if (linked) {
            if (!self) throw AppException(QStringLiteral("The page was closed"));
            updateCachedCloudLink(path, result.dbName, std::optional<std::optional<QString>>(result.cloudInstanceUid),
                                  entry.name());
            pending.clear(path);
            m_cloudNameByPath.insert(sanitizePath(path), result.dbName);
            emit changed();
        }
    } catch (...) {
        const QString text = GateCloudRequests::textForm(std::current_exception());
        throw AppException(tr("Cloud DB was created/updated (") + result.dbName +
                           tr("), but local link was not written: ") + text +
                           tr(". Repeat upload to continue linking without creating a new DB."));
    }
    if (!linked) {
        // The file at the path is another database now: the link is not
        // its own and no later upload or opening may write it.
        pending.clear(path);
        throw AppException(tr("Cloud DB was created/updated (") + result.dbName +
                           tr("), but the local file is no longer the one that was uploaded: the link was not "
                              "written."));
    }
}

QCoro::Task<bool> DbGateCloud::_writeCloudLink(QString path, CloudSchemaPublishResult result) {
    auto written = std::make_shared<std::atomic_bool>(false);
    // The future is made before the co_await: a lambda temporary inside a
    // co_await expression is destroyed twice by some compilers.
    QFuture<std::exception_ptr> writing =
        gateFileWork(path, gateMessagesOr(m_host.messages),
                     [result, written](SqliteDb& db) { *written = CloudLocalBinding::writePublishedLink(db, result); });
    const std::exception_ptr failure = co_await writing;
    if (failure) std::rethrow_exception(failure);
    co_return written->load();
}

QCoro::Task<> DbGateCloud::migrateEarlierPendingLinks() {
    QPointer<DbGateCloud> self(this);
    const PendingCloudLinks pending(*m_host.prefs);
    const QMap<QString, CloudSchemaPublishResult> links = pending.load();
    for (auto it = links.begin(); it != links.end(); ++it) {
        if (it->localDbId) continue;
        const QString path = it.key();
        CloudSchemaPublishResult link = *it;
        if (!link.awaitsConfirmation) {
            // Identified once: the file at the link's place is taken as the
            // uploaded one when it has an identity and no other cloud link.
            auto identity = std::make_shared<std::optional<QString>>();
            std::exception_ptr failure;
            if (QFileInfo(path).isFile()) {
                QFuture<std::exception_ptr> reading =
                    gateFileWork(path, gateMessagesOr(m_host.messages), [identity, link](SqliteDb& db) {
                        const std::optional<QString> id = DbOpenWork::readDbId(*db.connection());
                        const QString name =
                            CloudLinkReader::readNameFromOpenDb(db).value_or(QString()).trimmed();
                        if (id && (name.isEmpty() || name == link.dbName.trimmed())) *identity = *id;
                    });
                failure = co_await reading;
                if (!self) co_return;
            }
            if (!failure && *identity) {
                link.localDbId = **identity;
            } else {
                link.awaitsConfirmation = true;
                qCInfo(lcApplication) << "earlier pending cloud link kept for confirmation:" << path;
            }
            // Saved only when the stored link is still the one read.
            if (pending.readPublication(path).has_value() && !pending.readPublication(path)->localDbId)
                pending.save(path, link);
        }
        if (!link.awaitsConfirmation || !m_host.dialogs || m_earlierLinksAsked.contains(path)) continue;
        m_earlierLinksAsked.insert(path);
        QString title = QFileInfo(path).fileName();
        for (const DbEntry& entry : m_host.entries())
            if (normalizePathKey(sanitizePath(entry.path())) == path) title = entry.name();
        switch (m_host.dialogs->confirmEarlierCloudLink(title, link.dbName)) {
        case DbGateDialogs::EarlierLinkChoice::later:
            break;
        case DbGateDialogs::EarlierLinkChoice::discard:
            pending.clear(path);
            break;
        case DbGateDialogs::EarlierLinkChoice::link: {
            // The user vouches for the file: the link is bound to its
            // identity (made now when it has none) and written.
            if (!QFileInfo(path).isFile()) break;
            auto identity = std::make_shared<QString>();
            QFuture<std::exception_ptr> binding =
                gateFileWork(path, gateMessagesOr(m_host.messages), [identity](SqliteDb& db) {
                    DbOpenWork::ensureDbIdentity(db);
                    *identity = DbOpenWork::readDbId(*db.connection()).value_or(QString());
                });
            const std::exception_ptr failure = co_await binding;
            if (!self) co_return;
            if (failure || identity->isEmpty()) break;
            link.localDbId = *identity;
            link.awaitsConfirmation = false;
            pending.save(path, link);
            if (co_await _writeCloudLink(path, link)) {
                if (!self) co_return;
                updateCachedCloudLink(path, link.dbName,
                                      std::optional<std::optional<QString>>(link.cloudInstanceUid));
                pending.clear(path);
            }
            if (!self) co_return;
            break;
        }
        }
    }
}

QCoro::Task<std::optional<CloudSchemaPublishResult>> DbGateCloud::_pendingLinkOfFile(QString path) {
    const PendingCloudLinks pending(*m_host.prefs);
    const std::optional<CloudSchemaPublishResult> link = pending.readPublication(path);
    if (!link) co_return std::nullopt;
    // A link of the earlier form waits for the user's confirmation; it is
    // neither this upload's to finish nor to drop.
    if (!link->localDbId) co_return std::nullopt;
    auto same = std::make_shared<std::atomic_bool>(false);
    QFuture<std::exception_ptr> checking =
        gateFileWork(path, gateMessagesOr(m_host.messages),
                     [link, same](SqliteDb& db) { *same = CloudLocalBinding::isPublishedFile(db, *link); });
    const std::exception_ptr failure = co_await checking;
    // A file that does not open is not proven another: its link waits.
    if (failure) co_return link;
    if (same->load()) co_return link;
    pending.clear(path);
    co_return std::nullopt;
}

// Rename and delete -----------------------------------------------------

QCoro::Task<> DbGateCloud::renameCloudDb(QString dbName, QString displayName) {
    const std::optional<SignIn> auth = co_await _cloudAuth();
    if (!auth) co_return;
    GateJson body = gateDbNameBody(dbName);
    body["display_name"] = displayName.toStdString();
    const GateJson reply = co_await GateCloudRequests::postJson(
        CloudConnectionConfig::apiUri(auth->base, QStringLiteral("cloud/rename")),
        GateCloudRequests::authHeaders(auth->apiKey, auth->token), body);
    if (GateCloudRequests::ok(reply)) co_return;
    const QString error = CloudSyncJson::textAt(reply, "error");
    throw AppException(error.isEmpty() ? QStringLiteral("Cloud rename failed") : error);
}

QCoro::Task<> DbGateCloud::deleteCloudDb(QString dbName, std::optional<DbEntry> unlinkLocal) {
    QPointer<DbGateCloud> self(this);
    m_cloudError.reset();
    _beginBusy();
    std::optional<QString> failure;
    try {
        const std::optional<SignIn> auth = co_await _cloudAuth();
        if (!self) co_return;
        if (!auth) {
            failure = tr("Fill cloud settings.");
        } else {
            const GateJson reply = co_await GateCloudRequests::postJson(
                CloudConnectionConfig::apiUri(auth->base, QStringLiteral("cloud/delete")),
                GateCloudRequests::authHeaders(auth->apiKey, auth->token), gateDbNameBody(dbName));
            if (!self) co_return;
            if (GateCloudRequests::ok(reply)) {
                if (unlinkLocal) {
                    co_await unlinkCloudFromLocal(unlinkLocal->path());
                    if (self && m_host.dialogs)
                        m_host.dialogs->showMessage(tr("Cloud DB deleted. Local \"") + unlinkLocal->name() +
                                                    tr("\" was unlinked from cloud."));
                }
                if (self) co_await loadCloudLinks();
                if (self) co_await loadCloudList();
            } else {
                const std::optional<qint64> status = GateCloudRequests::status(reply);
                const QString error = CloudSyncJson::textAt(reply, "error");
                if (unlinkLocal && (status == 404 || error.toLower().contains(QLatin1String("cloud db not found")))) {
                    // Already gone from the cloud: the local file is unlinked all the same.
                    co_await unlinkCloudFromLocal(unlinkLocal->path());
                    if (self) co_await loadCloudLinks();
                    if (self) co_await loadCloudList();
                } else {
                    throw AppException(error.isEmpty() ? QStringLiteral("Delete failed") : error);
                }
            }
        }
    } catch (...) {
        failure = GateCloudRequests::textForm(std::current_exception());
    }
    if (!self) co_return;
    if (failure) m_cloudError = failure;
    _endBusy();
    if (failure) _tellFailure(*failure);
}

void DbGateCloud::_tellFailure(const QString& text) {
    // The error mark alone is cleared by the next list refresh, seconds
    // later: an operation the user started says why it failed in the
    // "Cloud error" box. The box runs an event loop in which the gate may
    // go, so nothing of this object is used from here on.
    if (const std::shared_ptr<DbGateDialogs> dialogs = m_host.dialogs) dialogs->showCloudError(text);
}

// Unlink ----------------------------------------------------------------

QCoro::Task<> DbGateCloud::confirmAndUnlinkCloud(std::optional<DbEntry> entry, std::optional<QString> cloudName) {
    QPointer<DbGateCloud> self(this);
    if (!entry || !cloudName || !m_host.dialogs) co_return;
    const qint64 count = co_await readPendingCloudCount(entry->path());
    if (!self) co_return;
    const std::shared_ptr<DbGateDialogs> dialogs = m_host.dialogs;
    if (!dialogs->confirmUnlinkCloud(*cloudName, count) || !self) co_return;
    const bool unlinked = co_await unlinkCloudFromLocal(entry->path());
    if (!self) co_return;
    if (!unlinked) {
        if (m_host.setPageError) m_host.setPageError(LocalizedCloudSchemaPublishMessages().unknownCloudError());
        co_return;
    }
    co_await loadCloudLinks();
    if (self) co_await loadCloudList();
    if (self && m_host.dialogs) m_host.dialogs->showMessage(tr("DB unlinked from cloud. It is now a local database."));
}

void DbGateCloud::_disableSyncOfOpenFile(const QString& path) {
    if (!m_host.sessions) return;
    const std::shared_ptr<const DbSession> session = m_host.sessions->value();
    if (!session || normalizePathKey(session->path()) != normalizePathKey(sanitizePath(path))) return;
    // Off before the keys go, or the next pass writes its state keys into
    // the unlinked file again.
    session->cloudSync()->coordinator().setEnabled(false);
}

QCoro::Task<bool> DbGateCloud::unlinkCloudFromLocal(QString path) {
    QPointer<DbGateCloud> self(this);
    const QString file = sanitizePath(path);
    try {
        _disableSyncOfOpenFile(file);
        const QStringList& keys = CloudLocalBinding::linkKeys();
        QFuture<std::exception_ptr> deleting = gateFileWork(file, gateMessagesOr(m_host.messages), [keys](SqliteDb& db) {
            QStringList marks;
            SqlArgs args;
            for (const QString& key : keys) {
                marks << QStringLiteral("?");
                args.emplace_back(key);
            }
            db.connection()->execute(
                QStringLiteral("DELETE FROM app_meta WHERE key IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                args);
        });
        const std::exception_ptr failure = co_await deleting;
        if (failure || !self) co_return false;
        updateCachedCloudLink(file, std::nullopt);
        PendingCloudLinks(*m_host.prefs).clear(file);
        m_cloudUidByPath.remove(file);
        emit changed();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> DbGateCloud::clearCloudBinding(QString path) {
    QFuture<std::exception_ptr> detaching = gateFileWork(sanitizePath(path), gateMessagesOr(m_host.messages),
                                                         [](SqliteDb& db) { CloudLocalBinding::detach(db); });
    const std::exception_ptr failure = co_await detaching;
    if (failure) std::rethrow_exception(failure);
}
