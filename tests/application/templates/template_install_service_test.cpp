/*
 * Installs template packages through TemplateInstallService and checks what each install leaves
 * behind: the database file, its tables and app_meta rows, and the catalogue kept in the
 * preference store. The fixture's install() runs the coroutine to its end and rethrows a failure,
 * and failureOf() turns such a failure into text to compare. Installs made through these share the
 * prefs store and the databases folder, so later ones see the names and entries of earlier ones.
 * Results are read back with SqliteDb and LastDbStore. The last test starts two installs before
 * waiting for either.
 */
#include "application/db/db_entry.h"
#include "application/db/last_db_store.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_schema_tools.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "support/coro_wait.h"
#include "support/failing_write_store.h"
#include "support/template_install_package.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using Package = TemplateInstallService::Package;

// Gives the first column of the first row as text. A query without rows gives a null QString,
// which compares equal to "", so a check against "" holds both for a stored empty text and for an
// absent row.
QString installScalar(SqliteConnection& connection, const QString& sql, const SqlArgs& args = {}) {
    const SqlRows rows = connection.query(sql, args);
    return rows.empty() ? QString() : rows.front().at(0).toText();
}

class TemplateInstallServiceTest : public TempDirTest {
protected:
    QString documents() const { return path(QStringLiteral("documents")); }
    QString databases() const { return QDir(documents()).filePath(QStringLiteral("databases")); }

    // Each call makes its own service, so only prefs and the files on disk carry over from one
    // install to the next. The uid tpl-1 and version 3 are what the app_meta checks expect to find
    // again.
    TemplateInstallResult install(const QString& title, Package package = installPackage()) {
        TemplateInstallService service(prefs, [this] { return documents(); });
        auto outcome = runToEnd(service.install(title, std::move(package), messages, QStringLiteral("tpl-1"),
                                                QStringLiteral("3")));
        // The error must be looked at before value is dereferenced; rethrowing keeps the
        // exception's own type for failureOf().
        if (outcome.error) std::rethrow_exception(outcome.error);
        return *outcome.value;
    }

    QString failureOf(const QString& title, Package package) {
        try {
            install(title, std::move(package));
        } catch (const AppException& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        // Matches none of the expected messages, so an install that succeeds unexpectedly fails
        // the caller's comparison.
        return QStringLiteral("(no failure)");
    }

    // Hidden files are listed too, so a leftover working file counts even if its name starts with
    // a dot. A folder that does not exist gives an empty list, which suits the checks after failed
    // installs.
    QStringList databaseFiles() const { return QDir(databases()).entryList(QDir::Files | QDir::Hidden); }

    FailingWriteStore prefs;
    std::shared_ptr<const TemplateInstallMessages> messages = std::make_shared<TemplateInstallMessages>();
};

TEST_F(TemplateInstallServiceTest, TheSameTitleTwiceGivesTwoFilesBothListedTheSecondLastOpened) {
    const TemplateInstallResult first = install(QStringLiteral("CRM"));
    const TemplateInstallResult second = install(QStringLiteral("CRM"));
    EXPECT_EQ(QFileInfo(first.path).fileName(), "crm.bq");
    EXPECT_EQ(QFileInfo(second.path).fileName(), "crm_1.bq");
    EXPECT_EQ(first.name, "CRM");
    const LastDbStore store(prefs);
    const QList<DbEntry> entries = store.loadDbList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name(), "CRM");
    EXPECT_EQ(entries[1].name(), "CRM");
    EXPECT_EQ(entries[1].path(), second.path);
    EXPECT_EQ(store.loadPath(), QDir::cleanPath(QFileInfo(second.path).absoluteFilePath()));
    EXPECT_TRUE(store.loadLastOpenOk());
    // A title made only of punctuation leaves nothing for a file name, so it falls back to db. The
    // next title shows the general rule: lower case, the space as an underscore, the exclamation
    // mark dropped and Cyrillic letters kept.
    EXPECT_EQ(QFileInfo(install(QStringLiteral("?!.,")).path).fileName(), "db.bq");
    EXPECT_EQ(QFileInfo(install(QStringLiteral("Мой CRM!")).path).fileName(), "мой_crm.bq");
    EXPECT_EQ(databaseFiles().size(), 4) << databaseFiles().join(u' ').toStdString();
}

TEST_F(TemplateInstallServiceTest, BuildsTablesRowsAndTheTemplateIdentity) {
    const TemplateInstallResult result = install(QStringLiteral("Shop"));
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(result.path, true);
    // Borrowed from db: neither c nor the meta lambda below, which captures it by reference, may
    // be used after dispose().
    SqliteConnection& c = *db->connection();

    struct ColumnCase {
        const char* column;
        const char* type;
        int notNull;
        int pk;
    };
    // In the order the table must have them, since the loop compares by index. SQLite reports
    // notnull 0 for id because a primary key alone does not set that flag.
    const ColumnCase columns[] = {
        {"id", "INTEGER", 0, 1}, {"name", "TEXT", 1, 0},   {"code", "TEXT", 0, 0},
        {"score", "REAL", 0, 0}, {"active", "INTEGER", 0, 0}, {"photo", "TEXT", 0, 0},
    };
    const SqlRows info = c.query(QStringLiteral("SELECT name, type, \"notnull\", pk, dflt_value FROM pragma_table_info('people')"));
    ASSERT_EQ(info.size(), std::size(columns));
    for (std::size_t i = 0; i < info.size(); ++i) {
        EXPECT_EQ(info[i].at(0).toText(), columns[i].column);
        EXPECT_EQ(info[i].at(1).toText(), columns[i].type) << columns[i].column;
        EXPECT_EQ(info[i].at(2).toText().toInt(), columns[i].notNull) << columns[i].column;
        EXPECT_EQ(info[i].at(3).toText().toInt(), columns[i].pk) << columns[i].column;
        EXPECT_TRUE(info[i].at(4).isNull()) << "no default reaches the table: " << columns[i].column;
    }
    // Only "code" is unique: the key column gets neither UNIQUE nor NOT NULL.
    EXPECT_EQ(installScalar(c, QStringLiteral("SELECT group_concat(name) FROM pragma_index_list('people') WHERE \"unique\" = 1 "
                                              "AND origin = 'u'")),
              "sqlite_autoindex_people_1");
    // Origin u in the query above limits it to UNIQUE constraints. SQLite numbers automatic
    // indexes per table, so the name does not say which column is covered; this looks it up.
    EXPECT_EQ(installScalar(c, QStringLiteral("SELECT name FROM pragma_index_info('sqlite_autoindex_people_1')")), "code");

    // Joining with || gives NULL as soon as one part is NULL, and group_concat skips NULLs, so
    // without ifnull Bob, who has neither score nor active, would vanish from the result. The
    // inner ORDER BY sets the order of the rows.
    EXPECT_EQ(installScalar(c, QStringLiteral("SELECT group_concat(name || ':' || score || ':' || active, ';') FROM "
                                              "(SELECT name, ifnull(score, '-') AS score, ifnull(active, '-') AS active "
                                              "FROM people ORDER BY id)")),
              "Ann:1.5:1;Bob:-:-");
    EXPECT_EQ(installScalar(c, QStringLiteral("PRAGMA user_version")), "1");

    const auto meta = [&](const char* key) {
        return installScalar(c, QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {QString::fromLatin1(key)});
    };
    EXPECT_EQ(meta("db_title"), "Shop");
    EXPECT_EQ(meta("skip_registry_seed"), "1");
    EXPECT_EQ(meta("cloud_db_name"), "");
    EXPECT_EQ(meta("db_kind"), "template");
    EXPECT_EQ(meta("db_version"), "1");
    EXPECT_EQ(meta("schema_version"), "2");
    EXPECT_EQ(meta("product_uid"), "brelloquin_app");
    EXPECT_EQ(meta("template_uid"), "tpl-1");
    // Equal to template_uid here; a family uid in the manifest takes precedence, as the next test
    // shows.
    EXPECT_EQ(meta("template_family_uid"), "tpl-1");
    EXPECT_EQ(meta("template_version"), "3");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{13}\\d{6}$")).match(meta("db_id")).hasMatch()) << meta("db_id").toStdString();
    // Not anchored at the end, so whatever follows the milliseconds, such as a zone suffix, is
    // accepted.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))
                    .match(meta("template_installed_at"))
                    .hasMatch());

    // Without fingerprints in the manifest they are computed from the package.
    const Package package = installPackage();
    const QString schemaPrint = TemplateSchemaTools::schemaFingerprint(package.schema);
    const QString metaPrint = TemplateSchemaTools::metaFingerprint(package.meta);
    // The seed has no function of its own: it goes through metaFingerprint as well.
    // templateFingerprint takes the prints in the order metadata, schema, seed.
    const QString seedPrint = TemplateSchemaTools::metaFingerprint(package.seed);
    EXPECT_EQ(meta("schema_fingerprint"), schemaPrint);
    EXPECT_EQ(meta("meta_fingerprint"), metaPrint);
    EXPECT_EQ(meta("seed_fingerprint"), seedPrint);
    EXPECT_EQ(meta("template_fingerprint"), TemplateSchemaTools::templateFingerprint(metaPrint, schemaPrint, seedPrint));

    // A formula of the package is data: it installed, and running it as
    // stored SQL is refused, the file untouched.
    EXPECT_EQ(installScalar(c, QStringLiteral("SELECT sql FROM meta_formula")), "ATTACH DATABASE '/tmp/elsewhere.db' AS other");
    EXPECT_THROW(c.executeStored(QStringLiteral("ATTACH DATABASE '/tmp/elsewhere.db' AS other")), AppException);
    EXPECT_EQ(installScalar(c, QStringLiteral("SELECT count(*) FROM pragma_database_list")), "1");
    db->dispose();
}

TEST_F(TemplateInstallServiceTest, FingerprintsOfTheManifestAreCopiedAndNoSeedMeansNone) {
    Package withPrints = installPackage();
    // The spaces tell copying from trimming: this value must arrive as ' s1 ', while the family
    // uid ' fam ' below must arrive as 'fam'.
    withPrints.manifest["schema_fingerprint"] = " s1 ";
    withPrints.manifest["meta_fingerprint"] = "m1";
    withPrints.manifest["seed_fingerprint"] = "d1";
    withPrints.manifest["template_fingerprint"] = "t1";
    withPrints.manifest["template_family_uid"] = " fam ";
    const TemplateInstallResult copied = install(QStringLiteral("Copied"), withPrints);

    Package noSeed = installPackage();
    noSeed.seed = Json::object();
    const TemplateInstallResult computed = install(QStringLiteral("No seed"), noSeed);

    const auto readMeta = [](const QString& path, const char* key) {
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path, true);
        const QString value = installScalar(*db->connection(), QStringLiteral("SELECT value FROM app_meta WHERE key = ?"),
                                            {QString::fromLatin1(key)});
        db->dispose();
        return value;
    };
    EXPECT_EQ(readMeta(copied.path, "schema_fingerprint"), " s1 ");
    EXPECT_EQ(readMeta(copied.path, "meta_fingerprint"), "m1");
    EXPECT_EQ(readMeta(copied.path, "seed_fingerprint"), "d1");
    EXPECT_EQ(readMeta(copied.path, "template_fingerprint"), "t1");
    EXPECT_EQ(readMeta(copied.path, "template_family_uid"), "fam");

    // An empty seed object gives an empty print in app_meta, and std::nullopt rather than a print
    // of {} goes into the combined fingerprint below.
    EXPECT_EQ(readMeta(computed.path, "seed_fingerprint"), "");
    EXPECT_EQ(readMeta(computed.path, "template_fingerprint"),
              TemplateSchemaTools::templateFingerprint(TemplateSchemaTools::metaFingerprint(noSeed.meta),
                                                       TemplateSchemaTools::schemaFingerprint(noSeed.schema),
                                                       std::nullopt));
}

// Each case spoils a fresh package in one way. All use the title Broken, so a file left by one
// case would also show in the next one and in the name chosen at the end.
TEST_F(TemplateInstallServiceTest, AFailedInstallLeavesNoFileAndNoEntry) {
    struct FailureCase {
        const char* name;
        std::function<void(Package&)> spoil;
        QString expected;
    };
    const FailureCase cases[] = {
        {"empty tables", [](Package& p) { p.schema = Json::parse(R"({"tables":[]})"); },
         QStringLiteral("Template schema missing tables")},
        {"no tables member", [](Package& p) { p.schema = Json::object(); }, QStringLiteral("Template schema missing tables")},
        {"25 missing columns, the first three reported",
         [](Package& p) {
             // The manifest asks for 25 columns the table lacks and for a missing table gone. Only
             // the first three problems, c1, c2 and c3, reach the message, so neither c4 nor gone
             // is named.
             Json columns = Json::array();
             for (int i = 1; i <= 25; ++i) columns.push_back("c" + std::to_string(i));
             p.manifest = Json::object();
             p.manifest["tables"] = Json::array({Json{{"name", "people"}, {"columns", columns}}, Json{{"name", "gone"}}});
         },
         QStringLiteral("Template validation failed: Missing column \"c1\" in \"people\"; Missing column \"c2\" in "
                        "\"people\"; Missing column \"c3\" in \"people\"")},
        {"a missing table", [](Package& p) { p.manifest = Json::parse(R"({"tables":[{"name":"nope","columns":["a"]}]})"); },
         QStringLiteral("Template validation failed: Missing table \"nope\"")},
        {"metadata naming a missing column",
         [](Package& p) { p.meta["meta_field"].push_back(Json::parse(R"({"id":3,"entity_key":"people","name":"ghost"})")); },
         QStringLiteral("Meta/schema validation failed: Missing column \"ghost\" for entity \"people\"")},
        {"a row value that is an object",
         [](Package& p) { p.seed["people"][1]["code"] = Json::parse(R"({"nested":1})"); },
         QStringLiteral("A template row value must be null, a number or text")},
        {"a duplicate key in the seed", [](Package& p) { p.seed["people"].push_back(Json::parse(R"({"id":1,"name":"Again"})")); },
         QString()},
    };
    for (const auto& c : cases) {
        Package package = installPackage();
        c.spoil(package);
        const QString failure = failureOf(QStringLiteral("Broken"), std::move(package));
        // This is the duplicate key case. It gets past the checks on the package and fails in
        // SQLite while rows are written, so a database already begun has to be undone. Only part
        // of SQLite's message is matched.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(failure.contains(QStringLiteral("UNIQUE constraint failed"))) << c.name << ": " << failure.toStdString();
        } else {
            EXPECT_EQ(failure, c.expected) << c.name;
        }
        EXPECT_TRUE(databaseFiles().isEmpty()) << c.name << ": " << databaseFiles().join(u' ').toStdString();
        EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty()) << c.name;
    }
    // A later install still takes the first free name.
    EXPECT_EQ(QFileInfo(install(QStringLiteral("Broken")).path).fileName(), "broken.bq");
}

// The catalogue is spread over several keys of the store. Each one fails in turn, and afterwards
// the files, the list and the last path must be as the first install left them, whichever write it
// was that failed.
TEST_F(TemplateInstallServiceTest, ACatalogueFailureAfterTheFileIsCompleteRemovesItAgain) {
    // Gives the checks something to lose: with an empty catalogue, clearing it would look the same
    // as restoring it.
    const TemplateInstallResult kept = install(QStringLiteral("First"));
    const QString keptPath = QDir::cleanPath(QFileInfo(kept.path).absoluteFilePath());
    for (const char* key : {LastDbStore::kDbListKey, LastDbStore::kLastPathKey, LastDbStore::kLastOpenOkKey}) {
        prefs.failingKey = QString::fromLatin1(key);
        EXPECT_EQ(failureOf(QStringLiteral("Second"), installPackage()), "disk full") << key;
        prefs.failingKey.clear();
        EXPECT_EQ(databaseFiles(), QStringList{QStringLiteral("first.bq")}) << key;
        const LastDbStore store(prefs);
        ASSERT_EQ(store.loadDbList().size(), 1) << key;
        EXPECT_EQ(store.loadDbList().front().path(), kept.path) << key;
        EXPECT_EQ(store.loadPath(), keptPath) << key;
    }
}

// Installs of one title that overlap in time take their names when they
// start: each gets its own file and its own catalogue entry, and neither
// replaces the other's rows. Repeated, since the overlap is what it tests.
TEST_F(TemplateInstallServiceTest, OverlappingInstallsOfOneTitleGiveTwoFilesAndTwoEntries) {
    constexpr int kLargeRows = 2000;
    Package large = installPackage();
    // The ids start at 3 because the package already has two rows, and a repeated id would fail on
    // the key. The last id is 2002, which makes 2002 rows in all.
    for (int id = 3; id < 3 + kLargeRows; ++id) large.seed["people"].push_back(Json{{"id", id}, {"name", "P"}});
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        // Each run has its own store and folder, so that crm.bq is free again. Both the store and
        // the service must outlive the two tasks, which holds because runToEnd finishes them
        // within the loop body.
        FailingWriteStore runPrefs;
        const QString docs = path(QStringLiteral("run%1").arg(run));
        TemplateInstallService service(runPrefs, [docs] { return docs; });
        // Both start before either ends: the larger one is still being
        // built when the second chooses its name.
        QCoro::Task<TemplateInstallResult> bigger =
            service.install(QStringLiteral("CRM"), large, messages, QStringLiteral("tpl-1"), QStringLiteral("3"));
        QCoro::Task<TemplateInstallResult> smaller = service.install(
            QStringLiteral("CRM"), installPackage(), messages, QStringLiteral("tpl-1"), QStringLiteral("3"));
        // A QCoro task starts running when it is called, so both are already under way here, and
        // the order of waiting does not decide which name each one gets.
        const auto first = runToEnd(std::move(bigger));
        const auto second = runToEnd(std::move(smaller));
        ASSERT_EQ(first.error, nullptr);
        ASSERT_EQ(second.error, nullptr);
        EXPECT_NE(first.value->path, second.value->path);

        QStringList files = QDir(QDir(docs).filePath(QStringLiteral("databases"))).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        EXPECT_EQ(files, (QStringList{QStringLiteral("crm.bq"), QStringLiteral("crm_1.bq")}));
        QStringList listed;
        for (const DbEntry& entry : LastDbStore(runPrefs).loadDbList()) listed << entry.path();
        // The entries may stand in either order, depending on which install ended first, so both
        // lists are sorted before they are compared.
        listed.sort();
        QStringList made{first.value->path, second.value->path};
        made.sort();
        EXPECT_EQ(listed, made);
        const auto people = [](const QString& file) {
            const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(file, true);
            const QString count = installScalar(*db->connection(), QStringLiteral("SELECT COUNT(*) FROM people"));
            db->dispose();
            return count.toInt();
        };
        EXPECT_EQ(people(first.value->path), 2 + kLargeRows);
        EXPECT_EQ(people(second.value->path), 2);
    }
}

}  // namespace
