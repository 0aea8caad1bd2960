/*
 * Checks how a cloud address, its key and the stored preset name relate to the presets eu, ru and
 * custom. Stored text is turned into a preset, a preset into its built-in endpoint, and an address
 * with an optional key back into a preset, with custom as the answer when nothing built in fits.
 * The expected addresses are put together from the hosts in build_config, so they follow the
 * build's settings.
 */
#include "application/cloud/cloud_api_preset.h"

#include "build_config.h"

#include <gtest/gtest.h>

namespace {

const QString kRuHost = QLatin1String(build_config::kVendorRuHost);
const QString kEuBase = QStringLiteral("https://") + QLatin1String(build_config::kVendorEuHost) + "/brelloquin/api";
const QString kRuBase = QStringLiteral("https://") + kRuHost + "/brelloquin/api";
// The same host as kRuBase without the /brelloquin segment; normalizing turns this form into
// kRuBase.
const QString kLegacyRu = QStringLiteral("https://") + kRuHost + "/api";

TEST(CloudApiPresetTest, NormalizeMapsOnlyTheLegacyRuAddress) {
    EXPECT_EQ(normalizeCloudApiUrl(std::nullopt), QString());
    EXPECT_EQ(normalizeCloudApiUrl(QStringLiteral("   ")), QString());
    EXPECT_EQ(normalizeCloudApiUrl("  " + kLegacyRu + "  "), kRuBase);
    EXPECT_EQ(normalizeCloudApiUrl(kLegacyRu + "/"), kRuBase);
    // One trailing slash is forgiven, two are not: the address then comes back as typed.
    EXPECT_EQ(normalizeCloudApiUrl(kLegacyRu + "//"), kLegacyRu + "//");
    // Other addresses are only trimmed. Letter case and the trailing slash stay, whereas
    // normalizeBaseUrl drops trailing slashes.
    EXPECT_EQ(normalizeCloudApiUrl(QStringLiteral(" https://Example.org/API/ ")), "https://Example.org/API/");
}

TEST(CloudApiPresetTest, PresetFromStorage) {
    EXPECT_EQ(cloudApiPresetFromStorage(QStringLiteral(" EU ")), CloudApiPreset::eu);
    EXPECT_EQ(cloudApiPresetFromStorage(QStringLiteral("ru")), CloudApiPreset::ru);
    // Unknown text, empty text and no value at all give custom, so the caller gets a usable preset
    // for each.
    for (const auto& other : {std::optional<QString>(QStringLiteral("Custom")), std::optional<QString>(QString()),
                              std::optional<QString>()})
        EXPECT_EQ(cloudApiPresetFromStorage(other), CloudApiPreset::custom);
}

TEST(CloudApiPresetTest, BuiltInEndpointsAreTheBuildSettings) {
    EXPECT_EQ(builtInCloudApiEndpoint(CloudApiPreset::eu),
              (CloudApiEndpointConfig{kEuBase, QLatin1String(build_config::kCloudEuApiKey)}));
    EXPECT_EQ(builtInCloudApiEndpoint(CloudApiPreset::ru),
              (CloudApiEndpointConfig{kRuBase, QLatin1String(build_config::kCloudRuApiKey)}));
    EXPECT_EQ(builtInCloudApiEndpoint(CloudApiPreset::custom), CloudApiEndpointConfig{});
}

TEST(CloudApiPresetTest, PresetForEndpoint) {
    // An empty key and an absent key both mean that none was given, and the address alone decides.
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, QString()), CloudApiPreset::eu);
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, std::nullopt), CloudApiPreset::eu);
    // The slash makes this a different address, because only the old RU form has its slash dropped
    // before the comparison.
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase + "/", std::nullopt), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(kLegacyRu, std::nullopt), CloudApiPreset::ru);
    // A preset stands for address and key together, so a foreign key on a built-in address makes
    // the endpoint custom.
    EXPECT_EQ(cloudApiPresetForEndpoint(kRuBase, QStringLiteral("not-a-built-in-key")), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, QStringLiteral("not-a-built-in-key")), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(QStringLiteral("https://example.org/api"), QString()), CloudApiPreset::custom);
    EXPECT_TRUE(isLegacyRuCloudApiUrl(kLegacyRu + "/"));
    // The check is true for the current RU base too, so a true result does not mean that the
    // address still needs rewriting.
    EXPECT_TRUE(isLegacyRuCloudApiUrl(kRuBase));
    EXPECT_FALSE(isLegacyRuCloudApiUrl(kEuBase));
}

TEST(CloudApiPresetTest, NormalizeBaseUrlCleansTypedBases) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("  \t "), QString()},
        {QStringLiteral(" example.org / api // "), QStringLiteral("https://example.org/api")},
        {QStringLiteral("HTTPS://Example.org/api"), QStringLiteral("https://HTTPS://Example.org/api")},
        {QStringLiteral("http://127.0.0.1:8080/api/"), QStringLiteral("http://127.0.0.1:8080/api")},
        {QStringLiteral("https://example.org///"), QStringLiteral("https://example.org")},
        {QStringLiteral("https://ex ample.org/a\npi"), QStringLiteral("https://example.org/api")},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeBaseUrl(c.in), c.out) << c.in.toStdString();
}

// The language decides, not the country: Russian in Ukraine still gives ru, and the C locale falls
// to eu.
TEST(CloudApiPresetTest, DefaultPresetFollowsTheLanguage) {
    const struct {
        QLocale locale;
        CloudApiPreset preset;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), CloudApiPreset::ru},
        {QLocale(QLocale::Russian, QLocale::Ukraine), CloudApiPreset::ru},
        {QLocale(QLocale::English, QLocale::UnitedStates), CloudApiPreset::eu},
        {QLocale(QLocale::German, QLocale::Germany), CloudApiPreset::eu},
        {QLocale::c(), CloudApiPreset::eu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultCloudApiPresetForLocale(c.locale), c.preset) << c.locale.name().toStdString();
}

TEST(CloudApiPresetTest, LabelsInEnglishAndRussian) {
    const QLocale en(QLocale::English), de(QLocale::German), ru(QLocale::Russian);
    const struct {
        CloudApiPreset preset;
        QString name, text, label, labelRu, storage, storageRu;
    } cases[] = {
        {CloudApiPreset::eu, "eu", "CloudApiPreset.eu", "EU server", "Сервер в EU", "Europe / Germany",
         "Европа / Германия"},
        {CloudApiPreset::ru, "ru", "CloudApiPreset.ru", "RU server", "Сервер в РФ", "Russia", "Россия"},
        {CloudApiPreset::custom, "custom", "CloudApiPreset.custom", "Other", "Иное", "Custom server", "Иной сервер"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cloudApiPresetName(c.preset), c.name);
        EXPECT_EQ(cloudApiPresetText(c.preset), c.text);
        EXPECT_EQ(cloudApiPresetFromStorage(c.name), c.preset);
        EXPECT_EQ(CloudApiPresetX::label(c.preset, en), c.label);
        // German stands for languages without texts of their own, which get the English ones.
        EXPECT_EQ(CloudApiPresetX::label(c.preset, de), c.label);
        EXPECT_EQ(CloudApiPresetX::label(c.preset, ru), c.labelRu);
        EXPECT_EQ(CloudApiPresetX::storageLabel(c.preset, en), c.storage);
        EXPECT_EQ(CloudApiPresetX::storageLabel(c.preset, ru), c.storageRu);
    }
}

}  // namespace
