#include "application/cloud/cloud_api_preset.h"

#include "build_config.h"

#include <gtest/gtest.h>

namespace {

const QString kRuHost = QLatin1String(build_config::kVendorRuHost);
const QString kEuBase = QStringLiteral("https://") + QLatin1String(build_config::kVendorEuHost) + "/brelloquin/api";
const QString kRuBase = QStringLiteral("https://") + kRuHost + "/brelloquin/api";
const QString kLegacyRu = QStringLiteral("https://") + kRuHost + "/api";

TEST(CloudApiPresetTest, NormalizeMapsOnlyTheLegacyRuAddress) {
    EXPECT_EQ(normalizeCloudApiUrl(std::nullopt), QString());
    EXPECT_EQ(normalizeCloudApiUrl(QStringLiteral("   ")), QString());
    EXPECT_EQ(normalizeCloudApiUrl("  " + kLegacyRu + "  "), kRuBase);
    EXPECT_EQ(normalizeCloudApiUrl(kLegacyRu + "/"), kRuBase);
    EXPECT_EQ(normalizeCloudApiUrl(kLegacyRu + "//"), kLegacyRu + "//");
    EXPECT_EQ(normalizeCloudApiUrl(QStringLiteral(" https://Example.org/API/ ")), "https://Example.org/API/");
}

TEST(CloudApiPresetTest, PresetFromStorage) {
    EXPECT_EQ(cloudApiPresetFromStorage(QStringLiteral(" EU ")), CloudApiPreset::eu);
    EXPECT_EQ(cloudApiPresetFromStorage(QStringLiteral("ru")), CloudApiPreset::ru);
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
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, QString()), CloudApiPreset::eu);
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, std::nullopt), CloudApiPreset::eu);
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase + "/", std::nullopt), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(kLegacyRu, std::nullopt), CloudApiPreset::ru);
    EXPECT_EQ(cloudApiPresetForEndpoint(kRuBase, QStringLiteral("not-a-built-in-key")), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(kEuBase, QStringLiteral("not-a-built-in-key")), CloudApiPreset::custom);
    EXPECT_EQ(cloudApiPresetForEndpoint(QStringLiteral("https://example.org/api"), QString()), CloudApiPreset::custom);
    EXPECT_TRUE(isLegacyRuCloudApiUrl(kLegacyRu + "/"));
    EXPECT_TRUE(isLegacyRuCloudApiUrl(kRuBase));
    EXPECT_FALSE(isLegacyRuCloudApiUrl(kEuBase));
}

}  // namespace
