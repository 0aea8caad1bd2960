/*
 * Tests opening, configuring and using SQLite files, plaintext and encrypted, through SqliteDb and
 * Sqlite3Executor. The first group opens files in temporary directories and checks the errors, the
 * connection settings and what is left on disk, including the side files of the write-ahead log.
 * The second group starts from an open encrypted database with an empty table t, and covers
 * forbidden statements, the hooks that report row writes, and transactions. Many tests dispose a
 * handle before they look at the file or open it again, because an open connection keeps state
 * beside the file.
 */
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/db_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString pragma(Sqlite3Executor& exec, const QString& name) {
    const SqlRows rows = exec.rawQuery(QStringLiteral("PRAGMA %1;").arg(name));
    return rows.empty() ? QString() : rows.front().at(0).toText();
}

// Sixteen bytes is the length of the signature that starts a plaintext SQLite file, its closing
// NUL included. A shorter file gives fewer bytes.
QByteArray fileHeader(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.read(16);
}

// Replaces the whole content. A failed ASSERT leaves only this helper, so the calling test runs on
// with the failure recorded.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

using SqliteDbOpenTest = TempDirTest;

TEST_F(SqliteDbOpenTest, MissingFileFailsAndCreatesNothing) {
    const QString missing = path(QStringLiteral("nowhere.bq"));
    // One entry per way to open: plaintext, encrypted, encrypted read-only, and plaintext
    // read-only through openInternal. The writable ones matter most, as SQLite itself can create a
    // missing file.
    const std::function<void()> opens[] = {
        [&] { SqliteDb::open(missing); },
        [&] { SqliteDb::openEncrypted(missing); },
        [&] { SqliteDb::openEncrypted(missing, true); },
        [&] { SqliteDb::openInternal(missing, true, false); },
    };
    for (const auto& open : opens) {
        try {
            open();
            // FAIL returns from the test, so the entries after a wrong success are not tried.
            FAIL() << "opening a missing file succeeded";
        } catch (const StateError& e) {
            // message() is the bare text, while toString() puts "Bad state: " before it. Both
            // forms are pinned.
            EXPECT_EQ(e.message(), QStringLiteral("DB file not found: ") + missing);
            EXPECT_EQ(e.toString(), QStringLiteral("Bad state: DB file not found: ") + missing);
        }
        EXPECT_FALSE(QFile::exists(missing));
        EXPECT_FALSE(QFile::exists(missing + QStringLiteral("-wal")));
    }
}

TEST_F(SqliteDbOpenTest, NewEncryptedDatabaseRoundTripsUnderTheKey) {
    const QString file = emptyFile(QStringLiteral("new.bq"));
    {
        auto db = SqliteDb::openEncrypted(file);
        Sqlite3Executor exec(*db);
        EXPECT_EQ(pragma(exec, QStringLiteral("cipher_version")), QStringLiteral("4.14.0 community"));
        exec.rawUpdate(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"));
        exec.rawInsert(QStringLiteral("INSERT INTO t(name) VALUES(?)"), {QStringLiteral("Ünïcode ✓")});
        // Moves the pages from the log into the main file, so that the header read below is that
        // of a written database.
        exec.rawUpdate(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        db->dispose();
    }
    // The explicit length 16 keeps the closing NUL. Without it the constructor would stop at 15
    // bytes, which never equal the 16 read, and the check would pass for a plaintext file too.
    EXPECT_NE(fileHeader(file), QByteArray("SQLite format 3\0", 16)) << "file must be encrypted";

    // The second argument asks for a read-only connection. Reading the row back shows that the key
    // given by default is the same for both kinds of open.
    auto reopened = SqliteDb::openEncrypted(file, true);
    Sqlite3Executor exec(*reopened);
    const SqlRows rows = exec.rawQuery(QStringLiteral("SELECT name FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("name")).toText(), QStringLiteral("Ünïcode ✓"));
}

TEST_F(SqliteDbOpenTest, UnreadableFilesFailToOpen) {
    // An encrypted file under the application key.
    const QString encrypted = emptyFile(QStringLiteral("enc.bq"));
    {
        auto db = SqliteDb::openEncrypted(encrypted);
        Sqlite3Executor(*db).rawUpdate(QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    }
    // A plaintext SQLite file.
    const QString plain = emptyFile(QStringLiteral("plain.db"));
    {
        auto db = SqliteDb::open(plain);
        Sqlite3Executor(*db).rawUpdate(QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    }
    const QString garbage = path(QStringLiteral("garbage.bq"));
    // 8192 equal bytes make two full pages of 4096, so the file is not refused merely for being
    // too short.
    writeBytes(garbage, QByteArray(8192, '\x5a'));
    const QString text = path(QStringLiteral("notes.txt"));
    // 31 bytes repeated 100 times give 3100, well past SQLite's 100-byte file header.
    writeBytes(text, QByteArray("just some text, not a database\n").repeated(100));

    const struct {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"encrypted file under another key",
         [&] { SqliteDb::openInternal(encrypted, false, true, QStringLiteral("another_key")); }},
        {"plaintext file opened as encrypted", [&] { SqliteDb::openEncrypted(plain); }},
        {"encrypted file opened as plaintext", [&] { SqliteDb::open(encrypted); }},
        {"random bytes as encrypted", [&] { SqliteDb::openEncrypted(garbage); }},
        {"random bytes as plaintext", [&] { SqliteDb::open(garbage); }},
        {"text file read-only", [&] { SqliteDb::openEncrypted(text, true); }},
    };
    for (const auto& c : cases) {
        // These files all exist, so the error has to be a SqliteException, not the StateError that
        // a missing file raises.
        EXPECT_THROW(c.open(), SqliteException) << c.name;
    }
    // The failed opens left nothing behind that blocks a proper open.
    auto db = SqliteDb::openEncrypted(encrypted);
    // The one row written at the start is still there, so the attempts with a wrong key or as
    // plaintext did not change the data.
    EXPECT_EQ(Sqlite3Executor(*db).rawQuery(QStringLiteral("SELECT x FROM t")).size(), 1u);
}

TEST_F(SqliteDbOpenTest, WritableAndReadOnlyConnectionSettings) {
    const QString file = emptyFile(QStringLiteral("settings.bq"));
    {
        auto db = SqliteDb::openEncrypted(file);
        Sqlite3Executor exec(*db);
        exec.rawUpdate(QStringLiteral("CREATE TABLE t(x);"));
        EXPECT_EQ(pragma(exec, QStringLiteral("foreign_keys")), QStringLiteral("1"));
        EXPECT_EQ(pragma(exec, QStringLiteral("journal_mode")), QStringLiteral("wal"));
        // 1 is NORMAL for synchronous, and 2 in the next check is MEMORY for temp_store.
        EXPECT_EQ(pragma(exec, QStringLiteral("synchronous")), QStringLiteral("1"));
        EXPECT_EQ(pragma(exec, QStringLiteral("temp_store")), QStringLiteral("2"));
        EXPECT_EQ(pragma(exec, QStringLiteral("busy_timeout")), QStringLiteral("5000"));
        // A negative cache_size is an amount in KiB, not a number of pages: 20000 KiB here,
        // against SQLite's default of 2000 KiB on the read-only connection below.
        EXPECT_EQ(pragma(exec, QStringLiteral("cache_size")), QStringLiteral("-20000"));
        EXPECT_EQ(pragma(exec, QStringLiteral("trusted_schema")), QStringLiteral("0"));
        EXPECT_FALSE(SqliteConnection::fileTriggersRun(db->connection()->handle()));
        // Defensive mode: SQLite's own records of the schema stay its own.
        EXPECT_THROW(exec.rawUpdate(QStringLiteral("PRAGMA writable_schema = ON; "
                                                   "UPDATE sqlite_schema SET sql = 'x' WHERE name = 't';")),
                     SqliteException);
        db->dispose();
    }
    // A fresh plaintext file keeps its rollback journal when opened read-only.
    const QString plain = emptyFile(QStringLiteral("ro.db"));
    {
        // The flags are read-only, then encrypted. An empty file is a valid empty database, so it
        // opens although nothing was ever written to it.
        auto db = SqliteDb::openInternal(plain, true, false);
        Sqlite3Executor exec(*db);
        EXPECT_EQ(pragma(exec, QStringLiteral("foreign_keys")), QStringLiteral("1"));
        EXPECT_EQ(pragma(exec, QStringLiteral("journal_mode")), QStringLiteral("delete"));
        // The read-only connection does not wait for a lock: with a timeout of 0 a busy file fails
        // at once, where the writable one waits up to 5000 ms.
        EXPECT_EQ(pragma(exec, QStringLiteral("busy_timeout")), QStringLiteral("0"));
        EXPECT_EQ(pragma(exec, QStringLiteral("cache_size")), QStringLiteral("-2000"));
        EXPECT_THROW(exec.rawUpdate(QStringLiteral("CREATE TABLE t(x);")), SqliteException);
    }
    // The encrypted file is opened again after its writer was disposed. The settings that limit
    // what a file's schema can do must hold for readers as well as for writers.
    auto ro = SqliteDb::openEncrypted(file, true);
    Sqlite3Executor exec(*ro);
    EXPECT_EQ(pragma(exec, QStringLiteral("foreign_keys")), QStringLiteral("1"));
    EXPECT_EQ(pragma(exec, QStringLiteral("trusted_schema")), QStringLiteral("0"));
    EXPECT_FALSE(SqliteConnection::fileTriggersRun(ro->connection()->handle()));
    EXPECT_EQ(pragma(exec, QStringLiteral("busy_timeout")), QStringLiteral("0"));
    EXPECT_THROW(exec.rawInsert(QStringLiteral("INSERT INTO t VALUES(?)"), {1}), SqliteException);
}

namespace {

// An unreadable file gives an empty array, but the EXPECT has already failed the test, so two
// empty results cannot pass as an unchanged file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The side files SQLite may keep beside `path` that exist now.
QStringList sideFilesOf(const QString& path) {
    QStringList present;
    // The order of the suffixes is the order of the result, and callers compare whole lists: a
    // list with "-shm" first would not equal {"-wal", "-shm"}.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (QFile::exists(path + QLatin1String(suffix))) present << QLatin1String(suffix);
    return present;
}

// A write-ahead-log database with one row and nothing beside it.
QString walDatabase(const QString& path, bool encrypted) {
    {
        auto db = encrypted ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
        Sqlite3Executor(*db).rawUpdate(QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
        // Closing the last connection writes the log back and removes the side files. The check
        // below makes sure of it, as later tests need a file with nothing beside it.
        db->dispose();
    }
    EXPECT_EQ(sideFilesOf(path), QStringList()) << path.toStdString();
    return path;
}

}  // namespace

TEST_F(SqliteDbOpenTest, InspectingOpenLeavesTheFileAsItWasAndNothingBesideIt) {
    const QString encrypted = walDatabase(emptyFile(QStringLiteral("enc.bq")), true);
    const QString plain = walDatabase(emptyFile(QStringLiteral("plain.db")), false);

    // A read-only connection of its own leaves side files behind: what the
    // inspecting open has to take away.
    {
        const QString copy = path(QStringLiteral("copy.bq"));
        // Works on a copy, since the side files left here would otherwise lie beside the file that
        // the cases below expect to find alone.
        ASSERT_TRUE(QFile::copy(encrypted, copy));
        auto db = SqliteDb::openEncrypted(copy, true);
        Sqlite3Executor(*db).rawQuery(QStringLiteral("SELECT x FROM t"));
        db->dispose();
        // Guards the test itself: if an ordinary read-only open left nothing behind, the cases
        // below would prove nothing about the inspecting open.
        EXPECT_NE(sideFilesOf(copy), QStringList());
    }

    struct Case {
        const char* name;
        QString file;
        // How the file is opened, not what it is: the plaintext file is also tried with true,
        // which has to fail.
        bool encrypted;
        bool opens;
    };
    const Case cases[] = {
        {"encrypted file under the key", encrypted, true, true},
        {"plaintext file as plaintext", plain, false, true},
        {"plaintext file under the key", plain, true, false},
        {"encrypted file as plaintext", encrypted, false, false},
    };
    for (const Case& c : cases) {
        const QByteArray before = fileBytes(c.file);
        try {
            auto db = SqliteDb::openToInspect(c.file, c.encrypted);
            const SqlRows rows = Sqlite3Executor(*db).rawQuery(QStringLiteral("SELECT x FROM t"));
            // Stands after the query, so a file counts as opened only once a row could be read. A
            // failure in the open or in the first read both end in the catch below.
            EXPECT_TRUE(c.opens) << c.name;
            EXPECT_EQ(rows.size(), 1u) << c.name;
            db->dispose();
        } catch (const SqliteException&) {
            EXPECT_FALSE(c.opens) << c.name;
        }
        // Runs after success and failure alike, when the handle is gone: a refused open has to
        // clean up too.
        EXPECT_EQ(sideFilesOf(c.file), QStringList()) << c.name;
        EXPECT_EQ(fileBytes(c.file), before) << c.name;
    }
}

TEST_F(SqliteDbOpenTest, InspectingOpenKeepsTheLogOfAnOpenDatabase) {
    const QString file = walDatabase(emptyFile(QStringLiteral("open.bq")), true);
    auto writer = SqliteDb::openEncrypted(file);
    // The writer's log is written back and emptied: an empty "-wal" that was
    // there before the look is not the look's to remove.
    Sqlite3Executor(*writer).rawUpdate(QStringLiteral("INSERT INTO t VALUES(2);"));
    Sqlite3Executor(*writer).rawQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    // These two are preconditions: without an empty log that already exists, the test would not
    // reach the case it is about.
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));
    ASSERT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    {
        auto look = SqliteDb::openToInspect(file, true);
        // Two rows: the 1 from walDatabase and the 2 inserted above. The handle is released at the
        // end of this block, while the writer stays open.
        EXPECT_EQ(Sqlite3Executor(*look).rawQuery(QStringLiteral("SELECT x FROM t")).size(), 2u);
    }
    EXPECT_EQ(sideFilesOf(file), (QStringList{QStringLiteral("-wal"), QStringLiteral("-shm")}));
    // The writer goes on after the look. Had its log been deleted, a POSIX system would let it
    // write to the unlinked file, and row 3 would be missing for the reader below.
    Sqlite3Executor(*writer).rawUpdate(QStringLiteral("INSERT INTO t VALUES(3);"));
    writer->dispose();
    auto reader = SqliteDb::openEncrypted(file, true);
    EXPECT_EQ(Sqlite3Executor(*reader).rawQuery(QStringLiteral("SELECT x FROM t")).size(), 3u);
}

// Gives every test a fresh table t. The base SetUp runs first because exec() needs the open
// database.
class SqliteDbTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"));
    }
    // The dereference relies on count(*), which gives an integer for an empty table too.
    qint64 count() { return *scalar(QStringLiteral("SELECT count(*) FROM t")).asInteger(); }
};

TEST_F(SqliteDbTest, ConnectionsCannotAttachOrLoadCode) {
    const QString other = path(QStringLiteral("other.db"));
    try {
        exec().rawUpdate(QStringLiteral("ATTACH DATABASE '%1' AS other;").arg(other));
        FAIL() << "ATTACH succeeded";
    } catch (const SqliteException& e) {
        // The message is checked because ATTACH could fail for other reasons, such as a path that
        // cannot be opened. This one says that the limit on attached databases was reached.
        EXPECT_TRUE(e.message().contains(QStringLiteral("too many attached databases"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(other));
    try {
        exec().rawQuery(QStringLiteral("SELECT load_extension('libc.so.6')"));
        FAIL() << "load_extension is available";
    } catch (const SqliteException& e) {
        // The function must be unknown to the connection. A SQLite that has it but keeps it
        // switched off reports "not authorized" instead, which would fail here.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such function"))) << e.what();
    }
}

TEST_F(SqliteDbTest, RowWatchTellsOfWritesToOtherRowsOfItsTable) {
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE other(id INTEGER PRIMARY KEY, v TEXT);"
                       "CREATE TABLE keyed(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
                       "INSERT INTO t(id, v) VALUES (1, 'a'), (2, 'b'); INSERT INTO other VALUES (1, 'x');"
                       "INSERT INTO keyed VALUES ('a', 'x'), ('b', 'y');"));
    struct Case {
        const char* table;
        const char* sql;
        bool otherWrite;
    };
    // With row 1 watched, only an update that leaves its rowid alone is the row's own write.
    // Updating the whole table also touches row 2 and sets the flag, and so do deleting row 1 and
    // moving it to id 5.
    const Case cases[] = {
        {"T", "UPDATE t SET v = 'c' WHERE id = 1", false},
        {"T", "UPDATE t SET v = 'c' WHERE id = 2", true},
        {"T", "UPDATE t SET v = 'c'", true},
        {"T", "UPDATE other SET v = 'y'", false},
        {"T", "INSERT INTO t(id) VALUES (3)", true},
        {"T", "DELETE FROM t WHERE id = 1", true},
        {"T", "UPDATE t SET id = 5 WHERE id = 1", true},
        // A table without rowid names no row by rowid: every change of it
        // is another row's.
        {"KEYED", "UPDATE keyed SET v = 'c' WHERE k = 'b'", true},
        {"KEYED", "INSERT INTO keyed VALUES ('c', 'z')", true},
        {"KEYED", "DELETE FROM keyed WHERE k = 'a'", true},
        {"KEYED", "UPDATE t SET v = 'c'", false},
    };
    SqliteConnection& connection = *db().connection();
    for (const Case& c : cases) {
        // The name as the schema has it, in another case.
        RowWatch watch{QByteArray(c.table), 1};
        // Each case is rolled back, so the next one again finds rows 1 and 2 in t, and 'a' and 'b'
        // in keyed.
        exec().rawUpdate(QStringLiteral("BEGIN"));
        // The connection gets a pointer to a local variable, so the watch has to be ended before
        // it goes out of scope.
        connection.beginRowWatch(&watch);
        exec().rawUpdate(QString::fromUtf8(c.sql));
        connection.endRowWatch(&watch);
        exec().rawUpdate(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(watch.otherWrite, c.otherWrite) << c.sql;
    }
    // An ended watch hears nothing more.
    RowWatch watch{QByteArrayLiteral("t"), 1};
    connection.beginRowWatch(&watch);
    connection.endRowWatch(&watch);
    // This statement sets the flag while a watch is active, as the third case above shows, so
    // false means that the watch was really taken off.
    exec().rawUpdate(QStringLiteral("UPDATE t SET v = 'c'"));
    EXPECT_FALSE(watch.otherWrite);
}

// A watched table's writes are counted whatever kind of table it is, and
// the rows a REPLACE deletes count as well.
TEST_F(SqliteDbTest, WatchedWritesAreCountedInTablesOfEveryKind) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE keyed(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
                                    "CREATE TABLE unwatched(id INTEGER PRIMARY KEY);"
                                    "INSERT INTO keyed VALUES ('a', 'x');"));
    SqliteConnection& connection = *db().connection();
    // The name differs in case from the table's own, "keyed", and has to match all the same.
    connection.watchWrites(QByteArrayLiteral("Keyed"));
    const struct {
        const char* sql;
        // Rows reported for the statement. The replace of 'a' counts 2, the old row deleted and
        // the new one inserted. The cases build on each other: 'a' must exist for that, and 'b'
        // must have been inserted before its delete.
        quint64 counted;
    } cases[] = {
        {"UPDATE keyed SET v = 'y' WHERE k = 'a'", 1},
        {"INSERT INTO keyed VALUES ('b', 'z'), ('c', 'z')", 2},
        {"INSERT OR REPLACE INTO keyed VALUES ('a', 'w')", 2},
        {"DELETE FROM keyed WHERE k = 'b'", 1},
        {"INSERT INTO unwatched VALUES (1)", 0},
    };
    for (const auto& c : cases) {
        // The counter runs on across statements, so the difference is compared.
        const quint64 before = connection.watchedWrites();
        exec().rawUpdate(QString::fromUtf8(c.sql));
        EXPECT_EQ(connection.watchedWrites() - before, c.counted) << c.sql;
    }
}

TEST_F(SqliteDbTest, TxCommitsWhatTheBodyWrote) {
    db().tx([&] {
        exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("a")});
        exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("b")});
    });
    EXPECT_EQ(count(), 2);
    // A transaction left open would still let this connection count both rows, so the commit is
    // checked separately.
    EXPECT_FALSE(db().connection()->inTransaction());
}

TEST_F(SqliteDbTest, TxRollsBackAndRaisesTheBodysFailure) {
    exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("kept")});
    try {
        db().tx([&] {
            exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("gone")});
            // Changes both rows, the one from before the transaction included. The rollback
            // therefore has to restore the value "kept" as well as remove "gone".
            exec().rawUpdate(QStringLiteral("UPDATE t SET v = 'changed'"));
            throw ArgumentError(QStringLiteral("body failed"));
        });
        FAIL() << "tx swallowed the failure";
    } catch (const ArgumentError& e) {
        // The body's exception must arrive with its own type and text, not replaced by an error
        // from the rollback.
        EXPECT_EQ(e.message(), QStringLiteral("body failed"));
    }
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT v FROM t")).toText(), QStringLiteral("kept"));
    EXPECT_FALSE(db().connection()->inTransaction());
}

TEST_F(SqliteDbTest, TxRollsBackWhenTheCommitFails) {
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    try {
        db().tx([&] {
            exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("x")});
            // No parent 42 exists, but the constraint is deferred, so the insert succeeds and the
            // violation comes up only at COMMIT.
            exec().rawInsert(QStringLiteral("INSERT INTO child(pid) VALUES(?)"), {42});
        });
        FAIL() << "commit of a deferred foreign-key violation succeeded";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FOREIGN KEY constraint failed"))) << e.what();
    }
    EXPECT_EQ(count(), 0);
    // SQLite keeps the transaction open when COMMIT fails on a deferred constraint, so tx has to
    // roll back itself. Otherwise the row 'x' would still be counted and the next transaction
    // could not begin.
    EXPECT_FALSE(db().connection()->inTransaction());
}

TEST_F(SqliteDbTest, DisposedHandleRefusesFurtherUse) {
    // Made before the dispose, so this executor holds on to a handle that is closed under it. Its
    // use must raise StateError and not reach the closed connection.
    Sqlite3Executor borrowed(db());
    db().dispose();
    EXPECT_TRUE(db().isDisposed());
    EXPECT_THROW(borrowed.rawQuery(QStringLiteral("SELECT 1")), StateError);
    // Even an empty body is refused, so the state is checked whether or not the body runs a
    // statement.
    EXPECT_THROW(db().tx([] {}), StateError);
    // A second dispose is allowed, so owners need not track whether the handle was already closed.
    EXPECT_NO_THROW(db().dispose());
}
