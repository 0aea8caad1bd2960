#include "application/import/csv_file_reader.h"

#include "support/temp_dir_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes `total` bytes made by `piece(i)` repeated, streamed, so that the
// test itself never holds the whole text.
QString writeGenerated(const QString& file, const QByteArray& head, const std::function<QByteArray(qint64)>& piece,
                       qint64 total) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(head);
    qint64 written = head.size();
    for (qint64 i = 0; written < total; ++i) written += f.write(piece(i));
    return file;
}

}  // namespace

class CsvFileReaderTest : public TempDirTest {};

// A record past a limit is refused while it is read, naming the line where
// it starts: the reader holds at most one record of bounded size, so it
// stops long before the end of a file that is one long line.
TEST_F(CsvFileReaderTest, ARecordPastALimitIsRefusedWithItsLineBeforeTheRestIsRead) {
    const CsvReader::Limits limits;
    const qint64 big = 12 * 1024 * 1024;
    const auto cells = [](qint64) { return QByteArrayLiteral("0,"); };
    const auto wideCells = [](qint64) { return QByteArray(5000, 'x') + ','; };
    const auto text = [](qint64) { return QByteArray(4096, 'y'); };
    struct Case {
        const char* name;
        QByteArray head;
        std::function<QByteArray(qint64)> piece;
        qint64 size;
        CsvLimitExceeded::Kind kind;
        qint64 line;
    };
    const Case cases[] = {
        {"one line of cells", "", cells, big, CsvLimitExceeded::Kind::columns, 1},
        {"a header of 10^5 columns", "", [](qint64 i) { return "c" + QByteArray::number(i) + ','; }, 700'000,
         CsvLimitExceeded::Kind::columns, 1},
        {"a data row of 2001 columns", "a,b\n1,2\n\"x\ny\",2\n", cells, 8'000, CsvLimitExceeded::Kind::columns, 5},
        {"one line of wide cells", "id,name\n", wideCells, big, CsvLimitExceeded::Kind::record, 2},
        {"one cell as long as the file", "id,name\n1,", text, big, CsvLimitExceeded::Kind::field, 2},
        {"a stray quote running to the end", "id,name\r\n1,ok\r\n2,\"open", text, big, CsvLimitExceeded::Kind::field,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeGenerated(path(QStringLiteral("in.csv")), c.head, c.piece, c.size);
        CsvFileReader reader(file);
        reader.start();
        CsvRows rows;
        try {
            while (!reader.atEnd()) reader.readRecords(rows, 400);
            ADD_FAILURE() << "read to the end";
        } catch (const CsvLimitExceeded& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.line(), c.line);
        }
        // Refused within one block of the limit, not at the end of the file.
        EXPECT_LE(reader.bytesRead(), c.head.size() + limits.maxRecordBytes + 2 * CsvFileReader::kBlock);
        EXPECT_LE(rows.size(), 3);
    }
}

// The records before one past a limit come out first, one call at a time,
// although the same block holds them all: where a block ends does not
// decide whether the header is read.
TEST_F(CsvFileReaderTest, TheRecordsBeforeOnePastALimitAreHandedOutFirst) {
    const QString file =
        writeGenerated(path(QStringLiteral("in.csv")), "name\nok\n", [](qint64) { return QByteArray(4100, ','); }, 4100);
    CsvFileReader reader(file);
    reader.start();
    CsvRows rows;
    reader.readRecords(rows, 1);
    EXPECT_EQ(rows, CsvRows{QStringList{"name"}});
    reader.readRecords(rows, 1);
    EXPECT_EQ(rows, (CsvRows{QStringList{"name"}, QStringList{"ok"}}));
    EXPECT_FALSE(reader.atEnd());
    try {
        reader.readRecords(rows, 1);
        ADD_FAILURE() << "the wide row was read";
    } catch (const CsvLimitExceeded& e) {
        EXPECT_EQ(e.kind(), CsvLimitExceeded::Kind::columns);
        EXPECT_EQ(e.line(), 3);
    }
    EXPECT_EQ(rows.size(), 2);
    EXPECT_FALSE(reader.atEnd());
}

TEST_F(CsvFileReaderTest, WithinTheLimitsEveryRecordIsReadAndABatchStopsAtItsBudget) {
    // A header of exactly as many columns as a table holds, then rows whose
    // one wide cell (under the field limit) fills a batch within a few rows.
    const CsvReader::Limits limits;
    QByteArray header;
    for (qsizetype i = 0; i < limits.maxColumns; ++i) header += (i ? "," : "") + QByteArray::number(i);
    const QByteArray wide(limits.maxFieldBytes - 1, 'w');
    const int rowsInFile = 12;
    {
        QFile f(path(QStringLiteral("wide.csv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header + "\n");
        for (int i = 0; i < rowsInFile; ++i) f.write(QByteArray::number(i) + ";," + wide + "\n");
    }
    CsvFileReader reader(path(QStringLiteral("wide.csv")));
    reader.start();
    EXPECT_EQ(reader.delimiter(), ',');
    CsvRows first;
    reader.readRecords(first, 1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.front().size(), limits.maxColumns);

    int seen = 0;
    while (!reader.atEnd()) {
        CsvRows batch;
        reader.readRecords(batch, 400);
        if (batch.isEmpty()) continue;  // the end of the file found
        qint64 weight = 0;
        for (const QStringList& row : batch) weight += CsvFileReader::weight(row);
        // The last record may pass the budget; the one before it did not.
        EXPECT_LT(weight - CsvFileReader::weight(batch.back()), CsvFileReader::kBatchBytes);
        EXPECT_LT(batch.size(), rowsInFile);
        for (const QStringList& row : batch) {
            ASSERT_EQ(row.size(), 2);
            EXPECT_EQ(row.at(0), QString::number(seen) + QLatin1Char(';'));
            EXPECT_EQ(row.at(1).size(), wide.size());
            ++seen;
        }
    }
    EXPECT_EQ(seen, rowsInFile);
}
