#pragma once

#include "application/cloud/account_credentials.h"
#include "application/cloud/account_plan_info.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_http_client.h"

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class PreferenceStore;

// The result of a successful account check: the storage numbers read back
// from the cache, the configured account the check used and its token.
struct AccountConnectionSession {
    AccountPlanInfo accountInfo;
    AccountCredentials credentials;
    QString token;
};

// The API base and key of a vendor region (eu or ru).
using AccountVendorEndpoints = std::function<CloudApiEndpointConfig(CloudApiPreset)>;

// The vendor region whose API base `url` is (after normalizeCloudApiUrl and
// without trailing "/"), none for any other address.
std::optional<CloudApiPreset> officialAccountRegion(const std::optional<QString>& url,
                                                    const AccountVendorEndpoints& vendor = &builtInCloudApiEndpoint);

// The transport settings of the account requests: 10 s to connect, 15 s for
// each later step; a time-out names its step.
CloudHttpPolicy accountPlanHttpPolicy();

struct AccountPlanServiceOptions {
    CloudHttpPolicy policy = accountPlanHttpPolicy();
    // The vendor's API bases and keys; the build's built-in ones unless a
    // test points them elsewhere.
    AccountVendorEndpoints vendorEndpoints = &builtInCloudApiEndpoint;
};

// Signs in to the cloud account configured in the settings, keeps its
// storage numbers in a small cache in the preferences (AccountPlanCache),
// remembers the vendor account identity after a check against a vendor base
// and signs in to that account for template publishing.
//
// The service keeps nothing between calls: every call reads the configured
// connection (cloud_api_url, cloud_email, the credentials cloud_api_key and
// cloud_pass), the vendor identity and the cache again. After every request
// it builds the account again from the stores and goes on only while its
// request scope is unchanged; otherwise the call gives none and writes
// nothing, so a settings change during a call never stores a late result.
//
// Requests: 10 s to connect, 15 s for each later step, no redirects; 401 and
// 403 are AccountAuthenticationException, other statuses outside 2xx
// "Account service unavailable" (cloudAccountReply). Failures of the
// credential store (CredentialStoreError) pass on to the caller.
//
// A call keeps what it needs alive itself, so it runs to its end even when
// the service object goes away meanwhile; the two stores must outlive it.
class AccountPlanService {
public:
    static inline const QString kApiUrlKey = QStringLiteral("cloud_api_url");
    static inline const QString kEmailKey = QStringLiteral("cloud_email");
    static inline const QString kAccountExplicitKey = QStringLiteral("bq_account_explicit");
    static inline const QString kAccountRegionKey = QStringLiteral("bq_account_region");
    static inline const QString kAccountEmailKey = QStringLiteral("bq_account_email");

    AccountPlanService(PreferenceStore& prefs, CredentialStore& credentials,
                       AccountPlanServiceOptions options = AccountPlanServiceOptions());

    // Signs in with the configured account, stores its account data and,
    // against a vendor base, the vendor identity. None without a configured
    // account or when it changed meanwhile. Fails with
    // AccountAuthenticationException when the server refuses the
    // credentials, "Account service unavailable" when the account data
    // cannot be read, and with the transport's failures.
    QCoro::Task<std::optional<AccountConnectionSession>> checkConfiguredAccount();
    // Forgets a stored vendor identity that no longer matches the configured
    // vendor-base account; called whenever the connection is saved.
    QCoro::Task<> useConfiguredAccount();
    // Reads the account data again with the token of a check and stores it,
    // while the configured account is still the check's. Failures pass on.
    QCoro::Task<> refreshCloudStatistics(AccountConnectionSession session);
    // Signs in for publishing: `base`, `apiKey` and `token` of the vendor
    // account, or, without one, of the configured account (a custom server's
    // too); none without either. Failures pass on.
    QCoro::Task<std::optional<QMap<QString, QString>>> authenticatedSession();
    // With `refresh`, fetches and stores the configured account's data
    // first, ignoring every failure of that; then the storage numbers of its
    // valid cache entry (none for both without one).
    QCoro::Task<AccountPlanInfo> load(bool refresh = true);

    // officialAccountRegion over this service's vendor bases.
    std::optional<CloudApiPreset> officialAccountRegion(const std::optional<QString>& url) const;

private:
    struct State;
    // What a fetch of the account data gives.
    struct AccountResult {
        AccountPlanInfo accountInfo;
        QString token;
        qint64 userId = 0;
    };
    using StatePtr = std::shared_ptr<const State>;

    static QCoro::Task<std::optional<AccountCredentials>> _cloudCredentials(StatePtr state);
    static QCoro::Task<std::optional<AccountCredentials>> _vendorAccountCredentials(StatePtr state);
    static QCoro::Task<bool> _stillConfigured(StatePtr state, AccountCredentials account);
    static QCoro::Task<bool> _stillVendor(StatePtr state, AccountCredentials account);
    static QCoro::Task<std::optional<AccountResult>> _fetchAccount(StatePtr state, AccountCredentials account);
    static QCoro::Task<std::optional<AccountResult>> _fetchAccountRemote(StatePtr state, AccountCredentials account);
    static QCoro::Task<std::optional<nlohmann::ordered_json>> _request(StatePtr state, QByteArray method, QString url,
                                                                       QString apiKey, QString token,
                                                                       std::optional<nlohmann::ordered_json> body);
    static QCoro::Task<> _useConfiguredAccount(StatePtr state);
    static QCoro::Task<> _clearStoredAccountIdentity(StatePtr state);
    static void _save(const State& state, const AccountCredentials& account, const AccountResult& result);
    static AccountPlanInfo _combined(const State& state, const AccountCredentials& account);

    StatePtr m_state;
};
