#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class PreferenceStore;

// How this build reaches its users; decides what the update action opens.
enum class AppDistributionChannel { website, appStore, googlePlay, directTest };

// Reads a channel text (trimmed, any case): "" and "website" give website;
// "app_store", "appstore", "ios", "mac_app_store" appStore; "google_play",
// "googleplay", "play" googlePlay; "direct_test", "test" directTest; any
// other text appStore.
AppDistributionChannel appDistributionChannelFromText(const QString& text);

// The channel of this build.
AppDistributionChannel appDistributionChannel();

// The store pages an update action may open.
struct AppStoreLinks {
    QString googlePlayUrl;
    QString appStoreUrl;  // used only when an https page on apps.apple.com
    QString appStoreStartUrl;

    static AppStoreLinks fromBuild();
};

// The address the update action opens: the store page for the store
// channels; otherwise the first of the download and details addresses that
// is not blank (trimmed), else none.
std::optional<QUrl> appDistributionUpdateUrl(const std::optional<QString>& detailsUrl,
                                             const std::optional<QString>& downloadUrl,
                                             AppDistributionChannel channel = appDistributionChannel(),
                                             const AppStoreLinks& links = AppStoreLinks::fromBuild());

// The user guide: https on the vendor's RU host for region "ru" (or for
// language "ru" unless the region is "eu"), else on the EU host; path
// /brelloquin/guide#cloud with the cloud flag, else /brelloquin/help; query
// lang = "ru" or "en".
QUrl appHelpUri(const QString& languageCode, const QString& region, bool cloud = false);

// The region of the configured cloud server ("eu", "ru" or "custom"): the
// preset cloud_api_url stands for when it is set, else the stored preset.
QString configuredAppHelpRegion(const PreferenceStore& prefs);

// The user guide for the configured cloud server: the region of
// cloud_api_url when it is set, else of the stored preset.
QUrl configuredAppHelpUri(const PreferenceStore& prefs, const QString& languageCode);
