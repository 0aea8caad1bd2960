/*
 * Runs the cloud section's connection logic as coroutines: it reads and stores the connection
 * fields, pings the server, signs in, registers the device and unlinks the open database.
 * loadCloudPrefs fills the fields first; typed edits only change m_fields, and
 * commitCloudFieldChanges compares them with m_last, the connection last read or stored, before it
 * saves, pings and checks the account. Outcomes land in members that the getters turn into text,
 * and changed() tells the view to read them again. After a wait the code tests a QPointer and
 * m_open before it touches members, because the controller may be destroyed or closed meanwhile.
 */
#include "app/settings/settings_cloud_controller.h"

#include "application/cloud/credential_store.h"

#include "app/app_locale_controller.h"
#include "application/cloud/account_authentication_exception.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_local_binding.h"
#include "application/cloud/cloud_network_exception.h"
#include "application/cloud/cloud_offline_reason.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/cloud_link_reader.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/error_text.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSysInfo>

using Json = nlohmann::ordered_json;

namespace {

// The check failed because the server could not be reached (a time-out, a
// network or TLS failure), not because it refused.
bool cloudCheckFailedUnreached(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return CloudOfflineReason::looksLikeOffline(error);
    } catch (...) {
        // An exception outside std::exception cannot be classified, so it counts as a refusal and
        // starts no recovery watch.
        return false;
    }
}

// The connection whose account check last succeeded, as a digest of its
// four fields (the secrets never go into the preferences).
const QString kLastAccountOkKey = QStringLiteral("cloud_account_last_ok_v1");

// The digest is the same for the same fields in every run, so a mark kept in the preferences can
// be compared after a restart. A change in the scope text gives a different mark.
QString connectionMark(const CloudConnectionInputs& fields) {
    return QString::fromLatin1(QCryptographicHash::hash(fields.scope().toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A member of an answer as text: a string as it is, null or missing as
// none, any other value in its JSON form.
std::optional<QString> settingsCloudMemberText(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // The JSON form of 42 is "42" and of true is "true", so an id reads the same whether the
    // server sends it as a number or as a string.
    return QString::fromStdString(it->dump());
}

// Reads a JSON integer or a string that holds one: 401 and " 401 " both give 401, while 4.5,
// "abc", null and a missing member give none.
std::optional<qint64> settingsCloudMemberInteger(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_unsigned()) return qint64(it->get<quint64>());
    bool ok = false;
    const qint64 value = settingsCloudMemberText(map, key).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The text of a failure with its conventional prefix ("Exception: ",
// "Bad state: ") and the blanks after it removed.
QString settingsCloudErrorText(const std::exception_ptr& error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        text = e.toString();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    text = text.trimmed();
    // At most one prefix goes: "Exception: Ping failed" becomes "Ping failed", but "Exception: Bad
    // state: x" keeps "Bad state: x". friendlyCloudError needs the bare text to recognise its
    // placeholders.
    for (const QLatin1String prefix : {QLatin1String("Exception:"), QLatin1String("Bad state:")}) {
        if (text.startsWith(prefix)) {
            text = text.mid(prefix.size()).trimmed();
            break;
        }
    }
    return text;
}

// A refusal that the server's answer explains ("Ping failed" and the like):
// its user text is made from the answer whenever it is shown.
class CloudAnswerRefusal : public AppException {
public:
    // The placeholder has to be one of the texts listed in friendlyCloudError; otherwise the user
    // would see it instead of the general error text when the answer explains nothing.
    CloudAnswerRefusal(const QString& placeholder, QString stage, Json answer)
        : AppException(placeholder), m_stage(std::move(stage)), m_answer(std::move(answer)) {}
    const QString& stage() const { return m_stage; }
    const Json& answer() const { return m_answer; }

private:
    QString m_stage;
    Json m_answer;
};

enum class SettingsCloudFailureKind { other, authentication, socket, tls, http };

SettingsCloudFailureKind settingsCloudFailureKind(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so a missing error is answered before the try
    // block.
    if (!error) return SettingsCloudFailureKind::other;
    try {
        std::rethrow_exception(error);
    } catch (const AccountAuthenticationException&) {
        return SettingsCloudFailureKind::authentication;
    } catch (const TimeoutException&) {
        // A step over its limit reads as an unreachable server.
        return SettingsCloudFailureKind::socket;
    } catch (const CloudNetworkException& e) {
        // A failed TLS handshake arrives as a network error too, but it gets its own kind because
        // its advice to the user differs from that for an unreachable server.
        return e.networkError() == QNetworkReply::SslHandshakeFailedError ? SettingsCloudFailureKind::tls
                                                                          : SettingsCloudFailureKind::socket;
    } catch (const HttpException&) {
        return SettingsCloudFailureKind::http;
    } catch (...) {
    }
    return SettingsCloudFailureKind::other;
}

}  // namespace

// The initialiser of m_account reads m_env, not the moved-from parameter. Members are initialised
// in the order the class declares them, so m_env must stay declared before m_account.
SettingsCloudController::SettingsCloudController(Environment environment, Prompts prompts, bool isDbRoute,
                                                 QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_prompts(std::move(prompts)), m_isDbRoute(isDbRoute),
      m_account(std::make_shared<AccountPlanService>(*m_env.prefs, *m_env.credentials, m_env.account)) {
    // With this default in place, loadCloudPrefs and selectCloudApiPreset can use the function
    // without testing whether it is set.
    if (!m_env.endpointForPreset)
        m_env.endpointForPreset = [](CloudApiPreset preset) { return cloudApiEndpointForPreset(preset); };
    // Until the stored connection has been read (the keyring may take its
    // time), the outcome of the last check stands for it.
    m_accountOkMark = m_env.prefs->getString(kLastAccountOkKey);
    // Both checks are started without being awaited: a QCoro task runs at once up to its first
    // wait and goes on by itself. The watch is armed by cloudCheckAccount after a failure to reach
    // the server.
    m_recovery = new SettingsCloudRecovery(m_env.http, [this] {
        if (!m_open) return;
        cloudPing();
        cloudCheckAccount();
    }, this);
}

SettingsCloudController::~SettingsCloudController() = default;

void SettingsCloudController::close() {
    // Cleared before anything else, so that coroutines still waiting drop their results when they
    // resume.
    m_open = false;
    m_recovery->stop();
}

// The preset follows the typed address and key. changed() is sent only when the preset really
// switches, so ordinary typing causes no redraw, and fieldsReplaced() is not sent because the text
// came from the caller.
void SettingsCloudController::setUrlText(const QString& text) {
    m_fields.url = text;
    const CloudApiPreset preset = cloudApiPresetForEndpoint(m_fields.url, m_fields.apiKey);
    if (preset != m_preset) {
        m_preset = preset;
        emit changed();
    }
}

// These setters only record the text. Nothing is stored or checked until commitCloudFieldChanges
// runs.
void SettingsCloudController::setApiKeyText(const QString& text) { m_fields.apiKey = text; }
void SettingsCloudController::setEmailText(const QString& text) { m_fields.email = text; }
void SettingsCloudController::setPassText(const QString& text) { m_fields.pass = text; }

// For changes made by the program rather than by typing: the signal lets the view show the new
// texts. m_last is left alone, so a later commit still sees the difference.
void SettingsCloudController::_replaceFields(const CloudConnectionInputs& fields) {
    m_fields = fields;
    emit fieldsReplaced();
}

bool SettingsCloudController::unlinkVisible() const {
    // A name made only of blanks counts as not linked.
    return !m_isDbRoute && !m_linkedCloudDbName.value_or(QString()).trimmed().isEmpty();
}

QString SettingsCloudController::helpRegion() const {
    // The address decides whenever it normalises to something, and no key is passed, so the key
    // has no say. The chosen preset is used only while the address is empty.
    if (!normalizeCloudApiUrl(m_fields.url).isEmpty())
        return cloudApiPresetName(cloudApiPresetForEndpoint(m_fields.url, std::nullopt));
    return cloudApiPresetName(m_preset);
}

std::optional<double> SettingsCloudController::storageUsageRatio() const {
    // A limit of zero or less gives no ratio, which also avoids dividing by zero. Use above the
    // limit is capped: 150 of 100 gives 1.0.
    if (!m_storageUsed || !m_storageLimit || *m_storageLimit <= 0) return std::nullopt;
    return std::clamp(double(*m_storageUsed) / double(*m_storageLimit), 0.0, 1.0);
}

bool SettingsCloudController::storageExceeded() const {
    // Using exactly the limit already counts as exceeded; without a positive limit nothing does.
    return m_storageUsed && m_storageLimit && *m_storageLimit > 0 && *m_storageUsed >= *m_storageLimit;
}

bool SettingsCloudController::storageWarning() const {
    // The warning starts at 90 percent inclusive: with a limit of 1000, a use of 900 warns and 899
    // does not.
    return m_storageUsed && m_storageLimit && *m_storageLimit > 0 &&
           double(*m_storageUsed) >= 0.9 * double(*m_storageLimit);
}

QString SettingsCloudController::formatStorageBytes(qint64 bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // The bound on unit keeps the index inside the five names, so 2048 TB stays in TB instead of
    // moving to a larger unit.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // One decimal is shown only for scaled values below ten: 1536 bytes give "1.5 KB", 10240 give
    // "10 KB" and 512 give "512 B".
    const int decimals = unit > 0 && value < 10 ? 1 : 0;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString SettingsCloudController::formatStorageInfo() const {
    if (!m_storageUsed || !m_storageLimit || *m_storageLimit <= 0) return tr("Cloud storage: no data");
    return tr("Cloud storage: ") + formatStorageBytes(*m_storageUsed) + tr(" of ") + formatStorageBytes(*m_storageLimit);
}

QString SettingsCloudController::storageWarningText() const {
    // Use at or over the limit also passes the 90 percent test, so this one check admits both
    // cases and the next line picks the stronger text.
    if (!storageWarning()) return QString();
    return storageExceeded()
               ? tr("Cloud storage limit reached. Delete unused cloud databases or contact support.")
               : tr("Cloud storage is almost full.");
}

// Tries the sources from the most exact to the least: the server's code, its known error texts,
// the kind of the exception, the server's own message, the exception's text and last a general
// sentence. The stage decides between readings of the same answer; "unauthorized" blames the API
// key in a ping but the connection settings elsewhere.
QString SettingsCloudController::friendlyCloudError(std::exception_ptr error, const QString& stage,
                                                    const std::optional<Json>& response) {
    if (error && !response) {
        try {
            std::rethrow_exception(error);
        } catch (const CloudAnswerRefusal& refusal) {
            // The refusal's own stage replaces the caller's, so a refused registration is read as
            // such whatever was passed in. The call goes only one level deep, because it now
            // supplies a response and the block above is skipped.
            return friendlyCloudError(std::make_exception_ptr(AppException(refusal.message())), refusal.stage(),
                                      refusal.answer());
        } catch (...) {
        }
    }
    // An answer that is not an object is treated as an empty one, so the tests below fall through
    // to the exception.
    const Json map = response && response->is_object() ? *response : Json::object();
    const std::optional<qint64> status = settingsCloudMemberInteger(map, "status");
    const QString code = settingsCloudMemberText(map, "code").value_or(QString()).trimmed().toLower();
    const QString message = settingsCloudMemberText(map, "error").value_or(QString()).trimmed();
    const QString lowered = message.toLower();

    if (code == QLatin1String("cloud_storage_limit_reached"))
        return tr("Cloud storage limit reached. Delete unused cloud databases or contact support.");
    if (lowered == QLatin1String("invalid credentials")) return tr("Invalid username or password.");
    // A missing status never equals 401, since an empty optional compares unequal to a number.
    // Outside the login stage a 401 says nothing about the password and is left to the later
    // tests.
    if (status == 401 && stage == QLatin1String("login")) return tr("Invalid username or password.");
    if (lowered == QLatin1String("email and password required")) return tr("Enter e-mail and password.");
    if (lowered == QLatin1String("unauthorized"))
        return stage == QLatin1String("ping") ? tr("Invalid API key or API access is disabled.")
                                              : tr("Could not authorize in cloud. Check connection settings.");
    if (lowered == QLatin1String("missing token") || lowered == QLatin1String("invalid token"))
        return tr("Could not authorize in cloud. Sign in again.");
    switch (settingsCloudFailureKind(error)) {
    case SettingsCloudFailureKind::authentication: return tr("Invalid username or password.");
    case SettingsCloudFailureKind::socket: return tr("No connection to the server. Check internet and API URL.");
    case SettingsCloudFailureKind::tls: return tr("Could not establish a secure connection to the server.");
    case SettingsCloudFailureKind::http: return tr("HTTP error while contacting cloud.");
    case SettingsCloudFailureKind::other: break;
    }
    // A server message that matched nothing above is shown as received, untranslated.
    if (!message.isEmpty()) return message;
    const QString text = error ? settingsCloudErrorText(error) : QString();
    static const QStringList placeholders = {QStringLiteral("Ping failed"), QStringLiteral("Login failed"),
                                             QStringLiteral("device_register failed")};
    // The placeholders only name the failed step, so they give way to the general sentence below.
    if (!text.isEmpty() && !placeholders.contains(text)) return text;
    return tr("Unknown cloud connection error.");
}

QUrl SettingsCloudController::_apiUri(const QString& base, const QString& path) {
    return CloudConnectionConfig::apiUri(base, path);
}

// The arguments are taken by value so that the coroutine owns them while it waits; references to a
// caller's temporaries could dangle.
QCoro::Task<Json> SettingsCloudController::_postJson(CloudHttpClient http, QUrl url, Headers headers, Json body) {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = QByteArray::fromStdString(body.dump());
    // Derived from the body itself, so a caller cannot forget to set it when it sends a password.
    request.carriesPassword = body.is_object() && body.contains("password");
    const CloudHttpReply reply = co_await http.send(std::move(request));
    // Malformed UTF-8 fails inside the map; a text that is not JSON fails
    // with the reader's own error rather than passing as an answer.
    Json map = cloudReplyMap(reply.status, reply.body);
    // An empty body is not passed to the JSON check; the map built above goes back as it is.
    if (!reply.body.isEmpty()) {
        if (const QString refused = BoundedJson::refusal(reply.body); !refused.isEmpty())
            throw FormatException(refused);
    }
    co_return map;
}

QCoro::Task<> SettingsCloudController::loadCloudPrefs() {
    // The guard lives in the coroutine's own frame, so it can be tested after a wait even if the
    // controller is gone. It has to be tested before any member is used.
    const QPointer<SettingsCloudController> self(this);
    CloudConnectionLoad loaded;
    try {
        loaded = co_await CloudConnectionPrefs::load(*m_env.prefs, *m_env.credentials, _defaultPreset(),
                                                     m_env.endpointForPreset);
    } catch (const CredentialStoreError& e) {
        // Shown in the section while it lasts, not told again at every
        // opening.
        if (self && self->m_open) {
            // Set on failure as well: the reading is over, so cloudAccountOk stops relying on the
            // stored mark alone and compares it with the fields.
            self->m_connectionRead = true;
            self->m_credentialProblem = e.message();
            emit self->changed();
        }
        co_return;
    } catch (const std::exception& e) {
        if (self && self->m_open) {
            self->m_connectionRead = true;
            emit self->changed();
            self->_notify(tr("Could not read the cloud connection: ") + errorText(e));
        }
        co_return;
    }
    if (!self || !self->m_open) co_return;
    m_connectionRead = true;
    m_credentialProblem.reset();
    // The stored connection and the one to show are kept apart: later commits compare against
    // m_last, while the user sees and edits the shown fields.
    m_last = loaded.last;
    m_preset = loaded.preset;
    _replaceFields(loaded.shown);
    // The last check's outcome for this connection shows until the check
    // that starts below tells otherwise.
    m_accountOkMark = m_env.prefs->getString(kLastAccountOkKey);
    emit changed();
    co_await loadCloudLocalIdState();
    if (!self || !self->m_open) co_return;
    // Not awaited, so a slow server does not hold up the plan numbers below.
    cloudPing();
    co_await loadPlanInfo();
    if (!self || !self->m_open) co_return;
    cloudCheckAccount();
}

CloudApiPreset SettingsCloudController::_defaultPreset() const {
    const QString stored = m_env.prefs->getString(CloudConnectionPrefs::kAppLocaleKey).value_or(QString());
    // Only an explicit "ru" or "en" decides here. Any other stored value, or none, falls back to
    // the device's languages.
    if (stored == QLatin1String("ru") || stored == QLatin1String("en"))
        return defaultCloudApiPresetForLocale(QLocale(stored));
    const QList<QLocale> device = m_env.deviceLocales ? m_env.deviceLocales() : QList<QLocale>{QLocale::system()};
    return defaultCloudApiPresetForLocale(resolveAppLocaleList(device));
}

QCoro::Task<> SettingsCloudController::cloudPing() {
    // A ping requested while one runs is dropped, not queued as in cloudCheckAccount.
    if (m_pingBusy) co_return;
    const QPointer<SettingsCloudController> self(this);
    const QString url = m_fields.url.trimmed();
    const QString key = m_fields.apiKey.trimmed();
    if (url.isEmpty() || key.isEmpty()) {
        if (!m_open) co_return;
        m_pingOk = false;
        // The status is kept as a function rather than a text, so that tr() runs whenever it is
        // read and follows a change of language.
        m_pingStatus = [] { return tr("Server connection: fill URL and API key."); };
        emit changed();
        co_return;
    }
    m_pingBusy = true;
    // Only the text is cleared; m_pingOk keeps the previous outcome until the new answer arrives.
    m_pingStatus.reset();
    emit changed();

    bool ok = false;
    std::exception_ptr failure;
    try {
        // Done inside the try block so that a malformed address becomes a ping status like a
        // network failure does, instead of an exception for the caller.
        const QUrl address = _apiUri(CloudConnectionConfig::normalizeBaseUrl(url), QStringLiteral("ping"));
        if (!address.isValid()) throw FormatException(address.errorString());
        // Built before the wait: a braced list inside an awaited call trips
        // the compiler's coroutine lowering.
        Headers headers;
        headers.append({QByteArrayLiteral("X-API-KEY"), key.toUtf8()});
        const Json answer = co_await _postJson(CloudHttpClient(m_env.http), address, headers, Json::object());
        const auto okMember = answer.find("ok");
        // Only the JSON boolean true counts as success; the string "true" or the number 1 leads to
        // a refusal.
        ok = okMember != answer.end() && okMember->is_boolean() && okMember->get<bool>();
        if (!ok) throw CloudAnswerRefusal(QStringLiteral("Ping failed"), QStringLiteral("ping"), answer);
    } catch (...) {
        ok = false;
        // Holding the exception_ptr keeps the exception alive after the handler ends, since the
        // status function below reads it each time the text is shown.
        failure = std::current_exception();
    }
    if (!self || !self->m_open) co_return;
    m_pingOk = ok;
    if (ok)
        m_pingStatus = [] { return tr("Server connection: ok"); };
    else
        m_pingStatus = [failure] {
            return tr("Server connection: ") + friendlyCloudError(failure, QStringLiteral("ping"));
        };
    m_pingBusy = false;
    emit changed();
}

// Works only from its parameters, so it does not need the controller after the wait; the
// preference store, passed by reference, must outlive the call. It returns normally once the
// server has given a usable id and throws otherwise.
QCoro::Task<> SettingsCloudController::_registerDeviceOnCloud(PreferenceStore& prefs, CloudHttpClient http,
                                                              QString apiKey, std::function<bool()> isCurrent,
                                                              QString token, QString base) {
    const QString installId = CloudDeviceIdentity(prefs).ensureInstallId();
    Headers headers;
    headers.append({QByteArrayLiteral("X-API-KEY"), apiKey.toUtf8()});
    headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()});
    Json body = Json::object();
    body["install_id"] = installId.toStdString();
    const Json answer = co_await _postJson(std::move(http), _apiUri(base, QStringLiteral("cloud/device_register")),
                                           std::move(headers), std::move(body));
    const std::optional<qint64> id =
        CloudDeviceIdentity::parseServerDeviceId(settingsCloudMemberText(answer, "device_id").value_or(QString()));
    if (id) {
        // The connection may have been edited during the wait. The id is then not saved, because
        // it belongs to the account that was asked, yet the registration still counts as done.
        if (isCurrent()) CloudDeviceIdentity(prefs).saveServerDeviceId(*id);
        co_return;
    }
    throw CloudAnswerRefusal(QStringLiteral("device_register failed"), QStringLiteral("device_register"), answer);
}

std::optional<QString> SettingsCloudController::cloudPingStatus() const {
    return m_pingStatus ? std::optional<QString>((*m_pingStatus)()) : std::nullopt;
}

std::optional<QString> SettingsCloudController::cloudAccountStatus() const {
    return m_accountStatus ? std::optional<QString>((*m_accountStatus)()) : std::nullopt;
}

bool SettingsCloudController::cloudAccountOk() const {
    if (!m_accountOkMark) return false;
    // Nothing read or typed yet: the last check's outcome stands.
    if (!m_connectionRead && m_fields == CloudConnectionInputs()) return true;
    // Compared with the fields as they are now: editing one turns the result off, and typing the
    // old value back turns it on again without a request.
    return *m_accountOkMark == connectionMark(m_fields);
}

// Runs sign-in, plan numbers, device registration, statistics and local ids in that order. Each
// step needs the one before it to have ended with the same connection still in the fields;
// otherwise the rest is skipped. Failures become a status and do not reach the caller.
QCoro::Task<> SettingsCloudController::cloudCheckAccount() {
    if (m_accountBusy) {
        // Requests made during a check collapse into one: however many arrive, a single further
        // check runs at the end.
        m_accountRecheck = true;
        co_return;
    }
    const QPointer<SettingsCloudController> self(this);
    // The scope at the start identifies this check. Once an edit changes the scope, isCurrent
    // turns false and the results are dropped.
    const QString scope = m_fields.scope();
    const std::function<bool()> isCurrent = [self, scope] {
        return self && self->m_open && self->m_fields.scope() == scope;
    };
    const CloudConnectionInputs typed = m_fields;
    // The password is not trimmed, unlike the other fields, because blanks can be part of it.
    if (typed.url.trimmed().isEmpty() || typed.apiKey.trimmed().isEmpty() || typed.email.trimmed().isEmpty() ||
        typed.pass.isEmpty()) {
        if (!m_open) co_return;
        m_accountStatus = [] { return tr("Account: fill E-mail and password."); };
        m_accountOkMark.reset();
        m_env.prefs->remove(kLastAccountOkKey);
        emit changed();
        co_return;
    }
    // The mark keeps the last known outcome while the check runs.
    m_accountBusy = true;
    m_accountStatus.reset();
    emit changed();

    // The shared pointer and the copies beside it are taken before the first wait, so the steps
    // below do not depend on members of a controller that may be destroyed meanwhile.
    const std::shared_ptr<AccountPlanService> account = m_account;
    PreferenceStore& prefs = *m_env.prefs;
    const CloudHttpPolicy http = m_env.http;
    // Turns true once the sign-in has succeeded. A later failure is then reported as one of the
    // cloud rather than of the account.
    bool registration = false;
    bool succeeded = false;
    std::exception_ptr failure;
    try {
        // The one-pass loop gives every early exit a common target. A co_return in its place would
        // skip the code below that releases m_accountBusy, and later checks would only queue.
        do {
            const std::optional<AccountConnectionSession> result = co_await account->checkConfiguredAccount();
            // No result means neither success nor failure: no status is set and the earlier mark
            // stays.
            if (!result || !isCurrent()) break;
            registration = true;
            co_await self->loadPlanInfo();
            if (!isCurrent()) break;
            co_await _registerDeviceOnCloud(prefs, CloudHttpClient(http), result->credentials.apiKey, isCurrent,
                                            result->token, result->credentials.base);
            if (!isCurrent()) break;
            // Caught separately so that missing statistics cannot turn a completed sign-in and
            // registration into a failure.
            try {
                co_await account->refreshCloudStatistics(*result);
            } catch (...) {
                // The numbers of the sign-in stay.
            }
            if (!isCurrent()) break;
            co_await self->loadPlanInfo();
            if (!isCurrent()) break;
            co_await self->loadCloudLocalIdState();
            succeeded = isCurrent();
        } while (false);
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the exception is kept and dealt with
        // after the block, where the plan numbers are loaded again.
        failure = std::current_exception();
    }
    if (failure && isCurrent()) {
        co_await self->loadPlanInfo();
        if (isCurrent()) {
            self->m_accountOkMark.reset();
            prefs.remove(kLastAccountOkKey);
            // Only an unreachable server is watched; a refusal needs other fields, not another
            // attempt.
            if (cloudCheckFailedUnreached(failure)) self->m_recovery->watch(typed.url, typed.apiKey);
            if (registration)
                self->m_accountStatus = [failure] {
                    return QStringLiteral("Cloud: ") + friendlyCloudError(failure, QStringLiteral("device_register"));
                };
            else
                self->m_accountStatus = [failure] {
                    return tr("Account: ") + friendlyCloudError(failure, QStringLiteral("login"));
                };
        }
    } else if (succeeded) {
        self->m_recovery->stop();
        self->m_accountStatus = [] { return tr("Account: ok"); };
        // Taken from the copy made at the start, which is the connection that was checked.
        self->m_accountOkMark = connectionMark(typed);
        prefs.setString(kLastAccountOkKey, *self->m_accountOkMark);
    }
    // Tests only whether the controller is alive and open, not isCurrent: a check overtaken by an
    // edit must still release the busy flag.
    if (!self || !self->m_open) co_return;
    m_accountBusy = false;
    emit changed();
    if (m_accountRecheck) {
        // Cleared before the call, because the new check starts running at once; a flag left set
        // would cause yet another check after it.
        m_accountRecheck = false;
        cloudCheckAccount();
    }
}

QCoro::Task<> SettingsCloudController::loadPlanInfo() {
    const QPointer<SettingsCloudController> self(this);
    const std::shared_ptr<AccountPlanService> account = m_account;
    AccountPlanInfo info;
    try {
        info = co_await account->load(false);
    } catch (const std::exception&) {
        // A store that cannot be read gives no numbers to show.
        co_return;
    }
    // Reached only after a successful load; on failure the earlier numbers stay in the members.
    if (!self || !self->m_open) co_return;
    m_storageUsed = info.storageUsed;
    m_storageLimit = info.storageLimit;
    emit changed();
}

// Stores the fields if they differ from m_last, then pings and, when all fields are filled and
// checkAccount is set, checks the account. Fields that are equal after normalisation end the call
// without any request.
QCoro::Task<> SettingsCloudController::commitCloudFieldChanges(bool checkAccount) {
    const QPointer<SettingsCloudController> self(this);
    const CloudConnectionInputs inputs = m_fields.normalized();
    if (inputs == m_last) co_return;
    // Asks only when one server replaces another: the first address ever entered needs no
    // question, nor does a change that selectCloudApiPreset has already had confirmed.
    if (inputs.url != m_last.url && !m_last.url.isEmpty() && !m_serverChangeConfirmed) {
        const bool confirmed = co_await _confirmCloudServerChange(inputs.url);
        if (!self) co_return;
        if (!confirmed) {
            if (!m_open) co_return;
            CloudConnectionInputs fields = m_fields;
            // A refusal puts back only the address; the key, e-mail and password keep what was
            // typed.
            fields.url = m_last.url;
            _replaceFields(fields);
            m_preset = cloudApiPresetForEndpoint(m_last.url, m_last.apiKey);
            emit changed();
            co_return;
        }
    }
    // A confirmation is good for one commit, so the next change of server asks again.
    m_serverChangeConfirmed = false;
    try {
        // Comes before the save so that the server device id of the old identity is gone before
        // the new connection is stored.
        _resetCloudStateIfIdentityChanged(inputs);
        co_await _saveCloudPrefs(inputs);
    } catch (const CredentialStoreError& e) {
        if (self && self->m_open) {
            self->m_credentialProblem = e.message();
            self->_notify(tr("Could not store the cloud connection: ") + e.message());
            emit self->changed();
        }
        // m_last is not updated on a failed save, so the next commit still sees a difference and
        // tries again.
        co_return;
    } catch (const std::exception& e) {
        if (self && self->m_open) self->_notify(tr("Could not store the cloud connection: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    if (m_open && m_credentialProblem) {
        m_credentialProblem.reset();
        emit changed();
    }
    // Set to the copy that was saved, not to m_fields, which may have been edited during the
    // waits; such edits remain for the next commit.
    m_last = inputs;
    co_await cloudPing();
    if (!self) co_return;
    if (inputs.allFilled()) {
        if (checkAccount) co_await cloudCheckAccount();
    } else if (m_open) {
        // Without a complete connection there is no account to ask, so the numbers of the former
        // one must not stay on show.
        m_storageUsed.reset();
        m_storageLimit.reset();
        emit changed();
    }
}

void SettingsCloudController::_resetCloudStateIfIdentityChanged(const CloudConnectionInputs& inputs) {
    if (CloudConnectionPrefs::identityChanged(inputs, m_last)) _resetCloudAccountScopedState();
}

void SettingsCloudController::_resetCloudAccountScopedState() {
    // Removed even after close(), because the stored id belongs to the former account; the members
    // below matter only while the section is open.
    m_env.prefs->remove(CloudDeviceIdentity::kServerDeviceIdKey);
    if (!m_open) return;
    m_serverDeviceId.reset();
    m_localCounter.reset();
    m_accountOkMark.reset();
    m_accountStatus.reset();
    // Released so that the ping of the following commit starts even if one for the old connection
    // is still waiting; cloudPing would otherwise return at once.
    m_pingBusy = false;
    m_pingStatus.reset();
    m_pingOk = false;
    m_storageUsed.reset();
    m_storageLimit.reset();
    emit changed();
}

// Failures pass through to commitCloudFieldChanges, which reports them. The account service is
// switched only after the save has finished, and it is held by a shared pointer because that step
// runs even if the controller is gone by then.
QCoro::Task<> SettingsCloudController::_saveCloudPrefs(CloudConnectionInputs inputs) {
    const QPointer<SettingsCloudController> self(this);
    const std::shared_ptr<AccountPlanService> account = m_account;
    const CloudApiPreset preset =
        co_await CloudConnectionPrefs::save(*m_env.prefs, *m_env.credentials, std::move(inputs));
    co_await account->useConfiguredAccount();
    if (!self) co_return;
    co_await loadPlanInfo();
    if (!self || !self->m_open) co_return;
    m_preset = preset;
    emit changed();
}

QCoro::Task<> SettingsCloudController::selectCloudApiPreset(CloudApiPreset preset) {
    const QPointer<SettingsCloudController> self(this);
    // Choosing custom stores just the choice: the fields stay as they are for the user to edit,
    // and nothing is pinged or checked.
    if (preset == CloudApiPreset::custom) {
        try {
            m_env.prefs->setString(CloudConnectionPrefs::kApiPresetKey, cloudApiPresetName(preset));
        } catch (const std::exception& e) {
            _notify(tr("Could not store the cloud connection: ") + errorText(e));
            co_return;
        }
        if (!m_open) co_return;
        m_preset = preset;
        emit changed();
        co_return;
    }
    const CloudApiEndpointConfig config = co_await m_env.endpointForPreset(preset);
    if (!self || !self->m_open) co_return;
    // Without a known address for the preset there is nothing to fill in, so only the selection
    // moves and the fields stay.
    if (config.apiBase.isEmpty()) {
        m_preset = preset;
        emit changed();
        co_return;
    }
    const QString url = normalizeCloudApiUrl(config.apiBase);
    if (!m_last.url.isEmpty() && m_last.url != url) {
        const bool confirmed = co_await _confirmCloudServerChange(url);
        // Nothing has been changed up to this point, so a refusal needs no restoring.
        if (!self || !confirmed) co_return;
    }
    if (!m_open) co_return;
    m_preset = preset;
    CloudConnectionInputs fields = m_fields;
    // Only the address and key come from the preset; the e-mail and password are kept.
    fields.url = url;
    fields.apiKey = config.apiKey;
    _replaceFields(fields);
    // Tells the commit below that the question has been settled. It is true only for a real change
    // of address, so choosing the current server again leaves no unused confirmation behind.
    m_serverChangeConfirmed = url != m_last.url;
    emit changed();
    co_await commitCloudFieldChanges();
}

QCoro::Task<bool> SettingsCloudController::_confirmCloudServerChange(QString newUrl) {
    // Without an open section or a prompt to ask with, the answer is no and the stored server
    // stays.
    if (!m_open || !m_prompts.confirmServerChange) co_return false;
    co_return co_await m_prompts.confirmServerChange(std::move(newUrl));
}

QCoro::Task<> SettingsCloudController::refreshAccount() {
    const QPointer<SettingsCloudController> self(this);
    // The commit is told not to check the account because the call below does so in any case,
    // including when the fields are unchanged and the commit returns early.
    co_await commitCloudFieldChanges(false);
    if (!self || !self->m_open) co_return;
    co_await cloudCheckAccount();
}

void SettingsCloudController::expanded() {
    // The three tasks are started side by side and not awaited. The account sign-in is not
    // repeated here.
    cloudPing();
    loadCloudLocalIdState();
    loadPlanInfo();
}

// Callers hold the returned pointer for as long as they use the database, which keeps the session
// object alive across their waits. It is null when no database is open.
std::shared_ptr<const DbSession> SettingsCloudController::_session() const {
    return m_env.sessions ? m_env.sessions->value() : nullptr;
}

void SettingsCloudController::_notify(const QString& text) const {
    if (m_prompts.notify) m_prompts.notify(text);
}

// Contains no wait, so the whole body has run by the time the call returns. The values are
// gathered first and assigned together, so changed() finds a matching set.
QCoro::Task<> SettingsCloudController::loadCloudLocalIdState() {
    PreferenceStore& prefs = *m_env.prefs;
    const std::optional<QString> installId = prefs.getString(CloudDeviceIdentity::kInstallIdKey);
    const std::optional<QString> serverId = prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey);
    std::optional<QString> name;
    // A file without app_meta, or one that cannot be read, is not linked.
    if (const std::shared_ptr<const DbSession> session = _session())
        name = CloudLinkReader::readNameFromOpenDb(*session->db());
    std::optional<QString> counter;
    // The counter belongs to a pair of database and device: name "shop" and id "7" give the key
    // "cloud_id_counter::shop::7". If either part is missing there is no counter to show.
    if (!serverId.value_or(QString()).isEmpty() && name)
        counter = prefs.getString(QStringLiteral("cloud_id_counter::") + *name + QStringLiteral("::") + *serverId);
    if (!m_open) co_return;
    m_serverDeviceId = serverId;
    m_installId = installId;
    m_linkedCloudDbName = name;
    m_localCounter = counter;
    emit changed();
}

QCoro::Task<> SettingsCloudController::unlinkCurrentDbFromCloud() {
    const QPointer<SettingsCloudController> self(this);
    const std::shared_ptr<const DbSession> session = _session();
    if (!session) {
        if (m_open) _notify(tr("Database is not open."));
        co_return;
    }
    const QString name = m_linkedCloudDbName.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        if (m_open) _notify(tr("The current database is already local and is not linked to cloud."));
        co_return;
    }
    // No change log: nothing unsent.
    const qint64 unsent = CloudLinkReader::readPendingCountOfOpenDb(*session->db());
    // Without a prompt the unlink does not happen. The session pointer held above keeps the
    // database available while the question is open.
    const bool confirmed = m_prompts.confirmUnlink ? co_await m_prompts.confirmUnlink(name, unsent) : false;
    if (!confirmed || !self) co_return;

    // Sync goes off first so that no pass writes its state keys again, then
    // the catalogue, then the keys in one statement: a failure at any step
    // leaves the file linked, and the unlink can simply be run again.
    std::optional<QString> failure;
    try {
        if (const std::shared_ptr<CloudSyncSession> sync = session->cloudSync()) sync->coordinator().setEnabled(false);
        const LastDbStore store(*m_env.prefs);
        const QString pathKey = normalizePathKey(session->path());
        store.changeDbList([&](QList<DbEntry>& entries) {
            for (DbEntry& entry : entries) {
                // Both paths are normalised so that different spellings of the same file match.
                if (normalizePathKey(entry.path()) != pathKey) continue;
                // Rebuilt from the four values that describe a local file, so that whatever else
                // the entry held is not carried over.
                entry = DbEntry(entry.id(), entry.name(), entry.path(), entry.createdAt());
            }
            return true;
        });
        CloudLocalBinding::detach(*session->db());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || !self->m_open) co_return;
    if (failure) _notify(tr("Could not unlink the database: ") + *failure);
    // Read again after a failure too, so that the section shows what the file now says rather than
    // what was intended. The success notice below needs both an open section and no failure.
    co_await loadCloudLocalIdState();
    if (!self || !self->m_open || failure) co_return;
    _notify(tr("DB unlinked from cloud. It is now a local database."));
}

// Builds one key=value line for each item, with nothing after the equals sign when a value is
// missing. The API key, e-mail and password fields are not among the lines.
QString SettingsCloudController::buildCloudDiagnostics() const {
    const AppVersionInfo version = m_env.versionInfo ? m_env.versionInfo() : AppVersionInfo::fromBuild();
#ifdef Q_OS_WIN
    const QString platform = QStringLiteral("windows");
#else
    const QString platform = QSysInfo::kernelType();
#endif
    QStringList lines = {
        QStringLiteral("brelloquin_diagnostics"),
        QStringLiteral("app_version=") + version.version,
        QStringLiteral("app_build=") + version.buildNumber,
        QStringLiteral("platform=") + platform,
        QStringLiteral("time=") + nowIso(),
        QStringLiteral("cloud_url=") + m_fields.url.trimmed(),
        QStringLiteral("cloud_ok=") + (m_pingOk ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("cloud_status=") + cloudPingStatus().value_or(QString()),
        QStringLiteral("cloud_account_status=") + cloudAccountStatus().value_or(QString()),
        QStringLiteral("cloud_device_id=") + m_serverDeviceId.value_or(QString()),
        QStringLiteral("cloud_install_id=") + m_installId.value_or(QString()),
        QStringLiteral("cloud_db_name=") + m_linkedCloudDbName.value_or(QString()),
        QStringLiteral("cloud_local_counter=") + m_localCounter.value_or(QString()),
    };
    const std::shared_ptr<const DbSession> session = _session();
    if (!session) {
        // Without an open database the text ends here, with an empty path and no meta_ lines.
        lines << QStringLiteral("db_path=");
        return lines.join(QLatin1Char('\n'));
    }
    static const QStringList keys = {
        QStringLiteral("cloud_db_name"),       QStringLiteral("cloud_last_seq"),
        QStringLiteral("cloud_sync_state"),    QStringLiteral("cloud_sync_reason"),
        QStringLiteral("cloud_sync_at"),       QStringLiteral("cloud_write_blocked"),
        QStringLiteral("cloud_write_block_reason"), QStringLiteral("cloud_pending_count"),
        QStringLiteral("schema_version"),      QStringLiteral("meta_version"),
    };
    for (const QString& key : keys) {
        // A key that cannot be read leaves its line empty.
        const QString value = CloudLinkReader::readAppMetaText(*session->db(), key).value_or(QString());
        // The prefix keeps the file's own values apart from the controller's: cloud_db_name above
        // is the name last read into the section, meta_cloud_db_name what the file holds now.
        lines << QStringLiteral("meta_") + key + QLatin1Char('=') + value;
    }
    lines << QStringLiteral("db_path=") + session->path();
    return lines.join(QLatin1Char('\n'));
}

void SettingsCloudController::copyCloudDiagnostics() {
    const QString text = buildCloudDiagnostics();
    // The copy is made even after close(); only the notice depends on the section being open.
    if (m_prompts.copyText) m_prompts.copyText(text);
    if (m_open) _notify(tr("Diagnostics copied to clipboard."));
}
