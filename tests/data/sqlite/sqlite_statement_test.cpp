/*
 * Exercises prepared statements on an encrypted test database, at two levels. Two tests drive a
 * statement object directly through bind, step, column and reset, checking which text a run sees
 * and when binding is refused. The other two go through the executor with the same SQL text again
 * and again, checking that a failed run does not spoil the next one and that the shared column
 * header follows schema changes.
 */
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_statement.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

class SqliteStatementTest : public EncryptedDbTest {
protected:
    sqlite3* handle() { return db().connection()->handle(); }
};

TEST_F(SqliteStatementTest, TextBuffersCarryEachRunsOwnValue) {
    // One statement run again and again: every run must see exactly its own
    // texts, whether the buffer grows, shrinks, empties or takes non-ASCII.
    SqliteStatement stmt(handle(), "SELECT ?, ?, typeof(?2)");
    const QString longText(3000, QLatin1Char('x'));
    // Larger than a statement keeps between runs.
    const QString hugeText(SqliteStatement::kKeptTextCapacity + 10, QLatin1Char('y'));
    // Neighbours differ strongly in size, because a value is bound first in slot one and then, a
    // run later, in slot two. In the third run slot one shrinks from hugeText to "ab" while slot
    // two grows from longText to hugeText. The text with an embedded NUL is given its length of 3,
    // as it would otherwise end after "a".
    const QString values[] = {
        longText,
        hugeText,
        QStringLiteral("ab"),
        QString(""),
        QStringLiteral("Grüße, 😀 \"q\""),
        QStringLiteral("plain after wide"),
        QString::fromUtf8("a\0b", 3),
        longText + QStringLiteral("ß"),
        QStringLiteral("z"),
        hugeText + QStringLiteral("é"),
        QStringLiteral("end"),
    };
    QString previous = QStringLiteral("start");
    for (const QString& value : values) {
        stmt.bindAll({value, previous});
        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(stmt.column(0), SqlValue(value)) << value.left(20).toStdString();
        EXPECT_EQ(stmt.column(1), SqlValue(previous)) << value.left(20).toStdString();
        // typeof(?2) reads the second parameter again, so two bound values fill three columns. An
        // empty text must still be reported as text, not as null.
        EXPECT_EQ(stmt.column(2), SqlValue("text"));
        // The query yields a single row, so this step runs it to its end; the reset after it is
        // needed before the next bindAll is accepted.
        EXPECT_FALSE(stmt.step());
        stmt.reset();
        previous = value;
    }
}

TEST_F(SqliteStatementTest, BindingBeforeResetLeavesTheRunningValuesAlone) {
    // Two rows, so that after the first step the statement is still running and has another row to
    // produce from the same bound text.
    SqliteStatement stmt(handle(), "SELECT ? FROM (SELECT 1 UNION ALL SELECT 2)");
    const QString first = QStringLiteral("the value of the running statement");
    stmt.bindAll({first});
    ASSERT_TRUE(stmt.step());
    // SQLite refuses to bind while the statement runs; the row it holds must
    // still show the text it was started with.
    EXPECT_THROW(stmt.bindAll({QStringLiteral("other")}), SqliteException);
    EXPECT_EQ(stmt.column(0), SqlValue(first));
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column(0), SqlValue(first));
    EXPECT_FALSE(stmt.step());
    // Done but not reset: still refused.
    EXPECT_THROW(stmt.bindAll({QStringLiteral("other")}), SqliteException);

    // Reset, not reaching the last row, is what makes the statement ready for new values.
    stmt.reset();
    stmt.bindAll({QStringLiteral("next")});
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column(0), SqlValue("next"));
}

TEST_F(SqliteStatementTest, CachedStatementsBindFreshTextsAfterFailures) {
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL CHECK (name <> 'bad'), "
                       "note TEXT);"));
    const QString insert = QStringLiteral("INSERT INTO t(name, note) VALUES(?, ?)");
    struct Step {
        SqlArgs args;
        bool fails;
    };
    // Failures alternate with good inserts, so a good one runs after each kind of failure: 'bad'
    // breaks the CHECK, a single argument is too few for two placeholders, and a null name breaks
    // NOT NULL.
    const Step steps[] = {
        {{QStringLiteral("a rather long first name"), QStringLiteral("note one")}, false},
        {{QStringLiteral("bad"), QStringLiteral("never stored")}, true},
        {{QStringLiteral("b"), QString("")}, false},
        {{QStringLiteral("only one argument")}, true},
        {{QStringLiteral("Ærø"), QStringLiteral("x")}, false},
        {{SqlValue(), QStringLiteral("null name")}, true},
        {{QStringLiteral("c"), SqlValue()}, false},
    };
    QStringList expected;
    for (const Step& s : steps) {
        if (s.fails) {
            EXPECT_ANY_THROW(exec().rawInsert(insert, s.args));
            continue;
        }
        exec().rawInsert(insert, s.args);
        // Mirrors the SELECT below, with a marker for null so that it differs from an empty note:
        // the third step gives "b|", the last one "c|<null>".
        expected << s.args[0].toText() + QLatin1Char('|') +
                        (s.args[1].isNull() ? QStringLiteral("<null>") : s.args[1].toText());
    }
    QStringList stored;
    // Ids grow with each insert, so ordering by id gives the order of the steps. A row left by a
    // failed insert would show up as an extra entry.
    for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT name || '|' || coalesce(note, '<null>') FROM t "
                                                            "ORDER BY id")))
        stored << row.at(0).toText();
    EXPECT_EQ(stored, expected);
}

TEST_F(SqliteStatementTest, CachedQueryHeaderIsSharedUntilTheSchemaChanges) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 2);"));
    // The star makes the columns follow the table's current schema, and a bound 0 matches the
    // single row, whose rowid is 1.
    const QString select = QStringLiteral("SELECT * FROM t WHERE rowid >= ?");
    // Returns an empty pointer when no row came back, so callers assert on it before using the
    // header.
    const auto keysOf = [&] {
        const SqlRows rows = exec().rawQuery(select, {0});
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::shared_ptr<const SqlColumns>() : rows.front().columns();
    };

    // Held to the end of the test, so its address cannot be reused by a later header and the
    // pointer comparison below stays meaningful.
    const auto first = keysOf();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Runs of the same cached statement share one header.
    EXPECT_EQ(keysOf().get(), first.get());

    // The cases build on one another and must keep their order: a,b becomes a,b,c, then a,bee,c,
    // then a,bee, then aa,bee. The last changes a name but not the number of columns, so a check
    // of the width alone would miss it.
    const struct {
        const char* name;
        const char* alter;
        QStringList keys;
    } cases[] = {
        {"added column", "ALTER TABLE t ADD COLUMN c DEFAULT 'x';", {"a", "b", "c"}},
        {"renamed column", "ALTER TABLE t RENAME COLUMN b TO bee;", {"a", "bee", "c"}},
        {"dropped column", "ALTER TABLE t DROP COLUMN c;", {"a", "bee"}},
        {"renamed to a repeat of the same width", "ALTER TABLE t RENAME COLUMN a TO aa;", {"aa", "bee"}},
    };
    for (const auto& c : cases) {
        exec().rawUpdate(QString::fromLatin1(c.alter));
        const auto header = keysOf();
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->names(), c.keys) << c.name;
        for (int i = 0; i < c.keys.size(); ++i) EXPECT_EQ(header->indexOf(c.keys.at(i)), i) << c.name;
        // With the schema at rest again, a second run must share the new header.
        EXPECT_EQ(keysOf().get(), header.get()) << c.name;
    }
    // The renames leave the data in place: the row inserted as (1, 2) is now read by its new
    // names.
    const SqlRows rows = exec().rawQuery(select, {0});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("aa")), SqlValue(1));
    EXPECT_EQ(rows[0].value(QStringLiteral("bee")), SqlValue(2));
}
