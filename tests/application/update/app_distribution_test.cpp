/*
 * Checks how a distribution channel is read from text, and how the channel, two optional addresses
 * and the store links decide which page an update opens. It then checks the help address, first
 * from explicit language, region and cloud arguments and afterwards from stored preferences. The
 * preference test writes to one store step by step, so each expectation depends on the settings
 * left by the steps before it. Expected help hosts come from the build configuration.
 */
#include "application/update/app_distribution.h"

#include "build_config.h"
#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

const QString kEuHost = QLatin1String(build_config::kVendorEuHost);
const QString kRuHost = QLatin1String(build_config::kVendorRuHost);

TEST(AppDistributionTest, ChannelFromText) {
    struct Case {
        const char* text;
        AppDistributionChannel channel;
    };
    // Letter case and surrounding spaces do not matter, and several spellings can share a channel:
    // "beta" and "mac_app_store" both give appStore. Empty text gives website.
    for (const Case& c :
         {Case{"", AppDistributionChannel::website}, Case{" Website ", AppDistributionChannel::website},
          Case{"Google_Play", AppDistributionChannel::googlePlay}, Case{"play", AppDistributionChannel::googlePlay},
          Case{"mac_app_store", AppDistributionChannel::appStore}, Case{"TEST", AppDistributionChannel::directTest},
          Case{"beta", AppDistributionChannel::appStore}})
        EXPECT_EQ(appDistributionChannelFromText(QString::fromLatin1(c.text)), c.channel) << c.text;
}

TEST(AppDistributionTest, UpdateUrlPerChannel) {
    const AppStoreLinks links{"https://play.google.com/store/apps/details?id=x", "https://evil.example/app",
                              "https://apps.apple.com/"};
    // A blank second address counts as absent, so the first one is used, trimmed.
    EXPECT_EQ(appDistributionUpdateUrl(QString(" https://d.test/details "), QString("  "),
                                       AppDistributionChannel::website, links),
              QUrl("https://d.test/details"));
    // With both present, the second address wins.
    EXPECT_EQ(appDistributionUpdateUrl(QString("https://d.test/details"), QString(" https://d.test/dl "),
                                       AppDistributionChannel::directTest, links),
              QUrl("https://d.test/dl"));
    // The website channel does not fall back to a store link: two empty addresses give no URL.
    EXPECT_EQ(appDistributionUpdateUrl(QString(" "), std::nullopt, AppDistributionChannel::website, links),
              std::nullopt);
    // On googlePlay the store link wins even though an address is passed.
    EXPECT_EQ(
        appDistributionUpdateUrl(std::nullopt, QString("https://d.test/dl"), AppDistributionChannel::googlePlay, links),
        QUrl(links.googlePlayUrl));
    // A store page off the App Store's host is not opened; the start page is.
    EXPECT_EQ(appDistributionUpdateUrl(std::nullopt, std::nullopt, AppDistributionChannel::appStore, links),
              QUrl("https://apps.apple.com/"));
    AppStoreLinks ownPage = links;
    ownPage.appStoreUrl = "https://apps.apple.com/app/id1";
    EXPECT_EQ(appDistributionUpdateUrl(std::nullopt, std::nullopt, AppDistributionChannel::appStore, ownPage),
              QUrl("https://apps.apple.com/app/id1"));
}

TEST(AppDistributionTest, HelpUriHostPathAndLanguage) {
    struct Case {
        const char* lang;
        const char* region;
        bool cloud;
        QString host;
        const char* pathAndRest;
    };
    // An explicit region outranks the language: "ru" with "eu" gives the EU host, while "ru" with
    // "custom" gives the RU one. The cloud flag swaps help for guide and adds the fragment. "de"
    // is sent as lang=en.
    for (const Case& c : {Case{"ru", "custom", false, kRuHost, "/brelloquin/help?lang=ru"},
                          Case{"ru", "eu", false, kEuHost, "/brelloquin/help?lang=ru"},
                          Case{"en", "ru", true, kRuHost, "/brelloquin/guide?lang=en#cloud"},
                          Case{"de", "custom", false, kEuHost, "/brelloquin/help?lang=en"}}) {
        EXPECT_EQ(appHelpUri(c.lang, c.region, c.cloud).toString(), "https://" + c.host + c.pathAndRest)
            << c.lang << " " << c.region;
    }
}

TEST(AppDistributionTest, ConfiguredHelpUriFollowsTheCloudSettings) {
    MemoryPreferenceStore prefs;
    EXPECT_EQ(configuredAppHelpUri(prefs, "ru").host(), kRuHost);  // no preset: custom, language decides
    prefs.setString("cloud_api_preset", "eu");
    // The language is still "ru", so it is the preset that moves the result to the EU host.
    EXPECT_EQ(configuredAppHelpUri(prefs, "ru").host(), kEuHost);
    prefs.setString("cloud_api_url", "https://" + kRuHost + "/api");  // legacy RU address
    // The "eu" preset is still stored, so the address outweighs both it and the language.
    EXPECT_EQ(configuredAppHelpUri(prefs, "en").host(), kRuHost);
    prefs.setString("cloud_api_url", "https://own.server.test/api");
    EXPECT_EQ(configuredAppHelpUri(prefs, "en").host(), kEuHost);
}

}  // namespace
