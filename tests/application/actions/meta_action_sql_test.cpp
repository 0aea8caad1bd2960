/*
 * Checks how action SQL is scanned as text: named parameters become positional ones with a
 * matching argument list, and the WHERE of an update is located outside comments, quoted text and
 * parentheses. Two tables of statements pin the exact output and offsets. The last checks follow
 * that offset into its uses, reading an update's condition and narrowing the update to ids.
 */
#include "application/actions/meta_action_sql.h"
#include "data/repositories/entity_repo_fixture.h"

#include <gtest/gtest.h>

TEST(MetaActionSqlTest, ParametersInCommentsAndBracketedNamesAreText) {
    ActionContext context;
    context.insert(QStringLiteral("a"), 1);
    context.insert(QStringLiteral("b"), 2);
    const struct {
        const char* sql;
        const char* prepared;
        // Counts one per placeholder, not per name: `:a,:b` and the second colon of `::a` give 3.
        int args;
    } cases[] = {
        {"SELECT :a -- or :b\n", "SELECT ? -- or :b\n", 1},
        {"SELECT /* :b */ :a", "SELECT /* :b */ ?", 1},
        {"SELECT [x:b], `y:b`, :a", "SELECT [x:b], `y:b`, ?", 1},
        {"SELECT 'it''s :b', \"q\"\":b\", :a", "SELECT 'it''s :b', \"q\"\":b\", ?", 1},
        {"SELECT :a,:b, :1, ::a, : b", "SELECT ?,?, :1, :?, : b", 3},
        {"SELECT :a, :_x$y", "SELECT ?, ?", 2},
    };
    for (const auto& c : cases) {
        const PreparedActionSql out = MetaActionSql::bindNamed(QString::fromUtf8(c.sql), context);
        EXPECT_EQ(out.sql, QString::fromUtf8(c.prepared)) << c.sql;
        EXPECT_EQ(out.args.size(), size_t(c.args)) << c.sql;
        // A failed size check does not stop the test, and front() on an empty list is undefined.
        if (!out.args.empty()) {
            EXPECT_EQ(out.args.front(), SqlValue(1)) << c.sql;
        }
    }
}

TEST(MetaActionSqlTest, TopLevelWhereSkipsCommentsAndNamesAndNeedsNoSpaces) {
    const struct {
        const char* sql;
        // Zero-based offset of the keyword's W, so 36 in the subquery case passes over the WHERE
        // at 27.
        int where;  // -1: none
    } cases[] = {
        {"UPDATE t SET a = 1 WHERE b", 19},
        {"UPDATE t SET a = 1 -- only where b\nWHERE c", 35},
        {"UPDATE t SET a = 1 /* where */ WHERE c", 31},
        {"UPDATE t SET [where] = 1, `x where` = 2 WHERE c", 40},
        {"UPDATE t SET a = (1)WHERE(c)", 20},
        {"UPDATE t SET a = (SELECT 1 WHERE 1) WHERE c", 36},
        {"UPDATE t SET a = 'it''s where'", -1},
        {"UPDATE t SET nowhere = 1", -1},
    };
    for (const auto& c : cases) {
        const auto where = MetaActionSql::findTopLevelWhere(QString::fromUtf8(c.sql));
        EXPECT_EQ(where.value_or(-1), c.where) << c.sql;
    }

    // The condition of an update, as the cascade reads it.
    const MetaRegistry registry = EntityRepoTest::registry();
    const auto target = MetaActionSql::inferTargetFromSql(
        QStringLiteral("UPDATE \"task\" SET \"qty\" = 1 -- where it applies\nWHERE \"id\" = :_id"), registry);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->where, QStringLiteral("\"id\" = :_id"));

    // An update narrowed to ids keeps one WHERE even when it has no spaces.
    const auto narrowed =
        MetaActionSql::restrictUpdateToIds({QStringLiteral("UPDATE \"task\" SET \"qty\" = (1)WHERE(\"id\" > 1)"), {}},
                                           QStringLiteral("id"), {SqlValue(2)});
    // The parentheses keep an OR in the old condition from bypassing the id filter, and the
    // newline ends a trailing `--` comment before it swallows the closing one.
    EXPECT_EQ(narrowed.sql,
              QStringLiteral("UPDATE \"task\" SET \"qty\" = (1)WHERE ((\"id\" > 1)\n) AND \"id\" IN (?)"));
}
