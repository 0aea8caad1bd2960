/*
 * Checks the labels, search and paging of EntityRepoLookupQuery against small tables. The labels a
 * page gives must equal those of `resolveLabels` and of the single-row `label` call, so the three
 * ways of reading a label are held to one result. Most tests first add a `measure` table with
 * Cyrillic names, wildcard characters, awkward reals and a masked field, then read it sorted by
 * id. The last test adds a row test written in C++ to a column search and checks that limits and
 * offsets count the combined result.
 */
#include "data/repositories/entity_repo_lookup_query.h"

#include "entity_repo_label_fixture.h"

#include <gtest/gtest.h>

namespace {

// An id that `resolveLabels` left out counts as an empty label, so it can be compared with a
// candidate's text like the others.
QString expectedText(const SqlValueMap& labels, const SqlValue& id) {
    const auto it = labels.find(id);
    return it == labels.end() ? QString() : it->second.toText();
}

}  // namespace

class LookupQueryTest : public LabelFixtureTest {
protected:
    QList<LookupCandidate> all(const QString& entityKey, const QString& path, const QString& search = {}) {
        return EntityRepoLookupQuery(repo()).page(entityKey, path, {}, search, 1000, 0).rows;
    }
    QStringList labelsFor(const QString& entityKey, const QString& path, const QString& search) {
        QStringList labels;
        for (const LookupCandidate& row : all(entityKey, path, search)) labels << row.label;
        return labels;
    }
    // Id 12 is inserted before id 5 and sorts after it, so results in id order cannot be mistaken
    // for insertion order. Call this before the lookups, as it also hands the changed registry to
    // the repo.
    void addMeasures() {
        run(
            QStringLiteral("CREATE TABLE measure (id INTEGER PRIMARY KEY, name TEXT, value REAL, secret TEXT);"
                           "INSERT INTO measure VALUES (1, 'Ёлка', 1.0, 'hunter2'), (2, 'ёЛКА big', 2.5, NULL),"
                           " (3, '50% off', 1e20, 'abc'), (4, 'a_b', 0.30000000000000004, ''),"
                           " (12, 'Twelve', NULL, 'x'), (5, 'item 12', 7.0, 'open sesame');"));
        EntityMeta measure = entity("measure", {"id", "name", "value", "secret"});
        // Index 3 is `secret`, by its place in the field list above; reordering that list would
        // mask another field.
        measure.fields[3].displayFormat = QStringLiteral("pass");
        measure.defaultSort = SortSpec{QStringLiteral("id"), true};
        m_registry->insert(measure.entityKey, measure);
        repo().setRegistry(m_registry);
    }
};

TEST_F(LookupQueryTest, JoinedLabelsGiveTheTextsOfResolveLabels) {
    addMeasures();
    // Dots follow a reference into another entity and '|' separates the parts of a label. The path
    // ' | ' has nothing but blank parts, and the `value` paths check that reals such as 1e20 are
    // written alike by both sides.
    const QList<std::pair<const char*, const char*>> cases{
        {"customer", "name"},
        {"customer", "nick"},
        {"customer", "rank"},
        {"customer", "shout"},
        {"customer", "city_id.name"},
        {"customer", "city_id.country_id"},
        {"customer", "city_id.country_id.name"},
        {"customer", "nick.name"},
        {"customer", "name | nick"},
        {"customer", "nick|city_id.country_id.name|rank"},
        {"customer", " | "},
        {"customer", "shout|city_id.name"},
        {"orders", "customer_id.name"},
        {"orders", "title|customer_id.city_id.name"},
        {"orders", "customer_id.shout|title"},
        {"employee", "manager_id.name"},
        {"employee", "manager_id.manager_id|name"},
        {"measure", "value"},
        {"measure", "name|value"},
    };
    for (const auto& [entityKey, path] : cases) {
        const QString key = QLatin1String(entityKey);
        const QString labelPath = QLatin1String(path);
        SqlArgs ids;
        // The entity key is used as the table name here, which holds for the entities in the list
        // above.
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT id FROM ") + key)) ids.push_back(row.at(0));
        const SqlValueMap expected = repo().resolveLabels(key, ids, labelPath);
        QList<LookupCandidate> rows;
        // An exception in one path is recorded as a failure and the remaining paths still run.
        try {
            rows = all(key, labelPath);
        } catch (const std::exception& error) {
            ADD_FAILURE() << entityKey << " " << path << ": " << error.what();
            continue;
        }
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(ids.size())) << entityKey << " " << path;
        for (const LookupCandidate& row : rows) {
            EXPECT_EQ(row.label, expectedText(expected, row.id))
                << entityKey << " " << path << " id " << row.id.toText().toStdString();
            // The placeholder differs from an empty label, so a row that `label` fails to find is
            // noticed even where the expected text is empty.
            EXPECT_EQ(EntityRepoLookupQuery(repo()).label(key, labelPath, row.id).value_or(QStringLiteral("<none>")),
                      expectedText(expected, row.id))
                << entityKey << " " << path;
        }
    }
    // An id without a row gives no value at all, as opposed to the empty text of a row whose label
    // is empty.
    EXPECT_FALSE(
        EntityRepoLookupQuery(repo()).label(QStringLiteral("customer"), QStringLiteral("name"), SqlValue(qint64(999))));
}

TEST_F(LookupQueryTest, SearchFoldsCaseAcrossUnicodeAndMatchesItsTextLiterally) {
    addMeasures();
    const QString measure = QStringLiteral("measure");
    const QString name = QStringLiteral("name");
    struct Case {
        const char* search;
        QStringList labels;
    };
    // The search is trimmed and also looks at the key: '12' finds 'item 12' by its label and
    // 'Twelve' by its id. '%' and '_' each find the one name that holds the character, so neither
    // acts as a LIKE wildcard.
    const QList<Case> cases{
        {"",
         {QStringLiteral("Ёлка"), QStringLiteral("ёЛКА big"), QStringLiteral("50% off"), QStringLiteral("a_b"),
          QStringLiteral("item 12"), QStringLiteral("Twelve")}},
        {"  ЁЛКА ", {QStringLiteral("Ёлка"), QStringLiteral("ёЛКА big")}},
        {"12", {QStringLiteral("item 12"), QStringLiteral("Twelve")}},
        {"%", {QStringLiteral("50% off")}},
        {"_", {QStringLiteral("a_b")}},
        {"') OR 1=1 --", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(labelsFor(measure, name, QString::fromUtf8(c.search)), c.labels) << c.search;
}

TEST_F(LookupQueryTest, ASecretLabelShowsItsMaskAndTheSearchNeverFindsTheSecret) {
    addMeasures();
    const QString measure = QStringLiteral("measure");
    const QString secret = QStringLiteral("secret");
    // The mask has one star per character but at least six: 'hunter2' gives 7, 'abc' and 'x' give
    // 6, 'open sesame' gives 11. NULL and the empty text stay empty.
    EXPECT_EQ(labelsFor(measure, secret, {}),
              (QStringList{QStringLiteral("*******"), QString(), QStringLiteral("******"), QString(),
                           QStringLiteral("***********"), QStringLiteral("******")}));
    EXPECT_EQ(EntityRepoLookupQuery(repo()).label(measure, secret, SqlValue(qint64(1))), QStringLiteral("*******"));
    EXPECT_TRUE(labelsFor(measure, secret, QStringLiteral("hunter")).isEmpty());
    EXPECT_TRUE(labelsFor(measure, secret, QStringLiteral("sesame")).isEmpty());
    // The search sees the mask as part of the label, so '*' finds the four rows whose secret is
    // neither NULL nor empty.
    EXPECT_EQ(labelsFor(measure, QStringLiteral("name|secret"), QStringLiteral("*")).size(), 4);
    // The key still matches.
    EXPECT_EQ(labelsFor(measure, secret, QStringLiteral("12")), QStringList{QStringLiteral("******")});
}

TEST_F(LookupQueryTest, PagesFollowTheSortAndTellWhetherMoreFollow) {
    addMeasures();
    EntityRepoLookupQuery query(repo());
    // Six rows in pages of four: ids 1 to 4 first, then 5 and 12.
    const LookupCandidatePage first = query.page(QStringLiteral("measure"), QStringLiteral("name"), {}, {}, 4, 0);
    const LookupCandidatePage second = query.page(QStringLiteral("measure"), QStringLiteral("name"), {}, {}, 4, 4);
    ASSERT_EQ(first.rows.size(), 4);
    EXPECT_TRUE(first.more);
    ASSERT_EQ(second.rows.size(), 2);
    EXPECT_FALSE(second.more);
    EXPECT_EQ(second.rows.last().id, SqlValue(qint64(12)));
}

// A row test keeps rows that the column tests miss; pages count what either
// keeps, and the test sees each row under the names a page gives.
TEST_F(LookupQueryTest, ARowTestKeepsRowsTheColumnTestsMissAndPagesCountThem) {
    addMeasures();
    LookupRowsRequest request;
    request.columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("value")};
    request.needle = QStringLiteral("ёлка");
    request.searchColumns = {QStringLiteral("name")};
    // The lambda holds `request` by reference, so the row test set further down applies to the
    // later calls.
    const auto ids = [&](int limit, int offset, bool* more = nullptr) {
        const LookupRowsPage page =
            EntityRepoLookupQuery(repo()).rowsPage(QStringLiteral("measure"), request, limit, offset);
        if (more) *more = page.more;
        QList<qint64> out;
        for (const SqlRow& row : page.rows) out << row.value(QStringLiteral("id")).toInteger().value_or(-1);
        return out;
    };
    EXPECT_EQ(ids(10, 0), (QList<qint64>{1, 2}));
    // Values above 2, as a text shown otherwise than stored might hold.
    request.rowTest = [](const SqlRow& row) {
        // True for ids 2, 3 and 5 (2.5, 1e20 and 7.0). The NULL value of id 12 counts as 0 and
        // fails.
        return row.value(QStringLiteral("value")).toReal().value_or(0) > 2 && row.contains(QStringLiteral("name"));
    };
    bool more = false;
    // The needle keeps 1 and 2 and the test keeps 2, 3 and 5, so the combined list is 1, 2, 3, 5.
    // Id 2 passes both and appears once.
    EXPECT_EQ(ids(3, 0, &more), (QList<qint64>{1, 2, 3}));
    EXPECT_TRUE(more);
    // Offset 3 skips three kept rows, not three rows of the table, which leaves id 5.
    EXPECT_EQ(ids(3, 3, &more), QList<qint64>{5});
    EXPECT_FALSE(more);
    // Once the page is read, the test is no longer asked.
    EXPECT_EQ(repo().executor().rawQuery(QStringLiteral("SELECT rowfilter(1)")).front().at(0), SqlValue(qint64(0)));
}
