/*
 * Checks what an applied template update leaves behind: the log file, the backup of the old
 * database, and the result that names both. Most tests that apply an update do so through a
 * service with a fixed clock, so file names and the timestamp can be compared as exact text. One
 * test builds its target with the install service instead of the fixture's SQL. The last two call
 * TemplateUpdateLog directly, to pin how a metadata row is written as canonical JSON and how two
 * row lists are compared.
 */
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_update_log.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_service.h"
#include "data/sqlite/sqlite_db.h"
#include "template_update_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;
using Mode = TemplateUpdateMode;

// Microseconds since the epoch. Divided by 1000 this gives 1709647620311, the number in the
// expected log and backup names, so changing it means changing those literals too.
constexpr qint64 kLogNowMicros = 1709647620311000;

class TemplateUpdateLogTest : public TemplateUpdateFixture {
protected:
    // Applies the payload in its current state to the current target, so a test makes its edits
    // first. An exception from the service is not caught and fails the test.
    TemplateUpdateResult apply(Mode mode = Mode::safe) {
        const TemplateUpdateService service([] { return kLogNowMicros; });
        return service.apply(TemplateUpdateMessages(), mode, payload, session());
    }
    QString inFolder(const QString& name) const { return QDir(dir().path()).filePath(name); }
    // Only the counts that differ between the callers are parameters. The fixed zeros hold because
    // these tests declare in the package each column they add to the target. All values go through
    // one arg call, which fills the markers in a single pass, so a percent sign in the temporary
    // path can't be taken for a marker.
    QString expectedHeader(const char* mode, int tablesToCreate, int seedRows) const {
        // fromMSecsSinceEpoch gives local time, so the timestamp line follows the time zone of the
        // machine, and the log has to be written in local time to match.
        return QStringLiteral("Template Update Log\n"
                              "timestamp: %1\n"
                              "db_path: %2\n"
                              "template_uid: crm\n"
                              "template_name: CRM\n"
                              "template_version: 1.1.0\n"
                              "mode: %3\n"
                              "backup_path: %4\n"
                              "\n"
                              "Schema Diff\n"
                              "tables_to_create: %5\n"
                              "columns_to_add: 0\n"
                              "indexes_to_create: 0\n"
                              "extra_tables_preserved: 0\n"
                              "extra_columns_preserved: 0\n"
                              "seed_rows_upserted: %6\n"
                              "\n")
            .arg(QDateTime::fromMSecsSinceEpoch(kLogNowMicros / 1000).toString(Qt::ISODateWithMs), targetPath(),
                 QLatin1String(mode), inFolder(QStringLiteral("crm.backup.1709647620311.bq")),
                 QString::number(tablesToCreate), QString::number(seedRows));
    }
    // If the file can't be opened, the failure is recorded and the empty content makes the
    // caller's comparison fail as well.
    QByteArray readLog() const {
        QFile file(inFolder(QStringLiteral("crm.template-update.1709647620311.log")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        return file.readAll();
    }
};

// The package's metadata equals the target's rows, so no table section follows the header, not
// even one with zero counts.
TEST_F(TemplateUpdateLogTest, AnUpdateWithoutMetadataChangesLogsTheHeaderOnly) {
    const TemplateUpdateResult result = apply(Mode::expertOverride);
    EXPECT_EQ(result.logPath, inFolder(QStringLiteral("crm.template-update.1709647620311.log")));
    EXPECT_TRUE(result.warning.isEmpty());
    EXPECT_EQ(QString::fromUtf8(readLog()), expectedHeader("expertOverride", 0, 0));
}

TEST_F(TemplateUpdateLogTest, ListsRemovedAndAddedRowsInCanonicalForm) {
    // The REAL column stores 2.0 while the package below carries the integer 2. Both must appear
    // as 2 in the log, or equal values would look like a change. Row 1 gets a null width, which
    // matches the null in the package.
    target().execute(QStringLiteral("ALTER TABLE meta_field ADD COLUMN width REAL;"
                                    "INSERT INTO meta_field VALUES(7, 'misc', 'A', 2.0);"
                                    "INSERT INTO meta_formula VALUES(4, 'people', 'gone')"));
    // Declared in the package as well, so width counts neither as a column to add nor as an extra
    // one.
    addPackageColumn(QStringLiteral("meta_field"), Json::parse(R"({"name":"width","type":"real","nullable":true})"));
    packageTable(QStringLiteral("orders"))["columns"] = Json::parse(R"([{"name":"id","type":"integer","pk":true}])");
    // The people entity has its members in another order than the table's columns and must still
    // count as unchanged. The misc row differs from the target's only in its id, 9 instead of 7,
    // and is logged as one removed and one added row.
    payload.meta = Json::parse(R"({
        "meta_entity":[{"table_name":"people","entity_key":"people"},{"table_name":"orders","entity_key":"orders"}],
        "meta_field":[{"id":1,"entity_key":"people","name":"name","width":null},
                      {"width":2,"name":"A","id":9,"entity_key":"misc"}],
        "meta_formula":[]})");
    // Two rows for people and none for orders give the 2 in seed_rows_upserted.
    payload.seed = Json::parse(R"({"people":[{"id":1,"name":"Ann"},{"id":2,"name":"Bob"}],"orders":[]})");

    apply();

    // One table to create, orders, and two seed rows. Members are sorted by name, so entity_key
    // comes before id although the package row starts with width.
    const QString expected = expectedHeader("safe", 1, 2) +
                             QStringLiteral("[meta_entity]\n"
                                            "before_rows: 1\n"
                                            "after_rows: 2\n"
                                            "removed_rows: 0\n"
                                            "added_rows: 1\n"
                                            "added:\n"
                                            "  - {\"entity_key\":\"orders\",\"table_name\":\"orders\"}\n"
                                            "\n"
                                            "[meta_field]\n"
                                            "before_rows: 2\n"
                                            "after_rows: 2\n"
                                            "removed_rows: 1\n"
                                            "added_rows: 1\n"
                                            "removed:\n"
                                            "  - {\"entity_key\":\"misc\",\"id\":7,\"name\":\"A\",\"width\":2}\n"
                                            "added:\n"
                                            "  - {\"entity_key\":\"misc\",\"id\":9,\"name\":\"A\",\"width\":2}\n"
                                            "\n"
                                            "[meta_formula]\n"
                                            "before_rows: 1\n"
                                            "after_rows: 0\n"
                                            "removed_rows: 1\n"
                                            "added_rows: 0\n"
                                            "removed:\n"
                                            "  - {\"entity_key\":\"people\",\"field_name\":\"gone\",\"id\":4}\n"
                                            "\n");
    EXPECT_EQ(QString::fromUtf8(readLog()), expected);
}

// The log is secondary to the update: when writing it fails, the new version stays applied, the
// backup stays in place, and the caller learns of the failure from a warning and an empty logPath.
TEST_F(TemplateUpdateLogTest, ALogThatCannotBeWrittenLeavesASuccessfulUpdateWithAWarning) {
    // A folder where the log file would go: nothing can be written there.
    ASSERT_TRUE(QDir().mkdir(inFolder(QStringLiteral("crm.template-update.1709647620311.log"))));
    const TemplateUpdateResult result = apply();
    EXPECT_TRUE(result.logPath.isEmpty());
    EXPECT_TRUE(result.warning.startsWith(QStringLiteral("The update log could not be written: ")))
        << result.warning.toStdString();
    // Longer than the bare prefix, so a reason must follow it.
    EXPECT_GT(result.warning.size(), QStringLiteral("The update log could not be written: ").size());
    EXPECT_EQ(appMeta(QStringLiteral("template_version")), "1.1.0");
    EXPECT_TRUE(QFileInfo::exists(result.backupPath));
}

// A copy of the main database file alone would miss rows that are committed but not yet moved out
// of the write-ahead log. The test covers an encrypted and a plaintext file, whose backups keep
// their own base name and extension.
TEST_F(TemplateUpdateLogTest, TheBackupHoldsCommittedRowsStillInTheWriteAheadLog) {
    struct BackupCase {
        const char* file;
        bool plaintext;
        const char* backup;
    };
    const BackupCase cases[] = {{"crm.bq", false, "crm.backup.1709647620311.bq"},
                                {"plain.db", true, "plain.backup.1709647620311.db"}};
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.file);
        // The encrypted case uses the target SetUp opened. The plaintext case replaces it by a
        // fresh one at version 1.0.0, since the first update has already moved the other to 1.1.0.
        if (c.plaintext) useTarget(QString::fromLatin1(c.file), true);
        target().execute(QStringLiteral("INSERT INTO people VALUES(41, 'Just written')"));
        // Proves the precondition: with an empty log the row would already be in the main file,
        // and the test would show nothing.
        ASSERT_GT(QFileInfo(targetPath() + QStringLiteral("-wal")).size(), 0);

        const TemplateUpdateResult result = apply();
        EXPECT_EQ(result.backupPath, inFolder(QString::fromLatin1(c.backup)));
        // The backup must be complete in its one file, with no log of its own beside it.
        EXPECT_FALSE(QFileInfo::exists(result.backupPath + QStringLiteral("-wal")));

        const std::shared_ptr<SqliteDb> backup =
            c.plaintext ? SqliteDb::open(result.backupPath) : SqliteDb::openEncrypted(result.backupPath, true);
        const SqlRows rows = backup->connection()->query(QStringLiteral("SELECT name FROM people WHERE id = 41"));
        const SqlRows version =
            backup->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'template_version'"));
        // Closed before the assertions, because a failing ASSERT returns from the test at once.
        backup->dispose();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().at(0).toText(), "Just written");
        // The old version number shows that the backup was taken before the update changed
        // app_meta.
        EXPECT_EQ(version.front().at(0).toText(), "1.0.0");
    }
}

// Installs a database through the real install service and updates it with the same schema and
// metadata, so the only reason for a refusal would be a column type the installer wrote and the
// preview doesn't accept back, here above all the blob.
TEST_F(TemplateUpdateLogTest, AnInstalledTemplateWithABlobColumnTakesASafeUpdate) {
    TemplateInstallService::Package package;
    package.schema = Json::parse(R"({"tables":[
        {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text","nullable":true}]},
        {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]},
        {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                        {"name":"name","type":"text"}]},
        {"name":"meta_formula","columns":[{"name":"id","type":"integer","pk":true},
                                          {"name":"entity_key","type":"text"},{"name":"field_name","type":"text"}]},
        {"name":"people","columns":[{"name":"id","type":"integer","pk":true},{"name":"name","type":"text"},
                                    {"name":"photo","type":"blob","nullable":true}]}]})");
    package.meta = Json::parse(R"({"meta_entity":[{"entity_key":"people","table_name":"people"}],
        "meta_field":[{"id":1,"entity_key":"people","name":"name"},{"id":2,"entity_key":"people","name":"photo"}]})");
    package.manifest = Json::parse(R"({"template_family_uid":"crm","template_fingerprint":"fp-1"})");
    const QString installed = emptyFile(QStringLiteral("installed.bq"));
    TemplateInstallService::buildDatabase(installed, package, TemplateInstallMessages(), QStringLiteral("Installed"),
                                          QStringLiteral("crm"), QStringLiteral("1.0.0"));

    // The copy keeps the fixture's manifest, whose from_template_fingerprint fp-1 matches the
    // fingerprint in the installed package's manifest.
    TemplateVersionPayload next = payload;
    next.schema = package.schema;
    next.meta = package.meta;
    // The installed package has no meta_formula section, but the fixture's manifest declares that
    // table replaceable, and a declared section that is missing blocks the update. An empty array
    // counts as present.
    next.meta["meta_formula"] = Json::array();
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(installed);
    const DbSession installedSession(installed, 2, db);
    const TemplateUpdatePreview preview =
        TemplateUpdateService().preview(TemplateUpdateMessages(), Mode::safe, next, installedSession);
    // Comparing with an empty list, rather than testing isEmpty, prints the errors when this
    // fails.
    EXPECT_EQ(preview.errors, QStringList());
    TemplateUpdateService().apply(TemplateUpdateMessages(), Mode::safe, next, installedSession);
    const SqlRows version =
        db->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'template_version'"));
    db->dispose();
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version.front().at(0).toText(), "1.1.0");
}

// Canonical text lets rows from the database and rows from a package be compared as bytes,
// whatever their member order or number type.
TEST(TemplateUpdateLogRowsTest, CanonicalRowsSortMembersAndWriteIntegralRealsAsIntegers) {
    struct RowCase {
        const char* row;
        const char* canonical;
    };
    // Members sort by byte value, so Z comes before the underscore and the underscore before a.
    // Sorting reaches objects inside objects and inside arrays. Whole reals lose their fraction,
    // 4.0 to 4 and -0.0 to 0, while 2.5 stays. A number in an array nested directly in another
    // array is left alone: [[1.0]] keeps 1.0.
    const RowCase cases[] = {
        {R"({"b":2.0,"a":1})", R"({"a":1,"b":2})"},
        {R"({"x":2.5,"n":null,"t":"é\"q"})", R"({"n":null,"t":"é\"q","x":2.5})"},
        {R"({"o":{"z":1.0,"a":{"d":[3.0,{"y":1,"b":2.0}],"c":true}}})",
         R"({"o":{"a":{"c":true,"d":[3,{"b":2,"y":1}]},"z":1}})"},
        {R"({"l":[[1.0],"s",4.0,-0.0]})", R"({"l":[[1.0],"s",4,0]})"},
        {R"({"Z":1,"a":2,"_":3})", R"({"Z":1,"_":3,"a":2})"},
    };
    for (const RowCase& c : cases) {
        EXPECT_EQ(TemplateUpdateLog::canonicalRowJson(Json::parse(c.row)), QByteArray(c.canonical)) << c.row;
    }
}

TEST(TemplateUpdateLogRowsTest, DeltaKeysRowsWithoutTheirId) {
    const auto rows = [](const char* text) {
        TemplateUpdateLog::Rows list;
        for (const Json& row : Json::parse(text)) list.push_back(row);
        return list;
    };
    const auto texts = [](const TemplateUpdateLog::Rows& list) {
        QStringList out;
        for (const Json& row : list) out.append(QString::fromUtf8(TemplateUpdateLog::canonicalRowJson(row)));
        return out;
    };
    // The row n=same is equal on both sides and appears in neither list. Row A only changes its id
    // from 7 to 9 and appears in both. The two dup rows, ids 8 and 9, become one with id 9, and
    // that is not reported as a removal.
    const TemplateUpdateLog::MetaDelta delta = TemplateUpdateLog::diffMetaRows(
        rows(R"([{"id":1,"n":"same"},{"id":2,"n":"gone"},{"id":7,"n":"A","w":2.0},{"id":8,"n":"dup"},{"id":9,"n":"dup"}])"),
        rows(R"([{"id":1,"n":"same"},{"id":9,"n":"A","w":2},{"id":3,"n":"new"},{"id":9,"n":"dup"}])"));
    EXPECT_EQ(texts(delta.removed), QStringList({R"({"id":2,"n":"gone"})", R"({"id":7,"n":"A","w":2})"}));
    // The lists follow the order of the input, not of the ids: 9 comes before 3.
    EXPECT_EQ(texts(delta.added), QStringList({R"({"id":9,"n":"A","w":2})", R"({"id":3,"n":"new"})"}));
}

}  // namespace
