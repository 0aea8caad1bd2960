/*
 * Signs in to a cloud account over HTTP, reads its storage numbers and keeps the results in the
 * stores. The public coroutines copy m_state and hand it to static helpers, which share nothing
 * else with the service object. Data flows from the account built by _cloudCredentials or
 * _vendorAccountCredentials through _fetchAccount, which logs in when there is no token, to _save
 * and the cache. Because settings can change while a call is suspended, a fetched result is stored
 * only after _stillConfigured or _stillVendor has rebuilt the account and found the same request
 * scope.
 */
#include "application/cloud/account_plan_service.h"

#include "application/cloud/account_authentication_exception.h"
#include "application/cloud/account_plan_cache.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/credential_store.h"
#include "core/prefs/preference_store.h"

#include <QUrl>

#include <exception>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Removes every trailing slash, so spellings of one base compare equal and a path such as
// "/auth/login" can be appended without doubling the slash.
QString accountTrimSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// The text form of a reply value: a string as it stands, null as "",
// anything else as its JSON text.
QString accountJsonText(const Json& value) {
    if (value.is_null()) return QString();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A reply value read as an integer: its text form parsed as a whole decimal
// number (surrounding blanks and a sign allowed); none for anything else.
std::optional<qint64> accountJsonInteger(const Json* value) {
    if (!value || value->is_null() || value->is_boolean() || value->is_object() || value->is_array())
        return std::nullopt;
    const QString text = accountJsonText(*value).trimmed();
    // The sign is cut only for the digit check; the full text is converted below. "+42" is checked
    // as "42" and gives 42, while the JSON number 5.0 becomes "5.0" and gives none because of its
    // point.
    const QString digits = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    // Digits alone do not prove the range: "9223372036854775808" passes the loop, but does not fit
    // qint64, so ok becomes false.
    const qint64 number = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

// The returned pointer points into the given object, so the reply must stay alive and unchanged
// while it is used.
const Json* accountJsonField(const std::optional<Json>& object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// Accepts null, so lookups can be chained without a check between them: a missing outer object
// simply gives a missing field.
const Json* accountJsonField(const Json* object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

}  // namespace

// Each coroutine holds this through its own shared pointer, which keeps the HTTP client and the
// endpoint function alive during a call. The two stores are only references and get no such
// protection.
struct AccountPlanService::State {
    PreferenceStore& prefs;
    CredentialStore& credentials;
    CloudHttpClient http;
    AccountVendorEndpoints vendor;
};

std::optional<CloudApiPreset> officialAccountRegion(const std::optional<QString>& url,
                                                    const AccountVendorEndpoints& vendor) {
    const QString base = accountTrimSlashes(normalizeCloudApiUrl(url));
    // Must come before the loop: an empty address is no vendor address, even if a region had an
    // empty base.
    if (base.isEmpty()) return std::nullopt;
    for (const CloudApiPreset region : {CloudApiPreset::eu, CloudApiPreset::ru})
        if (base == accountTrimSlashes(vendor(region).apiBase)) return region;
    return std::nullopt;
}

CloudHttpPolicy accountPlanHttpPolicy() {
    CloudHttpPolicy policy;
    policy.limits = CloudHttpLimits{10s, 15s, 15s, 15s};
    policy.serverTimeoutText = false;
    return policy;
}

AccountPlanService::AccountPlanService(PreferenceStore& prefs, CredentialStore& credentials,
                                       AccountPlanServiceOptions options)
    : m_state(std::make_shared<const State>(
          State{prefs, credentials, CloudHttpClient(std::move(options.policy)), std::move(options.vendorEndpoints)})) {}

std::optional<CloudApiPreset> AccountPlanService::officialAccountRegion(const std::optional<QString>& url) const {
    // The leading "::" selects the free function; inside the class the member of the same name
    // would hide it.
    return ::officialAccountRegion(url, m_state->vendor);
}

// Builds the password form of an account: token and region stay empty, which later makes
// _fetchAccountRemote log in. The state is taken by value so that it lives in the coroutine's
// frame across each suspension.
QCoro::Task<std::optional<AccountCredentials>> AccountPlanService::_cloudCredentials(StatePtr state) {
    // The preferences first: without an address or an e-mail there is no
    // account, and the credential store is not asked at all.
    AccountCredentials account;
    account.base = accountTrimSlashes(normalizeCloudApiUrl(state->prefs.getString(kApiUrlKey)));
    account.email = state->prefs.getString(kEmailKey).value_or(QString()).trimmed().toLower();
    if (account.base.isEmpty() || account.email.isEmpty()) co_return std::nullopt;
    const std::optional<QString> apiKey = co_await state->credentials.read(CredentialStore::kCloudApiKey);
    const std::optional<QString> password = co_await state->credentials.read(CredentialStore::kCloudPass);
    // Read again after the store: a change meanwhile must not mix two
    // settings into one account.
    account.base = accountTrimSlashes(normalizeCloudApiUrl(state->prefs.getString(kApiUrlKey)));
    account.email = state->prefs.getString(kEmailKey).value_or(QString()).trimmed().toLower();
    account.apiKey = apiKey.value_or(QString()).trimmed();
    // Not trimmed, unlike the API key, because blanks may belong to a password.
    account.password = password.value_or(QString());
    if (account.base.isEmpty() || account.apiKey.isEmpty() || account.email.isEmpty() || account.password.isEmpty())
        co_return std::nullopt;
    co_return account;
}

// Has two sources. Without the explicit flag, the configured account counts if its base is a
// vendor base, and it carries a password. With the flag, the account comes from the stored region,
// e-mail and token, and a gap in these gives none instead of falling back to the settings.
QCoro::Task<std::optional<AccountCredentials>> AccountPlanService::_vendorAccountCredentials(StatePtr state) {
    if (!state->prefs.getBool(kAccountExplicitKey).value_or(false)) {
        std::optional<AccountCredentials> configured = co_await _cloudCredentials(state);
        if (!configured) co_return std::nullopt;
        const auto region = ::officialAccountRegion(configured->base, state->vendor);
        if (!region) co_return std::nullopt;
        configured->region = cloudApiPresetName(*region);
        co_return configured;
    }
    const CloudApiPreset region = cloudApiPresetFromStorage(state->prefs.getString(kAccountRegionKey));
    const QString email = state->prefs.getString(kAccountEmailKey).value_or(QString()).trimmed().toLower();
    if (region == CloudApiPreset::custom || email.isEmpty()) co_return std::nullopt;
    const std::optional<QString> token = co_await state->credentials.read(CredentialStore::kAccountToken);
    if (token.value_or(QString()).isEmpty()) co_return std::nullopt;
    const CloudApiEndpointConfig endpoint = state->vendor(region);
    AccountCredentials account;
    account.base = accountTrimSlashes(endpoint.apiBase);
    account.apiKey = endpoint.apiKey;
    account.email = email;
    account.token = *token;
    account.region = cloudApiPresetName(region);
    co_return account;
}

// Expects the password form that _cloudCredentials builds. An account holding a token instead does
// not match, since the rebuilt one has a password and no token.
QCoro::Task<bool> AccountPlanService::_stillConfigured(StatePtr state, AccountCredentials account) {
    const std::optional<AccountCredentials> now = co_await _cloudCredentials(state);
    co_return now && now->requestScope() == account.requestScope();
}

// The counterpart for accounts from _vendorAccountCredentials; it also notices a replaced token or
// a changed explicit flag that leads to another way of signing in.
QCoro::Task<bool> AccountPlanService::_stillVendor(StatePtr state, AccountCredentials account) {
    const std::optional<AccountCredentials> now = co_await _vendorAccountCredentials(state);
    co_return now && now->requestScope() == account.requestScope();
}

QCoro::Task<std::optional<Json>> AccountPlanService::_request(StatePtr state, QByteArray method, QString url,
                                                              QString apiKey, QString token, std::optional<Json> body) {
    CloudHttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(url);
    request.headers.append({"X-API-KEY", apiKey.toUtf8()});
    // The login request has no token yet and goes out with the API key alone.
    if (!token.isEmpty()) request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    if (body) {
        request.body = QByteArray::fromStdString(body->dump());
        // Derived from the body itself, so the mark cannot disagree with what is sent.
        request.carriesPassword = body->contains("password");
    }
    const CloudHttpReply reply = co_await state->http.send(std::move(request));
    co_return cloudAccountReply(reply.status, reply.body);
}

QCoro::Task<std::optional<AccountPlanService::AccountResult>> AccountPlanService::_fetchAccountRemote(
    StatePtr state, AccountCredentials account) {
    QString token = account.token;
    std::optional<qint64> userId;
    // An account that already has a token skips the login; its user id must then come from the
    // subscription below.
    if (token.isEmpty()) {
        Json credentials = Json::object();
        credentials["email"] = account.email.toStdString();
        credentials["password"] = account.password.toStdString();
        const std::optional<Json> login =
            co_await _request(state, QByteArrayLiteral("POST"), account.base + QLatin1String("/auth/login"),
                              account.apiKey, QString(), std::move(credentials));
        if (const Json* value = accountJsonField(login, "token")) token = accountJsonText(*value);
        const Json* user = accountJsonField(login, "user");
        if (user && user->is_object()) userId = accountJsonInteger(accountJsonField(user, "id"));
    }
    // Reached with an empty token when the login reply has no token field, or a null or empty one.
    if (token.isEmpty()) throw AccountAuthenticationException();

    const std::optional<Json> data =
        co_await _request(state, QByteArrayLiteral("GET"), account.base + QLatin1String("/account/subscription"),
                          account.apiKey, token, std::nullopt);
    const Json* subscription = accountJsonField(data, "subscription");
    // A reply without usable account data gives none rather than an exception, so each caller
    // decides what that means: the check reports the service as unavailable, the refreshes store
    // nothing.
    if (!subscription || !subscription->is_object()) co_return std::nullopt;
    // The id from the login wins; the subscription's is only the fallback.
    if (!userId) userId = accountJsonInteger(accountJsonField(subscription, "user_id"));
    if (!userId || *userId <= 0) co_return std::nullopt;

    AccountResult result;
    const Json* storage = accountJsonField(data, "storage");
    // The storage block is optional: without it both numbers stay unknown and the result still
    // counts.
    if (storage && storage->is_object()) {
        result.accountInfo.storageUsed = accountJsonInteger(accountJsonField(storage, "used_bytes"));
        result.accountInfo.storageLimit = accountJsonInteger(accountJsonField(storage, "limit_bytes"));
    }
    result.token = token;
    result.userId = *userId;
    co_return result;
}

QCoro::Task<std::optional<AccountPlanService::AccountResult>> AccountPlanService::_fetchAccount(
    StatePtr state, AccountCredentials account) {
    std::exception_ptr rejected;
    try {
        co_return co_await _fetchAccountRemote(state, account);
    } catch (const AccountAuthenticationException&) {
        // Kept for later because co_await is not allowed inside a catch handler. Other exceptions
        // are not caught here and leave the cache as it is.
        rejected = std::current_exception();
    }
    // The server refused these credentials: when they are still the
    // configured account's, its cached numbers go too.
    if (co_await _stillConfigured(state, account)) AccountPlanCache(state->prefs).remove(account);
    std::rethrow_exception(rejected);
}

void AccountPlanService::_save(const State& state, const AccountCredentials& account, const AccountResult& result) {
    AccountPlanCache(state.prefs).save(account, result.userId, result.accountInfo);
}

AccountPlanInfo AccountPlanService::_combined(const State& state, const AccountCredentials& account) {
    return AccountPlanCache(state.prefs).cached(account).value_or(AccountPlanInfo{});
}

QCoro::Task<std::optional<AccountConnectionSession>> AccountPlanService::checkConfiguredAccount() {
    const StatePtr state = m_state;
    const std::optional<AccountCredentials> configured = co_await _cloudCredentials(state);
    if (!configured) co_return std::nullopt;
    const AccountCredentials account = *configured;
    // Runs before the request, so an outdated vendor identity is dropped even when the check then
    // fails.
    co_await _useConfiguredAccount(state);

    std::optional<AccountResult> result;
    std::exception_ptr rejected;
    try {
        result = co_await _fetchAccount(state, account);
    } catch (const AccountAuthenticationException&) {
        rejected = std::current_exception();
    }
    const std::optional<CloudApiPreset> region = ::officialAccountRegion(account.base, state->vendor);
    if (rejected) {
        // A refusal of credentials that have been replaced meanwhile says nothing about the new
        // ones, so it must not touch the cache or the identity.
        if (co_await _stillConfigured(state, account)) {
            AccountPlanCache(state->prefs).remove(account);
            if (region) co_await _clearStoredAccountIdentity(state);
        }
        std::rethrow_exception(rejected);
    }
    // Stands before the test of the result: after a settings change the call gives none, even if
    // the fetch brought no data.
    if (!(co_await _stillConfigured(state, account))) co_return std::nullopt;
    if (!result) throw HttpException(QLatin1String(kAccountServiceUnavailable));
    _save(*state, account, *result);

    if (region) {
        if (!(co_await _stillConfigured(state, account))) co_return std::nullopt;
        // The token first: when the credential store fails, the identity
        // in the preferences stays as it was.
        co_await state->credentials.write(CredentialStore::kAccountToken, result->token);
        state->prefs.setString(kAccountRegionKey, cloudApiPresetName(*region));
        state->prefs.setString(kAccountEmailKey, account.email);
        // Set last, because this flag makes _vendorAccountCredentials rely on the token, region
        // and e-mail written above.
        state->prefs.setBool(kAccountExplicitKey, true);
    }
    // Writing the token suspended the call, so the settings are compared once more before a
    // session is handed out.
    if (!(co_await _stillConfigured(state, account))) co_return std::nullopt;
    co_return AccountConnectionSession{_combined(*state, account), account, result->token};
}

QCoro::Task<> AccountPlanService::useConfiguredAccount() {
    const StatePtr state = m_state;
    co_await _useConfiguredAccount(state);
}

QCoro::Task<> AccountPlanService::_useConfiguredAccount(StatePtr state) {
    // With a custom server in the settings the vendor identity is left alone, so
    // authenticatedSession can still use it.
    if (!::officialAccountRegion(state->prefs.getString(kApiUrlKey), state->vendor)) co_return;
    const std::optional<AccountCredentials> configured = co_await _cloudCredentials(state);
    const std::optional<AccountCredentials> vendor = co_await _vendorAccountCredentials(state);
    // Compares scope() and not requestScope(), because one side may sign in with a password and
    // the other with a token. If the vendor address stays but, say, the password is missing,
    // `configured` is none and the identity is cleared.
    if (configured && vendor && vendor->scope() == configured->scope()) co_return;
    co_await _clearStoredAccountIdentity(state);
}

QCoro::Task<> AccountPlanService::_clearStoredAccountIdentity(StatePtr state) {
    // The token first: when the credential store fails, the identity stays
    // whole instead of leaving a token behind that nothing points to.
    co_await state->credentials.remove(CredentialStore::kAccountToken);
    state->prefs.setBool(kAccountExplicitKey, false);
    state->prefs.remove(kAccountRegionKey);
    state->prefs.remove(kAccountEmailKey);
}

QCoro::Task<> AccountPlanService::refreshCloudStatistics(AccountConnectionSession session) {
    const StatePtr state = m_state;
    const AccountCredentials checked = session.credentials;
    if (!(co_await _stillConfigured(state, checked))) co_return;
    // The same account in token form: with the password left empty and the token set, the fetch
    // goes straight to the subscription request.
    AccountCredentials withToken;
    withToken.base = checked.base;
    withToken.apiKey = checked.apiKey;
    withToken.email = checked.email;
    withToken.token = session.token;
    const std::optional<AccountResult> result = co_await _fetchAccount(state, withToken);
    if (!result) co_return;
    // Uses `checked`, not `withToken`, since only the password form can match the settings. Both
    // have the same base and e-mail, so the cache key is the same.
    if (co_await _stillConfigured(state, checked)) _save(*state, checked, *result);
}

QCoro::Task<std::optional<QMap<QString, QString>>> AccountPlanService::authenticatedSession() {
    const StatePtr state = m_state;
    // The vendor account first; without one, the account configured in the
    // settings, on whatever server it is, signs in with its password.
    std::optional<AccountCredentials> account = co_await _vendorAccountCredentials(state);
    // Remembered because the later comparison must rebuild the account from the same source it
    // came from.
    const bool vendor = account.has_value();
    if (!vendor) account = co_await _cloudCredentials(state);
    if (!account) co_return std::nullopt;
    const std::optional<AccountResult> result = co_await _fetchAccount(state, *account);
    if (!result) co_return std::nullopt;
    bool still = false;
    if (vendor)
        still = co_await _stillVendor(state, *account);
    else
        still = co_await _stillConfigured(state, *account);
    if (!still) co_return std::nullopt;
    _save(*state, *account, *result);
    co_return QMap<QString, QString>{
        {QLatin1String("base"), account->base},
        {QLatin1String("apiKey"), account->apiKey},
        {QLatin1String("token"), result->token},
    };
}

QCoro::Task<AccountPlanInfo> AccountPlanService::load(bool refresh) {
    const StatePtr state = m_state;
    std::optional<AccountCredentials> configured = co_await _cloudCredentials(state);
    if (refresh && configured) {
        const AccountCredentials account = *configured;
        bool rejected = false;
        try {
            const std::optional<AccountResult> result = co_await _fetchAccount(state, account);
            // A fetch without data, or one for settings that have changed, leaves the cached
            // numbers in place.
            if (co_await _stillConfigured(state, account) && result) _save(*state, account, *result);
        } catch (const AccountAuthenticationException&) {
            // Stands before the general handler, since handlers are tried in order and a refusal
            // must be told apart from failures that keep the cache.
            rejected = true;
        } catch (const std::exception&) {
            // The refresh is silent: the cached numbers stay as they are.
        }
        if (rejected) {
            // Comparing reads the credential store, which can fail as well; a silent refresh
            // ignores that too.
            try {
                if (co_await _stillConfigured(state, account)) AccountPlanCache(state->prefs).remove(account);
            } catch (const std::exception&) {
            }
        }
        // Read again so that the numbers belong to the account set now: if the settings moved from
        // account A to B during the fetch, A's result was not stored and B's cached numbers are
        // returned. This read is outside the try blocks, so its failures reach the caller.
        configured = co_await _cloudCredentials(state);
    }
    if (!configured) co_return AccountPlanInfo{};
    co_return _combined(*state, *configured);
}
