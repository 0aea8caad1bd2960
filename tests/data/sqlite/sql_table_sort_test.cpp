#include "data/sqlite/sql_table_sort.h"

#include "support/db_test_support.h"

#include <gtest/gtest.h>

namespace {

// Rows read unsorted and ordered by SqlTableSort come in the order SQLite's
// ORDER BY gives the same rows, ties included (they keep the order they were
// read in), for every storage class and mix of them.
class SqlTableSortTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        // `v` has no type: every value keeps its storage class. The rows are
        // stored out of order and hold ties within and across classes.
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, v, w TEXT);"
            "INSERT INTO t VALUES (10, 2, 'b'), (3, NULL, 'a'), (7, 2.0, 'B'), (1, 'b', NULL), (22, 'ab', 'a'),"
            " (4, X'0001', 'c'), (15, -1, 'a'), (2, 'a', 'é'), (30, X'', ''), (12, 9223372036854775807, 'e'),"
            " (13, 9.3e18, 'E'), (14, -9223372036854775808, 'a'), (16, -9.3e18, NULL), (17, '', 'b'),"
            " (18, NULL, 'b'), (19, 2, 'a'), (20, 1.5, 'é'), (21, 'é', 'ё'), (25, 'B', 'Ё'), (26, X'00', 'a'),"
            " (27, 9223372036854775806, 'b'), (28, 9.223372036854775807e18, 'c'), (29, 0, 'a'), (31, -0.0, 'b'),"
            " (32, 'ab', 'a'), (33, 2, 'b');"));
    }

    QList<qint64> ids(const SqlTable& table) {
        QList<qint64> out;
        for (qsizetype r = 0; r < table.size(); ++r) out << table.value(r, 0).toInteger().value_or(-1);
        return out;
    }
};

TEST_F(SqlTableSortTest, OrdersAsSqliteDoes) {
    for (const char* column : {"v", "w", "id"}) {
        for (const bool ascending : {true, false}) {
            const QString name = QLatin1String(column);
            const SqlTable read = exec().rawQueryTable(QStringLiteral("SELECT id, %1 AS k FROM t").arg(name));
            const SqlTable expected =
                exec().rawQueryTable(QStringLiteral("SELECT id, %1 AS k FROM t ORDER BY k %2")
                                         .arg(name, ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")));
            const SqlTable sorted = SqlTableSort::sorted(read, 1, ascending);
            EXPECT_EQ(ids(sorted), ids(expected)) << column << " " << ascending;
            // The values travel with their rows.
            for (qsizetype r = 0; r < sorted.size(); ++r) EXPECT_EQ(sorted.value(r, 1), expected.value(r, 1));
        }
    }
    // A table shared with another copy is left as it was.
    const SqlTable read = exec().rawQueryTable(QStringLiteral("SELECT id, v FROM t"));
    const QList<qint64> before = ids(read);
    const SqlTable sorted = SqlTableSort::sorted(read, 1, true);
    EXPECT_EQ(ids(read), before);
    EXPECT_NE(ids(sorted), before);
}

}  // namespace
