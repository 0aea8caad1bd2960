/*
 * Checks that a query result read as a SqlTable carries the same keys, values and storage types as
 * the row form of the same query. Several tests run one SQL text through both rawQueryTable and
 * rawQuery and pass the results to expectSameAsRows, which walks them cell by cell. Others cover
 * what the comparison can't show: shared values after a copy, empty results, errors and schema
 * changes. The last two need no database and build tables from rows or through the builder.
 */
#include "data/sqlite/sql_table.h"

#include "data/sqlite/sqlite_exception.h"
#include "support/db_test_support.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class SqlTableTest : public EncryptedDbTest {
protected:
    // Every value of the table, compared with the row form of the same query.
    void expectSameAsRows(const SqlTable& table, const SqlRows& rows) {
        // The sizes must agree before the loop indexes rows by the table's count. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(table.size(), static_cast<qsizetype>(rows.size()));
        for (qsizetype r = 0; r < table.size(); ++r) {
            const SqlRow& expected = rows[static_cast<size_t>(r)];
            // Comparing the keys first also catches a differing column count, which the loop
            // below, bounded by the expected row alone, could miss.
            ASSERT_EQ(table[r].keys(), expected.keys()) << "row " << r;
            for (int c = 0; c < expected.size(); ++c) {
                ASSERT_EQ(table.value(r, c), expected.at(c)) << "row " << r << " column " << c;
                ASSERT_EQ(table.type(r, c), expected.at(c).type()) << "row " << r << " column " << c;
            }
        }
    }
};

TEST_F(SqlTableTest, HoldsEveryStorageClassAsTheRowFormDoes) {
    struct Case {
        const char* name;
        const char* select;
        SqlValue expected;
    };
    // The text with NUL would shrink to "a" if its length were taken from a terminator. The blob's
    // expected value passes its length, 3, for the same reason: its first byte is zero.
    const Case cases[] = {
        {"integer", "SELECT 42 AS v", SqlValue(42)},
        {"negative integer", "SELECT -9223372036854775808 AS v", SqlValue(std::numeric_limits<qint64>::min())},
        {"real", "SELECT 2.5 AS v", SqlValue(2.5)},
        {"text", "SELECT 'plain' AS v", SqlValue("plain")},
        {"non-ASCII text", "SELECT 'Привет, 世界 🙂' AS v",
         SqlValue(QStringLiteral("Привет, 世界 🙂"))},
        {"text with NUL", "SELECT 'a' || char(0) || 'b' AS v", SqlValue(QString(QStringLiteral("a%1b")).arg(QChar(0)))},
        {"empty text", "SELECT '' AS v", SqlValue(QString(""))},
        {"blob", "SELECT x'00ff10' AS v", SqlValue(QByteArray("\x00\xff\x10", 3))},
        {"empty blob", "SELECT x'' AS v", SqlValue(QByteArray(""))},
        {"null", "SELECT NULL AS v", SqlValue()},
    };
    for (const Case& c : cases) {
        // Failures inside expectSameAsRows report only row and column, so the trace adds the case
        // name.
        SCOPED_TRACE(c.name);
        const QString sql = QString::fromUtf8(c.select);
        const SqlTable table = exec().rawQueryTable(sql);
        ASSERT_EQ(table.size(), 1);
        EXPECT_EQ(table.value(0, 0), c.expected);
        EXPECT_EQ(table[0][QStringLiteral("v")], c.expected);
        expectSameAsRows(table, exec().rawQuery(sql));
    }
    // Empty texts and blobs stay empty values, not nulls.
    const SqlTable empties = exec().rawQueryTable(QStringLiteral("SELECT '' AS t, x'' AS b"));
    // Qt compares a null string or byte array equal to an empty one, so only isNull tells them
    // apart.
    EXPECT_FALSE(empties.value(0, 0).asText()->isNull());
    EXPECT_FALSE(empties.value(0, 1).asBlob()->isNull());
    EXPECT_TRUE(empties.bytes(0, 0).isEmpty());
}

// Three selected columns collapse into two: "a" keeps its first place in the header but holds 3,
// the value selected last.
TEST_F(SqlTableTest, RepeatedColumnNameKeepsTheLastValueLikeRows) {
    const QString sql = QStringLiteral("SELECT 1 AS a, 2 AS b, 3 AS a");
    const SqlTable table = exec().rawQueryTable(sql);
    EXPECT_EQ(table.columns()->names(), (QStringList{"a", "b"}));
    EXPECT_EQ(table[0][QStringLiteral("a")], SqlValue(3));
    // A missing name reads as a null value, just as a stored NULL would; contains is what
    // separates the two.
    EXPECT_EQ(table[0][QStringLiteral("missing")], SqlValue());
    EXPECT_FALSE(table[0].contains(QStringLiteral("missing")));
    expectSameAsRows(table, exec().rawQuery(sql));
}

TEST_F(SqlTableTest, LargeResultMatchesTheRowFormAcrossBlockBoundaries) {
    // Enough rows to fill several cell blocks and byte blocks, texts of
    // varying length, and one text too large for a shared byte block.
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB)"));
    // Row 10, for example, gets ten x's followed by "10", a score of 2.5 and a 10-byte blob, while
    // row 7 has a NULL name. The random blobs are stored once, so both reads below see the same
    // bytes.
    exec().rawUpdate(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
        "INSERT INTO t SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE printf('%.*c', i % 300, 'x') || i END, "
        "i / 4.0, CASE WHEN i % 5 = 0 THEN randomblob(i % 50) END FROM n"));
    exec().rawUpdate(QStringLiteral("UPDATE t SET name = printf('%.*c', 600000, 'y') WHERE id = 12345"));
    // Rows are compared by position, so both reads need a fixed order. Ids start at 1, so the
    // bound 0 keeps all 30000 and id 12345 lands at index 12344.
    const QString sql = QStringLiteral("SELECT id, name, score, data FROM t WHERE id > ? ORDER BY id");
    const SqlTable table = exec().rawQueryTable(sql, {0});
    ASSERT_EQ(table.size(), 30000);
    expectSameAsRows(table, exec().rawQuery(sql, {0}));
    EXPECT_EQ(table.bytes(12344, 1).size(), 600000);
}

TEST_F(SqlTableTest, CopiesShareTheValuesAndOutliveTheOriginal) {
    std::optional<SqlTable> original = exec().rawQueryTable(QStringLiteral("SELECT 'kept' AS v, 7 AS n"));
    const SqlTable copy = *original;
    // The view owns no memory. It is taken before the original is destroyed and read afterwards,
    // so it holds good only if the copy keeps the shared bytes alive.
    const QByteArrayView bytes = copy.bytes(0, 0);
    original.reset();
    EXPECT_EQ(bytes, QByteArrayView("kept"));
    const SqlRow row = copy[0].toRow();
    EXPECT_EQ(row.keys(), (QStringList{"v", "n"}));
    EXPECT_EQ(row.values(), (std::vector<SqlValue>{SqlValue("kept"), SqlValue(7)}));
}

TEST_F(SqlTableTest, EmptyResultHasNoRows) {
    const SqlTable table = exec().rawQueryTable(QStringLiteral("SELECT 1 AS v WHERE 0"));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_TRUE(table.toRows().empty());
}

TEST_F(SqlTableTest, ErrorsReachTheCallerAndCachedStatementsFollowSchemaChanges) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    EXPECT_THROW(exec().rawQueryTable(QStringLiteral("SELECT nope FROM t WHERE v = ?"), {1}), SqliteException);
    exec().rawUpdate(QStringLiteral("INSERT INTO t VALUES (1), (2)"));
    // The same SQL text runs before and after the ALTER. The star must expand anew the second
    // time, or the header would still list only "v".
    const QString sql = QStringLiteral("SELECT * FROM t WHERE v > ?");
    EXPECT_EQ(exec().rawQueryTable(sql, {0}).columns()->names(), QStringList{"v"});
    exec().rawUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'w'"));
    // The bound 1 leaves just the row with v = 2, which was inserted before "w" existed and so
    // reads the column's default.
    const SqlTable afterAlter = exec().rawQueryTable(sql, {1});
    EXPECT_EQ(afterAlter.columns()->names(), (QStringList{"v", "w"}));
    ASSERT_EQ(afterAlter.size(), 1);
    EXPECT_EQ(afterAlter[0][QStringLiteral("w")], SqlValue("w"));
}

TEST(SqlTableFromRows, KeepsValuesAndReadsRowsOfOtherHeadersByName) {
    SqlRows rows;
    rows.emplace_back(std::make_shared<const SqlColumns>(QStringList{"a", "b"}),
                      std::vector<SqlValue>{SqlValue(1), SqlValue("x")});
    // This row's header has the names in reverse order. Copying its values by position would put
    // "y" under "a"; matching by name gives 2.
    rows.emplace_back(std::make_shared<const SqlColumns>(QStringList{"b", "a"}),
                      std::vector<SqlValue>{SqlValue("y"), SqlValue(2)});
    const SqlTable table = SqlTable::fromRows(rows);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[1][QStringLiteral("a")], SqlValue(2));
    EXPECT_EQ(table[1][QStringLiteral("b")], SqlValue("y"));
    EXPECT_EQ(table.toRows().front(), rows.front());
    EXPECT_TRUE(SqlTable::fromRows({}).empty());
}

TEST(SqlTableBuilder, RefusesARowWithTheWrongNumberOfValues) {
    SqlTable::Builder builder(std::make_shared<const SqlColumns>(QStringList{"a", "b"}));
    // One value is appended under a two-column header; the mismatch must surface when the row is
    // closed.
    builder.appendInteger(1);
    EXPECT_THROW(builder.endRow(), std::logic_error);
}

}  // namespace
