#include "support/stored_sql_file_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

// Stored expressions that would build values of a gigabyte, as a formula, as
// the value an action step writes and as an edit rule's condition: each ends
// with an error that says the value is too big, SQLite's memory stays far
// below what the expression asks for, and the file stays byte for byte as
// it was (a rule that cannot be evaluated locks the record).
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
    };
    const QString printfText = QStringLiteral("length(printf('%.*c', 900000000, 'x'))");
    const QString hexText = QStringLiteral("length(hex(zeroblob(400000000)))");
    const QString tooBig = QStringLiteral("too big");
    const std::vector<Case> cases{
        {"printf of a huge width as a formula", printfText, Path::formula, tooBig},
        {"printf of a huge width as a step's value", printfText, Path::step, tooBig},
        {"printf of a huge width as a rule's condition", printfText, Path::rule, tooBig},
        {"hex of a giant zeroblob as a formula", hexText, Path::formula, tooBig},
        {"hex of a giant zeroblob as a step's value", hexText, Path::step, tooBig},
        {"hex of a giant zeroblob as a rule's condition", hexText, Path::rule, tooBig},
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
        EXPECT_LT(peak, 300LL * 1024 * 1024) << "no value near a gigabyte was built";
        EXPECT_EQ(tasks(), seed);
        EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        // The next case starts from the seed, whatever this one did.
        run(QStringLiteral("DELETE FROM task; DELETE FROM customer"));
        seedTasks();
    }
}
