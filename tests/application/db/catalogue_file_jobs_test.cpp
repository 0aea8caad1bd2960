// The catalogue against its folder when jobs are killed (SIGKILL, in a
// process of their own: tests/kill/file_job_kill) at a chosen step, or left
// traces of interrupted lock takeovers: nothing in the folder unlisted,
// nothing listed missing.
#include "catalogue_kill_fixture.h"

#include "application/db/db_file_name_claim.h"
#include "application/db/db_path_utils.h"
#include "application/security/cipher_test_support.h"
#include "application/storage/temporary_files.h"
#include "core/config/db_key.h"
#include "core/prefs/settings_preference_store.h"
#include "support/coro_wait.h"
#include "support/ended_process_lock.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

// A job killed after its finished database moved into place and before its
// entry was stored (an install, an import, a new database of the builder):
// the next start lists it under the promised title.
TEST_F(CatalogueFileJobsTest, AFinishedDatabaseOfAKilledJobIsListedAtTheNextStart) {
    const QString picked = path(QStringLiteral("in/picked.bq"));
    QDir().mkpath(path(QStringLiteral("in")));
    {
        auto c = cipher_test::rawOpen(picked, applicationDbKey());
        c->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                  "INSERT INTO app_meta VALUES ('schema_version', '1');"
                                  "INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"
                                  "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"));
        c->close();
    }
    struct Case {
        const char* job;
        QStringList args;
        QString title;
        QString file;
    };
    const Case cases[] = {
        {"install", {QStringLiteral("install"), ini(), documents(), QStringLiteral("Shop Stock")},
         QStringLiteral("Shop Stock"), QStringLiteral("shop_stock.bq")},
        {"import", {QStringLiteral("import"), ini(), documents(), picked, QStringLiteral("Picked Copy")},
         QStringLiteral("Picked Copy"), QStringLiteral("picked_copy.bq")},
        {"new database", {QStringLiteral("newdb"), ini(), documents(), QStringLiteral("Ledger")},
         QStringLiteral("Ledger"), QStringLiteral("ledger.bq")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const JobRun run = runJob(c.args);
        ASSERT_TRUE(run.killed) << run.output.toStdString();
        // The kill came after the move and before the entry: a whole file
        // that no entry lists yet.
        const QFileInfo made(QDir(databases()).filePath(c.file));
        ASSERT_TRUE(made.isFile() && made.size() > 0);
        for (const DbEntry& entry : storedList()) EXPECT_NE(QFileInfo(entry.path()).fileName(), c.file);

        const QList<DbEntry> entries = startCatalogue();
        EXPECT_EQ(folderAgainstCatalogue(entries), QStringList());
        const auto listed = std::find_if(entries.cbegin(), entries.cend(), [&](const DbEntry& entry) {
            return QFileInfo(entry.path()).fileName() == c.file;
        });
        ASSERT_NE(listed, entries.cend());
        EXPECT_EQ(listed->name(), c.title);
        EXPECT_EQ(storedList(), entries);
    }
    // The imported copy was unlinked and titled before it moved into place.
    auto copy = cipher_test::rawOpen(QDir(databases()).filePath(QStringLiteral("picked_copy.bq")), applicationDbKey());
    EXPECT_TRUE(copy->query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'cloud_db_name'")).empty());
    EXPECT_EQ(copy->query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'db_title'")).front().at(0).toText(),
              QStringLiteral("Picked Copy"));
    copy->close();
    // A second start changes nothing.
    EXPECT_EQ(startCatalogue(), storedList());
    EXPECT_EQ(storedList().size(), 3);
}

// What interrupted lock takeovers and claims left: an empty claimed name
// whose claim a killed sweep removed (only the takeover's trace is left),
// traces of ended takers, and an import folder made without its lock by an
// ended job. The start frees and sweeps them; a live job's claim, its
// trace and its import folder stay, and so do listed files.
TEST_F(CatalogueFileJobsTest, TheStartSweepsWhatInterruptedTakeoversAndFoldersLeft) {
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    ASSERT_FALSE(ended.isEmpty());
    const QDir folder(databases());
    // The state a sweep killed inside its takeover of an ended claim leaves.
    cipher_test::writeFile(folder.filePath(QStringLiteral("picked_8.bq")), {});
    cipher_test::writeFile(folder.filePath(QStringLiteral("picked_8.bq.claim.rmlock")), ended);
    cipher_test::writeFile(folder.filePath(QStringLiteral("other.bq.part.lock.rmlock")), ended);
    // A live job: its claim, and a takeover it runs now.
    const DbFileNameClaim live(databases(), QStringLiteral("live.bq"));
    QLockFile liveTrace(folder.filePath(QStringLiteral("live.bq.claim.rmlock")));
    ASSERT_TRUE(liveTrace.tryLock(0));
    // A listed database.
    const QString listed = folder.filePath(QStringLiteral("kept.bq"));
    cipher_test::writeFile(listed, "database bytes");
    {
        SettingsPreferenceStore prefs(ini());
        LastDbStore(prefs).addDbEntry(
            DbEntry(QStringLiteral("1"), QStringLiteral("Kept"), listed, QStringLiteral("t")));
    }
    // Import folders: one without a lock, left by an ended job; a held one.
    const QString lockless = QDir(temp()).filePath(QStringLiteral("bq_import_N0l0ck"));
    QDir().mkpath(lockless);
    cipher_test::writeFile(lockless + QStringLiteral("/source.bq"), "copied bytes");
    cipher_test::writeFile(QDir(temp()).filePath(QStringLiteral("bq_import_G0ne00.lock")), ended);
    cipher_test::writeFile(path(QStringLiteral("in.bq")), "picked bytes");
    const TemporaryFileCopy held(path(QStringLiteral("in.bq")));

    const QList<DbEntry> entries = startCatalogue();
    EXPECT_EQ(cipher_test::folderEntries(databases()),
              (QStringList{QStringLiteral("kept.bq"), QStringLiteral("live.bq"), QStringLiteral("live.bq.claim"),
                           QStringLiteral("live.bq.claim.rmlock")}));
    EXPECT_EQ(entries.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(lockless));
    EXPECT_FALSE(QFileInfo::exists(QDir(temp()).filePath(QStringLiteral("bq_import_G0ne00.lock"))));
    EXPECT_EQ(cipher_test::readFile(held.path()), "picked bytes");

    // The freed name is taken again, not skipped for good.
    const DbFileNameClaim again(databases(), QStringLiteral("picked_8.bq"));
    EXPECT_EQ(QFileInfo(again.path()).fileName(), QStringLiteral("picked_8.bq"));
    liveTrace.unlock();
}

// The temporary files and takeover traces an interrupted write of the
// preferences left beside their file go at the start of the one program
// that runs on them; the file itself and its values stay.
TEST_F(CatalogueFileJobsTest, InterruptedWritesOfThePreferencesAreSwept) {
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    ASSERT_FALSE(ended.isEmpty());
    SettingsPreferenceStore prefs(ini());
    prefs.setString(QStringLiteral("kept"), QStringLiteral("value"));
    const QDir folder = QFileInfo(ini()).absoluteDir();
    cipher_test::writeFile(ini() + QStringLiteral(".Ab12Cd"), "half a write");
    cipher_test::writeFile(ini() + QStringLiteral(".lock.rmlock"), ended);
    cipher_test::writeFile(ini() + QStringLiteral(".changing.rmlock"), ended);
    QLockFile liveTrace(ini() + QStringLiteral(".running.rmlock"));
    ASSERT_TRUE(liveTrace.tryLock(0));

    prefs.sweepInterruptedWrites();
    EXPECT_EQ(cipher_test::folderEntries(folder.path()),
              (QStringList{QStringLiteral("catalogue.ini"), QStringLiteral("catalogue.ini.running.rmlock")}));
    EXPECT_EQ(SettingsPreferenceStore(ini()).getString(QStringLiteral("kept")), QStringLiteral("value"));
    liveTrace.unlock();
}
