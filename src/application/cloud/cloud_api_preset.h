#pragma once

#include "application/cloud/cloud_regions_fetcher.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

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

// The endpoint of a preset as the vendor currently publishes it: the region
// documents are fetched one after another (never at once, never cached) and
// the first one that has the region wins; its non-empty `api_base` and
// `api_key` replace the built-in ones. A base that is not https (plain http
// only to a loopback address) is refused and the built-in base kept, so
// credentials never go out in clear. custom answers two empty texts without
// any request. Never fails: the built-in pair is the last resort.
QCoro::Task<CloudApiEndpointConfig> cloudApiEndpointForPreset(CloudApiPreset preset);
// The same over the given document addresses and fetch limits.
QCoro::Task<CloudApiEndpointConfig> cloudApiEndpointForPreset(CloudApiPreset preset, QList<QUrl> documentUrls,
                                                              CloudRegionsFetcher::Limits limits);

// ru for a locale whose language code is "ru", eu for any other.
CloudApiPreset defaultCloudApiPresetForLocale(const QLocale& locale);

// The display texts of a preset, Russian for a locale whose language code is
// "ru", English otherwise.
class CloudApiPresetX {
public:
    static QString label(CloudApiPreset preset, const QLocale& locale);
    static QString storageLabel(CloudApiPreset preset, const QLocale& locale);
};

// The text form of a preset: "CloudApiPreset." and its name.
QString cloudApiPresetText(CloudApiPreset preset);

// A typed base address cleaned for building request URLs: every blank
// removed, "https://" put in front unless it starts with "http://" or
// "https://" (case-sensitive), trailing "/" removed.
QString normalizeBaseUrl(const QString& url);
