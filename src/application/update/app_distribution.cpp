/*
 * Decides which address the update action opens and which help page the user is sent to. The build
 * configuration supplies the channel, store pages and help hosts. For updates the channel picks
 * between store pages and the addresses passed in; for help, the stored cloud settings are reduced
 * to a region, which together with the language selects the host.
 */
#include "application/update/app_distribution.h"

#include "application/cloud/cloud_api_preset.h"
#include "build_config.h"
#include "core/prefs/preference_store.h"

#include <QUrlQuery>

AppDistributionChannel appDistributionChannelFromText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("website")) return AppDistributionChannel::website;
    if (t == QLatin1String("google_play") || t == QLatin1String("googleplay") || t == QLatin1String("play"))
        return AppDistributionChannel::googlePlay;
    if (t == QLatin1String("direct_test") || t == QLatin1String("test")) return AppDistributionChannel::directTest;
    // The App Store names need no test of their own because they end here, as does any misspelt
    // channel.
    return AppDistributionChannel::appStore;
}

AppDistributionChannel appDistributionChannel() {
    return appDistributionChannelFromText(QString::fromLatin1(build_config::kDistributionChannel));
}

AppStoreLinks AppStoreLinks::fromBuild() {
    // The values fill the struct by position, so their order must follow the order of its fields.
    return {QString::fromLatin1(build_config::kGooglePlayUrl), QString::fromLatin1(build_config::kAppStoreUrl),
            QString::fromLatin1(build_config::kAppStoreStartUrl)};
}

namespace {

// Blank text and text that strict parsing rejects both give no address, so callers need only one
// check.
std::optional<QUrl> urlOrNone(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid()) return std::nullopt;
    return url;
}

bool isAppStorePage(const QUrl& url) {
    // The host must match exactly; a subdomain or a plain http page does not count.
    return url.scheme() == QLatin1String("https") && url.host().toLower() == QLatin1String("apps.apple.com");
}

}  // namespace

std::optional<QUrl> appDistributionUpdateUrl(const std::optional<QString>& detailsUrl,
                                             const std::optional<QString>& downloadUrl, AppDistributionChannel channel,
                                             const AppStoreLinks& links) {
    switch (channel) {
    case AppDistributionChannel::googlePlay: return urlOrNone(links.googlePlayUrl);
    case AppDistributionChannel::appStore: {
        const auto page = urlOrNone(links.appStoreUrl);
        if (page && isAppStorePage(*page)) return page;
        // Reached when the page is blank, malformed or not on the expected host; the start address
        // is not held to that host check.
        return urlOrNone(links.appStoreStartUrl);
    }
    case AppDistributionChannel::website:
    case AppDistributionChannel::directTest: break;
    }
    // The download address comes first. The first one that is not blank decides: if it does not
    // parse, the result is none and the details address is not tried.
    for (const auto& candidate : {downloadUrl, detailsUrl}) {
        if (candidate && !candidate->trimmed().isEmpty()) return urlOrNone(*candidate);
    }
    return std::nullopt;
}

QUrl appHelpUri(const QString& languageCode, const QString& region, bool cloud) {
    const bool russian = languageCode == QLatin1String("ru");
    // Region "custom" with language "ru" gives the RU host, while region "eu" with "ru" gives the
    // EU host, still with lang=ru. Region "ru" wins whatever the language.
    const bool ruHost = region == QLatin1String("ru") || (region != QLatin1String("eu") && russian);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QLatin1String(ruHost ? build_config::kVendorRuHost : build_config::kVendorEuHost));
    url.setPath(cloud ? QStringLiteral("/brelloquin/guide") : QStringLiteral("/brelloquin/help"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), russian ? QStringLiteral("ru") : QStringLiteral("en"));
    url.setQuery(query);
    if (cloud) url.setFragment(QStringLiteral("cloud"));
    return url;
}

QString configuredAppHelpRegion(const PreferenceStore& prefs) {
    const QString apiUrl = normalizeCloudApiUrl(prefs.getString(QStringLiteral("cloud_api_url")));
    // A configured address outranks the stored preset, which is read only when the normalized
    // address is empty.
    const CloudApiPreset preset = apiUrl.isEmpty()
                                      ? cloudApiPresetFromStorage(prefs.getString(QStringLiteral("cloud_api_preset")))
                                      : cloudApiPresetForEndpoint(apiUrl, std::nullopt);
    return cloudApiPresetName(preset);
}

QUrl configuredAppHelpUri(const PreferenceStore& prefs, const QString& languageCode) {
    // The cloud flag keeps its default, so this leads to the general help page even though the
    // region comes from the cloud settings.
    return appHelpUri(languageCode, configuredAppHelpRegion(prefs));
}
