/*
 * Uploads a local database, or just its structure, to the cloud and reports what the server
 * confirmed. A publish signs in, opens and measures a snapshot on a worker thread, obtains a
 * device id and then streams one request body, bracketed by maintenance calls when an existing
 * cloud database is the target. The linked variant first reads the target's name from the file.
 * Coroutines take their parameters by value so that these outlive each suspension, and worker
 * failures travel back as exception pointers to be rethrown by the awaiting side.
 */
#include "application/cloud/cloud_schema_publish_service.h"

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_snapshot_body_device.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/credential_store.h"
#include "application/cloud/meta_consistency_check.h"
#include "application/security/db_cipher_service.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// A snapshot opened and counted on a worker thread, or why it could not be.
struct PublishSnapshotOpening {
    // Null when the opening failed: the worker drops a snapshot whose counting threw before it
    // hands back the failure.
    std::shared_ptr<CloudDbSnapshot> snapshot;
    std::exception_ptr failure;
};

// The cloud name a file is linked to, read on a worker thread.
struct PublishLinkedName {
    // Trimmed; empty when the file has no app_meta table, no cloud_db_name row or a blank value
    // there.
    QString name;
    std::exception_ptr failure;
};

// The text form of a JSON member written into the body tail.
QByteArray publishMember(const char* key, const Json& value) {
    // Each member starts with a comma because it follows members already in the body: key
    // device_id with value 7 gives ,"device_id":7. The value is escaped by dump() but the key is
    // not, so keys must be plain literals.
    return QByteArrayLiteral(",\"") + key + QByteArrayLiteral("\":") + QByteArray::fromStdString(value.dump());
}

QList<QPair<QByteArray, QByteArray>> publishKeyHeader(const QString& apiKey) {
    return {{"X-API-KEY", apiKey.toUtf8()}};
}

Json publishLoginBody(const QString& email, const QString& pass) {
    // The member name "password" is also what _postJson looks for to mark the request as carrying
    // one.
    return Json{{"email", email.toStdString()}, {"password", pass.toStdString()}};
}

Json publishTouchBody(qint64 deviceId, const QString& installId) {
    return Json{{"device_id", deviceId}, {"install_id", installId.toStdString()}};
}

Json publishRegisterBody(const QString& installId) { return Json{{"install_id", installId.toStdString()}}; }

Json publishMaintenanceBody(const QString& dbName, bool enabled, qint64 deviceId, const QString& note) {
    return Json{{"db_name", dbName.toStdString()},
                {"enabled", enabled},
                {"device_id", deviceId},
                {"note", note.toStdString()}};
}

}  // namespace

CloudHttpLimits CloudSchemaPublishService::defaultLimits() {
    CloudHttpLimits limits{10s, 20s, 20s, 20s};
    limits.responseHeadPerMiB = 2s;
    // A server still working on a database it got whole answers late; the
    // upload waits for that answer while the user lets it (Cancel).
    limits.slowAnswerWait = 15min;
    return limits;
}

CloudHttpLimits CloudSchemaPublishService::structureLimits() {
    // Compared with defaultLimits(), the third limit is 30 minutes instead of 20 seconds and the
    // fourth 60 seconds instead of 20; the per-MiB and slow-answer settings are left as the type
    // has them.
    CloudHttpLimits limits{10s, 20s, 30min, 60s};
    return limits;
}

CloudSchemaPublishService::CloudSchemaPublishService(PreferenceStore& prefs, CredentialStore& credentials,
                                                     CloudHttpLimits limits, TimerClock* clock)
    : m_prefs(prefs),
      m_credentials(credentials),
      m_client(CloudHttpPolicy{limits, false, CloudHttpPolicy::kDefaultMaxBodyBytes, clock}) {}

// Goes from the most specific sign to the least: the error code, the list of validation errors,
// known error texts, then the server's own text, and a general message when there is none. Known
// texts are compared in lower case, but an unknown one is returned in its original case.
QString CloudSchemaPublishService::friendlyCloudError(const CloudSchemaPublishMessages& messages,
                                                      const std::optional<Json>& reply, const QString& stage) {
    // No reply is treated as an empty object, which falls through every test to
    // unknownCloudError().
    const Json map = reply ? *reply : Json::object();
    const std::optional<qint64> status = CloudSyncJson::integerAt(map, "status");
    const QString code = CloudSyncJson::textAt(map, "code").trimmed().toLower();
    const QString error = CloudSyncJson::textAt(map, "error").trimmed();
    const QString lowered = error.toLower();

    if (code == QLatin1String("cloud_storage_limit_reached")) return messages.storageLimit();
    // `map` is const, and nlohmann's const operator[] requires the key to exist, so contains() has
    // to be tested first.
    if (map.is_object() && map.contains("validation_errors") && map["validation_errors"].is_array() &&
        !map["validation_errors"].empty()) {
        QStringList items;
        // Entries that are not text are shown as JSON: ["a",{"f":1}] becomes a; {"f":1}.
        for (const Json& item : map["validation_errors"])
            items << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                       : QString::fromStdString(item.dump()));
        return messages.uploadValidationFailed(items.join(QStringLiteral("; ")));
    }
    if (lowered == QLatin1String("invalid credentials")) return messages.invalidCredentials();
    // A bare 401 means wrong credentials only at the login stage; elsewhere it says nothing by
    // itself and the error text decides.
    if (status == 401 && stage == QLatin1String("login")) return messages.invalidCredentials();
    if (lowered == QLatin1String("email and password required")) return messages.emailPasswordRequired();
    // The ping sends the API key and no token, so a refusal at that stage points to the key.
    if (lowered == QLatin1String("unauthorized"))
        return stage == QLatin1String("ping") ? messages.invalidApiKey() : messages.authSettings();
    if (lowered == QLatin1String("missing token") || lowered == QLatin1String("invalid token"))
        return messages.authRetry();
    return error.isEmpty() ? messages.unknownCloudError() : error;
}

QList<QPair<QByteArray, QByteArray>> CloudSchemaPublishService::_headers(const SignIn& auth) {
    // Calls made after the login carry both the key and the token; the ping and the login carry
    // the key alone.
    return {{"X-API-KEY", auth.apiKey.toUtf8()}, {"Authorization", "Bearer " + auth.token.toUtf8()}};
}

// Gives a map for every HTTP status, so an error status does not throw here: callers judge the
// reply by its members, such as `ok`. A body that is not valid UTF-8 still raises a
// FormatException.
QCoro::Task<Json> CloudSchemaPublishService::_send(CloudHttpRequest request, Messages messages) {
    CloudHttpReply reply;
    try {
        reply = co_await m_client.send(std::move(request));
    } catch (const TimeoutException& e) {
        // The connect limit is a connection failure and passes on as it is;
        // a later step over its limit is the server not answering in time.
        if (e.message().startsWith(QLatin1String("Connection timeout"))) throw;
        throw AppException(messages->serverTimeout());
    }
    co_return cloudReplyMap(reply.status, reply.body);
}

QCoro::Task<Json> CloudSchemaPublishService::_postJson(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                       Json body, Messages messages) {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    // Taken from the body itself, so no caller has to remember to set it; of the bodies built here
    // only the login's has this member.
    request.carriesPassword = body.is_object() && body.contains("password");
    request.body = QByteArray::fromStdString(body.dump());
    co_return co_await _send(std::move(request), std::move(messages));
}

// Signs in with two requests: the ping tries the API key, then the login trades e-mail and
// password for a token. A missing setting gives none before anything is sent, while a refusal by
// the server throws with a text for the user.
QCoro::Task<std::optional<CloudSchemaPublishService::SignIn>> CloudSchemaPublishService::_cloudAuth(
    Messages messages) {
    const QString url = normalizeCloudApiUrl(m_prefs.getString(QStringLiteral("cloud_api_url")));
    const QString apiKey = (co_await m_credentials.read(CredentialStore::kCloudApiKey)).value_or(QString()).trimmed();
    const QString email = m_prefs.getString(QStringLiteral("cloud_email")).value_or(QString()).trimmed();
    // Not trimmed, unlike the other settings: spaces at either end may belong to the password.
    const QString pass = (co_await m_credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    if (url.isEmpty() || apiKey.isEmpty() || email.isEmpty() || pass.isEmpty()) co_return std::nullopt;

    const QString base = CloudConnectionConfig::normalizeBaseUrl(url);
    const QList<QPair<QByteArray, QByteArray>> keyOnly = publishKeyHeader(apiKey);
    const Json ping =
        co_await _postJson(CloudConnectionConfig::apiUri(base, QStringLiteral("ping")), keyOnly, Json::object(), messages);
    // Checked before the login goes out, so a rejected key is reported as such and the password is
    // not sent.
    if (!CloudSyncJson::flagAt(ping, "ok"))
        throw AppException(friendlyCloudError(*messages, ping, QStringLiteral("ping")));

    const Json login = co_await _postJson(CloudConnectionConfig::apiUri(base, QStringLiteral("auth/login")), keyOnly,
                                          publishLoginBody(email, pass),
                                          messages);
    // The login is judged by its token, not by `ok`: a reply without one is a failure whatever
    // else it says.
    const QString token = CloudSyncJson::textAt(login, "token").trimmed();
    if (token.isEmpty()) throw AppException(friendlyCloudError(*messages, login, QStringLiteral("login")));
    SignIn signIn;
    signIn.base = base;
    signIn.apiKey = apiKey;
    signIn.token = token;
    co_return signIn;
}

// The reply is not looked at, so a refusal by the server passes unnoticed; a request that fails or
// a reply that cannot be read still throws, and the caller swallows that.
QCoro::Task<> CloudSchemaPublishService::_touchServerDevice(SignIn auth, Messages messages, qint64 deviceId) {
    const QString installId = CloudDeviceIdentity(m_prefs).ensureInstallId();
    co_await _postJson(CloudConnectionConfig::apiUri(auth.base, QStringLiteral("cloud/device_touch")), _headers(auth),
                       publishTouchBody(deviceId, installId), std::move(messages));
}

// Uses the stored id when there is one and otherwise registers this installation. Registration
// failures do throw, unlike those of the touch, because without an id there is nothing to publish
// with.
QCoro::Task<std::optional<qint64>> CloudSchemaPublishService::_ensureServerDeviceId(SignIn auth, Messages messages) {
    CloudDeviceIdentity identity(m_prefs);
    if (const std::optional<qint64> stored = identity.loadServerDeviceId()) {
        // Whatever the touch answers, the stored id is used; its failures
        // never stop a publish.
        try {
            co_await _touchServerDevice(auth, messages, *stored);
        } catch (...) {
        }
        co_return stored;
    }
    const QString installId = identity.ensureInstallId();
    const Json reply =
        co_await _postJson(CloudConnectionConfig::apiUri(auth.base, QStringLiteral("cloud/device_register")),
                           _headers(auth), publishRegisterBody(installId), messages);
    const std::optional<qint64> id = CloudSyncJson::integerAt(reply, "device_id");
    // A missing, zero or negative id is never saved, so the next publish registers again; the
    // caller turns the none into its own error.
    if (!id || *id <= 0) co_return std::nullopt;
    identity.saveServerDeviceId(*id);
    co_return id;
}

// Throws unless the server answers `ok`. When switching on, that stops the publish before the
// upload; when switching off, the caller ignores it.
QCoro::Task<> CloudSchemaPublishService::_setMaintenance(SignIn auth, QString dbName, qint64 deviceId, bool enabled,
                                                         Messages messages, QString note) {
    const Json reply = co_await _postJson(
        CloudConnectionConfig::apiUri(auth.base, QStringLiteral("cloud/maintenance")), _headers(auth),
        publishMaintenanceBody(dbName, enabled, deviceId, note),
        messages);
    if (!CloudSyncJson::flagAt(reply, "ok"))
        throw AppException(friendlyCloudError(*messages, reply, QStringLiteral("maintenance")));
}

// Checks run in this order: sign-in, snapshot, device id, target. All of them come before
// maintenance is switched on, so a failure there leaves nothing to release on the server. A
// non-blank `dbName` outweighs `createNew`, and with neither the publish is refused.
QCoro::Task<CloudSchemaPublishResult> CloudSchemaPublishService::publishDbStructure(
    std::optional<QString> dbName, bool createNew, QString dbPath, std::optional<QString> displayName,
    Messages messages, bool structureOnly, CloudTransferWatch watch) {
    const std::optional<SignIn> auth = co_await _cloudAuth(messages);
    if (!auth) throw AppException(messages->cloudSettingsRequired());

    // The snapshot's read transaction lasts until the bootstrap has gone
    // out; its sections are counted now, so the body's length is known.
    // Opening derives the file's key and counting reads every row: both run
    // on a worker thread, so a large database never holds up the window.
    CloudDbSnapshot::Options options;
    options.structureOnly = structureOnly;
    // The work's future is named before it is awaited: a temporary in the
    // arguments of an awaited call would be destroyed twice by the compiler
    // in use.
    const QFuture<PublishSnapshotOpening> openingWork = CipherWork::run([dbPath, messages, options] {
        // Exceptions are caught inside the worker and carried in the result, so the original one
        // can be rethrown after the await.
        PublishSnapshotOpening opened;
        try {
            opened.snapshot = CloudDbSnapshot::open(dbPath, *messages, options);
            opened.snapshot->sectionsLength();
        } catch (...) {
            opened.snapshot.reset();
            opened.failure = std::current_exception();
        }
        return opened;
    });
    const PublishSnapshotOpening opening = co_await openingWork;
    if (opening.failure) std::rethrow_exception(opening.failure);
    std::shared_ptr<CloudDbSnapshot> snapshot = opening.snapshot;

    // The end of the JSON object that the snapshot's head begins. For device 7 and target sales
    // without a display name it is ,"device_id":7,"db_name":"sales"} in full.
    QByteArray tail;
    const QString display = displayName.value_or(QString()).trimmed();
    if (!display.isEmpty()) tail += publishMember("display_name", display.toStdString());
    const QString target = dbName.value_or(QString()).trimmed();

    const std::optional<qint64> deviceId = co_await _ensureServerDeviceId(*auth, messages);
    if (!deviceId || *deviceId <= 0) throw AppException(messages->deviceIdAcquireFailed());
    tail += publishMember("device_id", *deviceId);
    if (!target.isEmpty()) {
        tail += publishMember("db_name", target.toStdString());
    } else if (!createNew) {
        throw AppException(messages->targetCloudDbMissing());
    } else {
        tail += publishMember("create_new", true);
    }
    tail += '}';

    // Maintenance is set by database name, and a database still to be created has none, so only an
    // existing target is bracketed.
    const bool bracket = !target.isEmpty();
    // Named before the call: a temporary in the arguments of an awaited
    // call would be destroyed twice by the compiler in use.
    const QString note = structureOnly ? messages->maintenanceStructureUpdate() : messages->maintenanceDbUpload();
    // Stands outside the try below: when switching on fails, the publish ends here, with no upload
    // and no call to switch off.
    if (bracket) co_await _setMaintenance(*auth, target, *deviceId, true, messages, note);

    CloudSchemaPublishResult result;
    // Holds the failure until maintenance has been released. The release has to be awaited, and
    // C++ does not allow co_await inside a catch handler, so the handler can only store the
    // exception.
    std::exception_ptr failure;
    try {
        // The device reads over the snapshot's connection and is released by
        // whoever lets it go last (the transport's request among them): it
        // keeps the snapshot alive until it is gone itself.
        std::shared_ptr<CloudSnapshotBodyDevice> body(
            new CloudSnapshotBodyDevice(*snapshot, snapshot->head(), tail),
            [keep = snapshot](CloudSnapshotBodyDevice* device) { delete device; });
        CloudHttpRequest request;
        request.url = CloudConnectionConfig::apiUri(auth->base, QStringLiteral("cloud/bootstrap"));
        request.headers = _headers(*auth);
        request.bodyDeviceSize = body->totalLength();
        request.bodyDevice = body;
        request.uploadProgress = watch.progress;
        request.answerLate = watch.answerLate;
        if (watch.cancel) request.cancelGroups.append(watch.cancel);
        // Called before the request goes out, with the highest change-log id in the snapshot.
        if (watch.sending) watch.sending(snapshot->maxSyncLogId());
        std::optional<Json> reply;
        std::exception_ptr sendFailure;
        try {
            reply = co_await _send(std::move(request), messages);
            // Called once a reply has been read, before `ok` is checked, so it also runs for an
            // upload the server refused; it does not run when sending failed.
            if (watch.answered) watch.answered();
        } catch (...) {
            sendFailure = std::current_exception();
        }
        // A database read that failed while the body went out is the cause
        // of whatever the request did.
        const QString bodyFailure = body->failure();
        // The body's writing thread reads over the snapshot's connection: it
        // ends before the snapshot does.
        body.reset();
        if (!bodyFailure.isEmpty()) throw AppException(bodyFailure);
        if (sendFailure) std::rethrow_exception(sendFailure);
        // Both values come from the snapshot, so they are copied out before it is let go.
        const qint64 maxSyncLogId = snapshot->maxSyncLogId();
        const std::optional<QString> localDbId = snapshot->localDbId();
        snapshot.reset();

        // `reply` holds a value from here on, because a failed send has been rethrown above.
        if (!CloudSyncJson::flagAt(*reply, "ok"))
            throw AppException(friendlyCloudError(*messages, reply, QStringLiteral("bootstrap")));
        // A reply without db_name falls back to the requested name, but one that has it blank is
        // an error. For a new database the fallback is empty, so there the server must name it.
        const bool named = reply->is_object() && reply->contains("db_name");
        const QString confirmed = named ? CloudSyncJson::textAt(*reply, "db_name").trimmed() : target;
        if (confirmed.isEmpty()) throw AppException(QStringLiteral("Cloud db_name missing"));
        result.dbName = confirmed;
        const QString uid = CloudSyncJson::textAt(*reply, "cloud_instance_uid").trimmed();
        if (!uid.isEmpty()) result.cloudInstanceUid = uid;
        result.newInstance = target.isEmpty();
        result.schemaVersion = CloudSyncJson::integerAt(*reply, "schema_version");
        // With a highest id of 120, a full upload to a new database gives 120; a structure-only
        // upload or an existing target leaves it unset.
        if (result.newInstance && !structureOnly) result.snapshotLogId = maxSyncLogId;
        result.localDbId = localDbId;
    } catch (...) {
        failure = std::current_exception();
    }
    // Does nothing after a successful upload; after an early failure it drops the snapshot before
    // the release call is awaited.
    snapshot.reset();

    // Reached after success and failure alike, because the block above stores its exception
    // instead of letting it escape.
    if (bracket) {
        try {
            co_await _setMaintenance(*auth, target, *deviceId, false, messages, QString());
        } catch (...) {
            // Releasing is best effort: the publish's own outcome stands.
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Publishes the structure of a file to the cloud database named in its own app_meta. The name is
// read over a connection that is disposed before the publish opens its snapshot of the same file.
QCoro::Task<CloudSchemaPublishResult> CloudSchemaPublishService::publishLinkedDbStructure(
    QString dbPath, std::optional<QString> displayName, Messages messages) {
    // Opening derives the file's key: on a worker thread.
    const QFuture<PublishLinkedName> linkedWork = CipherWork::run([dbPath] {
        PublishLinkedName read;
        try {
            const std::shared_ptr<SqliteDb> db = DbCipherService().openAuto(dbPath);
            try {
                // A file without app_meta has no link either.
                if (MetaConsistencyCheck::tableExists(*db->connection(), QStringLiteral("app_meta"))) {
                    const SqlRows rows = db->connection()->query(
                        QStringLiteral("SELECT value FROM app_meta WHERE key='cloud_db_name' LIMIT 1;"));
                    if (!rows.empty()) read.name = rows.front().value(QStringLiteral("value")).toText().trimmed();
                }
            } catch (...) {
                // Disposed on this path as well as the normal one, so a failing query leaves no
                // connection open on the file.
                db->dispose();
                throw;
            }
            db->dispose();
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    });
    const PublishLinkedName linked = co_await linkedWork;
    if (linked.failure) std::rethrow_exception(linked.failure);
    const QString name = linked.name;
    // Covers every way of having no link, since each of them leaves the name empty.
    if (name.isEmpty()) throw AppException(messages->currentDbNotLinked());
    // The name is not blank here, so the upload targets an existing cloud database, is bracketed
    // by maintenance and carries the structure only.
    co_return co_await publishDbStructure(name, false, dbPath, displayName, messages, true);
}
