#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session_provider.h"
#include "application/security/cipher_test_support.h"
#include "core/config/db_key.h"
#include "support/coro_wait.h"
#include "support/failing_write_store.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

// Database files as they turn up beside their side files: copied from a
// database while it was open ("-wal", "-shm"), while it was being written
// ("-journal"), damaged, cut short or not this program's. Opening one
// through the gate, and importing one through the gate's import, judges it
// without writing anything beside it: a refused file leaves its folder as
// it was, byte for byte.

namespace {

// Answers the import's two dialogs from queues; an empty queue cancels.
class PickingDialogs : public DbGateDialogs {
public:
    std::deque<QString> files;
    std::deque<QString> names;

    std::optional<QString> pickDatabaseFile() override { return take(files); }
    SaveLocation pickExportTarget(const QString&) override { return {}; }
    std::optional<QString> askName(const QString&, bool) override { return take(names); }
    bool askDeleteLocal(const QString&) override { return false; }
    bool confirmDeleteFinal(const QString&, bool, bool) override { return false; }

private:
    static std::optional<QString> take(std::deque<QString>& queue) {
        if (queue.empty()) return std::nullopt;
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
};

// Every file of a folder with its bytes and modification time.
using FolderState = std::map<QString, cipher_test::FileState>;
FolderState folderState(const QString& folder) {
    FolderState state;
    for (const QString& name : cipher_test::folderEntries(folder))
        state[name] = cipher_test::fileState(QDir(folder).filePath(name));
    return state;
}

QStringList changesBetween(const FolderState& before, const FolderState& after) {
    QStringList changes;
    for (const auto& [name, state] : after) {
        const auto was = before.find(name);
        if (was == before.end())
            changes << QStringLiteral("new ") + name + QStringLiteral(" (%1 bytes)").arg(state.bytes.size());
        else if (!(was->second == state))
            changes << QStringLiteral("changed ") + name;
    }
    for (const auto& [name, state] : before)
        if (!after.contains(name)) changes << QStringLiteral("removed ") + name;
    return changes;
}

constexpr qint64 kPage = 4096;

// The first bytes of a rollback journal's header.
const QByteArray kJournalMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);

}  // namespace

class DbGateSideFilesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QDir().mkpath(temp());
        QDir().mkpath(path(QStringLiteral("docs/databases")));
        m_state = std::make_unique<DbGateState>(DbGateState::Environment{&prefs,
                                                                         &sessions,
                                                                         [this] { return path(QStringLiteral("docs")); },
                                                                         [] { return QUrl(QStringLiteral("/db")); },
                                                                         [](const QString&) {},
                                                                         nullptr,
                                                                         dialogs,
                                                                         {},
                                                                         nullptr,
                                                                         {}});
    }
    void TearDown() override {
        m_state.reset();
        if (auto s = sessions.value()) waitForTask(s->close());
    }

    QString temp() const { return path(QStringLiteral("tmp")); }
    QString key(bool encrypted) const { return encrypted ? applicationDbKey() : QString(); }

    // A database the gate opens, with `rows` rows over many pages. Without
    // app_meta when `appMeta` is false.
    void writeDb(const QString& file, bool encrypted, bool appMeta = true, int rows = 2000) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        auto c = cipher_test::rawOpen(file, key(encrypted));
        if (appMeta)
            c->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                      "INSERT INTO app_meta VALUES ('schema_version', '1');"));
        c->execute(QStringLiteral("CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"
                                  "INSERT INTO things VALUES (1, 'one');"));
        cipher_test::writeRows(*c, QStringLiteral("t"), rows);
        c->close();
    }

    // `target` copied from a database that is open in write-ahead-log mode
    // with its last commit only in the log: the main file and the "-wal",
    // and the "-shm" when `withShm`.
    void copyWhileOpen(const QString& target, bool encrypted, bool appMeta = true, bool withShm = false) {
        const QString live = path(QStringLiteral("sources/") + QFileInfo(target).fileName() +
                                  QString::number(++m_sources));
        writeDb(live, encrypted, appMeta);
        auto writer = cipher_test::rawOpen(live, key(encrypted));
        writer->execute(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
        writer->execute(QStringLiteral("INSERT INTO things VALUES (2, 'only in the log');"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(live, target));
        ASSERT_TRUE(QFile::copy(live + QStringLiteral("-wal"), target + QStringLiteral("-wal")));
        if (withShm) {
            ASSERT_TRUE(QFile::copy(live + QStringLiteral("-shm"), target + QStringLiteral("-shm")));
        }
        writer->close();
    }

    // `target` copied from a rollback-journal database in the middle of a
    // write that has reached the main file: the main file and its journal.
    void copyWhileWriting(const QString& target, bool encrypted) {
        const QString live = path(QStringLiteral("sources/") + QFileInfo(target).fileName() +
                                  QString::number(++m_sources));
        writeDb(live, encrypted);
        const QByteArray before = cipher_test::readFile(live);
        auto writer = cipher_test::rawOpen(live, key(encrypted));
        // A cache of a few pages: the write spills into the main file.
        writer->execute(QStringLiteral("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2;"));
        writer->execute(QStringLiteral("BEGIN;"));
        writer->execute(QStringLiteral("UPDATE t SET body = body || body;"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(live, target));
        ASSERT_TRUE(QFile::copy(live + QStringLiteral("-journal"), target + QStringLiteral("-journal")));
        writer->execute(QStringLiteral("ROLLBACK;"));
        writer->close();
        ASSERT_NE(cipher_test::readFile(target), before) << "the write did not reach the main file";
        ASSERT_EQ(cipher_test::readFile(target + QStringLiteral("-journal")).left(8), kJournalMagic);
    }

    // A page in the middle overwritten; page 1 stays whole, so that the key
    // check passes and the damage shows only in the file's check.
    static void damageMiddle(const QString& file) { cipher_test::damageFile(file, kPage * 20 + 100, 400); }

    bool open(const QString& file) { return runToEnd(m_state->openDb(file)).value.value_or(false); }

    // Imports `picked` under a title; the path of the published database,
    // empty when none was published.
    QString import(const QString& picked) {
        dialogs->files.push_back(picked);
        dialogs->names.push_back(QStringLiteral("Picked %1").arg(++m_imports));
        EXPECT_EQ(runToEnd(m_state->importDb()), nullptr);
        return closePublished();
    }

    QString closePublished() {
        const auto session = sessions.value();
        if (!session) return {};
        const QString opened = session->path();
        waitForTask(session->close());
        sessions.set(nullptr);
        return opened;
    }

    QString error() const { return m_state->error().value_or(QString()); }

    FailingWriteStore prefs;
    DbSessionProvider sessions;
    std::shared_ptr<PickingDialogs> dialogs = std::make_shared<PickingDialogs>();
    std::unique_ptr<DbGateState> m_state;
    ScopedTmpDir m_tmp{temp()};
    int m_sources = 0;
    int m_imports = 0;
};

TEST_F(DbGateSideFilesTest, ARefusedFileAndEverythingBesideItStayAsTheyWere) {
    const QString quickCheck = QStringLiteral("SQLite quick_check failed: ");
    const QString notDb = QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ");
    const QString unfinished = QStringLiteral("The file was copied while it was being written: the journal of an "
                                              "unfinished write lies beside it. Close the program that writes the "
                                              "database, copy the file again and open the new copy: ");
    const QString damagedJournal = QStringLiteral("A damaged journal lies beside the database file");
    const QString noAppMeta =
        QStringLiteral("The file is a SQLite database but not one of this program: it has no app_meta table: ");
    struct Case {
        const char* label;
        QString name;  // the file in a folder of its own
        std::function<void(const QString&)> make;
        QString openError;    // the open's error begins with it (empty: any error)
        bool importRefusesTheSame;  // the import refuses it with the same text
    };
    const Case cases[] = {
        {"damaged page, -wal beside", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true);
             damageMiddle(f);
         },
         quickCheck, false},
        {"damaged page, -wal and -shm beside", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true, true, true);
             damageMiddle(f);
         },
         quickCheck, false},
        {"damaged page, -shm beside without a -wal", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true, true, true);
             QFile::remove(f + QStringLiteral("-wal"));
             damageMiddle(f);
         },
         quickCheck, false},
        {"damaged plaintext legacy file, -wal beside", QStringLiteral("shop.db"),
         [&](const QString& f) {
             copyWhileOpen(f, false);
             damageMiddle(f);
         },
         quickCheck, false},
        {"damaged -wal beside a damaged page", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true);
             cipher_test::damageFile(f + QStringLiteral("-wal"), 32 + 24 + 200, 300);
             damageMiddle(f);
         },
         quickCheck, false},
        {"file cut short, -wal beside", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true);
             ASSERT_TRUE(QFile::resize(f, kPage * 12));
         },
         {}, false},
        {"no database, -wal beside", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true);
             cipher_test::writeFile(f, QByteArray(kPage * 4, 'x'));
         },
         notDb, false},
        {"no app_meta, -wal and -shm beside", QStringLiteral("shop.bq"),
         [&](const QString& f) { copyWhileOpen(f, true, false, true); }, noAppMeta, false},
        {"copied while written, its journal beside", QStringLiteral("shop.bq"),
         [&](const QString& f) { copyWhileWriting(f, true); }, unfinished, true},
        {"plaintext legacy file copied while written", QStringLiteral("shop.db"),
         [&](const QString& f) { copyWhileWriting(f, false); }, unfinished, true},
        {"junk journal beside a sound file", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             writeDb(f, true);
             cipher_test::writeFile(f + QStringLiteral("-journal"), QByteArray(3000, 'j'));
         },
         damagedJournal, true},
        {"junk journal beside a sound file with its -wal", QStringLiteral("shop.bq"),
         [&](const QString& f) {
             copyWhileOpen(f, true);
             cipher_test::writeFile(f + QStringLiteral("-journal"), QByteArray(3000, 'j'));
         },
         damagedJournal, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool importing : {false, true}) {
            SCOPED_TRACE(importing ? "import" : "open");
            const QString folder = path(QStringLiteral("cases/%1").arg(++number));
            const QString file = QDir(folder).filePath(c.name);
            c.make(file);
            for (const QString& name : cipher_test::folderEntries(folder))
                cipher_test::ageFile(QDir(folder).filePath(name));
            const FolderState before = folderState(folder);

            const QString opened = importing ? import(file) : (open(file) ? closePublished() : QString());
            EXPECT_TRUE(opened.isEmpty()) << "the file was taken";
            EXPECT_FALSE(error().isEmpty());
            if (!importing && !c.openError.isEmpty()) {
                EXPECT_TRUE(error().startsWith(c.openError)) << qPrintable(error());
            }
            if (importing && c.importRefusesTheSame) {
                // The same look as the open's, and the same answer.
                EXPECT_TRUE(error().startsWith(c.openError)) << qPrintable(error());
                EXPECT_TRUE(error().endsWith(file)) << qPrintable(error());
            }
            EXPECT_EQ(changesBetween(before, folderState(folder)), QStringList());
            EXPECT_EQ(cipher_test::folderEntries(temp()), QStringList());
        }
    }
}

// The look reads a copy of a file whose log lies beside it: the commits in
// the log are seen, the file opens, and the copy is gone afterwards.
TEST_F(DbGateSideFilesTest, ASoundFileWithItsLogBesideOpensAndImportsWithTheLoggedCommit) {
    for (const bool withShm : {false, true}) {
        for (const bool importing : {false, true}) {
            SCOPED_TRACE(withShm ? "with -shm" : "without -shm");
            SCOPED_TRACE(importing ? "import" : "open");
            const QString file = path(QStringLiteral("sound/%1%2/shop.bq").arg(withShm).arg(importing));
            copyWhileOpen(file, true, true, withShm);
            const FolderState before = folderState(QFileInfo(file).absolutePath());
            const QString opened = importing ? import(file) : (open(file) ? closePublished() : QString());
            ASSERT_FALSE(opened.isEmpty()) << qPrintable(error());
            auto c = cipher_test::rawOpen(opened, applicationDbKey());
            EXPECT_EQ(c->query(QStringLiteral("SELECT name FROM things WHERE id = 2")).size(), 1u);
            c->close();
            if (importing) {
                EXPECT_EQ(changesBetween(before, folderState(QFileInfo(file).absolutePath())), QStringList());
            }
            EXPECT_EQ(cipher_test::folderEntries(temp()), QStringList());
        }
    }
}
