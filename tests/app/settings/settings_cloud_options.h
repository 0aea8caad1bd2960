#pragma once

#include "app/app_state.h"
#include "app/settings/cloud_connection_prefs.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/credential_store.h"
#include "core/prefs/preference_store.h"
#include "support/coro_wait.h"

#include <QList>
#include <QLocale>

// Cloud settings that stay on this machine: the given credential store, and
// each preset's built-in address without a key, so that no ping or sign-in
// ever has anything to send to a vendor server. English device languages.
inline AppState::CloudOptions localSettingsCloudOptions(CredentialStore& credentials) {
    AppState::CloudOptions options;
    options.credentials = &credentials;
    options.endpointForPreset = [](CloudApiPreset preset) -> QCoro::Task<CloudApiEndpointConfig> {
        co_return CloudApiEndpointConfig{builtInCloudApiEndpoint(preset).apiBase, QString()};
    };
    options.deviceLocales = [] { return QList<QLocale>{QLocale(QLocale::English)}; };
    return options;
}

// Stores a connection as a commit of the cloud section leaves it.
inline void storeSettingsCloudConnection(PreferenceStore& prefs, CredentialStore& credentials,
                                         const CloudConnectionInputs& connection) {
    prefs.setString(CloudConnectionPrefs::kApiUrlKey, connection.url);
    prefs.setString(CloudConnectionPrefs::kEmailKey, connection.email);
    waitForTask(credentials.write(CredentialStore::kCloudApiKey, connection.apiKey));
    waitForTask(credentials.write(CredentialStore::kCloudPass, connection.pass));
}
