/*
 * Checks the temporary folder helpers: the folder is made on demand, a picked file is copied into
 * a bq_import_ folder of its own, and that folder goes away when the work ends, fails or was cut
 * off by a killed process. The fixture points the temporary folder into the test's own directory,
 * so a test can demand that it is empty afterwards.
 */
#include "application/storage/temporary_files.h"

#include "application/security/cipher_test_support.h"
#include "support/ended_process_lock.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using cipher_test::folderEntries;
using cipher_test::readFile;
using cipher_test::writeFile;

class TemporaryFilesTest : public TempDirTest {
protected:
    QString temp() const { return path(QStringLiteral("nested/tmp")); }
    // Built after the base class, whose path() the initializer needs. It redirects the temporary
    // folder without creating it, which the first test relies on.
    ScopedTmpDir m_tmp{temp()};
};

TEST_F(TemporaryFilesTest, TheTemporaryFolderIsCreatedWithItsParents) {
    ASSERT_FALSE(QFileInfo::exists(temp()));
    const QString folder = ensureTemporaryDirectory();
    EXPECT_TRUE(QFileInfo(temp()).isDir());
    // Canonical paths are compared because the same folder may be spelled differently, for example
    // through a symbolic link.
    EXPECT_EQ(QDir(folder).canonicalPath(), QDir(temp()).canonicalPath());
}

TEST_F(TemporaryFilesTest, TheCopyIsNamedByTheLowerCasedExtensionKeepsItsLogAndIsGoneAfterwards) {
    const QString source = path(QStringLiteral("Picked.DB"));
    writeFile(source, "main bytes");
    writeFile(source + QStringLiteral("-wal"), "log bytes");
    QString seen;
    const QByteArray result = withTemporaryFileCopy(source, [&](const QString& copy) {
        seen = copy;
        // The base name is fixed and just the extension is carried over in lower case, so
        // Picked.DB becomes source.db and its log source.db-wal.
        EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("source.db"));
        EXPECT_TRUE(QFileInfo(copy).dir().dirName().startsWith(QStringLiteral("bq_import_")));
        EXPECT_EQ(readFile(copy + QStringLiteral("-wal")), "log bytes");
        return readFile(copy);
    });
    EXPECT_EQ(result, "main bytes");
    // The path was saved inside the action because the copy is already removed by the time the
    // call returns.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(seen).absolutePath()));
    EXPECT_EQ(folderEntries(temp()), QStringList());
    EXPECT_EQ(readFile(source), "main bytes");
}

TEST_F(TemporaryFilesTest, TheFolderIsGoneWhenTheActionOrTheCopyFails) {
    const QString source = path(QStringLiteral("picked.sqlite"));
    writeFile(source, "bytes");
    // The body only throws, so without the explicit int the lambda's return type would be deduced
    // as void.
    EXPECT_THROW(withTemporaryFileCopy(source, [](const QString&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(folderEntries(temp()), QStringList());
    // Here the copying itself fails, as there is no source file, and the folder meant for it must
    // not stay behind.
    EXPECT_ANY_THROW(withTemporaryFileCopy(path(QStringLiteral("missing.bq")), [](const QString&) { return 0; }));
    EXPECT_EQ(folderEntries(temp()), QStringList());
}

// What a killed import left (its copy folder, with the lock of a process
// that has ended, or with no lock at all) goes with the next copy and with a
// sweep; the folder of a copy still held stays. A copy's lock is taken
// before its folder is made, so a folder without one has no live owner.
TEST_F(TemporaryFilesTest, KilledCopiesAreSweptAndHeldOnesKept) {
    const QString source = path(QStringLiteral("picked.db"));
    writeFile(source, "bytes");
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    ASSERT_FALSE(ended.isEmpty());
    // Builds the folder of a killed import by hand: copy, log and a lock naming an ended process.
    // The name must start with bq_import_, as the folders of real copies do.
    const auto killedCopy = [&](const QString& name) {
        const QString folder = QDir(ensureTemporaryDirectory()).filePath(name);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/source.db"), "copied bytes");
        writeFile(folder + QStringLiteral("/source.db-wal"), "copied log");
        writeFile(folder + QStringLiteral("/owner.lock"), ended);
        return folder;
    };
    const QString lockless = QDir(ensureTemporaryDirectory()).filePath(QStringLiteral("bq_import_N0l0ck"));
    QDir().mkpath(lockless);
    writeFile(lockless + QStringLiteral("/source.db"), "copied bytes");
    // Stays in scope to the end of the test, so its lock is held through both sweeps below.
    const TemporaryFileCopy held(source);

    // The next copy sweeps.
    const QString killed = killedCopy(QStringLiteral("bq_import_K1lled"));
    {
        // The constructor sweeps, so the killed folder must be gone while this copy still exists.
        const TemporaryFileCopy next(source);
        EXPECT_FALSE(QFileInfo::exists(killed));
    }
    EXPECT_TRUE(QFileInfo::exists(held.path()));
    EXPECT_FALSE(QFileInfo::exists(lockless));

    // So does the sweep at the start.
    const QString again = killedCopy(QStringLiteral("bq_import_Ag41n0"));
    TemporaryFileCopy::sweep();
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_EQ(readFile(held.path()), "bytes");
}
