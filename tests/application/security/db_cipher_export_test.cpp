/*
 * Tests the file operations of DbCipherService: writing an unencrypted copy, checkpointing the
 * log, and deleting a database with its companion files. Each test works in its own folder and
 * compares states from before and after a call: dumps for the contents, file states and folder
 * listings for what lies on disk. Failure cases matter as much as success, since a failed export
 * must leave the target and the folder as they were, while a failed delete stops halfway.
 */
#include "application/security/db_cipher_service.h"
#include "cipher_test_support.h"
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace cipher_test;

namespace {

class DbCipherExportTest : public TempDirTest {
protected:
    std::shared_ptr<SqliteDb> openSample(const QString& name) {
        auto db = SqliteDb::openEncrypted(emptyFile(name));
        writeSample(*db->connection());
        return db;
    }

    DbCipherService cipher;
};

}  // namespace

TEST_F(DbCipherExportTest, PlaintextCopyHoldsEverythingAndLeavesTheDatabaseOpen) {
    auto db = openSample(QStringLiteral("Shop.bq"));
    // Rows still only in the log are part of the copy.
    db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (12, 'in the log');"));
    const QStringList expected = dump(*db->connection());
    // Taken while the inserted row is still in the log. An export that ran a checkpoint would
    // change the main file and show up in the comparison below.
    const FileState fileBefore = fileState(db->path());
    const QString target = path(QStringLiteral("exports/Shop.debug.sqlite"));

    cipher.exportPlaintextCopy(*db, target);

    EXPECT_EQ(fileState(db->path()), fileBefore);
    EXPECT_EQ(dump(*db->connection()), expected);
    EXPECT_TRUE(cipher.looksLikePlaintextSqlite(target));
    EXPECT_EQ(folderEntries(path(QStringLiteral("exports"))), QStringList{QStringLiteral("Shop.debug.sqlite")});
    // Opened without a key, so the dump can succeed only if the copy is really unencrypted.
    auto copy = rawOpen(target);
    EXPECT_EQ(dump(*copy), expected);
    // One self-contained file, as any SQLite tool expects.
    EXPECT_EQ(copy->query(QStringLiteral("PRAGMA journal_mode;")).at(0).at(0), SqlValue("delete"));
}

TEST_F(DbCipherExportTest, PlaintextCopyReplacesAnEarlierCopyAndItsLog) {
    auto db = openSample(QStringLiteral("Shop.bq"));
    const QString target = path(QStringLiteral("Shop.debug.sqlite"));
    writeFile(target, "an earlier copy");
    // A log left beside the new file would belong to a different database, and SQLite looks for a
    // log under exactly this name when it opens the file.
    writeFile(target + QStringLiteral("-wal"), QByteArray(8192, 'w'));
    writeFile(target + QStringLiteral("-shm"), QByteArray(32768, 's'));

    cipher.exportPlaintextCopy(*db, target);

    // Checked before the copy is opened, because opening a database can itself create or remove
    // these files.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-shm")));
    EXPECT_EQ(dump(*rawOpen(target)), dump(*db->connection()));
}

TEST_F(DbCipherExportTest, FailedPlaintextCopyLeavesNothingNewBehind) {
    // An encrypted database with a damaged page: it opens (the first page is
    // sound) but cannot be read in full.
    const QString damaged = emptyFile(QStringLiteral("Damaged.bq"));
    {
        // The inner block closes the writer before the bytes are damaged, so that the rows have
        // left the log and lie in the main file.
        auto writer = SqliteDb::openEncrypted(damaged);
        writeRows(*writer->connection(), QStringLiteral("big"), 3000);
    }
    // Overwrites bytes 163840 to 180223. The 3000 rows take more than 600000 bytes, so the damage
    // falls inside the table's data.
    damageFile(damaged, 40 * 4096, 4 * 4096);
    auto damagedDb = SqliteDb::openEncrypted(damaged);
    auto sound = openSample(QStringLiteral("Shop.bq"));
    // The subfolder keeps "taken.sqlite" from being empty, so it cannot simply be replaced by a
    // file.
    QDir(dir().path()).mkpath(QStringLiteral("taken.sqlite/inside"));

    // The empty error text of the first case is contained in any message, so there only the
    // exception type and the unchanged files count.
    const struct {
        const char* name;
        SqliteDb* db;
        QString target;
        QString error;
    } cases[] = {
        {"source cannot be read", damagedDb.get(), path(QStringLiteral("existing.sqlite")), QString()},
        {"target is a folder", sound.get(), path(QStringLiteral("taken.sqlite")),
         QStringLiteral("Cannot move the new database file into place")},
        {"copy over its own file", sound.get(), sound->path(), QStringLiteral("cannot be copied over its own file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten in each round before the states are recorded, so every case starts with the
        // same earlier copy.
        writeFile(path(QStringLiteral("existing.sqlite")), "the earlier copy");
        const FileState targetBefore = fileState(c.target);
        const QStringList entriesBefore = folderEntries(dir().path());
        try {
            cipher.exportPlaintextCopy(*c.db, c.target);
            ADD_FAILURE() << "copied";
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().contains(c.error)) << qPrintable(e.message());
            // The full text of the exception must not give away the database key, whatever went
            // wrong.
            EXPECT_FALSE(e.toString().contains(applicationDbKey()));
        }
        EXPECT_EQ(fileState(c.target), targetBefore);
        // Catches temporary files that a failed export would leave next to the target.
        EXPECT_EQ(folderEntries(dir().path()), entriesBefore);
    }
    // The open database is still usable.
    EXPECT_EQ(sound->connection()->query(QStringLiteral("SELECT count(*) FROM parent;")).at(0).at(0), SqlValue(2));
}

TEST_F(DbCipherExportTest, CheckpointMovesTheLogIntoTheMainFile) {
    auto db = openSample(QStringLiteral("Shop.bq"));
    // Turns off SQLite's own checkpoints, so the rows are certain to be still in the log when the
    // service is called.
    db->connection()->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
    writeRows(*db->connection(), QStringLiteral("big"), 500);
    ASSERT_GT(QFileInfo(db->path() + QStringLiteral("-wal")).size(), 0);

    cipher.checkpoint(*db);

    // The log must be cut to zero length, not merely copied over. A missing log would also pass,
    // since its size is reported as 0.
    EXPECT_EQ(QFileInfo(db->path() + QStringLiteral("-wal")).size(), 0);
    // A byte copy of the main file alone now holds everything.
    const QString copy = path(QStringLiteral("copy.bq"));
    ASSERT_TRUE(QFile::copy(db->path(), copy));
    auto reader = SqliteDb::openEncrypted(copy, true);
    EXPECT_EQ(dump(*reader->connection()), dump(*db->connection()));
}

TEST_F(DbCipherExportTest, CheckpointHeldBackByAReaderFails) {
    auto db = openSample(QStringLiteral("Shop.bq"));
    // Without a busy timeout the blocked checkpoint gives up at once instead of waiting for the
    // reader.
    db->connection()->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0; PRAGMA busy_timeout = 0;"));
    auto reader = SqliteDb::openEncrypted(db->path(), true);
    reader->connection()->execute(QStringLiteral("BEGIN;"));
    // BEGIN alone takes no snapshot; the first read does. From here on the reader holds the state
    // before the insert below, and the log cannot be fully cleared.
    reader->connection()->query(QStringLiteral("SELECT count(*) FROM parent;"));
    db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (12, 'after the reader began');"));

    EXPECT_THROW(cipher.checkpoint(*db), StateError);

    // Ending the read transaction releases the snapshot, and the same call then succeeds.
    reader->connection()->execute(QStringLiteral("COMMIT;"));
    EXPECT_NO_THROW(cipher.checkpoint(*db));
}

TEST_F(DbCipherExportTest, DeleteWithSidecarsRemovesTheFileAndItsCompanions) {
    const QString db = path(QStringLiteral("Old.db"));
    for (const QString& p : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")}) writeFile(p, "x");
    // Only "-wal" and "-shm" count as companions, so this file has to survive.
    writeFile(path(QStringLiteral("Old.db-journal")), "not a companion of ours");

    cipher.deleteWithSidecars(db);

    EXPECT_EQ(folderEntries(dir().path()), QStringList{QStringLiteral("Old.db-journal")});
    // Files that are already gone are no error. The next step leaves only "-shm", which must still
    // be removed although the main file is missing.
    EXPECT_NO_THROW(cipher.deleteWithSidecars(db));
    writeFile(db + QStringLiteral("-shm"), "x");
    EXPECT_NO_THROW(cipher.deleteWithSidecars(db));
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("-shm")));
}

TEST_F(DbCipherExportTest, DeleteWithSidecarsStopsAtTheFirstFailure) {
    const QString db = path(QStringLiteral("Old.db"));
    writeFile(db, "x");
    // A folder that is not empty cannot be deleted like a file, which makes the second of the
    // three deletions fail.
    QDir(dir().path()).mkpath(QStringLiteral("Old.db-wal/inside"));
    writeFile(db + QStringLiteral("-shm"), "x");

    try {
        cipher.deleteWithSidecars(db);
        ADD_FAILURE() << "deleted";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot delete file: ") + db + QStringLiteral("-wal")))
            << qPrintable(e.message());
    }
    // The order is main file, "-wal", "-shm". The first is gone and is not brought back, and the
    // last was never reached.
    EXPECT_FALSE(QFileInfo::exists(db));
    EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("-shm")));
}
