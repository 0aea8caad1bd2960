/*
 * Checks the table descriptions that schemaOf gives by running real DDL through the fixture's
 * executor and comparing the answers with what SQLite itself does. The first two tests cover
 * content: kinds, rowids, keys, columns, foreign keys and triggers. The other three cover how long
 * a description is kept: it is reused while the schema stands still, and read anew after a change
 * on this connection, on another connection, or after a rollback. In those tests the order of
 * calls matters, because a description must be read before the change for there to be anything out
 * of date to drop.
 */
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/table_schema.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

namespace {

// One CREATE statement and the description expected for it. An empty rowidAlias means that no
// column stands for the rowid, and an empty primaryKey that none was declared. primaryKey follows
// the order of the key, not of the table, and ordinaryColumns leaves generated columns out.
struct SchemaCase {
    const char* what;
    const char* create;
    const char* table;
    QString kind;
    bool withoutRowid;
    QString rowidAlias;
    QStringList primaryKey;
    QStringList ordinaryColumns;
};

// Names from columns(), which include generated ones, so the result can be longer than
// ordinaryColumnNames(): the child table below gives "g" here as well.
QStringList columnNames(const TableSchema& schema) {
    QStringList names;
    for (const TableColumn& column : schema.columns()) names.append(column.name);
    return names;
}

}  // namespace

using TableSchemaTest = EncryptedDbTest;

// Each case makes its own object under a name of its own, so all of them can live in one database.
// The near misses matter most: only the exact type INTEGER makes a rowid alias, and DESC on the
// column (k4) prevents it while DESC in a table constraint (k5) does not.
TEST_F(TableSchemaTest, DescribesKeysRowidsAndColumnsAsSqliteDefinesThem) {
    const QString t = QStringLiteral("table");
    const SchemaCase cases[] = {
        {"integer key",
         "CREATE TABLE k1(id INTEGER PRIMARY KEY, name TEXT)",
         "k1",
         t,
         false,
         "id",
         {"id"},
         {"id", "name"}},
        {"integer key in lower case",
         "CREATE TABLE k2(id integer primary key, name)",
         "k2",
         t,
         false,
         "id",
         {"id"},
         {"id", "name"}},
        {"INT is not INTEGER", "CREATE TABLE k3(id INT PRIMARY KEY, name)", "k3", t, false, "", {"id"}, {"id", "name"}},
        {"descending column key",
         "CREATE TABLE k4(id INTEGER PRIMARY KEY DESC, name)",
         "k4",
         t,
         false,
         "",
         {"id"},
         {"id", "name"}},
        {"descending table-constraint key",
         "CREATE TABLE k5(id INTEGER, name, PRIMARY KEY(id DESC))",
         "k5",
         t,
         false,
         "id",
         {"id"},
         {"id", "name"}},
        {"without rowid",
         "CREATE TABLE k6(id INTEGER PRIMARY KEY, name) WITHOUT ROWID",
         "k6",
         t,
         true,
         "",
         {"id"},
         {"id", "name"}},
        {"no key", "CREATE TABLE k7(a TEXT, b)", "k7", t, false, "", {}, {"a", "b"}},
        {"two-column key in key order",
         "CREATE TABLE k8(a INTEGER, b INTEGER, PRIMARY KEY(b, a))",
         "k8",
         t,
         false,
         "",
         {"b", "a"},
         {"a", "b"}},
        {"generated columns",
         "CREATE TABLE k9(id INTEGER PRIMARY KEY, a INT, b AS (a * 2), c INT AS (a + 1) STORED)",
         "k9",
         t,
         false,
         "id",
         {"id"},
         {"id", "a"}},
        {"quoted name",
         "CREATE TABLE \"odd \"\"name\"\"\"(\"my id\" INTEGER PRIMARY KEY)",
         "odd \"name\"",
         t,
         false,
         "my id",
         {"my id"},
         {"my id"}},
        {"view", "CREATE VIEW v1 AS SELECT 1 AS one", "v1", QStringLiteral("view"), false, "", {}, {"one"}},
    };
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.what);
        exec().rawUpdate(QString::fromUtf8(c.create));
        const auto schema = exec().schemaOf(QString::fromUtf8(c.table));
        ASSERT_TRUE(schema->exists());
        EXPECT_EQ(schema->kind(), c.kind);
        EXPECT_EQ(schema->isWithoutRowid(), c.withoutRowid);
        // Derived rather than listed in the cases: a view has no rowid, nor has a WITHOUT ROWID
        // table, and everything else here has one.
        EXPECT_EQ(schema->hasRowid(), c.kind != QLatin1String("view") && !c.withoutRowid);
        EXPECT_EQ(schema->rowidAlias(), c.rowidAlias);
        EXPECT_EQ(schema->primaryKey(), c.primaryKey);
        EXPECT_EQ(schema->ordinaryColumnNames(), c.ordinaryColumns);
        // Where a one-column key is called the alias, SQLite stores its
        // value as the rowid; where it is not, the rowid is a value apart.
        if (schema->hasRowid() && c.primaryKey.size() == 1) {
            // The name has to be quoted since one case is called odd "name" and its key column has
            // a space in it. Unquoted, the insert below would not parse.
            const QString quoted = quoteIdentifier(QString::fromUtf8(c.table));
            const QString key = quoteIdentifier(c.primaryKey.front());
            // Only the key is given a value, which works because the other columns of these tables
            // accept NULL. The number 41 is one that SQLite would not pick by itself for the first
            // row of an empty table, where an automatic rowid is 1.
            exec().rawInsert(QStringLiteral("INSERT INTO %1(%2) VALUES (41)").arg(quoted, key), {});
            // SQLite is asked to confirm the expectation. For k1 the 41 becomes the rowid, so the
            // comparison gives 1. For k3 the key column holds 41 but the rowid is 1, so it gives
            // 0, in line with the empty alias.
            EXPECT_EQ(scalar(QStringLiteral("SELECT rowid = 41 FROM %1").arg(quoted)).toInteger(),
                      c.rowidAlias.isEmpty() ? 0 : 1);
        }
    }
    // An unknown table yields a description that can still be queried, not a null pointer or an
    // error. Callers have to ask exists() to tell the difference.
    const auto missing = exec().schemaOf(QStringLiteral("nowhere"));
    EXPECT_FALSE(missing->exists());
    EXPECT_FALSE(missing->hasRowid());
    EXPECT_TRUE(missing->columns().empty());
}

TEST_F(TableSchemaTest, DescribesColumnsForeignKeysAndTriggers) {
    // The script holds several statements, among them triggers with semicolons inside their
    // bodies, and rawUpdate has to run them all. The last trigger names its table as CHILD to
    // check that triggers are matched to tables without regard to case.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE parent(a INTEGER, b TEXT, PRIMARY KEY(a, b));"
        "CREATE TABLE other(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(id INTEGER PRIMARY KEY, pa INTEGER NOT NULL DEFAULT 3, pb TEXT DEFAULT 'x', o INT,"
        " g AS (pa + 1),"
        " FOREIGN KEY(pa, pb) REFERENCES parent(a, b) ON DELETE CASCADE,"
        " FOREIGN KEY(o) REFERENCES other ON UPDATE SET NULL);"
        "CREATE TRIGGER child_ai AFTER INSERT ON child BEGIN SELECT 1; END;"
        "CREATE TRIGGER other_ai AFTER INSERT ON other BEGIN SELECT 1; END;"
        "CREATE TRIGGER child_ad AFTER DELETE ON CHILD BEGIN SELECT 2; END;"));
    const auto schema = exec().schemaOf(QStringLiteral("child"));

    EXPECT_EQ(columnNames(*schema), (QStringList{"id", "pa", "pb", "o", "g"}));
    // Lookup ignores case, as SQLite does for column names, but the column found keeps its
    // declared spelling: "PA" finds "pa".
    const TableColumn* pa = schema->column(u"PA");
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->name, QStringLiteral("pa"));
    EXPECT_EQ(pa->declaredType, QStringLiteral("INTEGER"));
    EXPECT_TRUE(pa->notNull);
    // Defaults are kept as the SQL text of the expression, not as its value. The number 3 is
    // therefore the text "3", and the string default of pb below keeps its quotes as 'x'.
    EXPECT_EQ(pa->defaultValue, SqlValue(QStringLiteral("3")));
    // Positions in the key count from 1, so 0 means that the column is not part of it. The id
    // column below has position 1.
    EXPECT_EQ(pa->primaryKeyPosition, 0);
    EXPECT_EQ(schema->column(u"pb")->defaultValue, SqlValue(QStringLiteral("'x'")));
    EXPECT_TRUE(schema->column(u"o")->defaultValue.isNull());
    EXPECT_FALSE(schema->column(u"o")->notNull);
    EXPECT_EQ(schema->column(u"id")->primaryKeyPosition, 1);
    EXPECT_TRUE(schema->column(u"g")->isGenerated());
    EXPECT_FALSE(pa->isGenerated());
    EXPECT_EQ(schema->column(u"nope"), nullptr);

    ASSERT_EQ(schema->foreignKeys().size(), 2u);
    // The two keys are told apart by parent table, so the test does not rely on the order in which
    // they are listed. Both pointers refer to elements of the schema's own list and are good only
    // while schema is held.
    const TableForeignKey* composite = nullptr;
    const TableForeignKey* single = nullptr;
    for (const TableForeignKey& key : schema->foreignKeys())
        (key.parentTable == QLatin1String("parent") ? composite : single) = &key;
    ASSERT_NE(composite, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(composite->from, (QStringList{"pa", "pb"}));
    EXPECT_EQ(composite->to, (QStringList{"a", "b"}));
    EXPECT_EQ(composite->onDelete, QStringLiteral("CASCADE"));
    EXPECT_EQ(composite->onUpdate, QStringLiteral("NO ACTION"));
    EXPECT_EQ(single->parentTable, QStringLiteral("other"));
    EXPECT_EQ(single->from, QStringList{"o"});
    ASSERT_EQ(single->to.size(), 1);
    // REFERENCES other names no parent column. The entry is still there, to keep "to" as long as
    // "from", but it is a null string: the key then refers to the parent's primary key.
    EXPECT_TRUE(single->to.front().isNull());
    EXPECT_EQ(single->onUpdate, QStringLiteral("SET NULL"));

    QStringList triggers;
    for (const TableTrigger& trigger : schema->triggers()) {
        triggers.append(trigger.name);
        EXPECT_TRUE(trigger.sql.startsWith(QLatin1String("CREATE TRIGGER ") + trigger.name));
    }
    // Triggers come in the order of their creation. The one on the other table is left out, and
    // the one declared on CHILD is included.
    EXPECT_EQ(triggers, (QStringList{"child_ai", "child_ad"}));
}

// Covers changes made through the same executor, for a table that exists and for one that does not
// exist yet.
TEST_F(TableSchemaTest, KeptUntilTheSchemaChangesOnThisConnection) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a)"));
    const auto first = exec().schemaOf(QStringLiteral("t"));
    // An insert changes rows but not the schema, so the next request must give the description
    // already held.
    exec().rawInsert(QStringLiteral("INSERT INTO t(a) VALUES (?)"), {1});
    EXPECT_EQ(exec().schemaOf(QStringLiteral("t")), first) << "read again without a schema change";
    exec().rawUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN b"));
    EXPECT_EQ(exec().schemaOf(QStringLiteral("t"))->ordinaryColumnNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(first->ordinaryColumnNames(), QStringList{"a"}) << "a description once given never changes";
    // That a table is missing must not be remembered beyond the next schema change either, or the
    // table created just below would stay invisible.
    EXPECT_FALSE(exec().schemaOf(QStringLiteral("u"))->exists());
    exec().rawUpdate(QStringLiteral("CREATE TABLE u(x)"));
    EXPECT_TRUE(exec().schemaOf(QStringLiteral("u"))->exists());
}

TEST_F(TableSchemaTest, DroppedAfterASchemaChangeOnAnotherConnection) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t(a INTEGER PRIMARY KEY)"));
    // This first read matters: it leaves a description of the old table with the executor, which
    // the other connection then makes out of date.
    EXPECT_EQ(exec().schemaOf(QStringLiteral("t"))->rowidAlias(), QStringLiteral("a"));
    const auto other = SqliteDb::openEncrypted(dbPath());
    Sqlite3Executor otherExec(*other);
    // The new table keeps the name but declares INT in place of INTEGER and gains a column. A
    // description left over from before would show in both checks below, by its alias "a" and by
    // the lack of "b".
    otherExec.rawUpdate(QStringLiteral("DROP TABLE t; CREATE TABLE t(a INT PRIMARY KEY, b)"));
    const auto schema = exec().schemaOf(QStringLiteral("t"));
    EXPECT_EQ(schema->rowidAlias(), QString());
    EXPECT_EQ(schema->ordinaryColumnNames(), (QStringList{"a", "b"}));
    other->dispose();
}

// A rollback takes the schema version back: a later change then reaches the
// version a discarded description was read under.
TEST_F(TableSchemaTest, DroppedAfterARollbackThatUndidASchemaChange) {
    // The ways to undo a change. The end statement closes whatever the undo leaves open and is
    // empty when nothing is.
    struct RollbackCase {
        const char* what;
        const char* begin;
        const char* undo;
        const char* end;
    };
    const RollbackCase cases[] = {
        {"whole transaction", "BEGIN;", "ROLLBACK;", ""},
        {"savepoint", "BEGIN; SAVEPOINT s;", "ROLLBACK TO s;", "COMMIT;"},
    };
    for (const RollbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a table with the single column a, whatever the case before it left
        // behind.
        exec().rawUpdate(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t(a)"));
        const qint64 version = scalar(QStringLiteral("PRAGMA schema_version")).toInteger().value_or(-1);
        exec().rawUpdate(QString::fromUtf8(c.begin));
        exec().rawUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN b"));
        // Reading inside the transaction is what sets the trap: a description with columns a and b
        // is now held for a schema that the undo will discard.
        EXPECT_EQ(exec().schemaOf(QStringLiteral("t"))->ordinaryColumnNames(), (QStringList{"a", "b"}));
        exec().rawUpdate(QString::fromUtf8(c.undo));
        exec().rawUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN c"));
        // Makes sure that the trap is really set. With version 10 at the start, adding b gives 11,
        // the undo returns to 10 and adding c gives 11 again. The version number alone therefore
        // cannot tell the table with b from the table with c.
        ASSERT_EQ(scalar(QStringLiteral("PRAGMA schema_version")).toInteger(), version + 1);
        EXPECT_EQ(exec().schemaOf(QStringLiteral("t"))->ordinaryColumnNames(), (QStringList{"a", "c"}));
        // ROLLBACK TO undoes the changes but leaves the transaction open, so the savepoint case
        // still has to commit. A plain ROLLBACK has already ended its transaction.
        if (*c.end) exec().rawUpdate(QString::fromUtf8(c.end));
    }
}
