/*
 * Talks to the cloud template catalog over HTTP: lists templates, reads their versions and
 * payloads, and deletes them. A request takes a copy of the shared state, gets an address and
 * headers from _readAccess (reading, signed in or not) or _auth (deleting, sign-in required), and
 * goes through _getJson or _postJson to _send, which turns the reply into a JSON object. Both
 * kinds of access start with _ensureCloudApiPrefs, which fills in and stores missing connection
 * settings. Only the template list moves on to the public endpoints when a server cannot be
 * reached.
 */
#include "application/templates/template_catalog_service.h"

#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_network_exception.h"
#include "application/cloud/credential_store.h"
#include "build_config.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"

#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

// Names in the preference store; renaming one would orphan the values users have already saved.
// The API key and the password are kept in the CredentialStore instead.
const QString kCatalogUrlKey = QStringLiteral("cloud_api_url");
const QString kCatalogPresetKey = QStringLiteral("cloud_api_preset");
const QString kCatalogEmailKey = QStringLiteral("cloud_email");

// A reply member as text: a string as it is, any other present value in its
// JSON form; none when missing or null.
std::optional<QString> catalogReplyText(const Json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// The reply as a map, whatever its status: an object with `status` added
// when absent, {"status", "data"} for another JSON value, {"status"} for an
// empty body. A body that is not UTF-8 or not JSON is a FormatException.
Json catalogReplyMap(int status, const QByteArray& body) {
    // Stateless makes a multi-byte sequence cut off at the end of the body an error, instead of
    // being held back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) throw FormatException(QStringLiteral("Server response is not valid UTF-8"));
    // White space alone counts as empty: a bare 204 reply becomes {"status": 204}.
    if (text.trimmed().isEmpty()) return Json{{"status", status}};
    Json parsed = BoundedJson::parse(body);
    if (parsed.is_discarded()) {
        // The body text goes in with the last arg(), so a "%1" inside it is not taken for a
        // placeholder. It is cut to 200 characters to keep the message short.
        throw FormatException(QStringLiteral("Unexpected server response (HTTP %1): %2")
                                  .arg(status)
                                  .arg(text.left(200).simplified()));
    }
    if (parsed.is_object()) {
        // A status member sent by the server wins over the HTTP status.
        if (!parsed.contains("status")) parsed["status"] = status;
        return parsed;
    }
    return Json{{"status", status}, {"data", std::move(parsed)}};
}

// One uid or version as a single path segment, every reserved character
// encoded. A segment that is empty or only dots would still climb to another
// operation (URLs always decode "%2E"), so it is refused before anything is
// sent.
QString catalogPathSegment(const QString& value) {
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        throw ArgumentError(QStringLiteral("Not a template path segment: \"%1\"").arg(value));
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Adds the search text and the category only when something is left after trimming, so blank
// filters give the plain list address.
QUrl catalogListUrl(const QString& base, const std::optional<QString>& category, const QString& query) {
    QUrl url = CloudConnectionConfig::apiUri(base, QStringLiteral("templates/list"));
    QStringList items;
    const QString q = query.trimmed();
    if (!q.isEmpty()) items << QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(q));
    const QString c = category.value_or(QString()).trimmed();
    if (!c.isEmpty()) items << QStringLiteral("category=") + QString::fromLatin1(QUrl::toPercentEncoding(c));
    // The values are already percent-encoded, and an ampersand inside one must stay so: a search
    // for "a&b" is sent as q=a%26b and does not split into two parameters.
    if (!items.isEmpty()) url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// The value of the first header with this name, in any letter case, or an empty string when there
// is none.
QString catalogHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return {};
}

// The object entries of a list reply's `templates`, in the server's order;
// none when it is missing or not an array.
QList<TemplateCatalogItem> catalogListItems(const Json& reply) {
    QList<TemplateCatalogItem> items;
    const auto templates = reply.find("templates");
    if (templates == reply.end() || !templates->is_array()) return items;
    for (const Json& entry : *templates)
        if (entry.is_object()) items.append(TemplateCatalogItem::fromListEntry(entry));
    return items;
}

// Only the JSON boolean true counts; a missing member, 1 or "true" is not ok.
bool catalogReplyOk(const Json& reply) {
    const auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

// Without a token there is no Authorization header at all, which is how the catalog is read
// without signing in.
QList<QPair<QByteArray, QByteArray>> catalogKeyHeaders(const QString& apiKey, const QString& token = {}) {
    QList<QPair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("X-API-KEY"), apiKey.toUtf8()}};
    if (!token.isEmpty()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    return headers;
}

// Tells failures to reach or keep a connection from the other network errors. Only these let a
// list request go on to another endpoint, see _isReadFallbackError.
bool catalogIsSocketError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return true;
    default: return false;
    }
}

}  // namespace

// What the running coroutines share. It is held through a shared pointer to const, so a request
// still waiting keeps it alive after the service is gone; the two stores are only references and
// must outlive every request.
struct TemplateCatalogService::State {
    PreferenceStore& prefs;
    CredentialStore& credentials;
    Options options;

    // A coroutine on the state itself: the caller has to hold its StatePtr until the result is
    // there.
    QCoro::Task<CloudApiEndpointConfig> endpointFor(CloudApiPreset preset) const {
        if (options.endpointForPreset) return options.endpointForPreset(preset);
        return cloudApiEndpointForPreset(preset);
    }
    QString legacyRuApiKey() const {
        return options.legacyRuApiKey.value_or(QString::fromLatin1(build_config::kCloudLegacyRuApiKey)).trimmed();
    }
};

TemplateCatalogService::TemplateCatalogService(PreferenceStore& prefs, CredentialStore& credentials, Options options)
    : m_state(std::make_shared<const State>(State{prefs, credentials, std::move(options)})) {}

// Returns the address and key to use, completing them from a preset and storing what was
// completed. With nothing stored, the locale chooses the preset, its endpoint supplies both
// values, and all three settings are saved; the next call then finds the address and derives the
// preset from it. Either value can still come back empty, so callers check both.
QCoro::Task<TemplateCatalogService::StoredCloudApiPrefs> TemplateCatalogService::_ensureCloudApiPrefs(
    StatePtr state) {
    const std::optional<QString> storedUrl = state->prefs.getString(kCatalogUrlKey);
    QString url = normalizeCloudApiUrl(storedUrl);
    QString key = (co_await state->credentials.read(CredentialStore::kCloudApiKey)).value_or(QString()).trimmed();

    CloudApiPreset preset = CloudApiPreset::custom;
    // A stored address decides the preset, even against a stored preset name; the name counts only
    // without an address, and the locale only when neither is there.
    if (!url.isEmpty()) {
        preset = cloudApiPresetForEndpoint(url, key);
    } else if (const std::optional<QString> stored = state->prefs.getString(kCatalogPresetKey)) {
        preset = cloudApiPresetFromStorage(stored);
    } else {
        preset = defaultCloudApiPresetForLocale(state->options.deviceLocale.value_or(QLocale::system()));
    }

    const QString legacyKey = state->legacyRuApiKey();
    // A key equal to the legacy one under the ru preset is treated like a missing key, so the
    // endpoint's present key replaces it below.
    const bool legacy = preset == CloudApiPreset::ru && !legacyKey.isEmpty() && key == legacyKey;
    // A custom endpoint has no preset values to draw on, so its gaps stay as they are.
    if ((url.isEmpty() || key.isEmpty() || legacy) && preset != CloudApiPreset::custom) {
        const CloudApiEndpointConfig config = co_await state->endpointFor(preset);
        // Only the gaps are filled: an address the user already has is kept even when the key is
        // replaced.
        if (url.isEmpty()) url = normalizeCloudApiUrl(config.apiBase);
        if (key.isEmpty() || legacy) key = config.apiKey.trimmed();
        // Empty values are not written, so an endpoint without an address or key does not wipe a
        // stored one.
        if (!url.isEmpty()) state->prefs.setString(kCatalogUrlKey, url);
        if (!key.isEmpty()) co_await state->credentials.write(CredentialStore::kCloudApiKey, key);
        state->prefs.setString(kCatalogPresetKey, cloudApiPresetName(preset));
    } else if (!url.isEmpty() && url != storedUrl.value_or(QString())) {
        // Nothing was missing, but the stored address was not in normalized form; saving it now
        // spares later calls this write.
        state->prefs.setString(kCatalogUrlKey, url);
    }
    co_return StoredCloudApiPrefs{url, key};
}

// Signs in with the stored account on each call and returns the address, key and token; the token
// is not stored. Throws when a setting is missing or the reply carries no token.
QCoro::Task<TemplateCatalogService::AuthCfg> TemplateCatalogService::_auth(StatePtr state, Messages messages) {
    const StoredCloudApiPrefs prefs = co_await _ensureCloudApiPrefs(state);
    const QString email = state->prefs.getString(kCatalogEmailKey).value_or(QString()).trimmed();
    // Not trimmed, unlike the e-mail: spaces can be part of a password.
    const QString pass = (co_await state->credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    if (prefs.apiUrl.isEmpty() || prefs.apiKey.isEmpty() || email.isEmpty() || pass.isEmpty())
        throw AppException(messages->cloudAccountRequired());

    const QString base = CloudConnectionConfig::normalizeBaseUrl(prefs.apiUrl);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = pass.toStdString();
    const Json reply = co_await _postJson(state, CloudConnectionConfig::apiUri(base, QStringLiteral("auth/login")),
                                          catalogKeyHeaders(prefs.apiKey), std::move(body), messages);
    const QString token = catalogReplyText(reply, "token").value_or(QString());
    // The token alone decides, not the status. Without one the server's own error text is
    // preferred, and the general message serves when that is missing or empty.
    if (!token.isEmpty()) co_return AuthCfg{base, prefs.apiKey, token};
    const std::optional<QString> error = catalogReplyText(reply, "error");
    throw AppException(error && !error->isEmpty() ? *error : messages->loginFailed());
}

// Access for reading: with the account when one is stored and the sign-in works, otherwise with
// the API key alone. Only a missing address or key is an error of its own.
QCoro::Task<TemplateCatalogService::ReadAccessCfg> TemplateCatalogService::_readAccess(StatePtr state,
                                                                                       Messages messages) {
    const StoredCloudApiPrefs prefs = co_await _ensureCloudApiPrefs(state);
    if (prefs.apiUrl.isEmpty() || prefs.apiKey.isEmpty()) throw AppException(messages->cloudUrlAndKeyRequired());

    const QString email = state->prefs.getString(kCatalogEmailKey).value_or(QString()).trimmed();
    const QString pass = (co_await state->credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    if (!email.isEmpty() && !pass.isEmpty()) {
        // A refused or failed sign-in still reads the public catalog with the
        // key alone.
        std::optional<AuthCfg> auth;
        try {
            auth = co_await _auth(state, messages);
        } catch (const std::exception&) {
        }
        if (auth) {
            co_return ReadAccessCfg{auth->baseUrl, catalogKeyHeaders(auth->apiKey, auth->token)};
        }
    }
    co_return ReadAccessCfg{CloudConnectionConfig::normalizeBaseUrl(prefs.apiUrl), catalogKeyHeaders(prefs.apiKey)};
}

// Appends the eu and ru endpoints that are complete and not yet listed, and says whether any was
// added, so the caller knows if there is something left to try.
QCoro::Task<bool> TemplateCatalogService::_withPublicFallbacks(StatePtr state, QList<ReadAccessCfg>* candidates) {
    bool added = false;
    for (const CloudApiPreset preset : {CloudApiPreset::eu, CloudApiPreset::ru}) {
        const CloudApiEndpointConfig config = co_await state->endpointFor(preset);
        const QString url = normalizeCloudApiUrl(config.apiBase);
        const QString key = config.apiKey.trimmed();
        if (url.isEmpty() || key.isEmpty()) continue;
        const QString base = CloudConnectionConfig::normalizeBaseUrl(url);
        // The same address with another key is a different candidate, since the key may be what
        // made the difference. Both sides are compared in normalized form.
        const bool known = std::any_of(candidates->cbegin(), candidates->cend(), [&](const ReadAccessCfg& c) {
            return c.baseUrl == base && catalogHeader(c.headers, "X-API-KEY") == key;
        });
        if (known) continue;
        candidates->append(ReadAccessCfg{base, catalogKeyHeaders(key)});
        added = true;
    }
    co_return added;
}

// Decides whether another endpoint is worth trying after this failure. Network exceptions are
// judged by their code and timeouts always qualify; other application errors are judged by their
// text, and anything else is final.
bool TemplateCatalogService::_isReadFallbackError(std::exception_ptr error, const TemplateCatalogMessages& messages) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudNetworkException& e) {
        if (catalogIsSocketError(e.networkError())) return true;
        return false;
    } catch (const TimeoutException&) {
        return true;
    } catch (const AppException& e) {
        const QString text = e.message();
        const QString timeout = messages.serverTimeout();
        // The empty check matters because contains() is true for an empty string, which would turn
        // every application error into a reason to go on.
        return (!timeout.isEmpty() && text.contains(timeout)) || text.contains(QLatin1String("SocketException")) ||
               text.contains(QLatin1String("HTTP connection timed out")) ||
               text.contains(QLatin1String("Connection timed out")) ||
               text.contains(QLatin1String("Failed host lookup"));
    } catch (...) {
        return false;
    }
}

// Sends one request and returns the reply as an object, so callers can look up members without
// checking its kind first. The client lives in this coroutine's frame and so stays valid during
// the wait. Replies over HTTP error statuses that reach this point are turned into a map like
// others.
QCoro::Task<Json> TemplateCatalogService::_send(StatePtr state, CloudHttpRequest request, Messages messages,
                                                qint64 bodyCap) {
    const CloudHttpClient client(CloudHttpPolicy{state->options.limits, false, bodyCap});
    CloudHttpReply reply;
    try {
        reply = co_await client.send(std::move(request));
    } catch (const TimeoutException& e) {
        // Not reaching the server in time is a connection failure and passes
        // on as it is; a later step over its limit is the server not
        // answering in time.
        if (e.message().startsWith(QLatin1String("Connection timeout"))) throw;
        throw TimeoutException(messages->serverTimeout());
    }
    co_return catalogReplyMap(reply.status, reply.body);
}

QCoro::Task<Json> TemplateCatalogService::_getJson(StatePtr state, QUrl url, Headers headers, Messages messages,
                                                   qint64 bodyCap) {
    CloudHttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = std::move(headers);
    co_return co_await _send(std::move(state), std::move(request), std::move(messages), bodyCap);
}

QCoro::Task<Json> TemplateCatalogService::_postJson(StatePtr state, QUrl url, Headers headers, Json body,
                                                    Messages messages) {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    // Read from the body itself, so the sign-in made by _auth is marked and the empty object of
    // deleteTemplate is not.
    request.carriesPassword = body.is_object() && body.contains("password");
    request.body = QByteArray::fromStdString(body.dump());
    co_return co_await _send(std::move(state), std::move(request), std::move(messages),
                             CloudHttpPolicy::kDefaultMaxBodyBytes);
}

// Tries the candidates in order and returns the first list that arrives. It starts with the stored
// endpoint alone; the public ones are looked up only once that has failed. If the stored endpoint
// times out and both eu and ru are new, the list grows from one to three and the loop goes on with
// index 1.
QCoro::Task<QList<TemplateCatalogItem>> TemplateCatalogService::fetchTemplates(std::optional<QString> category,
                                                                               Messages messages, QString query) {
    const StatePtr state = m_state;
    QList<ReadAccessCfg> candidates;
    candidates.append(co_await _readAccess(state, messages));
    bool fallbacksAdded = false;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ReadAccessCfg candidate = candidates.at(i);
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block, and the fallback lookup below needs it.
        std::exception_ptr failure;
        Json reply;
        try {
            reply = co_await _getJson(state, catalogListUrl(candidate.baseUrl, category, query), candidate.headers,
                                      messages, CloudHttpPolicy::kDefaultMaxBodyBytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return catalogListItems(reply);
        // A failure that another server would not cure goes to the caller at once, without trying
        // the rest.
        if (!_isReadFallbackError(failure, *messages)) std::rethrow_exception(failure);
        // At the end of the list the public endpoints are added, once. When none is new, or the
        // last of them has failed too, the failure of the latest attempt is thrown, not that of
        // the first.
        if (i == candidates.size() - 1) {
            const bool added = !fallbacksAdded && co_await _withPublicFallbacks(state, &candidates);
            fallbacksAdded = true;
            if (!added) std::rethrow_exception(failure);
        }
    }
    co_return {};
}

QCoro::Task<TemplateCatalogDetail> TemplateCatalogService::fetchVersions(QString templateUid, Messages messages) {
    const StatePtr state = m_state;
    // Built before _readAccess, which may sign in, so a uid that is no path segment is refused
    // without any traffic. The same order holds in the two functions below.
    const QString path = QStringLiteral("templates/") + catalogPathSegment(templateUid) + QStringLiteral("/versions");
    // One endpoint only: a failure here goes to the caller without a turn to the public endpoints.
    const ReadAccessCfg access = co_await _readAccess(state, messages);
    const Json reply = co_await _getJson(state, CloudConnectionConfig::apiUri(access.baseUrl, path), access.headers,
                                         messages, CloudHttpPolicy::kDefaultMaxBodyBytes);
    co_return TemplateCatalogDetail::fromReply(reply, templateUid);
}

QCoro::Task<TemplateVersionPayload> TemplateCatalogService::fetchVersionPayload(QString templateUid, QString version,
                                                                                Messages messages) {
    const StatePtr state = m_state;
    const QString path = QStringLiteral("templates/") + catalogPathSegment(templateUid) +
                         QStringLiteral("/version/") + catalogPathSegment(version);
    const ReadAccessCfg access = co_await _readAccess(state, messages);
    // Uses the size limit from the options instead of the client's default, as this reply carries
    // the template's content.
    Json reply = co_await _getJson(state, CloudConnectionConfig::apiUri(access.baseUrl, path), access.headers,
                                   messages, state->options.versionBodyCap);
    co_return TemplateVersionPayload::fromReply(std::move(reply), templateUid, version);
}

QCoro::Task<> TemplateCatalogService::deleteTemplate(QString templateUid, Messages messages) {
    const StatePtr state = m_state;
    const QString path = QStringLiteral("templates/") + catalogPathSegment(templateUid) + QStringLiteral("/delete");
    // _auth and not _readAccess: deleting needs the account, so a failed sign-in ends the call
    // here instead of continuing with the key alone.
    const AuthCfg auth = co_await _auth(state, messages);
    const Json reply = co_await _postJson(
        state, CloudConnectionConfig::apiUri(auth.baseUrl, path), catalogKeyHeaders(auth.apiKey, auth.token),
        Json::object(), messages);
    if (catalogReplyOk(reply)) co_return;
    const std::optional<QString> error = catalogReplyText(reply, "error");
    throw AppException(error && !error->isEmpty() ? *error : messages->templateDeleteFailed());
}

// Looks only at what is stored and sends nothing, so true does not mean that the server accepts
// the account. It applies the same test to e-mail and password as _readAccess does before signing
// in.
QCoro::Task<bool> TemplateCatalogService::hasStoredAccountCredentials() {
    const StatePtr state = m_state;
    const QString email = state->prefs.getString(kCatalogEmailKey).value_or(QString()).trimmed();
    const QString pass = (co_await state->credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    co_return !email.isEmpty() && !pass.isEmpty();
}
