/*
 * Turns a cloud server choice into the address and key that requests need, and works back from an
 * address and key to a choice. Configured and fetched addresses pass through normalizeCloudApiUrl
 * before they are compared or used, so the old RU address and the current one count as equal. The
 * endpoint lookup starts from the build's constants and lets a region document replace address and
 * key separately. Nothing is remembered between calls, and whatever matches neither region ends as
 * custom.
 */
#include "application/cloud/cloud_api_preset.h"

#include "application/cloud/cloud_sync_json.h"

#include "build_config.h"

#include <QHostAddress>

namespace {

// The result has no trailing slash. cloudApiPresetForEndpoint compares addresses with it exactly,
// so a changed form here would turn stored region addresses into custom.
QString apiBaseOn(const char* host) {
    return QStringLiteral("https://") + QLatin1String(host) + QStringLiteral("/brelloquin/api");
}

QString euApiBase() { return apiBaseOn(build_config::kVendorEuHost); }
QString ruApiBase() { return apiBaseOn(build_config::kVendorRuHost); }
// Same host as ruApiBase but with the shorter path, so the two texts never match and normalising
// an address twice is harmless.
QString legacyRuApiUrl() {
    return QStringLiteral("https://") + QLatin1String(build_config::kVendorRuHost) + QStringLiteral("/api");
}

// Only a https base may carry the key, the password and the token; plain
// http is allowed for loopback addresses (local test servers).
bool regionBaseIsSafe(const QString& base) {
    if (base.startsWith(QLatin1String("https://"))) return true;
    if (!base.startsWith(QLatin1String("http://"))) return false;
    // Strict parsing marks malformed text invalid instead of repairing it.
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The language decides, not the territory: ru_KZ counts as Russian, en_RU does not.
bool isRussianLocale(const QLocale& locale) {
    return QLocale::languageToCode(locale.language()).toLower() == QLatin1String("ru");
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
    // Exactly one extra slash is accepted; an address ending in "/api//" is returned as it is.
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
        // A missing key counts as the region's own. The EU address with the RU key is custom,
        // because key and address have to belong together.
        return k.isEmpty() || k == QLatin1String(build_config::kCloudEuApiKey) ? CloudApiPreset::eu
                                                                               : CloudApiPreset::custom;
    }
    // u is normalised already and the call normalises it again without effect, so both the old and
    // the current RU address arrive here.
    if (isLegacyRuCloudApiUrl(u)) {
        // RU has two known keys, current and legacy, and settings saved with either are recognised
        // as ru.
        const bool known = k.isEmpty() || k == QLatin1String(build_config::kCloudRuApiKey) ||
                           k == QLatin1String(build_config::kCloudLegacyRuApiKey);
        return known ? CloudApiPreset::ru : CloudApiPreset::custom;
    }
    return CloudApiPreset::custom;
}

bool isLegacyRuCloudApiUrl(const std::optional<QString>& url) { return normalizeCloudApiUrl(url) == ruApiBase(); }

QCoro::Task<CloudApiEndpointConfig> cloudApiEndpointForPreset(CloudApiPreset preset) {
    co_return co_await cloudApiEndpointForPreset(preset, CloudRegionsFetcher::buildDocumentUrls(),
                                                 CloudRegionsFetcher::Limits{});
}

// The list is taken by value because a coroutine keeps its parameters in its frame; a reference
// could dangle while a fetch is suspended.
QCoro::Task<CloudApiEndpointConfig> cloudApiEndpointForPreset(CloudApiPreset preset, QList<QUrl> documentUrls,
                                                              CloudRegionsFetcher::Limits limits) {
    if (preset == CloudApiPreset::custom) co_return CloudApiEndpointConfig{};
    const CloudApiEndpointConfig builtIn = builtInCloudApiEndpoint(preset);
    const std::string code = preset == CloudApiPreset::eu ? "EU" : "RU";
    const CloudRegionsFetcher fetcher(limits);
    // Each fetch is awaited before the next begins, so the order of the list is the order of
    // preference.
    for (const QUrl& url : documentUrls) {
        nlohmann::ordered_json document;
        try {
            document = co_await fetcher.fetch(url);
        } catch (const std::exception&) {
            // One failed document only moves the search on; the built-in pair is returned after
            // the last one.
            continue;
        }
        const auto regions = document.find("regions");
        // A document without a usable region entry is treated like a failed fetch. Once the entry
        // is an object the search ends here, even if both of its texts turn out empty.
        if (regions == document.end() || !regions->is_object()) continue;
        const auto region = regions->find(code);
        if (region == regions->end() || !region->is_object()) continue;
        const auto textOf = [&](const char* key) {
            const auto it = region->find(key);
            return it == region->end() ? QString() : CloudSyncJson::text(*it).trimmed();
        };
        QString base = normalizeCloudApiUrl(textOf("api_base"));
        // Clearing a refused base makes it look like a missing one, so the merge below needs a
        // single test.
        if (!regionBaseIsSafe(base)) base.clear();
        const QString key = textOf("api_key");
        // Address and key fall back separately: a region with a refused base and the key "k2"
        // gives the built-in base with "k2".
        co_return CloudApiEndpointConfig{base.isEmpty() ? builtIn.apiBase : base, key.isEmpty() ? builtIn.apiKey : key};
    }
    co_return builtIn;
}

CloudApiPreset defaultCloudApiPresetForLocale(const QLocale& locale) {
    return isRussianLocale(locale) ? CloudApiPreset::ru : CloudApiPreset::eu;
}

// The wording follows the given locale and does not go through tr(), so an installed translator
// has no effect on it.
QString CloudApiPresetX::label(CloudApiPreset preset, const QLocale& locale) {
    const bool ru = isRussianLocale(locale);
    switch (preset) {
    case CloudApiPreset::eu: return ru ? QStringLiteral("Сервер в EU") : QStringLiteral("EU server");
    case CloudApiPreset::ru: return ru ? QStringLiteral("Сервер в РФ") : QStringLiteral("RU server");
    case CloudApiPreset::custom: break;
    }
    return ru ? QStringLiteral("Иное") : QStringLiteral("Other");
}

QString CloudApiPresetX::storageLabel(CloudApiPreset preset, const QLocale& locale) {
    const bool ru = isRussianLocale(locale);
    switch (preset) {
    case CloudApiPreset::eu: return ru ? QStringLiteral("Европа / Германия") : QStringLiteral("Europe / Germany");
    case CloudApiPreset::ru: return ru ? QStringLiteral("Россия") : QStringLiteral("Russia");
    case CloudApiPreset::custom: break;
    }
    return ru ? QStringLiteral("Иной сервер") : QStringLiteral("Custom server");
}

QString cloudApiPresetText(CloudApiPreset preset) {
    return QStringLiteral("CloudApiPreset.") + cloudApiPresetName(preset);
}

QString normalizeBaseUrl(const QString& url) {
    QString out;
    const QString trimmed = url.trimmed();
    out.reserve(trimmed.size() + 8);
    for (const QChar c : trimmed)
        if (!c.isSpace()) out.append(c);
    // Has to come before the scheme is added, or blank input would turn into a bare scheme.
    if (out.isEmpty()) return out;
    if (!out.startsWith(QLatin1String("http://")) && !out.startsWith(QLatin1String("https://")))
        out.prepend(QStringLiteral("https://"));
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}
