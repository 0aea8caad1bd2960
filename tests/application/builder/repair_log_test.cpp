/*
 * Checks the repair log from its file name to its place on disk. safeLogFileName cleans a name,
 * fileNameFor chooses between the catalogue name and the database file name, entryText lays out
 * one entry, and append adds text to the log beside the database or, failing that, in a fallback
 * folder. The append tests work on real files in a temporary folder.
 */
#include "application/builder/repair_log.h"

#include "support/temp_dir_fixture.h"
#include "support/utf8_text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using builder::RepairLog;

namespace {

QString readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty text, so a missing log and an empty one look the
    // same here.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(RepairLogNameTest, MakesTheNameFileSafe) {
    // A run of forbidden characters and blanks becomes one underscore, so the colon and blank in
    // "Sales: 2024/Q1" give a single one. Underscores at the ends are cut, and if nothing remains
    // the name is "database".
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Sales: 2024/Q1", "Sales_2024_Q1"},
        {"  Shop  ", "Shop"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"two  words\tand\ttabs", "two_words_and_tabs"},
        {"__x__", "x"},
        {"_ : _", "database"},
        {":/?* <>|", "database"},
        {"", "database"},
        {"Моя база", "Моя_база"},
    };
    for (const auto& c : cases) EXPECT_EQ(RepairLog::safeLogFileName(t(c.name)), t(c.safe)) << c.name;
}

TEST(RepairLogNameTest, UsesTheCatalogueNameElseTheFileName) {
    // Only a missing or blank name falls back to the file name. " ? * " is not blank, so it counts
    // as a name and is cleaned down to "database".
    const struct {
        std::optional<QString> name;
        const char* file;
    } cases[] = {
        {t("Sales: 2024/Q1"), "Sales_2024_Q1_Repair.log"},
        {t(" ? * "), "database_Repair.log"},
        {std::nullopt, "shop_1_Repair.log"},
        {t("   "), "shop_1_Repair.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepairLog::fileNameFor(t("/data/databases/shop_1.bq"), c.name), t(c.file)) << c.file;
}

TEST(RepairLogEntryTest, WritesTheEntryLineByLine) {
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 0, 123));
    const QString summary =
        t("Updated rows: 2\nRemoved references: 1\nRenamed references: 0\nRemoved outdated widths: 1");
    EXPECT_EQ(RepairLog::entryText(at, {t("Reference check"), t("Details")}, t("/d/shop.bq"), summary,
                                   {t("line one"), t("line two")}),
              QString(60, QLatin1Char('=')) + t("\n2024-03-05T14:07:00.123\nReference check\ndb_path: /d/shop.bq\n\n") +
                  summary + t("\n\nDetails\nline one\nline two\n\n"));
    // Without detail lines there is no heading.
    EXPECT_EQ(
        RepairLog::entryText(at, {t("Проверка ссылок"), t("Подробности")}, t("/d/shop.bq"), t("s"), {}),
        QString(60, QLatin1Char('=')) + t("\n2024-03-05T14:07:00.123\nПроверка ссылок\ndb_path: /d/shop.bq\n\ns\n\n"));
}

class RepairLogAppendTest : public TempDirTest {};

TEST_F(RepairLogAppendTest, AppendsBesideTheDatabaseAndNeverTruncates) {
    QDir().mkpath(path(t("db")));
    const QString db = path(t("db/shop.bq"));
    const std::optional<QString> first = RepairLog::append(db, t("Shop"), path(t("docs")), t("first\n"));
    ASSERT_EQ(first, path(t("db/Shop_Repair.log")));
    // The second call must return the same path and add to the file; a truncating open would leave
    // only "second".
    EXPECT_EQ(RepairLog::append(db, t("Shop"), path(t("docs")), t("second\n")), first);
    EXPECT_EQ(readAll(*first), t("first\nsecond\n"));
    EXPECT_FALSE(QFileInfo::exists(path(t("docs/Shop_Repair.log"))));
}

TEST_F(RepairLogAppendTest, FallsBackToTheDocumentsFolderElseWritesNothing) {
    QDir().mkpath(path(t("db")));
    const QString db = path(t("db/shop.bq"));
    // A folder where the log file should be: nothing can be appended there.
    ASSERT_TRUE(QDir().mkpath(path(t("db/Shop_Repair.log"))));
    // docs/sub does not exist yet, so append has to create the fallback folder itself.
    const std::optional<QString> written = RepairLog::append(db, t("Shop"), path(t("docs/sub")), t("entry\n"));
    EXPECT_EQ(written, path(t("docs/sub/Shop_Repair.log")));
    EXPECT_EQ(readAll(path(t("docs/sub/Shop_Repair.log"))), t("entry\n"));

    // Now the fallback is blocked in the same way, while the folder beside the database still
    // blocks the first choice. An empty fallback path, as in the last call, also ends in nullopt.
    ASSERT_TRUE(QDir().mkpath(path(t("docs2/Shop_Repair.log"))));
    EXPECT_EQ(RepairLog::append(db, t("Shop"), path(t("docs2")), t("entry\n")), std::nullopt);
    EXPECT_EQ(RepairLog::append(db, t("Shop"), QString(), t("entry\n")), std::nullopt);
}

}  // namespace
