#include "data/repositories/plain_db_fixture.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/ticking_clock.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

QByteArray limitsFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A count that ends, but only after millions of steps: far past the budget
// in the ticking clock's time.
const QString kLongCount = QStringLiteral(
    "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3000000) SELECT count(*) FROM r)");

}  // namespace

// Every evaluation of stored SQL runs under a time budget counted from its
// start, and every connection under value-size limits: an expression that
// computes for ever, builds a giant value, or yields a row now and then
// after long work fails fast, with the file left byte for byte as it was,
// while reads and writes that end within the budget, and the program's own
// statements, run to their end.
class StoredSqlLimitsTest : public PlainDbTest {
protected:
    void SetUp() override {
        PlainDbTest::SetUp();
        m_before = SqliteConnection::setStoredSqlClock(&m_clock);
        run(QStringLiteral("CREATE TABLE item(id INTEGER PRIMARY KEY, v INTEGER);"
                           "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 20000) "
                           "INSERT INTO item(id, v) SELECT n, 0 FROM r;"));
    }
    void TearDown() override {
        SqliteConnection::setStoredSqlClock(m_before);
        PlainDbTest::TearDown();
    }

    TickingClock m_clock;
    TimerClock* m_before = nullptr;
};

TEST_F(StoredSqlLimitsTest, RunawayExpressionsFailFastAndChangeNothing) {
    enum class Via { query, queryTable, update, ownQuery };
    struct Case {
        const char* what;
        Via via;
        QString sql;
        // A part of the error; empty when the statement must succeed.
        QString error;
        // For a success: the rows read, or the first value read.
        qint64 expected;
        // How far the clock moves at each look (every thousand steps).
        qint64 stepMs = 1000;
    };
    // Each row of the first hundred items after a count over a thousand
    // others (correlated, so made anew per row): a few looks at the clock
    // per row, far within the budget, but ten times the budget in all.
    const QString slowRows =
        QStringLiteral("(SELECT count(*) FROM item AS o WHERE o.id <= 1000 + r.v) FROM item AS r WHERE r.id <= 100");
    const std::vector<Case> cases{
        {"a never-ending count read", Via::query, QStringLiteral("SELECT ") + kLongCount, "ran longer than 10 s", 0},
        {"the same read for the grid", Via::queryTable, QStringLiteral("SELECT ") + kLongCount,
         "ran longer than 10 s", 0},
        {"the same count as a written value", Via::update,
         QStringLiteral("UPDATE item SET v = ") + kLongCount + QStringLiteral(" WHERE id = 1"),
         "ran longer than 10 s", 0},
        {"a condition over every row", Via::update,
         QStringLiteral("UPDATE item SET v = 1 WHERE id = 20000 AND ") + kLongCount + QStringLiteral(" > 0"),
         "ran longer than 10 s", 0},
        {"hex of a giant zeroblob", Via::query, QStringLiteral("SELECT hex(zeroblob(400000000))"), "too big", 0},
        // Rows read or written never extend the budget.
        {"rows that come after long work, read", Via::query, QStringLiteral("SELECT ") + slowRows,
         "ran longer than 10 s", 0, 100},
        {"rows that come after long work, inserted", Via::update,
         QStringLiteral("INSERT INTO item(v) SELECT ") + slowRows, "ran longer than 10 s", 0, 100},
        {"a read of many rows past the budget", Via::query,
         QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) "
                        "SELECT n FROM r"),
         "ran longer than 10 s", 0, 100},
        // Long work within the budget runs to its end.
        {"a read of many rows within the budget", Via::query,
         QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) "
                        "SELECT n FROM r"),
         "", 300000, 1},
        {"a stored change of every row", Via::update, QStringLiteral("UPDATE item SET v = v + 1"), "", 20000, 1},
        {"a value of ten megabytes", Via::query, QStringLiteral("SELECT length(hex(zeroblob(10000000)))"), "",
         20000000},
        {"the program's own long count", Via::ownQuery, QStringLiteral("SELECT ") + kLongCount, "", 3000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QByteArray before = limitsFileBytes(dbPath());
        m_clock.setStepMs(c.stepMs);
        sqlite3_memory_highwater(1);
        const qint64 readingsBefore = m_clock.readings();
        QString error;
        qint64 got = -1;
        try {
            switch (c.via) {
            case Via::query: {
                const SqlRows rows = exec().storedQuery(c.sql);
                got = rows.size() == 1 ? rows.front().at(0).toInteger().value_or(-1) : qint64(rows.size());
                break;
            }
            case Via::queryTable: got = exec().storedQueryTable(c.sql).size(); break;
            case Via::update: got = exec().storedUpdate(c.sql); break;
            case Via::ownQuery: got = exec().rawQuery(c.sql).front().at(0).toInteger().value_or(-1); break;
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_LT(sqlite3_memory_highwater(0), 300LL * 1024 * 1024) << "no value near a gigabyte was built";
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            if (c.error.startsWith(QLatin1String("ran longer"))) {
                EXPECT_TRUE(error.contains(c.sql.left(40).simplified())) << "names the stored text";
            }
            run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            EXPECT_EQ(limitsFileBytes(dbPath()), before) << "a refusal leaves the file as it was";
        }
        if (c.via == Via::ownQuery) {
            EXPECT_EQ(m_clock.readings(), readingsBefore) << "the program's own statements have no budget";
        }
    }
    EXPECT_EQ(*scalar(QStringLiteral("SELECT count(*) FROM item WHERE v = 1")).asInteger(), 20000);
}
