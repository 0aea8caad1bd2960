/*
 * Checks how account plan numbers are kept in a preference store: under which key, in which JSON
 * form, and which stored texts are accepted on reading. An entry repeats its scope inside the
 * JSON, so a read can compare it with the account asked for and treat a mismatch as no entry. The
 * tests use an in-memory store, planting entry text by hand for reads and comparing the exact text
 * after a save.
 */
#include "application/cloud/account_credentials.h"
#include "application/cloud/account_plan_cache.h"
#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

// Fills in just the base and the e-mail, the two fields that make up the scope.
AccountCredentials planCacheAccount(const QString& base, const QString& email) {
    AccountCredentials account;
    account.base = base;
    account.email = email;
    return account;
}

// The key: the prefix, then the scope (base, line feed, e-mail) in base64url
// with its "=" padding; the password, key and token play no part.
TEST(AccountPlanCacheTest, KeyIsTheBase64UrlOfTheScope) {
    // The scope is 22 + 1 + 15 = 38 bytes, two more than a multiple of three, so the encoding ends
    // in one "=".
    AccountCredentials padded =
        planCacheAccount(QStringLiteral("https://eu.example/api"), QStringLiteral("ann@example.org"));
    EXPECT_EQ(AccountPlanCache::cacheKey(padded),
              QStringLiteral("bq_plan_v2::cloud::aHR0cHM6Ly9ldS5leGFtcGxlL2FwaQphbm5AZXhhbXBsZS5vcmc="));
    padded.password = QStringLiteral("secret");
    padded.token = QStringLiteral("tok");
    padded.apiKey = QStringLiteral("key");
    EXPECT_EQ(AccountPlanCache::cacheKey(padded),
              QStringLiteral("bq_plan_v2::cloud::aHR0cHM6Ly9ldS5leGFtcGxlL2FwaQphbm5AZXhhbXBsZS5vcmc="));
    // This scope has 18 bytes and needs no padding. Its "/~~" becomes "L35-" where plain base64
    // has "L35+", which pins the URL alphabet.
    EXPECT_EQ(AccountPlanCache::cacheKey(planCacheAccount(QStringLiteral("https://h/~~"), QStringLiteral("a@b.c"))),
              QStringLiteral("bq_plan_v2::cloud::aHR0cHM6Ly9oL35-CmFAYi5j"));
}

TEST(AccountPlanCacheTest, OnlyAWholeEntryOfTheSameScopeCounts) {
    const AccountCredentials ann =
        planCacheAccount(QStringLiteral("https://eu.example/api"), QStringLiteral("ann@x.io"));
    // In the raw literal the \n stays two characters, a JSON escape that becomes the line feed of
    // the scope only when the entry is parsed.
    const QString scope = R"("https://eu.example/api\nann@x.io")";
    // A null number means unknown and is accepted, but a number of the wrong type voids the whole
    // entry. The last limit, 2^64 - 1, would fit an unsigned 64-bit integer but not qint64.
    const struct {
        const char* name;
        QString stored;  // the entry's text; empty for none
        std::optional<AccountPlanInfo> expected;
    } cases[] = {
        {"a whole entry", QStringLiteral(R"({"scope":%1,"user_id":3,"storage_used":10,"storage_limit":20})").arg(scope),
         AccountPlanInfo{10, 20}},
        {"unknown numbers as null",
         QStringLiteral(R"({"scope":%1,"user_id":3,"storage_used":null,"storage_limit":null})").arg(scope),
         AccountPlanInfo{}},
        {"no entry", QString(), std::nullopt},
        {"not JSON", QStringLiteral("{scope"), std::nullopt},
        {"an array", QStringLiteral("[1, 2]"), std::nullopt},
        {"the scope of another e-mail",
         QStringLiteral(
             R"({"scope":"https://eu.example/api\nbob@x.io","user_id":3,"storage_used":1,"storage_limit":2})"),
         std::nullopt},
        {"no scope", QStringLiteral(R"({"user_id":3,"storage_used":1,"storage_limit":2})"), std::nullopt},
        {"no user id", QStringLiteral(R"({"scope":%1,"storage_used":1,"storage_limit":2})").arg(scope), std::nullopt},
        {"a null user id",
         QStringLiteral(R"({"scope":%1,"user_id":null,"storage_used":1,"storage_limit":2})").arg(scope), std::nullopt},
        {"storage used as text",
         QStringLiteral(R"({"scope":%1,"user_id":3,"storage_used":"1","storage_limit":2})").arg(scope), std::nullopt},
        {"a fractional limit",
         QStringLiteral(R"({"scope":%1,"user_id":3,"storage_used":1,"storage_limit":2.5})").arg(scope), std::nullopt},
        {"a limit beyond 64 bits",
         QStringLiteral(R"({"scope":%1,"user_id":3,"storage_used":1,"storage_limit":18446744073709551615})").arg(scope),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferenceStore prefs;
        if (!c.stored.isEmpty()) prefs.setString(AccountPlanCache::cacheKey(ann), c.stored);
        EXPECT_EQ(AccountPlanCache(prefs).cached(ann), c.expected);
    }
}

TEST(AccountPlanCacheTest, SavesOnlyForAPositiveUserIdAndReadsBack) {
    const AccountCredentials ann =
        planCacheAccount(QStringLiteral("https://eu.example/api"), QStringLiteral("ann@x.io"));
    MemoryPreferenceStore prefs;
    AccountPlanCache cache(prefs);
    // User id 0 must write nothing at all, not even an entry with a null id.
    cache.save(ann, 0, {1, 2});
    EXPECT_TRUE(prefs.keys().isEmpty());
    // The unknown storage used is written as an explicit null, which the read below turns back
    // into an empty optional.
    cache.save(ann, 4, {std::nullopt, 2048});
    EXPECT_EQ(prefs.getString(AccountPlanCache::cacheKey(ann)),
              QStringLiteral(R"({"scope":"https://eu.example/api\nann@x.io","user_id":4,"storage_used":null,)"
                             R"("storage_limit":2048})"));
    EXPECT_EQ(cache.cached(ann), (AccountPlanInfo{std::nullopt, 2048}));
    cache.remove(ann);
    EXPECT_EQ(cache.cached(ann), std::nullopt);
}

}  // namespace
