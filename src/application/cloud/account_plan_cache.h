#pragma once

#include "application/cloud/account_plan_info.h"

#include <QString>

#include <optional>

class PreferenceStore;
struct AccountCredentials;

// The account data cache in the preference store: one JSON entry per
// account (base and e-mail) under "bq_plan_v2::cloud::" and the base64url
// form of the account's scope. An entry holds the scope, the user id and
// the two storage numbers; one that does not read back whole for the same
// scope counts as no entry.
class AccountPlanCache {
public:
    static inline const QString kKeyPrefix = QStringLiteral("bq_plan_v2::");

    explicit AccountPlanCache(PreferenceStore& prefs) : m_prefs(prefs) {}

    static QString cacheKey(const AccountCredentials& account);

    // Stores the entry; a user id that is not above 0 stores nothing.
    void save(const AccountCredentials& account, qint64 userId, const AccountPlanInfo& info);
    // The numbers of the account's valid entry, none without one.
    std::optional<AccountPlanInfo> cached(const AccountCredentials& account) const;
    void remove(const AccountCredentials& account);

private:
    PreferenceStore& m_prefs;
};
