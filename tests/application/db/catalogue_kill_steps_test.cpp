// Jobs on the catalogue's files killed (SIGKILL) at steps on the file system
// (tests/kill/file_job_kill with FILE_JOB_KILL_AT), then the next start of
// the catalogue: nothing in the folder unlisted, nothing listed missing, no
// trace of the killed job left, no name blocked.
#include "catalogue_kill_fixture.h"

#include "application/db/db_file_name_claim.h"
#include "application/security/cipher_test_support.h"
#include "core/config/db_key.h"

#include <QRegularExpression>

namespace {

bool anyMatches(const QStringList& names, const QString& pattern) {
    const QRegularExpression expression(pattern);
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString& name) { return expression.match(name).hasMatch(); });
}

}  // namespace

// A claim's owner killed; a sweep killed inside its takeover of that
// claim's lock, after the lock went and before it was made again: the
// empty name is left with the takeover's trace only. The next start frees
// the name and leaves no trace.
TEST_F(CatalogueFileJobsTest, ASweepKilledInsideItsTakeoverOfAClaimBlocksNoName) {
    ASSERT_TRUE(runJob({QStringLiteral("claim"), databases(), QStringLiteral("picked_8.bq")}).killed);
    EXPECT_EQ(cipher_test::folderEntries(databases()),
              (QStringList{QStringLiteral("picked_8.bq"), QStringLiteral("picked_8.bq.claim")}));

    const JobRun sweep =
        runJob({QStringLiteral("start"), ini(), documents()}, QStringLiteral("unlink-after:*/picked_8.bq.claim"));
    ASSERT_TRUE(sweep.killed) << sweep.exitCode << sweep.output.toStdString();
    const QStringList left = cipher_test::folderEntries(databases());
    EXPECT_TRUE(left.contains(QStringLiteral("picked_8.bq")) && left.contains(QStringLiteral("picked_8.bq.claim.rmlock")) &&
                !left.contains(QStringLiteral("picked_8.bq.claim")))
        << left.join(QLatin1Char(' ')).toStdString();

    EXPECT_EQ(folderAgainstCatalogue(startCatalogue()), QStringList());
    EXPECT_EQ(cipher_test::folderEntries(databases()), QStringList());
    const DbFileNameClaim again(databases(), QStringLiteral("picked_8.bq"));
    EXPECT_EQ(QFileInfo(again.path()).fileName(), QStringLiteral("picked_8.bq"));
}

// An install killed just before its finished database moved into place
// (its entry promised) and an import killed while its copy of the picked
// file was still held: the next start sweeps the claimed names with their
// promises, the staged files and the copy folder.
TEST_F(CatalogueFileJobsTest, JobsKilledBeforeTheirDatabaseWasWholeLeaveNothing) {
    const QString picked = path(QStringLiteral("in/picked.bq"));
    QDir().mkpath(path(QStringLiteral("in")));
    {
        auto c = cipher_test::rawOpen(picked, applicationDbKey());
        c->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                  "INSERT INTO app_meta VALUES ('schema_version', '1');"
                                  "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"));
        c->close();
    }
    struct Case {
        const char* job;
        QStringList args;
        QString step;
        QString leftFolder;  // a file of the killed job the kill must have left, in `folder`
        QString leftPattern;
    };
    const Case cases[] = {
        {"install before its move",
         {QStringLiteral("install"), ini(), documents(), QStringLiteral("Shop Stock")},
         QStringLiteral("rename-before:*/shop_stock.bq"),
         databases(),
         QStringLiteral("\\Ashop_stock\\.bq\\.listing\\z")},
        {"import copy held",
         {QStringLiteral("import"), ini(), documents(), picked, QStringLiteral("Picked Copy")},
         QStringLiteral("unlink-before:*/bq_import_*/source.bq"),
         temp(),
         QStringLiteral("\\Abq_import_[^.]+\\z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const JobRun run = runJob(c.args, c.step);
        ASSERT_TRUE(run.killed) << run.exitCode << run.output.toStdString();
        ASSERT_TRUE(anyMatches(cipher_test::folderEntries(c.leftFolder), c.leftPattern))
            << cipher_test::folderEntries(c.leftFolder).join(QLatin1Char(' ')).toStdString();

        EXPECT_EQ(folderAgainstCatalogue(startCatalogue()), QStringList());
        EXPECT_EQ(cipher_test::folderEntries(databases()), QStringList());
        EXPECT_FALSE(anyMatches(cipher_test::folderEntries(temp()), QStringLiteral("\\Abq_import_")))
            << cipher_test::folderEntries(temp()).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(cipher_test::readFile(picked).isEmpty());
    EXPECT_EQ(storedList(), QList<DbEntry>());
}

// Writes of the preferences killed: one before its temporary file was
// renamed over the file, one inside its takeover of the write lock the
// first left. What the program's start sweeps and its first list load
// leave is the file alone, with every value stored before the kills.
TEST_F(CatalogueFileJobsTest, KilledWritesOfThePreferencesLeaveOnlyTheFile) {
    const auto add = [&](const char* id, const QString& step) {
        return runJob({QStringLiteral("add"), ini(), QString::fromLatin1(id), QStringLiteral("DB ") + id,
                       QDir(databases()).filePath(QStringLiteral("db_%1.bq").arg(QString::fromLatin1(id)))},
                      step);
    };
    cipher_test::writeFile(QDir(databases()).filePath(QStringLiteral("db_1.bq")), "database bytes");
    const JobRun stored = add("1", {});
    ASSERT_FALSE(stored.killed);
    ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
    ASSERT_TRUE(add("2", QStringLiteral("rename-before:*/catalogue.ini")).killed);
    ASSERT_TRUE(add("3", QStringLiteral("unlink-after:*/catalogue.ini.lock")).killed);
    const QString prefsFolder = QFileInfo(ini()).absolutePath();
    const QStringList left = cipher_test::folderEntries(prefsFolder);
    ASSERT_TRUE(anyMatches(left, QStringLiteral("\\Acatalogue\\.ini\\.[A-Za-z0-9]{6}\\z")))
        << left.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(left.contains(QStringLiteral("catalogue.ini.lock.rmlock"))) << left.join(QLatin1Char(' ')).toStdString();

    SettingsPreferenceStore(ini()).sweepInterruptedWrites();
    const QList<DbEntry> entries = startCatalogue();
    EXPECT_EQ(folderAgainstCatalogue(entries), QStringList());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().id(), QStringLiteral("1"));
    EXPECT_EQ(cipher_test::folderEntries(prefsFolder), QStringList{QStringLiteral("catalogue.ini")});
}

// A whole database beside the claim of an ended job, with no promise of an
// entry (as versions before the promise left it): the start neither lists
// it by a guess nor deletes it; only the ended claim goes.
TEST_F(CatalogueFileJobsTest, AWholeDatabaseWithoutAPromiseIsLeftAsItIs) {
    ASSERT_TRUE(runJob({QStringLiteral("claim"), databases(), QStringLiteral("older.bq")}).killed);
    const QString older = QDir(databases()).filePath(QStringLiteral("older.bq"));
    {
        auto c = cipher_test::rawOpen(older, applicationDbKey());
        c->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                  "INSERT INTO app_meta VALUES ('schema_version', '1');"));
        c->close();
    }
    const QByteArray bytes = cipher_test::readFile(older);
    ASSERT_FALSE(bytes.isEmpty());

    EXPECT_EQ(startCatalogue(), QList<DbEntry>());
    EXPECT_EQ(cipher_test::folderEntries(databases()), QStringList{QStringLiteral("older.bq")});
    EXPECT_EQ(cipher_test::readFile(older), bytes);
    // Its name stays its own.
    const DbFileNameClaim next(databases(), QStringLiteral("older.bq"));
    EXPECT_EQ(QFileInfo(next.path()).fileName(), QStringLiteral("older_1.bq"));
}

// The temporary file of a promise being written (where the platform gives
// it a name) goes with its ended writer; a live claim's stays.
TEST_F(CatalogueFileJobsTest, ThePromiseAnEndedJobWasWritingIsSwept) {
    ASSERT_TRUE(runJob({QStringLiteral("claim"), databases(), QStringLiteral("ended.bq")}).killed);
    const QDir folder(databases());
    cipher_test::writeFile(folder.filePath(QStringLiteral("ended.bq.listing.Ab12Cd")), "{\"id\":");
    const DbFileNameClaim live(databases(), QStringLiteral("live.bq"));
    cipher_test::writeFile(folder.filePath(QStringLiteral("live.bq.listing.Xy34Zw")), "{\"id\":");

    EXPECT_EQ(folderAgainstCatalogue(startCatalogue()),
              (QStringList{QStringLiteral("not listed: live.bq"), QStringLiteral("not listed: live.bq.claim"),
                           QStringLiteral("not listed: live.bq.listing.Xy34Zw")}));
    EXPECT_EQ(cipher_test::folderEntries(databases()),
              (QStringList{QStringLiteral("live.bq"), QStringLiteral("live.bq.claim"),
                           QStringLiteral("live.bq.listing.Xy34Zw")}));
}
