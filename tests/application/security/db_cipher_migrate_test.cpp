#include "application/db/db_file_name_claim.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "cipher_test_support.h"
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_integrity_check.h"
#include "support/ended_process_lock.h"
#include "support/fault_vfs.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <memory>
#include <QProcess>
#include <QLockFile>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryFile>

#include <functional>

#include <gtest/gtest.h>

using namespace cipher_test;

namespace {

class RefusalMarkedMessages : public DbCipherMessages {
public:
    QString unsupportedDefinition(const QString& name) const override {
        return QStringLiteral("refused <%1>").arg(name);
    }
};

class DbCipherMigrateTest : public TempDirTest {
protected:
    QString plaintextSample(const QString& name) { return writeSampleFile(path(name)); }
    QStringList dumpPlaintext(const QString& p) { return dump(*rawOpen(p)); }

    // A plaintext source whose catalogue entry `object` was rewritten to
    // `sql` behind SQLite's back, as a hostile file would hold it.
    QString hostileSource(const QString& object, const QString& sql) {
        const QString p = plaintextSample(QStringLiteral("hostile.db"));
        auto db = rawOpen(p);
        db->execute(QStringLiteral("PRAGMA writable_schema = ON;"));
        db->execute(QStringLiteral("UPDATE sqlite_master SET sql = ? WHERE name = ?;"), {sql, object});
        return p;
    }

    DbCipherService cipher;
};

}  // namespace

TEST_F(DbCipherMigrateTest, EncryptedCopyKeepsEverythingAndOpensUnderPlainSqlcipherDefaults) {
    const QString source = plaintextSample(QStringLiteral("legacy.db"));
    const QStringList expected = dumpPlaintext(source);
    ageFile(source);
    const FileState sourceBefore = fileState(source);
    const QString target = path(QStringLiteral("databases/nested/Legacy.bq"));

    EXPECT_EQ(cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target), target);

    EXPECT_EQ(fileState(source), sourceBefore);
    EXPECT_FALSE(cipher.looksLikePlaintextSqlite(target));
    EXPECT_EQ(folderEntries(QFileInfo(target).absolutePath()), QStringList{QStringLiteral("Legacy.bq")});
    // Another program holding only the key reads it all: rows, ids, counters,
    // indexes, view, trigger and user_version.
    auto reader = rawOpen(target, applicationDbKey());
    EXPECT_EQ(dump(*reader), expected);
    EXPECT_EQ(reader->query(QStringLiteral("PRAGMA quick_check;")).at(0).at(0), SqlValue("ok"));
    // The copied counter gives the next AUTOINCREMENT id, and the trigger
    // came across working.
    reader->execute(QStringLiteral("INSERT INTO items (title) VALUES ('next');"));
    const SqlRow next = reader->query(QStringLiteral("SELECT id, note FROM items WHERE title = 'next';")).at(0);
    EXPECT_EQ(next.at(0), SqlValue(6));
    EXPECT_EQ(next.at(1), SqlValue("touched"));
}

TEST_F(DbCipherMigrateTest, FileWrittenUnderPlainSqlcipherDefaultsOpensThroughOpenAuto) {
    const QString p = writeSampleFile(path(QStringLiteral("made-elsewhere.bq")), applicationDbKey());
    const QStringList expected = dump(*rawOpen(p, applicationDbKey()));
    auto db = cipher.openAuto(p);
    EXPECT_EQ(dump(*db->connection()), expected);
}

TEST_F(DbCipherMigrateTest, ConversionReplacesAFileAlreadyAtTheTarget) {
    const QString source = plaintextSample(QStringLiteral("legacy.db"));
    const QString target = path(QStringLiteral("Legacy.bq"));
    writeFile(target, "an older file");
    // A log left by the replaced file must not be read into the new one.
    writeFile(target + QStringLiteral("-wal"), QByteArray(8192, 'w'));
    writeFile(target + QStringLiteral("-shm"), QByteArray(32768, 's'));

    cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target);

    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-shm")));
    EXPECT_EQ(dump(*SqliteDb::openEncrypted(target)->connection()), dumpPlaintext(source));
}

TEST_F(DbCipherMigrateTest, TemporaryFilesOfAKilledCopyAreRemovedAndOthersKept) {
    const QString source = plaintextSample(QStringLiteral("legacy.db"));
    struct Case {
        const char* target;
        std::function<void(const QString&)> copy;
    };
    const Case cases[] = {
        {"Legacy.bq", [&](const QString& t) { cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, t); }},
        {"Legacy copy.db", [&](const QString& t) { cipher.exportPlaintextCopy(*SqliteDb::open(source), t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const QString folder = path(QStringLiteral("out"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QLatin1String(c.target));
        // What a copy killed half-way leaves: its temporary file, named the
        // way every copy names it, with SQLite's companions.
        const auto leftover = [](const QString& finalPath) {
            QTemporaryFile temp(finalPath + QStringLiteral(".XXXXXX.part"));
            temp.setAutoRemove(false);
            if (!temp.open()) return QString();
            temp.write(QByteArray(4096, 'p'));
            return temp.fileName();
        };
        const QString stale = leftover(target);
        ASSERT_FALSE(stale.isEmpty());
        writeFile(stale + QStringLiteral("-wal"), "w");
        writeFile(stale + QStringLiteral("-journal"), "j");
        // Files that only look alike: another target's leftover, other
        // suffixes, and names with more around them.
        const QString otherTarget = leftover(QDir(folder).filePath(QStringLiteral("Other.bq")));
        const QStringList unrelated{QStringLiteral("Legacy.bq.backup"), QStringLiteral("Legacy.bq.abc.part"),
                                    QLatin1String(c.target) + QStringLiteral(".ABCDEF.part.keep"),
                                    QStringLiteral("x") + QLatin1String(c.target) + QStringLiteral(".ABCDEF.part")};
        for (const QString& name : unrelated) writeFile(QDir(folder).filePath(name), "keep");

        c.copy(target);

        QStringList expected = unrelated;
        expected << QLatin1String(c.target) << QFileInfo(otherTarget).fileName();
        expected.sort();
        QStringList actual = folderEntries(folder);
        actual.sort();
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(DbCipherMigrateTest, LargeTableIsCopiedWhole) {
    const QString source = path(QStringLiteral("big.db"));
    writeRows(*rawOpen(source), QStringLiteral("big"), 20000);
    const QString target = path(QStringLiteral("big.bq"));

    cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target);

    auto db = SqliteDb::openEncrypted(target, true);
    const SqlRow totals =
        db->connection()->query(QStringLiteral("SELECT count(*), sum(id), sum(length(body)) FROM big;")).at(0);
    const SqlRow expected =
        rawOpen(source)->query(QStringLiteral("SELECT count(*), sum(id), sum(length(body)) FROM big;")).at(0);
    EXPECT_EQ(totals, expected);
    EXPECT_EQ(totals.at(0), SqlValue(20000));
}

// A stop is taken while the rows are being copied, not only once the copy is
// checked: the export asks to go on as it runs, and a stop inside it leaves
// no file behind and the source as it was.
TEST_F(DbCipherMigrateTest, TheExportAsksToGoOnWhileItCopiesRows) {
    constexpr int kRows = 20000;
    const QString source = path(QStringLiteral("big.db"));
    writeRows(*rawOpen(source), QStringLiteral("big"), kRows);
    const FileState sourceBefore = fileState(source);
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString target = out + QStringLiteral("/big.bq");

    int conversionAsks = 0;
    cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target, [&] { return ++conversionAsks > 0; });
    int checkAsks = 0;
    {
        auto db = SqliteDb::openEncrypted(target, true);
        EXPECT_EQ(SqliteIntegrityCheck::problems(*db->connection(), SqliteIntegrityCheck::Depth::full,
                                                 QStringLiteral("main"), [&] { return ++checkAsks > 0; }),
                  QStringList());
        db->dispose();
    }
    // One ask before the copy, the check's, and at least one per thousand
    // rows copied: every row takes more than one step of the export.
    EXPECT_GE(conversionAsks - 1 - checkAsks, kRows / SqliteIntegrityCheck::kStepsPerCall)
        << conversionAsks << " asks in all, " << checkAsks << " by the check";
    DbCipherService().deleteWithSidecars(target);

    int calls = 0;
    EXPECT_THROW(cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target, [&] { return ++calls < 2; }),
                 IntegrityCheckCancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(folderEntries(out), QStringList());
    EXPECT_EQ(fileState(source), sourceBefore);
}

// Every failure leaves the source as it was, a file already at the target
// as it was, and nothing new in the target's folder.
TEST_F(DbCipherMigrateTest, FailureAtAnyStepLeavesSourceAndTargetUntouched) {
    const QString key = applicationDbKey();
    const struct Case {
        const char* name;
        std::function<QString()> source;
        QString target;
        QString error;
    } cases[] = {
        {"missing source", [this] { return path(QStringLiteral("missing.db")); }, path(QStringLiteral("out/a.bq")),
         QStringLiteral("DB file not found: ") + path(QStringLiteral("missing.db"))},
        {"folder cannot be made",
         [this] {
             writeFile(path(QStringLiteral("blocker")), "a file where a folder should be");
             return plaintextSample(QStringLiteral("ok.db"));
         },
         path(QStringLiteral("blocker/sub/a.bq")), QStringLiteral("Cannot create folder")},
        {"target is a folder",
         [this] {
             QDir(dir().path()).mkpath(QStringLiteral("out/taken.bq/inside"));
             return plaintextSample(QStringLiteral("ok.db"));
         },
         path(QStringLiteral("out/taken.bq")), QStringLiteral("Cannot move the new database file into place")},
        {"damaged page",
         [this] {
             const QString p = path(QStringLiteral("damaged.db"));
             writeRows(*rawOpen(p), QStringLiteral("big"), 3000);
             damageFile(p, 40 * 4096, 8 * 4096);
             return p;
         },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("malformed")},
        {"truncated",
         [this] {
             const QString p = path(QStringLiteral("truncated.db"));
             writeRows(*rawOpen(p), QStringLiteral("big"), 3000);
             writeFile(p, readFile(p).left(20 * 4096));
             return p;
         },
         path(QStringLiteral("out/existing.bq")), QString()},
        {"source is encrypted", [this, key] { return writeSampleFile(path(QStringLiteral("secret.bq")), key); },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("file is not a database")},
        {"same file", [this] { return plaintextSample(QStringLiteral("same.db")); }, path(QStringLiteral("same.db")),
         QStringLiteral("cannot be converted into its own file")},
        {"trailing statement after a table",
         [this] {
             return hostileSource(QStringLiteral("parent"),
                                  QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT); "
                                                 "DROP TABLE items"));
         },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("refused <parent>")},
        {"attach after an index",
         [this] {
             return hostileSource(QStringLiteral("items_title"),
                                  QStringLiteral("CREATE INDEX items_title ON items (title);\n"
                                                 "ATTACH '/tmp/elsewhere.db' AS elsewhere"));
         },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("refused <items_title>")},
        {"pragma after a trigger",
         [this] {
             return hostileSource(QStringLiteral("items_touch"),
                                  QStringLiteral("CREATE TRIGGER items_touch AFTER INSERT ON items BEGIN "
                                                 "SELECT 1; END; PRAGMA writable_schema = ON; -- tail"));
         },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("refused <items_touch>")},
        {"view holding a second statement",
         [this] {
             return hostileSource(QStringLiteral("item_titles"),
                                  QStringLiteral("CREATE VIEW item_titles AS SELECT id, title FROM items; "
                                                 "INSERT INTO parent VALUES (99, 'x')"));
         },
         path(QStringLiteral("out/existing.bq")), QStringLiteral("refused <item_titles>")},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir().path()).removeRecursively();
        QDir().mkpath(dir().path());
        QDir().mkpath(path(QStringLiteral("out")));
        writeFile(path(QStringLiteral("out/existing.bq")), "the user's earlier database");
        const QString source = c.source();
        if (QFileInfo::exists(source)) ageFile(source);
        const FileState sourceBefore = fileState(source);
        const FileState targetBefore = fileState(c.target);
        const QStringList entriesBefore = folderEntries(dir().path());
        const QStringList outBefore = folderEntries(path(QStringLiteral("out")));

        try {
            cipher.migratePlaintextToEncrypted(RefusalMarkedMessages(), source, c.target);
            ADD_FAILURE() << "converted";
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().contains(c.error)) << qPrintable(e.message());
            EXPECT_FALSE(e.toString().contains(key));
            if (const auto* sqlite = dynamic_cast<const SqliteException*>(&e)) {
                EXPECT_FALSE(sqlite->sql().contains(key));
            }
        }

        EXPECT_EQ(fileState(source), sourceBefore);
        EXPECT_EQ(fileState(c.target), targetBefore);
        EXPECT_EQ(folderEntries(dir().path()), entriesBefore);
        EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), outBefore);
    }
}

TEST_F(DbCipherMigrateTest, AConversionThatFailsWritingLeavesNoFileBehind) {
    const QString source = plaintextSample(QStringLiteral("legacy.db"));
    const QString target = path(QStringLiteral("converted.bq"));
    const QStringList before = QDir(dir().path()).entryList(QDir::Files);
    {
        FaultVfs vfs;
        // Every sync of the new file fails: its journal is left hot.
        vfs.failAlways(FaultVfs::Op::sync, QStringLiteral(".part"));
        EXPECT_THROW(cipher.migratePlaintextToEncrypted(DbCipherMessages(), source, target), AppException);
        EXPECT_GT(vfs.failures(), 0);
    }
    EXPECT_EQ(QDir(dir().path()).entryList(QDir::Files), before);
}

namespace {

QByteArray stagedReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class StagedDbFileTest : public TempDirTest {};

}  // namespace

// A stager sweeps away the temporary files of copies to the same path that
// no running job owns any more, and leaves alone the one a job of this
// process (or another live one) still writes.
TEST_F(StagedDbFileTest, TheSweepRemovesOnlyTemporariesWhoseOwnerHasEnded) {
    struct Case {
        const char* name;
        bool live;         // a stager of this process still holds it
        bool lockOfEnded;  // else a killed copy that left no lock file
    };
    const Case cases[] = {
        {"a live stager of this process", true, false},
        {"a killed copy with no lock file", false, false},
        {"a lock of a process that has ended", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromLatin1(c.name).replace(u' ', u'_'));
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QStringLiteral("crm.bq"));
        std::unique_ptr<StagedDbFile> first;
        QString firstTemporary = target + QStringLiteral(".AbC123.part");
        if (c.live) {
            first = std::make_unique<StagedDbFile>(target);
            firstTemporary = first->path();
            ASSERT_TRUE(QFileInfo::exists(firstTemporary + QStringLiteral(".lock")));
        } else if (c.lockOfEnded) {
            const QByteArray lock = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
            ASSERT_FALSE(lock.isEmpty());
            writeFile(firstTemporary + QStringLiteral(".lock"), lock);
        }
        writeFile(firstTemporary, QByteArray(4096, 'a'));
        writeFile(firstTemporary + QStringLiteral("-wal"), "w");

        StagedDbFile second(target);
        EXPECT_NE(second.path(), firstTemporary);
        EXPECT_EQ(QFileInfo::exists(firstTemporary), c.live);
        EXPECT_EQ(QFileInfo::exists(firstTemporary + QStringLiteral("-wal")), c.live);
        EXPECT_EQ(QFileInfo::exists(firstTemporary + QStringLiteral(".lock")), c.live);
        if (!c.live) continue;
        // The first job finishes: its own bytes reach the final path, and the
        // second's temporary is still its own.
        QFile::remove(firstTemporary + QStringLiteral("-wal"));
        first->commit();
        EXPECT_EQ(stagedReadAll(target), QByteArray(4096, 'a'));
        first.reset();
        EXPECT_TRUE(QFileInfo::exists(second.path()));
    }
}

// What a killed install left in the databases folder (its empty claimed
// name with the claim's lock, the staged build with its companions and
// lock) goes at the next claim in the folder, and at the catalogue's start;
// the name and staged build of a claim a running job holds stay, and so does
// a claimed file that has content. Owners are told by their locks, never by
// age.
TEST_F(StagedDbFileTest, AClaimSweepsWhatKilledJobsLeftAndKeepsWhatALiveJobHolds) {
    const QString folder = path(QStringLiteral("databases"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    ASSERT_FALSE(ended.isEmpty());
    const QString killed = QDir(folder).filePath(QStringLiteral("crm_1.bq"));
    const QString killedPart = killed + QStringLiteral(".Ab12Cd.part");
    const QStringList killedSet{killed,
                                killed + DbFileNameClaim::kLockSuffix,
                                killedPart,
                                killedPart + QStringLiteral("-wal"),
                                killedPart + QStringLiteral("-shm"),
                                killedPart + QStringLiteral(".lock")};
    writeFile(killed, "");
    writeFile(killed + DbFileNameClaim::kLockSuffix, ended);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        writeFile(killedPart + suffix, "pages");
    writeFile(killedPart + QStringLiteral(".lock"), ended);
    const QString finished = QDir(folder).filePath(QStringLiteral("done.bq"));
    writeFile(finished, "a finished database");
    writeFile(finished + DbFileNameClaim::kLockSuffix, ended);

    // A job of this process holds its claim and builds under it.
    DbFileNameClaim live(folder, QStringLiteral("crm.bq"));
    StagedDbFile liveBuild(live.path());
    const QStringList liveSet{live.path(), live.path() + DbFileNameClaim::kLockSuffix, liveBuild.path(),
                              liveBuild.path() + QStringLiteral(".lock")};

    { DbFileNameClaim next(folder, QStringLiteral("other.bq")); }
    for (const QString& file : killedSet) EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    for (const QString& file : liveSet) EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(QFileInfo::exists(finished));
    EXPECT_FALSE(QFileInfo::exists(finished + DbFileNameClaim::kLockSuffix));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("other.bq"))));

    // The same leftovers again: the catalogue's sweep at start removes them.
    writeFile(killed, "");
    writeFile(killed + DbFileNameClaim::kLockSuffix, ended);
    DbFileNameClaim::sweep(folder);
    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const QString& file : liveSet) EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
}

// Every temporary name, lock and companion is gone once the stagers are.
TEST_F(StagedDbFileTest, NothingButTheCommittedFileRemains) {
    const QString folder = path(QStringLiteral("clean"));
    const QString target = QDir(folder).filePath(QStringLiteral("crm.bq"));
    {
        StagedDbFile committed(target);
        writeFile(committed.path(), "done");
        StagedDbFile abandoned(target);
        writeFile(abandoned.path(), "lost");
        committed.commit();
    }
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("crm.bq")});
    EXPECT_EQ(stagedReadAll(target), QByteArray("done"));
}
