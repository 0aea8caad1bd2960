/*
 * Loads and saves the cloud connection form, split between two stores: address, preset and email
 * go to the preferences, API key and password to the credential store. load fills gaps from the
 * preset's endpoint, writes what it filled in back to the stores and also returns the values that
 * identityChanged later compares with. The coroutines use both stores after suspending, so the
 * stores must outlive the returned task.
 */
#include "app/settings/cloud_connection_prefs.h"

#include "application/cloud/credential_store.h"
#include "core/prefs/preference_store.h"

CloudConnectionInputs CloudConnectionInputs::normalized() const {
    // The password is left as typed, because spaces in it count.
    return {normalizeCloudApiUrl(url), apiKey.trimmed(), email.trimmed(), pass};
}

QString CloudConnectionInputs::scope() const {
    // Inputs that differ only in spaces around the key or email give the same scope.
    const CloudConnectionInputs n = normalized();
    return QStringList{n.url, n.apiKey, n.email, n.pass}.join(QLatin1Char('\n'));
}

bool CloudConnectionInputs::allFilled() const {
    const CloudConnectionInputs n = normalized();
    return !n.url.isEmpty() && !n.apiKey.isEmpty() && !n.email.isEmpty() && !n.pass.isEmpty();
}

QCoro::Task<CloudConnectionLoad> CloudConnectionPrefs::load(PreferenceStore& prefs, CredentialStore& credentials,
                                                           CloudApiPreset defaultPreset,
                                                           EndpointForPreset endpoints) {
    const std::optional<QString> storedUrl = prefs.getString(kApiUrlKey);
    const QString url = normalizeCloudApiUrl(storedUrl);
    if (!url.isEmpty() && url != storedUrl.value_or(QString())) prefs.setString(kApiUrlKey, url);

    const std::optional<QString> storedPreset = prefs.getString(kApiPresetKey);
    const std::optional<QString> storedKey = co_await credentials.read(CredentialStore::kCloudApiKey);
    // A stored address decides the preset; only without one does the stored preset name count, and
    // after it the default.
    const CloudApiPreset preset =
        !url.isEmpty() ? cloudApiPresetForEndpoint(url, storedKey)
                       : cloudApiPresetFromStorage(storedPreset ? storedPreset : cloudApiPresetName(defaultPreset));
    const bool legacyRu = isLegacyRuCloudApiUrl(url) && preset == CloudApiPreset::ru;
    const bool keyStored = !storedKey.value_or(QString()).trimmed().isEmpty();

    CloudApiEndpointConfig endpoint;
    // With a usable address and key stored, both are shown as they are and nothing is taken from
    // the endpoint, so the lookup is not awaited.
    if (!url.isEmpty() && keyStored && !legacyRu)
        endpoint = builtInCloudApiEndpoint(preset);
    else
        endpoint = co_await endpoints(preset);

    CloudConnectionLoad out;
    out.preset = preset;
    // A legacy address is replaced together with its key, even when a key is stored.
    out.shown.url = url.isEmpty() || legacyRu ? endpoint.apiBase : url;
    out.shown.apiKey = legacyRu || !keyStored ? endpoint.apiKey : *storedKey;
    out.shown.email = prefs.getString(kEmailKey).value_or(QString());
    out.shown.pass = (co_await credentials.read(CredentialStore::kCloudPass)).value_or(QString());

    // An endpoint without an address overwrites nothing. With nothing stored, the endpoint's
    // address is shown and saved here, along with its preset.
    if (!out.shown.url.isEmpty() && out.shown.url != url) {
        prefs.setString(kApiUrlKey, out.shown.url);
        prefs.setString(kApiPresetKey, cloudApiPresetName(preset));
    }
    // Both sides are compared trimmed, so a stored key that differs only in outer spaces is not
    // written again.
    const QString shownKey = out.shown.apiKey.trimmed();
    if (!shownKey.isEmpty() && shownKey != storedKey.value_or(QString()).trimmed())
        co_await credentials.write(CredentialStore::kCloudApiKey, shownKey);

    // The stored address, not the shown one: with nothing stored the next
    // commit counts the address as new and asks for no confirmation.
    out.last = {url, shownKey, out.shown.email.trimmed(), out.shown.pass};
    co_return out;
}

QCoro::Task<CloudApiPreset> CloudConnectionPrefs::save(PreferenceStore& prefs, CredentialStore& credentials,
                                                      CloudConnectionInputs inputs) {
    const CloudConnectionInputs n = inputs.normalized();
    // The preset follows from the address and key being saved, not from the one stored before.
    const CloudApiPreset preset = cloudApiPresetForEndpoint(n.url, n.apiKey);
    prefs.setString(kApiUrlKey, n.url);
    prefs.setString(kApiPresetKey, cloudApiPresetName(preset));
    co_await credentials.write(CredentialStore::kCloudApiKey, n.apiKey);
    prefs.setString(kEmailKey, n.email);
    co_await credentials.write(CredentialStore::kCloudPass, n.pass);
    co_return preset;
}

// Only address and email make up the identity; a new key or password does not count. `last` is
// compared as it stands, so it must already be normalized, or stray spaces in its email would read
// as a change.
bool CloudConnectionPrefs::identityChanged(const CloudConnectionInputs& now, const CloudConnectionInputs& last) {
    const CloudConnectionInputs n = now.normalized();
    return n.url != last.url || n.email != last.email;
}
