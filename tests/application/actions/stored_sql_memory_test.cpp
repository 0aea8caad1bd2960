#include "data/sqlite/stored_sql_memory.h"
#include "support/stored_sql_file_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

// Stored expressions that would build values of a gigabyte, or hold values
// of half a gigabyte at once, as a formula, as the value an action step
// writes and as an edit rule's condition: each ends with an error that says
// the value is too big or the evaluation needed more memory than its
// budget, SQLite's memory stays far below what the expression asks for, and
// the file stays byte for byte as it was (a rule that cannot be evaluated
// locks the record).
class StoredSqlMemoryTest : public StoredSqlFileTest {
protected:
    void SetUp() override {
        StoredSqlFileTest::SetUp();
        makeLogTables();
    }
};

TEST_F(StoredSqlMemoryTest, GiantValuesEndWithAnErrorAndBoundedMemory) {
    enum class Path { formula, step, rule };
    struct Case {
        const char* what;
        QString expression;
        Path path;
        // A part of the error.
        QString error;
        // The most SQLite may hold meanwhile.
        qint64 peak;
    };
    constexpr qint64 kMiB = 1024 * 1024;
    const QString printfText = QStringLiteral("length(printf('%.*c', 900000000, 'x'))");
    const QString hexText = QStringLiteral("length(hex(zeroblob(400000000)))");
    // Eight values of 60 MB, each within the value limit, held at once.
    const QString eightBlobs = QStringLiteral(
        "(WITH m AS MATERIALIZED (SELECT randomblob(60000000) AS b FROM "
        "(VALUES (1), (2), (3), (4), (5), (6), (7), (8))) SELECT sum(length(b)) FROM m)");
    const QString tooBig = QStringLiteral("too big");
    const QString overBudget = QStringLiteral("needed more than 256 MB of memory and was stopped");
    // A printf that cannot fit is refused before any of it is made.
    const qint64 printfPeak = 16 * kMiB;
    const qint64 budgetPeak = StoredSqlMemory::kBudgetBytes + 32 * kMiB;
    const std::vector<Case> cases{
        {"printf of a huge width as a formula", printfText, Path::formula, tooBig, printfPeak},
        {"printf of a huge width as a step's value", printfText, Path::step, tooBig, printfPeak},
        {"printf of a huge width as a rule's condition", printfText, Path::rule, tooBig, printfPeak},
        {"hex of a giant zeroblob as a formula", hexText, Path::formula, tooBig, 300 * kMiB},
        {"hex of a giant zeroblob as a step's value", hexText, Path::step, tooBig, 300 * kMiB},
        {"hex of a giant zeroblob as a rule's condition", hexText, Path::rule, tooBig, 300 * kMiB},
        {"eight large values as a formula", eightBlobs, Path::formula, overBudget, budgetPeak},
        {"eight large values as a step's value", eightBlobs, Path::step, overBudget, budgetPeak},
        {"eight large values as a rule's condition", eightBlobs, Path::rule, overBudget, budgetPeak},
    };
    const QStringList seed = tasks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("DELETE FROM meta_rule"));
        entity(kTask).formulas.remove(QStringLiteral("giant"));
        entity(kTask).fields.removeIf([](const FieldMeta& f) { return f.name == QLatin1String("giant"); });
        repo().setRegistry(m_registry);
        switch (c.path) {
        case Path::formula:
            entity(kTask).formulas.insert(QStringLiteral("giant"), FormulaMeta{c.expression, std::nullopt, std::nullopt});
            entity(kTask).fields.append(field(QStringLiteral("giant")));
            repo().setRegistry(m_registry);
            break;
        case Path::step:
            setAction(sqlStep(QStringLiteral(R"(UPDATE "task" SET "notes" = )") + c.expression +
                              QStringLiteral(R"( WHERE "id" = :_id)")));
            break;
        case Path::rule: addRecordRule({}, c.expression + QStringLiteral(" > 0"), QStringLiteral("never shown")); break;
        }
        const QByteArray before = snapshot();
        sqlite3_memory_highwater(1);
        QString error;
        switch (c.path) {
        case Path::formula: error = errorText([&] { repo().getById(kTask, SqlValue(1)); }); break;
        case Path::step: error = errorText([&] { runAction(1); }); break;
        case Path::rule:
            error = repo()
                        .updateRecord(kTask, SqlValue(1), SqlRow{{QStringLiteral("title"), SqlValue("Renamed")}})
                        .message;
            EXPECT_TRUE(error.contains(c.expression)) << "names the condition: " << error.toStdString();
            break;
        }
        const qint64 peak = sqlite3_memory_highwater(0);
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        EXPECT_LT(peak, c.peak) << "SQLite held no more than the budget allows";
        EXPECT_EQ(tasks(), seed);
        EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        // The next case starts from the seed, whatever this one did.
        run(QStringLiteral("DELETE FROM task; DELETE FROM customer"));
        seedTasks();
    }
}
