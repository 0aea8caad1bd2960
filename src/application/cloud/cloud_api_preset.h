#pragma once

#include <QString>

#include <optional>

// The cloud server choice, in this order; stored as "eu", "ru" or "custom"
// under the preference cloud_api_preset.
enum class CloudApiPreset { eu, ru, custom };

// The API base address and the API key (sent as X-API-KEY) of a server.
struct CloudApiEndpointConfig {
    QString apiBase;
    QString apiKey;

    bool operator==(const CloudApiEndpointConfig&) const = default;
};

// The stored name of a preset ("eu", "ru", "custom").
QString cloudApiPresetName(CloudApiPreset preset);

// The configured API address as every cloud client uses it: trimmed, none or
// blank gives "", the legacy RU address (with or without one trailing "/")
// becomes the built-in RU base; anything else is returned trimmed, unchanged.
QString normalizeCloudApiUrl(const std::optional<QString>& url);

// The build's built-in endpoint of eu or ru; both texts empty for custom.
CloudApiEndpointConfig builtInCloudApiEndpoint(CloudApiPreset preset);

// "eu" and "ru" (trimmed, any case) give their preset; anything else custom.
CloudApiPreset cloudApiPresetFromStorage(const std::optional<QString>& value);

// The preset an address and key stand for: a built-in base with no key or
// that region's key gives the region, anything else custom. Exact,
// case-sensitive comparison after normalising the address.
CloudApiPreset cloudApiPresetForEndpoint(const std::optional<QString>& url, const std::optional<QString>& apiKey);

// True when the address normalises to the built-in RU base (so also for the
// legacy RU address).
bool isLegacyRuCloudApiUrl(const std::optional<QString>& url);
