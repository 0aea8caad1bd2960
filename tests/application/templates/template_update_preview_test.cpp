/*
 * Checks what the preview of a template update reports: errors, which block it, warnings, which
 * don't, and counts of the planned changes. Most rules sit in one table of cases; a case can alter
 * the fixture's database by SQL and its package by a function, and names the complete lists of
 * messages expected. A savepoint and a copy of the payload put both sides back between cases. The
 * other tests cover the counts, the family flag, that previewing writes nothing, and how version
 * strings are compared.
 */
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_service.h"
#include "template_update_fixture.h"

#include <functional>

namespace {

using Json = nlohmann::ordered_json;
using Mode = TemplateUpdateMode;

// One row of the case table. Both message lists are compared whole and in order, so a case also
// fails on a message it doesn't name.
struct PreviewCase {
    const char* name;
    Mode mode;
    // Run on the target before the preview ("" for none).
    const char* targetSql;
    // Left empty when the package stays as the fixture made it; the test checks for that before
    // calling.
    std::function<void(TemplateVersionPayload&)> editPackage;
    QStringList errors;
    QStringList warnings;
};

void previewSetManifest(TemplateVersionPayload& p, const char* key, const Json& value) { p.manifest[key] = value; }

// Finds a table in the package or appends it without columns. It takes the payload as an argument
// because the case functions run without access to the fixture. Appending may move the other
// tables, so don't keep the reference across calls for different names.
Json& previewTableOf(TemplateVersionPayload& p, const std::string& name) {
    for (Json& table : p.schema["tables"]) {
        if (table["name"] == name) return table;
    }
    p.schema["tables"].push_back(Json{{"name", name}, {"columns", Json::array()}});
    return p.schema["tables"].back();
}

void previewAddColumn(TemplateVersionPayload& p, const std::string& table, const char* columnJson) {
    previewTableOf(p, table)["columns"].push_back(Json::parse(columnJson));
}

// The messages are spelled out here instead of being taken from TemplateUpdateMessages, so a
// changed wording fails the tests.
const QString kExpertNote = QStringLiteral("Expert mode may overwrite manual changes in metadata tables.");
const QString kSameVersion =
    QStringLiteral("The same template version is selected. Metadata will be restored over the current DB.");
const QString kLineMismatch =
    QStringLiteral("Fingerprint line does not match. Template-owned metadata will be forcibly overwritten.");
const QString kFamilyMismatch = QStringLiteral(
    "Template family does not match. Expert Override will be allowed only after additional confirmation.");
const QString kOldPublisher = QStringLiteral(
    "Template was published by an older app version: replaceable metadata payload completeness is not confirmed.");

// The table name is fixed, so this fits only cases that add their column to people.
QString previewRequiredText(const char* column) {
    return QStringLiteral("Cannot add required field \"people.%1\" without default to a non-empty table.")
        .arg(QLatin1String(column));
}

// Built on the first call and kept for the whole run. The edit functions capture nothing and
// change only the payload passed in. In the expert cases kExpertNote is the last warning, even
// when an error blocks the update.
const std::vector<PreviewCase>& previewCases() {
    static const std::vector<PreviewCase> cases = {
        {"next version applies cleanly", Mode::safe, "", {}, {}, {}},
        {"expert mode only notes itself", Mode::expertOverride, "", {}, {}, {kExpertNote}},
        {"no product_uid on either side is the app's own product", Mode::safe,
         "DELETE FROM app_meta WHERE key = 'product_uid'",
         [](TemplateVersionPayload& p) { p.manifest.erase("product_uid"); }, {}, {}},
        {"named product against a package without one", Mode::expertOverride,
         "INSERT INTO app_meta VALUES('product_uid', 'acme')", {},
         {QStringLiteral("This DB belongs to another product.")}, {kExpertNote}},
        {"another product blocks in safe mode", Mode::safe, "",
         [](TemplateVersionPayload& p) { previewSetManifest(p, "product_uid", "acme"); },
         {QStringLiteral("This DB belongs to another product.")}, {}},
        {"family read from template_uid", Mode::safe, "DELETE FROM app_meta WHERE key = 'template_family_uid'", {},
         {}, {}},
        {"another family blocks safe", Mode::safe, "",
         [](TemplateVersionPayload& p) { previewSetManifest(p, "template_family_uid", "shop"); },
         {QStringLiteral("This DB was created from another template.")}, {}},
        {"another family warns expert", Mode::expertOverride, "",
         [](TemplateVersionPayload& p) { previewSetManifest(p, "template_family_uid", "shop"); }, {},
         {kFamilyMismatch, kExpertNote}},
        {"1.2 against installed 1.2.0 blocks safe", Mode::safe,
         "UPDATE app_meta SET value = '1.2.0' WHERE key = 'template_version'",
         [](TemplateVersionPayload& p) { p.versionItem.version = QStringLiteral("1.2"); },
         {QStringLiteral("Selected template version is not newer than the installed DB version.")}, {}},
        {"1.2 against installed 1.2.0 restores in expert", Mode::expertOverride,
         "UPDATE app_meta SET value = '1.2.0' WHERE key = 'template_version'",
         [](TemplateVersionPayload& p) { p.versionItem.version = QStringLiteral("1.2"); }, {},
         {kSameVersion, kExpertNote}},
        {"no from-fingerprint blocks safe though the package print matches", Mode::safe, "",
         [](TemplateVersionPayload& p) {
             // The package's own fingerprint now equals the installed fp-1, yet safe mode still
             // refuses: it needs the fingerprint the update starts from, not the one it leads to.
             p.manifest.erase("from_template_fingerprint");
             previewSetManifest(p, "template_fingerprint", "fp-1");
         },
         {QStringLiteral("This template version has no safe update line.")}, {}},
        {"no from-fingerprint with a matching package print is no mismatch in expert", Mode::expertOverride, "",
         [](TemplateVersionPayload& p) {
             // The same package as in the case above. With its own fingerprint equal to the
             // installed one, expert mode gives no kLineMismatch.
             p.manifest.erase("from_template_fingerprint");
             previewSetManifest(p, "template_fingerprint", "fp-1");
         },
         {}, {kExpertNote}},
        {"database without line fingerprint", Mode::safe, "DELETE FROM app_meta WHERE key = 'template_fingerprint'",
         {}, {QStringLiteral("Current DB has no template line fingerprint. Use expert mode.")}, {}},
        {"database without line fingerprint in expert", Mode::expertOverride,
         "DELETE FROM app_meta WHERE key = 'template_fingerprint'", {}, {}, {kLineMismatch, kExpertNote}},
        {"diverged line", Mode::safe, "UPDATE app_meta SET value = 'fp-x' WHERE key = 'template_fingerprint'", {},
         {QStringLiteral("DB structure diverged from the expected template version.")}, {}},
        {"payload completeness as the text \"true\" blocks safe", Mode::safe, "",
         [](TemplateVersionPayload& p) { previewSetManifest(p, "meta_payload_complete", "true"); }, {kOldPublisher},
         {}},
        {"payload completeness as the text \"true\" blocks expert", Mode::expertOverride, "",
         [](TemplateVersionPayload& p) { previewSetManifest(p, "meta_payload_complete", "true"); }, {kOldPublisher},
         {kExpertNote}},
        {"all tables declared, view_template section missing", Mode::safe, "",
         [](TemplateVersionPayload& p) {
             // The manifest declares 19 tables, and each except view_template gets a section, so
             // exactly one name may appear in the error.
             Json all = Json::array();
             for (const char* t : {"meta_entity", "meta_field", "meta_lookup", "meta_relation", "meta_autofill",
                                   "meta_crossfilter", "meta_form_action", "meta_form_layout_item",
                                   "meta_form_relation_item", "meta_field_action", "meta_formula", "meta_join",
                                   "meta_action", "meta_rule", "calendar_view", "calendar_source", "resource_rule",
                                   "resource_rule_item", "view_template"}) {
                 all.push_back(t);
                 // The contains check keeps the fixture's rows for entities and fields. The empty
                 // arrays for the rest show that a section without rows is still a section.
                 if (std::string(t) != "view_template" && !p.meta.contains(t)) p.meta[t] = Json::array();
             }
             previewSetManifest(p, "replaceable_meta_tables", all);
         },
         {QStringLiteral("Template metadata payload is incomplete. Missing sections: view_template.")}, {}},
        {"declared sections missing are listed by name", Mode::safe, "",
         [](TemplateVersionPayload& p) {
             // meta_entity is the only declared table the payload has. calendar_view and meta_rule
             // are reported missing, sorted by name and not in manifest order, while the unknown
             // not_a_meta_table is not mentioned. meta_field and meta_formula are present but
             // undeclared, so they end up in the warning, even though meta_formula is empty.
             previewSetManifest(p, "replaceable_meta_tables",
                                Json::array({"meta_rule", "meta_entity", "calendar_view", "not_a_meta_table"}));
         },
         {QStringLiteral("Template metadata payload is incomplete. Missing sections: calendar_view, meta_rule.")},
         {QStringLiteral("Payload contains extra replaceable metadata sections outside manifest: meta_field, "
                         "meta_formula.")}},
        {"database types against package types", Mode::safe,
         "CREATE TABLE kinds(id INTEGER PRIMARY KEY, flag INTEGER, amount REAL, photo BLOB, price NUMERIC, "
         "day DATETIME, count REAL, note TEXT)",
         [](TemplateVersionPayload& p) {
             // Pairs each declared type of the kinds table with a package type. INTEGER takes
             // bool, NUMERIC takes real, DATETIME takes text and TEXT takes datetime_tz. Only
             // count fails, a REAL column where the package wants an integer.
             for (const char* column :
                  {R"({"name":"id","type":"integer","pk":true})", R"({"name":"flag","type":"bool"})",
                   R"({"name":"amount","type":"real"})", R"({"name":"photo","type":"blob"})",
                   R"({"name":"price","type":"real"})", R"({"name":"day","type":"text"})",
                   R"({"name":"count","type":"integer"})", R"({"name":"note","type":"datetime_tz"})"}) {
                 previewAddColumn(p, "kinds", column);
             }
         },
         {QStringLiteral("Field \"kinds.count\" type is incompatible with the template.")}, {}},
        {"required column without default, table with rows", Mode::safe,
         "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) { previewAddColumn(p, "people", R"({"name":"email","type":"text"})"); },
         {previewRequiredText("email")}, {}},
        {"required column without default, empty table", Mode::safe, "",
         [](TemplateVersionPayload& p) { previewAddColumn(p, "people", R"({"name":"email","type":"text"})"); }, {},
         {}},
        {"required column with default 0", Mode::safe, "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) {
             // The default is the number 0, which must count as a default and not as an absent
             // one.
             previewAddColumn(p, "people", R"({"name":"score","type":"integer","default":0})");
         },
         {}, {}},
        {"nullable column without default", Mode::safe, "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) {
             // Existing rows can simply hold null in the new column, so no default is needed.
             previewAddColumn(p, "people", R"({"name":"email","type":"text","nullable":true})");
         },
         {}, {}},
        {"required column with DEFAULT NULL blocks safe", Mode::safe, "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) {
             // A default of NULL gives the existing rows no value for a required column, so it
             // counts as no default at all.
             previewAddColumn(p, "people", R"({"name":"email","type":"text","default":"NULL"})");
         },
         {previewRequiredText("email")}, {}},
        {"required column with DEFAULT null blocks expert", Mode::expertOverride,
         "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) {
             // The word is recognised in lower case and with spaces around it. Unlike a wrong
             // family or line, this blocks expert mode too, since the column could not be added to
             // a table with rows.
             previewAddColumn(p, "people", R"({"name":"email","type":"text","default":" null "})");
         },
         {previewRequiredText("email")}, {kExpertNote}},
        {"defaults that are not one literal count as none", Mode::safe, "INSERT INTO people VALUES(1, 'Ann')",
         [](TemplateVersionPayload& p) {
             // Starts with a complete text literal but goes on after it, so the default as a whole
             // is not one literal.
             previewAddColumn(p, "people", R"j({"name":"a","type":"text","default":"'x'); DROP TABLE t; --"})j");
             // An expression in parentheses is no literal either. The raw string needs its own
             // delimiter j here, because the text contains a closing parenthesis followed by a
             // quote, which would end a plain one.
             previewAddColumn(p, "people", R"j({"name":"b","type":"integer","default":"(SELECT 1)"})j");
             previewAddColumn(p, "people", R"j({"name":"c","type":"text","default":"randomblob(8)"})j");
             // The doubled quote is an escaped quote inside a single literal, so this default is
             // accepted and d is absent from the errors.
             previewAddColumn(p, "people", R"({"name":"d","type":"text","default":"'it''s'"})");
         },
         {previewRequiredText("a"), previewRequiredText("b"), previewRequiredText("c")}, {}},
        {"seed rows without their key", Mode::safe, "",
         [](TemplateVersionPayload& p) {
             // Two people rows lack an id, but the table is reported once. The table named empty
             // is not in the schema either and causes no error, because it has no rows. The errors
             // come in the order of the seed sections.
             p.seed = Json::parse(R"({"people":[{"id":1,"name":"A"},{"name":"B"},{"name":"C"}],
                 "meta_field":[{"name":"x"}],"ghost":[{"id":1}],"empty":[]})");
             // Column 0 is id, the table's only key. Without it the missing key is reported for
             // the table, and its row is not reported as well.
             previewTableOf(p, "meta_field")["columns"][0]["pk"] = false;
         },
         {QStringLiteral("Seed table \"people\" contains row without primary key \"id\"."),
          QStringLiteral("Seed table \"meta_field\" must have exactly one primary key."),
          QStringLiteral("Seed table \"ghost\" is missing from template schema.")},
         {}},
        {"entity table and metadata field missing everywhere", Mode::safe, "",
         [](TemplateVersionPayload& p) {
             // The orders table exists neither in the target nor in the package, so the entity has
             // nothing to refer to.
             p.meta["meta_entity"].push_back(Json{{"entity_key", "orders"}, {"table_name", "orders"}});
             p.meta["meta_field"].push_back(Json{{"id", 2}, {"entity_key", "people"}, {"name", "phone"}});
             // total has no column either, but the formula row below names it, so only phone is
             // reported. Without that formula, total would be an error too.
             p.meta["meta_field"].push_back(Json{{"id", 3}, {"entity_key", "people"}, {"name", "total"}});
             p.meta["meta_formula"].push_back(Json{{"id", 1}, {"entity_key", "people"}, {"field_name", "total"}});
         },
         {QStringLiteral("Table \"orders\" for entity \"orders\" is missing in the DB and in the template."),
          QStringLiteral("Field \"people.phone\" required by template metadata is missing in the DB.")},
         {}},
        {"extra tables and columns are kept", Mode::safe,
         "CREATE TABLE notes(id INTEGER PRIMARY KEY); CREATE TABLE view_preset(id INTEGER PRIMARY KEY);"
         "CREATE TABLE sync_log(id INTEGER PRIMARY KEY); CREATE TABLE sync_state(k TEXT);"
         "CREATE TABLE record_locks(k TEXT); CREATE TABLE calendar_view(id INTEGER PRIMARY KEY);"
         "ALTER TABLE people ADD COLUMN nick TEXT",
         [](TemplateVersionPayload& p) {
             auto& tables = p.schema["tables"];
             // The target now has seven tables that the package lacks, while the expected count is
             // 3: four of them are left out of it. The column nick on people gives the one extra
             // field.
             tables.erase(tables.begin());  // app_meta now counts as extra too
         },
         {},
         {QStringLiteral("The DB has extra tables: 3. They will be kept."),
          QStringLiteral("The DB has extra fields: 1. They will be kept.")}},
        {"expert warnings in check order", Mode::expertOverride,
         "UPDATE app_meta SET value = '2.0' WHERE key = 'template_version';"
         "UPDATE app_meta SET value = 'fp-x' WHERE key = 'template_fingerprint';"
         "CREATE TABLE notes(id INTEGER PRIMARY KEY); ALTER TABLE people ADD COLUMN nick TEXT",
         [](TemplateVersionPayload& p) {
             // Together with the SQL above this triggers each of the expert warnings at once, to
             // pin their order.
             previewSetManifest(p, "template_family_uid", "shop");
             // Dropping meta_formula from the declared tables leaves its section in the payload
             // undeclared, which gives the first warning.
             previewSetManifest(p, "replaceable_meta_tables", Json::array({"meta_entity", "meta_field"}));
         },
         {},
         {QStringLiteral("Payload contains extra replaceable metadata sections outside manifest: meta_formula."),
          kSameVersion, kFamilyMismatch, kLineMismatch,
          QStringLiteral("The DB has extra tables: 1. They will be kept."),
          QStringLiteral("The DB has extra fields: 1. They will be kept."), kExpertNote}},
    };
    return cases;
}

class TemplateUpdatePreviewTest : public TemplateUpdateFixture {};

// Runs all cases on one open database, since restoring it is enough and a new encrypted file per
// case isn't needed.
TEST_F(TemplateUpdatePreviewTest, ChecksFollowTheBlockOrWarnTable) {
    const TemplateUpdateMessages english;
    const TemplateUpdateService service;
    for (const PreviewCase& c : previewCases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from the fixture's pair in a savepoint it undoes.
        target().execute(QStringLiteral("SAVEPOINT preview_case"));
        // The savepoint covers only the database, so the package is restored from this copy.
        const TemplateVersionPayload original = payload;
        if (*c.targetSql) target().execute(QString::fromUtf8(c.targetSql));
        if (c.editPackage) c.editPackage(payload);

        // session() carries the same SqliteDb the SQL ran on, so the preview can see the changes
        // inside the open savepoint.
        const TemplateUpdatePreview preview = service.preview(english, c.mode, payload, session());
        EXPECT_EQ(preview.errors, c.errors);
        EXPECT_EQ(preview.warnings, c.warnings);
        // Errors alone decide: warnings leave canApply true, in expert mode as well.
        EXPECT_EQ(preview.canApply, c.errors.isEmpty());

        payload = original;
        // ROLLBACK TO undoes the changes, created tables included, but keeps the savepoint open.
        // RELEASE ends it, or each case would nest one level deeper and the transaction would stay
        // open.
        target().execute(QStringLiteral("ROLLBACK TO preview_case; RELEASE preview_case"));
    }
}

// Sets up one thing to count of each kind, next to things that look similar and must not be
// counted.
TEST_F(TemplateUpdatePreviewTest, CountsWhatTheUpdateWouldChange) {
    // code and tag already exist in the target, and only tag has its unique index. The row in
    // people makes the table non-empty, which brings the check for required columns into play.
    target().execute(QStringLiteral(R"(
        ALTER TABLE people ADD COLUMN code TEXT;
        ALTER TABLE people ADD COLUMN tag TEXT;
        CREATE UNIQUE INDEX people_tag ON people(tag);
        CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);
        INSERT INTO people VALUES(1, 'Ann', 'A', 't');
    )"));
    // Required and without a default, yet no error: the column is already there, so nothing has to
    // be filled in.
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"code","type":"text","unique":true})"));
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"tag","type":"text","unique":true})"));
    // Nullable, because a required column without a default would block the update here. This is
    // the one column to add.
    addPackageColumn(QStringLiteral("people"),
                     Json::parse(R"({"name":"email","type":"text","unique":true,"nullable":true})"));
    packageTable(QStringLiteral("orders"))["columns"] =
        Json::parse(R"([{"name":"id","type":"integer","pk":true},{"name":"total","type":"real"}])");
    // Listed twice: counted twice.
    payload.schema["tables"].push_back(payload.schema["tables"].back());
    payload.meta["meta_field"].push_back(Json{{"id", 2}, {"entity_key", "people"}, {"name", "code"}});
    // One empty object is enough, since the count is by rows and not by content.
    payload.meta["calendar_view"] = Json::array({Json::object()});
    payload.meta["not_replaceable"] = Json::array({Json::object(), Json::object()});
    // Declares the calendar_view section, so that it belongs to the metadata the update replaces.
    payload.manifest["replaceable_meta_tables"].push_back("calendar_view");

    const TemplateUpdatePreview preview =
        TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::safe, payload, session());
    // On failure the errors are printed, which tell more than a false flag.
    EXPECT_TRUE(preview.canApply) << preview.errors.join(u'\n').toStdString();
    EXPECT_TRUE(preview.familyMatches);
    EXPECT_EQ(preview.tablesToCreate, 2);
    EXPECT_EQ(preview.columnsToAdd, 1);
    EXPECT_EQ(preview.indexesToCreate, 1);  // code; tag has its index, email is new
    // One meta_entity row, two of meta_field, none of meta_formula and one of calendar_view. The
    // two not_replaceable rows are not counted.
    EXPECT_EQ(preview.metaRowsToWrite, 4);
    // notes is in the target only. The columns code and tag were declared above, so no extra
    // column remains.
    EXPECT_EQ(preview.extraTables, 1);
    EXPECT_EQ(preview.extraColumns, 0);
}

// A foreign family is an error in safe mode and a warning in expert mode, so neither list tells it
// alike for both. The flag does, and callers can rely on it in either mode.
TEST_F(TemplateUpdatePreviewTest, FamilyMatchIsReportedInBothModes) {
    payload.manifest["template_family_uid"] = "shop";
    for (const Mode mode : {Mode::safe, Mode::expertOverride}) {
        const TemplateUpdatePreview preview =
            TemplateUpdateService().preview(TemplateUpdateMessages(), mode, payload, session());
        EXPECT_FALSE(preview.familyMatches);
    }
    payload.manifest["template_family_uid"] = "crm";
    EXPECT_TRUE(TemplateUpdateService()
                    .preview(TemplateUpdateMessages(), Mode::expertOverride, payload, session())
                    .familyMatches);
}

// Uses expert mode for the check on writes and safe mode for the closed handle. A preview must
// leave the change counter as it was and no transaction open behind it.
TEST_F(TemplateUpdatePreviewTest, ReadsNothingIntoTheDatabaseAndFailsOnAClosedHandle) {
    const qint64 changesBefore = target().totalChanges();
    TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::expertOverride, payload, session());
    EXPECT_EQ(target().totalChanges(), changesBefore);
    EXPECT_FALSE(target().inTransaction());

    // TearDown disposes the same handle again, so dispose has to bear a second call.
    targetDb()->dispose();
    EXPECT_ANY_THROW(TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::safe, payload, session()));
}

// sign is the expected direction: 1 when a is newer, -1 when b is, 0 when they count as equal.
struct VersionCase {
    const char* a;
    const char* b;
    int sign;
};

TEST(TemplateUpdateVersionTest, ComparesNumberByNumber) {
    // Numbers are compared from the left as integers, so 10 beats 9, and a missing one counts as
    // 0, which makes 1.2 equal to 1.2.0 and an empty version equal to 0.0. Other characters only
    // separate: release-2 reads as 2 and beats 1.9.9, v2..3 reads as 2 and 3, and beta4 adds a 4
    // that makes it newer than 3.10.1. A number too large for qint64 counts as 0, so the long one
    // ties with 0.1.
    const VersionCase cases[] = {
        {"1.2", "1.2.0", 0},          {"1.2.0", "1.2", 0},        {"1.10", "1.9", 1},
        {"release-2", "1.9.9", 1},    {"3.10.1-beta4", "3.10.1", 1}, {"1.0.0", "", 1}, {"0.0", "", 0},
        {"0.0.1", "", 1},             {"", "0.1", -1},            {"v2..3", "2.3", 0},
        {"99999999999999999999.1", "0.1", 0}, {"1.2.3", "1.2.4", -1}, {"2", "10", -1},
    };
    for (const VersionCase& c : cases) {
        const int result = TemplateUpdateService::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1, so the test demands only its sign and not a certain
        // value.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    // Shows the numbers behind the beta4 comparison: the suffix becomes a fourth number, not a
    // mark of an earlier release.
    EXPECT_EQ(TemplateUpdateService::parseVersion(QStringLiteral("3.10.1-beta4")),
              (std::vector<qint64>{3, 10, 1, 4}));
}

}  // namespace
