/*
 * Checks the decisions DbCipherService makes from strings alone: turning a title into a file name,
 * sorting a path by its extension, and handing out and comparing the application key. No file is
 * created, so the paths in the tables need not exist.
 */
#include "application/security/db_cipher_service.h"
#include "core/config/db_key.h"

#include <gtest/gtest.h>

TEST(DbCipherNames, EncryptedFileNameIsTheTrimmedTitleWithBq) {
    const DbCipherService cipher;
    EXPECT_EQ(cipher.buildEncryptedFileName(QStringLiteral("  Orders 2024 \t")), QStringLiteral("Orders 2024.bq"));
    EXPECT_EQ(cipher.buildEncryptedFileName(QStringLiteral("Склад")), QStringLiteral("Склад.bq"));
}

// Shop.bq.bak ends in bak and is neither kind, while archive.v2.db ends in db and is legacy. A
// name that is nothing but the extension, such as .bq, has no kind, and a dot in a folder name
// does not count.
TEST(DbCipherNames, PathKindComesFromTheLastDotOfTheFileName) {
    const DbCipherService cipher;
    const struct {
        QString path;
        bool encrypted;
        bool legacy;
    } cases[] = {
        {QStringLiteral("/docs/databases/Shop.bq"), true, false},
        {QStringLiteral("/docs/databases/Shop.BQ"), true, false},
        {QStringLiteral("C:\\Users\\me\\Shop.Bq"), true, false},
        {QStringLiteral("/docs/Shop.bq.bak"), false, false},
        {QStringLiteral("/docs/legacy.db"), false, true},
        {QStringLiteral("/docs/legacy.DB"), false, true},
        {QStringLiteral("/docs/archive.v2.db"), false, true},
        {QStringLiteral("/docs/.bq"), false, false},
        {QStringLiteral("/docs/.db"), false, false},
        {QStringLiteral("/docs.bq/readme"), false, false},
        {QStringLiteral("C:\\data.db\\Shop"), false, false},
        {QStringLiteral("/docs/Shopbq"), false, false},
        {QStringLiteral(""), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cipher.isEncryptedPath(c.path), c.encrypted) << qPrintable(c.path);
        EXPECT_EQ(cipher.isLegacyPath(c.path), c.legacy) << qPrintable(c.path);
    }
}

TEST(DbCipherNames, MasterKeyMatchesOnlyTheExactKey) {
    const DbCipherService cipher;
    const QString key = applicationDbKey();
    // Guards the fixed positions used below: index 58 has to be the last character.
    ASSERT_EQ(key.size(), 59);
    EXPECT_EQ(cipher.dbKeyForPath(QStringLiteral("/any/Shop.bq")), key);
    EXPECT_EQ(cipher.dbKeyForPath(QStringLiteral("/other/Stock.bq")), key);

    QString lastChanged = key;
    lastChanged[58] = lastChanged[58] == u'x' ? u'y' : u'x';
    QString firstChanged = key;
    firstChanged[0] = firstChanged[0] == u'x' ? u'y' : u'x';
    // With a null character added the key is a QString of 60 characters, so a comparison that
    // stopped at the null would wrongly accept it.
    const struct {
        QString text;
        bool matches;
    } cases[] = {
        {key, true},           {key + u' ', false},         {u' ' + key, false},  {key.toUpper(), false},
        {key.left(58), false}, {key + key, false},          {lastChanged, false}, {firstChanged, false},
        {QString(), false},    {key + QChar(u'\0'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(cipher.isMasterKey(c.text), c.matches) << qPrintable(c.text);
}
