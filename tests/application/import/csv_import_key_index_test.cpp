/*
 * Files integer and text keys in one index and looks them up again as integers, reals and text, to
 * show that two keys match exactly when their text forms do.
 */
#include "application/import/csv_import_key_index.h"

#include <gtest/gtest.h>

TEST(CsvImportKeyIndexTest, KeysMatchByTheirTextForm) {
    CsvImportKeyIndex index;
    // Filed out of order, as a result may give them.
    index.insert(qint64(40), 0);
    index.insert(QStringLiteral("05"), 1);
    index.insert(qint64(5), 2);
    index.insert(QStringLiteral("abc"), 3);
    index.insert(qint64(-3), 4);
    index.insert(QStringLiteral("12"), 5);
    // A slot of -1 means the key was not found. Integer 5 and real 5.0 both read as "5" and reach
    // slot 2, while "05" keeps its own slot 1.
    struct Case {
        SqlValue key;
        qsizetype slot;
    };
    const Case cases[] = {
        {qint64(5), 2},
        {QStringLiteral("5"), 2},
        {5.0, 2},
        {QStringLiteral("05"), 1},
        {QStringLiteral("+5"), -1},
        {QStringLiteral(" 5"), -1},
        {qint64(12), 5},
        {QStringLiteral("-3"), 4},
        {qint64(40), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("ABC"), -1},
        {qint64(6), -1},
        {SqlValue(), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(index.find(c.key), c.slot) << c.key.toText().toStdString();
    // Found again in any order, and a key filed again keeps its later slot.
    EXPECT_EQ(index.find(qint64(40)), 0);
    EXPECT_EQ(index.find(qint64(-3)), 4);
    // Text "5" is the same key as integer 5, so slot 7 replaces slot 2.
    index.insert(QStringLiteral("5"), 7);
    EXPECT_EQ(index.find(qint64(5)), 7);
    index.clear();
    EXPECT_FALSE(index.contains(qint64(5)));
    EXPECT_FALSE(index.contains(QStringLiteral("abc")));
}
