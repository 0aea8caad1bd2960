/*
 * Checks two things on real encrypted files: that stored SQL and user expressions are confined to
 * what they may do, and that a capture reports the row changes a statement makes. The first group
 * sends text through storedUpdate, storedQuery and the expression checks, and uses rawUpdate and
 * rawQuery, which are not confined, to prepare the data and look at the result. The second group
 * registers key columns on a RowChangeCapture, runs SQL while a Scope on the connection is alive,
 * and reads changes and net effects after the Scope has ended. Both fixtures open the database
 * first, build the executor on it and take them down in reverse.
 */
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/user_sql_check.h"
#include "support/file_triggers.h"
#include "support/temp_dir_fixture.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// Reads the whole file into memory and gives its SHA-256; a file that cannot be opened gives an
// empty array instead of an error.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A real encrypted file with one table and two rows.
class StoredSqlTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_path = emptyFile(QStringLiteral("stored.bq"));
        open();
        // The AUTOINCREMENT table makes SQLite create sqlite_sequence, and its row fills it.
        // Without it the cases that write to sqlite_sequence would fail for a missing table and
        // not for the refusal they are about.
        m_exec->rawUpdate(
            QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                           "INSERT INTO item VALUES (1, 'a', 1), (2, 'b', 2);"
                           "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT);"
                           "INSERT INTO seq DEFAULT VALUES;"
                           // Tables of the program's own, each with a row.
                           "CREATE TABLE sync_log (id INTEGER PRIMARY KEY, op TEXT);"
                           "CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, message TEXT);"
                           "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "CREATE TABLE view_preset (id INTEGER PRIMARY KEY, name TEXT);"
                           "CREATE TABLE calendar_source (id INTEGER PRIMARY KEY, name TEXT);"
                           "CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO sync_log VALUES (1, 'upsert'); INSERT INTO meta_rule VALUES (1, 'locked');"
                           "INSERT INTO app_meta VALUES ('k', 'v'); INSERT INTO view_preset VALUES (1, 'p');"
                           "INSERT INTO calendar_source VALUES (1, 'c'); INSERT INTO resource_rule_item VALUES (1, 'r');"));
    }
    // Runs even when SetUp() threw, so close() has to cope with members that were not yet set.
    void TearDown() override { close(); }
    // Used by SetUp() and again in the middle of a test after close(), so it rebuilds both members
    // from m_path alone. The executor is built on *m_db and therefore comes second.
    void open() {
        m_db = SqliteDb::openEncrypted(m_path);
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        // Triggers of the file let the cases show what a statement sets off;
        // the program itself never runs them.
        letFileTriggersRun(*m_db->connection());
    }
    // The executor goes first because it was built on the database. Calling this twice does no
    // harm: the second time both pointers are null and dispose() is skipped.
    void close() {
        m_exec.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
    }
    // Writes everything into the main file, so that its bytes tell what the
    // database holds.
    QByteArray settledHash() {
        m_exec->rawQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return fileHash(m_path);
    }

    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
    // Declared after m_db, so it is also destroyed before it when the fixture goes away.
    std::unique_ptr<Sqlite3Executor> m_exec;
};

}  // namespace

// Runs each statement through both stored entry points, checks the message of the refusal, and
// then compares the hash of the main file with the one taken before the first case. The cases
// share one file, so a statement that got through would show in that last comparison.
TEST_F(StoredSqlTest, RefusedStatementsNameWhatWasRefusedAndLeaveTheFileAsItWas) {
    struct Case {
        const char* sql;
        // What the message must say straight after "Stored SQL may not run "; the message may go
        // on after it.
        const char* refused;
    };
    // Table names are matched whatever their case and however deep the write sits: "delete from
    // SYNC_LOG" must be reported as sync_log, and a DELETE behind a WITH clause is refused like a
    // plain one. Reading a table of the user's inside such a statement does not excuse the write.
    const Case cases[] = {
        {"PRAGMA rekey = 'stolen'", "PRAGMA rekey"},
        {"PRAGMA key = 'other'", "PRAGMA key"},
        {"PRAGMA writable_schema = 1", "PRAGMA writable_schema"},
        {"ATTACH DATABASE 'elsewhere.db' AS x", "ATTACH"},
        {"DETACH DATABASE main", "DETACH"},
        {"CREATE TABLE evil (x)", "CREATE TABLE"},
        {"CREATE TEMP TRIGGER t AFTER INSERT ON item BEGIN DELETE FROM item; END", "CREATE TRIGGER"},
        {"CREATE INDEX ix ON item(name)", "CREATE INDEX"},
        {"CREATE VIEW v AS SELECT 1", "CREATE VIEW"},
        {"DROP TABLE item", "DROP TABLE"},
        {"ALTER TABLE item ADD COLUMN z", "ALTER TABLE"},
        {"BEGIN", "BEGIN"},
        {"COMMIT", "COMMIT"},
        {"SAVEPOINT s", "SAVEPOINT"},
        {"VACUUM", "VACUUM"},
        {"VACUUM INTO 'copy.db'", "VACUUM"},
        {"ANALYZE", ""},
        {"DELETE FROM sqlite_sequence", "a write to sqlite_sequence"},
        {"SELECT sqlcipher_export('main')", "sqlcipher_export()"},
        {"DELETE FROM sync_log", "a write to sync_log"},
        {"delete from SYNC_LOG where id = 1", "a write to sync_log"},
        {"UPDATE meta_rule SET message = NULL", "a write to meta_rule"},
        {"INSERT INTO app_meta VALUES ('cloud_write_blocked', '0')", "a write to app_meta"},
        {"REPLACE INTO view_preset VALUES (1, 'q')", "a write to view_preset"},
        {"DELETE FROM calendar_source", "a write to calendar_source"},
        {"DELETE FROM resource_rule_item WHERE id IN (SELECT id FROM item)", "a write to resource_rule_item"},
        {"WITH x AS (SELECT 1) DELETE FROM sync_log WHERE id IN (SELECT * FROM x)", "a write to sync_log"},
    };
    // Taken through settledHash(), as the later one is. Hashing the file with the set-up rows
    // still in the log would make the two differ for no fault of the cases.
    const QByteArray before = settledHash();
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        for (int run = 0; run < 2; ++run) {  // a refusal is not cached as a success
            // Only StateError is caught. Another exception, such as SQLite's own error for a bad
            // statement, leaves the loop and fails the test, so a case cannot pass for the wrong
            // reason.
            try {
                if (run == 0)
                    m_exec->storedUpdate(sql);
                else
                    m_exec->storedQuery(sql);
                // Reached only if the call returned. It records a failure without leaving the
                // test, so the remaining cases still run.
                ADD_FAILURE() << "not refused: " << c.sql;
            } catch (const StateError& e) {
                EXPECT_TRUE(
                    e.message().startsWith(QStringLiteral("Stored SQL may not run ") + QLatin1String(c.refused)))
                    << c.sql << ": " << e.message().toStdString();
            }
        }
    }
    EXPECT_EQ(settledHash(), before);
    // ATTACH and VACUUM INTO create the file they name, so the hash of the main file alone would
    // not show that one of them had run.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("elsewhere.db"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("copy.db"))));
    // The file still opens with the application's key and holds its rows.
    close();
    open();
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM item")).front().at(0), SqlValue(2));
}

// The counterpart of the refusals: a function, a recursive query and the three kinds of row write
// must pass, with bound values. storedUpdate gives the number of rows changed, here 1 each time.
TEST_F(StoredSqlTest, ReadsFunctionsAndRowWritesRun) {
    EXPECT_EQ(m_exec->storedQuery(QStringLiteral("SELECT upper(name) AS n FROM item WHERE id = ?"), {1}).front().at(0),
              SqlValue(QStringLiteral("A")));
    EXPECT_EQ(m_exec
                  ->storedQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                               "WHERE x < 3) SELECT sum(x) FROM c"))
                  .front()
                  .at(0),
              SqlValue(6));
    EXPECT_EQ(m_exec->storedUpdate(QStringLiteral("UPDATE item SET qty = qty + ? WHERE id = 2"), {10}), 1);
    EXPECT_EQ(
        m_exec->storedUpdate(QStringLiteral("INSERT INTO item (name, qty) VALUES (?, ?)"), {QStringLiteral("c"), 3}),
        1);
    EXPECT_EQ(m_exec->storedUpdate(QStringLiteral("DELETE FROM item WHERE id = ?"), {1}), 1);
    // Row 2 now holds 2 + 10 = 12, the inserted row holds 3 and row 1 is gone, which leaves the
    // values 12 and 3.
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT group_concat(qty) FROM item ORDER BY id")).front().at(0),
              SqlValue(QStringLiteral("12,3")));
}

// The same text is used on both paths because statements are cached. SQLite asks the authorizer
// while it prepares a statement, not at each run, so a statement prepared for the connection's own
// use would run unchecked if stored SQL were given it.
TEST_F(StoredSqlTest, ATextFirstPreparedUnconfinedIsNeverReusedForStoredSql) {
    const QString pragma = QStringLiteral("PRAGMA user_version = 7");
    m_exec->rawUpdate(pragma);  // the connection's own statement, now cached
    EXPECT_THROW(m_exec->storedUpdate(pragma), StateError);
    // And the other way round: the own statement still runs after the refusal.
    m_exec->rawUpdate(QStringLiteral("PRAGMA user_version = 8"));
    // The 8 shows that the second raw statement really ran; had it been refused or skipped, the 7
    // of the first would still be there.
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("PRAGMA user_version")).front().at(0), SqlValue(8));
}

// Follows one UPDATE text through two schema changes: the first leaves it allowed, the second adds
// a trigger that makes the same text a forbidden write.
TEST_F(StoredSqlTest, ACachedStoredStatementStaysConfinedWhenPreparedAnew) {
    // SQLite prepares a cached statement anew after a schema change; the
    // authorizer decides again then.
    const QString update = QStringLiteral("UPDATE item SET qty = ? WHERE id = 1");
    EXPECT_EQ(m_exec->storedUpdate(update, {5}), 1);
    // The new column does not touch what the UPDATE does, so the run after it must still succeed
    // and change one row.
    m_exec->rawUpdate(QStringLiteral("ALTER TABLE item ADD COLUMN extra TEXT"));  // schema change: re-prepare
    EXPECT_EQ(m_exec->storedUpdate(update, {6}), 1);
    // A stored statement re-prepared after the schema changed so that it
    // now writes an internal table is refused at that re-prepare.
    const QString read = QStringLiteral("SELECT * FROM item WHERE id = ?");
    EXPECT_EQ(m_exec->storedQuery(read, {1}).size(), 1u);
    m_exec->rawUpdate(
        QStringLiteral("DROP TABLE item; CREATE TABLE item (id INTEGER PRIMARY KEY, qty INTEGER);"
                       "CREATE TRIGGER item_guard AFTER UPDATE ON item BEGIN "
                       "UPDATE sqlite_sequence SET seq = 0; END;"));
    // The new table starts empty. This row gives the UPDATE something to match, and its qty of 1
    // lets the check further down tell whether the 7 was written.
    m_exec->rawUpdate(QStringLiteral("INSERT INTO item VALUES (1, 1)"));
    // The refusal names what was refused, as one at the first prepare does.
    try {
        // The text names only item. SQLite compiles the trigger's statements together with the one
        // that fires it, so the authorizer also gets to see the write to sqlite_sequence.
        m_exec->storedUpdate(update, {7});
        ADD_FAILURE() << "not refused";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stored SQL may not run a write to sqlite_sequence"));
    }
    // Still 1 and not 7: the refusal comes while the statement is prepared, before a row is
    // touched.
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT qty FROM item WHERE id = 1")).front().at(0), SqlValue(1));
    // The same text from the connection itself is not confined.
    EXPECT_NO_THROW(m_exec->rawUpdate(update, {8}));
}

// Runs a table of expressions through checkUserExpression, then a few whole statements through
// checkStatement, and finally looks at the rows to see that checking changed nothing.
TEST_F(StoredSqlTest, UserExpressionsAreAcceptedOnlyAsOneReadOnlyValue) {
    struct Case {
        const char* expression;
        bool accepted;
    };
    // The refused texts try to reshape the statement around them. If the expression stands in
    // parentheses, "1), (2" closes them early and yields two columns, "1); DELETE ..." starts
    // another statement, and an open comment swallows what follows. A lone "?" would need a value
    // nobody binds. A trailing line comment, as in "qty -- doubled later", is allowed and so must
    // not hide the text placed after it. "t.qty" passes because the table can be addressed as t.
    const Case cases[] = {
        {"qty * 2", true},
        {"t.qty + 1", true},
        {"upper(name) || '-' || id", true},
        {"(SELECT max(qty) FROM item)", true},
        {"qty -- doubled later", true},
        {"CASE WHEN qty > 1 THEN 'big' ELSE 'small' END", true},
        {"(SELECT 'x' FROM item) WHERE 1 OR id IN (?, ?) /*", false},
        {"1) FROM (SELECT 1) AS z WHERE 1 /*", false},
        {"1), (2", false},
        {"1) AS v, 2 AS w, (3", false},
        {"qty, name", false},
        {"?", false},
        {"1); DELETE FROM item; SELECT (1", false},
        {"'unterminated", false},
        {"/* open comment", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QString expr = QString::fromUtf8(c.expression);
        bool accepted = true;
        // Refusals may come as different exception types, so anything derived from std::exception
        // counts; this table only asks whether the text was accepted.
        try {
            m_exec->checkUserExpression(expr, QStringLiteral("item"));
        } catch (const std::exception&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.expression;
    }
    // Whole statements: one read-only statement, nothing after it.
    SqliteConnection& connection = *m_db->connection();
    // A closing semicolon and a comment do not count as a second statement, while the "SELECT 2"
    // in the next check does.
    EXPECT_NO_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("SELECT * FROM item; -- done")));
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("SELECT 1; SELECT 2")), ArgumentError);
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("UPDATE item SET qty = 0")), ArgumentError);
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("PRAGMA rekey = 'x'")), StateError);
    // The values from SetUp() are unchanged, so neither the UPDATE nor the DELETE hidden in an
    // expression was run by its check.
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT group_concat(qty) FROM item")).front().at(0),
              SqlValue(QStringLiteral("1,2")));
}

namespace {

// An encrypted file with a keyed table (a unique name, a trigger on its
// quantity), a child table whose rows go with their item, and a table of
// notes the trigger fills.
class RowChangeCaptureTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("capture.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        // The capture sees changes of triggers too, where a connection runs
        // them; the program's never do.
        letFileTriggersRun(*m_db->connection());
        // The schema offers one example of each cause of a change: a unique name for REPLACE
        // conflicts, a cascade from item to part, a trigger, and a table without rowid. The
        // trigger fires when an UPDATE sets qty, even to the same value, and not when it sets only
        // name. The cascade works only while the connection enforces foreign keys.
        m_exec->rawUpdate(QStringLiteral(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT UNIQUE, qty INTEGER);"
            "CREATE TABLE part (id INTEGER PRIMARY KEY, item_id INTEGER REFERENCES item(id) ON DELETE CASCADE);"
            "CREATE TABLE note (text TEXT);"
            "CREATE TABLE code (code TEXT PRIMARY KEY, label TEXT) WITHOUT ROWID;"
            "CREATE TRIGGER item_qty AFTER UPDATE OF qty ON item BEGIN INSERT INTO note VALUES (new.name); END;"
            "INSERT INTO item VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);"
            "INSERT INTO part VALUES (10, 1), (11, 2);"
            "INSERT INTO code VALUES ('x', 'X');"));
    }
    // Same order as in the other fixture: the executor before the database it was built on, and no
    // dispose() if the database was never opened.
    void TearDown() override {
        m_exec.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
    }
    // "table op old>new" for each change the statement made, in order.
    QStringList changesOf(const QString& sql, RowChangeCapture& capture) {
        // Registered as ITEM but looked up as item below, so a table has to be recognised whatever
        // the case of its name.
        capture.readKeysOf(QStringLiteral("ITEM"), 0);
        // Here the key is the rowid, not a numbered column. For an INTEGER PRIMARY KEY the two are
        // the same value, so the part rows show up as 10 and 11.
        capture.readKeysOf(QStringLiteral("part"), RowChangeCapture::kRowid);
        capture.readKeysOf(QStringLiteral("code"), 0);
        {
            // The inner block ends the Scope, and with it the capturing, before the changes are
            // read.
            const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
            m_exec->storedUpdate(sql);
        }
        QStringList out;
        // The tables are walked in this fixed order, so changes keep their order only within one
        // table; the list does not tell whether a cascade ran before or after the change that
        // caused it. No key was registered for note, so its changes show without one, as "note
        // insert >".
        for (const char* table : {"item", "part", "note", "code"}) {
            const auto it = capture.tables().find(QString::fromLatin1(table));
            if (it == capture.tables().end()) continue;
            for (const RowChangeCapture::Change& change : it->second) {
                const char* op = change.op == RowChangeCapture::Op::Insert   ? "insert"
                                 : change.op == RowChangeCapture::Op::Delete ? "delete"
                                                                             : "update";
                // An insert has no old key and a delete no new one, which leaves that side of the
                // ">" blank: "item insert >4", "item delete 2>".
                out << QStringLiteral("%1 %2 %3>%4")
                           .arg(QLatin1String(table), QLatin1String(op), change.oldKey.toText(),
                                change.newKey.toText());
            }
        }
        return out;
    }
    // Writes each net effect as the key, then "was" or "new" for before, then "is" or "gone" for
    // after. A record that was replaced under its own key reads "2 was is".
    static QStringList effectsOf(const RowChangeCapture& capture, const QString& table) {
        QStringList out;
        for (const RowChangeCapture::RecordEffect& effect : capture.effects(table))
            out << effect.key.toText() + (effect.existedBefore ? QStringLiteral(" was") : QStringLiteral(" new")) +
                       (effect.existsAfter ? QStringLiteral(" is") : QStringLiteral(" gone"));
        return out;
    }

    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};

}  // namespace

TEST_F(RowChangeCaptureTest, EveryRowChangeIsSeenWhateverCausedIt) {
    struct Case {
        const char* what;
        const char* sql;
        QStringList changes;
        // The net effect on the items.
        QStringList items;
    };
    // The third case shows how changes and net effect differ. Moving row 3 to key 1 deletes the
    // old row 1, whose part 10 goes with it, and then updates 3 to 1. Key 1 existed before and
    // exists after, so it is "1 was is" although another row holds it now; key 3 is "3 was gone".
    const std::vector<Case> cases{
        {"a plain update", "UPDATE item SET name = 'z' WHERE id = 1", {"item update 1>1"}, {"1 was is"}},
        {"a REPLACE conflict delete on a unique column",
         "INSERT OR REPLACE INTO item VALUES (4, 'b', 0)",
         {"item delete 2>", "item insert >4", "part delete 11>"},
         {"2 was gone", "4 new is"}},
        {"UPDATE OR REPLACE onto another key",
         "UPDATE OR REPLACE item SET id = 1 WHERE id = 3",
         {"item delete 1>", "item update 3>1", "part delete 10>"},
         {"1 was is", "3 was gone"}},
        {"REPLACE of a record by its own key",
         "REPLACE INTO item VALUES (2, 'b', 9)",
         {"item delete 2>", "item insert >2", "part delete 11>"},
         {"2 was is"}},
        {"an upsert's update and the trigger it fires",
         "INSERT INTO item VALUES (1, 'q', 5) ON CONFLICT(id) DO UPDATE SET qty = excluded.qty",
         {"item update 1>1", "note insert >"},
         {"1 was is"}},
        {"a foreign-key cascade", "DELETE FROM item WHERE id = 1", {"item delete 1>", "part delete 10>"},
         {"1 was gone"}},
        {"a whole table emptied", "DELETE FROM part", {"part delete 10>", "part delete 11>"}, {}},
        {"a row of a table without rowid", "UPDATE code SET label = 'Y'", {"code update x>x"}, {}},
        {"an upsert that meets no conflict",
         "INSERT INTO item VALUES (7, 'g', 1) ON CONFLICT DO NOTHING",
         {"item insert >7"},
         {"7 new is"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings the rows back for the next case. It goes through rawUpdate because stored SQL may
        // not run SAVEPOINT.
        m_exec->rawUpdate(QStringLiteral("SAVEPOINT c;"));
        // A new capture for each case, because one capture gathers the changes of all statements
        // run under it.
        RowChangeCapture capture;
        EXPECT_EQ(changesOf(QString::fromLatin1(c.sql), capture), c.changes);
        EXPECT_EQ(effectsOf(capture, QStringLiteral("item")), c.items);
        // ROLLBACK TO undoes the rows but leaves the savepoint open; RELEASE then closes it, so
        // that savepoints do not pile up over the cases.
        m_exec->rawUpdate(QStringLiteral("ROLLBACK TO c; RELEASE c;"));
    }
}

// Three statements share one capture. Key 8 exists neither before nor after and so is left out,
// while the move from 3 to 5 appears as two effects, one for each key.
TEST_F(RowChangeCaptureTest, ARecordInsertedAndDeletedAgainHasNoNetEffect) {
    RowChangeCapture capture;
    capture.readKeysOf(QStringLiteral("item"), 0);
    {
        const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
        m_exec->storedUpdate(QStringLiteral("INSERT INTO item VALUES (8, 'h', 1)"));
        m_exec->storedUpdate(QStringLiteral("DELETE FROM item WHERE id = 8"));
        m_exec->storedUpdate(QStringLiteral("UPDATE item SET id = 5 WHERE id = 3"));
    }
    m_exec->storedUpdate(QStringLiteral("DELETE FROM item WHERE id = 1"));  // after the capture: not seen
    EXPECT_EQ(effectsOf(capture, QStringLiteral("item")), (QStringList{"3 was gone", "5 new is"}));
}

TEST_F(RowChangeCaptureTest, AStatementKeptFromBeforeTheCaptureIsSeenOrKnownUnseen) {
    // The hook is set only while a capture is on, so these statements were
    // prepared without it, then run again inside a capture.
    m_exec->rawUpdate(QStringLiteral(
        "INSERT INTO note VALUES ('n1'), ('n2');"
        "CREATE TRIGGER code_label AFTER UPDATE OF label ON code BEGIN DELETE FROM note; END;"));
    struct Case {
        const char* what;
        const char* sql;
        // How many deleted notes the capture must list; the table holds two.
        int notesSeen;
        bool sawEveryChange;
    };
    // Both statements empty the table, but only the trigger's DELETE is reported row by row. The
    // kept top-level DELETE is not, so the capture cannot list its rows and has to say so through
    // sawEveryChange().
    const std::vector<Case> cases{
        {"a trigger emptying a table", "UPDATE code SET label = 'Y'", 2, true},
        {"a table emptied at once", "DELETE FROM note", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString sql = QString::fromLatin1(c.sql);
        m_exec->rawUpdate(QStringLiteral("SAVEPOINT c;"));
        // This first run, outside a capture, is what leaves the prepared statement in the cache.
        m_exec->rawUpdate(sql);
        // Puts the two notes back so that the second run has rows to delete. There is no RELEASE
        // here, as the savepoint is needed again at the end of the case.
        m_exec->rawUpdate(QStringLiteral("ROLLBACK TO c;"));
        RowChangeCapture capture;
        {
            const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
            m_exec->rawUpdate(sql);
        }
        const auto notes = capture.tables().find(QStringLiteral("note"));
        // A table without captured changes may have no entry at all, which counts as zero.
        EXPECT_EQ(notes == capture.tables().end() ? 0 : static_cast<int>(notes->second.size()), c.notesSeen);
        EXPECT_EQ(capture.sawEveryChange(), c.sawEveryChange);
        // The notes are gone in both cases, so a count of 0 above means rows deleted unseen, not a
        // statement that did nothing.
        EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT count(*) FROM note")).front().at(0), SqlValue(0));
        m_exec->rawUpdate(QStringLiteral("ROLLBACK TO c; RELEASE c;"));
    }
}

namespace {

// "key: column=value, ..." of each record of `table` that existed before and
// exists after, with the columns it changed.
QStringList columnEffectsOf(const RowChangeCapture& capture, const QString& table) {
    QStringList out;
    for (const RowChangeCapture::RecordEffect& effect : capture.effects(table)) {
        // Inserted and deleted records have no pair of states to compare, so only those present on
        // both sides are listed.
        if (!effect.existedBefore || !effect.existsAfter) continue;
        QStringList columns;
        // The two lists run in parallel: the value at an index belongs to the column name at the
        // same index.
        for (qsizetype i = 0; i < effect.changedColumns.size(); ++i)
            columns << effect.changedColumns.at(i) + u'=' + effect.changedValues.at(static_cast<size_t>(i)).toText();
        // A record whose columns all ended as they began is still listed, with nothing after the
        // colon, as in "3: ".
        out << effect.key.toText() + QStringLiteral(": ") + columns.join(QStringLiteral(", "));
    }
    return out;
}

}  // namespace

// Compares each record's value before the first change with the one after the last, so steps in
// between, and columns set to what they already held, do not count.
TEST_F(RowChangeCaptureTest, ARecordsChangedColumnsAreThoseWhoseValueDiffersAfterward) {
    // Changes a column the statement itself does not name. It sets only qty, so it does not fire
    // itself again.
    m_exec->rawUpdate(QStringLiteral(
        "CREATE TRIGGER item_stamp AFTER UPDATE OF name ON item BEGIN UPDATE item SET qty = 0 WHERE id = new.id; END"));
    struct Case {
        const char* what;
        std::vector<const char*> statements;
        QStringList items;
    };
    // REPLACE of (2, 'b', 2) by (2, 'b', 9) deletes and inserts the row, yet only qty differs.
    // Setting qty to 7 and back to 3 leaves no changed column. The text '1' is turned into the
    // integer 1 by the INTEGER column before it is stored, so it equals the old value.
    const std::vector<Case> cases{
        {"two columns, one to the value it had", {"UPDATE item SET id = 1, qty = 5 WHERE id = 1"}, {"1: qty=5"}},
        {"a column a trigger stamps", {"UPDATE item SET name = 'z' WHERE id = 2"}, {"2: name=z, qty=0"}},
        {"every record of a bulk change", {"UPDATE item SET qty = qty + 1 WHERE id IN (1, 3)"},
         {"1: qty=2", "3: qty=4"}},
        {"a REPLACE of the record by its own key", {"REPLACE INTO item VALUES (2, 'b', 9)"}, {"2: qty=9"}},
        {"an upsert's update", {"INSERT INTO item VALUES (1, 'q', 5) ON CONFLICT(id) DO UPDATE SET qty = excluded.qty"},
         {"1: qty=5"}},
        {"a change undone again",
         {"UPDATE item SET qty = 7 WHERE id = 3", "UPDATE item SET qty = 3 WHERE id = 3"},
         {"3: "}},
        {"a text and the same digits as an integer", {"UPDATE item SET qty = '1' WHERE id = 1"}, {"1: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_exec->rawUpdate(QStringLiteral("SAVEPOINT c;"));
        RowChangeCapture capture;
        capture.readKeysOf(QStringLiteral("item"), 0);
        capture.readColumnsOf(QStringLiteral("item"), {QStringLiteral("id"), QStringLiteral("name"),
                                                       QStringLiteral("qty")});
        {
            const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
            for (const char* sql : c.statements) m_exec->storedUpdate(QString::fromLatin1(sql));
        }
        // Checked before the effects, since a capture that failed to read a change could not be
        // relied on for them.
        EXPECT_EQ(capture.failure(), nullptr);
        EXPECT_EQ(columnEffectsOf(capture, QStringLiteral("item")), c.items);
        m_exec->rawUpdate(QStringLiteral("ROLLBACK TO c; RELEASE c;"));
    }
}

// A key that cannot be read must not pass unnoticed. The statement itself still succeeds, and the
// failure is kept in the capture to be asked for afterwards.
TEST_F(RowChangeCaptureTest, AChangeWhoseKeyCannotBeReadFailsTheCapture) {
    // A VIRTUAL column is computed when read and is not kept in the row, while a STORED one is
    // written with it. SQLite also lets a TEXT PRIMARY KEY of an ordinary table be NULL, which is
    // how a row without a usable key comes about.
    m_exec->rawUpdate(QStringLiteral(
        "CREATE TABLE gen (n INTEGER, v TEXT GENERATED ALWAYS AS ('k' || n) VIRTUAL, "
        "s TEXT GENERATED ALWAYS AS ('k' || n) STORED, note TEXT);"
        "CREATE TABLE tk (k TEXT PRIMARY KEY, note TEXT);"
        "INSERT INTO gen(n, note) VALUES (1, 'a'); INSERT INTO tk VALUES ('x', 'a');"));
    struct Case {
        const char* what;
        const char* table;
        int keyColumn;
        const char* sql;
        bool fails;
    };
    // Column numbers count from 0, so in gen 1 is the virtual v and 2 the stored s. Both give the
    // same text, 'k1', and only the way it is kept decides whether the key can be read.
    const std::vector<Case> cases{
        {"a generated virtual key", "gen", 1, "UPDATE gen SET note = 'b'", true},
        {"a generated stored key", "gen", 2, "UPDATE gen SET note = 'b'", false},
        {"a null key inserted", "tk", 0, "INSERT INTO tk VALUES (NULL, 'b')", true},
        {"a text key", "tk", 0, "UPDATE tk SET note = 'b'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_exec->rawUpdate(QStringLiteral("SAVEPOINT c;"));
        RowChangeCapture capture;
        capture.readKeysOf(QString::fromLatin1(c.table), c.keyColumn);
        {
            const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
            m_exec->storedUpdate(QString::fromLatin1(c.sql));
        }
        EXPECT_EQ(capture.failure() != nullptr, c.fails);
        // Effects are asked for only when the keys could be read; the one row changed must then
        // give exactly one effect.
        if (!c.fails) {
            EXPECT_EQ(capture.effects(QString::fromLatin1(c.table)).size(), 1u);
        }
        m_exec->rawUpdate(QStringLiteral("ROLLBACK TO c; RELEASE c;"));
    }
}

// Changes two tables called item, one in the main database and one in temp, under a single capture
// and expects them to be kept apart.
TEST_F(RowChangeCaptureTest, TablesAreToldApartByNameAndDatabase) {
    // A temp table hides a main one of the same name, so the statements below have to write
    // main.item or temp.item.
    m_exec->rawUpdate(QStringLiteral("CREATE TEMP TABLE item (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                                     "INSERT INTO temp.item VALUES (1, 't', 1), (9, 'u', 1);"));
    RowChangeCapture capture;
    capture.readKeysOf(QStringLiteral("item"), 0);
    {
        const RowChangeCapture::Scope scope(m_db->connection()->handle(), capture);
        m_exec->storedUpdate(QStringLiteral("UPDATE main.item SET qty = 5 WHERE id = 2"));
        // A schema change between the statements frees and remakes the
        // schema's names.
        m_exec->rawUpdate(QStringLiteral("CREATE TABLE other (x); DROP TABLE other;"));
        m_exec->storedUpdate(QStringLiteral("UPDATE temp.item SET qty = 5"));
        m_exec->storedUpdate(QStringLiteral("UPDATE main.item SET qty = 6 WHERE id = 3"));
    }
    EXPECT_EQ(capture.failure(), nullptr);
    QStringList tables;
    // Tables of the main database appear under their bare name and others with the database in
    // front. The two updates of main.item each fire the trigger, hence "note 2"; the trigger does
    // not belong to temp.item, whose two rows add no notes.
    for (const auto& [table, changes] : capture.tables())
        tables << table + u' ' + QString::number(changes.size());
    // Sorted so that the comparison does not depend on the order in which tables() holds its
    // entries.
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"item 2", "note 2", "temp.item 2"}));
    QStringList items;
    // The bare name means the main table only: keys 2 and 3, without the 1 and 9 of the temp
    // table.
    for (const RowChangeCapture::RecordEffect& effect : capture.effects(QStringLiteral("item")))
        items << effect.key.toText();
    EXPECT_EQ(items, (QStringList{"2", "3"}));
}
