/*
 * Checks that DiagnosticCopy::write copies a database opened through SqliteDb::openEncrypted, rows
 * still in the write-ahead log included, and that a failed copy leaves the existing target alone.
 * Both tests put an earlier file at the target, list the shared temporary folder, run the copy to
 * its end, and then look at the target, its folder and the temporary folder again.
 */
#include "application/security/db_cipher_service.h"
#include "application/security/diagnostic_copy.h"
#include "application/storage/temporary_files.h"
#include "cipher_test_support.h"
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cipher_test;

namespace {

class DiagnosticCopyTest : public TempDirTest {
protected:
    std::shared_ptr<SqliteDb> openSample(const QString& name) {
        auto db = SqliteDb::openEncrypted(emptyFile(name));
        writeSample(*db->connection());
        return db;
    }

    // The names in the shared temporary folder that a diagnostic copy could
    // have left there.
    static QStringList diagnosticLeftovers() {
        QStringList names;
        // Hidden files are listed too, and the second pattern may match anywhere in the name, so a
        // log beside a copy, such as one ending in .debug.sqlite-wal, is counted as well.
        for (const QString& name : QDir(ensureTemporaryDirectory()).entryList(QDir::Files | QDir::Hidden)) {
            if (name.startsWith(QLatin1String("diagnostic_")) || name.contains(QLatin1String(".debug.sqlite")))
                names << name;
        }
        return names;
    }
};

TEST_F(DiagnosticCopyTest, WritesTheCommittedContentWhileAReaderHoldsTheLog) {
    auto db = openSample(QStringLiteral("Shop.bq"));
    // With automatic checkpoints off, rows committed on this connection stay in the log instead of
    // being moved into the main file.
    db->connection()->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
    // A reader with an old snapshot keeps the write-back from completing;
    // the rows written after it began are still part of the copy.
    auto reader = SqliteDb::openEncrypted(db->path(), true);
    reader->connection()->execute(QStringLiteral("BEGIN;"));
    // BEGIN alone takes no snapshot in SQLite; this first read does, so it has to run before row
    // 12 is inserted.
    reader->connection()->query(QStringLiteral("SELECT count(*) FROM parent;"));
    db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (12, 'in the log only');"));
    const QStringList expected = dump(*db->connection());
    // The folder is shared and may already hold such files, so the test compares two lists instead
    // of expecting an empty one.
    const QStringList leftoversBefore = diagnosticLeftovers();
    const QString target = path(QStringLiteral("out/Shop.debug.sqlite"));
    QDir().mkpath(path(QStringLiteral("out")));
    writeFile(target, "an earlier copy");

    ASSERT_EQ(runToEnd(DiagnosticCopy::write(db->path(), target)), nullptr);

    EXPECT_EQ(dump(*rawOpen(target)), expected);
    EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), QStringList{QStringLiteral("Shop.debug.sqlite")});
    EXPECT_EQ(diagnosticLeftovers(), leftoversBefore);
    // The open database is untouched and still writable.
    EXPECT_EQ(dump(*db->connection()), expected);
    reader->connection()->execute(QStringLiteral("COMMIT;"));
    EXPECT_NO_THROW(db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (13, 'later');")));
}

TEST_F(DiagnosticCopyTest, AFailingCopyLeavesTheTargetAsItWasAndNothingElse) {
    // Rows the copy's target refuses: they broke a CHECK constraint while
    // checks were off, so the copy fails half way, after its file was made.
    auto db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("Bad.bq")));
    db->connection()->execute(QStringLiteral("CREATE TABLE t (x INTEGER CHECK (x > 0));"));
    writeRows(*db->connection(), QStringLiteral("big"), 2000);
    db->connection()->execute(
        QStringLiteral("PRAGMA ignore_check_constraints = ON; INSERT INTO t VALUES (-1);"
                       " PRAGMA ignore_check_constraints = OFF;"));
    const QString target = path(QStringLiteral("out/Bad.debug.sqlite"));
    QDir().mkpath(path(QStringLiteral("out")));
    writeFile(target, "the earlier copy");
    // Taken after the earlier copy is written and before the failing one, so a change made to the
    // target by the failed run shows up in the comparison.
    const FileState before = fileState(target);
    const QStringList leftoversBefore = diagnosticLeftovers();

    const std::exception_ptr failure = runToEnd(DiagnosticCopy::write(db->path(), target));

    ASSERT_NE(failure, nullptr);
    // The failure is thrown again to get at its text; whichever of the two types arrives, that
    // text must not contain the database key.
    try {
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        EXPECT_FALSE(e.toString().contains(applicationDbKey()));
    } catch (const std::exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(applicationDbKey()));
    }
    EXPECT_EQ(fileState(target), before);
    EXPECT_EQ(folderEntries(path(QStringLiteral("out"))), QStringList{QStringLiteral("Bad.debug.sqlite")});
    EXPECT_EQ(diagnosticLeftovers(), leftoversBefore);
}

}  // namespace
