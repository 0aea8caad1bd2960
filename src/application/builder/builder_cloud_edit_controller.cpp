/*
 * Lets a linked database's structure be edited while this device holds its cloud maintenance, and
 * uploads the result before the maintenance is released. A refresh reads the link name from the
 * open file, signs in, looks the name up in the cloud's list and copies the findings into the
 * state fields, from which the status line, the ping timer and the session provider's structure
 * guard are set. Switching off has a fixed order: hold the maintenance, upload, release, refresh.
 * The controller may be destroyed during a wait, so flows that use its fields afterwards hold a
 * QPointer and stop once it is null.
 */
#include "application/builder/builder_cloud_edit_controller.h"

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/credential_store.h"
#include "application/cloud/localized_cloud_schema_publish_messages.h"
#include "application/db/db_session_provider.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QPointer>
#include <QTimer>

using Json = nlohmann::ordered_json;

namespace builder {

// m_env has to stay declared before m_json: members are initialized in declaration order, and
// m_json takes its limits from the environment already moved into m_env.
BuilderCloudEditController::BuilderCloudEditController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_json(m_env.limits) {
    // Without both stores m_publisher stays null, and publishCurrentDbToCloud then throws before
    // it uploads anything.
    if (m_env.prefs && m_env.credentials)
        m_publisher =
            std::make_shared<CloudSchemaPublishService>(*m_env.prefs, *m_env.credentials, m_env.publishLimits,
                                                        m_env.publishClock);
    // The timer is created stopped. It first starts when a refresh finds the maintenance held by
    // this device.
    _maintenancePingTimer = new QTimer(this);
    _maintenancePingTimer->setInterval(m_env.pingInterval);
    connect(_maintenancePingTimer, &QTimer::timeout, this, &BuilderCloudEditController::pingTick);
}

BuilderCloudEditController::~BuilderCloudEditController() = default;

bool BuilderCloudEditController::pingTimerActive() const { return _maintenancePingTimer->isActive(); }

std::optional<qint64> BuilderCloudEditController::_storedDeviceIdNumber() const {
    if (!m_env.prefs) return std::nullopt;
    const std::optional<QString> stored = m_env.prefs->getString(CloudDeviceIdentity::kServerDeviceIdKey);
    if (!stored) return std::nullopt;
    bool ok = false;
    const qint64 id = stored->trimmed().toLongLong(&ok);
    // Text that is not a whole number counts as no id: " 12 " gives 12, "12a" gives none. Zero and
    // negative numbers pass, so callers that need a usable id check the range themselves.
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> BuilderCloudEditController::_readLinkName() const {
    if (!m_env.sessions || !m_env.sessions->value()) return std::nullopt;
    try {
        const SqlRows rows = m_env.sessions->value()->db()->connection()->query(
            QStringLiteral("SELECT value FROM app_meta WHERE key='cloud_db_name' LIMIT 1;"));
        if (rows.empty()) return std::nullopt;
        const QString name = rows.front().value(QStringLiteral("value")).toText().trimmed();
        // A blank name counts as not linked, so callers only have to test for none and never see
        // an empty name.
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    } catch (...) {
        // A file without app_meta is not linked.
        return std::nullopt;
    }
}

std::optional<QString> BuilderCloudEditController::normalizeMaintenanceReason(const std::optional<QString>& reason) {
    const QString text = reason.value_or(QString()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QString lower = text.toLower();
    // Both words must occur, in any case and order, so "schema_update", the note _toggle sends,
    // becomes the readable text. Any other reason is shown trimmed but otherwise unchanged.
    if (lower.contains(QLatin1String("schema")) && lower.contains(QLatin1String("update")))
        return tr("Structure update in progress");
    return text;
}

// The failure is recognized by its wording alone, compared in lower case. setMaintenanceMode
// retries the upload on this match, so the phrase has to stay in step with the text the failure
// carries.
bool BuilderCloudEditController::isBootstrapMaintenanceError(const QString& failureText) {
    return failureText.toLower().contains(QLatin1String("enable maintenance mode before boot"));
}

// The cases run from least to most known. With maintenance on, owner 7, device 3 and reason
// "schema_update" the line reads "Maintenance enabled on another device (Structure update in
// progress)."; with owner 3 it is "Maintenance enabled on this device." and the reason is left
// out.
QString BuilderCloudEditController::statusLine(const std::optional<bool>& maintenance,
                                               const std::optional<qint64>& owner,
                                               const std::optional<QString>& reason,
                                               const std::optional<qint64>& deviceId) {
    if (!maintenance) return tr("Could not determine maintenance status.");
    if (!*maintenance) return tr("Maintenance disabled.");
    if (owner && deviceId && *owner == *deviceId) return tr("Maintenance enabled on this device.");
    // Another device can only be named as the holder when both ids are known; if either is missing
    // the line leaves the holder open.
    QString line = owner && deviceId ? tr("Maintenance enabled on another device") : tr("Maintenance enabled");
    if (const std::optional<QString> shown = normalizeMaintenanceReason(reason))
        line += QStringLiteral(" (") + *shown + QLatin1Char(')');
    return line + QLatin1Char('.');
}

QCoro::Task<std::optional<BuilderCloudEditController::SignIn>> BuilderCloudEditController::cloudAuthToken() {
    if (!m_env.prefs || !m_env.credentials) co_return std::nullopt;
    PreferenceStore& prefs = *m_env.prefs;
    CredentialStore& credentials = *m_env.credentials;
    // The store's reads may end after this controller has gone: the sign-in
    // goes on with a transport of its own.
    const BuilderCloudJson json = m_json;
    const QString url = normalizeCloudApiUrl(prefs.getString(QStringLiteral("cloud_api_url")));
    const QString apiKey = (co_await credentials.read(CredentialStore::kCloudApiKey)).value_or(QString()).trimmed();
    const QString email = prefs.getString(QStringLiteral("cloud_email")).value_or(QString()).trimmed();
    // Unlike the other settings the password is not trimmed, because blanks may belong to it.
    const QString pass = (co_await credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    if (url.isEmpty() || apiKey.isEmpty() || email.isEmpty() || pass.isEmpty()) co_return std::nullopt;
    const QString base = CloudConnectionConfig::normalizeBaseUrl(url);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = pass.toStdString();
    const QUrl loginUrl = BuilderCloudJson::apiUri(base, QStringLiteral("auth/login"));
    const Json reply = co_await json.postJson(loginUrl, BuilderCloudJson::keyHeaders(apiKey), std::move(body));
    const QString token = CloudSyncJson::textAt(reply, "token");
    // The token alone decides whether the login worked. A reply without one becomes an exception,
    // while incomplete settings returned none above; callers handle the two cases differently.
    if (token.isEmpty()) {
        const QString error = CloudSyncJson::textAt(reply, "error");
        throw AppException(error.isEmpty() ? QStringLiteral("Login failed") : error);
    }
    std::optional<SignIn> signIn = SignIn{base, apiKey, token};
    co_return signIn;
}

// The sign-in is taken by value so that the coroutine owns it across its waits, whatever happens
// to the caller's copy.
QCoro::Task<std::optional<qint64>> BuilderCloudEditController::ensureServerDeviceId(SignIn auth) {
    if (!m_env.prefs) co_return std::nullopt;
    CloudDeviceIdentity identity(*m_env.prefs);
    const QString installId = identity.ensureInstallId();
    const std::optional<qint64> stored = _storedDeviceIdNumber();
    const BuilderCloudJson::Headers headers = BuilderCloudJson::authHeaders(auth.apiKey, auth.token);
    // A stored 0 or -5 is a number but not a usable id, so it leads to a registration just like a
    // missing one.
    if (!stored || *stored < 1) {
        Json body = Json::object();
        body["install_id"] = installId.toStdString();
        const QUrl url = BuilderCloudJson::apiUri(auth.base, QStringLiteral("cloud/device_register"));
        const Json reply = co_await m_json.postJson(url, headers, std::move(body));
        const std::optional<qint64> id = CloudSyncJson::integerAt(reply, "device_id");
        if (!id || *id < 1) co_return std::nullopt;
        // Only an id of at least 1 is saved. Later calls then find it and take the touch path
        // instead of registering again.
        identity.saveServerDeviceId(*id);
        co_return id;
    }
    Json touch = Json::object();
    touch["device_id"] = *stored;
    touch["install_id"] = installId.toStdString();
    const QUrl touchUrl = BuilderCloudJson::apiUri(auth.base, QStringLiteral("cloud/device_touch"));
    try {
        co_await m_json.postJson(touchUrl, headers, std::move(touch));
    } catch (...) {
        // The touch only keeps the device known; the stored id is used
        // whatever it answers.
    }
    co_return stored;
}

// On success the fields are written together after the last wait, so listeners of changed() never
// see a mix of old and new findings.
QCoro::Task<> BuilderCloudEditController::refreshCloudMaintenanceState() {
    if (!m_env.sessions || !m_env.sessions->value()) co_return;
    QPointer<BuilderCloudEditController> self(this);
    const std::optional<qint64> storedId = _storedDeviceIdNumber();
    const std::optional<QString> name = _readLinkName();
    if (!name) {
        // An unlinked file needs no server. Everything about the cloud database is cleared, so
        // nothing from a previously opened linked file remains, and only the stored device id is
        // kept.
        _maintenancePingTimer->stop();
        _cloudDbName.reset();
        _maintenanceEnabled.reset();
        _maintenanceOwnerDeviceId.reset();
        _maintenanceStatus.reset();
        _cloudDeviceId = storedId;
        emit changed();
        co_return;
    }

    std::optional<qint64> deviceId = storedId;
    // The exception is kept so that the failure is handled after the try block, once the
    // controller is known to still exist.
    std::exception_ptr failure;
    try {
        const std::optional<SignIn> auth = co_await cloudAuthToken();
        if (!self) co_return;
        if (!auth) throw AppException(tr("Fill cloud settings."));
        // Registration happens here only when no number is stored; a refresh does not touch an id
        // that is already there.
        if (!deviceId) {
            deviceId = co_await ensureServerDeviceId(*auth);
            if (!self) co_return;
        }
        const QUrl listUrl = BuilderCloudJson::apiUri(auth->base, QStringLiteral("cloud/list"));
        const Json reply =
            co_await m_json.getJson(listUrl, BuilderCloudJson::authHeaders(auth->apiKey, auth->token));
        if (!self) co_return;
        // This stays none when the list has no entry of that name, which statusLine reports as
        // undetermined. That differs from false, which means the entry was found with maintenance
        // off.
        std::optional<bool> maintenance;
        std::optional<qint64> owner;
        std::optional<QString> reason;
        const auto dbs = reply.is_object() ? reply.find("dbs") : reply.end();
        if (reply.is_object() && dbs != reply.end() && dbs->is_array()) {
            for (const Json& item : *dbs) {
                if (!item.is_object() || CloudSyncJson::textAt(item, "db_name") != *name) continue;
                const auto flag = item.find("maintenance");
                // A missing flag or one that is not a boolean counts as off.
                maintenance = flag != item.end() && flag->is_boolean() && flag->get<bool>();
                owner = CloudSyncJson::integerAt(item, "maintenance_owner_device_id");
                reason = CloudSyncJson::textAt(item, "maintenance_reason");
                break;
            }
        }
        _cloudDbName = name;
        _cloudDeviceId = deviceId;
        _maintenanceEnabled = maintenance;
        _maintenanceOwnerDeviceId = owner;
        _maintenanceStatus = statusLine(maintenance, owner, reason, deviceId);
        // This reads the fields assigned just above, so it must come after them.
        updateMaintenancePingTimer();
        // The open database's connection keeps its structure by this.
        if (m_env.sessions)
            m_env.sessions->structureEdits().setMaintenanceHeld(
                *name, maintenance.value_or(false) && deviceId && owner && *deviceId == *owner);
        emit changed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    // A failed refresh also ends the pinging. The next successful refresh starts it again if the
    // maintenance is still held here.
    _maintenancePingTimer->stop();
    _cloudDbName = name;
    _cloudDeviceId = deviceId;
    _maintenanceStatus = tr("Cloud error: ") + BuilderCloudJson::failureText(failure);
    emit changed();
}

void BuilderCloudEditController::updateMaintenancePingTimer() {
    _maintenancePingTimer->stop();
    // All three values must be known and the ids equal: device 7 with owner 7 pings, device 3 with
    // owner 7 does not, and an unknown owner does not either.
    const bool heldHere = _maintenanceEnabled.value_or(false) && _cloudDeviceId && _maintenanceOwnerDeviceId &&
                          *_cloudDeviceId == *_maintenanceOwnerDeviceId;
    if (heldHere) _maintenancePingTimer->start();
}

std::optional<QString> BuilderCloudEditController::structureChangeRefusal() const {
    // The link is read from the file itself: a change made before the
    // first refresh has ended is judged like any later one.
    const std::optional<QString> name = _readLinkName();
    // A name also proves that m_env.sessions is set, since _readLinkName gives none without it.
    // The call below relies on that.
    if (!name) return std::nullopt;
    // The same answer the open database's connection gets at every commit.
    return m_env.sessions->structureEdits().structureChangeRefusal(*name);
}

void BuilderCloudEditController::pingTick() {
    // Against a slow server the ticks would pile up requests and sign-ins:
    // a tick waits for nothing and is skipped while a ping runs.
    if (m_pingRunning) return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, so the timer slot returns at the first wait.
    _pingOnce();
}

QCoro::Task<> BuilderCloudEditController::_pingOnce() {
    QPointer<BuilderCloudEditController> self(this);
    m_pingRunning = true;
    co_await pingMaintenanceLease();
    // pingMaintenanceLease swallows the failures of its requests, so a failed ping gets here too
    // and the next tick can try again. The flag is a member and may only be written while the
    // controller exists.
    if (self) m_pingRunning = false;
}

QCoro::Task<> BuilderCloudEditController::pingMaintenanceLease() {
    if (!_cloudDbName || _cloudDbName->isEmpty() || !_cloudDeviceId) co_return;
    QPointer<BuilderCloudEditController> self(this);
    // Copied before the first wait, because a refresh running meanwhile may replace or clear
    // _cloudDbName.
    const QString name = *_cloudDbName;
    bool lost = false;
    try {
        const std::optional<SignIn> auth = co_await cloudAuthToken();
        if (!self || !auth) co_return;
        const std::optional<qint64> deviceId = co_await ensureServerDeviceId(*auth);
        if (!self || !deviceId) co_return;
        Json body = Json::object();
        body["db_name"] = name.toStdString();
        body["device_id"] = *deviceId;
        const QUrl url = BuilderCloudJson::apiUri(auth->base, QStringLiteral("cloud/maintenance_ping"));
        const Json reply =
            co_await m_json.postJson(url, BuilderCloudJson::authHeaders(auth->apiKey, auth->token), std::move(body));
        if (!self) co_return;
        // A refused ping is a failure, and ping failures are dropped.
        if (CloudSyncJson::flagAt(reply, "ok")) {
            const auto flag = reply.find("maintenance");
            // Only an accepted ping can report a loss: "ok" true with "maintenance" false, absent
            // or not a boolean sets it, while a refused ping or a network failure leaves it false.
            lost = !(flag != reply.end() && flag->is_boolean() && flag->get<bool>());
        }
    } catch (...) {
    }
    // The refresh brings the fields, the timer and the structure guard in line with the server.
    // From a timer tick m_pingRunning is still set during it, so no further ping starts until it
    // has ended.
    if (lost && self) co_await refreshCloudMaintenanceState();
}

// Serves both directions and returns the reply unjudged, so each caller must check "ok" itself.
QCoro::Task<Json> BuilderCloudEditController::_toggle(SignIn auth, QString dbName, qint64 deviceId, bool enabled) {
    Json body = Json::object();
    body["db_name"] = dbName.toStdString();
    body["enabled"] = enabled;
    body["device_id"] = deviceId;
    body["note"] = std::string(enabled ? "schema_update" : "");
    const QUrl url = BuilderCloudJson::apiUri(auth.base, QStringLiteral("cloud/maintenance"));
    co_return co_await m_json.postJson(url, BuilderCloudJson::authHeaders(auth.apiKey, auth.token), std::move(body));
}

QCoro::Task<> BuilderCloudEditController::publishCurrentDbToCloud() {
    // Holding the session keeps it alive through the upload, so the new version is written to the
    // database that was published even if another one is opened meanwhile.
    const std::shared_ptr<const DbSession> session = m_env.sessions ? m_env.sessions->value() : nullptr;
    if (!session) throw AppException(tr("Database is not open."));
    // The service's own waits use it to the end of the publish, whether or
    // not this controller is still there.
    const std::shared_ptr<CloudSchemaPublishService> publisher = m_publisher;
    if (!publisher) throw AppException(tr("Fill cloud settings."));
    const QString path = session->path();
    const std::optional<QString> displayName = session->name();
    CloudSchemaPublishService::Messages messages = std::make_shared<const LocalizedCloudSchemaPublishMessages>();
    const CloudSchemaPublishResult published =
        co_await publisher->publishLinkedDbStructure(path, displayName, std::move(messages));
    // The cloud's structure is now this file's own: this device's next sync
    // must not meet it as a change made elsewhere.
    if (published.schemaVersion && session->db() && session->db()->connection() &&
        session->db()->connection()->isOpen()) {
        session->db()->connection()->execute(
            QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES('schema_version', ?);"),
            {SqlValue(QString::number(*published.schemaVersion))});
    }
}

QCoro::Task<> BuilderCloudEditController::setMaintenanceMode(bool enabled) {
    if (_cloudDbName.value_or(QString()).isEmpty()) {
        emit message(tr("The current DB is not linked to cloud."));
        co_return;
    }
    // This id comes from the last refresh, so a refresh has to have run before the switch can
    // work.
    if (!_cloudDeviceId || *_cloudDeviceId <= 0) {
        emit message(tr("Device ID was not received for the cloud DB. Open Cloud and reconnect the account."));
        co_return;
    }
    // A second call during a change ends silently. No wait lies between this test and setting the
    // flag, so on the single UI thread two changes cannot both pass.
    if (_maintenanceToggling) co_return;
    QPointer<BuilderCloudEditController> self(this);
    _maintenanceToggling = true;
    emit changed();

    const QString name = *_cloudDbName;
    // C++ does not allow co_await inside a catch handler, so the exception is stored and the
    // refresh after a failure runs below the try block.
    std::exception_ptr failure;
    try {
        const std::optional<SignIn> auth = co_await cloudAuthToken();
        if (!self) co_return;
        if (!auth) throw AppException(tr("Fill cloud settings."));
        const std::optional<qint64> deviceId = co_await ensureServerDeviceId(*auth);
        if (!self) co_return;
        if (!deviceId || *deviceId < 1) throw AppException(tr("Could not get device_id"));
        // Switching on skips this block and goes straight to the toggle; only switching off has a
        // structure to upload.
        if (!enabled) {
            // An unknown owner compares unequal to the device id, so it counts as not held here.
            const bool heldHere = _maintenanceEnabled.value_or(false) && _maintenanceOwnerDeviceId == *deviceId;
            if (!heldHere) {
                // The upload is made only under this device's maintenance, so it is taken first
                // when the last refresh did not show it as held here.
                const Json acquired = co_await _toggle(*auth, name, *deviceId, true);
                if (!self) co_return;
                if (!CloudSyncJson::flagAt(acquired, "ok")) {
                    const QString error = CloudSyncJson::textAt(acquired, "error");
                    throw AppException(error.isEmpty() ? tr("Could not acquire maintenance mode") : error);
                }
                // Updates the fields and the structure guard to the maintenance just taken, before
                // the upload starts.
                co_await refreshCloudMaintenanceState();
                if (!self) co_return;
            }
            std::exception_ptr publishFailure;
            try {
                co_await publishCurrentDbToCloud();
            } catch (...) {
                publishFailure = std::current_exception();
            }
            if (!self) co_return;
            if (publishFailure) {
                // Only the demand for maintenance before boot is worth a second try. Any other
                // failure goes to the outer handler, which skips the release below, so the
                // maintenance is not given up with the structure not uploaded.
                if (!isBootstrapMaintenanceError(BuilderCloudJson::failureText(publishFailure)))
                    std::rethrow_exception(publishFailure);
                const Json again = co_await _toggle(*auth, name, *deviceId, true);
                if (!self) co_return;
                if (!CloudSyncJson::flagAt(again, "ok")) {
                    const QString error = CloudSyncJson::textAt(again, "error");
                    throw AppException(error.isEmpty() ? tr("Could not re-enable maintenance mode") : error);
                }
                // The upload is repeated once: a failure here is not caught locally and ends the
                // change.
                co_await publishCurrentDbToCloud();
                if (!self) co_return;
            }
        }
        // Shared by both directions. When switching off it is reached only after an upload
        // succeeded, so the release always follows the new structure.
        const Json toggled = co_await _toggle(*auth, name, *deviceId, enabled);
        if (!self) co_return;
        if (!CloudSyncJson::flagAt(toggled, "ok")) {
            const QString error = CloudSyncJson::textAt(toggled, "error");
            throw AppException(error.isEmpty() ? QStringLiteral("Maintenance toggle failed") : error);
        }
        // The refresh comes before the message, so the page already shows the new state when the
        // user reads the outcome.
        co_await refreshCloudMaintenanceState();
        if (!self) co_return;
        emit message(enabled ? tr("Maintenance mode enabled.")
                             : tr("Structure uploaded to cloud, maintenance mode disabled."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // The change may have failed halfway, for instance with the maintenance taken but the
        // upload refused, so the real state is read from the server instead of assumed.
        co_await refreshCloudMaintenanceState();
        if (!self) co_return;
        emit message(tr("Could not switch maintenance mode: ") + BuilderCloudJson::failureText(failure));
    }
    // Each path that set the flag comes through here as long as the controller exists, success or
    // failure, which makes the switch usable again.
    _maintenanceToggling = false;
    emit changed();
}

}  // namespace builder
