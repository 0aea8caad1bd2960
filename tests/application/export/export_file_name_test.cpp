/*
 * Checks how entity names become file names: safeExportFileName cleans a single name, and
 * uniqueZipEntryName also keeps the names within one archive distinct through a set that the
 * caller passes to each call.
 */
#include "application/export/export_file_name.h"

#include <gtest/gtest.h>

TEST(ExportFileNameTest, SafeNamesReplaceForbiddenRunsAndCollapseBlanks) {
    struct Case {
        QString name;
        QString expected;
    };
    // A whole run of forbidden characters becomes one underscore, and a run of blanks, no-break
    // space included, one space. The fallback "export" is used when only blanks are left.
    const Case cases[] = {
        {QStringLiteral("Orders"), QStringLiteral("Orders")},
        {QStringLiteral("a:b"), QStringLiteral("a_b")},
        {QStringLiteral("a\\/:*?\"<>|b"), QStringLiteral("a_b")},
        {QStringLiteral("\\/:*?\"<>|"), QStringLiteral("_")},
        {QStringLiteral("a: b"), QStringLiteral("a_ b")},
        {QStringLiteral("   "), QStringLiteral("export")},
        {QString(), QStringLiteral("export")},
        {QStringLiteral("  two \t\t words\n here "), QStringLiteral("two words here")},
        {QStringLiteral("Заказы 2024"), QStringLiteral("Заказы 2024")},
        {QStringLiteral("a\u00a0\u2003b"), QStringLiteral("a b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeExportFileName(c.name, QStringLiteral("export")), c.expected) << c.name.toStdString();
}

TEST(ExportFileNameTest, ZipEntryNamesTakeTheFirstFreeNumberBeforeTheExtension) {
    // The set carries over from call to call, so order matters: "a*b" takes a_b_1, the literal
    // "a_b_1" must then become a_b_1_1, and "a|b" finds _1 and _2 taken and gets a_b_3. A blank
    // name has no fallback here and gives ".csv".
    QSet<QString> used;
    const QString names[] = {QStringLiteral("a:b"),   QStringLiteral("a*b"), QStringLiteral("a?b"),
                             QStringLiteral("a_b_1"), QStringLiteral("a|b"), QStringLiteral("  "),
                             QStringLiteral("x")};
    QStringList chosen;
    for (const QString& name : names) chosen << uniqueZipEntryName(name, used);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("a_b.csv"), QStringLiteral("a_b_1.csv"), QStringLiteral("a_b_2.csv"),
                                   QStringLiteral("a_b_1_1.csv"), QStringLiteral("a_b_3.csv"), QStringLiteral(".csv"),
                                   QStringLiteral("x.csv")}));
}
