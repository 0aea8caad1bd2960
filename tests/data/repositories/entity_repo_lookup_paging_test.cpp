/*
 * Reads a table page by page through EntityRepoLookupQuery in two ways and compares the results:
 * once starting from the `next` value the previous page returned, once from a plain row offset.
 * For each sort case an entity with that default sort goes into the registry, and the two helpers
 * then collect pages of candidates or of row ids until a page reports no more. The offset run is
 * the reference for the other run, and row totals are checked as well. A second test uses a table
 * whose key may be NULL and checks the exact order of the keys.
 */
#include "data/repositories/entity_repo_lookup_query.h"

#include "entity_repo_label_fixture.h"

#include <gtest/gtest.h>

// Pages read one after another from where the previous one ended must be
// exactly the pages read by skipping rows: the same rows in the same order,
// whatever ties, NULLs and types the sort column holds, in both directions,
// with a search and with conditions.
class LookupPagingTest : public LabelFixtureTest {
protected:
    // Ids 16 and 17 sit at the edge of the number range: the largest 64-bit integer and a real a
    // little above it, so a sort value carried from one page to the next must keep both its type
    // and its precision. 'five' and 'Five' differ in case alone.
    void SetUp() override {
        LabelFixtureTest::SetUp();
        // `qty` has no type, so it keeps integers, reals, texts and blobs as
        // given; ties across types (5 and 5.0) and NULLs at both ends.
        run(QStringLiteral(
            "CREATE TABLE stock (id INTEGER PRIMARY KEY, name TEXT, qty, code TEXT);"
            "INSERT INTO stock VALUES (1, 'bolt', 5, 'a'), (2, 'nut', NULL, 'b'), (3, 'bolt', 5.0, NULL),"
            " (4, 'washer', 'five', 'a'), (5, 'Bolt', 2, 'c'), (6, 'nut', NULL, 'a'), (7, 'gear', -1, NULL),"
            " (8, 'gear', X'00', 'b'), (9, 'axle', 5, 'a'), (10, 'pin', 'five', 'c'), (11, 'pin', 2.5, 'a'),"
            " (12, NULL, NULL, 'b'), (13, 'bolt', 5, 'a'), (14, 'cog', 2, NULL), (15, 'nut', 'Five', 'a'),"
            " (16, 'axle', 9223372036854775807, 'c'), (17, 'axle', 9.3e18, 'c'), (18, 'washer', 0, 'a'),"
            " (19, 'nut', NULL, 'a'), (20, 'bolt', 5, 'b');"));
    }

    // The page calls below are given no sort, so the order under test comes from `defaultSort`.
    // Call this before reading pages.
    void sortBy(const QString& field, bool asc) {
        EntityMeta stock = entity("stock", {"id", "name", "qty", "code"});
        // A computed sort key with three values over 20 rows, so about seven rows tie on each
        // value and page ends fall inside the ties.
        stock.formulas.insert(QStringLiteral("bucket"),
                              FormulaMeta{QStringLiteral("{t}.id % 3"), std::nullopt, std::nullopt});
        stock.defaultSort = SortSpec{field, asc};
        m_registry->insert(stock.entityKey, stock);
        repo().setRegistry(m_registry);
    }

    // Every candidate, a page of `size` at a time, each page started where
    // the previous one ended, or by skipping the rows before it.
    QList<QList<LookupCandidate>> candidatePages(const QList<LookupCondition>& conditions, const QString& search,
                                                 int size, bool keyset) {
        EntityRepoLookupQuery query(repo());
        QList<QList<LookupCandidate>> pages;
        LookupPageStart start;
        // The smallest page size used is 1, which needs 20 pages for the 20 rows. The bound turns
        // a start that never advances into a test failure instead of an endless loop.
        for (int n = 0; n < 100; ++n) {
            const LookupCandidatePage page =
                query.page(QStringLiteral("stock"), QStringLiteral("name|code"), conditions, search, size,
                           keyset ? start : LookupPageStart(n * size));
            pages.append(page.rows);
            if (!page.more) return pages;
            // The offset counts from the start of the whole list even when the page was reached
            // through `after`: with size 3, the second page (n = 1) must give 6.
            EXPECT_EQ(page.next.offset, (n + 1) * size);
            EXPECT_TRUE(page.next.after.has_value());
            start = page.next;
        }
        ADD_FAILURE() << "pages never end";
        return pages;
    }

    QList<QList<qint64>> rowPages(const LookupRowsRequest& request, int size, bool keyset) {
        EntityRepoLookupQuery query(repo());
        QList<QList<qint64>> pages;
        LookupPageStart start;
        for (int n = 0; n < 100; ++n) {
            const LookupRowsPage page =
                query.rowsPage(QStringLiteral("stock"), request, size, keyset ? start : LookupPageStart(n * size));
            QList<qint64> ids;
            // A missing or non-integer id becomes -1, which no row of the table has, so it shows
            // up in a comparison instead of being dropped.
            for (const SqlRow& row : page.rows) ids << row.value(QStringLiteral("id")).toInteger().value_or(-1);
            pages.append(ids);
            if (!page.more) return pages;
            start = page.next;
        }
        ADD_FAILURE() << "pages never end";
        return pages;
    }
};

TEST_F(LookupPagingTest, PagesFromThePreviousPageEqualPagesBySkippingRows) {
    struct Case {
        const char* sort;
        bool asc;
        const char* search;
        bool filtered;
    };
    // `no_such` names no field of the entity; both ways of paging must still agree on the order
    // such a sort ends in. The cases with a search or conditions check that a page start combines
    // with the other restrictions.
    const QList<Case> cases{
        {"qty", true, "", false},   {"qty", false, "", false},    {"name", true, "", false},
        {"name", false, "", false}, {"bucket", true, "", false},  {"bucket", false, "", false},
        {"qty", true, "o", false},  {"qty", false, "a", true},    {"name", true, "", true},
        {"id", false, "", false},   {"no_such", true, "", false}, {"qty", true, "1", true},
    };
    const QList<LookupCondition> conditions{
        LookupCondition::of(FilterSpec{QStringLiteral("code"), FilterOp::Ne, MetaJson::Json("c")}),
        LookupCondition::inSql(QStringLiteral("t.id <> ?"), {SqlValue(qint64(9))})};
    for (const Case& c : cases) {
        sortBy(QLatin1String(c.sort), c.asc);
        const QList<LookupCondition> used = c.filtered ? conditions : QList<LookupCondition>{};
        const QString search = QLatin1String(c.search);
        const QString label =
            QStringLiteral("%1 %2 '%3' %4").arg(QLatin1String(c.sort)).arg(c.asc).arg(search).arg(c.filtered);
        // Size 1 puts a page boundary between every two neighbouring rows, ties included. Size 7
        // splits the 20 unfiltered rows into 7, 7 and 6, which gives a short last page.
        for (const int size : {1, 3, 7}) {
            const auto bySkipping = candidatePages(used, search, size, false);
            const auto fromPrevious = candidatePages(used, search, size, true);
            // The loops below index both lists with the same numbers, so a difference in size has
            // to end the test here.
            ASSERT_EQ(fromPrevious.size(), bySkipping.size()) << label.toStdString() << " size " << size;
            for (qsizetype p = 0; p < bySkipping.size(); ++p) {
                ASSERT_EQ(fromPrevious[p].size(), bySkipping[p].size()) << label.toStdString() << " page " << p;
                for (qsizetype r = 0; r < bySkipping[p].size(); ++r) {
                    EXPECT_EQ(fromPrevious[p][r].id, bySkipping[p][r].id) << label.toStdString() << " page " << p;
                    EXPECT_EQ(fromPrevious[p][r].label, bySkipping[p][r].label) << label.toStdString();
                }
            }
            // Nothing lost or repeated: every matching row once.
            qsizetype total = 0;
            for (const auto& page : fromPrevious) total += page.size();
            // A limit of 1000 puts all matches on one page, which gives the count to compare with.
            EXPECT_EQ(total, candidatePages(used, search, 1000, false).front().size()) << label.toStdString();
        }

        LookupRowsRequest request;
        request.columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("qty")};
        request.conditions = used;
        if (!search.isEmpty()) {
            request.needle = search;
            request.searchColumns = {QStringLiteral("name"), QStringLiteral("code")};
        }
        // Size 5 divides the 20 unfiltered rows evenly, so there the last page is full and still
        // has nothing after it.
        for (const int size : {2, 5})
            EXPECT_EQ(rowPages(request, size, true), rowPages(request, size, false))
                << label.toStdString() << " size " << size;
    }
}

// A page that ends at a row without a key cannot say where it ends; the next
// one is found by skipping rows and still follows it exactly.
TEST_F(LookupPagingTest, ARowWithoutAKeyIsFollowedBySkippingRows) {
    // SQLite lets a TEXT primary key hold NULL, unlike an INTEGER one, so one of the three rows
    // tied on 'x' has no key.
    run(
        QStringLiteral("CREATE TABLE tag (code TEXT PRIMARY KEY, name TEXT);"
                       "INSERT INTO tag VALUES ('b', 'x'), (NULL, 'x'), ('a', 'x'), ('c', 'y');"));
    EntityMeta tag = entity("tag", {"code", "name"});
    tag.primaryKey = QStringLiteral("code");
    tag.defaultSort = SortSpec{QStringLiteral("name"), true};
    m_registry->insert(tag.entityKey, tag);
    repo().setRegistry(m_registry);
    LookupRowsRequest request;
    request.columns = {QStringLiteral("code")};
    EntityRepoLookupQuery query(repo());
    QStringList codes;
    LookupPageStart start;
    bool more = true;
    // With one row a page, the first page ends at the NULL key, so the second has to start from
    // offset 1. It gives 'a', and from there on the pages end at rows with a key.
    while (more) {
        const LookupRowsPage page = query.rowsPage(QStringLiteral("tag"), request, 1, start);
        for (const SqlRow& row : page.rows) codes << row.value(QStringLiteral("code")).toText();
        more = page.more;
        start = page.next;
    }
    // Ties on `name` are ordered by key with NULL first, hence the empty text, 'a' and 'b' before
    // 'c', whose name is 'y'.
    EXPECT_EQ(codes, (QStringList{QString(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}
