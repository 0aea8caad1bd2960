/*
 * Runs the database gate's file jobs (import, export, opening a legacy file, the sweep at the
 * start, creating a new database) on real SQLite files in a temporary folder. The fixture builds
 * the gate on a preference store that can be made to fail, a session provider and scripted
 * dialogs. A test queues the dialog answers first, then starts a job and runs its coroutine to the
 * end, because a dialog that finds its queue empty cancels. Afterwards it compares files, folders,
 * the stored list and the gate's error with what was there before. The last part covers the
 * removal of cloud link keys and an import that overlaps with a template install.
 */
#include "application/cloud/cloud_local_binding.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/security/cipher_test_support.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/storage/private_temporary_folder.h"
#include "application/storage/temporary_files.h"
#include "application/db/last_db_store.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_private_copy.h"
#include "support/coro_wait.h"
#include "support/ended_process_lock.h"
#include "support/failing_write_store.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>

using cipher_test::fileState;
using cipher_test::folderEntries;

namespace {

// Answers the gate's dialogs from queues; an empty queue cancels.
class GateFilesScriptedDialogs : public DbGateDialogs {
public:
    std::deque<std::optional<QString>> files;
    // An entry {path, false} is a target chosen in the dialog. An entry {nullopt, true} stands for
    // a platform without a save dialog, where the gate picks a name in docs/exports itself.
    std::deque<SaveLocation> targets;
    std::deque<std::optional<QString>> names;
    // An empty queue here or in finals answers false, so a deletion goes ahead only in a test that
    // queued true.
    std::deque<bool> questions;
    std::deque<bool> finals;
    QStringList asked;  // every dialog shown, in order

    std::optional<QString> pickDatabaseFile() override {
        asked << QStringLiteral("open");
        return take(files, std::optional<QString>());
    }
    // The suggested name goes into the log entry, so a test can check the proposal too, for
    // example "save shop.bq".
    SaveLocation pickExportTarget(const QString& suggestedName) override {
        asked << QStringLiteral("save ") + suggestedName;
        return take(targets, SaveLocation{});
    }
    // The prefix keeps a first naming apart from a rename: importing "Legacy Shop.sqlite" logs
    // "name Legacy Shop".
    std::optional<QString> askName(const QString& initial, bool isRename) override {
        asked << (isRename ? QStringLiteral("rename ") : QStringLiteral("name ")) + initial;
        return take(names, std::optional<QString>());
    }
    bool askDeleteLocal(const QString& name) override {
        asked << QStringLiteral("question ") + name;
        return take(questions, false);
    }
    bool confirmDeleteFinal(const QString& name, bool cloud, bool device) override {
        asked << QStringLiteral("final %1 cloud=%2 device=%3").arg(name).arg(cloud).arg(device);
        return take(finals, false);
    }

private:
    // T is deduced from both arguments, so callers must pass a fallback of the queue's exact
    // element type; a bare std::nullopt would not compile. The front value is copied out before
    // pop_front, which destroys the element.
    template <typename T>
    static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

// Gives the first column of the first row as text. A query without rows gives an empty string,
// which toLongLong() turns into 0.
QString scalar(SqliteConnection& c, const QString& sql) {
    const SqlRows rows = c.query(sql);
    return rows.empty() ? QString() : rows.front().at(0).toText();
}

}  // namespace

// Owns what the gate works on: preferences, sessions, dialogs and the records of its callbacks.
// The gate gets pointers and lambdas into this object, so it must not outlive the fixture's other
// members.
class DbGateFilesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Tests list this folder after a job to show that no working file was left in it.
        QDir().mkpath(temp());
        // The values are matched to the fields of Environment by position, so a change of their
        // order there must be repeated here. The documents folder is the test's own, which is why
        // new databases land under docs/databases.
        DbGateState::Environment env{&prefs,
                                     &sessions,
                                     [this] { return path(QStringLiteral("docs")); },
                                     [] { return QUrl(QStringLiteral("/db")); },
                                     [this](const QString& to) { navigations << to; },
                                     nullptr,
                                     dialogs,
                                     [this](bool on) { builderMode = on; },
                                     nullptr,
                                     {}};
        m_state = std::make_unique<DbGateState>(std::move(env));
    }
    void TearDown() override {
        // The gate goes first, since it holds pointers to prefs and sessions. A session that a
        // test left open is then closed and waited for.
        m_state.reset();
        if (auto s = sessions.value()) waitForTask(s->close());
    }

    QString temp() const { return path(QStringLiteral("tmp")); }
    // Where the gate puts imported databases, below the documents folder that SetUp passes to it.
    QString databases() const { return path(QStringLiteral("docs/databases")); }
    DbGateState& state() { return *m_state; }

    // A database the gate can open, with a table of rows and extra app_meta.
    QString writeDb(const QString& file, bool encrypted, const QStringList& meta = {}) {
        // SQLite creates a missing file but not its missing folders.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // An empty key leaves the file plaintext.
        auto c = cipher_test::rawOpen(file, encrypted ? applicationDbKey() : QString());
        c->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO app_meta VALUES ('schema_version', '1');"
                           "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO things VALUES (1, 'one');"));
        // Splits at the first "=" only: "cloud_last_seq=12" gives the key cloud_last_seq and the
        // value 12, and "a=b=c" would give a and b=c. The key column is the primary key, so
        // schema_version must not be passed again.
        for (const QString& kv : meta)
            c->execute(QStringLiteral("INSERT INTO app_meta VALUES (?, ?);"),
                       {kv.section('=', 0, 0), kv.section('=', 1)});
        // Closed before returning, so that tests can record the file's state or copy it without a
        // live connection on it.
        c->close();
        return file;
    }

    // Opens with the application key, so it is meant for encrypted files such as import and export
    // results, not for plaintext sources.
    QStringList thingNames(const QString& file) {
        auto c = cipher_test::rawOpen(file, applicationDbKey());
        QStringList names;
        for (const SqlRow& row : c->query(QStringLiteral("SELECT name FROM things ORDER BY id")))
            names << row.at(0).toText();
        return names;
    }

    // The key is put into the SQL text as it stands, so it must not contain a single quote. A
    // missing key gives an empty string.
    QString metaValue(const QString& file, const QString& key) {
        auto c = cipher_test::rawOpen(file, applicationDbKey());
        return scalar(*c, QStringLiteral("SELECT value FROM app_meta WHERE key = '%1'").arg(key));
    }

    // Runs one import with both dialogs answered and returns the path of the database it opened,
    // or an empty string if none was opened. The session is closed again, so the caller can open
    // the file directly and a second import starts without an open database.
    QString importFile(const QString& picked, const QString& name) {
        dialogs->files.push_back(picked);
        dialogs->names.push_back(name);
        // A failed import is reported through state().error(); the task itself must end without an
        // exception, even in tests that expect a failure.
        EXPECT_EQ(runToEnd(state().importDb()), nullptr);
        if (auto s = sessions.value()) {
            const QString opened = s->path();
            waitForTask(s->close());
            // Cleared so that TearDown does not close the same session a second time.
            sessions.set(nullptr);
            return opened;
        }
        return {};
    }

    // Writing the key named in failingKey fails with "disk full"; the tests use this to break a
    // job at a chosen step.
    FailingWriteStore prefs;
    DbSessionProvider sessions;
    QStringList navigations;
    // Empty means that the gate never called the callback, which is different from a call with
    // false.
    std::optional<bool> builderMode;
    // Shared with the gate, so answers queued after SetUp still reach it.
    std::shared_ptr<GateFilesScriptedDialogs> dialogs = std::make_shared<GateFilesScriptedDialogs>();
    std::unique_ptr<DbGateState> m_state;
    ScopedTmpDir m_tmp{temp()};
};

// Letters are lowered, a run of other characters becomes one underscore, and underscores at the
// ends are dropped. In "ЁЖ-Über" the hyphen and the Ü, which is outside the kept letters, form one
// run, giving "ёж_ber". A title with nothing left, such as "  * ** ", becomes "db".
TEST(DbGateFileNames, SafeFileNamesKeepLatinCyrillicAndDigits) {
    const struct {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Sales Report 2024", "sales_report_2024"},
        {"Отчёт №1", "отчёт_1"},
        {"  * ** ", "db"},
        {"__a__b__", "a_b"},
        {"ЁЖ-Über", "ёж_ber"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DbGateState::safeFileName(QString::fromUtf8(c.title)), QString::fromUtf8(c.expected)) << c.title;
}

TEST_F(DbGateFilesTest, ImportingAPlaintextFileMakesAnEncryptedUnlinkedTitledCopyAndOpensIt) {
    // The source carries cloud link keys and an old title, so the test can see that the copy loses
    // the first and replaces the second.
    const QString picked = writeDb(path(QStringLiteral("in/Legacy Shop.sqlite")), false,
                                   {QStringLiteral("cloud_db_name=shop_cloud"), QStringLiteral("cloud_last_seq=12"),
                                    QStringLiteral("db_title=Old")});
    const auto before = fileState(picked);

    // The spaces around the typed name are trimmed before it becomes the title, and the file name
    // is made from it: "Sales Report 2024" gives sales_report_2024.bq.
    const QString opened = importFile(picked, QStringLiteral("  Sales Report 2024 "));
    // The name dialog starts with the picked file's name without its extension.
    EXPECT_EQ(dialogs->asked, (QStringList{"open", "name Legacy Shop"}));
    EXPECT_EQ(state().error(), std::nullopt);
    const QString target = databases() + QStringLiteral("/sales_report_2024.bq");
    EXPECT_EQ(opened, target);
    EXPECT_EQ(navigations, QStringList{"/entities"});

    EXPECT_EQ(DbCipherService().detectStorageKind(target), DbStorageKind::encrypted);
    EXPECT_EQ(metaValue(target, QStringLiteral("db_title")), QStringLiteral("Sales Report 2024"));
    auto c = cipher_test::rawOpen(target, applicationDbKey());
    const SqlRows links = c->query(QStringLiteral("SELECT key FROM app_meta WHERE key LIKE 'cloud_%'"));
    EXPECT_TRUE(links.empty());
    c->close();
    EXPECT_EQ(thingNames(target), QStringList{"one"});

    // The import must only read the picked file: its state is unchanged, and no "-wal" or other
    // side file appears beside it.
    EXPECT_EQ(fileState(picked), before);
    EXPECT_EQ(folderEntries(path(QStringLiteral("in"))), QStringList{"Legacy Shop.sqlite"});
    EXPECT_EQ(folderEntries(temp()), QStringList());

    // A new LastDbStore over the same preferences reads what was really stored, not what the gate
    // keeps in memory.
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name(), QStringLiteral("Sales Report 2024"));
    EXPECT_EQ(entries[0].path(), target);
    EXPECT_FALSE(entries[0].cloudDbName());
}

// A title may occur twice in the list, but a file name may not be reused: the second import finds
// sales_report_2024.bq taken and gets the suffix _1.
TEST_F(DbGateFilesTest, ImportingTwiceUnderOneTitleGivesNumberedFiles) {
    const QString picked = writeDb(path(QStringLiteral("shop.bq")), true);
    importFile(picked, QStringLiteral("Sales Report 2024"));
    importFile(picked, QStringLiteral("Sales Report 2024"));
    EXPECT_EQ(folderEntries(databases()), (QStringList{"sales_report_2024.bq", "sales_report_2024_1.bq"}));
    EXPECT_EQ(LastDbStore(prefs).loadDbList().size(), 2);
}

TEST_F(DbGateFilesTest, CancellingEitherDialogLeavesNoTrace) {
    const QString picked = writeDb(path(QStringLiteral("shop.bq")), true);
    // Nothing is queued, so the file dialog itself cancels and the name dialog is never reached.
    EXPECT_EQ(runToEnd(state().importDb()), nullptr);  // no file chosen
    dialogs->files.push_back(picked);
    dialogs->names.push_back(QStringLiteral("   "));  // a blank name counts as none
    EXPECT_EQ(runToEnd(state().importDb()), nullptr);
    dialogs->files.push_back(picked);  // the name dialog dismissed
    EXPECT_EQ(runToEnd(state().importDb()), nullptr);

    // The first run shows only the file dialog; the second and third get as far as the name
    // dialog. That accounts for the five entries.
    EXPECT_EQ(dialogs->asked, (QStringList{"open", "open", "name shop", "open", "name shop"}));
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(state().error(), std::nullopt);
    EXPECT_EQ(folderEntries(databases()), QStringList());
    EXPECT_EQ(folderEntries(temp()), QStringList());
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
}

TEST_F(DbGateFilesTest, AFileThatIsNoDatabaseIsRefusedAndLeavesNothing) {
    const QString picked = path(QStringLiteral("notes.db"));
    // The bytes have no SQLite header and do not open as an encrypted database either, so neither
    // way of reading the file can succeed.
    cipher_test::writeFile(picked, QByteArray(8192, 'z'));
    // A name is queued as well, so the import ends by refusing the file and not by a cancelled
    // dialog.
    importFile(picked, QStringLiteral("Notes"));
    EXPECT_EQ(state().error(),
              QStringLiteral("Selected file is not recognized as a SQLite/SQLCipher database: ") + picked);
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(folderEntries(databases()), QStringList());
    EXPECT_EQ(folderEntries(temp()), QStringList());
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
}

TEST_F(DbGateFilesTest, AFailingListWriteRemovesTheNewFile) {
    const QString picked = writeDb(path(QStringLiteral("shop.bq")), true);
    // Storing the list entry comes after the new file is made. When it fails, the import has to
    // take the file away again, or a database that no list mentions would stay on disk.
    prefs.failingKey = QStringLiteral("db_list");
    importFile(picked, QStringLiteral("Shop"));
    EXPECT_EQ(state().error(), QStringLiteral("disk full"));
    EXPECT_EQ(folderEntries(databases()), QStringList());
    EXPECT_EQ(folderEntries(temp()), QStringList());
    prefs.failingKey.clear();
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
    // The import stops before opening: a database that could not be listed must not become the
    // current session.
    EXPECT_FALSE(sessions.value());
}

// The picked file's last commit sits only in its "-wal": written with the
// automatic checkpoint off and copied before the writer closed.
TEST_F(DbGateFilesTest, CommitsOnlyInThePickedLogAreImported) {
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plaintext");
        const QString folder = path(encrypted ? QStringLiteral("enc") : QStringLiteral("plain"));
        const QString live = writeDb(folder + QStringLiteral("/live.bq"), encrypted);
        const QString picked = folder + QStringLiteral("/picked.bq");
        {
            auto writer = cipher_test::rawOpen(live, encrypted ? applicationDbKey() : QString());
            // Without automatic checkpoints the next insert stays in the "-wal", and the main file
            // holds only the row "one".
            writer->execute(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
            writer->execute(QStringLiteral("INSERT INTO things VALUES (2, 'only in the log');"));
            // Both files are copied while the writer is open. Closing the last connection writes
            // the log back and removes it, so a later copy would no longer test the case.
            ASSERT_TRUE(QFile::copy(live, picked));
            ASSERT_TRUE(QFile::copy(live + QStringLiteral("-wal"), picked + QStringLiteral("-wal")));
            writer->close();
        }
        // The log is recorded too, because opening the picked file directly could write its log
        // back and change both files.
        const auto mainBefore = fileState(picked);
        const auto walBefore = fileState(picked + QStringLiteral("-wal"));

        const QString opened = importFile(picked, encrypted ? QStringLiteral("Enc") : QStringLiteral("Plain"));
        // An import that failed returns an empty path; the gate's error is printed here, since the
        // checks below would say little about the cause.
        ASSERT_FALSE(opened.isEmpty()) << qPrintable(state().error().value_or(QString()));
        EXPECT_EQ(thingNames(opened), (QStringList{"one", "only in the log"}));
        EXPECT_EQ(fileState(picked), mainBefore);
        EXPECT_EQ(fileState(picked + QStringLiteral("-wal")), walBefore);
        EXPECT_EQ(folderEntries(temp()), QStringList());
    }
}

TEST_F(DbGateFilesTest, ExportToANameWithoutBqIsRefusedAndTheFileThereStays) {
    const QString source = writeDb(path(QStringLiteral("shop.bq")), true);
    const QString backup = path(QStringLiteral("out/backup.db"));
    QDir().mkpath(path(QStringLiteral("out")));
    cipher_test::writeFile(backup, "earlier backup");
    const auto before = fileState(backup);
    // The dialog accepts this path, so the refusal comes from the gate's own check of the
    // extension, before anything is written to the target.
    dialogs->targets.push_back({backup, false});
    runToEnd(state().exportDb(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), source, QStringLiteral("t"))));
    EXPECT_EQ(dialogs->asked, QStringList{"save shop.bq"});
    EXPECT_EQ(state().error(), QStringLiteral("Export file must have the .bq extension"));
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(fileState(backup), before);
    EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), QStringList{"backup.db"});
}

TEST_F(DbGateFilesTest, ExportingTheOpenDatabaseIncludesItsLatestChange) {
    const QString source = writeDb(databases() + QStringLiteral("/shop.bq"), true);
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), source, QStringLiteral("t")));
    // Loads the stored entry into the gate; state().entries() below depends on it.
    runToEnd(state().loadDbList());
    // The value is empty if the task threw, and value_or(false) lets that count as a failed open.
    ASSERT_TRUE(runToEnd(state().openDb(source)).value.value_or(false));
    sessions.value()->db()->connection()->execute(QStringLiteral("INSERT INTO things VALUES (2, 'latest');"));
    // Makes sure the new row really is in the log. If it had already been written back, a plain
    // copy of the main file would pass this test as well.
    ASSERT_TRUE(QFileInfo(source + QStringLiteral("-wal")).size() > 0);

    const QString target = path(QStringLiteral("out/copy.bq"));
    QDir().mkpath(path(QStringLiteral("out")));
    // A file already at the chosen target is replaced by the export, not kept under another name.
    cipher_test::writeFile(target, "earlier export");
    dialogs->targets.push_back({target, false});
    runToEnd(state().exportDb(state().entries().front()));
    EXPECT_EQ(state().error(), std::nullopt);
    EXPECT_EQ(thingNames(target), (QStringList{"one", "latest"}));
    // No temporary file stays beside the finished copy.
    EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), QStringList{"copy.bq"});
    // The session stays open and usable.
    ASSERT_TRUE(sessions.value());
    EXPECT_EQ(scalar(*sessions.value()->db()->connection(), QStringLiteral("SELECT count(*) FROM things")), "2");
}

TEST_F(DbGateFilesTest, ExportingTheOpenDatabaseWhileTheWindowWritesMakesASoundCopy) {
    const QString source = writeDb(databases() + QStringLiteral("/shop.bq"), true);
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), source, QStringLiteral("t")));
    runToEnd(state().loadDbList());
    ASSERT_TRUE(runToEnd(state().openDb(source)).value.value_or(false));
    // This reference is valid only while the session stays open, which the export must not change.
    SqliteConnection& window = *sessions.value()->db()->connection();
    // Rows of about a page each: the window's writes soon fill the log past
    // the point where its connection writes the log back into the file.
    window.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                       "INSERT INTO things SELECT i, hex(randomblob(1500)) FROM n;"));
    // The count is 3000: the row from writeDb plus the ids 2 to 3000.
    const qint64 before = scalar(window, QStringLiteral("SELECT count(*) FROM things")).toLongLong();

    const QString target = path(QStringLiteral("out/copy.bq"));
    QDir().mkpath(path(QStringLiteral("out")));
    dialogs->targets.push_back({target, false});
    bool exported = false;
    // Gate, entry and flag are passed as parameters because a coroutine keeps its parameters in
    // its frame but not a lambda's captures. The flag is set only after exportDb has finished.
    const auto exportEntry = [](DbGateState& gate, DbEntry entry, bool& done) -> QCoro::Task<> {
        co_await gate.exportDb(std::move(entry));
        done = true;
    };
    QCoro::Task<> exporting = exportEntry(state(), state().entries().front(), exported);
    // The window goes on writing, one committed row at a time, for as long
    // as the export runs on its worker.
    qint64 written = 0;
    // The end of the worker's job reaches this thread through the event loop, so without
    // processEvents() the flag would never change and the loop would not end.
    while (!exported) {
        // The id is left out, so SQLite assigns the highest id plus one and the ids stay free of
        // gaps; the check of max(id) below relies on this.
        window.execute(QStringLiteral("INSERT INTO things(name) VALUES (hex(randomblob(1500)));"));
        ++written;
        QCoreApplication::processEvents();
    }
    // Shows that the export was still running when the loop began; otherwise nothing was written
    // alongside it.
    ASSERT_GT(written, 0);
    EXPECT_EQ(state().error(), std::nullopt);

    // The copy is whole and holds what was committed up to some moment: the
    // rows before the export and a first part of those written meanwhile.
    auto copy = cipher_test::rawOpen(target, applicationDbKey());
    EXPECT_EQ(scalar(*copy, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    const qint64 copied = scalar(*copy, QStringLiteral("SELECT count(*) FROM things")).toLongLong();
    // With 3000 rows before and, say, 40 written meanwhile, a count from 3000 to 3040 is right.
    // The exact number depends on the moment at which the export read the database.
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, before + written);
    // With ids running from 1 without gaps, the highest id equals the count only if no row in
    // between is missing, so the copy holds a first part of the writes and not a mixture.
    EXPECT_EQ(scalar(*copy, QStringLiteral("SELECT max(id) FROM things")).toLongLong(), copied);
    copy->close();
    // The window's connection is whole and has every row it wrote.
    EXPECT_EQ(scalar(window, QStringLiteral("SELECT count(*) FROM things")).toLongLong(), before + written);
    EXPECT_EQ(scalar(window, QStringLiteral("PRAGMA quick_check;")), QStringLiteral("ok"));
}

// An export is encrypted with the application key whatever the source was. The conversion must
// happen in the copy, since the source has to keep its plaintext header.
TEST_F(DbGateFilesTest, APlaintextSourceIsExportedEncryptedAndStaysPlaintext) {
    const QString source = writeDb(path(QStringLiteral("legacy.db")), false);
    const QString target = path(QStringLiteral("copy.bq"));
    dialogs->targets.push_back({target, false});
    runToEnd(state().exportDb(DbEntry(QStringLiteral("7"), QStringLiteral("Legacy"), source, QStringLiteral("t"))));
    EXPECT_EQ(state().error(), std::nullopt);
    const DbCipherService cipher;
    EXPECT_EQ(cipher.detectStorageKind(target), DbStorageKind::encrypted);
    EXPECT_EQ(thingNames(target), QStringList{"one"});
    EXPECT_TRUE(cipher.looksLikePlaintextSqlite(source));
    EXPECT_EQ(folderEntries(temp()), QStringList());
}

TEST_F(DbGateFilesTest, WithoutASaveDialogExportsGoToTheExportsFolder) {
    const QString source = writeDb(path(QStringLiteral("sales.bq")), true);
    const DbEntry entry(QStringLiteral("1"), QStringLiteral("Sales"), source, QStringLiteral("t"));
    // Two answers, one for each export below. The second export finds sales.bq in place and takes
    // sales_1.bq instead of overwriting it.
    dialogs->targets.push_back({std::nullopt, true});
    dialogs->targets.push_back({std::nullopt, true});
    runToEnd(state().exportDb(entry));
    runToEnd(state().exportDb(entry));
    EXPECT_EQ(state().error(), std::nullopt);
    const QString exports = path(QStringLiteral("docs/exports"));
    EXPECT_EQ(folderEntries(exports), (QStringList{"sales.bq", "sales_1.bq"}));
    EXPECT_EQ(thingNames(exports + QStringLiteral("/sales_1.bq")), QStringList{"one"});
}

// At its start the gate sweeps what killed jobs left in the working folders
// (import copies, staged dump rows, the private copies of looks at a file),
// each with the lock of a process that has ended, and keeps what a job
// still running holds.
TEST_F(DbGateFilesTest, TheStartSweepsWhatKilledJobsLeftInTheWorkingFolders) {
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    // Without the lock of an ended process the leftovers below would not count as abandoned, and
    // the test would prove nothing.
    ASSERT_FALSE(ended.isEmpty());
    const QString killedCopy = QDir(temp()).filePath(QStringLiteral("bq_import_K1lled"));
    QDir().mkpath(killedCopy);
    cipher_test::writeFile(killedCopy + QStringLiteral("/source.db"), "copied");
    // The three kinds of leftovers keep their lock in different places: an import copy has
    // owner.lock inside its folder, while staged rows and a look's copy have a ".lock" file beside
    // them. The sweep has to know these layouts.
    cipher_test::writeFile(killedCopy + QStringLiteral("/owner.lock"), ended);
    const QString privateFolder = PrivateTemporaryFolder::path();
    // Held first: a new staging sweeps the leftovers of its own name.
    const StagedDbFile heldRows(QDir(privateFolder).filePath(QStringLiteral("bq_dump.db")));
    const QString killedRows = QDir(privateFolder).filePath(QStringLiteral("bq_dump.db.K1lled.part"));
    cipher_test::writeFile(killedRows, "rows");
    cipher_test::writeFile(killedRows + QStringLiteral(".lock"), ended);
    const QString source = writeDb(path(QStringLiteral("in/picked.db")), false);
    // Owned by this process, which is still running, so the sweep has to leave it alone although
    // it lies among the same kind of leftovers.
    const TemporaryFileCopy heldCopy(source);
    // The private copy a look running now holds, made first (a new copy
    // sweeps as the gate does); and the copy of a look by a killed process,
    // its lock beside it.
    const SqlitePrivateCopy heldLook(source);
    const QString killedLook = QDir(temp()).filePath(QStringLiteral("bq_look_K1lled"));
    QDir().mkpath(killedLook);
    cipher_test::writeFile(killedLook + QStringLiteral("/shop.bq"), "copied");
    cipher_test::writeFile(killedLook + QStringLiteral("/shop.bq-wal"), "log");
    cipher_test::writeFile(killedLook + QStringLiteral(".lock"), ended);

    // The first load of the list is the gate's start and sets off the sweep. It is run to its end
    // before the folders are checked.
    runToEnd(state().loadDbList());
    EXPECT_FALSE(QFileInfo::exists(killedLook));
    EXPECT_FALSE(QFileInfo::exists(killedLook + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(heldLook.path()));
    EXPECT_FALSE(QFileInfo::exists(killedCopy));
    EXPECT_FALSE(QFileInfo::exists(killedRows));
    EXPECT_FALSE(QFileInfo::exists(killedRows + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(heldCopy.path()));
    EXPECT_TRUE(QFileInfo::exists(heldRows.path()));
}

// Two exports of one title running at once, neither finished when the
// other picks its name, end in two files.
TEST_F(DbGateFilesTest, ExportsRunningAtOnceTakeTwoNames) {
    const QString source = writeDb(path(QStringLiteral("sales.bq")), true);
    const DbEntry entry(QStringLiteral("1"), QStringLiteral("Sales"), source, QStringLiteral("t"));
    dialogs->targets.push_back({std::nullopt, true});
    dialogs->targets.push_back({std::nullopt, true});
    // A QCoro task starts running when it is called and not when it is awaited, so both exports
    // are under way before either is waited for. The name must therefore be reserved at the start;
    // a check for finished files alone would give both sales.bq.
    QCoro::Task<> first = state().exportDb(entry);
    QCoro::Task<> second = state().exportDb(entry);
    runToEnd(std::move(first));
    runToEnd(std::move(second));
    EXPECT_EQ(state().error(), std::nullopt);
    const QString exports = path(QStringLiteral("docs/exports"));
    EXPECT_EQ(folderEntries(exports), (QStringList{"sales.bq", "sales_1.bq"}));
    for (const char* name : {"/sales.bq", "/sales_1.bq"})
        EXPECT_EQ(thingNames(exports + QLatin1String(name)), QStringList{"one"}) << name;
}

TEST_F(DbGateFilesTest, AFailingExportLeavesTheEarlierFileAndNoTemporaryFile) {
    // A plaintext header over damaged pages: the conversion fails.
    const QString source = path(QStringLiteral("broken.db"));
    // The length 16 takes in the literal's closing zero byte, which belongs to the SQLite header.
    // The file is therefore taken for a plaintext database and fails only when its pages are read.
    QByteArray bytes("SQLite format 3", 16);
    bytes.append(QByteArray(8192, char(0xA5)));
    cipher_test::writeFile(source, bytes);
    const QString target = path(QStringLiteral("out/backup.bq"));
    QDir().mkpath(path(QStringLiteral("out")));
    cipher_test::writeFile(target, "earlier backup");
    const auto before = fileState(target);
    dialogs->targets.push_back({target, false});
    runToEnd(state().exportDb(DbEntry(QStringLiteral("1"), QStringLiteral("Broken"), source, QStringLiteral("t"))));
    // Only the presence of an error is checked, as its text comes from the failing conversion.
    EXPECT_TRUE(state().error().has_value());
    EXPECT_FALSE(state().busy());
    // The earlier backup must survive unchanged, so a target may be replaced only once the new
    // copy is complete.
    EXPECT_EQ(fileState(target), before);
    EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), QStringList{"backup.bq"});
    EXPECT_EQ(folderEntries(temp()), QStringList());
}

// Each long file job shows a row while it runs; its Cancel, taken as soon as
// the row shows, ends the job without a target, with the source as it was,
// no error and no row. The open of a legacy ".db" file is such a job: its
// conversion (or copy) into the ".bq" file beside it.
TEST_F(DbGateFilesTest, ACancelledFileJobLeavesNoTargetAndNoError) {
    enum class Job { exportDb, importDb, openLegacy };
    struct Case {
        const char* name;
        bool encrypted;
        Job job;
        const char* headline;
    };
    // The headline of an import or export shows the title, "Shop". Opening a legacy file has only
    // a path to go by, so it shows the file's base name, "shop".
    const Case cases[] = {
        {"export of an encrypted file", true, Job::exportDb, "Exporting “Shop”…"},
        {"export of a plaintext file", false, Job::exportDb, "Exporting “Shop”…"},
        {"import of an encrypted file", true, Job::importDb, "Importing “Shop”…"},
        {"import of a plaintext file", false, Job::importDb, "Importing “Shop”…"},
        {"open of a plaintext legacy file", false, Job::openLegacy, "Converting “shop”…"},
        {"open of an encrypted legacy file", true, Job::openLegacy, "Converting “shop”…"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        // Numbered folders keep the cases apart, so the files of one cannot be mistaken for
        // leftovers of the next.
        const QString in = path(QStringLiteral("in%1").arg(n));
        // Encrypted files for export and import are named shop.bq, the rest shop.db. The sixth
        // case is encrypted but still gets in6/shop.db, because the ".db" ending is what makes the
        // open a legacy conversion.
        const QString source = writeDb(
            in + (c.encrypted && c.job != Job::openLegacy ? QStringLiteral("/shop.bq") : QStringLiteral("/shop.db")),
            c.encrypted);
        // As the program writes its files: the log of an encrypted legacy
        // file is written back before its copy, which finds nothing to do.
        if (c.encrypted && c.job == Job::openLegacy)
            cipher_test::rawOpen(source, applicationDbKey())->execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        // Recorded after the change of journal mode above, which itself alters the file.
        const auto sourceBefore = fileState(source);
        const QStringList inBefore = folderEntries(in);
        const QString out = path(QStringLiteral("out%1").arg(n));
        QDir().mkpath(out);
        QStringList shown;
        // The slot runs inside the signal and cancels the job the first time its row shows. A row
        // already marked as cancelling is only recorded, so the signal that follows the cancel
        // does not ask for another one.
        const QMetaObject::Connection watch = QObject::connect(&state(), &DbGateState::fileJobsChanged, [&] {
            for (const DbGateCloud::Transfer& job : state().fileJobs()) {
                shown << job.headline + (job.cancelling ? QStringLiteral(" (cancelling)") : QString());
                if (!job.cancelling) state().cancelFileJob(job.id);
            }
        });
        switch (c.job) {
        case Job::importDb:
            dialogs->files.push_back(source);
            dialogs->names.push_back(QStringLiteral("Shop"));
            runToEnd(state().importDb());
            break;
        case Job::exportDb:
            dialogs->targets.push_back({out + QStringLiteral("/copy.bq"), false});
            runToEnd(state().exportDb(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), source, QStringLiteral("t"))));
            break;
        case Job::openLegacy:
            // A cancelled open ends normally with false: it is neither an exception nor an opened
            // database.
            EXPECT_EQ(runToEnd(state().openDb(source)).value, false);
            break;
        }
        // The slot refers to locals of this pass of the loop, so it must be disconnected before
        // they go.
        QObject::disconnect(watch);
        const QString headline = QString::fromUtf8(c.headline);
        // Exactly two states are expected: the running row and the same row while cancelling. A
        // third entry would mean that the row was announced again without a change.
        EXPECT_EQ(shown, (QStringList{headline, headline + QStringLiteral(" (cancelling)")}));
        EXPECT_EQ(state().fileJobs().size(), 0);
        EXPECT_EQ(state().error(), std::nullopt);
        EXPECT_FALSE(state().busy());
        EXPECT_EQ(fileState(source), sourceBefore);
        // The legacy conversion writes its ".bq" file beside the source, so an unfinished one
        // would show up here.
        EXPECT_EQ(folderEntries(in), inBefore);
        EXPECT_EQ(folderEntries(out), QStringList());
        EXPECT_EQ(folderEntries(databases()), QStringList());
        EXPECT_EQ(folderEntries(temp()), QStringList());
        EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
        EXPECT_EQ(sessions.value(), nullptr);
        EXPECT_TRUE(navigations.isEmpty());
    }
}

// Link keys are removed by their exact names and not by the prefix "cloud_", which is why
// cloud_extra stays.
TEST(CloudLocalBinding, DetachRemovesTheTenLinkKeysOnly) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("linked.bq"));
    {
        auto c = cipher_test::rawOpen(file);
        c->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO app_meta VALUES ('db_title', 'Shop'), ('cloud_extra', 'kept');"));
        // The keys come from linkKeys() itself, so they match what detach removes; the separate
        // check of the size makes a change to that list noticeable.
        for (const QString& key : CloudLocalBinding::linkKeys())
            c->execute(QStringLiteral("INSERT INTO app_meta VALUES (?, 'x');"), {key});
        c->close();
    }
    EXPECT_EQ(CloudLocalBinding::linkKeys().size(), 10);
    auto db = SqliteDb::open(file);
    CloudLocalBinding::detach(*db);
    QStringList left;
    for (const SqlRow& row : db->connection()->query(QStringLiteral("SELECT key FROM app_meta ORDER BY key")))
        left << row.at(0).toText();
    db->dispose();
    EXPECT_EQ(left, (QStringList{"cloud_extra", "db_title"}));

    // A database without an app_meta table must not make the detach fail. Afterwards the table
    // exists and is empty, so the count is 0 and not an SQL error.
    const QString bare = dir.filePath(QStringLiteral("bare.bq"));
    cipher_test::rawOpen(bare)->execute(QStringLiteral("CREATE TABLE t (x);"));
    auto other = SqliteDb::open(bare);
    CloudLocalBinding::detach(*other);
    EXPECT_EQ(scalar(*other->connection(), QStringLiteral("SELECT count(*) FROM app_meta")), "0");
    other->dispose();
}

// "Create new DB" closes the open database, so that the next start shows the
// gate unless the builder's creation succeeds, and hands over to the builder;
// a failing step stays on the gate with its error.
TEST_F(DbGateFilesTest, CreateNewDbClosesTheOpenDatabaseAndHandsOverToTheBuilder) {
    const QString file = writeDb(path(QStringLiteral("docs/databases/shop.bq")), true);
    ASSERT_TRUE(runToEnd(state().openDb(file)).value.value_or(false));
    ASSERT_TRUE(sessions.value());
    // Holds its own reference to the database, so that isDisposed() can still be asked after the
    // provider has let go of the session.
    const std::shared_ptr<SqliteDb> db = sessions.value()->db();
    // Opening the database has already navigated; only the steps of createNewDb are to be
    // recorded.
    navigations.clear();

    EXPECT_EQ(runToEnd(state().createNewDb()), nullptr);

    EXPECT_FALSE(sessions.value());
    EXPECT_TRUE(db->isDisposed());
    // Stored as false before the hand-over, so a builder that is left halfway does not make the
    // next start reopen the old database.
    EXPECT_FALSE(LastDbStore(prefs).loadLastOpenOk());
    EXPECT_EQ(builderMode, std::optional<bool>(true));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/builder?create_db=1")});
    EXPECT_FALSE(state().busy());
    EXPECT_FALSE(state().error());
    EXPECT_TRUE(QFileInfo(file).isFile()) << "the closed database stays where it was";

    builderMode.reset();
    navigations.clear();
    // Breaks the write of the last-open flag. It comes before the switch to builder mode and the
    // navigation, so neither of them may happen when it fails.
    prefs.failingKey = QString::fromLatin1(LastDbStore::kLastOpenOkKey);
    EXPECT_EQ(runToEnd(state().createNewDb()), nullptr);
    EXPECT_FALSE(builderMode);
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_FALSE(state().busy());
    // Has to stop the test when there is no error, because the next line reads the optional's
    // content.
    ASSERT_TRUE(state().error());
    EXPECT_TRUE(state().error()->contains(QStringLiteral("disk full"))) << state().error()->toStdString();
}

// A template install and a file import of the same title that overlap in
// time: each takes its name when it starts, so both files and both entries
// stay, each with its own rows.
TEST_F(DbGateFilesTest, AnImportRacingATemplateInstallOfTheSameTitleTakesTheNextName) {
    using Json = nlohmann::ordered_json;
    // A small package: the tables the installer needs for its metadata plus one data table,
    // people, which the seed fills.
    TemplateInstallService::Package package;
    package.schema = Json::parse(R"({"tables":[
        {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text"}]},
        {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]},
        {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                        {"name":"name","type":"text"}]},
        {"name":"people","columns":[{"name":"id","type":"integer","pk":true},{"name":"name","type":"text"}]}]})");
    package.meta = Json::parse(R"({"meta_entity":[{"entity_key":"people","table_name":"people"}],
                                   "meta_field":[{"id":1,"entity_key":"people","name":"name"}]})");
    package.seed = Json::object();
    // The first push_back turns the absent "people" value into an array. The 3000 rows make the
    // install take long enough for the import to overlap with it.
    for (int id = 1; id <= 3000; ++id) package.seed["people"].push_back(Json{{"id", id}, {"name", "P"}});
    const QString picked = writeDb(path(QStringLiteral("in/crm.bq")), true);

    // How the two jobs interleave depends on timing, so the race is repeated with a fresh start
    // for each run.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        // Empties the list and then the folder, so that crm.bq is free again. The loop goes over
        // the list as it was loaded, and the removals do not disturb it.
        for (const DbEntry& entry : LastDbStore(prefs).loadDbList()) LastDbStore(prefs).removeDbEntry(entry.id());
        QDir(databases()).removeRecursively();
        // Uses the gate's preferences and documents folder, so both jobs compete for the same file
        // names and write the same stored list.
        TemplateInstallService installer(prefs, [this] { return path(QStringLiteral("docs")); });
        // The install is already running when this call returns; it is left unfinished while the
        // import takes its turn.
        QCoro::Task<TemplateInstallResult> installing = installer.install(
            QStringLiteral("CRM"), package, std::make_shared<TemplateInstallMessages>(), QStringLiteral("tpl"),
            QStringLiteral("1"));
        // Waiting for the import keeps the event loop going, so the install can move on in the
        // meantime.
        const QString imported = importFile(picked, QStringLiteral("CRM"));
        const auto installed = runToEnd(std::move(installing));
        ASSERT_EQ(installed.error, nullptr);
        ASSERT_FALSE(imported.isEmpty());
        // Paths are compared in normalized form, as the two services may spell the same file
        // differently.
        EXPECT_NE(normalizePathKey(imported), normalizePathKey(installed.value->path));

        // Hidden files are listed as well, so a leftover working file with a hidden name would
        // also break the comparison.
        QStringList files = QDir(databases()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        EXPECT_EQ(files, (QStringList{QStringLiteral("crm.bq"), QStringLiteral("crm_1.bq")}));
        QStringList listed;
        // Both jobs read, extend and write back one list. If one worked from an old copy, the
        // other's entry would be missing here.
        for (const DbEntry& entry : LastDbStore(prefs).loadDbList()) listed << normalizePathKey(entry.path());
        listed.sort();
        QStringList made{normalizePathKey(imported), normalizePathKey(installed.value->path)};
        // Which job finishes and is listed first is not fixed, so both lists are sorted before
        // they are compared.
        made.sort();
        EXPECT_EQ(listed, made);
        // Two names are not enough: the contents are read as well, to show that neither job wrote
        // into the other's file.
        EXPECT_EQ(thingNames(imported), QStringList{"one"});
        auto c = cipher_test::rawOpen(installed.value->path, applicationDbKey());
        EXPECT_EQ(scalar(*c, QStringLiteral("SELECT COUNT(*) FROM people")), QStringLiteral("3000"));
    }
}
