/*
 * Keeps the two storage numbers of an account as one JSON text in the preference store. Writing
 * and reading derive the entry's key from the account's scope, so a changed password finds the
 * same entry while another e-mail or server finds a different one. Reading checks the text step by
 * step and gives none at the first thing that does not fit, so a caller does not see half an
 * entry.
 */
#include "application/cloud/account_plan_cache.h"

#include "application/cloud/account_credentials.h"
#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"

#include <nlohmann/json.hpp>

#include <limits>

using Json = nlohmann::ordered_json;

namespace {

// An integer of the entry: a JSON integer within 64 bits; none for null.
// False when the value is neither.
bool planCacheReadNumber(const Json& entry, const char* key, std::optional<qint64>& out) {
    // A missing key counts like null: the number is unknown, but the entry stays valid.
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) {
        out.reset();
        return true;
    }
    // Tested first because is_number_integer() is true for unsigned values too:
    // 9223372036854775808 is one above the qint64 maximum and must fail here instead of wrapping
    // to a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max())) return false;
        out = qint64(value);
        return true;
    }
    if (!it->is_number_integer()) return false;
    out = it->get<qint64>();
    return true;
}

Json planCacheNumber(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

QString AccountPlanCache::cacheKey(const AccountCredentials& account) {
    const QByteArray encoded = account.scope().toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return kKeyPrefix + QStringLiteral("cloud::") + QString::fromLatin1(encoded);
}

void AccountPlanCache::save(const AccountCredentials& account, qint64 userId, const AccountPlanInfo& info) {
    if (userId <= 0) return;
    const Json entry{{"scope", account.scope().toStdString()},
                     {"user_id", userId},
                     {"storage_used", planCacheNumber(info.storageUsed)},
                     {"storage_limit", planCacheNumber(info.storageLimit)}};
    m_prefs.setString(cacheKey(account), QString::fromStdString(entry.dump()));
}

std::optional<AccountPlanInfo> AccountPlanCache::cached(const AccountCredentials& account) const {
    const std::optional<QString> text = m_prefs.getString(cacheKey(account));
    if (!text) return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    const Json entry = BoundedJson::parse(bytes);
    if (entry.is_discarded() || !entry.is_object()) return std::nullopt;
    const auto scope = entry.find("scope");
    // The stored scope must equal the account's, so a text saved for another scope is not used.
    if (scope == entry.end() || !scope->is_string() ||
        QString::fromStdString(scope->get<std::string>()) != account.scope())
        return std::nullopt;
    const auto userId = entry.find("user_id");
    if (userId == entry.end() || userId->is_null()) return std::nullopt;
    AccountPlanInfo info;
    if (!planCacheReadNumber(entry, "storage_used", info.storageUsed)) return std::nullopt;
    if (!planCacheReadNumber(entry, "storage_limit", info.storageLimit)) return std::nullopt;
    return info;
}

void AccountPlanCache::remove(const AccountCredentials& account) { m_prefs.remove(cacheKey(account)); }
