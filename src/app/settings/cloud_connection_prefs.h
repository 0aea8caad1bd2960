#pragma once

#include "application/cloud/cloud_api_preset.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

class CredentialStore;
class PreferenceStore;

// The four texts of a cloud connection as the user typed them: the API
// address, the API key, the account e-mail and its password.
struct CloudConnectionInputs {
    QString url;
    QString apiKey;
    QString email;
    QString pass;

    // The forms every comparison, commit and store uses: the address through
    // normalizeCloudApiUrl, the key and the e-mail trimmed (the e-mail keeps
    // its letter case), the password exactly as typed.
    CloudConnectionInputs normalized() const;
    // The normalised four joined with a line feed (address, key, e-mail,
    // password): a check that started under another scope is stale.
    QString scope() const;
    // Whether all four normalised texts are non-empty.
    bool allFilled() const;

    bool operator==(const CloudConnectionInputs&) const = default;
};

// What loading the stored connection gives: the preset to mark, the texts to
// put into the fields and the normalised values last stored.
struct CloudConnectionLoad {
    CloudApiPreset preset = CloudApiPreset::custom;
    CloudConnectionInputs shown;
    CloudConnectionInputs last;
};

// Reads and writes the cloud connection the settings edit: the address,
// preset and e-mail as preferences, the API key and the password only in the
// credential store. An empty value is stored as empty text, never removed.
// Failures of either store reach the caller; nothing is ever written to the
// preferences in place of a credential.
class CloudConnectionPrefs {
public:
    static inline const QString kApiUrlKey = QStringLiteral("cloud_api_url");
    static inline const QString kApiPresetKey = QStringLiteral("cloud_api_preset");
    static inline const QString kEmailKey = QStringLiteral("cloud_email");
    static inline const QString kAppLocaleKey = QStringLiteral("app_locale");

    // The endpoint a preset currently has (the vendor's region document, or
    // the built-in pair); cloudApiEndpointForPreset unless a caller points it
    // elsewhere.
    using EndpointForPreset = std::function<QCoro::Task<CloudApiEndpointConfig>(CloudApiPreset)>;

    // Loads the connection for the fields. A stored address is normalised
    // and written back when that changed it (the legacy RU address, stray
    // blanks). Without an address the preset comes from the stored preset
    // name, else from `defaultPreset`; a legacy RU address with a RU key (or
    // none) takes the RU endpoint's address and key. Shown values that
    // differ from the stored ones are stored. Both stores must outlive the
    // call.
    static QCoro::Task<CloudConnectionLoad> load(PreferenceStore& prefs, CredentialStore& credentials,
                                                 CloudApiPreset defaultPreset, EndpointForPreset endpoints);

    // Stores the normalised inputs, in this order: address, preset (the
    // one the address and key stand for), API key, e-mail, password.
    // Returns that preset.
    static QCoro::Task<CloudApiPreset> save(PreferenceStore& prefs, CredentialStore& credentials,
                                            CloudConnectionInputs inputs);

    // A commit from `last` to `now` changes the account identity when the
    // address or the e-mail differ (letter case counts); a new key or
    // password alone does not.
    static bool identityChanged(const CloudConnectionInputs& now, const CloudConnectionInputs& last);
};
