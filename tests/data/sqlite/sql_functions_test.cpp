#include "support/db_test_support.h"

#include <gtest/gtest.h>

namespace {

using SqlFunctionsTest = EncryptedDbTest;

TEST_F(SqlFunctionsTest, CaseFoldingMatchesUnicodeCaseFolding) {
    struct Case {
        SqlValue input;
        SqlValue folded;
    };
    const Case cases[] = {
        {QStringLiteral("ABC xyz"), QStringLiteral("abc xyz")},
        {QStringLiteral("ЁЛКА Ёжик"), QStringLiteral("ёлка ёжик")},
        // Final and medial sigma fold to one letter; plain lower-casing
        // keeps them apart.
        {QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("οδυσσευσ")},
        {QStringLiteral("οδυσσευς"), QStringLiteral("οδυσσευσ")},
        {QStringLiteral("ÄÖÜ Straße"), QStringLiteral("äöü straße")},
        {SqlValue(), SqlValue()},
        {SqlValue(42), QStringLiteral("42")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT casefold(?)"), {c.input}), c.folded) << c.input.toText().toStdString();
    }
}

// Deterministic functions may appear in an index; the index then serves
// case-blind lookups.
TEST_F(SqlFunctionsTest, CaseFoldingCanBeIndexed) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (name TEXT)"));
    exec().rawUpdate(QStringLiteral("CREATE INDEX t_fold ON t (casefold(name))"));
    exec().rawUpdate(QStringLiteral("INSERT INTO t VALUES ('Ёж'), ('еж')"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM t WHERE casefold(name) = casefold('ЁЖ')")), SqlValue(1));
}

}  // namespace
