#include "support/db_test_support.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sql_row_filter.h"
#include "data/sqlite/sqlite_exception.h"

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

// rowfilter asks the innermost scope of the calling thread, with its
// arguments under the scope's names; without a scope it keeps nothing, and
// a test that fails fails the statement with its message.
TEST_F(SqlFunctionsTest, RowFilterAsksTheScopeOfTheCallingThread) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (a TEXT, b INTEGER)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO t VALUES ('x', 1), ('y', 2), ('z', 3)"));
    const auto kept = [&] {
        QStringList out;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT a FROM t WHERE rowfilter(a, b) ORDER BY b")))
            out << row.at(0).toText();
        return out;
    };
    EXPECT_TRUE(kept().isEmpty());
    {
        SqlRowFilter::Scope outer({QStringLiteral("a"), QStringLiteral("b")},
                                  [](const SqlRow& row) { return row.value(QStringLiteral("b")).toInteger() != 2; });
        EXPECT_EQ(kept(), (QStringList{QStringLiteral("x"), QStringLiteral("z")}));
        {
            SqlRowFilter::Scope inner({QStringLiteral("a")}, [](const SqlRow& row) {
                return row.value(QStringLiteral("a")).toText() == QStringLiteral("y");
            });
            EXPECT_EQ(kept(), QStringList{QStringLiteral("y")});
        }
        EXPECT_EQ(kept(), (QStringList{QStringLiteral("x"), QStringLiteral("z")}));
    }
    EXPECT_TRUE(kept().isEmpty());
    SqlRowFilter::Scope failing({QStringLiteral("a")},
                                [](const SqlRow&) -> bool { throw StateError(QStringLiteral("no labels")); });
    try {
        kept();
        ADD_FAILURE() << "the statement did not fail";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("no labels"))) << e.what();
    }
}

}  // namespace
