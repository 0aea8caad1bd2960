/*
 * Runs the storage probes and the two detecting opens of DbCipherService against real files in a
 * temporary folder. The fixture makes plaintext files, files encrypted under the application key
 * or another one, and cut-off copies, and each test compares the answer with how the file was
 * made. Tests of a successful open also write through the connection, dispose it and probe again,
 * which shows that the file kept its kind. Files that are missing must be refused without being
 * created.
 */
#include "application/security/db_cipher_service.h"
#include "cipher_test_support.h"
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cipher_test;

namespace {

// A file written under this key is a sound encrypted database, yet it must count as invalid
// because the application key does not open it.
const QString kOtherKey = QStringLiteral("another_key_0123456789");

class DbCipherProbeTest : public TempDirTest {
protected:
    QString plaintextDb(const QString& name) { return writeSampleFile(path(name)); }
    // Written through the service's own open, in WAL mode.
    QString encryptedDb(const QString& name) {
        // Encryption starts from a file of zero bytes. The SqliteDb below is a temporary that goes
        // at the end of its statement, so the helper keeps no connection when it returns the path.
        const QString p = emptyFile(name);
        writeSample(*SqliteDb::openEncrypted(p)->connection());
        return p;
    }
    // Bypasses SqliteDb::openEncrypted, so with the application key it stands for a file made by
    // another program.
    QString encryptedUnder(const QString& name, const QString& key) { return writeSampleFile(path(name), key); }
    // Keeps only the first size bytes; the source is left whole, so a test can use both.
    QString truncatedCopy(const QString& source, const QString& name, qint64 size) {
        const QString p = path(name);
        writeFile(p, readFile(source).left(size));
        return p;
    }

    DbCipherService cipher;
};

// Puts the path into the text, so a test can tell that openAuto used the messages it was given and
// passed them the right path.
class PathMarkedMessages : public DbCipherMessages {
public:
    QString invalidDbFile(const QString& path) const override { return QStringLiteral("not a db <%1>").arg(path); }
};

}  // namespace

TEST_F(DbCipherProbeTest, ClassifiesEveryKindWithoutChangingTheFile) {
    // A plaintext database whose writer is still open with its log not yet
    // written back: the probe reads the log but must not fold it in.
    const QString pending = plaintextDb(QStringLiteral("pending.db"));
    // Has to stay open until the end of the test: when the last connection closes, SQLite writes
    // the log back and deletes it.
    auto writer = SqliteDb::open(pending);
    // Otherwise a commit could fold the log into the database by itself once it had grown large
    // enough.
    writer->connection()->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
    writeRows(*writer->connection(), QStringLiteral("late"), 50);
    // With an empty log the pending case would prove nothing.
    ASSERT_GT(QFileInfo(pending + QStringLiteral("-wal")).size(), 0);

    const QString plaintext = plaintextDb(QStringLiteral("plain.db"));
    const QString ours = encryptedDb(QStringLiteral("ours.bq"));
    // A plaintext file cut to 3000 bytes still has its readable header and stays plaintext, while
    // 10 bytes cut into the 16-byte signature and make it invalid. An encrypted file cut to 3000
    // bytes has no readable header to fall back on. An empty file counts as encrypted, as there is
    // nothing in it that the key could fail to decrypt.
    const struct {
        QString path;
        DbStorageKind kind;
    } cases[] = {
        {plaintext, DbStorageKind::plaintext},
        {pending, DbStorageKind::plaintext},
        {truncatedCopy(plaintext, QStringLiteral("truncated.db"), 3000), DbStorageKind::plaintext},
        {ours, DbStorageKind::encrypted},
        {encryptedUnder(QStringLiteral("defaults.bq"), applicationDbKey()), DbStorageKind::encrypted},
        {emptyFile(QStringLiteral("empty.bq")), DbStorageKind::encrypted},
        {encryptedUnder(QStringLiteral("other.bq"), kOtherKey), DbStorageKind::invalid},
        {truncatedCopy(ours, QStringLiteral("truncated.bq"), 3000), DbStorageKind::invalid},
        {truncatedCopy(plaintext, QStringLiteral("header-only.db"), 10), DbStorageKind::invalid},
        {[this] {
             const QString p = path(QStringLiteral("notes.txt"));
             writeFile(p, "just some notes\nnot a database at all\n");
             return p;
         }(),
         DbStorageKind::invalid},
        {path(QStringLiteral("missing.bq")), DbStorageKind::invalid},
    };

    // Done for the whole table before the first state is recorded, so the comparisons below see
    // only what the probe did.
    for (const auto& c : cases) {
        if (QFileInfo::exists(c.path)) ageFile(c.path);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(QFileInfo(c.path).fileName()));
        const FileState before = fileState(c.path);
        const FileState walBefore = fileState(c.path + QStringLiteral("-wal"));
        QStringList entriesBefore = folderEntries(dir().path());

        EXPECT_EQ(cipher.detectStorageKind(c.path), c.kind);

        // For missing.bq both states are those of an absent file, so this also shows that the
        // probe did not create it.
        EXPECT_EQ(fileState(c.path), before);
        // A read-only connection to a database in WAL mode may leave the
        // log's companions behind, but never a log with content in it.
        if (walBefore.exists)
            EXPECT_EQ(fileState(c.path + QStringLiteral("-wal")), walBefore);
        else
            EXPECT_EQ(fileState(c.path + QStringLiteral("-wal")).bytes, QByteArray());
        // The probed file's own companions are struck from both lists, since they may appear
        // during the probe or, for pending.db, exist already. Those left by an earlier case are in
        // both lists and cancel out, so any other file gained or lost fails here.
        QStringList entriesAfter = folderEntries(dir().path());
        const QString name = QFileInfo(c.path).fileName();
        entriesAfter.removeOne(name + QStringLiteral("-wal"));
        entriesAfter.removeOne(name + QStringLiteral("-shm"));
        entriesBefore.removeOne(name + QStringLiteral("-wal"));
        entriesBefore.removeOne(name + QStringLiteral("-shm"));
        EXPECT_EQ(entriesAfter, entriesBefore);
    }
    // The writer's pending rows are still there after the probes.
    EXPECT_EQ(writer->connection()->query(QStringLiteral("SELECT count(*) FROM late;")).at(0).at(0), SqlValue(50));
}

TEST_F(DbCipherProbeTest, SingleProbesAnswerFalseInsteadOfFailing) {
    const QString plaintext = plaintextDb(QStringLiteral("plain.db"));
    const QString ours = encryptedDb(QStringLiteral("ours.bq"));
    const QString missing = path(QStringLiteral("missing.db"));

    EXPECT_TRUE(cipher.looksLikePlaintextSqlite(plaintext));
    EXPECT_FALSE(cipher.looksLikePlaintextSqlite(ours));
    EXPECT_FALSE(cipher.looksLikePlaintextSqlite(missing));
    // A folder exists but cannot be read as a file, and the answer is still false.
    EXPECT_FALSE(cipher.looksLikePlaintextSqlite(dir().path()));

    EXPECT_TRUE(cipher.canOpenEncrypted(ours));
    EXPECT_FALSE(cipher.canOpenEncrypted(plaintext));
    EXPECT_FALSE(cipher.canOpenEncrypted(missing));

    EXPECT_TRUE(cipher.canOpenPlaintext(plaintext));
    EXPECT_FALSE(cipher.canOpenPlaintext(ours));
    EXPECT_FALSE(cipher.canOpenPlaintext(missing));
    // SQLite's usual open creates a file that is not there, and an empty one would then pass as a
    // database.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(DbCipherProbeTest, OpenAutoOpensEachKindItsOwnWay) {
    const QString plaintext = plaintextDb(QStringLiteral("plain.db"));
    const QString ours = encryptedDb(QStringLiteral("ours.bq"));
    const QString defaults = encryptedUnder(QStringLiteral("defaults.bq"), applicationDbKey());

    // Both ways of writing under the application key have to open, the service's own and plain
    // SQLCipher defaults.
    for (const QString& p : {ours, defaults}) {
        auto db = cipher.openAuto(p);
        EXPECT_FALSE(db->isReadOnly());
        db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (12, 'third');"));
        // The sample holds two parents, so a count of 3 shows that the old rows were read and the
        // new one was stored.
        EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT count(*) FROM parent;")).at(0).at(0), SqlValue(3));
        db->dispose();
        EXPECT_EQ(cipher.detectStorageKind(p), DbStorageKind::encrypted);
    }

    // A plaintext file stays plaintext.
    auto db = cipher.openAuto(plaintext);
    // The write matters: a file that was only read could not show that openAuto keeps plaintext as
    // it is.
    db->connection()->execute(QStringLiteral("INSERT INTO parent VALUES (12, 'third');"));
    db->dispose();
    EXPECT_TRUE(cipher.looksLikePlaintextSqlite(plaintext));
    EXPECT_EQ(cipher.detectStorageKind(plaintext), DbStorageKind::plaintext);
}

TEST_F(DbCipherProbeTest, OpenDetectedHandsBackTheConnectionThatFoundTheKind) {
    const struct {
        QString path;
        DbStorageKind kind;
    } cases[] = {
        {plaintextDb(QStringLiteral("plain.db")), DbStorageKind::plaintext},
        {encryptedDb(QStringLiteral("ours.bq")), DbStorageKind::encrypted},
        {encryptedUnder(QStringLiteral("defaults.bq"), applicationDbKey()), DbStorageKind::encrypted},
        {emptyFile(QStringLiteral("empty.bq")), DbStorageKind::encrypted},
        {encryptedUnder(QStringLiteral("other.bq"), kOtherKey), DbStorageKind::invalid},
        {path(QStringLiteral("missing.bq")), DbStorageKind::invalid},
        {dir().path(), DbStorageKind::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(QFileInfo(c.path).fileName()));
        DbCipherService::DetectedDb opened = cipher.openDetected(c.path);
        EXPECT_EQ(opened.kind, c.kind);
        // The pointer is null exactly when the kind is invalid. The assertion stops the test
        // before a mismatch could reach the calls below.
        ASSERT_EQ(opened.db != nullptr, c.kind != DbStorageKind::invalid);
        if (!opened.db) continue;
        EXPECT_FALSE(opened.db->isReadOnly());
        // For empty.bq this is the first content. Had it been opened without the key, the table
        // would be written as plaintext and the probe below would report the wrong kind.
        opened.db->connection()->execute(QStringLiteral("CREATE TABLE probe_written (x);"));
        // Closes the connection first, so that the probe looks at a file nobody is still writing.
        opened.db->dispose();
        // Written in its own kind: the file is still what it was.
        EXPECT_EQ(cipher.detectStorageKind(c.path), c.kind);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing.bq"))));
}

TEST_F(DbCipherProbeTest, OpenAutoRefusesAFileOfNeitherKind) {
    const QString other = encryptedUnder(QStringLiteral("other.bq"), kOtherKey);
    // The name ends in .db but the content is plain text, so the refusal has to come from the
    // content.
    const QString text = path(QStringLiteral("notes.db"));
    writeFile(text, "hello");
    const QString missing = path(QStringLiteral("missing.bq"));

    for (const QString& p : {other, text, missing}) {
        SCOPED_TRACE(qPrintable(p));
        try {
            cipher.openAuto(p, PathMarkedMessages());
            ADD_FAILURE() << "opened";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("not a db <%1>").arg(p));
            // Error text can end up on screen or in a log, so the key must not be part of it.
            EXPECT_FALSE(e.toString().contains(applicationDbKey()));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Without a messages argument the built-in wording is used, again ending in the path.
    try {
        cipher.openAuto(text);
        ADD_FAILURE() << "opened";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ") + text);
    }
}
