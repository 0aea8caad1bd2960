/*
 * Checks the CSV export of single tables by running it on real database files and comparing the
 * output with bytes built in the test. A test fills a table, hands the service the database's path
 * with the table's metadata, and waits for the task to end. The outcome is an exception pointer,
 * null on success, so ASSERT_FALSE on it means the export worked. After failures and cancellation
 * the tests also look at what is left behind: the earlier output file, stray files in the folder
 * and open descriptors.
 */
#include "application/export/data_export_service.h"

#include "application/export/data_export_cancelled.h"
#include "data/sqlite/sqlite_db.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "application/export/data_export_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace export_test;

class DataExportServiceTest : public EncryptedDbTest {
protected:
    // Waits for the export to finish before returning, so the local service outlives its task and
    // the output can be read at once. The service gets the database's path, not the connection
    // behind exec().
    std::exception_ptr exportCsv(const QString& output, const EntityMeta& meta,
                                 std::shared_ptr<DataExportControl> control = {}) {
        DataExportService service;
        return runToEnd(service.exportEntityCsv(dbPath(), output, meta, std::move(control)));
    }

    // A table of `rows` rows whose read fails at row `failAt` (an integer
    // overflow in the view's expression), after many rows were written.
    void createFailingView(const QString& name, int rows, int failAt) {
        // This statement and the INSERT OR IGNORE below let the helper run more than once in a
        // test: views under different names share src, and a later call adds only the ids still
        // missing.
        exec().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS src (id INTEGER PRIMARY KEY, pad TEXT)"));
        exec().rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                        "INSERT OR IGNORE INTO src SELECT i, printf('%.200c', 'x') FROM n"),
                         {SqlValue(qint64(rows))});
        // For id = failAt the argument is 0 - 9223372036854775807 - 1, the smallest 64-bit
        // integer, whose absolute value does not fit, so SQLite raises "integer overflow". Writing
        // id - id instead of 0 ties the expression to the row, so the failure comes when that row
        // is read. A failAt above the row count never fails.
        exec().rawUpdate(QStringLiteral("CREATE VIEW \"%1\" AS SELECT id, CASE WHEN id = %2 "
                                        "THEN abs(id - id - 9223372036854775807 - 1) ELSE pad END AS pad FROM src")
                             .arg(name)
                             .arg(failAt));
    }
};

TEST_F(DataExportServiceTest, WritesEveryValueKindInKeyOrder) {
    // The last two columns have no declared type, so SQLite stores each value as bound. A REAL
    // column would turn the integer 3 into 3.0, and a TEXT column would turn numbers into text.
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, \"we,ird\" , v)"));
    struct Case {
        const char* name;
        SqlValue value;
        const char* text;
    };
    // NULL and the text "null" give the same field, as do empty text and an empty BLOB, while 3.0
    // and 3 stay distinct. BLOBs are written as Base64: 00 01 fe ff becomes AAH+/w==. That case
    // passes its length explicitly because the literal starts with a zero byte.
    const Case cases[] = {
        {"comma", SqlValue(QStringLiteral("a,b")), "\"a,b\""},
        {"quote", SqlValue(QStringLiteral("say \"hi\"")), "\"say \"\"hi\"\"\""},
        {"CR", SqlValue(QStringLiteral("a\rb")), "\"a\rb\""},
        {"LF", SqlValue(QStringLiteral("a\nb")), "\"a\nb\""},
        {"outer blanks", SqlValue(QStringLiteral("  x  ")), "  x  "},
        {"empty text", SqlValue(QString()), ""},
        {"NULL", SqlValue(), "null"},
        {"text null", SqlValue(QStringLiteral("null")), "null"},
        {"whole real", SqlValue(3.0), "3.0"},
        {"integer", SqlValue(qint64(3)), "3"},
        {"negative integer", SqlValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {"1e21", SqlValue(1e21), "1e+21"},
        {"1e-7", SqlValue(1e-7), "1e-7"},
        {"tenth", SqlValue(0.1), "0.1"},
        {"BLOB", SqlValue(QByteArray("\x00\x01\xfe\xff", 4)), "AAH+/w=="},
        {"BLOB padded once", SqlValue(QByteArray("ab")), "YWI="},
        {"empty BLOB", SqlValue(QByteArray("")), ""},
        {"Cyrillic", SqlValue(QStringLiteral("ёлка")), "ёлка"},
        {"formula-like", SqlValue(QStringLiteral("=SUM(A1)")), "=SUM(A1)"},
    };
    // Inserted in descending key order: the file follows the key.
    const qint64 count = static_cast<qint64>(std::size(cases));
    // The index must be signed: the loop ends when i reaches -1. Case i gets key i + 1 and the
    // number i in the second column.
    for (qint64 i = count - 1; i >= 0; --i)
        exec().rawUpdate(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"),
                         {SqlValue(i + 1), SqlValue(qint64(i)), cases[i].value});
    QByteArray expected = "id,\"we,ird\",v";
    // Each row brings its line break in front, so the last row ends without one. The first row is
    // CRLF followed by 1,0,"a,b".
    for (qint64 i = 0; i < count; ++i)
        expected += "\r\n" + QByteArray::number(i + 1) + "," + QByteArray::number(i) + "," + cases[i].text;

    const QString output = path(QStringLiteral("t.csv"));
    ASSERT_FALSE(exportCsv(output, entity(QStringLiteral("t"))));
    const QByteArray written = readAll(output);
    EXPECT_EQ(written, expected);
    // Line by line, so a failing case names itself.
    const QList<QByteArray> lines = written.split('\n');
    // The line count only bounds the loop. The search runs over the whole file, since the field of
    // the LF case itself spans two lines.
    for (qint64 i = 0; i < count && i + 1 < lines.size(); ++i)
        EXPECT_TRUE(
            written.contains("\r\n" + QByteArray::number(i + 1) + "," + QByteArray::number(i) + "," + cases[i].text))
            << cases[i].name;
}

TEST_F(DataExportServiceTest, TableWithoutRowsGivesTheHeaderWithoutLineEnd) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE empty (code TEXT PRIMARY KEY, title TEXT, \"ёж\" REAL)"));
    const QString output = path(QStringLiteral("empty.csv"));
    // The key is named explicitly because this table has no id column; entity() otherwise leaves
    // the metadata's default key in place.
    ASSERT_FALSE(exportCsv(output, entity(QStringLiteral("empty"), {}, QStringLiteral("code"))));
    EXPECT_EQ(readAll(output), QByteArray("code,title,ёж"));
    // The listing includes hidden files, so a leftover temporary file would show up here too.
    EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("empty.csv"), QStringLiteral("test.bq")}));
}

TEST_F(DataExportServiceTest, HeaderColumnsFollowTableInfo) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE h (b TEXT, a INTEGER PRIMARY KEY, \"c d\" BLOB)"));
    // The order is that of the declaration: the primary key is not moved to the front, and "c d"
    // comes back without its SQL quotes.
    EXPECT_EQ(DataExportService::tableColumns(*exec().connection(), QStringLiteral("h")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c d")}));
    // An unknown table gives an empty list, not an exception.
    EXPECT_TRUE(DataExportService::tableColumns(*exec().connection(), QStringLiteral("missing")).isEmpty());
}

TEST_F(DataExportServiceTest, LargeTableStreamsWholeAndReplacesAnEarlierFile) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, t TEXT, r REAL)"));
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                       "INSERT INTO big SELECT i, 'row ' || i || ', \"q\"', i * 0.5 FROM n"));
    QByteArray expected = "id,t,r";
    for (int i = 1; i <= 30000; ++i) {
        // Builds i * 0.5 by integer division, independent of floating-point formatting: i = 3
        // gives 1.5 and i = 4 gives 2.0.
        const QByteArray real = (i % 2 == 0 ? QByteArray::number(i / 2) + ".0" : QByteArray::number(i / 2) + ".5");
        expected += "\r\n" + QByteArray::number(i) + ",\"row " + QByteArray::number(i) + ", \"\"q\"\"\"," + real;
    }
    const QString output = path(QStringLiteral("big.csv"));
    // The earlier file is larger than the export, which comes to about 1 MB, so overwriting
    // without truncating would leave a tail of z bytes and fail the comparison.
    writeFile(output, QByteArray(5'000'000, 'z'));
    auto control = std::make_shared<DataExportControl>();
    ASSERT_FALSE(exportCsv(output, entity(QStringLiteral("big")), control));
    EXPECT_EQ(readAll(output), expected);
    // The header is not counted as a row.
    EXPECT_EQ(control->rowsWritten(), 30000);
    EXPECT_EQ(control->tablesDone(), 1);
}

TEST_F(DataExportServiceTest, FailuresNameTheirCauseAndCloseTheConnection) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE ok (id INTEGER PRIMARY KEY)"));
    const QString notDb = path(QStringLiteral("notes.bq"));
    writeFile(notDb, "just some text, not a database");
    struct Case {
        const char* name;
        QString db;
        QString output;
        EntityMeta meta;
        QString expectedStart;
    };
    // Only the start of each message is compared, so text after the cause may vary. The missing
    // file is expected to give the same message as a file that is not a database.
    const Case cases[] = {
        {"missing table", dbPath(), path(QStringLiteral("a.csv")), entity(QStringLiteral("nope")),
         QStringLiteral("no such table: nope")},
        {"unrecognised file", notDb, path(QStringLiteral("c.csv")), entity(QStringLiteral("ok")),
         QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ") + notDb},
        {"missing file", path(QStringLiteral("gone.bq")), path(QStringLiteral("d.csv")), entity(QStringLiteral("ok")),
         QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ") + path(QStringLiteral("gone.bq"))},
        {"unwritable path", dbPath(), path(QStringLiteral("no/such/folder/e.csv")), entity(QStringLiteral("ok")),
         QStringLiteral("Cannot write ") + path(QStringLiteral("no/such/folder/e.csv"))},
    };
    // One successful export has to come before the baseline count, because SQLite may keep a
    // closed connection's descriptor for reuse. Counted earlier, that descriptor would look like a
    // leak in the loop.
    ASSERT_FALSE(exportCsv(path(QStringLiteral("ok.csv")), entity(QStringLiteral("ok"))));
    const int handlesBefore = openHandlesTo(dbPath());
    for (const Case& c : cases) {
        DataExportService service;
        // If an export succeeds unexpectedly, failureOf gives "<no failure>", which matches none
        // of the expected starts.
        const QString text = failureOf(runToEnd(service.exportEntityCsv(c.db, c.output, c.meta)));
        EXPECT_TRUE(text.startsWith(c.expectedStart)) << c.name << ": " << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.output)) << c.name;
        EXPECT_EQ(openHandlesTo(dbPath()), handlesBefore) << c.name;
    }
    // ok.csv comes from the export before the loop. The absence of gone.bq shows that trying to
    // open a missing database did not create it.
    EXPECT_EQ(filesIn(dir().path()),
              (QStringList{QStringLiteral("notes.bq"), QStringLiteral("ok.csv"), QStringLiteral("test.bq")}));
}

TEST_F(DataExportServiceTest, FailureOrCancelMidExportLeavesAnEarlierFileUntouchedAndNoTemporaryFile) {
    // The 18,999 rows before the failing one carry 200 characters each, about 3.8 MB, so the error
    // arrives well into the export.
    createFailingView(QStringLiteral("late_failure"), 20000, 19000);
    exec().rawUpdate(QStringLiteral("CREATE TABLE fine (id INTEGER PRIMARY KEY)"));
    const QString output = path(QStringLiteral("keep.csv"));
    const QByteArray earlier = "id,pad\r\n1,earlier export";
    writeFile(output, earlier);

    const QString failure = failureOf(exportCsv(output, entity(QStringLiteral("late_failure"))));
    EXPECT_TRUE(failure.contains(QStringLiteral("integer overflow"))) << failure.toStdString();
    EXPECT_EQ(readAll(output), earlier);
    EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("keep.csv"), QStringLiteral("test.bq")}));

    auto control = std::make_shared<DataExportControl>();
    // Cancelled before the export starts, so the outcome does not depend on timing. The export
    // then reads src, the table beneath the view, which has no failing expression: cancellation is
    // the only expected cause.
    control->cancel();
    const std::exception_ptr cancelled = exportCsv(output, entity(QStringLiteral("src")), control);
    ASSERT_TRUE(cancelled);
    // The exception type is what tells a cancelled export from a failed one.
    EXPECT_THROW(std::rethrow_exception(cancelled), DataExportCancelled);
    EXPECT_EQ(readAll(output), earlier);
    EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("keep.csv"), QStringLiteral("test.bq")}));
}

TEST_F(DataExportServiceTest, PlaintextDatabaseIsReadAsWell) {
    const QString plain = path(QStringLiteral("plain.db"));
    {
        // The block closes this connection before the export opens the same file by its path.
        const auto db = SqliteDb::openInternal(emptyFile(QStringLiteral("plain.db")), false);
        // Key 2 is inserted before key 1, so the expected output also checks key order for a
        // plaintext source.
        db->connection()->execute(
            QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY, n TEXT); INSERT INTO p VALUES (2, 'b'), (1, 'a')"));
        db->dispose();
    }
    const QString output = path(QStringLiteral("p.csv"));
    DataExportService service;
    ASSERT_FALSE(runToEnd(service.exportEntityCsv(plain, output, entity(QStringLiteral("p")))));
    EXPECT_EQ(readAll(output), QByteArray("id,n\r\n1,a\r\n2,b"));
}
