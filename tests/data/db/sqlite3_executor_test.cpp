/*
 * Tests the raw SQL calls against a real SQLite connection: how arguments are bound and values
 * read back, what rows look like, and what the write calls return. A write without arguments may
 * hold a whole script, while a write with arguments must be one statement with as many values as
 * placeholders. A query runs its first statement. Errors from SQLite arrive as SqliteException
 * with message and extended code, wrong use as ArgumentError. The last test covers equal SQL texts
 * run again across schema changes.
 */
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using Sqlite3ExecutorTest = EncryptedDbTest;

TEST_F(Sqlite3ExecutorTest, BindsAndReadsEveryValueKind) {
    // The column has no declared type, so SQLite converts nothing on storing and typeof() shows
    // what was bound.
    exec().rawUpdate(QStringLiteral("CREATE TABLE v(x);"));
    // SQLite has no boolean type, so true and false come back as the integers 1 and 0. The type
    // name is compared as well, because it tells an empty text or blob from null. Values with a
    // zero byte are built with an explicit length, so that "a\0b" is three characters and not one.
    const struct {
        const char* name;
        SqlValue bound;
        SqlValue read;
        const char* sqlType;
    } cases[] = {
        {"null", SqlValue(), SqlValue(), "null"},
        {"int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), "integer"},
        {"int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min(), "integer"},
        {"true", true, qint64(1), "integer"},
        {"false", false, qint64(0), "integer"},
        {"real", 3.25, 3.25, "real"},
        {"negative real", -1e-300, -1e-300, "real"},
        {"text", QStringLiteral("Привет, \"мир\" 'x'"), QStringLiteral("Привет, \"мир\" 'x'"), "text"},
        {"empty text", QString(""), QString(""), "text"},
        {"text with NUL", QString::fromUtf8("a\0b", 3), QString::fromUtf8("a\0b", 3), "text"},
        {"blob", QByteArray("\x00\x01\xff", 3), QByteArray("\x00\x01\xff", 3), "blob"},
        {"empty blob", QByteArray(""), QByteArray(""), "blob"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the query finds just the row bound in this case.
        exec().rawDelete(QStringLiteral("DELETE FROM v"), {});
        exec().rawInsert(QStringLiteral("INSERT INTO v(x) VALUES(?)"), {c.bound});
        const SqlRows rows = exec().rawQuery(QStringLiteral("SELECT x, typeof(x) AS t FROM v"));
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].value(QStringLiteral("x")), c.read) << c.name;
        EXPECT_EQ(rows[0].value(QStringLiteral("t")).toText(), QString::fromLatin1(c.sqlType)) << c.name;
    }
}

TEST_F(Sqlite3ExecutorTest, RowsAreOrderedMapsWhereTheLastDuplicateColumnWins) {
    // In the first row id is 1 and then 2, in the second 3 and then 4, so 2 and 4 are the values
    // kept. The repeated id keeps its first place, which gives the keys id, name.
    const SqlRows rows =
        exec().rawQuery(QStringLiteral("SELECT 1 AS id, 'a' AS name, 2 AS id UNION ALL SELECT 3, 'b', 4"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(rows[0].value(QStringLiteral("id")), SqlValue(2));
    EXPECT_EQ(rows[1].value(QStringLiteral("id")), SqlValue(4));
    EXPECT_EQ(rows[1].value(QStringLiteral("name")), SqlValue("b"));
    // A column that is not in the result reads as null instead of failing.
    EXPECT_TRUE(rows[0].value(QStringLiteral("missing")).isNull());
    // Rows of one result share one column header.
    EXPECT_EQ(rows[0].columns().get(), rows[1].columns().get());
}

TEST_F(Sqlite3ExecutorTest, EmptyArgumentsRunTheWholeScript) {
    // What follows the last semicolon is a comment without a statement, which must not count as an
    // error.
    exec().rawUpdate(QStringLiteral("CREATE TABLE a(x); CREATE TABLE b(y);\n-- done\n"));
    const SqlRows tables =
        exec().rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    // Two tables prove that the second statement ran as well; sorted by name, index 1 is b.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].value(QStringLiteral("name")).toText(), QStringLiteral("b"));
}

TEST_F(Sqlite3ExecutorTest, ArgumentsAllowExactlyOneStatement) {
    // The check has to come before the first statement runs, since that CREATE TABLE would
    // otherwise leave a table behind.
    EXPECT_THROW(exec().rawUpdate(QStringLiteral("CREATE TABLE a(x DEFAULT 1); CREATE TABLE b(y);"), {1}),
                 ArgumentError);
    EXPECT_THROW(exec().rawInsert(QStringLiteral("CREATE TABLE a(x); INSERT INTO a VALUES(?)"), {1}), ArgumentError);
    // Nothing of the refused text ran.
    EXPECT_TRUE(exec().rawQuery(QStringLiteral("SELECT name FROM sqlite_master")).empty());
    // Trailing blanks and comments are not a second statement.
    exec().rawUpdate(QStringLiteral("CREATE TABLE c(x);"));
    // The result is the row id, 1 for the first row of c, and not the bound 5.
    EXPECT_EQ(exec().rawInsert(QStringLiteral("INSERT INTO c VALUES(?);  -- note\n"), {5}), 1);
}

TEST_F(Sqlite3ExecutorTest, ArgumentCountMustMatchPlaceholders) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a, b);"));
    // The statements below have two placeholders, so one value is too few and three are too many.
    const struct {
        const char* name;
        SqlArgs args;
    } cases[] = {
        {"too few", {1}},
        {"too many", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(exec().rawInsert(QStringLiteral("INSERT INTO t VALUES(?, ?)"), c.args), ArgumentError) << c.name;
        EXPECT_THROW(exec().rawQuery(QStringLiteral("SELECT * FROM t WHERE a = ? AND b = ?"), c.args), ArgumentError)
            << c.name;
    }
    // A call without arguments is checked too: one placeholder, no value.
    EXPECT_THROW(exec().rawQuery(QStringLiteral("SELECT ?")), ArgumentError);
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM t")).asInteger(), 0);
}

// rawInsert returns the last inserted row id, and rawUpdate and rawDelete the number of changed
// rows. Both numbers belong to the connection and not to the statement, so a statement that does
// not touch them reports the value left by an earlier one.
TEST_F(Sqlite3ExecutorTest, WriteResultsFollowTheConnection) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v);"));
    // A fresh connection has inserted nothing.
    EXPECT_EQ(exec().rawInsert(QStringLiteral("UPDATE t SET v = 1"), {}), 0);
    EXPECT_EQ(exec().rawInsert(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?)"), {7, QStringLiteral("a")}), 7);
    // No id is given, so SQLite takes the largest one plus one: 7 + 1 = 8.
    EXPECT_EQ(exec().rawInsert(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("b")}), 8);
    // An insert that inserts nothing leaves the previous row id.
    EXPECT_EQ(exec().rawInsert(QStringLiteral("INSERT INTO t(v) SELECT v FROM t WHERE 0"), {}), 8);
    EXPECT_EQ(exec().rawUpdate(QStringLiteral("UPDATE t SET v = ?"), {QStringLiteral("z")}), 2);
    // BEGIN changes nothing itself and reports the count of the last change.
    EXPECT_EQ(exec().rawUpdate(QStringLiteral("BEGIN;")), 2);
    EXPECT_EQ(exec().rawDelete(QStringLiteral("DELETE FROM t WHERE id = ?"), {7}), 1);
    // Brings row 7 back, so two rows are counted again.
    exec().rawUpdate(QStringLiteral("ROLLBACK;"));
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM t")).asInteger(), 2);
    // The ids are 7 and 8, so nothing matches; the result is 0 and not the 1 of the delete before.
    EXPECT_EQ(exec().rawDelete(QStringLiteral("DELETE FROM t WHERE id > ?"), {100}), 0);
}

TEST_F(Sqlite3ExecutorTest, QueryRunsTheFirstStatementOnly) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(x);"));
    // The INSERT behind the first semicolon is ignored without an error, and the count below shows
    // that it did not run.
    const SqlRows rows = exec().rawQuery(QStringLiteral("SELECT 1 AS a; INSERT INTO t VALUES(1);"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("a")), SqlValue(1));
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM t")).asInteger(), 0);
}

TEST_F(Sqlite3ExecutorTest, ErrorsCarrySqliteMessageAndExtendedCode) {
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child(id INTEGER PRIMARY KEY, pid INTEGER REFERENCES parent(id));"));
    try {
        // Parent 99 does not exist. The extended code 787 is SQLite's constraint code 19 plus 3 *
        // 256 for the foreign key kind; 19 alone would not tell which constraint failed.
        exec().rawInsert(QStringLiteral("INSERT INTO child(pid) VALUES(?)"), {99});
        FAIL() << "foreign key not enforced";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FOREIGN KEY constraint failed"))) << e.what();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" (code 787)"))) << e.what();
        EXPECT_EQ(e.extendedCode(), 787);
    }
    try {
        // Fails while the statement is compiled, before a row is read.
        exec().rawQuery(QStringLiteral("SELECT nope FROM parent"));
        FAIL() << "bad column accepted";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such column: nope"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("(code 1)"))) << e.what();
    }
}

// The same two texts are run again after an added column, and the insert also after a drop and a
// new table. A statement kept from an earlier run must take up the new columns and must not keep
// the table locked. The failing query binds 1, so abs() gets -9223372036854775808, which has no
// positive 64-bit counterpart, and SQLite reports an overflow.
TEST_F(Sqlite3ExecutorTest, ReusedStatementsFollowSchemaChangesAndHoldNoLocks) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a);"));
    const QString insert = QStringLiteral("INSERT INTO t(a) VALUES(?)");
    const QString select = QStringLiteral("SELECT * FROM t WHERE a >= ?");
    exec().rawInsert(insert, {1});
    EXPECT_EQ(exec().rawQuery(select, {0}).front().keys(), QStringList{QStringLiteral("a")});

    exec().rawUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN b DEFAULT 'x';"));
    exec().rawInsert(insert, {2});
    const SqlRows rows = exec().rawQuery(select, {0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The insert names column a alone, so the row with a = 2 gets the default x for b.
    EXPECT_EQ(rows[1].value(QStringLiteral("b")), SqlValue("x"));

    // A statement that failed midway is reset too: the table can be dropped.
    EXPECT_THROW(exec().rawQuery(QStringLiteral("SELECT a / 0, abs(-9223372036854775807 - ?) FROM t"), {1}),
                 SqliteException);
    exec().rawUpdate(QStringLiteral("DROP TABLE t;"));
    // The table is gone, so the insert must fail here and work again, with row id 1, once a new t
    // exists.
    EXPECT_THROW(exec().rawInsert(insert, {3}), SqliteException);
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a);"));
    EXPECT_EQ(exec().rawInsert(insert, {3}), 1);
}
