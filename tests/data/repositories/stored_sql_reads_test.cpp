#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/error_text.h"

#include <gtest/gtest.h>

// Formulas are SQL from the file: the reads that put them into statements of
// their own (label resolution here) run them under the same confinement as
// the record list.
class StoredSqlReadsTest : public EntityRepoTest {};

TEST_F(StoredSqlReadsTest, LabelsOfAFormulaRunUnderTheAuthorizer) {
    seedTasks();
    entity(QStringLiteral("task"))
        .formulas.insert(QStringLiteral("total"),
                         FormulaMeta{QStringLiteral("sqlcipher_export('main')"), std::nullopt, std::nullopt});
    const QString error =
        errorText([&] { repo().resolveLabels(QStringLiteral("task"), {SqlValue(1)}, QStringLiteral("total")); });
    EXPECT_TRUE(error.contains(QStringLiteral("Stored SQL may not run sqlcipher_export()"))) << error.toStdString();

    // An ordinary formula still gives its labels.
    entity(QStringLiteral("task"))
        .formulas.insert(QStringLiteral("total"),
                         FormulaMeta{QStringLiteral(R"({t}."qty" * 10)"), std::nullopt, std::nullopt});
    resetRepo();
    const SqlValueMap labels = repo().resolveLabels(QStringLiteral("task"), {SqlValue(1)}, QStringLiteral("total"));
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.begin()->second.toText(), QStringLiteral("20"));
}
