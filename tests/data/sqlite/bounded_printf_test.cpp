#include "data/sqlite/sqlite_connection.h"

#include <QString>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// The first value of `sql` as text, or "error: <SQLite's message>".
QString firstValue(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    QString out;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        out = text ? QString::fromUtf8(text) : QStringLiteral("NULL");
    } else {
        out = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    return out;
}

}  // namespace

// printf() and format() on every handle: SQLite's own results, and a
// result that cannot fit the length limit refused with "string or blob too
// big" before any of it is made, whether its size comes from a width, a
// precision or a repeat count, written out or given as an argument.
TEST(BoundedPrintfTest, ResultsAreSQLitesAndOversizedOnesAreRefusedBeforeTheyAreMade) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SqliteConnection::openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_OK);
    struct Case {
        const char* sql;
        // The value, or the start of the error.
        const char* expected;
    };
    const QString tooBig = QStringLiteral("error: string or blob too big");
    const Case cases[] = {
        {"SELECT printf('%d-%5s|%-4d|%.3f', 7, 'ab', 3, 2.5)", "7-   ab|3   |2.500"},
        {"SELECT format('%.*c', 5, 'x')", "xxxxx"},
        {"SELECT printf('%*d', -4, 1) || '|'", "1   |"},
        {"SELECT printf('100%%')", "100%"},
        {"SELECT printf(NULL, 1)", "NULL"},
        {"SELECT printf('%s and %s', 'one')", "one and "},
        // Digits past 2^32 wrap as SQLite reads them: a width of 1.
        {"SELECT printf('%4294967297d', 5)", "5"},
        {"SELECT length(printf('%.*c', 1000000, 'x'))", "1000000"},
        {"SELECT printf('%.*c', 900000000, 'x')", "error: string or blob too big"},
        {"SELECT format('%900000000d', 1)", "error: string or blob too big"},
        {"SELECT printf('%*s', 900000000, '')", "error: string or blob too big"},
        {"SELECT printf('%-*s', -900000000, 'a')", "error: string or blob too big"},
        {"SELECT printf('%.900000000d', 1)", "error: string or blob too big"},
        {"SELECT printf('%100000000c%100000000c', 'a', 'b')", "error: string or blob too big"},
        {"SELECT printf('%s%*d%.*d', 'a', 70000000, 1, 70000000, 2)", "error: string or blob too big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        sqlite3_memory_highwater(1);
        const qint64 before = sqlite3_memory_used();
        const QString got = firstValue(db, c.sql);
        EXPECT_EQ(got, QString::fromUtf8(c.expected));
        if (got == tooBig) {
            EXPECT_LT(sqlite3_memory_highwater(0) - before, 4 * 1024 * 1024) << "nothing of the value was made";
        }
    }
    sqlite3_close_v2(db);
}
