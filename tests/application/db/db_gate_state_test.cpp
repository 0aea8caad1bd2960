/*
 * Drives the database gate against real files in a temporary folder and checks what it publishes,
 * stores, converts and refuses. A test writes a file with writeDb, opens it through the gate's
 * state, then reads the outcome from the session provider, the preference store, the recorded
 * navigations and the file itself. Those objects belong to the fixture and outlive the state, so a
 * test can replace the state and keep what is stored. A list entry goes into the preferences
 * first, and the state sees it after loadDbList.
 */
#include "application/db/db_gate_state.h"
#include "application/db/db_open_work.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/security/cipher_test_support.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/coro_wait.h"
#include "support/failing_write_store.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// What writeDb puts into a file. The defaults describe a database the gate opens, so a test names
// just the field it bends. A schemaVersion of nullopt leaves the row out altogether, which is a
// different case from a row with a bad value.
struct DbSpec {
    bool encrypted = true;
    std::optional<QString> schemaVersion = QStringLiteral("1");
    int userVersion = 0;
    QStringList extraMeta = {};  // "key=value" rows of app_meta
};

// Gives the first column of the first row as text. No rows give an empty string, so a missing
// app_meta row looks the same as an empty value; the callers compare with non-empty texts, where
// both fail.
QString scalarText(SqliteConnection& c, const QString& sql) {
    const SqlRows rows = c.query(sql);
    return rows.empty() ? QString() : rows.front().at(0).toText();
}

}  // namespace

// The state holds raw pointers to prefs and sessions and lambdas that capture the fixture. It is
// therefore declared after them and reset first in TearDown.
class DbGateStateTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QDir().mkpath(databases());
        makeState();
    }
    void TearDown() override {
        // The state goes before its session closes, so that nothing of the gate is left to react
        // to the close.
        m_state.reset();
        if (auto s = sessions.value()) waitForTask(s->close());
    }

    // Replaces the state and keeps the preferences, the sessions and the location. The auto-open
    // test calls it for each case, because a state tries its auto-open once. The location lambda
    // reads the member when it is called, so a change of `location` also reaches a state that
    // already exists.
    void makeState() {
        m_state =
            std::make_unique<DbGateState>(DbGateState::Environment{&prefs,
                                                                   &sessions,
                                                                   [this] { return path(QStringLiteral("docs")); },
                                                                   [this] { return location; },
                                                                   [this](const QString& to) { navigations << to; },
                                                                   nullptr,
                                                                   nullptr,
                                                                   {},
                                                                   nullptr,
                                                                   {}});
    }

    QString databases() const { return path(QStringLiteral("docs/databases")); }

    // Writes a database file the way the builder leaves one.
    QString writeDb(const QString& file, const DbSpec& spec = {}) {
        // Lets a caller name a file in a folder that does not exist yet.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // An empty key makes a plaintext file, the kind the gate converts when it carries the
        // legacy extension.
        auto c = cipher_test::rawOpen(file, spec.encrypted ? applicationDbKey() : QString());
        c->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO things VALUES (1, 'one');"));
        // Bound as text, so that a value such as "1a" gets into the file just as a valid number
        // does.
        if (spec.schemaVersion)
            c->execute(QStringLiteral("INSERT INTO app_meta VALUES ('schema_version', ?);"), {*spec.schemaVersion});
        // Splits at the first '=' and keeps later ones in the value: "db_id=kept" gives db_id and
        // kept, "a=b=c" would give a and b=c.
        for (const QString& kv : spec.extraMeta)
            c->execute(QStringLiteral("INSERT INTO app_meta VALUES (?, ?);"),
                       {kv.section('=', 0, 0), kv.section('=', 1)});
        c->execute(QStringLiteral("PRAGMA user_version = %1;").arg(spec.userVersion));
        // Closed before the path is returned, so that the gate meets a finished file with no other
        // connection on it.
        c->close();
        return file;
    }

    // Reads a file past the gate, to see what is really in it. It passes the application key, so
    // it suits the encrypted files and not those written with encrypted = false.
    std::unique_ptr<SqliteConnection> openRaw(const QString& file) {
        return cipher_test::rawOpen(file, applicationDbKey());
    }

    // Runs the open to its end. A task that ends without a value counts as a refused open; the
    // reason is then in state().error().
    bool open(const QString& file) { return runToEnd(state().openDb(file)).value.value_or(false); }
    DbGateState& state() { return *m_state; }

    // Writes to the stored list and not to the state, which needs a loadDbList to take the entry
    // up. The entries share one fixed time, so a test can tell them apart by id, name and path,
    // not by age.
    void addEntry(const QString& id, const QString& file, const QString& name = QStringLiteral("Shop")) {
        LastDbStore(prefs).addDbEntry(DbEntry(id, name, file, QStringLiteral("2024-03-05T14:07:00.480211")));
    }

    // Stores like an ordinary preference store until failingKey names a key; a write of that key
    // then fails.
    FailingWriteStore prefs;
    DbSessionProvider sessions;
    QUrl location = QUrl(QStringLiteral("/db"));
    QStringList navigations;
    std::unique_ptr<DbGateState> m_state;
};

TEST_F(DbGateStateTest, OpeningPublishesTheSessionStoresTheKeyAndStampsTheIdentityOnce) {
    // The file has a db_id but no db_kind or db_version, so one open shows both halves of the
    // rule: a value that is there is kept, a missing one is filled in.
    const QString file = writeDb(path(QStringLiteral("shop.bq")), {.extraMeta = {QStringLiteral("db_id=kept")}});
    addEntry(QStringLiteral("1"), file);
    runToEnd(state().loadDbList());

    // The blank and the line break around the path must be dropped: the session's path below is
    // the bare one.
    ASSERT_TRUE(open(QStringLiteral(" ") + file + QStringLiteral("\n")));
    const auto session = sessions.value();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->path(), file);
    EXPECT_EQ(session->schemaVersion(), 1);
    // The name comes from the list entry; the file itself has no title and is called "shop".
    EXPECT_EQ(session->name(), QStringLiteral("Shop"));
    EXPECT_EQ(navigations, QStringList{"/entities"});
    EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), normalizePathKey(file));
    EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), true);
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(state().error(), std::nullopt);

    SqliteConnection& c = *session->db()->connection();
    EXPECT_EQ(scalarText(c, QStringLiteral("SELECT value FROM app_meta WHERE key='db_id'")), "kept");
    EXPECT_EQ(scalarText(c, QStringLiteral("SELECT value FROM app_meta WHERE key='db_kind'")), "custom");
    EXPECT_EQ(scalarText(c, QStringLiteral("SELECT value FROM app_meta WHERE key='db_version'")), "1");
    // A value the gate would not write itself. If the second open stamped the identity again,
    // "custom" would be back.
    c.execute(QStringLiteral("UPDATE app_meta SET value='template' WHERE key='db_kind'"));

    // Opening the open database again closes its session and publishes a new one.
    const auto firstHandle = session->db();
    // The handle taken above keeps the old database object alive past its session, so its disposal
    // can still be checked.
    ASSERT_TRUE(open(file));
    EXPECT_TRUE(firstHandle->isDisposed());
    ASSERT_NE(sessions.value(), session);
    EXPECT_EQ(scalarText(*sessions.value()->db()->connection(),
                         QStringLiteral("SELECT value FROM app_meta WHERE key='db_kind'")),
              "template");
}

TEST_F(DbGateStateTest, AFreshIdentityIsMillisecondsAndSixDigitsOfMicroseconds) {
    const QString file = writeDb(path(QStringLiteral("fresh.bq")));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(open(file));
    const QString id = scalarText(*sessions.value()->db()->connection(),
                                  QStringLiteral("SELECT value FROM app_meta WHERE key='db_id'"));
    // With a time of 13 digits, such as 1700000000000, the identity has 13 + 6 = 19 digits.
    ASSERT_EQ(id.size(), QString::number(before).size() + 6) << qPrintable(id);
    // Cutting off the last six digits leaves the milliseconds, which cannot lie before the moment
    // taken ahead of the open. A part that is no number converts to 0 and fails here too.
    EXPECT_GE(id.left(id.size() - 6).toLongLong(), before);
}

TEST_F(DbGateStateTest, FailuresShowTheirTextAndKeepThePreviousSession) {
    const QString good = writeDb(path(QStringLiteral("good.bq")));
    ASSERT_TRUE(open(good));
    const auto previous = sessions.value();
    // The good open has navigated once; the list must be empty for the checks in the loop to mean
    // anything.
    navigations.clear();

    cipher_test::writeFile(path(QStringLiteral("junk.bq")), QByteArray(4096, 'x'));
    struct Case {
        const char* label;
        QString file;
        QString expected;
    };
    // The files are written while this table is built, before the first case is opened. The last
    // one still has schema_version 1 in app_meta: the 2 in its error text is the file's
    // user_version.
    const Case cases[] = {
        {"missing file", path(QStringLiteral("gone.bq")),
         QStringLiteral("Database file not found: ") + path(QStringLiteral("gone.bq"))},
        {"not a database", path(QStringLiteral("junk.bq")),
         QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ") + path(QStringLiteral("junk.bq"))},
        {"no schema_version", writeDb(path(QStringLiteral("noversion.bq")), {.schemaVersion = std::nullopt}),
         QStringLiteral("No element")},
        {"schema_version not a number",
         writeDb(path(QStringLiteral("badversion.bq")), {.schemaVersion = QStringLiteral("1a")}),
         QStringLiteral("Invalid radix-10 number: 1a")},
        {"newer format", writeDb(path(QStringLiteral("newer.bq")), {.userVersion = 2}),
         QStringLiteral("DB schema_version=2 is newer than supported=1")},
    };
    // All cases run on one state, so each failure must also replace the error text of the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(open(c.file));
        EXPECT_EQ(state().error(), c.expected);
        EXPECT_FALSE(state().busy());
        // Comparing the pointer and not the path shows that the old session was never closed and
        // opened anew.
        EXPECT_EQ(sessions.value(), previous);
        EXPECT_FALSE(previous->db()->isDisposed());
        EXPECT_TRUE(navigations.isEmpty());
    }
    // The missing file forgot the last path; the others left it alone.
    EXPECT_FALSE(prefs.contains(QStringLiteral("last_db_path")));
    EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), false);
}

TEST_F(DbGateStateTest, ANewerFormatIsRefusedBeforeAnythingIsWritten) {
    const QString file = writeDb(path(QStringLiteral("newer.bq")), {.userVersion = 2});
    EXPECT_FALSE(open(file));
    // The one row is the schema_version that writeDb put there. An identity stamp would have added
    // db_id, db_kind and db_version and made it 4.
    EXPECT_EQ(scalarText(*openRaw(file), QStringLiteral("SELECT count(*) FROM app_meta")), "1");
}

TEST_F(DbGateStateTest, FormatsZeroAndOneOpen) {
    // 0 is what SQLite reports for a file whose user_version was never set, so it has to pass like
    // the current format 1.
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        EXPECT_TRUE(open(writeDb(path(QStringLiteral("v%1.bq").arg(version)), {.userVersion = version})));
        EXPECT_EQ(state().error(), std::nullopt);
    }
}

// What the user has open over the published database is left before it
// closes: asked only while a database is open, and when the user keeps it
// the open database, the last path and the route stay as they were and no
// other database is published.
TEST_F(DbGateStateTest, OpeningAnotherDatabaseLeavesTheOpenWorkFirst) {
    const QString first = writeDb(path(QStringLiteral("first.bq")));
    const QString second = writeDb(path(QStringLiteral("second.bq")));
    int asked = 0;
    bool leave = false;
    // The answer is read when the check runs, so the test can turn a "stay" into a "leave" by
    // changing the variable between two opens.
    sessions.setLeaveCheck([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return leave;
    });
    ASSERT_TRUE(open(first));
    EXPECT_EQ(asked, 0) << "asked with no database open";
    const auto session = sessions.value();
    navigations.clear();

    // Catches a database that is published and taken back during the refused open. A look at
    // sessions.value() afterwards would miss it, since the old session would be in place again.
    std::shared_ptr<SqliteDb> opened;
    const QMetaObject::Connection watch = QObject::connect(&sessions, &ObservableBase::changed, [&] {
        if (sessions.value()) opened = sessions.value()->db();
    });
    EXPECT_FALSE(open(second));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sessions.value(), session);
    EXPECT_FALSE(session->db()->isDisposed());
    EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), normalizePathKey(first));
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_FALSE(state().busy());
    // Staying is the user's choice and not a failure, so open() gives false with no error text to
    // show.
    EXPECT_EQ(state().error(), std::nullopt);
    EXPECT_FALSE(opened) << "the kept work saw another database published";
    // The next open is meant to publish, and the watcher has done its work by then.
    QObject::disconnect(watch);

    leave = true;
    ASSERT_TRUE(open(second));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sessions.value()->path(), second);
    EXPECT_TRUE(session->db()->isDisposed());
}

TEST_F(DbGateStateTest, AFailureAfterPublishingLeavesTheSessionOpen) {
    const QString file = writeDb(path(QStringLiteral("shop.bq")));
    // The last path is stored after the session is published, so this failure comes when the
    // database is already in use. The open then reports false, yet the session has to live on.
    prefs.failingKey = QStringLiteral("last_db_path");
    EXPECT_FALSE(open(file));
    EXPECT_EQ(state().error(), QStringLiteral("disk full"));
    const auto session = sessions.value();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->db()->isDisposed());
    // A query shows that the connection still works, which the disposed flag alone would not.
    EXPECT_EQ(scalarText(*session->db()->connection(), QStringLiteral("SELECT name FROM things")), "one");
}

TEST_F(DbGateStateTest, APlaintextLegacyFileIsConvertedRepointedAndDeletedWithItsCompanions) {
    const QString legacy = writeDb(path(QStringLiteral("X.db")), {.encrypted = false});
    // An empty companion that the conversion must clear away together with the main file.
    cipher_test::writeFile(legacy + QStringLiteral("-shm"), QByteArray());
    addEntry(QStringLiteral("1"), legacy);
    // Stored in its legacy form, so that the checks below show it moved to the new file.
    prefs.setString(QStringLiteral("last_db_path"), legacy);
    runToEnd(state().loadDbList());

    ASSERT_TRUE(open(legacy)) << qPrintable(state().error().value_or(QString()));
    const QString target = path(QStringLiteral("X.bq"));
    EXPECT_EQ(sessions.value()->path(), target);
    // The new path has to be in the list in memory and in the stored one; if one kept the old
    // path, it would point at a deleted file.
    EXPECT_EQ(state().entries().front().path(), target);
    EXPECT_EQ(LastDbStore(prefs).loadDbList().front().path(), target);
    EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), normalizePathKey(target));
    // The filter matches a part of the name, so it finds X.db as well as X.db-shm, X.db-wal or
    // X.db-journal.
    EXPECT_EQ(cipher_test::folderEntries(dir().path()).filter(QStringLiteral("X.db")), QStringList());
    EXPECT_EQ(scalarText(*sessions.value()->db()->connection(), QStringLiteral("SELECT name FROM things")), "one");
}

TEST_F(DbGateStateTest, AnExistingBqFileIsOpenedAndTheLegacyFileStays) {
    for (const char* legacyName : {"Y.db", "Z.DB"}) {
        SCOPED_TRACE(legacyName);
        const QString legacy = writeDb(path(QString::fromLatin1(legacyName)), {.encrypted = false});
        // completeBaseName drops just the last extension: Y.db gives Y.bq and Z.DB gives Z.bq. The
        // marker row exists in the .bq file alone and so tells which of the two was opened.
        const QString target = writeDb(QFileInfo(legacy).dir().filePath(QFileInfo(legacy).completeBaseName() + ".bq"),
                                       {.extraMeta = {QStringLiteral("marker=bq")}});
        ASSERT_TRUE(open(legacy));
        EXPECT_EQ(sessions.value()->path(), target);
        EXPECT_EQ(scalarText(*sessions.value()->db()->connection(),
                             QStringLiteral("SELECT value FROM app_meta WHERE key='marker'")),
                  "bq");
        // Nothing was converted, so the legacy file may hold data that the .bq file lacks and must
        // not be deleted.
        EXPECT_TRUE(QFileInfo::exists(legacy));
    }
}

TEST_F(DbGateStateTest, AnUpperCaseLegacyExtensionIsConvertedToo) {
    // Unlike Z.DB above it has no .bq beside it, so the conversion has to run. The new name keeps
    // the case of the base name.
    const QString legacy = writeDb(path(QStringLiteral("Upper.DB")), {.encrypted = false});
    ASSERT_TRUE(open(legacy));
    EXPECT_EQ(sessions.value()->path(), path(QStringLiteral("Upper.bq")));
    EXPECT_FALSE(QFileInfo::exists(legacy));
}

TEST_F(DbGateStateTest, AnEncryptedLegacyFileKeepsCommitsThatSitOnlyInItsLog) {
    // A writer leaves its last row in the log only; the files are copied
    // as they are on disk before it closes.
    const QString live = path(QStringLiteral("live/W.db"));
    QDir().mkpath(path(QStringLiteral("live")));
    {
        auto writer = cipher_test::rawOpen(live, applicationDbKey());
        writer->execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        // Switches off the automatic checkpoint, which could move the commits into the main file.
        writer->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
        writer->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO app_meta VALUES ('schema_version', '1');"
                           "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT);"));
        writer->execute(QStringLiteral("INSERT INTO things VALUES (1, 'in the log only');"));
        // Must happen while the writer is open: when the last connection closes, SQLite moves the
        // log into the main file and deletes it. The "-shm" is left out, as SQLite can rebuild it
        // from the log.
        for (const char* suffix : {"", "-wal"})
            ASSERT_TRUE(
                QFile::copy(live + QLatin1String(suffix), path(QStringLiteral("W.db")) + QLatin1String(suffix)));
    }
    const QString legacy = path(QStringLiteral("W.db"));
    // Guards the setup: with an empty log the test would pass without showing anything about
    // logged commits.
    ASSERT_GT(QFileInfo(legacy + QStringLiteral("-wal")).size(), 0);

    ASSERT_TRUE(open(legacy)) << qPrintable(state().error().value_or(QString()));
    EXPECT_EQ(sessions.value()->path(), path(QStringLiteral("W.bq")));
    EXPECT_EQ(scalarText(*sessions.value()->db()->connection(), QStringLiteral("SELECT name FROM things WHERE id=1")),
              "in the log only");
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_FALSE(QFileInfo::exists(legacy + QStringLiteral("-wal")));
}

// A refused open leaves the file byte for byte as it was and nothing beside
// it: every check reads the file before the journal switch, the identity or
// a conversion writes anything.
TEST_F(DbGateStateTest, ARefusedOpenLeavesItsFileByteIdenticalAndNothingBesideIt) {
    // Rows over many pages in a rollback-journal file; one page in the
    // middle damaged, page 1 intact, so that the key check passes.
    const auto damaged = [this](const QString& file, bool encrypted) {
        writeDb(file, {.encrypted = encrypted});
        {
            // The block ends the connection before the file is damaged, so that no later write of
            // its own touches the damaged bytes.
            auto c = cipher_test::rawOpen(file, encrypted ? applicationDbKey() : QString());
            cipher_test::writeRows(*c, QStringLiteral("t"), 2000);
            c->execute(QStringLiteral("CREATE INDEX t_body ON t(body);"));
        }
        // Offset 4096 * 20 + 100 = 82020. With pages of 4096 bytes that is 100 bytes into page 21,
        // which runs from 81920 to 86015, and the 400 bytes end well inside it.
        cipher_test::damageFile(file, 4096 * 20 + 100, 400);
        return file;
    };
    // Returns the path like writeDb does, so that the table of cases can make its files in place.
    const auto empty = [](const QString& file) {
        cipher_test::writeFile(file, QByteArray());
        return file;
    };
    const auto junk = [](const QString& file) {
        cipher_test::writeFile(file, QByteArray(4096, 'x'));
        return file;
    };
    const QString quickCheck = QStringLiteral("SQLite quick_check failed: ");
    const QString emptyText = QStringLiteral("The file is empty, it is not a database: ");
    const QString notDb = QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ");
    struct Case {
        const char* label;
        QString file;
        QString expectedStart;  // the error begins with it, the path follows when it ends in ": "
    };
    // No legacy name has a ".bq" twin: the open would take the twin.
    QDir().mkpath(path(QStringLiteral("cases")));
    const auto at = [this](const char* name) { return path(QStringLiteral("cases/") + QLatin1String(name)); };
    const Case cases[] = {
        {"damaged rollback-journal .bq", damaged(at("damaged.bq"), true), quickCheck},
        {"damaged encrypted legacy .db", damaged(at("damaged_enc.db"), true), quickCheck},
        {"damaged plaintext legacy .db", damaged(at("damaged_plain.db"), false), quickCheck},
        {"empty .bq", empty(at("empty.bq")), emptyText + at("empty.bq")},
        {"empty legacy .db", empty(at("empty_legacy.db")), emptyText + at("empty_legacy.db")},
        {"not a database .bq", junk(at("junk.bq")), notDb + at("junk.bq")},
        {"not a database legacy .db", junk(at("junk_legacy.db")), notDb + at("junk_legacy.db")},
        {"no schema_version .bq", writeDb(at("noversion.bq"), {.schemaVersion = std::nullopt}),
         QStringLiteral("No element")},
        {"no schema_version legacy .db",
         writeDb(at("noversion_legacy.db"), {.encrypted = false, .schemaVersion = std::nullopt}),
         QStringLiteral("No element")},
    };
    // Done before the states are taken, so that a write during an open shows in the modification
    // time even if the bytes end up the same.
    for (const Case& c : cases) cipher_test::ageFile(c.file);
    // One listing serves all cases because they share the folder. A file left behind by one open
    // therefore fails the cases after it as well.
    const QStringList before = cipher_test::folderEntries(path(QStringLiteral("cases")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const cipher_test::FileState state0 = cipher_test::fileState(c.file);
        EXPECT_FALSE(open(c.file));
        const QString error = state().error().value_or(QString());
        // The text of a quick_check failure goes on with SQLite's own findings, so its start alone
        // is compared. The other expectations are complete, with the path where there is one, and
        // must match exactly.
        if (c.expectedStart.endsWith(QStringLiteral(": ")))
            EXPECT_TRUE(error.startsWith(c.expectedStart)) << qPrintable(error);
        else
            EXPECT_EQ(error, c.expectedStart);
        // No database was opened before in this test, so any session here would come from a
        // refused file.
        EXPECT_EQ(sessions.value(), nullptr);
        EXPECT_TRUE(cipher_test::fileState(c.file) == state0) << "the file was written";
        EXPECT_EQ(cipher_test::folderEntries(path(QStringLiteral("cases"))), before);
    }
}

TEST_F(DbGateStateTest, TheListDropsBlankAndLostEntriesAndFollowsMovedFiles) {
    // These two lie in the databases folder under the names that entries 2 and 3 look for
    // elsewhere. Entry 3 asks for old.db and has to find old.bq.
    const QString moved = writeDb(databases() + QStringLiteral("/moved.bq"));
    const QString converted = writeDb(databases() + QStringLiteral("/old.bq"));
    const QString here = writeDb(path(QStringLiteral("here.bq")));
    addEntry(QStringLiteral("1"), QStringLiteral("  "));
    addEntry(QStringLiteral("2"), path(QStringLiteral("elsewhere/moved.bq")));
    addEntry(QStringLiteral("3"), path(QStringLiteral("elsewhere/old.db")));
    addEntry(QStringLiteral("4"), path(QStringLiteral("elsewhere/lost.bq")));
    addEntry(QStringLiteral("5"), QStringLiteral(" ") + here + QStringLiteral("\n"));

    runToEnd(state().loadDbList());
    QStringList paths;
    for (const DbEntry& e : state().entries()) paths << e.id() + QLatin1Char(':') + e.path();
    // Entry 1 is blank and entry 4 is found nowhere, so both go; the rest keep their order. Entry
    // 5 is found despite the blanks around its path, and the path stays as it was stored.
    const QStringList expected{"2:" + moved, "3:" + converted, "5: " + here + "\n"};
    EXPECT_EQ(paths, expected);
    // The cleaned list is saved too, so the next load starts from the repaired paths.
    EXPECT_EQ(LastDbStore(prefs).loadDbList(), state().entries());
    EXPECT_FALSE(state().loadingList());
}

TEST_F(DbGateStateTest, AutoOpenFollowsTheLastPathOrStaysOnTheList) {
    struct Case {
        const char* label;
        QUrl location;
        std::optional<bool> lastOpenOk;
        std::optional<QString> lastPath;
        bool opens;
        std::optional<QString> storedAfter;  // last_db_path afterwards
        std::optional<bool> okAfter;
    };
    const QString moved = writeDb(databases() + QStringLiteral("/moved.bq"));
    const QString convertedOnly = writeDb(databases() + QStringLiteral("/conv.bq"));
    const QString here = writeDb(path(QStringLiteral("here.bq")));
    // An unset open flag does not stop the auto-open; a stored false does. In the pick case the
    // flag is true and the file exists, so the mode alone holds it back. Where nothing opens, an
    // existing path stays exactly as stored, while a file that cannot be found is forgotten.
    const Case cases[] = {
        {"opens the last database", QUrl("/db"), std::nullopt, here, true, normalizePathKey(here), true},
        {"moved into databases", QUrl("/db"), std::nullopt, path(QStringLiteral("old/moved.bq")), true,
         normalizePathKey(moved), true},
        {"X.db gone, X.bq in databases", QUrl("/db"), std::nullopt, path(QStringLiteral("old/conv.db")), true,
         normalizePathKey(convertedOnly), true},
        {"pick mode", QUrl("/db?mode=pick"), true, here, false, here, false},
        {"last open failed", QUrl("/db"), false, here, false, here, false},
        {"no last path", QUrl("/db"), true, std::nullopt, false, std::nullopt, false},
        {"nowhere to be found", QUrl("/db"), true, path(QStringLiteral("lost.bq")), false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The provider outlives the states, so a session left from the case before would look like
        // one opened by this case.
        if (auto s = sessions.value()) waitForTask(s->close());
        sessions.set(nullptr);
        for (const QString& key : prefs.keys()) prefs.remove(key);
        if (c.lastOpenOk) prefs.setBool(QStringLiteral("last_db_open_ok"), *c.lastOpenOk);
        if (c.lastPath) prefs.setString(QStringLiteral("last_db_path"), *c.lastPath);
        location = c.location;
        makeState();
        // A new state is busy from the start and stays so until initGate has decided, also when it
        // opens nothing.
        EXPECT_TRUE(state().busy());

        runToEnd(state().initGate());
        EXPECT_EQ(sessions.value() != nullptr, c.opens);
        EXPECT_FALSE(state().busy());
        EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), c.storedAfter);
        EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), c.okAfter);
        // It runs once in the life of the state.
        if (c.opens) {
            const auto first = sessions.value();
            // Falls back to true, so that a task without a value fails the check and is not taken
            // for a plain refusal.
            EXPECT_FALSE(runToEnd(state().tryAutoOpen()).value.value_or(true));
            EXPECT_EQ(sessions.value(), first);
        }
    }
}

TEST_F(DbGateStateTest, ReorderMovesToTheSlotAndSavesOnlyRealMoves) {
    struct Case {
        int from, to;
        QStringList expected;
        bool saved;
    };
    // `to` is a slot between the entries, counted before the move: with three entries, 3 lies
    // after the last, so 0 to 3 makes a, b, c into b, c, a. Slot 4, entry 3 and entry -1 are out
    // of range and change nothing.
    const Case cases[] = {
        {0, 3, {"b", "c", "a"}, true},   {2, 0, {"c", "a", "b"}, true},  {1, 1, {"a", "b", "c"}, false},
        {-1, 0, {"a", "b", "c"}, false}, {0, 4, {"a", "b", "c"}, false}, {3, 0, {"a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        for (const QString& key : prefs.keys()) prefs.remove(key);
        for (const char* id : {"a", "b", "c"})
            addEntry(QString::fromLatin1(id), writeDb(path(QString::fromLatin1(id) + ".bq")));
        runToEnd(state().loadDbList());
        // With the stored list gone, its presence after the call shows that the reorder itself
        // saved it.
        prefs.remove(QStringLiteral("db_list"));
        state().reorderDbEntries(c.from, c.to);
        QStringList ids;
        for (const DbEntry& e : state().entries()) ids << e.id();
        EXPECT_EQ(ids, c.expected);
        EXPECT_EQ(prefs.contains(QStringLiteral("db_list")), c.saved);
        if (c.saved) {
            EXPECT_EQ(LastDbStore(prefs).loadDbList(), state().entries());
        }
        // The next case writes the same names again, and the CREATE TABLE in writeDb would fail on
        // a file that still has its tables.
        for (const char* id : {"a", "b", "c"}) QFile::remove(path(QString::fromLatin1(id) + ".bq"));
    }
}

TEST_F(DbGateStateTest, SetDbTitleWritesTheTitleAndIgnoresFailures) {
    const QString file = writeDb(path(QStringLiteral("t.bq")), {.extraMeta = {QStringLiteral("db_title=Old")}});
    // The file is not open in the gate here; the title goes straight into it and replaces the old
    // one.
    state().setDbTitle(file, QStringLiteral("New"));
    EXPECT_EQ(scalarText(*openRaw(file), QStringLiteral("SELECT value FROM app_meta WHERE key='db_title'")), "New");
    state().setDbTitle(path(QStringLiteral("missing.bq")), QStringLiteral("X"));
    // SQLite by default creates a file that it is asked to open, so a title for a missing database
    // could leave an empty one behind.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing.bq"))));
}
