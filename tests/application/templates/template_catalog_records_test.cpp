/*
 * Checks how catalog replies in JSON become records: list entries, the versions reply and the
 * package of one version. The rule throughout is leniency: absent or wrongly typed parts turn into
 * defaults, empty optionals or empty objects instead of errors, and the uid and version that were
 * asked for fill gaps in the reply. The tests feed literal JSON to the fromListEntry and fromReply
 * factories, with no server involved.
 */
#include "application/templates/canonical_json.h"
#include "application/templates/template_catalog_detail.h"
#include "application/templates/template_version_payload.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Throws on malformed JSON, so a typing error in a test's literal fails that test instead of
// passing as an empty reply.
Json catalogReply(const char* text) {
    return Json::parse(text);
}

TEST(TemplateCatalogRecordsTest, ListEntryTakesTextFormsAndDefaults) {
    // An unknown key such as owner_email is ignored. Text fields without a default become empty
    // strings, while the optional ones stay unset, so a caller can tell an absent category from an
    // empty one.
    const TemplateCatalogItem bare = TemplateCatalogItem::fromListEntry(catalogReply(R"({"owner_email":"x@y"})"));
    EXPECT_EQ(bare.templateUid, "");
    EXPECT_EQ(bare.name, "Template");
    EXPECT_EQ(bare.category, std::nullopt);
    EXPECT_EQ(bare.description, std::nullopt);
    EXPECT_EQ(bare.visibility, "global");
    EXPECT_EQ(bare.status, "published");
    EXPECT_EQ(bare.latestVersion, "");
    EXPECT_EQ(bare.minAppVersion, std::nullopt);
    EXPECT_EQ(bare.changelog, std::nullopt);

    // Numbers and booleans are taken as their text: 42 gives "42", 1.5 gives "1.5" and true gives
    // "true". A null name counts as absent and gets the default "Template".
    const TemplateCatalogItem full = TemplateCatalogItem::fromListEntry(catalogReply(
        R"({"template_uid":42,"name":null,"category":"CRM","description":"d","visibility":"private",
            "status":"draft","latest_version":1.5,"min_app_version":"2.0","changelog":true})"));
    EXPECT_EQ(full.templateUid, "42");
    EXPECT_EQ(full.name, "Template");
    EXPECT_EQ(full.category, QStringLiteral("CRM"));
    EXPECT_EQ(full.visibility, "private");
    EXPECT_EQ(full.status, "draft");
    EXPECT_EQ(full.latestVersion, "1.5");
    EXPECT_EQ(full.minAppVersion, QStringLiteral("2.0"));
    EXPECT_EQ(full.changelog, QStringLiteral("true"));
}

TEST(TemplateCatalogRecordsTest, VersionsReplyTakesTheLatestFromTheFirstVersion) {
    // The template says latest_version 9, but the first entry of the versions list is 3 and wins;
    // its minimum app version and changelog go into the item too. The order of the list therefore
    // matters.
    const TemplateCatalogDetail detail = TemplateCatalogDetail::fromReply(
        catalogReply(R"({"template":{"name":"Shop","latest_version":"9"},
                         "versions":[{"version":"3","min_app_version":"1.2","changelog":"c3","published_at":"2026-01-02",
                                      "publish_mode":"x"},
                                     "skip", {"version":"2"}]})"),
        "uid-1");
    // The reply's template carries no uid, so the one passed in is used.
    EXPECT_EQ(detail.item.templateUid, "uid-1");
    EXPECT_EQ(detail.item.name, "Shop");
    EXPECT_EQ(detail.item.latestVersion, "3");
    EXPECT_EQ(detail.item.minAppVersion, QStringLiteral("1.2"));
    EXPECT_EQ(detail.item.changelog, QStringLiteral("c3"));
    // The plain string "skip" is dropped and not counted, which leaves version 2 at index 1.
    ASSERT_EQ(detail.versions.size(), 2);
    EXPECT_EQ(detail.versions[0].publishedAt, QStringLiteral("2026-01-02"));
    EXPECT_EQ(detail.versions[1].version, "2");
    EXPECT_EQ(detail.versions[1].changelog, std::nullopt);

    // The first reply shows that a min_app_version on the template is not kept once the versions
    // list is empty. The others give versions as an object, an error object, and an array at the
    // top level; all four read as a detail without versions.
    for (const char* reply : {R"({"template":{"min_app_version":"5"},"versions":[]})",
                              R"({"template":"bad","versions":{"version":"1"}})", R"({"error":"nope","status":500})",
                              R"([1,2])"}) {
        const TemplateCatalogDetail empty = TemplateCatalogDetail::fromReply(catalogReply(reply), "u");
        EXPECT_TRUE(empty.versions.isEmpty()) << reply;
        EXPECT_EQ(empty.item.templateUid, "u") << reply;
        EXPECT_EQ(empty.item.latestVersion, "") << reply;
        EXPECT_EQ(empty.item.minAppVersion, std::nullopt) << reply;
        EXPECT_EQ(empty.item.changelog, std::nullopt) << reply;
    }
}

TEST(TemplateCatalogRecordsTest, VersionReplyMovesThePackageObjects) {
    struct PayloadCase {
        // Printed with a mismatch to identify the row; the last three fields hold the expected
        // JSON as encoded text.
        const char* name;
        const char* reply;
        const char* schema;
        const char* seed;
        const char* manifest;
    };
    // A bare schema array is wrapped as {"tables": [...]}. The seed comes from seed_json when seed
    // is absent or null, but a seed_json given as text is not parsed and leaves the seed empty.
    const PayloadCase cases[] = {
        {"objects as they come", R"({"schema":{"tables":[{"name":"t"}]},"seed":{"t":[{"id":1}]},"manifest":{"a":1}})",
         R"({"tables":[{"name":"t"}]})", R"({"t":[{"id":1}]})", R"({"a":1})"},
        {"schema as an array", R"({"schema":[{"name":"t"}]})", R"({"tables":[{"name":"t"}]})", "{}", "{}"},
        {"seed from seed_json when seed is missing", R"({"seed_json":{"s":[]}})", "{}", R"({"s":[]})", "{}"},
        {"seed from seed_json when seed is null", R"({"seed":null,"seed_json":{"s":[]}})", "{}", R"({"s":[]})", "{}"},
        {"a seed_json text is not decoded", R"({"seed_json":"{\"s\":[]}"})", "{}", "{}", "{}"},
        {"seed present wins", R"({"seed":{"a":[]},"seed_json":{"s":[]}})", "{}", R"({"a":[]})", "{}"},
        {"wrong kinds read as empty objects", R"({"schema":"x","seed":[1],"manifest":[],"meta":7})", "{}", "{}", "{}"},
        {"an error reply", R"({"error":"gone","status":404})", "{}", "{}", "{}"},
    };
    for (const auto& c : cases) {
        const TemplateVersionPayload payload = TemplateVersionPayload::fromReply(catalogReply(c.reply), "u", "7");
        EXPECT_EQ(CanonicalJson::encode(payload.schema), c.schema) << c.name;
        EXPECT_EQ(CanonicalJson::encode(payload.seed), c.seed) << c.name;
        EXPECT_EQ(CanonicalJson::encode(payload.manifest), c.manifest) << c.name;
        // The rows differ in whether they send meta, and one sends the number 7, yet callers can
        // count on an object.
        EXPECT_TRUE(payload.meta.is_object()) << c.name;
    }
}

TEST(TemplateCatalogRecordsTest, VersionReplyItemComesFromTemplateAndVersionObjects) {
    const TemplateVersionPayload payload = TemplateVersionPayload::fromReply(
        catalogReply(R"({"template":{"template_uid":"real","name":"CRM","latest_version":"99","changelog":"old"},
                         "version":{"version":"4","changelog":"new","published_at":"p"},
                         "meta":{"meta_entity":[]}})"),
        "asked", "7");
    // A uid in the reply goes before the one asked for. The version object likewise replaces the
    // template's own values: 4 instead of 99 and "new" instead of "old".
    EXPECT_EQ(payload.item.templateUid, "real");
    EXPECT_EQ(payload.item.name, "CRM");
    EXPECT_EQ(payload.item.latestVersion, "4");
    EXPECT_EQ(payload.item.changelog, QStringLiteral("new"));
    EXPECT_EQ(payload.versionItem.version, "4");
    EXPECT_EQ(payload.versionItem.publishedAt, QStringLiteral("p"));
    EXPECT_EQ(CanonicalJson::encode(payload.meta), R"({"meta_entity":[]})");

    // With an empty reply the item takes the asked uid and version, but versionItem does not: its
    // version stays empty, which shows that the reply held no version object.
    const TemplateVersionPayload bare = TemplateVersionPayload::fromReply(catalogReply("{}"), "asked", "7");
    EXPECT_EQ(bare.item.templateUid, "asked");
    EXPECT_EQ(bare.item.latestVersion, "7");
    EXPECT_EQ(bare.versionItem.version, "");
}

}  // namespace
