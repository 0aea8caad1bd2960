#include "data/repositories/plain_db_fixture.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/stored_sql_memory.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// `count` values of 60 MB held at once by SQLite (a materialized table).
QString materialized(int count) {
    QString rows = QStringLiteral("(1)");
    for (int i = 2; i <= count; ++i) rows += QStringLiteral(", (%1)").arg(i);
    return QStringLiteral("(WITH m AS MATERIALIZED (SELECT randomblob(60000000) AS b FROM (VALUES %1)) "
                          "SELECT sum(length(b)) FROM m)")
        .arg(rows);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `sql` on `db` and gives SQLite's result code.
int runRaw(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

}  // namespace

// Every evaluation of stored SQL has a memory budget: SQLite's allocations
// for it past StoredSqlMemory::kBudgetBytes stop it with a clear error, the
// file as it was and the connection sound, while work within the budget and
// the program's own statements run to their end.
class StoredSqlMemoryBudgetTest : public PlainDbTest {
protected:
    void SetUp() override {
        PlainDbTest::SetUp();
        run(QStringLiteral("CREATE TABLE item(id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO item VALUES (1, 0)"));
    }
};

TEST_F(StoredSqlMemoryBudgetTest, EvaluationsPastTheBudgetStopAndTheConnectionGoesOn) {
    ASSERT_TRUE(StoredSqlMemory::install()) << "the counting allocator is in force";
    enum class Via { query, queryTable, update, ownQuery };
    struct Case {
        const char* what;
        Via via;
        QString sql;
        // True when the evaluation must be stopped; else the value read.
        bool stopped;
        qint64 expected;
    };
    const std::vector<Case> cases{
        {"eight values of 60 MB read", Via::query, QStringLiteral("SELECT ") + materialized(8), true, 0},
        {"the same read for the grid", Via::queryTable, QStringLiteral("SELECT ") + materialized(8), true, 0},
        {"the same as a written value", Via::update,
         QStringLiteral("UPDATE item SET v = ") + materialized(8) + QStringLiteral(" WHERE id = 1"), true, 0},
        {"two values of 60 MB", Via::query, QStringLiteral("SELECT ") + materialized(2), false, 120000000},
        {"the program's own five values", Via::ownQuery, QStringLiteral("SELECT ") + materialized(5), false,
         300000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QByteArray before = fileBytes(dbPath());
        sqlite3_memory_highwater(1);
        QString error;
        qint64 got = -1;
        try {
            switch (c.via) {
            case Via::query: got = exec().storedQuery(c.sql).front().at(0).toInteger().value_or(-1); break;
            case Via::queryTable: got = exec().storedQueryTable(c.sql).size(); break;
            case Via::update: got = exec().storedUpdate(c.sql); break;
            case Via::ownQuery: got = exec().rawQuery(c.sql).front().at(0).toInteger().value_or(-1); break;
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        const qint64 peak = sqlite3_memory_highwater(0);
        if (c.stopped) {
            EXPECT_TRUE(error.startsWith(QLatin1String("Stored SQL needed more than 256 MB of memory and was stopped: ")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String("randomblob(60000000)"))) << "names the stored text";
            EXPECT_LT(peak, StoredSqlMemory::kBudgetBytes + 32 * kMiB) << "SQLite held no more than the budget";
            run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            EXPECT_EQ(fileBytes(dbPath()), before) << "a stopped evaluation leaves the file as it was";
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(got, c.expected);
        }
        // The handle is sound: no reopen is due, and the next statements run.
        EXPECT_FALSE(exec().connection()->reopenDue());
        EXPECT_EQ(exec().storedQuery(QStringLiteral("SELECT v FROM item")).front().at(0), SqlValue(0));
    }
}

TEST(StoredSqlMemoryScopeTest, CountsOnlyItsOwnThreadAndNestedScopesShareTheBudget) {
    ASSERT_TRUE(StoredSqlMemory::install());
    sqlite3* db = nullptr;
    ASSERT_EQ(SqliteConnection::openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_OK);
    const char* sixteen = "SELECT length(randomblob(16000000))";
    {
        StoredSqlMemory::Scope scope(8 * kMiB);
        EXPECT_EQ(runRaw(db, sixteen), SQLITE_NOMEM);
        EXPECT_TRUE(scope.exceeded());
        EXPECT_LE(scope.peakBytes(), 8 * kMiB);
        // Another thread's allocations are not this scope's.
        int other = -1;
        std::thread([&] {
            sqlite3* own = nullptr;
            if (SqliteConnection::openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &own) ==
                SQLITE_OK)
                other = runRaw(own, sixteen);
            sqlite3_close_v2(own);
        }).join();
        EXPECT_EQ(other, SQLITE_OK);
    }
    {
        StoredSqlMemory::Scope outer(64 * kMiB);
        EXPECT_EQ(runRaw(db, sixteen), SQLITE_OK);
        EXPECT_FALSE(outer.exceeded());
        EXPECT_GE(outer.peakBytes(), 16000000);
        {
            // Asks for more than the outer scope has left: held to that.
            StoredSqlMemory::Scope inner(1024 * kMiB);
            EXPECT_EQ(runRaw(db, "SELECT length(randomblob(70000000))"), SQLITE_NOMEM);
            EXPECT_TRUE(inner.exceeded());
            EXPECT_EQ(runRaw(db, sixteen), SQLITE_OK);
        }
        EXPECT_FALSE(outer.exceeded());
    }
    // Without a scope nothing is counted or refused.
    EXPECT_EQ(runRaw(db, "SELECT length(randomblob(70000000))"), SQLITE_OK);
    sqlite3_close_v2(db);
}
