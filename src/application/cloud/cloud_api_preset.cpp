#include "application/cloud/cloud_api_preset.h"

#include "build_config.h"

namespace {

QString apiBaseOn(const char* host) {
    return QStringLiteral("https://") + QLatin1String(host) + QStringLiteral("/brelloquin/api");
}

QString euApiBase() { return apiBaseOn(build_config::kVendorEuHost); }
QString ruApiBase() { return apiBaseOn(build_config::kVendorRuHost); }
QString legacyRuApiUrl() {
    return QStringLiteral("https://") + QLatin1String(build_config::kVendorRuHost) + QStringLiteral("/api");
}

}  // namespace

QString cloudApiPresetName(CloudApiPreset preset) {
    switch (preset) {
    case CloudApiPreset::eu: return QStringLiteral("eu");
    case CloudApiPreset::ru: return QStringLiteral("ru");
    case CloudApiPreset::custom: break;
    }
    return QStringLiteral("custom");
}

QString normalizeCloudApiUrl(const std::optional<QString>& url) {
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) return QString();
    const QString legacy = legacyRuApiUrl();
    if (trimmed == legacy || trimmed == legacy + QLatin1Char('/')) return ruApiBase();
    return trimmed;
}

CloudApiEndpointConfig builtInCloudApiEndpoint(CloudApiPreset preset) {
    switch (preset) {
    case CloudApiPreset::eu: return {euApiBase(), QLatin1String(build_config::kCloudEuApiKey)};
    case CloudApiPreset::ru: return {ruApiBase(), QLatin1String(build_config::kCloudRuApiKey)};
    case CloudApiPreset::custom: break;
    }
    return {};
}

CloudApiPreset cloudApiPresetFromStorage(const std::optional<QString>& value) {
    const QString v = value.value_or(QString()).trimmed().toLower();
    if (v == QLatin1String("eu")) return CloudApiPreset::eu;
    if (v == QLatin1String("ru")) return CloudApiPreset::ru;
    return CloudApiPreset::custom;
}

CloudApiPreset cloudApiPresetForEndpoint(const std::optional<QString>& url, const std::optional<QString>& apiKey) {
    const QString u = normalizeCloudApiUrl(url);
    const QString k = apiKey.value_or(QString()).trimmed();
    if (u == euApiBase()) {
        return k.isEmpty() || k == QLatin1String(build_config::kCloudEuApiKey) ? CloudApiPreset::eu
                                                                               : CloudApiPreset::custom;
    }
    if (isLegacyRuCloudApiUrl(u)) {
        const bool known = k.isEmpty() || k == QLatin1String(build_config::kCloudRuApiKey) ||
                           k == QLatin1String(build_config::kCloudLegacyRuApiKey);
        return known ? CloudApiPreset::ru : CloudApiPreset::custom;
    }
    return CloudApiPreset::custom;
}

bool isLegacyRuCloudApiUrl(const std::optional<QString>& url) { return normalizeCloudApiUrl(url) == ruApiBase(); }
