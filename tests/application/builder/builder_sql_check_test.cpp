#include "application/builder/builder_sql_check.h"
#include "builder_repo_fixture.h"
#include "data/sqlite/sqlite_db.h"

#include <gtest/gtest.h>

using namespace builder;

// Two tables in an encrypted file; every check prepares on its connection.
class BuilderSqlCheckTest : public BuilderRepoTest {
protected:
    BuilderSqlCheckTest() : BuilderRepoTest(true) {}

    void SetUp() override {
        BuilderRepoTest::SetUp();
        run(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER);"
                           "INSERT INTO item VALUES (1, 10, 20), (2, 30, 40);"
                           "CREATE TABLE other (id INTEGER PRIMARY KEY, x INTEGER);"
                           "INSERT INTO other VALUES (1, 5);"));
    }
    BuilderSqlCheck check() { return BuilderSqlCheck(*dbHandle()->connection()); }
};

TEST_F(BuilderSqlCheckTest, AcceptsValuesAndRefusesWhatEscapesTheComposedStatement) {
    enum Kind { formula, condition, insert, remove, update };
    struct Case {
        Kind kind;
        QString text;
        // Empty for an accepted text; else the start of the refusal after
        // "Invalid expression: ".
        QString refusal;
    };
    const QString fill = QStringLiteral(R"(UPDATE "item" SET "a" = %1 WHERE "id" = :_id)");
    const std::vector<Case> cases{
        {formula, R"({t}."a" + 1)", ""},
        {formula, R"((SELECT COUNT(*) FROM other WHERE other.x < {t}."b"))", ""},
        {formula, R"({t}."a" * 2 AS doubled)", ""},
        {formula, "0 --", "incomplete input"},
        {formula, R"(0, "b" = 1)", "row value misused"},
        {formula, "1; DELETE FROM other", "near \";\": syntax error"},
        {formula, R"({t}."nope")", "no such column: t.nope"},
        {formula, R"({t}."a" AS x, {t}."b")", "near \"AS\": syntax error"},
        {formula, "sqlcipher_export('x')", "not authorized: sqlcipher_export()"},
        {condition, R"({t}."a" > 15)", ""},
        {condition, "0 --", "incomplete input"},
        {condition, "1; DELETE FROM other", "near \";\": syntax error"},
        {condition, R"({t}."nope" = 1)", "no such column: t.nope"},
        {insert, R"({t}."a" * {i} + N)", ""},
        {insert, R"((SELECT MAX(x) FROM other) || 'x')", ""},
        {insert, "0 --", "incomplete input"},
        {insert, R"(0, "b" = 1)", "row value misused"},
        // A field name that cannot be a named parameter.
        {insert, R"({t}."a b" + 1)", "near \"b\": syntax error"},
        {remove, R"("x" = {t}."id")", ""},
        {remove, "1; DELETE FROM item", "near \";\": syntax error"},
        {remove, "nope = 1", "no such column: nope"},
        {update, fill.arg(R"({t}."a" + (SELECT x FROM other))"), ""},
        {update, fill.arg(R"(0, "b" = 1)"), "not authorized: a write to item.b"},
        {update, fill.arg("1") + "; DELETE FROM other", "The SQL must be one statement with nothing after it"},
        {update, R"(UPDATE "other" SET "x" = 1 WHERE "id" = :_id)", "not authorized: a write to other.x"},
        {update, fill.arg("nope + 1"), "no such column: nope"},
    };
    const QStringList before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::optional<QString> result;
        switch (c.kind) {
        case formula: result = check().formula(c.text, QStringLiteral("item")); break;
        case condition: result = check().ruleCondition(c.text, QStringLiteral("item")); break;
        case insert: result = check().insertExpression(c.text); break;
        case remove: result = check().deleteCondition(c.text, QStringLiteral("other")); break;
        case update: result = check().updateStatement(c.text, QStringLiteral("item"), QStringLiteral("a")); break;
        }
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(result, std::nullopt);
        } else {
            ASSERT_TRUE(result);
            EXPECT_TRUE(result->startsWith(QStringLiteral("Invalid expression: ") + c.refusal))
                << result->toStdString();
        }
    }
    // Nothing was run.
    EXPECT_EQ(snapshot(), before);
    // The connection's own statements are not confined afterwards.
    run(QStringLiteral("INSERT INTO other (x) VALUES (6)"));
    EXPECT_EQ(count(QStringLiteral("other")), 2);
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
