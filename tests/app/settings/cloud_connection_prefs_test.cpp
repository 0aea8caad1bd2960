/*
 * Runs the loading, saving and comparing of the cloud connection against in-memory stores, and
 * checks what comes back as well as what is left stored. Loading is tested as a repair: a row
 * seeds the preferences and credentials, loads once, and then reads both stores again, because the
 * load writes corrected values back. Saving is tested for its normalised values, for its split
 * between preferences and credentials, and for what remains when a write fails. The calls are
 * coroutines that runToEnd drives to completion, handing back either a value or the exception.
 */
#include "app/settings/cloud_connection_prefs.h"

#include "application/cloud/memory_credential_store.h"
#include "build_config.h"
#include "core/prefs/memory_preference_store.h"
#include "support/coro_wait.h"
#include "support/failing_write_store.h"

#include <gtest/gtest.h>

namespace {

QString connectionEuBase() { return builtInCloudApiEndpoint(CloudApiPreset::eu).apiBase; }
QString connectionRuBase() { return builtInCloudApiEndpoint(CloudApiPreset::ru).apiBase; }
// The RU server's old address: the same host under /api.
QString connectionLegacyRu() {
    // Only the path part is swapped, so the host stays that of the built-in RU address. If that
    // address ever stops containing "/brelloquin/api", the replace changes nothing and the legacy
    // cases would silently test the current address instead.
    return QString(connectionRuBase()).replace(QStringLiteral("/brelloquin/api"), QStringLiteral("/api"));
}

// Region documents as the vendor might publish them: each region with a key
// of its own, so that a key taken from them is told apart from a stored one.
struct ConnectionEndpoints {
    // Presets are recorded in the order they are asked for, custom included, since the entry is
    // added before the preset is looked at.
    QList<CloudApiPreset> asked;
    // The returned function captures this, so the struct has to outlive the function and the load
    // that uses it. As a fixture member it does.
    CloudConnectionPrefs::EndpointForPreset function() {
        return [this](CloudApiPreset preset) -> QCoro::Task<CloudApiEndpointConfig> {
            asked << preset;
            // A custom server has no document, so both address and key come back empty. The row
            // "own server without a key" expects a request and still ends with an empty key.
            if (preset == CloudApiPreset::custom) co_return CloudApiEndpointConfig{};
            co_return CloudApiEndpointConfig{builtInCloudApiEndpoint(preset).apiBase,
                                             preset == CloudApiPreset::eu ? QStringLiteral("doc-eu-key")
                                                                          : QStringLiteral("doc-ru-key")};
        };
    }
};

class CloudConnectionPrefsTest : public ::testing::Test {
protected:
    // An exception from the load is rethrown before the value is touched, so a test fails with the
    // real error.
    CloudConnectionLoad load(CloudApiPreset defaultPreset) {
        const CoroOutcome<CloudConnectionLoad> out =
            runToEnd(CloudConnectionPrefs::load(m_prefs, m_credentials, defaultPreset, m_endpoints.function()));
        if (out.error) std::rethrow_exception(out.error);
        return *out.value;
    }
    // An unset result means that nothing is stored, which differs from a stored empty text. The
    // read itself must succeed, so heal a failing store before calling this.
    std::optional<QString> credential(const QString& key) {
        return *runToEnd(m_credentials.read(key)).value;
    }
    void storeCredential(const QString& key, const QString& value) { waitForTask(m_credentials.write(key, value)); }

    // Behaves as an ordinary preference store until failingKey names a key; the write of that key
    // then fails.
    FailingWriteStore m_prefs;
    MemoryCredentialStore m_credentials;
    ConnectionEndpoints m_endpoints;
};

TEST_F(CloudConnectionPrefsTest, LoadingFillsTheFieldsAndRepairsWhatIsStored) {
    struct Case {
        const char* name;
        // An unset optional leaves the key out of the store altogether, while "" stores an empty
        // text. The legacy rows use both for the API key and expect the same repair.
        std::optional<QString> url;
        std::optional<QString> preset;
        std::optional<QString> key;
        // Passed as the default preset. It decides only when neither a stored address nor a stored
        // preset does: with "ru" stored and eu as the language, the result is RU.
        CloudApiPreset language;
        CloudApiPreset wantPreset;
        QString wantUrl;           // shown, and stored afterwards
        QString wantKey;           // shown, and stored afterwards (none when empty)
        // The address taken as last committed. It stays empty when none was stored, although the
        // field already shows the region's address; after a legacy repair it is the new address.
        QString wantLastUrl;
        // Unset means that no preset may be stored after the load: the legacy rows yield a preset
        // but do not write its name.
        std::optional<QString> wantStoredPreset;
        bool asksRegion;
    };
    const QString eu = connectionEuBase();
    const QString ru = connectionRuBase();
    const QString custom = QStringLiteral("https://cloud.example.org/api");
    const QString ruKey = QLatin1String(build_config::kCloudRuApiKey);
    const QString legacyKey = QLatin1String(build_config::kCloudLegacyRuApiKey);
    // In the legacy rows the stored key decides the preset. No key, an empty key or one of the two
    // built-in keys gives RU with the document's key. The key "mine" is kept and makes the preset
    // custom, yet the address is still moved to the current one.
    const QList<Case> cases = {
        {"nothing stored, Russian", {}, {}, {}, CloudApiPreset::ru, CloudApiPreset::ru, ru, "doc-ru-key", "", "ru", true},
        {"nothing stored, English", {}, {}, {}, CloudApiPreset::eu, CloudApiPreset::eu, eu, "doc-eu-key", "", "eu", true},
        {"stored preset wins over the language", {}, "ru", {}, CloudApiPreset::eu, CloudApiPreset::ru, ru,
         "doc-ru-key", "", "ru", true},
        {"legacy RU address, no key", connectionLegacyRu(), {}, {}, CloudApiPreset::eu, CloudApiPreset::ru, ru,
         "doc-ru-key", ru, {}, true},
        {"legacy RU address, empty key", connectionLegacyRu() + "/", {}, "", CloudApiPreset::eu, CloudApiPreset::ru,
         ru, "doc-ru-key", ru, {}, true},
        {"legacy RU address, RU key", connectionLegacyRu(), {}, ruKey, CloudApiPreset::eu, CloudApiPreset::ru, ru,
         "doc-ru-key", ru, {}, true},
        {"legacy RU address, legacy key", connectionLegacyRu(), {}, legacyKey, CloudApiPreset::eu,
         CloudApiPreset::ru, ru, "doc-ru-key", ru, {}, true},
        {"legacy RU address, another key", connectionLegacyRu(), {}, "mine", CloudApiPreset::eu,
         CloudApiPreset::custom, ru, "mine", ru, {}, false},
        {"own server with blanks", "  " + custom + " ", "custom", "k1", CloudApiPreset::ru, CloudApiPreset::custom,
         custom, "k1", custom, "custom", false},
        {"own server without a key", custom, {}, {}, CloudApiPreset::ru, CloudApiPreset::custom, custom, "", custom,
         {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole loop and each load writes to the stores, so without
        // fresh ones a row would start from the repaired values of the row before.
        m_prefs = FailingWriteStore();
        m_credentials = MemoryCredentialStore();
        m_endpoints.asked.clear();
        if (c.url) m_prefs.setString(CloudConnectionPrefs::kApiUrlKey, *c.url);
        if (c.preset) m_prefs.setString(CloudConnectionPrefs::kApiPresetKey, *c.preset);
        if (c.key) storeCredential(CredentialStore::kCloudApiKey, *c.key);
        m_prefs.setString(CloudConnectionPrefs::kEmailKey, QStringLiteral(" Ann@Example.org "));
        storeCredential(CredentialStore::kCloudPass, QStringLiteral(" pass "));

        const CloudConnectionLoad loaded = load(c.language);
        EXPECT_EQ(loaded.preset, c.wantPreset);
        EXPECT_EQ(loaded.shown.url, c.wantUrl);
        EXPECT_EQ(loaded.shown.apiKey.trimmed(), c.wantKey);
        // The shown fields keep the e-mail's blanks, while the last committed values hold it
        // trimmed. The password keeps its blanks in both, as they may be part of it.
        EXPECT_EQ(loaded.shown.email, QStringLiteral(" Ann@Example.org "));
        EXPECT_EQ(loaded.shown.pass, QStringLiteral(" pass "));
        EXPECT_EQ(loaded.last.url, c.wantLastUrl);
        EXPECT_EQ(loaded.last.apiKey, c.wantKey);
        EXPECT_EQ(loaded.last.email, QStringLiteral("Ann@Example.org"));
        EXPECT_EQ(loaded.last.pass, QStringLiteral(" pass "));
        EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kApiUrlKey), std::optional<QString>(c.wantUrl));
        EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kApiPresetKey), c.wantStoredPreset);
        EXPECT_EQ(credential(CredentialStore::kCloudApiKey).value_or(QString()), c.wantKey);
        EXPECT_EQ(!m_endpoints.asked.isEmpty(), c.asksRegion);
        // Secrets never land among the preferences.
        for (const QString& key : m_prefs.keys()) {
            EXPECT_NE(m_prefs.getString(key), std::optional<QString>(QStringLiteral(" pass "))) << key.toStdString();
            // An empty key would equal a preference that holds empty text, so the comparison is
            // made only for a real key.
            if (!c.wantKey.isEmpty()) {
                EXPECT_NE(m_prefs.getString(key), std::optional<QString>(c.wantKey)) << key.toStdString();
            }
        }
    }
}

TEST_F(CloudConnectionPrefsTest, SavingStoresNormalisedValuesAndTheSecretsOnlyAsCredentials) {
    const CloudConnectionInputs typed{QStringLiteral("  ") + connectionLegacyRu() + QStringLiteral(" "),
                                      QStringLiteral(" key "), QStringLiteral(" Ann@Example.org "),
                                      QStringLiteral(" p w ")};
    const CoroOutcome<CloudApiPreset> saved = runToEnd(CloudConnectionPrefs::save(m_prefs, m_credentials, typed));
    ASSERT_FALSE(saved.error);
    // The old address is stored as the current RU one, but the preset is custom, the same outcome
    // as loading that address with a key of the user's own.
    EXPECT_EQ(*saved.value, CloudApiPreset::custom);
    EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kApiUrlKey), connectionRuBase());
    EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kApiPresetKey), QStringLiteral("custom"));
    EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kEmailKey), QStringLiteral("Ann@Example.org"));
    EXPECT_EQ(credential(CredentialStore::kCloudApiKey), QStringLiteral("key"));
    EXPECT_EQ(credential(CredentialStore::kCloudPass), QStringLiteral(" p w "));
    // Address, preset and e-mail: a fourth entry would mean that a secret had also been written
    // here.
    EXPECT_EQ(m_prefs.keys().size(), 3);

    // An emptied field is stored as empty text, never removed.
    const CoroOutcome<CloudApiPreset> cleared =
        runToEnd(CloudConnectionPrefs::save(m_prefs, m_credentials, CloudConnectionInputs{}));
    ASSERT_FALSE(cleared.error);
    // An unset optional does not equal QString(), so these two checks also prove that the entries
    // still exist.
    EXPECT_EQ(m_prefs.getString(CloudConnectionPrefs::kEmailKey), QString());
    EXPECT_EQ(credential(CredentialStore::kCloudPass), QString());
}

// Each half breaks one store and looks for what must be absent. With the credentials failing, the
// e-mail is not stored; with the address write failing, no password is stored.
TEST_F(CloudConnectionPrefsTest, AFailingStoreStopsTheSaveAndKeepsNothingInClear) {
    m_credentials.failWith(QStringLiteral("no keyring"));
    const CloudConnectionInputs typed{QStringLiteral("https://a.example/api"), QStringLiteral("key"),
                                      QStringLiteral("a@example.org"), QStringLiteral("secret")};
    const CoroOutcome<CloudApiPreset> saved = runToEnd(CloudConnectionPrefs::save(m_prefs, m_credentials, typed));
    ASSERT_TRUE(saved.error);
    EXPECT_THROW(std::rethrow_exception(saved.error), CredentialStoreError);
    for (const QString& key : m_prefs.keys()) {
        EXPECT_NE(m_prefs.getString(key), std::optional<QString>(QStringLiteral("secret")));
        EXPECT_NE(m_prefs.getString(key), std::optional<QString>(QStringLiteral("key")));
    }
    EXPECT_FALSE(m_prefs.contains(CloudConnectionPrefs::kEmailKey));

    // The credential store has to work again here, both to make the address write the only failure
    // and to let credential() read below.
    m_credentials.heal();
    m_prefs.failingKey = CloudConnectionPrefs::kApiUrlKey;
    EXPECT_TRUE(runToEnd(CloudConnectionPrefs::save(m_prefs, m_credentials, typed)).error);
    EXPECT_FALSE(credential(CredentialStore::kCloudPass));
}

TEST(CloudConnectionInputsTest, OnlyTheAddressOrTheEmailChangeTheIdentity) {
    const CloudConnectionInputs last{QStringLiteral("https://a.example/api"), QStringLiteral("k"),
                                     QStringLiteral("Ann@example.org"), QStringLiteral("p")};
    struct Case {
        const char* name;
        CloudConnectionInputs now;
        bool changed;
    };
    const QList<Case> cases = {
        {"the same, with blanks", {" https://a.example/api ", " k ", " Ann@example.org ", "p"}, false},
        {"only the password", {"https://a.example/api", "k", "Ann@example.org", "p "}, false},
        {"only the key", {"https://a.example/api", "k2", "Ann@example.org", "p"}, false},
        {"the e-mail in other letter case", {"https://a.example/api", "k", "ann@example.org", "p"}, true},
        {"another address", {"https://b.example/api", "k", "Ann@example.org", "p"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudConnectionPrefs::identityChanged(c.now, last), c.changed);
    }
    EXPECT_EQ(last.scope(), QStringLiteral("https://a.example/api\nk\nAnn@example.org\np"));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments. A password of one blank survives normalising, whereas a key of one blank counts
    // as not filled.
    EXPECT_FALSE((CloudConnectionInputs{"u", "k", "e", " "}.normalized().pass.isEmpty()));
    EXPECT_FALSE((CloudConnectionInputs{"u", " ", "e", "p"}.allFilled()));
}

}  // namespace
