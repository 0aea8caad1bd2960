/*
 * Drives the template update service over SQLite database files and compares what is left in the
 * schema, metadata, app_meta, seed rows and folder. Tests shape the installed database with SQL on
 * target() and the incoming version through payload, then call apply(), which runs the service
 * with a fixed clock so that stamps and backup names are predictable. Some take a preview first
 * and check that its warnings match what the update then does. One test reads the record of
 * installed seed rows directly, because later updates use it to decide which rows they may
 * overwrite.
 */
#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_schema_tools.h"
#include "application/templates/template_seed_record.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_service.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "support/file_triggers.h"
#include "template_update_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;
using Mode = TemplateUpdateMode;

// 2024-03-05T14:07:00.004 UTC, as microseconds.
constexpr qint64 kApplyNowMicros = 1709647620004000;

// Formats the clock value as local time with milliseconds, so its text depends on the machine's
// time zone. Expected stamps go through this helper instead of being written out, which lets the
// tests pass in any zone. The division drops the microsecond part: 1709647620004000 becomes
// 1709647620004 ms.
QString applyLocalStamp(qint64 micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).toString(Qt::ISODateWithMs);
}

class TemplateUpdateApplyTest : public TemplateUpdateFixture {
protected:
    // Uses payload and session() as they stand at the moment of the call, so a test must finish
    // editing both beforehand. Safe mode is the default; an override has to be asked for.
    TemplateUpdateResult apply(Mode mode = Mode::safe) {
        const TemplateUpdateService service([] { return kApplyNowMicros; });
        return service.apply(TemplateUpdateMessages(), mode, payload, session());
    }

    // Turns a refusal or an error into text that can be compared. When the update succeeds it
    // returns a marker that no expected message equals, so an update that should have failed shows
    // up as a plain mismatch.
    QString applyFailure(Mode mode = Mode::safe) {
        try {
            apply(mode);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(no failure)");
    }

    QString backupPath() const { return QDir(dir().path()).filePath(QStringLiteral("crm.backup.1709647620004.bq")); }
    QString logPath() const {
        return QDir(dir().path()).filePath(QStringLiteral("crm.template-update.1709647620004.log"));
    }
    // Reads the stored CREATE statement. SQLite adds the text of a column to that statement on
    // ALTER TABLE ADD COLUMN, so this shows how new and altered tables were really declared. The
    // name is bound as a value, which lets names with quotes or spaces be looked up unescaped.
    QString tableSql(const QString& table) {
        return scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
            .toText();
    }
    // Lists the folder sorted by name, so an unexpected backup, log or leftover file makes a
    // comparison fail.
    QStringList folderFiles() const { return QDir(dir().path()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(TemplateUpdateApplyTest, AddsTablesColumnsAndUniqueIndexesUnderQuotedNames) {
    // This table exists before the update and lacks "e-mail", so the column has to come in through
    // ALTER TABLE. SQLite cannot add a UNIQUE column that way, which is why uniqueness is expected
    // from a separate index.
    target().execute(QStringLiteral(R"(CREATE TABLE "Orders 2024"(id INTEGER PRIMARY KEY, total REAL))"));
    Json& orders = packageTable(QStringLiteral("Orders 2024"));
    orders["columns"] = Json::parse(R"([{"name":"id","type":"integer","pk":true},{"name":"total","type":"real"},
        {"name":"e-mail","type":"text","unique":true,"nullable":true}])");
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"status","type":"text","default":"'none'"})"));
    // A required column with no default. SQLite accepts adding one only while the table has no
    // rows, so inserting people before the update would break this case.
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"note","type":"text"})"));
    // The default starts as a valid literal and then goes on with more SQL. It is expected to be
    // dropped as a whole while the column itself is still added.
    addPackageColumn(QStringLiteral("people"),
                     Json::parse(R"j({"name":"hack","type":"text","nullable":true,"default":"'x'); DROP TABLE people; --"})j"));
    packageTable(QStringLiteral("tags"))["columns"] = Json::parse(
        R"([{"name":"id","type":"integer","pk":true},{"name":"label","type":"text","unique":true},
            {"name":"weight","type":"double","nullable":true,"default":1.5},{"name":"on","type":"bool","default":"TRUE"}])");
    // Two key columns cannot each carry PRIMARY KEY in SQLite, so the expected statement moves the
    // key to a clause at the end: PRIMARY KEY ("a", "b").
    packageTable(QStringLiteral("links"))["columns"] = Json::parse(
        R"([{"name":"a","type":"integer","pk":true},{"name":"b","type":"integer","pk":true}])");
    packageTable(QStringLiteral("we\"ird); --"))["columns"] =
        Json::parse(R"([{"name":"x\"y","type":"text","unique":true,"nullable":true}])");

    apply();

    // Quotes inside a name are doubled within the quoted identifier, so the rest of the name, with
    // its bracket and semicolon, stays part of the name and does not end the statement.
    EXPECT_EQ(tableSql(QStringLiteral("we\"ird); --")),
              QStringLiteral(R"(CREATE TABLE "we""ird); --" ("x""y" TEXT UNIQUE))"));
    // Index names are built from the table and column with other characters turned into
    // underscores. The run of characters after "ird" gives one underscore and the separator
    // another, hence uq_we_ird__x_y. The index still has to point at the real column name, x"y.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM pragma_index_info('uq_we_ird__x_y')")).toText(), "x\"y");

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_index_list('Orders 2024') "
                                    "WHERE name = 'uq_Orders_2024_e_mail' AND \"unique\" = 1"))
                  .toInteger(),
              1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM pragma_index_info('uq_Orders_2024_e_mail')")).toText(), "e-mail");
    // The existing table's own declaration stays without UNIQUE, which shows that the index
    // checked above is what enforces it.
    EXPECT_FALSE(tableSql(QStringLiteral("Orders 2024")).contains(QStringLiteral("UNIQUE")));
    const QString people = tableSql(QStringLiteral("people"));
    EXPECT_TRUE(people.contains(QStringLiteral(R"("status" TEXT NOT NULL DEFAULT 'none')"))) << people.toStdString();
    EXPECT_TRUE(people.contains(QStringLiteral(R"("note" TEXT NOT NULL)"))) << people.toStdString();
    EXPECT_TRUE(people.contains(QStringLiteral(R"("hack" TEXT)"))) << people.toStdString();
    EXPECT_FALSE(people.contains(QStringLiteral("DROP"))) << people.toStdString();
    // A new table is written in one statement: double becomes REAL, bool becomes INTEGER, and a
    // column is NOT NULL unless it is nullable or the key. The number 1.5 and the keyword TRUE
    // pass through as defaults. UNIQUE stands inline here, yet the named index is expected as
    // well.
    EXPECT_EQ(tableSql(QStringLiteral("tags")),
              QStringLiteral(R"(CREATE TABLE "tags" ("id" INTEGER PRIMARY KEY, "label" TEXT UNIQUE NOT NULL, )"
                             R"("weight" REAL DEFAULT 1.5, "on" INTEGER NOT NULL DEFAULT TRUE))"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'uq_tags_label'")).toInteger(), 1);
    EXPECT_EQ(tableSql(QStringLiteral("links")),
              QStringLiteral(R"(CREATE TABLE "links" ("a" INTEGER, "b" INTEGER, PRIMARY KEY ("a", "b")))"));
}

TEST_F(TemplateUpdateApplyTest, RecordsTheNewIdentityAndKeepsTheDatabasesOwnKeys) {
    // Pairs a stored schema_version with the one expected after the update. The higher number
    // wins: 0 rises to 2 and 3 stays 3, while text that is not a number, or no row at all, also
    // ends as 2.
    struct SchemaVersionCase {
        const char* stored;  // nullptr: no row
        const char* written;
    };
    const SchemaVersionCase versions[] = {{"0", "2"}, {"x", "2"}, {"3", "3"}, {nullptr, "2"}};
    for (const SchemaVersionCase& c : versions) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // The database that already holds 3 is updated with expert override and the others in safe
        // mode, so one loop covers both of the stamp keys checked below.
        const Mode mode = c.stored && QByteArray(c.stored) == "3" ? Mode::expertOverride : Mode::safe;
        // The passes share one database, so what the previous pass wrote is cleared first.
        // Removing schema_version here is also what gives the last case its missing row.
        target().execute(QStringLiteral("DELETE FROM app_meta WHERE key IN ('schema_version', 'template_updated_at', "
                                        "'template_override_at', 'seed_fingerprint')"));
        target().execute(QStringLiteral("INSERT INTO app_meta VALUES('template_updated_at', 'earlier'), "
                                        "('template_override_at', 'earlier'), ('seed_fingerprint', 'seed-old')"));
        // The previous pass left fp-2 and 1.1.0 behind. Putting the old identity back makes each
        // pass start as an update from 1.0.0 and not as a repeat of the same version.
        target().execute(QStringLiteral("UPDATE app_meta SET value = 'fp-1' WHERE key = 'template_fingerprint';"
                                        "UPDATE app_meta SET value = '1.0.0' WHERE key = 'template_version'"));
        if (c.stored) {
            target().execute(QStringLiteral("INSERT INTO app_meta VALUES('schema_version', ?)"),
                             {QString::fromLatin1(c.stored)});
        }
        target().execute(QStringLiteral("PRAGMA user_version = 0"));

        apply(mode);

        EXPECT_EQ(appMeta(QStringLiteral("schema_version")), QString::fromLatin1(c.written));
        EXPECT_EQ(appMeta(QStringLiteral("template_version")), "1.1.0");
        EXPECT_EQ(appMeta(QStringLiteral("template_uid")), "crm");
        EXPECT_EQ(appMeta(QStringLiteral("template_family_uid")), "crm");
        EXPECT_EQ(appMeta(QStringLiteral("product_uid")), "brelloquin_app");
        EXPECT_EQ(appMeta(QStringLiteral("schema_fingerprint")), "s-2");
        EXPECT_EQ(appMeta(QStringLiteral("meta_fingerprint")), "m-2");
        EXPECT_EQ(appMeta(QStringLiteral("template_fingerprint")), "fp-2");
        EXPECT_EQ(appMeta(QStringLiteral("seed_fingerprint")), "seed-old");  // no seed: the earlier one stays
        // The metadata version is the clock in milliseconds, the same number that appears in the
        // backup file name.
        EXPECT_EQ(appMeta(QStringLiteral("meta_version")), "1709647620004");
        EXPECT_EQ(appMeta(QStringLiteral("db_title")), "My CRM");
        const QString stamp = applyLocalStamp(kApplyNowMicros);
        // Each mode stamps its own key and leaves the other as it was, so the database keeps the
        // time of its last update of either kind.
        EXPECT_EQ(appMeta(QStringLiteral("template_updated_at")), mode == Mode::safe ? stamp : "earlier");
        EXPECT_EQ(appMeta(QStringLiteral("template_override_at")), mode == Mode::safe ? "earlier" : stamp);
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")).toInteger(), 1);
        EXPECT_FALSE(target().inTransaction());
    }
}

TEST_F(TemplateUpdateApplyTest, ComputesMissingFingerprintsFromThePackage) {
    // With these keys gone from the manifest, the service has to derive the values from the
    // package's content.
    for (const char* key : {"schema_fingerprint", "meta_fingerprint", "template_fingerprint"}) {
        payload.manifest.erase(key);
    }
    payload.seed = Json::parse(R"({"people":[{"id":1,"name":"Ann"}]})");
    apply();
    const QString schema = TemplateSchemaTools::schemaFingerprint(payload.schema);
    const QString meta = TemplateSchemaTools::metaFingerprint(payload.meta);
    const QString seed = TemplateSchemaTools::metaFingerprint(payload.seed);
    EXPECT_EQ(appMeta(QStringLiteral("schema_fingerprint")), schema);
    EXPECT_EQ(appMeta(QStringLiteral("meta_fingerprint")), meta);
    EXPECT_EQ(appMeta(QStringLiteral("seed_fingerprint")), seed);
    // The template fingerprint combines the other three in the order meta, schema, seed. All are
    // QString, so swapping two arguments would still compile and only this comparison would tell.
    EXPECT_EQ(appMeta(QStringLiteral("template_fingerprint")), TemplateSchemaTools::templateFingerprint(meta, schema, seed));
}

TEST_F(TemplateUpdateApplyTest, UpsertsSeedRowsByKeyWithTheirKnownColumns) {
    target().execute(QStringLiteral(
        "ALTER TABLE people ADD COLUMN city TEXT;"
        "INSERT INTO people VALUES(2, 'Bob', 'Oslo'), (3, 'Old', 'Rome'), (4, 'Kept', 'Bonn');"
        "CREATE TABLE flags(id INTEGER PRIMARY KEY, label TEXT); INSERT INTO flags VALUES(1, 'kept');"));
    // People 2 and 3 are rows the template wrote.
    TemplateSeedRecord::recordInstalled(target(),
                                        Json::parse(R"({"people":[{"id":2,"name":"Bob"},{"id":3,"name":"Old"}]})"));
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"city","type":"text","nullable":true})"));
    packageTable(QStringLiteral("flags"))["columns"] =
        Json::parse(R"([{"name":"id","type":"integer","pk":true},{"name":"label","type":"text","nullable":true}])");
    // Each person tries one rule: row 1 is new and has a value that is a list, row 2 has a column
    // the table lacks, row 3 names its key last, and the final entry is not an object. The flags
    // rows hold nothing but their key.
    payload.seed = Json::parse(R"({"people":[
        {"id":1,"name":"Ann","junk":[1,2],"city":"Kyiv"},
        {"id":2,"name":"Bob 2","unknown":"x"},
        {"name":"Nobody","id":3},
        "not a row"],
        "flags":[{"id":1},{"id":2}]})");

    apply();

    // Joins each row's cells with a bar and shows null as "-", so that a null differs from empty
    // text in the comparison.
    const auto dump = [&](const QString& sql) {
        QStringList seen;
        for (const SqlRow& row : target().query(sql)) {
            QStringList cells;
            for (const SqlValue& value : row.values()) cells.append(value.isNull() ? QStringLiteral("-") : value.toText());
            seen.append(cells.join(u'|'));
        }
        return seen;
    };
    // Columns that a seed row does not name keep their value, so Bob 2 is still in Oslo and Nobody
    // in Rome. A delete followed by an insert would lose both cities. Person 4 is not in the seed
    // and is not touched.
    EXPECT_EQ(dump(QStringLiteral("SELECT id, name, city FROM people ORDER BY id")),
              QStringList({"1|Ann|Kyiv", "2|Bob 2|Oslo", "3|Nobody|Rome", "4|Kept|Bonn"}));
    // Flag 1 keeps its label because its seed row has nothing to set beyond the key. Flag 2 is
    // inserted with a null label.
    EXPECT_EQ(dump(QStringLiteral("SELECT id, label FROM flags ORDER BY id")), QStringList({"1|kept", "2|-"}));
}

// The fingerprints of a seed record keep the form files already hold: the
// FNV-1a hash over UTF-16 units of the canonical JSON array of the record's
// values as read (reals in the app's real text, blobs as base64), so a
// database installed by an earlier build is judged by the same prints.
TEST_F(TemplateUpdateApplyTest, SeedRecordFingerprintsKeepTheFormFilesHold) {
    target().execute(QStringLiteral(
        "CREATE TABLE mixed(code TEXT PRIMARY KEY, n INTEGER, r REAL, t TEXT, b BLOB);"
        "INSERT INTO mixed VALUES('a', 1, 2.5, 'Ann', NULL),"
        " ('ключ', -7, 120, 'Привет \"q\"' || char(10), x'00ff10'),"
        " ('e', NULL, 1e21, '', x''),"
        " ('s', 3, NULL, NULL, NULL), ('q\"\\', 0, 0, 'x', NULL);"));
    // The seed values differ from the stored ones on purpose: row "a" gives n as 0 while the table
    // holds 1. The prints must come from the table, and a key with no stored row, "absent", must
    // get no print.
    TemplateSeedRecord::recordInstalled(target(), Json::parse(R"({"mixed":[
        {"code":"a","n":0,"r":0,"t":"","b":null},{"code":"ключ"},{"code":"e"},{"code":"s","n":3},
        {"code":"q\"\\"},{"code":"absent","n":1}]})"));
    const auto record = TemplateSeedRecord::read(target());
    ASSERT_TRUE(record.has_value());
    const TemplateSeedRecord::Table mixed = record->value(QStringLiteral("mixed"));
    EXPECT_EQ(mixed.columns, QStringList({"code", "n", "r", "t", "b"}));
    // Prints are the 64-bit hash as signed hex without padding, so some start with a minus and the
    // last has only 15 digits. Row "e" shows that an empty blob and empty text read the same, and
    // 120 in a REAL column counts as 120.0.
    const QHash<QString, QString> expected = {
        {QStringLiteral("a"), QStringLiteral("-5aebd4210c4f328e")},      // ["a",1,2.5,"Ann",null]
        {QStringLiteral("ключ"), QStringLiteral("67feaa7d9840907f")},    // ["ключ",-7,120.0,"Привет \"q\"\n","AP8Q"]
        {QStringLiteral("e"), QStringLiteral("-78f33e95642378f3")},      // ["e",null,1e+21,"",""]
        {QStringLiteral("s"), QStringLiteral("-5c98be31796b9e02")},      // ["s",3,null,null,null]
        {QStringLiteral("q\"\\"), QStringLiteral("-6d754b679ca2df9")},  // ["q\"\\",0,0.0,"x",null]
    };
    EXPECT_EQ(mixed.prints, expected);
}

// A seed row is written over a record only when the template wrote that
// record and it still holds what the template wrote; nothing rests on the
// change log, which here holds nothing at all (as after its pruning). A
// database that does not record its seed rows keeps every record under a
// seed key. Each update records what it wrote, so the next one can write
// it again.
TEST_F(TemplateUpdateApplyTest, SeedRowsAreWrittenOnlyOverRowsTheTemplateWroteUnchanged) {
    // One database with a record of its seed rows and one without, each updated twice. The skipped
    // count and the warnings belong to the preview before the first update.
    struct Case {
        const char* file;
        bool recorded;
        QStringList warnings;
        int skipped;
        QStringList afterFirst;
        QStringList afterSecond;
    };
    const Case cases[] = {
        {"recorded.bq", true,
         {QStringLiteral("Seed rows skipped: 1. This DB has its own records under their keys (people: 3); they will "
                         "be kept."),
          QStringLiteral("Seed rows skipped: 1. They were changed in this DB after the template wrote them (people: "
                         "2); they will be kept.")},
         2,
         {"1:Seed A", "2:Bob (edited)", "3:User client", "4:Seed D"},
         {"1:Seed A2", "2:Bob (edited)", "3:User client", "4:Seed D2"}},
        {"unrecorded.bq", false,
         {QStringLiteral("Seed rows skipped: 3. This DB does not record which rows its template wrote (it was "
                         "installed by an earlier version), so existing records under seed keys will be kept "
                         "(people: 1, 2, 3).")},
         3,
         {"1:Ann", "2:Bob (edited)", "3:User client", "4:Seed D"},
         {"1:Ann", "2:Bob (edited)", "3:User client", "4:Seed D2"}},
    };
    const TemplateVersionPayload original = payload;
    const auto people = [this] {
        QStringList out;
        for (const SqlRow& row : target().query(QStringLiteral("SELECT id || ':' || name FROM people ORDER BY id")))
            out << row.at(0).toText();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        useTarget(QString::fromLatin1(c.file), false);
        payload = original;
        target().execute(QStringLiteral("INSERT INTO people VALUES(1, 'Ann'), (2, 'Bob');"));
        if (c.recorded) {
            TemplateSeedRecord::recordInstalled(
                target(), Json::parse(R"({"people":[{"id":1,"name":"Ann"},{"id":2,"name":"Bob"}]})"));
        }
        // The user edits a seed row and adds a record under the key the next
        // version seeds; the change log has no entry of either.
        target().execute(QStringLiteral("UPDATE people SET name = 'Bob (edited)' WHERE id = 2;"
                                        "INSERT INTO people VALUES(3, 'User client');"));
        // Keys 1 to 4 meet the four situations in turn: an untouched template row, a template row
        // edited since, a user's row, and a free key.
        payload.seed = Json::parse(R"({"people":[{"id":1,"name":"Seed A"},{"id":2,"name":"Seed B"},
            {"id":3,"name":"Seed C"},{"id":4,"name":"Seed D"}]})");

        const TemplateUpdatePreview preview =
            TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::safe, payload, session());
        ASSERT_TRUE(preview.canApply) << qPrintable(preview.errors.join(u'|'));
        for (const QString& warning : c.warnings)
            EXPECT_TRUE(preview.warnings.contains(warning)) << qPrintable(preview.warnings.join(u'|'));
        // With a record, rows 2 and 3 are skipped and row 1 is overwritten. Without one, row 1 is
        // skipped too, although nobody changed it, because nothing shows that the template wrote
        // it.
        EXPECT_EQ(preview.seedRowsSkipped, c.skipped);
        apply();
        EXPECT_EQ(people(), c.afterFirst);

        // The same version again over the updated database.
        payload.seed = Json::parse(R"({"people":[{"id":1,"name":"Seed A2"},{"id":2,"name":"Seed B2"},
            {"id":3,"name":"Seed C2"},{"id":4,"name":"Seed D2"}]})");
        // Row 4 takes "Seed D2" in both databases, since the first update recorded it even where
        // no record existed before. Rows 2 and 3 stay under expert override as well: the mode does
        // not widen what the seed may overwrite.
        apply(Mode::expertOverride);
        EXPECT_EQ(people(), c.afterSecond);
    }
}

TEST_F(TemplateUpdateApplyTest, ASeedTableWithoutOneKeyColumnRollsEverythingBack) {
    target().execute(QStringLiteral("CREATE TABLE pairs(a INTEGER, b INTEGER, note TEXT, PRIMARY KEY(a, b));"
                                    "INSERT INTO people VALUES(1, 'Ann')"));
    // The package says one key column; the database has two.
    packageTable(QStringLiteral("pairs"))["columns"] = Json::parse(
        R"([{"name":"a","type":"integer","pk":true},{"name":"b","type":"integer"},{"name":"note","type":"text","nullable":true}])");
    addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"city","type":"text","nullable":true})"));
    packageTable(QStringLiteral("fresh"))["columns"] = Json::parse(R"([{"name":"id","type":"integer","pk":true}])");
    payload.meta["meta_field"] = Json::parse(R"([{"id":5,"entity_key":"people","name":"name"}])");
    // The pairs table fails only once the seed is being applied, because the key that counts is
    // the one in the database. The new column, the new table, the metadata row and Bob are there
    // so that a partial update would leave a trace.
    payload.seed = Json::parse(R"({"people":[{"id":2,"name":"Bob"}],"pairs":[{"a":1,"b":2}]})");
    // Joins the text of all schema entries into one string, so a single comparison covers any
    // added table, column or index.
    const QString schemaBefore =
        scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toText();

    EXPECT_EQ(applyFailure(), "Seed table \"pairs\" must have a single primary key for upsert.");

    EXPECT_FALSE(target().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toText(), schemaBefore);
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id) FROM meta_field")).toText(), "1");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM people")).toInteger(), 1);
    EXPECT_EQ(appMeta(QStringLiteral("template_version")), "1.0.0");
    // The backup stays after the failure, since rolling back the transaction does not touch files.
    // No update log is left. The -shm and -wal files belong to the open database in write-ahead
    // mode.
    EXPECT_EQ(folderFiles(), QStringList({"crm.backup.1709647620004.bq", "crm.bq", "crm.bq-shm", "crm.bq-wal"}));
}

TEST_F(TemplateUpdateApplyTest, ARefusedPreviewWritesNothing) {
    // Two separate reasons to refuse, so the test also shows that the message lists both, one per
    // line, and does not stop at the first.
    payload.manifest.erase("from_template_fingerprint");
    payload.manifest["product_uid"] = "acme";
    // SQLite counts the rows changed over the life of the connection, so an equal count afterwards
    // rules out even a write that was later undone by another write.
    const qint64 changes = target().totalChanges();
    EXPECT_EQ(applyFailure(), "This DB belongs to another product.\nThis template version has no safe update line.");
    EXPECT_EQ(target().totalChanges(), changes);
    // Not even a backup appears, so the refusal comes before the step that copies the database.
    EXPECT_EQ(folderFiles(), QStringList({"crm.bq", "crm.bq-shm", "crm.bq-wal"}));
}

TEST_F(TemplateUpdateApplyTest, ReplacesParentsBeforeTheTablesThatCascadeFromThem) {
    target().execute(QStringLiteral(R"(
        CREATE TABLE calendar_view(id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE calendar_source(id INTEGER PRIMARY KEY, calendar_view_id INTEGER NOT NULL, label TEXT,
            FOREIGN KEY(calendar_view_id) REFERENCES calendar_view(id) ON DELETE CASCADE);
        INSERT INTO calendar_view VALUES(1, 'Old');
        INSERT INTO calendar_source VALUES(1, 1, 'old source');
        CREATE TABLE view_preset(id INTEGER PRIMARY KEY, preset_uid TEXT);
        INSERT INTO view_preset VALUES(1, 'local');
    )"));
    // The child table is listed before its parent to show that the order in the manifest does not
    // decide. Written in this order, source 7 would refer to view 3 before that view exists, and
    // clearing the views could cascade into the sources.
    for (const char* table : {"calendar_source", "calendar_view"}) {
        payload.manifest["replaceable_meta_tables"].push_back(table);
    }
    payload.meta["calendar_source"] = Json::parse(R"([{"id":7,"calendar_view_id":3,"label":"new source"}])");
    payload.meta["calendar_view"] = Json::parse(R"([{"id":3,"name":"New"}])");

    apply(Mode::expertOverride);

    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id || ':' || label) FROM calendar_source")).toText(),
              "7:new source");
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id || ':' || name) FROM calendar_view")).toText(), "3:New");
    EXPECT_EQ(scalar(QStringLiteral("SELECT preset_uid FROM view_preset")).toText(), "local");
    // The update also adds a unique index to view_preset, a table this test does not put in the
    // package, and keeps the row already there.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'uq_view_preset_preset_uid'"))
                  .toInteger(),
              1);
}

TEST_F(TemplateUpdateApplyTest, LeavesUndeclaredMetadataAndEmptiesDeclaredTablesWithoutRows) {
    target().execute(QStringLiteral("INSERT INTO meta_formula VALUES(1, 'people', 'total')"));
    // Only the tables listed here may be replaced. meta_field is left out, so the package's row 9
    // is ignored and row 1 remains.
    payload.manifest["replaceable_meta_tables"] = Json::array({"meta_entity", "meta_formula"});
    // A value that is not a list counts as no rows, so the declared table ends up empty instead of
    // the update failing.
    payload.meta["meta_formula"] = "not a list";
    payload.meta["meta_field"] = Json::parse(R"([{"id":9,"entity_key":"people","name":"name"}])");
    apply(Mode::expertOverride);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM meta_formula")).toInteger(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id) FROM meta_field")).toText(), "1");
}

// A package whose schema is the builder's snapshot of the database itself
// applies back to it in safe mode for every declared column type: the
// snapshot and the update read each type alike, and each column keeps its
// declaration.
TEST_F(TemplateUpdateApplyTest, ADatabaseTakesAPackageOfItsOwnStructureForEveryDeclaredType) {
    // Covers names that SQLite sorts by parts of the text: "FLOATING POINT" contains INT and so
    // gets integer affinity. The empty entry is a column with no type. Positions matter, because
    // columns are named c0, c1 and so on from this list.
    const QStringList declared{"INTEGER",      "INT",           "BIGINT",  "TINYINT",  "TEXT",
                               "VARCHAR(20)",  "CHARACTER(8)",  "CLOB",    "BLOB",     "REAL",
                               "DOUBLE",       "DOUBLE PRECISION", "FLOAT", "NUMERIC", "NUMBER(10,2)",
                               "DECIMAL(10,2)", "BOOLEAN",      "DATE",    "DATETIME", "TIMESTAMP",
                               "FLOATING POINT", ""};
    QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY")};
    for (qsizetype i = 0; i < declared.size(); ++i) columns << QStringLiteral("c%1 %2").arg(i).arg(declared[i]);
    target().execute(QStringLiteral("CREATE TABLE kinds(%1)").arg(columns.join(QStringLiteral(", "))));
    // c13 is NUMERIC and c14 is NUMBER(10,2), by their position in the list. Adding a type before
    // them would move these values to other columns.
    target().execute(QStringLiteral("INSERT INTO kinds(id, c13, c14) VALUES(1, 10.5, 3.25)"));

    CloudDbSnapshot::Options options;
    options.form = CloudDbSnapshot::Form::builder;
    options.readData = false;
    const std::unique_ptr<CloudDbSnapshot> snapshot =
        CloudDbSnapshot::open(targetPath(), CloudSchemaPublishMessages(), options);
    for (const Json& table : snapshot->schema()["tables"]) {
        if (table["name"] == "kinds") payload.schema["tables"].push_back(table);
    }
    // Without this check, a snapshot that lacked the table would leave nothing to compare and the
    // test would pass for no reason.
    ASSERT_EQ(payload.schema["tables"].back()["name"], "kinds");

    const TemplateUpdatePreview preview =
        TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::safe, payload, session());
    EXPECT_EQ(preview.errors, QStringList());
    apply();
    const SqlRows info = target().query(QStringLiteral("SELECT name, type FROM pragma_table_info('kinds') WHERE name <> 'id'"));
    ASSERT_EQ(qsizetype(info.size()), declared.size());
    for (qsizetype i = 0; i < declared.size(); ++i) EXPECT_EQ(info[i].at(1).toText(), declared[i]) << i;
    // The sum 10.5 + 3.25 = 13.75 shows that the fractions were not cut to integers on the way.
    EXPECT_EQ(scalar(QStringLiteral("SELECT c13 + c14 FROM kinds")).toText(), QStringLiteral("13.75"));
}

// A user's own metadata (an entity with its field and formula, a field of a
// template entity) stays through a safe update beside the package's rows,
// taking a new id where a package row took its own, and the preview names
// it; expert override replaces it after its preview said which. In both
// modes a seed row is written only over a row the template wrote: a record
// the user made under a seed key stays, with no change log to tell (a
// record the user wrote that the seed does not name stays too).
TEST_F(TemplateUpdateApplyTest, TheUsersOwnMetadataAndRecordsSurviveASafeUpdate) {
    // The same database and package go through both modes, so the expected lists differ only where
    // the mode decides: in the metadata. The warning names the entity notes but not its field or
    // formula, which go with it.
    struct Case {
        const char* file;
        Mode mode;
        QString metaWarning;
        QStringList entities;
        QStringList fields;
        QStringList formulas;
    };
    const Case cases[] = {
        {"safe.bq", Mode::safe, QStringLiteral("Your own metadata will be kept: entities: notes; fields: people.phone."),
         {"notes", "people"}, {"notes.body", "people.email", "people.name", "people.phone"}, {"notes.total"}},
        {"expert.bq", Mode::expertOverride,
         QStringLiteral("Expert override will replace your own metadata: entities: notes; fields: people.phone."),
         {"people"}, {"people.email", "people.name"}, {}},
    };
    const QString seedWarning =
        QStringLiteral("Seed rows skipped: 1. This DB has its own records under their keys (people: 3); they will be kept.");
    const TemplateVersionPayload original = payload;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        useTarget(QString::fromLatin1(c.file), false);
        payload = original;
        // The template wrote people 1 and 2; the user added 3.
        target().execute(QStringLiteral("INSERT INTO people VALUES(1, 'Ann'), (2, 'Bob');"));
        TemplateSeedRecord::recordInstalled(
            target(), Json::parse(R"({"people":[{"id":1,"name":"Ann"},{"id":2,"name":"Bob"}]})"));
        target().execute(QStringLiteral(
            "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES(1, 'kept');"
            "INSERT INTO meta_entity VALUES('notes', 'notes');"
            "ALTER TABLE people ADD COLUMN phone TEXT;"
            "INSERT INTO meta_field VALUES(2, 'notes', 'body'), (3, 'people', 'phone');"
            "INSERT INTO meta_formula VALUES(1, 'notes', 'total');"
            "INSERT INTO people VALUES(3, 'Cy (mine)', '555');"));
        // The next version adds a field whose row takes the id the user's
        // field has, and seeds the people table.
        addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"email","type":"text","nullable":true})"));
        payload.meta["meta_field"].push_back(Json::parse(R"({"id":2,"entity_key":"people","name":"email"})"));
        payload.seed = Json::parse(
            R"({"people":[{"id":1,"name":"Template Ann"},{"id":3,"name":"Template Cy"},{"id":4,"name":"Dee"}]})");

        const TemplateUpdatePreview preview =
            TemplateUpdateService().preview(TemplateUpdateMessages(), c.mode, payload, session());
        ASSERT_TRUE(preview.canApply) << qPrintable(preview.errors.join(u'|'));
        EXPECT_TRUE(preview.warnings.contains(c.metaWarning)) << qPrintable(preview.warnings.join(u'|'));
        EXPECT_TRUE(preview.warnings.contains(seedWarning)) << qPrintable(preview.warnings.join(u'|'));

        apply(c.mode);
        const auto list = [this](const char* sql) {
            QStringList out;
            for (const SqlRow& row : target().query(QString::fromLatin1(sql))) out << row.at(0).toText();
            return out;
        };
        EXPECT_EQ(list("SELECT entity_key FROM meta_entity ORDER BY 1"), c.entities);
        // Fields are compared by entity and name and not by id, since the user's notes.body has to
        // give up id 2 to the package's people.email in safe mode.
        EXPECT_EQ(list("SELECT entity_key || '.' || name FROM meta_field ORDER BY 1"), c.fields);
        EXPECT_EQ(list("SELECT entity_key || '.' || field_name FROM meta_formula ORDER BY 1"), c.formulas);
        EXPECT_EQ(list("SELECT id || ':' || name FROM people ORDER BY id"),
                  (QStringList{"1:Template Ann", "2:Bob", "3:Cy (mine)", "4:Dee"}));
        // Expert override drops the entity's metadata, but the notes table and its row remain in
        // both modes.
        EXPECT_EQ(list("SELECT body FROM notes"), QStringList{"kept"});
    }
}

}  // namespace

// An update writes the seed rows into a user table whose triggers the file
// declares; none of them runs, so the file ends as the same file without
// them does, whatever the trigger says to do.
TEST_F(TemplateUpdateApplyTest, TheFilesOwnTriggersDoNothingOfTheUpdatesWrites) {
    // Each body changes something the update itself leaves alone, so its effect would be visible
    // in the final contents. The first text is used only in the failure message.
    const struct {
        const char* harm;
        const char* body;
    } harms[] = {
        {"turns the edit rules off", "UPDATE meta_rule SET enabled = 0;"},
        {"marks the change log sent", "UPDATE sync_log SET sent = 1;"},
        {"renames another record", "UPDATE people SET name = 'Renamed' WHERE id = 2;"},
        {"stamps another column", "UPDATE people SET note = 'stamped';"},
        {"links the file to another cloud database",
         "INSERT OR REPLACE INTO app_meta(key, value) VALUES ('cloud_db_name', 'elsewhere');"},
    };
    const TemplateVersionPayload original = payload;
    // Builds a fresh file, updates it and returns its whole contents as text. Apart from the
    // triggers the steps are the same in each run, and the fixed clock gives the same stamps, so
    // two results can be compared directly.
    const auto updated = [&](const QString& file, const char* body) {
        useTarget(file, false);
        payload = original;
        target().execute(QStringLiteral(
            "ALTER TABLE people ADD COLUMN note TEXT;"
            "INSERT INTO people(id, name) VALUES (1, 'Ann'), (2, 'Bob');"
            "CREATE TABLE meta_rule(id INTEGER PRIMARY KEY, entity_key TEXT, enabled INTEGER);"
            "INSERT INTO meta_rule VALUES (1, 'people', 1);"
            "CREATE TABLE sync_log(id INTEGER PRIMARY KEY, table_name TEXT, row_id INTEGER, sent INTEGER);"
            "INSERT INTO sync_log VALUES (1, 'people', 2, 0);"));
        TemplateSeedRecord::recordInstalled(target(), Json::parse(R"({"people":[{"id":1,"name":"Ann"}]})"));
        addPackageColumn(QStringLiteral("people"), Json::parse(R"({"name":"note","type":"text","nullable":true})"));
        // Person 1 is changed and person 3 is added, so both the update and the insert trigger
        // would have a reason to fire.
        payload.seed = Json::parse(R"({"people":[{"id":1,"name":"Ann 2"},{"id":3,"name":"Cid"}]})");
        if (body) {
            // The triggers are created after the setup rows and the seed record, so the update's
            // writes are the first they could react to. The delete event covers a row being
            // replaced by removing and inserting it.
            for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
                target().execute(QStringLiteral("CREATE TRIGGER people_%1 AFTER %1 ON people BEGIN %2 END")
                                     .arg(QString::fromLatin1(event), QString::fromUtf8(body)));
            }
        }
        apply();
        return wholeFileContents(target());
    };
    const QString expected = updated(QStringLiteral("plain.bq"), nullptr);
    // Makes sure the run without triggers really wrote the seed row, with its note still null.
    // Otherwise equal but unchanged files would pass as proof.
    ASSERT_TRUE(expected.contains(QStringLiteral("3|Cid|null"))) << qPrintable(expected);
    int file = 0;
    for (const auto& harm : harms) {
        EXPECT_EQ(updated(QStringLiteral("harmed%1.bq").arg(++file), harm.body), expected)
            << "trigger that " << harm.harm;
    }
}
