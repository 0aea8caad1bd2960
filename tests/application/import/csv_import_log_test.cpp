/*
 * Checks the text log saved after an import: how its file name is made from the entity key and the
 * time, what the text holds, and which folder receives it.
 */
#include "application/import/csv_import_log.h"

#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(CsvImportLogTest, FileNameKeepsOnlySafeCharactersOfTheKey) {
    const DateTimeValue at = *DateTimeValue::local(2024, 3, 5, 14, 7, 9, 123);
    struct Case {
        const char* key;
        const char* expected;
    };
    // Each character other than a letter, a digit, a hyphen or an underscore becomes one
    // underscore. The six characters of "../../" give six, and the separator before them makes
    // seven in front of x. Cyrillic letters count as letters and stay.
    const Case cases[] = {
        {"orders", "import_log_orders_2024-03-05T14-07-09.123.txt"},
        {"../../x", "import_log_______x_2024-03-05T14-07-09.123.txt"},
        {"a/b", "import_log_a_b_2024-03-05T14-07-09.123.txt"},
        {"a\\b:c", "import_log_a_b_c_2024-03-05T14-07-09.123.txt"},
        {"заказы-2_x", "import_log_заказы-2_x_2024-03-05T14-07-09.123.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvImportLog::fileName(QString::fromUtf8(c.key), at), QString::fromUtf8(c.expected)) << c.key;
}

class CsvImportLogSaveTest : public TempDirTest {};

TEST_F(CsvImportLogSaveTest, WritesBesideTheCsvAndNeverOutsideItsFolder) {
    CsvImportResult result{3, 1, 0, 0, 1, 2, {QStringLiteral("Row 2: bad"), QStringLiteral("Строка 4: плохо")}};
    const QString folder = path(QStringLiteral("in/deep"));
    // The folder has to exist first, since save fails for a CSV folder and a fallback folder that
    // are both absent, as the last check shows.
    QDir().mkpath(folder);
    for (const char* key : {"../../x", "a/b"}) {
        const auto written = CsvImportLog::save(folder + QStringLiteral("/data.csv"), path(QStringLiteral("docs")),
                                                QString::fromUtf8(key), result);
        ASSERT_TRUE(written) << key;
        EXPECT_EQ(QFileInfo(*written).absolutePath(), QFileInfo(folder).absoluteFilePath()) << key;
        QFile file(*written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Only the file name is cleaned: the Entity line shows the key as it was given, slashes
        // included.
        EXPECT_EQ(QString::fromUtf8(file.readAll()),
                  QStringLiteral("Entity: %1\nProcessed: 3\nInserted: 1\nUpdated: 0\nUnchanged: 0\nQueued for sync: 1\n"
                                 "Skipped: 2\n\nErrors:\nRow 2: bad\nСтрока 4: плохо\n")
                      .arg(QString::fromUtf8(key)));
    }
    // The two folders above the CSV's must hold no log, although one key climbs two levels.
    EXPECT_EQ(QDir(path(QString())).entryList({QStringLiteral("import_log_*")}).size(), 0);
    EXPECT_EQ(QDir(path(QStringLiteral("in"))).entryList({QStringLiteral("import_log_*")}).size(), 0);
    // Neither folder takes it: none.
    EXPECT_FALSE(CsvImportLog::save(path(QStringLiteral("gone/data.csv")), path(QStringLiteral("gone_too")),
                                    QStringLiteral("k"), result));
}
