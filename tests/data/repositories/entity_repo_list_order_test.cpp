/*
 * Checks the row order of list() by comparing the ids it returns with those of a hand-written
 * SELECT on the same database. The task rows are full of ties, NULLs and mixed case, where a sort
 * done outside SQLite could easily differ. Since whole id lists are compared, the order within
 * ties counts as well. A further table with a case-insensitive column covers sorting under a
 * declared collation.
 */
#include "entity_repo_fixture.h"

#include <gtest/gtest.h>

// `list` orders by a plain column itself (the rows read unsorted) and by
// anything else through SQLite; either way the rows come in the order of
// the statement with its ORDER BY, ties in the order SQLite gives them.
class EntityRepoListOrderTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        seedCustomers();
        // Ids 4, 7 and 9 share the title 'b', ids 2, 3, 4 and 9 the qty 3, and ids 2, 4 and 5 the
        // price 2. The titles differ in case and one is not ASCII; qty, price and status each hold
        // NULLs.
        run(
            QStringLiteral("INSERT INTO task(id, title, status, qty, price, customer_id) VALUES"
                           " (9, 'b', 'open', 3, 1.5, 1), (2, 'B', NULL, 3, 2.0, 2), (5, 'a', 'open', NULL, 2, NULL),"
                           " (1, 'é', 'done', 0, -1, 1), (7, 'b', 'open', 12, 2.5, 2), (3, 'A', NULL, 3, NULL, 1),"
                           " (8, 'ab', 'done', 7, 0.5, NULL), (4, 'b', 'open', 3, 2, 2);"
                           "CREATE TABLE folded (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE);"
                           "INSERT INTO folded VALUES (1, 'b'), (2, 'A'), (3, 'a'), (4, 'B');"));
        EntityMeta folded;
        folded.entityKey = folded.tableName = QStringLiteral("folded");
        folded.fields = {field(QStringLiteral("id")), field(QStringLiteral("name"))};
        // The repository shares this registry and is not built until the first repo() call, so it
        // knows the added entity from the start.
        m_registry->insert(folded.entityKey, folded);
    }

    QList<qint64> listed(const QString& entityKey, const QStringList& columns, const SortSpec& sort,
                         const std::optional<AndFilter>& filter = std::nullopt,
                         const std::optional<QString>& search = std::nullopt) {
        // title is the column that the search text is matched against; without a search text it
        // has no effect on these tests.
        const SqlTable rows = repo().list(columns, entityKey, filter, sort, {QStringLiteral("title")}, {}, search).rows;
        QList<qint64> ids;
        // The columns asked for must include id, since the comparison reads nothing else from the
        // rows.
        const int id = rows.columns()->indexOf(QStringLiteral("id"));
        for (qsizetype r = 0; r < rows.size(); ++r) ids << rows.value(r, id).toInteger().value_or(-1);
        return ids;
    }
    QList<qint64> sqliteOrder(const QString& sql) {
        QList<qint64> ids;
        // Reads the first column, so the statement has to select the id first.
        for (const SqlRow& row : exec().rawQuery(sql)) ids << row.at(0).toInteger().value_or(-1);
        return ids;
    }
};

TEST_F(EntityRepoListOrderTest, RowsComeInTheOrderOfTheStatementsSort) {
    // Holds each field sorted by in the loop, so that the rows show the sort column; the case
    // without it follows after the loop.
    const QStringList columns{QStringLiteral("id"),    QStringLiteral("title"),  QStringLiteral("qty"),
                              QStringLiteral("price"), QStringLiteral("status"), QStringLiteral("total")};
    for (const char* field : {"title", "qty", "price", "status", "total", "id"}) {
        for (const bool asc : {true, false}) {
            const QString direction = asc ? QStringLiteral("ASC") : QStringLiteral("DESC");
            // The table has no total column, so the expected statement sorts by the expression
            // behind the formula.
            const QString order = QString::fromLatin1(field) == QLatin1String("total")
                                      ? QStringLiteral(R"("qty" * "price")")
                                      : QStringLiteral("\"%1\"").arg(QLatin1String(field));
            const SortSpec sort{QLatin1String(field), asc};
            EXPECT_EQ(listed(QStringLiteral("task"), columns, sort),
                      sqliteOrder(QStringLiteral("SELECT id FROM task ORDER BY %1 %2").arg(order, direction)))
                << field << " " << asc;
            // The filter and the search together leave tasks 4, 7 and 9. They tie on title and
            // status, so those two sorts test nothing but the order of ties.
            const AndFilter open{{FilterSpec{QStringLiteral("status"), FilterOp::Eq, MetaJson::Json("open")}}};
            EXPECT_EQ(listed(QStringLiteral("task"), columns, sort, open, QStringLiteral("b")),
                      sqliteOrder(QStringLiteral("SELECT id FROM task WHERE status = 'open' AND "
                                                 "LOWER(title) LIKE '%b%' ORDER BY %1 %2")
                                      .arg(order, direction)))
                << field << " " << asc;
        }
    }
    // A column the rows do not show is sorted by SQLite.
    EXPECT_EQ(listed(QStringLiteral("task"), {QStringLiteral("id")}, SortSpec{QStringLiteral("price"), false}),
              sqliteOrder(QStringLiteral("SELECT id FROM task ORDER BY price DESC")));
    // A declared collation is SQLite's to apply.
    EXPECT_EQ(listed(QStringLiteral("folded"), {QStringLiteral("id"), QStringLiteral("name")},
                     SortSpec{QStringLiteral("name"), true}),
              (QList<qint64>{2, 3, 1, 4}));
}
