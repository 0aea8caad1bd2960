/*
 * These tests pin the exact results of the template tools: the canonical JSON text, the normal
 * forms of schema and meta data, the fingerprints hashed from them, the manifest that collects
 * those fingerprints, and the handling of saved collapsed state. Input goes from a JSON literal
 * through normalising and encoding to a hash, so a change at an early step also shows up in the
 * later tests. Expected texts and hashes are written out as literals where the stored format
 * matters; elsewhere two results are compared with each other. Each test builds its own input and
 * shares no state, so the order of running does not matter.
 */
#include "core/errors/app_exception.h"
#include "application/templates/canonical_json.h"
#include "application/templates/template_schema_tools.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// A malformed literal throws here and fails the test, so a typing slip cannot pass on as a null
// value.
Json templateJson(const char* text) {
    return Json::parse(text);
}

struct TemplateCanonicalCase {
    const char* name;
    Json value;
    const char* expected;
};

// The comparison is exact to the byte, because the fingerprints hash this text: one different
// character for a value gives another fingerprint to data that did not change.
TEST(CanonicalJsonTest, WritesTheOneTextFingerprintsHash) {
    // Reals are positional from 0.000001 up to below 1e21 and take an exponent outside that range.
    // A whole real keeps ".0", so 120.0 and the integer 120 stay different texts. In the last case
    // the bytes ED A0 80 are the three-byte form of D800, which is not valid UTF-8; the library's
    // own dump() would throw on it by default, while this encoder writes an escape.
    const TemplateCanonicalCase cases[] = {
        {"members keep their order, no blanks", templateJson(R"({"b":1,"a":[true,false,null]})"), R"({"b":1,"a":[true,false,null]})"},
        {"negative integer", Json(std::int64_t{-42}), "-42"},
        {"large unsigned", Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {"whole real keeps a fraction", Json(120.0), "120.0"},
        {"half", Json(0.5), "0.5"},
        {"smallest positional", Json(0.000001), "0.000001"},
        {"ten to the 20th", Json(1e20), "100000000000000000000.0"},
        {"ten to the 21st", Json(1e21), "1e+21"},
        {"small exponent", Json(1.5e-7), "1.5e-7"},
        {"negative zero", Json(-0.0), "-0.0"},
        {"quote, backslash and named controls", Json("\"\\\b\t\n\f\r"), R"("\"\\\b\t\n\f\r")"},
        {"other controls as lower-case escapes", Json("\x01\x1f"), R"("\u0001\u001f")"},
        {"solidus, DEL and non-ASCII stand as they are", Json("a/b\x7f\xc3\xa9"), "\"a/b\x7f\xc3\xa9\""},
        {"a lone surrogate is escaped", Json(std::string("x\xed\xa0\x80y")), R"("x\ud800y")"},
    };
    for (const auto& c : cases) EXPECT_EQ(CanonicalJson::encode(c.value), c.expected) << c.name;
}

// The library's dump() would write null for infinity, and the fingerprint would then equal that of
// a row really holding null. The encoder throws instead, and the error has to come through both
// the fingerprint and the manifest builder.
TEST(CanonicalJsonTest, AnInfiniteRealCannotBeWritten) {
    // A braced list of pairs that start with a string becomes an object, so this is {"x":
    // infinity} and not a nested array.
    const Json row = {{"x", std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(CanonicalJson::encode(row), ArgumentError);
    const Json meta = {{"t", Json::array({row})}};
    EXPECT_THROW(TemplateSchemaTools::metaFingerprint(meta), ArgumentError);
    // Schema and seed are empty here, so the meta data is the only possible source of the error.
    EXPECT_THROW(TemplateSchemaTools::buildManifest(std::nullopt, meta, Json::array(), Json::object(), "f", "u"),
                 ArgumentError);
}

TEST(TemplateFingerprintTest, HashesTheCanonicalTextInUtf8) {
    // Reference values of FNV-1a 64 over the UTF-8 bytes, signed hex, padded
    // to 16 characters.
    EXPECT_EQ(TemplateSchemaTools::metaFingerprint(Json::object()), "08f44b07b5901a25");
    // The same empty object hashes differently as a schema than as meta data, so the two normal
    // forms differ even when there is no content.
    EXPECT_EQ(TemplateSchemaTools::schemaFingerprint(Json::object()), "745ab4c7b6662b2e");
    // The hash is read as a signed 64-bit number, so a set top bit gives a minus sign followed by
    // the magnitude: the bits e215b53fa7c1199c are written as -1dea4ac0583ee664.
    EXPECT_EQ(TemplateSchemaTools::metaFingerprint(templateJson(R"({"t":[{"a":"é"}]})")), "-1dea4ac0583ee664");
    // {"a":[{"x":1},{"y":"z"}],"b":[]} once normalised.
    EXPECT_EQ(TemplateSchemaTools::metaFingerprint(templateJson(R"({"b":[],"a":[{"y":"z"},7,{"x":1}]})")), "545f379927520e38");
    // The arguments are meta, schema and then the optional seed. All are texts, so a swapped pair
    // would still compile; the fixed result guards the order.
    EXPECT_EQ(TemplateSchemaTools::templateFingerprint("08f44b07b5901a25", "745ab4c7b6662b2e", std::nullopt),
              "-29f11d4948f6eb88");
    // A null string inside the optional counts as no seed, the same as nullopt.
    EXPECT_EQ(TemplateSchemaTools::templateFingerprint("08f44b07b5901a25", "745ab4c7b6662b2e", QString()),
              "-29f11d4948f6eb88");
    EXPECT_EQ(TemplateSchemaTools::templateFingerprint("08f44b07b5901a25", "745ab4c7b6662b2e",
                                                       QStringLiteral("7a88c7247fe10833")),
              "-5ec564ed47d58087");
}

// Tables and columns are put in name order and type names are compared in one letter case, so two
// descriptions of the same schema hash alike.
TEST(TemplateSchemaNormalisationTest, OrderAndTypeCaseDoNotChangeTheFingerprint) {
    const Json schema = templateJson(R"({"tables":[
        {"name":"b","columns":[{"name":"y","type":"TEXT"},{"name":"x","type":"integer","pk":true}]},
        {"name":"a","columns":[{"name":"id","type":"integer"}]}]})");
    const Json reordered = templateJson(R"({"tables":[
        {"name":"a","columns":[{"name":"id","type":"INTEGER"}]},
        {"name":"b","columns":[{"name":"x","pk":true,"type":"Integer"},{"type":"text","name":"y"}]}]})");
    EXPECT_EQ(TemplateSchemaTools::schemaFingerprint(schema), TemplateSchemaTools::schemaFingerprint(reordered));
    // Without this check, a fingerprint that ignored its input would pass the one above.
    EXPECT_NE(TemplateSchemaTools::schemaFingerprint(schema),
              TemplateSchemaTools::schemaFingerprint(templateJson(R"({"tables":[{"name":"a","columns":[]}]})")));
}

// Entries that are not objects, or that have a missing or empty name, are dropped without an
// error, for tables and columns alike.
TEST(TemplateSchemaNormalisationTest, KeepsOnlyWellFormedTablesAndColumnsInTheirFixedForm) {
    const Json schema = templateJson(R"({"tables":[
        7, {"columns":[]}, {"name":"","columns":[]},
        {"name":"t","columns":[
            "x", {"type":"text"},
            {"name":"b","nullable":1,"pk":"true","unique":true,"default":null,"extra":5},
            {"name":"a","default":""}]},
        {"name":"s","columns":{"name":"c"}}]})");
    // Flags hold only for a real true, so nullable 1 and pk "true" both become false. A missing
    // type becomes "text", a null default is left out while an empty text is kept, and unknown
    // members such as "extra" vanish. Table "s" stays with no columns, because its "columns" is
    // not an array.
    const Json expected = templateJson(R"({"tables":[
        {"name":"s","columns":[]},
        {"name":"t","columns":[
            {"name":"a","type":"text","nullable":false,"pk":false,"unique":false,"default":""},
            {"name":"b","type":"text","nullable":false,"pk":false,"unique":true}]}]})");
    // Comparing encoded texts checks the order of the members as well as their values.
    EXPECT_EQ(CanonicalJson::encode(TemplateSchemaTools::normalizeSchema(schema)), CanonicalJson::encode(expected));
    EXPECT_EQ(CanonicalJson::encode(TemplateSchemaTools::normalizeSchema(templateJson(R"({"tables":{}})"))),
              R"({"tables":[]})");
}

TEST(TemplateMetaNormalisationTest, RowAndMemberOrderDoNotCountButEmptyTablesDo) {
    // The members under "opts" are shuffled at two depths, inside an object and inside an object
    // within an array, so sorting only the top level of a row would fail here.
    const Json meta = templateJson(R"({"meta_field":[{"id":2,"name":"b"},{"id":1,"name":"a","opts":{"z":1,"y":[{"d":1,"c":2}]}}],
                               "meta_entity":[]})");
    const Json reordered = templateJson(R"({"meta_entity":[],
                                    "meta_field":[{"opts":{"y":[{"c":2,"d":1}],"z":1},"name":"a","id":1},{"name":"b","id":2}]})");
    EXPECT_EQ(TemplateSchemaTools::metaFingerprint(meta), TemplateSchemaTools::metaFingerprint(reordered));
    EXPECT_EQ(CanonicalJson::encode(TemplateSchemaTools::normalizeMeta(reordered)),
              R"({"meta_entity":[],"meta_field":[{"id":1,"name":"a","opts":{"y":[{"c":2,"d":1}],"z":1}},{"id":2,"name":"b"}]})");

    // An empty table stands as an empty array; a member holding null or an
    // object is left out, so the two differ.
    const QString withEmpty = TemplateSchemaTools::metaFingerprint(templateJson(R"({"a":[1],"t":[]})"));
    const QString withNull = TemplateSchemaTools::metaFingerprint(templateJson(R"({"a":[1],"t":null})"));
    const QString withObject = TemplateSchemaTools::metaFingerprint(templateJson(R"({"a":[1],"t":{}})"));
    EXPECT_NE(withEmpty, withNull);
    EXPECT_EQ(withNull, withObject);
    EXPECT_EQ(withNull, TemplateSchemaTools::metaFingerprint(templateJson(R"({"a":[1]})")));
}

TEST(TemplateMetaNormalisationTest, SortsByUtf16CodeUnits) {
    // U+1F600 is the pair D83D DE00 and so sorts before U+FF5E, although its
    // UTF-8 bytes come after; a shorter text sorts before its extensions.
    const Json meta = templateJson(R"({"b～":[{"v":"～"},{"v":"😀"},{"v":"a"},{"v":"ab"}],"b😀":[],"b":[]})");
    // The first units compare as D83D < FF5E, but the first UTF-8 bytes as F0 > EF. A plain
    // std::string sort would therefore swap both the table names and the last two rows, and change
    // the fingerprint.
    EXPECT_EQ(CanonicalJson::encode(TemplateSchemaTools::normalizeMeta(meta)),
              R"({"b":[],"b😀":[],"b～":[{"v":"a"},{"v":"ab"},{"v":"😀"},{"v":"～"}]})");
}

// Rows of app_meta whose key is a runtime key are left out before hashing, so values that belong
// to one database do not make its template look changed.
TEST(TemplateMetaNormalisationTest, RuntimeKeysOfAppMetaDoNotCount) {
    const Json base = templateJson(R"({"app_meta":[{"key":"skip_registry_seed","value":"1"}]})");
    const QString baseline = TemplateSchemaTools::metaFingerprint(base);
    // The rows cover a key that needs trimming and lower-casing, one with the cloud_ prefix, an
    // empty key, a missing key and a plain listed name.
    const char* runtimeRows[] = {
        R"({"key":" TEMPLATE_UID ","value":"x"})", R"({"key":"cloud_db_name","value":"x"})",
        R"({"key":"","value":"x"})",               R"({"value":"no key"})",
        R"({"key":"db_hash_snapshot","value":"x"})",
    };
    for (const char* row : runtimeRows) {
        // Each round starts from a fresh copy, so a row that wrongly counts is reported by itself
        // and does not spoil the rounds after it.
        Json meta = base;
        meta["app_meta"].push_back(templateJson(row));
        EXPECT_EQ(TemplateSchemaTools::metaFingerprint(meta), baseline) << row;
    }
    // The row in the base does count. If all of app_meta were ignored, the loop above would pass
    // as well, and this check would catch it.
    EXPECT_NE(TemplateSchemaTools::metaFingerprint(templateJson(R"({"app_meta":[]})")), baseline);
    Json content = base;
    // This key looks like runtime data but is not treated as such, so its row is part of the
    // content.
    content["app_meta"].push_back(templateJson(R"({"key":"sync_log_next_seq","value":"5"})"));
    EXPECT_NE(TemplateSchemaTools::metaFingerprint(content), baseline);
}

TEST(TemplateManifestTest, ListsTablesAndFingerprintsInTheirOrder) {
    // Only "id" and "name" survive from the first table's columns, and "columns":"bad" gives an
    // empty list. Unlike the normalised schema, the manifest keeps the tables in the order given
    // here.
    const Json schemaTables = templateJson(R"([
        {"name":"meta_entity","columns":[{"name":"id"},{"name":""},{"nope":1},{"name":"name"}]},
        {"name":"people","columns":[{"name":"id"}]},
        {"name":"other","columns":"bad"}])");
    const Json meta = templateJson(R"({"meta_entity":[{"id":1,"name":"people"},{"id":2,"name":"x"}]})");
    // Seed and meta both hold meta_entity. The manifest reports 2 rows, the meta count, and not
    // the seed's 1; "people" is found only in the seed and gets 1, and "other" is in neither and
    // gets 0.
    const Json seed = templateJson(R"({"people":[{"id":1}],"meta_entity":[{"id":9}]})");
    const Json manifest =
        TemplateSchemaTools::buildManifest(QStringLiteral("  abc  "), meta, schemaTables, seed, "family", "uid");

    std::vector<std::string> members;
    // Collecting the keys by iteration checks their order too, which lookups by name would not
    // notice.
    for (auto it = manifest.begin(); it != manifest.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"tables", "product_uid", "template_uid", "template_family_uid",
                                                 "meta_manifest_version", "meta_payload_complete",
                                                 "replaceable_meta_tables", "from_template_fingerprint",
                                                 "schema_fingerprint", "meta_fingerprint", "seed_fingerprint",
                                                 "template_fingerprint"}));
    EXPECT_EQ(CanonicalJson::encode(manifest["tables"]),
              R"([{"name":"meta_entity","columns":["id","name"],"row_count":2},)"
              R"({"name":"people","columns":["id"],"row_count":1},{"name":"other","columns":[],"row_count":0}])");
    EXPECT_EQ(manifest["product_uid"], "brelloquin_app");
    EXPECT_EQ(manifest["template_uid"], "uid");
    EXPECT_EQ(manifest["template_family_uid"], "family");
    EXPECT_EQ(manifest["meta_manifest_version"], 1);
    EXPECT_EQ(manifest["meta_payload_complete"], true);
    EXPECT_EQ(manifest["from_template_fingerprint"], "abc");
    const Json& replaceable = manifest["replaceable_meta_tables"];
    // This has to be an ASSERT, since front() and back() below are undefined on an empty array.
    ASSERT_EQ(replaceable.size(), 19u);
    EXPECT_EQ(replaceable.front(), "calendar_source");
    EXPECT_EQ(replaceable.back(), "view_template");
    EXPECT_TRUE(std::is_sorted(replaceable.begin(), replaceable.end()));

    // The manifest builder takes the bare array of tables, while the fingerprint expects an object
    // with a "tables" member, so the array is wrapped first.
    Json schema = Json::object();
    schema["tables"] = schemaTables;
    const QString schemaPrint = TemplateSchemaTools::schemaFingerprint(schema);
    const QString metaPrint = TemplateSchemaTools::metaFingerprint(meta);
    // Seed rows have no fingerprint function of their own here; they are normalised and hashed as
    // meta data.
    const QString seedPrint = TemplateSchemaTools::metaFingerprint(seed);
    EXPECT_EQ(manifest["schema_fingerprint"], schemaPrint.toStdString());
    EXPECT_EQ(manifest["meta_fingerprint"], metaPrint.toStdString());
    EXPECT_EQ(manifest["seed_fingerprint"], seedPrint.toStdString());
    EXPECT_EQ(manifest["template_fingerprint"],
              TemplateSchemaTools::templateFingerprint(metaPrint, schemaPrint, seedPrint).toStdString());
}

// A previous fingerprint of blanks is empty once trimmed and counts as none, and an empty seed
// object adds no seed fingerprint. Both members are then absent, not null or empty.
TEST(TemplateManifestTest, SeedAndPreviousFingerprintOnlyWhenThereAreAny) {
    const Json meta = templateJson(R"({"meta_entity":[]})");
    const Json noSeed =
        TemplateSchemaTools::buildManifest(QStringLiteral("   "), meta, Json::array(), Json::object(), "f", "u");
    EXPECT_FALSE(noSeed.contains("seed_fingerprint"));
    EXPECT_FALSE(noSeed.contains("from_template_fingerprint"));
    EXPECT_EQ(TemplateSchemaTools::fromTemplateFingerprintFromManifest(noSeed), std::nullopt);
    // The combined value can be worked out again from the two fingerprints stored in the manifest,
    // with nullopt in place of the absent seed.
    EXPECT_EQ(noSeed["template_fingerprint"],
              TemplateSchemaTools::templateFingerprint(QString::fromStdString(noSeed["meta_fingerprint"].get<std::string>()),
                                                       QString::fromStdString(noSeed["schema_fingerprint"].get<std::string>()),
                                                       std::nullopt)
                  .toStdString());

    // A seed that names a table without rows is still a seed: it gets a fingerprint and so changes
    // the combined one.
    const Json emptyTableSeed =
        TemplateSchemaTools::buildManifest(std::nullopt, meta, Json::array(), templateJson(R"({"t":[]})"), "f", "u");
    ASSERT_TRUE(emptyTableSeed.contains("seed_fingerprint"));
    EXPECT_NE(emptyTableSeed["template_fingerprint"], noSeed["template_fingerprint"]);
}

// Texts are trimmed on reading. A blank product falls back to a fixed default, a null family to
// the uid passed as second argument.
TEST(TemplateManifestTest, ReadersFallBackAsTheFormatSays) {
    EXPECT_EQ(TemplateSchemaTools::productUidFromManifest(templateJson(R"({"product_uid":"  "})")), "brelloquin_app");
    EXPECT_EQ(TemplateSchemaTools::productUidFromManifest(templateJson(R"({"product_uid":" other "})")), "other");
    EXPECT_EQ(TemplateSchemaTools::templateFamilyUidFromManifest(templateJson(R"({"template_family_uid":null})"), "u"), "u");
    EXPECT_EQ(TemplateSchemaTools::templateFamilyUidFromManifest(templateJson(R"({"template_family_uid":" f "})"), "u"), "f");
    EXPECT_EQ(TemplateSchemaTools::fromTemplateFingerprintFromManifest(templateJson(R"({"from_template_fingerprint":" x "})")),
              QStringLiteral("x"));

    // An expected nullopt means the manifest makes no valid declaration, which is not the same as
    // declaring an empty set.
    struct DeclaredCase {
        const char* manifest;
        std::optional<QSet<QString>> expected;
    };
    const QSet<QString> ab = {QStringLiteral("a"), QStringLiteral("b")};
    // A declaration counts only with a real true for completeness, a version that is an integer of
    // at least 1 or a text holding one, and an array of names. So 1, "1" and 2 pass, while 0, 1.0,
    // "1.0" and a missing version do not. Names are trimmed and empty ones dropped, but a null
    // entry is read as the name "null".
    const DeclaredCase cases[] = {
        {R"({"meta_payload_complete":true,"meta_manifest_version":1,"replaceable_meta_tables":["a"," b ",""]})", ab},
        {R"({"meta_payload_complete":true,"meta_manifest_version":"1","replaceable_meta_tables":["a","b"]})", ab},
        {R"({"meta_payload_complete":true,"meta_manifest_version":2,"replaceable_meta_tables":[null]})",
         QSet<QString>{QStringLiteral("null")}},
        {R"({"meta_payload_complete":"true","meta_manifest_version":1,"replaceable_meta_tables":["a"]})", std::nullopt},
        {R"({"meta_payload_complete":true,"meta_manifest_version":"1.0","replaceable_meta_tables":["a"]})", std::nullopt},
        {R"({"meta_payload_complete":true,"meta_manifest_version":1.0,"replaceable_meta_tables":["a"]})", std::nullopt},
        {R"({"meta_payload_complete":true,"meta_manifest_version":0,"replaceable_meta_tables":["a"]})", std::nullopt},
        {R"({"meta_payload_complete":true,"replaceable_meta_tables":["a"]})", std::nullopt},
        {R"({"meta_payload_complete":true,"meta_manifest_version":1,"replaceable_meta_tables":"a"})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemplateSchemaTools::declaredReplaceableMetaTablesFromManifest(templateJson(c.manifest)), c.expected)
            << c.manifest;
    }
}

TEST(TemplateRuntimeUiStateTest, ClearsCollapsedGroupsAndKeepsEverythingElse) {
    // The row mixes the places where state can sit: direct members, nested objects and arrays, and
    // JSON held as text. The doubled escapes in "state_json" give a text within a text once the
    // literal is parsed.
    const Json meta = templateJson(R"({"view_preset":[{
        "collapsed_json":null,
        "layout":{"Collapsed":[1,2],"keep":{"collapsedGroups":["x"]}},
        "widths_json":"  { \"a\" : 1 }  ",
        "filters_json":"{collapsed: broken",
        "fixed_preset":" {\"collapsed_groups\":[\"g\"], \"b\":1} ",
        "state_json":"{\"collapsed\":[1],\"inner_json\":\"{\\\"collapsed\\\":[2]}\"}",
        "note":"collapsed",
        "list":[{"collapsed":[3]},[{"collapsed_json":"x"}],4]}],
        "other":7})");
    const Json cleared = TemplateSchemaTools::sanitizeTemplateRuntimeUiState(meta);
    const Json& row = cleared["view_preset"][0];
    // A member with the _json suffix holds text, so it is cleared to the text "[]", even from
    // null; the others below become real empty arrays.
    EXPECT_EQ(row["collapsed_json"], "[]");
    EXPECT_EQ(CanonicalJson::encode(row["layout"]), R"({"Collapsed":[],"keep":{"collapsedGroups":[]}})");
    // A text without state is returned untouched, blanks included. Re-encoding it would change the
    // fingerprint of a template that had nothing to clear.
    EXPECT_EQ(row["widths_json"], "  { \"a\" : 1 }  ");
    // The word appears in this text, but the text does not parse, so it is kept as it is.
    EXPECT_EQ(row["filters_json"], "{collapsed: broken");
    // This name lacks the _json suffix and is opened all the same. Since state was removed, the
    // text is written anew in canonical form and loses its blanks.
    EXPECT_EQ(row["fixed_preset"], R"({"collapsed_groups":[],"b":1})");
    // Only member names mark state; a value that happens to read "collapsed" does not.
    EXPECT_EQ(row["note"], "collapsed");
    EXPECT_EQ(CanonicalJson::encode(row["list"]), R"([{"collapsed":[]},[{"collapsed_json":"[]"}],4])");
    EXPECT_EQ(cleared["other"], 7);
    // The input is left as it was.
    EXPECT_TRUE(meta["view_preset"][0]["collapsed_json"].is_null());

    // A text inside a decoded text is not opened by the clearing, and the
    // detection still finds its state.
    EXPECT_EQ(row["state_json"], R"({"collapsed":[],"inner_json":"{\"collapsed\":[2]}"})");
    EXPECT_TRUE(TemplateSchemaTools::containsRuntimeUiState(cleared));
    // With the inner text replaced, nothing is found any more, which shows that it was the only
    // state left after clearing.
    Json withoutInner = cleared;
    withoutInner["view_preset"][0]["state_json"] = R"({"collapsed":[]})";
    EXPECT_FALSE(TemplateSchemaTools::containsRuntimeUiState(withoutInner));
}

TEST(TemplateRuntimeUiStateTest, DetectsStateOnlyWhereItIsNotEmpty) {
    struct DetectCase {
        const char* value;
        bool expected;
    };
    // Empty means [], {}, null, an empty text, or a text such as " [] " or "NULL"; 0 and false are
    // values and count as state. JSON text is opened under a name ending in _json or under
    // fixed_preset, so the same text under "view", or as a bare array element, is not searched.
    const DetectCase cases[] = {
        {R"({"collapsed":[]})", false},
        {R"({"collapsed":{}})", false},
        {R"({"collapsed":null})", false},
        {R"({"collapsed_json":" [] "})", false},
        {R"({"Collapsed_JSON":"NULL"})", false},
        {R"({"collapsed":""})", false},
        {R"({"collapsed":0})", true},
        {R"({"collapsed":false})", true},
        {R"({"collapsed":[1]})", true},
        {R"({"collapsed_json":"[1]"})", true},
        {R"([{"a":{"collapsedgroups":["g"]}}])", true},
        {R"({"view_json":"{\"collapsed\":[1]}"})", true},
        {R"({"view":"{\"collapsed\":[1]}"})", false},
        {R"({"view_json":"not json"})", false},
        {R"({"fixed_preset":"[{\"collapsed_groups\":[\"x\"]}]"})", true},
        {R"(["{\"collapsed\":[1]}"])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemplateSchemaTools::containsRuntimeUiState(templateJson(c.value)), c.expected) << c.value;
    }
}

// Keys are trimmed and compared without regard to letter case, and a blank key counts as a runtime
// key.
TEST(TemplateRuntimeKeysTest, NamesTheKeysOfOneDatabase) {
    for (const char* key : {"db_title", " Template_Version ", "cloud_anything", "", "  ", "sync_log_pruned_at"}) {
        EXPECT_TRUE(TemplateSchemaTools::isTemplateRuntimeKey(QString::fromUtf8(key))) << key;
    }
    // These are near misses: "clouds" lacks the underscore of the cloud_ prefix, and "db_titles"
    // shows that db_ is no prefix and that listed names must match in full.
    for (const char* key : {"sync_log_next_seq", "skip_registry_seed", "clouds", "db_titles"}) {
        EXPECT_FALSE(TemplateSchemaTools::isTemplateRuntimeKey(QString::fromUtf8(key))) << key;
    }
    // The manifest test expects 19 names as well, so adding or removing a table means changing
    // both numbers.
    EXPECT_EQ(TemplateSchemaTools::replaceableMetaTables().size(), 19);
    // This list is not alphabetical, while the one in the manifest is sorted and starts with
    // calendar_source.
    EXPECT_EQ(TemplateSchemaTools::replaceableMetaTables().front(), "meta_entity");
    EXPECT_EQ(TemplateSchemaTools::replaceableMetaTables().back(), "view_template");
}

}  // namespace
