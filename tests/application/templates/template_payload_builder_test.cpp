/*
 * Makes small databases the way the builder does, turns them into template payloads with
 * TemplatePayloadBuilder and checks the schema, metadata, seed and manifest that come out.
 * makeDb() writes the common content, then the SQL of the case, and closes the file, since the
 * payload builder opens it by path. The payload is ordered JSON, which keeps its members in
 * insertion order, so that order can be tested as well. The last test goes full circle: payload to
 * package, package to installed database, and that database to a second payload that must agree
 * with the first.
 */
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/templates/canonical_json.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_payload_builder.h"
#include "application/templates/template_schema_tools.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

// A database as the builder makes it: the metadata tables, the view preset
// store, app_meta with identity, template and cloud keys, the entities
// orders and clients (clients seeds the template) and a relation from
// clients to orders.
class TemplatePayloadBuilderTest : public TempDirTest {
protected:
    // Makes a closed database file called name. extraSql runs last, so a case can override, delete
    // or drop what the common part has put in, as the tests do with app_meta rows and whole
    // tables.
    QString makeDb(const QString& name, const QString& extraSql) {
        const QString file = emptyFile(name);
        auto db = SqliteDb::openEncrypted(file);
        {
            // The executor and the repo work on db, so this block ends them before dispose().
            // writeContents() has to come first: it makes the metadata tables that createEntity()
            // and createField() fill.
            Sqlite3Executor exec(*db);
            builder::NewDbWork::writeContents(exec);
            BuilderRepo repo(exec);
            repo.createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"), false);
            repo.createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("code"),
                             QStringLiteral("Code"), QStringLiteral("text"), 0, false, false);
            repo.createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("client_id"),
                             QStringLiteral("Client"), QStringLiteral("text"), 1, false, false);
            // The last argument is what sets clients apart from orders: its rows turn up in the
            // seed, those of orders do not.
            repo.createEntity(QStringLiteral("clients"), QStringLiteral("clients"), QStringLiteral("Clients"), true);
            repo.createField(QStringLiteral("clients"), QStringLiteral("clients"), QStringLiteral("name"),
                             QStringLiteral("Name"), QStringLiteral("text"), 0, false, false);
        }
        // The client row must reach the seed, and the order row must not show up anywhere in a
        // payload. The upsert lets the keys be set whether or not writeContents() has already
        // written them.
        db->connection()->execute(QStringLiteral(
            "INSERT INTO clients (name) VALUES ('Seed client');"
            "INSERT INTO orders (code) VALUES ('user order');"
            "INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop'), ('template_uid', 'T1'),"
            " ('schema_version', '1'), ('db_title', 'Mine'), ('sync_log_next_seq', '7'),"
            " ('skip_registry_seed', '1'), ('template_fingerprint', 'abc123')"
            " ON CONFLICT(key) DO UPDATE SET value = excluded.value;"));
        if (!extraSql.isEmpty()) db->connection()->execute(extraSql);
        db->dispose();
        return file;
    }

    // Both arguments are SQL literals and bring their own single quotes. They stand in the reverse
    // order of the placeholders: %1 is the fixed preset, %2 the display fields. One arg() call
    // fills both in a single pass, so text put in for one is not searched for the other.
    static QString relationSql(const char* displayFields, const char* fixedPreset) {
        return QStringLiteral(
                   "INSERT INTO meta_relation (entity_key, name, child_entity, foreign_key_in_child, fixed_preset,"
                   " display_fields) VALUES ('clients', 'Orders', 'orders', 'client_id', %1, %2);")
            .arg(QString::fromUtf8(fixedPreset), QString::fromUtf8(displayFields));
    }
    // The relation's scope key as the record form writes it.
    static QString scope() { return QStringLiteral("rel|clients|orders|client_id||||"); }

    static std::vector<std::string> keysOf(const Json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    }
    // Gives a copy of the first row whose key member is this text, or JSON null if there is none.
    // Rows where the member is absent or not a string are passed over, since get<std::string>()
    // would throw on them.
    static Json rowWhere(const Json& rows, const char* key, const std::string& value) {
        for (const Json& row : rows)
            if (row.value(key, Json()).is_string() && row[key].get<std::string>() == value) return row;
        return nullptr;
    }
    static Json decoded(const Json& text) { return Json::parse(text.get<std::string>()); }
};

TEST_F(TemplatePayloadBuilderTest, PreparedMetadataCases) {
    struct Case {
        const char* name;
        QString sql;
        // Gets meta_json alone. An ASSERT in it leaves only this function, so the loop goes on
        // with the next case.
        std::function<void(const Json& meta)> check;
    };
    const std::vector<Case> cases{
        {"no view templates: no presets whatever the user saved",
         QStringLiteral("INSERT INTO view_preset (entity_key, name, preset_uid) VALUES ('orders', 'Mine', 'u1');"
                        "INSERT INTO view_preset_active VALUES ('orders', 1);"),
         [](const Json& meta) {
             // Both members are there as empty arrays, though the database has a preset and an
             // active row: presets are made from view_template, not taken from view_preset.
             EXPECT_EQ(meta["view_preset"], Json::array());
             EXPECT_EQ(meta["view_preset_active"], Json::array());
         }},
        {"view templates sorted by entity and name; the base preset active, else the first",
         QStringLiteral("INSERT INTO view_template (template_uid, entity_key, name, columns_json) VALUES"
                        " ('u-orders', 'a', 'Orders', '[\"x\"]'), ('u-base', 'a', 'Base', NULL),"
                        " ('u-list', 'b', 'List', '[]'), ('u-base-c', 'c', 'base', NULL), ('u-all', 'c', 'All', NULL);"),
         [](const Json& meta) {
             // The rows went in unsorted. Ids run on over all entities, 1 to 5, while sort_order
             // starts again at 1 for each entity, so c/All has id 4 and sort 1.
             const Json& presets = meta["view_preset"];
             ASSERT_EQ(presets.size(), 5u) << presets.dump();
             const auto summary = [](const Json& p) {
                 return p["entity_key"].get<std::string>() + "/" + p["name"].get<std::string>() + " id " +
                        p["id"].dump() + " sort " + p["sort_order"].dump() + " " + p["preset_uid"].get<std::string>();
             };
             EXPECT_EQ(summary(presets[0]), "a/Base id 1 sort 1 tpl::u-base");
             EXPECT_EQ(summary(presets[1]), "a/Orders id 2 sort 2 tpl::u-orders");
             EXPECT_EQ(summary(presets[2]), "b/List id 3 sort 1 tpl::u-list");
             EXPECT_EQ(summary(presets[3]), "c/All id 4 sort 1 tpl::u-all");
             EXPECT_EQ(summary(presets[4]), "c/base id 5 sort 2 tpl::u-base-c");
             EXPECT_EQ(keysOf(presets[0]),
                       (std::vector<std::string>{"id", "entity_key", "name", "preset_uid", "sort_order",
                                                 "columns_json", "widths_json", "filters_json", "group_by_json",
                                                 "totals_json", "sort_json", "collapsed_json", "is_template"}));
             EXPECT_EQ(presets[1]["columns_json"], "[\"x\"]");
             EXPECT_TRUE(presets[0]["columns_json"].is_null());
             EXPECT_EQ(presets[0]["is_template"], 0);
             // Entity a takes Base, id 1. Entity b has no base preset and takes its first, id 3.
             // In c the name is written base and still wins over All, so the comparison ignores
             // case: id 5, not 4.
             EXPECT_EQ(meta["view_preset_active"],
                       Json::parse(R"([{"entity_key":"a","preset_id":1},{"entity_key":"b","preset_id":3},)"
                                   R"({"entity_key":"c","preset_id":5}])"));
         }},
        {"blank template uid: the uid names entity, name and running id",
         QStringLiteral("INSERT INTO view_template (template_uid, entity_key, name) VALUES"
                        " ('u-a', 'a', 'First'), ('  ', 'orders', 'My View');"),
         [](const Json& meta) {
             ASSERT_EQ(meta["view_preset"].size(), 2u);
             // The uid of two spaces counts as blank. My View becomes my_view, and the 2 at the
             // end is the running id, since a/First took 1.
             EXPECT_EQ(meta["view_preset"][1]["preset_uid"], "tpl::orders::my_view::2");
             EXPECT_EQ(meta["view_preset_active"][1], Json::parse(R"({"entity_key":"orders","preset_id":2})"));
         }},
        {"collapsed groups of a view template are cleared",
         QStringLiteral("INSERT INTO view_template (template_uid, entity_key, name, collapsed_json) VALUES"
                        " ('u-c', 'orders', 'Base', '[\"g1\",\"g2\"]');"),
         [](const Json& meta) {
             // Cleared in the new preset and in the view template it came from, so the groups left
             // folded in the source do not become part of the template.
             EXPECT_EQ(meta["view_preset"][0]["collapsed_json"], "[]");
             EXPECT_EQ(meta["view_template"][0]["collapsed_json"], "[]");
         }},
        {"relation without a scoped preset: display fields, totals kept where shown",
         relationSql("'[\"a\",\"b\"]'", "'{\"columns\":[],\"totals\":[\"b\",\"c\"],\"page\":5}'"),
         [](const Json& meta) {
             const Json& relation = meta["meta_relation"][0];
             // The display fields a and b become the columns. Of the totals b and c only b is
             // shown, so c goes; page is neither columns nor totals and stays.
             EXPECT_EQ(decoded(relation["fixed_preset"]),
                       Json::parse(R"({"columns":["a","b"],"totals":["b"],"page":5})"));
             EXPECT_EQ(relation["display_fields"], "[\"a\",\"b\"]");
         }},
        {"relation whose scope has an active preset takes its columns",
         relationSql("'[\"a\"]'", "'{}'") +
             QStringLiteral("INSERT INTO view_preset (id, entity_key, name, preset_uid, columns_json, totals_json)"
                            " VALUES (4, '%1', 'Base', 'p4', '[\"q\"]', NULL),"
                            " (9, '%1', 'Wide', 'p9', '[\"x\", \"y\"]', '[\"y\",\"z\"]');"
                            "INSERT INTO view_preset_active VALUES ('%1', 9);")
                 .arg(scope()),
         [](const Json& meta) {
             const Json& relation = meta["meta_relation"][0];
             // Preset 9 is the active one for the scope, so its x and y replace the relation's own
             // a, and the Base preset 4 plays no part. Of its totals y and z only y is among the
             // columns. The display fields are rewritten to match, without the space in the stored
             // text.
             EXPECT_EQ(decoded(relation["fixed_preset"]), Json::parse(R"({"columns":["x","y"],"totals":["y"]})"));
             EXPECT_EQ(relation["display_fields"], "[\"x\",\"y\"]");
         }},
        {"relation without display and preset stays byte for byte",
         relationSql("''", "'{ \"columns\" : [ ],  \"totals\":[\"t\"] }'"),
         [](const Json& meta) {
             const Json& relation = meta["meta_relation"][0];
             // With no display fields, no columns and no scoped preset there is nothing to apply.
             // The raw text is compared here, as parsing would hide a change of spacing; the total
             // t stays though no column shows it.
             EXPECT_EQ(relation["fixed_preset"], "{ \"columns\" : [ ],  \"totals\":[\"t\"] }");
             EXPECT_EQ(relation["display_fields"], "");
         }},
        {"invalid fixed preset on a shown relation becomes columns and totals only",
         relationSql("'[\"a\", null, \" \", \"b \"]'", "'{not json'"),
         [](const Json& meta) {
             const Json& relation = meta["meta_relation"][0];
             // The null and the blank entry are dropped and "b " is trimmed to b. The unreadable
             // preset text counts as empty, so nothing but the columns and an empty totals list
             // comes out.
             EXPECT_EQ(relation["fixed_preset"], "{\"columns\":[\"a\",\"b\"],\"totals\":[]}");
         }},
        {"runtime rows of app_meta are removed, template content kept",
         QString(),
         [](const Json& meta) {
             // Left in, these rows would go into the metadata and so into its fingerprint, which
             // has to be the same for the same structure whatever the database's title or
             // identity.
             for (const char* gone : {"cloud_db_name", "template_uid", "schema_version", "db_title",
                                      "template_fingerprint", "builder_last_entity_key"})
                 EXPECT_TRUE(rowWhere(meta["app_meta"], "key", gone).is_null()) << gone;
             EXPECT_EQ(rowWhere(meta["app_meta"], "key", "sync_log_next_seq")["value"], "7");
             EXPECT_EQ(rowWhere(meta["app_meta"], "key", "skip_registry_seed")["value"], "1");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDb(QStringLiteral("case%1.bq").arg(n++), c.sql);
        const Json payload =
            TemplatePayloadBuilder::buildTemplatePayloadFromPath(file, QStringLiteral("new"), QStringLiteral("t-new"));
        EXPECT_EQ(keysOf(payload),
                  (std::vector<std::string>{"schema_json", "meta_json", "seed_json", "manifest_json"}));
        c.check(payload["meta_json"]);
    }
}

// The meta keeps the snapshot's tables in name order, then the preset
// tables the snapshot lacked, then the missing replaceable tables; the
// seed holds the seeding entity's rows and never the user's data.
TEST_F(TemplatePayloadBuilderTest, MemberOrderSeedAndSchema) {
    // Dropping the tables forces the builder to add them itself, so their place after the
    // snapshot's tables can be told from the order of names.
    const QString file = makeDb(QStringLiteral("order.bq"),
                                QStringLiteral("DROP TABLE view_preset; DROP TABLE view_preset_active;"
                                               "DROP TABLE meta_rule;"));
    const Json payload =
        TemplatePayloadBuilder::buildTemplatePayloadFromPath(file, QStringLiteral("new"), QStringLiteral("t"));
    const std::vector<std::string> members = keysOf(payload["meta_json"]);
    // Position of a member, or the number of members if it is absent. The two ASSERTs below rule
    // that out, as an absent name would otherwise pass some of the later checks as if it stood
    // last.
    const auto at = [&members](const std::string& name) {
        return std::find(members.begin(), members.end(), name) - members.begin();
    };
    ASSERT_LT(at("view_preset"), qsizetype(members.size()));
    ASSERT_LT(at("meta_rule"), qsizetype(members.size()));
    EXPECT_LT(at("view_template"), at("view_preset"));
    EXPECT_EQ(at("view_preset") + 1, at("view_preset_active"));
    EXPECT_LT(at("view_preset_active"), at("meta_rule"));
    // view_preset was dropped from the database, so it marks the end of the tables that came from
    // the snapshot.
    std::vector<std::string> snapshotTables(members.begin(), members.begin() + at("view_preset"));
    EXPECT_TRUE(std::is_sorted(snapshotTables.begin(), snapshotTables.end())) << payload["meta_json"].dump();
    for (const QString& table : TemplateSchemaTools::replaceableMetaTables())
        EXPECT_TRUE(payload["meta_json"].contains(table.toStdString())) << table.toStdString();

    EXPECT_EQ(payload["seed_json"]["clients"][0]["name"], "Seed client");
    EXPECT_FALSE(payload["seed_json"].contains("orders"));
    bool ordersInSchema = false;
    for (const Json& table : payload["schema_json"]["tables"]) ordersInSchema |= table["name"] == "orders";
    EXPECT_TRUE(ordersInSchema);
    // Searches the whole payload as text, so the user's row is noticed in whichever member it
    // turns up.
    EXPECT_FALSE(payload.dump().find("user order") != std::string::npos);
}

TEST_F(TemplatePayloadBuilderTest, ModeDecidesTheFamilyAndTheFingerprintItFollows) {
    struct Case {
        const char* name;
        const char* mode;
        const char* sql;
        const char* family;
        std::optional<std::string> from;
    };
    // makeDb() sets template_uid T1 and template_fingerprint abc123. In new_version mode the
    // family uid of the database wins, trimmed from ' F0 ' to F0, then its template uid, then the
    // given t-given. The last case shows that upper and lower case count in the mode: NEW_VERSION
    // gives the same as new.
    const Case cases[] = {
        {"new version without family: the database's template uid", "new_version", "", "T1", "abc123"},
        {"new version with a family", "new_version",
         "INSERT INTO app_meta VALUES ('template_family_uid', ' F0 ');", "F0", "abc123"},
        {"new version without identity: the given uid and no fingerprint", "new_version",
         "DELETE FROM app_meta WHERE key IN ('template_uid', 'template_fingerprint');", "t-given", std::nullopt},
        {"new template ignores the database's identity", "new", "", "t-given", std::nullopt},
        {"an unknown mode counts as new", "NEW_VERSION", "", "t-given", std::nullopt},
    };
    int n = 0;
    std::optional<std::string> fingerprint;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDb(QStringLiteral("mode%1.bq").arg(n++), QString::fromUtf8(c.sql));
        const Json manifest = TemplatePayloadBuilder::buildTemplatePayloadFromPath(
            file, QString::fromUtf8(c.mode), QStringLiteral("t-given"))["manifest_json"];
        EXPECT_EQ(TemplateSchemaTools::templateFamilyUidFromManifest(manifest, QString()), QLatin1String(c.family));
        const std::optional<QString> from = TemplateSchemaTools::fromTemplateFingerprintFromManifest(manifest);
        EXPECT_EQ(from ? std::optional<std::string>(from->toStdString()) : std::nullopt, c.from);
        EXPECT_EQ(manifest.contains("from_template_fingerprint"), c.from.has_value());
        // The identity keys never reach the content, so every mode gives
        // the same fingerprint for the same structure.
        const std::string print = manifest["template_fingerprint"].get<std::string>();
        // The first case has nothing to compare with; each later one is compared with the one
        // before, so all five must agree.
        if (fingerprint) {
            EXPECT_EQ(print, *fingerprint);
        }
        fingerprint = print;
    }
}

TEST_F(TemplatePayloadBuilderTest, AFileThatCannotBeReadFailsThePreparation) {
    EXPECT_THROW(TemplatePayloadBuilder::buildTemplatePayloadFromPath(path(QStringLiteral("missing.bq")),
                                                                      QStringLiteral("new"), QStringLiteral("t")),
                 AppException);
}

// A template published from a database and installed as a new one keeps
// the package's fingerprints, and publishes again with the same metadata
// and seed: the package carries everything those fingerprints are made of.
TEST_F(TemplatePayloadBuilderTest, PublishThenInstallKeepsTheFingerprints) {
    // The source has content that publishing changes: the empty fixed preset gets its columns from
    // display_fields, and the collapsed group is cleared. Publishing the installed copy again
    // starts from the changed form and must leave it as it is.
    const QString file = makeDb(
        QStringLiteral("source.bq"),
        relationSql("'[\"code\"]'", "'{}'") +
            QStringLiteral("INSERT INTO view_template (template_uid, entity_key, name, columns_json, collapsed_json)"
                           " VALUES ('u1', 'orders', 'Base', '[\"code\"]', '[\"open\"]');"));
    const Json first =
        TemplatePayloadBuilder::buildTemplatePayloadFromPath(file, QStringLiteral("new"), QStringLiteral("crm"));

    TemplateInstallService::Package package;
    package.manifest = first["manifest_json"];
    package.schema = first["schema_json"];
    package.meta = first["meta_json"];
    package.seed = first["seed_json"];
    const QString installed = emptyFile(QStringLiteral("installed.bq"));
    {
        auto db = SqliteDb::openEncrypted(installed);
        db->dispose();
    }
    // Called directly, without install(): the caller gives the path and no catalogue is involved,
    // so the file is made beforehand and its connection closed.
    TemplateInstallService::buildDatabase(installed, package, TemplateInstallMessages(), QStringLiteral("CRM"),
                                          QStringLiteral("crm"), QStringLiteral("1.0.0"));
    {
        auto db = SqliteDb::openEncrypted(installed, true);
        for (const char* key : {"schema_fingerprint", "meta_fingerprint", "seed_fingerprint", "template_fingerprint"}) {
            const SqlRows rows = db->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"),
                                                         {QString::fromLatin1(key)});
            ASSERT_EQ(rows.size(), 1u) << key;
            EXPECT_EQ(rows.front().at(0).toText().toStdString(), first["manifest_json"][key].get<std::string>())
                << key;
        }
        db->dispose();
    }
    const Json second =
        TemplatePayloadBuilder::buildTemplatePayloadFromPath(installed, QStringLiteral("new"), QStringLiteral("crm"));
    // The schema print is not part of this second comparison, nor is the template fingerprint,
    // which is made from it among others.
    for (const char* key : {"meta_fingerprint", "seed_fingerprint"})
        EXPECT_EQ(second["manifest_json"][key], first["manifest_json"][key]) << key;
    EXPECT_EQ(second["meta_json"]["meta_relation"], first["meta_json"]["meta_relation"]);
}

}  // namespace
