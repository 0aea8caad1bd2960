/*
 * Exports tables of an encrypted database into one zip archive and checks the result by reading it
 * back with libzip. The fixture's exportZip drives the service's coroutine to its end and hands
 * back the exception it ended with, so a null result means success. readZip then turns the archive
 * into plain ZipEntry values, which the tests compare with expected CSV text, names and times. The
 * failure tests look instead at what is left on disk: the earlier archive, the file list and the
 * open handles to the database.
 */
#include "application/export/data_export_service.h"

#include "application/export/data_export_cancelled.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "application/export/data_export_test_support.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>

using namespace export_test;

namespace {

struct ZipEntry {
    QString name;
    QByteArray bytes;
    quint16 method = 0;
    std::time_t modified = 0;
};

// The entries of an archive read back with libzip; names decoded strictly
// (CP437 unless the entry's UTF-8 flag is set). Fails the test when the
// archive does not open.
QList<ZipEntry> readZip(const QString& path) {
    QList<ZipEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    EXPECT_TRUE(archive) << "zip_open failed: " << error;
    if (!archive) return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        EXPECT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT, &stat), 0);
        ZipEntry entry;
        // stat.name points into memory owned by the archive, so it is copied into a QString before
        // zip_close.
        entry.name = QString::fromUtf8(stat.name);
        entry.method = stat.comp_method;
        entry.modified = stat.mtime;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_TRUE(file);
        if (file) {
            char buffer[8192];
            // Each pass appends just the n bytes read, since the last block is usually shorter
            // than the buffer; 0 marks the end of the entry.
            for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) entry.bytes.append(buffer, n);
            zip_fclose(file);
        }
        entries.append(entry);
    }
    zip_close(archive);
    return entries;
}

QStringList namesOf(const QList<ZipEntry>& entries) {
    QStringList names;
    for (const ZipEntry& entry : entries) names << entry.name;
    return names;
}

}  // namespace

class DataExportZipTest : public EncryptedDbTest {
protected:
    // An empty control is the default, so a test passes one only to cancel the export or to read
    // its counters afterwards.
    std::exception_ptr exportZip(const QString& output, const QList<EntityMeta>& entities,
                                 std::shared_ptr<DataExportControl> control = {}) {
        DataExportService service;
        return runToEnd(
            service.exportAllEntitiesZip(dbPath(), output, entities, DataExportMessages(), std::move(control)));
    }
};

TEST_F(DataExportZipTest, OneDeflatedEntryPerEntityInTheGivenOrder) {
    // "a:b" and "a*b" both become a_b once the forbidden character is replaced, which forces a
    // clash of entry names. The rows of "a*b" go in as 2 then 1, while the expected CSV lists them
    // by id. "Заказы" stays empty, and big gets 40000 rows.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE \"a:b\" (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO \"a:b\" VALUES (1, 'x,y');"
        "CREATE TABLE \"a*b\" (id INTEGER PRIMARY KEY, n REAL); INSERT INTO \"a*b\" VALUES (2, 3.0), (1, NULL);"
        "CREATE TABLE \"Заказы\" (id INTEGER PRIMARY KEY); "
        "CREATE TABLE big (id INTEGER PRIMARY KEY, t TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO big SELECT i, printf('line %d with \"quotes\", commas', i) FROM n"));
    // The list follows neither the order of creation nor the alphabet, so the entries can match it
    // only if the export keeps the given order. As "a:b" comes before "a*b", the latter gets the
    // suffix _1.
    const QList<EntityMeta> entities{entity(QStringLiteral("Заказы")), entity(QStringLiteral("a:b")),
                                     entity(QStringLiteral("big")), entity(QStringLiteral("a*b"))};
    const QString output = path(QStringLiteral("all_csv.zip"));
    // A file already at the target must be replaced by a successful export.
    writeFile(output, "an earlier file");
    const std::time_t before = std::time(nullptr);
    auto control = std::make_shared<DataExportControl>();
    ASSERT_FALSE(exportZip(output, entities, control));
    const std::time_t after = std::time(nullptr);

    const QList<ZipEntry> entries = readZip(output);
    EXPECT_EQ(namesOf(entries), (QStringList{QStringLiteral("Заказы.csv"), QStringLiteral("a_b.csv"),
                                             QStringLiteral("big.csv"), QStringLiteral("a_b_1.csv")}));
    // The checks below index entries 0 to 3, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 4);
    // A table without rows still gives its header, and no line break follows the last line.
    EXPECT_EQ(entries[0].bytes, QByteArray("id"));
    EXPECT_EQ(entries[1].bytes, QByteArray("id,v\r\n1,\"x,y\""));
    // NULL is written as the bare word null, and the REAL 3.0 keeps its decimal part.
    EXPECT_EQ(entries[3].bytes, QByteArray("id,n\r\n1,null\r\n2,3.0"));
    // The streamed entry equals the table's own CSV file.
    const QString bigCsv = path(QStringLiteral("big.csv"));
    DataExportService service;
    ASSERT_FALSE(runToEnd(service.exportEntityCsv(dbPath(), bigCsv, entity(QStringLiteral("big")))));
    EXPECT_EQ(entries[2].bytes, readAll(bigCsv));
    // 40000 rows of more than 30 bytes each pass a million bytes, so the comparison above covers
    // far more than one buffer of data.
    EXPECT_GT(entries[2].bytes.size(), 1'000'000);
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name.toStdString();
        // DOS times have a two-second grain.
        EXPECT_GE(entry.modified, before - 2) << entry.name.toStdString();
        EXPECT_LE(entry.modified, after + 2) << entry.name.toStdString();
    }
    EXPECT_EQ(control->tablesDone(), 4);
    // 1 row of "a:b", 2 of "a*b", 0 of "Заказы" and 40000 of big make 40003; header lines are not
    // counted.
    EXPECT_EQ(control->rowsWritten(), 40003);
}

TEST_F(DataExportZipTest, EmptyListGivesAnArchiveWithoutEntries) {
    const QString output = path(QStringLiteral("none.zip"));
    writeFile(output, "an earlier file");
    ASSERT_FALSE(exportZip(output, {}));
    EXPECT_TRUE(readZip(output).isEmpty());
    // 22 bytes is the size of the end-of-central-directory record without a comment, which is all
    // that a zip archive without entries contains.
    EXPECT_EQ(QFileInfo(output).size(), 22);
    EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("none.zip"), QStringLiteral("test.bq")}));
}

TEST_F(DataExportZipTest, FailureOrCancelLeavesAnEarlierArchiveUntouchedAndNoTemporaryFile) {
    // The view second reads well up to id 15000. There id - id - 9223372036854775807 - 1 gives the
    // smallest 64-bit integer, whose abs() does not fit, so SQLite raises "integer overflow" in
    // the middle of the rows.
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE first (id INTEGER PRIMARY KEY, pad TEXT);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                       "INSERT INTO first SELECT i, printf('%.100c', 'p') FROM n;"
                       "CREATE VIEW second AS SELECT id, CASE WHEN id = 15000 THEN abs(id - id - 9223372036854775807 - "
                       "1) ELSE pad END AS pad "
                       "FROM first"));
    const QString output = path(QStringLiteral("keep.zip"));
    const QByteArray earlier = "an earlier archive";
    // One successful export runs before the handles are counted, so whatever it leaves open
    // belongs to the baseline. Its archive is removed again because the cases below compare the
    // whole file list of the directory.
    ASSERT_FALSE(exportZip(path(QStringLiteral("warm.zip")), {entity(QStringLiteral("first"))}));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("warm.zip"))));
    writeFile(output, earlier);
    const int handlesBefore = openHandlesTo(dbPath());

    struct Case {
        const char* name;
        QList<EntityMeta> entities;
        bool cancel;
        QString expected;
    };
    // Both failing cases list the good table first, so the bad one is not the first the export is
    // given. The expected texts are prefixes, so a message may say more after them.
    const Case cases[] = {
        {"table failing midway",
         {entity(QStringLiteral("first")), entity(QStringLiteral("second"))},
         false,
         QStringLiteral("integer overflow")},
        {"missing table",
         {entity(QStringLiteral("first")), entity(QStringLiteral("nope"))},
         false,
         QStringLiteral("no such table: nope")},
        {"cancelled", {entity(QStringLiteral("first"))}, true, QStringLiteral("The export was cancelled.")},
    };
    for (const Case& c : cases) {
        auto control = std::make_shared<DataExportControl>();
        // Cancelling before the start makes the case independent of timing.
        if (c.cancel) control->cancel();
        const std::exception_ptr failure = exportZip(output, c.entities, control);
        const QString text = failureOf(failure);
        EXPECT_TRUE(text.startsWith(c.expected)) << c.name << ": " << text.toStdString();
        if (c.cancel) {
            // The type matters as well as the text: a caller can tell a cancelled export from a
            // failed one by catching DataExportCancelled.
            EXPECT_THROW(std::rethrow_exception(failure), DataExportCancelled);
        }
        // All cases share one target, so each must leave the earlier bytes in place for the next.
        EXPECT_EQ(readAll(output), earlier) << c.name;
        EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("keep.zip"), QStringLiteral("test.bq")}))
            << c.name;
        EXPECT_EQ(openHandlesTo(dbPath()), handlesBefore) << c.name;
    }
}

TEST_F(DataExportZipTest, UnwritableTargetIsReported) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    // The folders missing/folder are not created by the test, so the archive has nowhere to go;
    // the message must name the full target path.
    const QString output = path(QStringLiteral("missing/folder/t.zip"));
    const QString text = failureOf(exportZip(output, {entity(QStringLiteral("t"))}));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot write ") + output)) << text.toStdString();
}
