#pragma once

#include "app/app_state.h"
#include "application/cloud/cloud_api_preset.h"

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
