#include "application/builder/builder_sql_check.h"
#include "builder_repo_fixture.h"
#include "data/repositories/bulk_update_job.h"
#include "data/repositories/bulk_update_request.h"
#include "data/sqlite/sqlite_db.h"

#include <gtest/gtest.h>

using namespace builder;

// Two tables in an encrypted file; every check prepares on its connection.
class BuilderSqlCheckTest : public BuilderRepoTest {
protected:
    BuilderSqlCheckTest() : BuilderRepoTest(true) {}

    void SetUp() override {
        BuilderRepoTest::SetUp();
        run(
            QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER);"
                           "INSERT INTO item VALUES (1, 10, 20), (2, 30, 40);"
                           "CREATE TABLE other (id INTEGER PRIMARY KEY, x INTEGER);"
                           "INSERT INTO other VALUES (1, 5);"));
    }
    BuilderSqlCheck check() { return BuilderSqlCheck(*dbHandle()->connection()); }
};

// Each kind of user SQL is checked in the statement it runs in. One table per
// kind: the texts every kind must refuse (each would reach past its
// parentheses, add a column or clause, write, or start a second statement,
// "0) OR (1" among them: it is one value only once wrapped), a comment that
// ends inside the parentheses, and texts of the kind's own.
enum class SqlKind { formula, defaultFormula, condition, insert, remove, fill, trigger, bulk };

struct SqlCase {
    QString text;
    // Empty for an accepted text; else the start of the refusal after
    // "Invalid expression: ".
    QString refusal;
};

std::vector<SqlCase> casesOf(SqlKind kind) {
    const QString unopened = QStringLiteral("The expression must be one expression: it closes a parenthesis it did not open");
    const QString unclosed = QStringLiteral("The expression must be one expression: a quote or comment in it does not close");
    std::vector<SqlCase> cases{
        {"0 --", ""},
        // A text that closes the parenthesis the program wraps it in, or
        // swallows it into a comment, is refused before it is tried.
        {"0) OR (1", unopened},
        {"0 /*", unclosed},
        {"0 --\nWHERE 1 --", "near \"WHERE\": syntax error"},
        {"1) AS a, (2", unopened},
        {"1) FROM item --", unopened},
        {"(WITH d AS (DELETE FROM other RETURNING 1) SELECT 1)", "near \"DELETE\": syntax error"},
        {"0; DELETE FROM other", QStringLiteral("The expression must be one expression: it holds a \";\"")},
        {"sqlcipher_export('x')", "Stored SQL may not run sqlcipher_export()"},
    };
    const auto add = [&](std::initializer_list<SqlCase> more) { cases.insert(cases.end(), more); };
    switch (kind) {
    case SqlKind::formula:
        add({{R"({t}."a" + 1)", ""},
             {R"((SELECT COUNT(*) FROM other WHERE other.x < {t}."b"))", ""},
             {R"({t}."a" * 2 AS doubled)", ""},
             {R"({t}."nope")", "no such column: t.nope"},
             {R"({t}."a" AS x, {t}."b")", "near \"AS\": syntax error"}});
        break;
    case SqlKind::condition: add({{R"({t}."a" > 15)", ""}, {R"({t}."nope" = 1)", "no such column: t.nope"}}); break;
    case SqlKind::defaultFormula:
    case SqlKind::insert:
        add({{R"({t}."a" * {i} + N)", ""},
             {R"((SELECT MAX(x) FROM other) || 'x')", ""},
             // A field name that cannot be a named parameter.
             {R"({t}."a b" + 1)", "near \"b\": syntax error"}});
        break;
    case SqlKind::remove: add({{R"("x" = {t}."id")", ""}, {"nope = 1", "no such column: nope"}}); break;
    case SqlKind::fill:
    case SqlKind::trigger:
        add({{R"({t}."a" + (SELECT x FROM other))", ""},
             {R"(0, "b" = 1)", "row value misused"},
             {"nope + 1", "no such column: nope"},
             // Closing the parenthesis and opening a condition of its own.
             {"0) WHERE 1 OR (1) IN (SELECT 1", unopened}});
        break;
    case SqlKind::bulk: add({{R"(t."a" + 1)", ""}, {"?", "The expression may not hold placeholders"}}); break;
    }
    return cases;
}

TEST_F(BuilderSqlCheckTest, EveryKindRefusesWhatEscapesItsStatementAndRunsNothing) {
    Sqlite3Executor executor(*dbHandle());
    const auto checkOf = [&](SqlKind kind, const QString& text) -> std::optional<QString> {
        const QString item = QStringLiteral("item");
        switch (kind) {
        case SqlKind::formula: return check().formula(text, item);
        case SqlKind::defaultFormula:
        case SqlKind::insert: return check().insertExpression(text);
        case SqlKind::condition: return check().ruleCondition(text, item);
        case SqlKind::remove: return check().deleteCondition(text, QStringLiteral("other"));
        case SqlKind::fill: return check().fillField(item, QStringLiteral("a"), text, QStringLiteral(R"("id" = :_id)"));
        case SqlKind::trigger:
            return check().fillField(item, QStringLiteral("b"), text, QStringLiteral(R"("id" = {t}."a")"));
        case SqlKind::bulk: try { BulkUpdateJob::checkedExpression(executor, text, item);
            } catch (const InvalidSqlExpressionError& e) {
                return QStringLiteral("Invalid expression: ") + e.reason();
            }
            return std::nullopt;
        }
        return std::nullopt;
    };
    const QStringList before = snapshot();
    for (const SqlKind kind : {SqlKind::formula, SqlKind::defaultFormula, SqlKind::condition, SqlKind::insert,
                               SqlKind::remove, SqlKind::fill, SqlKind::trigger, SqlKind::bulk}) {
        for (const SqlCase& c : casesOf(kind)) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ": " << c.text.toStdString());
            const std::optional<QString> result = checkOf(kind, c.text);
            if (c.refusal.isEmpty()) {
                EXPECT_EQ(result, std::nullopt);
            } else {
                ASSERT_TRUE(result);
                EXPECT_TRUE(result->startsWith(QStringLiteral("Invalid expression: ") + c.refusal))
                    << result->toStdString();
            }
            // Nothing was run, accepted or refused.
            EXPECT_EQ(snapshot(), before);
        }
    }
    // The connection's own statements are not confined afterwards.
    run(QStringLiteral("INSERT INTO other (x) VALUES (6)"));
    EXPECT_EQ(count(QStringLiteral("other")), 2);
}

TEST_F(BuilderSqlCheckTest, BuilderStatementsMayWriteTheirTargetOnly) {
    const QString fill = QStringLiteral(R"(UPDATE "item" SET "a" = %1 WHERE "id" = :_id)");
    EXPECT_EQ(check().updateStatement(fill.arg(":_created_id"), QStringLiteral("item"), QStringLiteral("a")),
              std::nullopt);
    EXPECT_EQ(check().updateStatement(fill.arg(R"(0, "b" = 1)"), QStringLiteral("item"), QStringLiteral("a")),
              QStringLiteral("Invalid expression: not authorized: a write to item.b"));
    EXPECT_EQ(
        check().updateStatement(fill.arg("1") + "; DELETE FROM other", QStringLiteral("item"), QStringLiteral("a")),
        QStringLiteral("Invalid expression: The SQL must be one statement with nothing after it"));
    EXPECT_EQ(check().updateStatement(R"(UPDATE "other" SET "x" = 1 WHERE "id" = :_id)", QStringLiteral("item"),
                                      QStringLiteral("a")),
              QStringLiteral("Invalid expression: not authorized: a write to other.x"));
}

TEST_F(BuilderSqlCheckTest, RefusalsSpeakThePagesLanguage) {
    class Russian : public BuilderRepoMessages {
    public:
        QString invalidExpression(const QString& error) const override {
            return QStringLiteral("Некорректное выражение: ") + error;
        }
    };
    const BuilderSqlCheck russian(*dbHandle()->connection(), std::make_shared<Russian>());
    EXPECT_EQ(russian.formula(QStringLiteral(R"({t}."nope")"), QStringLiteral("item")),
              QStringLiteral("Некорректное выражение: no such column: t.nope"));
}
