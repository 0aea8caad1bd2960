/*
 * Covers the path of an update feed from JSON to the decision to show a banner. Feed text is
 * parsed into a payload with fallbacks for odd or absent values, the payload is written to cache
 * text and read back, and versions are compared together with their builds. Snapshots then combine
 * the installed version, the payload and a snooze to give a label, availability and banner state.
 * The tests work on values in memory and need no server or preference store.
 */
#include "application/update/app_update_payload.h"
#include "application/update/app_update_snapshot.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Malformed text makes Json::parse throw, so a broken literal fails its test before fromJson is
// reached.
AppUpdatePayload parse(const char* text) { return AppUpdatePayload::fromJson(Json::parse(text)); }

TEST(AppUpdatePayloadTest, CheckIntervalDaysAcceptsIntegersAndIntegerTexts) {
    struct Case {
        const char* feed;
        qint64 days;
    };
    // The fraction, the boolean, the word and the missing key all end at 3, the same value an
    // empty object gives.
    for (const Case& c : {Case{R"({"check_interval_days": 45})", 45}, Case{R"({"check_interval_days": "7"})", 7},
                          Case{R"({"check_interval_days": 2.5})", 3}, Case{R"({"check_interval_days": true})", 3},
                          Case{R"({"check_interval_days": "soon"})", 3}, Case{R"({})", 3}})
        EXPECT_EQ(parse(c.feed).checkIntervalDays, c.days) << c.feed;
}

TEST(AppUpdatePayloadTest, VersionEntryFieldsAndFallbacks) {
    // With no "info" key, "summary" supplies the text. Language keys are trimmed and lower-cased,
    // " RU " becoming "ru", and a blank translation is dropped.
    const auto p = parse(R"({"latest": {"version": " 2.5.0 ", "build": "1200", "released_at": " 2025-01-02 ",
        "summary": "  Fixes  ", "info_i18n": {" RU ": "Исправления", "en": "  "},
        "changes": ["a", " ", 3, null], "changes_i18n": {"ru": ["x"], "de": [" "]},
        "download_url": "https://example.org/d", "details_url": 5}})");
    const AppUpdateVersionEntry& e = p.latest;
    EXPECT_EQ(e.version, "2.5.0");
    EXPECT_EQ(e.build, 1200);
    // Kept with its spaces, unlike the version.
    EXPECT_EQ(e.releasedAt, " 2025-01-02 ");
    EXPECT_EQ(e.info, "Fixes");
    EXPECT_EQ(e.infoI18n, (QMap<QString, QString>{{"ru", "Исправления"}}));
    // The number 3 becomes text, while the blank item and the null are dropped. By the same rule
    // the "de" list ends up empty and gets no map entry.
    EXPECT_EQ(e.changes, (QStringList{"a", "3"}));
    EXPECT_EQ(e.changesI18n, (QMap<QString, QStringList>{{"ru", {"x"}}}));
    EXPECT_EQ(e.downloadUrl, "https://example.org/d");
    EXPECT_EQ(e.detailsUrl, "5");
}

TEST(AppUpdatePayloadTest, LocalisedInfoAndChangesFallBackThroughEnglishAndRussian) {
    const auto both = parse(R"({"latest": {"version": "1", "info": "plain",
        "info_i18n": {"RU": "русский", "en": "english"}, "changes": ["p"], "changes_i18n": {"en": ["e"]}}})")
                          .latest;
    EXPECT_EQ(both.infoForLocale("ru"), "русский");
    // With no "de" text, English comes before the plain info. The same order gives "ru" the
    // English changes below, ahead of "p".
    EXPECT_EQ(both.infoForLocale("de"), "english");
    EXPECT_EQ(both.changesForLocale("ru"), QStringList{"e"});

    // An object under "info" is read as the translations, which leaves the plain info empty.
    // English then falls back to Russian.
    const auto onlyRu = parse(R"({"latest": {"version": "1", "info": {"ru": "только"}, "changes": ["p"]}})").latest;
    EXPECT_EQ(onlyRu.infoForLocale("en"), "только");
    EXPECT_EQ(onlyRu.info, "");
    EXPECT_EQ(onlyRu.changesForLocale("en"), QStringList{"p"});
}

TEST(AppUpdatePayloadTest, LatestGoesInFrontWhenTheHistoryLacksIt) {
    // The string and the blank version are dropped, leaving two entries. Version 2.0 is listed,
    // but with build 2 and not 3, so latest still counts as missing and goes in front: 1 + 2 = 3.
    const auto missing = parse(R"({"latest": {"version": "2.0", "build": 3},
        "versions": [{"version": "1.0"}, "junk", {"version": " "}, {"version": "2.0", "build": 2}]})");
    ASSERT_EQ(missing.versions.size(), 3);
    EXPECT_EQ(missing.versions[0].version, "2.0");
    EXPECT_EQ(missing.versions[0].build, 3);
    EXPECT_EQ(missing.versions[1].version, "1.0");

    const auto listed = parse(R"({"latest": {"version": "2.0", "build": 3},
        "versions": [{"version": "1.0"}, {"version": "2.0", "build": "3"}]})");
    // Build "3" equals build 3, so nothing is added and the feed's order stays.
    ASSERT_EQ(listed.versions.size(), 2);
    EXPECT_EQ(listed.versions[0].version, "1.0");
}

TEST(AppUpdatePayloadTest, CacheTextRoundTripsAndCorruptCacheReadsAsNone) {
    const auto p = parse(R"({"check_interval_days": 45, "latest": {"version": "2.5.0", "build": 7,
        "info_i18n": {"ru": "р"}, "changes_i18n": {"en": ["c"]}, "download_url": "https://example.org/d"},
        "versions": [{"version": "1.0", "released_at": "2024"}]})");
    const auto back = AppUpdatePayload::fromCacheText(p.toCacheText());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->checkIntervalDays, 45);  // cached as parsed, clamped only when used

    const Json cached = Json::parse(p.toCacheText().toStdString());
    std::vector<std::string> keys;
    // Index 1 is version 1.0, because latest was put at index 0. The ordered JSON type keeps keys
    // as written, so their order can be compared; the empty translation maps leave no keys.
    for (auto it = cached["versions"][1].begin(); it != cached["versions"][1].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "build", "released_at", "info", "changes", "download_url",
                                              "details_url"}));
    EXPECT_TRUE(cached["versions"][1]["download_url"].is_null());

    // The last two texts are valid JSON but not objects, so parsing successfully is not enough.
    for (const char* corrupt : {"", "  ", "{not json", "[1, 2]", "\"text\""})
        EXPECT_FALSE(AppUpdatePayload::fromCacheText(QString::fromUtf8(corrupt)).has_value()) << corrupt;
}

TEST(AppUpdateVersionTest, CompareVersion) {
    struct Case {
        const char* a;
        qint64 buildA;
        const char* b;
        qint64 buildB;
        int sign;
    };
    // Parts compare as numbers, so 10 is above 4, and the build decides only between equal
    // versions: 2.4.1 beats 2.4 despite build 9999. A missing part and "x" both compare equal to
    // 0.
    for (const Case& c : {Case{"2.4.1", 1112, "2.4.1", 1200, -1}, Case{"2.4.1", 1112, "2.4", 9999, 1},
                          Case{"2.4.1", 1112, "2.10.0", 1, -1}, Case{"1.2", 5, "1.2.0", 5, 0},
                          Case{"1.x.3", 0, "1.0.3", 0, 0}, Case{"3", 0, "2.99.99", 99, 1}}) {
        const int r = compareAppVersion(c.a, c.buildA, c.b, c.buildB);
        // Reduces the result to -1, 0 or 1, so only its sign is tested.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

AppUpdateSnapshot snapshotWithLatest(const char* version, qint64 build) {
    AppUpdateSnapshot s;
    s.currentVersion = "2.4.1";
    s.currentBuild = 1112;
    // The optional payload must hold a value before the lines below write through it.
    s.payload = AppUpdatePayload{};
    s.payload->latest.version = version;
    s.payload->latest.build = build;
    return s;
}

TEST(AppUpdateSnapshotTest, LabelAndAvailability) {
    EXPECT_EQ(snapshotWithLatest("2.4.1", 1200).latestVersionLabel(), "2.4.1+1200");
    EXPECT_TRUE(snapshotWithLatest("2.4.1", 1200).updateAvailable());
    // Build 0 is left out of the label.
    EXPECT_EQ(snapshotWithLatest("2.5.0", 0).latestVersionLabel(), "2.5.0");
    EXPECT_FALSE(snapshotWithLatest("2.4", 9999).updateAvailable());
    EXPECT_TRUE(snapshotWithLatest("2.10.0", 1).updateAvailable());
    EXPECT_EQ(snapshotWithLatest("", 5).latestVersionLabel(), QStringLiteral("\u2014"));
    // Without a version, a build alone is not an update.
    EXPECT_FALSE(snapshotWithLatest("", 5).updateAvailable());
    EXPECT_EQ(AppUpdateSnapshot{}.latestVersionLabel(), QStringLiteral("\u2014"));
}

TEST(AppUpdateSnapshotTest, BannerHonoursTheSnoozeOnlyForTheSnoozedVersion) {
    // One fixed time keeps the snooze checks independent of how long the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    AppUpdateSnapshot s = snapshotWithLatest("2.5.0", 0);
    EXPECT_TRUE(s.shouldShowBanner(now));

    s.snoozedUntil = now.addDays(2);
    s.snoozedVersion = "2.5.0";
    EXPECT_FALSE(s.shouldShowBanner(now));
    EXPECT_TRUE(s.shouldShowBanner(now.addDays(3)));

    // The snooze still names 2.5.0 and has not run out, yet another version shows at once.
    s.payload->latest.version = "2.5.1";
    EXPECT_TRUE(s.shouldShowBanner(now));

    EXPECT_FALSE(snapshotWithLatest("2.4.1", 1112).shouldShowBanner(now));
}

}  // namespace
