/*
 * Tests how dotted paths such as customer_id.city_id.name are turned into joins, single values,
 * labels for many keys, and back into ids. A path is split at its dots; each segment but the last
 * must be a lookup of the entity reached so far, and the last names the value to read. Label paths
 * may also hold alternatives separated by a bar, whose texts are joined with a blank. Most tests
 * go through the repository, while the one that counts statements builds the resolver itself on a
 * counting executor.
 */
#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo_label_fixture.h"
#include "data/repositories/entity_repo_lookup_query.h"
#include "data/sqlite/sqlite_exception.h"

#include <gtest/gtest.h>

#include <map>

namespace {

SqlArgs keyArgs(std::initializer_list<SqlValue> values) { return SqlArgs(values); }

// Labels by integer key, each as "type:text" so that the type is checked too.
std::map<qint64, QString> shown(const SqlValueMap& labels) {
    std::map<qint64, QString> out;
    for (const auto& [key, label] : labels) {
        const char* type = label.isNull() ? "null" : label.isInteger() ? "int" : label.isText() ? "text" : "other";
        // Reading the key this way needs integer keys; a label of any other type than null,
        // integer or text shows up as "other" and fails the comparison.
        out[*key.asInteger()] = QLatin1String(type) + QLatin1Char(':') + label.toText();
    }
    return out;
}

// Keeps the order of the values, because the tests also check which id comes first.
std::vector<qint64> ints(const SqlArgs& values) {
    std::vector<qint64> out;
    for (const SqlValue& v : values) out.push_back(*v.asInteger());
    return out;
}

}  // namespace

TEST_F(LabelFixtureTest, PathJoinWalksTheLookupChainWithNumberedAliases) {
    // The double dot leaves an empty segment, which is dropped. Two lookups remain, so b0 is
    // orders, b1 customer and b2 city, and name is read from b2.
    const auto join = repo().buildPathJoin(QStringLiteral("orders"), QStringLiteral("customer_id.city_id..name"));
    ASSERT_TRUE(join);
    EXPECT_EQ(join->baseAlias, QStringLiteral("b0"));
    EXPECT_EQ(join->joinClauses, QStringLiteral(R"(LEFT JOIN "customer" b1 ON b1."id" = b0."customer_id" )"
                                                R"(LEFT JOIN "city" b2 ON b2."id" = b1."city_id")"));
    EXPECT_EQ(join->lastAlias, QStringLiteral("b2"));
    EXPECT_EQ(join->lastField, QStringLiteral("name"));

    // A single segment needs no join, so the value is read from the base alias itself.
    const auto plain = repo().buildPathJoin(QStringLiteral("orders"), QStringLiteral("title"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->joinClauses.isEmpty());
    EXPECT_EQ(plain->lastAlias, QStringLiteral("b0"));

    // There is no join for a path that goes through title, which is not a lookup, nor for one that
    // has no segments left once the empty ones are dropped.
    EXPECT_FALSE(repo().buildPathJoin(QStringLiteral("orders"), QStringLiteral("title.name")));
    EXPECT_FALSE(repo().buildPathJoin(QStringLiteral("orders"), QStringLiteral("..")));
}

TEST_F(LabelFixtureTest, FieldValuesFollowThreeLookupsAndStopAtMissingLinks) {
    struct Case {
        qint64 key;
        const char* path;
        SqlValue expected;
    };
    // The first case runs from order 1 to customer 1, city 1 and country 1, which is Norway. A
    // link that is NULL or a row that does not exist gives a null value and no error, and rank
    // keeps its integer type.
    const Case cases[] = {
        {1, "customer_id.city_id.country_id.name", SqlValue("Norway")},
        {2, "customer_id.city_id.country_id.name", SqlValue("Sweden")},
        {4, "customer_id.city_id.country_id.name", SqlValue()},  // city without country
        {3, "customer_id.city_id.country_id.name", SqlValue()},  // order without customer
        {9, "customer_id.city_id.country_id.name", SqlValue()},  // no such order
        {1, "customer_id.rank", SqlValue(7)},
        {1, "title", SqlValue("First")},
        {1, "title.name", SqlValue()},  // not a lookup
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repo().getFieldValue(QStringLiteral("orders"), c.key, QLatin1String(c.path)), c.expected)
            << c.key << " " << c.path;
    }
    // A cycle is walked only as far as the path's segments go.
    EXPECT_EQ(
        repo().getFieldValue(QStringLiteral("employee"), 1, QStringLiteral("manager_id.manager_id.manager_id.name")),
        SqlValue("Bob"));
}

TEST_F(LabelFixtureTest, LabelsByPlainNameFormulaLookupAndAlternatives) {
    struct Case {
        const char* entity;
        const char* path;
        std::map<qint64, QString> expected;
    };
    // A single path gives a null label when the row exists but its value is NULL, as rank does for
    // customer 3, and no entry when the lookup leads nowhere. With a bar in the path, each
    // existing row gets a text, if need be an empty one. Blank parts are left out: customer 1 has
    // a blank nick and shows just "Oslo". A lone path over two lookups gives no labels here,
    // though the same path works as an alternative.
    const Case cases[] = {
        {"customer", "name", {{1, "text:Acme"}, {2, "text:Borg"}, {3, "text:Cato"}}},
        {"customer", "rank", {{1, "int:7"}, {2, "int:3"}, {3, "null:"}}},
        {"customer", "shout", {{1, "text:ACME"}, {2, "text:BORG"}, {3, "text:CATO"}}},
        {"customer", "city_id.name", {{1, "text:Oslo"}, {2, "text:Lund"}}},
        {"customer", "nick | city_id.name", {{1, "text:Oslo"}, {2, "text:B Lund"}, {3, "text:"}}},
        {"customer", "name|rank|", {{1, "text:Acme 7"}, {2, "text:Borg 3"}, {3, "text:Cato"}}},
        {"orders", "customer_id.city_id.name", {}},
        {"orders",
         "title|customer_id.city_id.name",
         {{1, "text:First Oslo"}, {2, "text:Second Lund"}, {3, "text:Orphan"}}},
        {"orders", "title.name|", {{1, "text:"}, {2, "text:"}, {3, "text:"}}},
        {"customer", "nick.name", {}},
    };
    for (const Case& c : cases) {
        // The keys include a null, a repeated 2 and the unknown 99. None of them may add an entry,
        // so the results hold keys 1 to 3 at most.
        const SqlValueMap labels =
            repo().resolveLabels(QLatin1String(c.entity), keyArgs({1, 2, 3, SqlValue(), 2, 99}), QLatin1String(c.path));
        EXPECT_EQ(shown(labels), c.expected) << c.entity << " " << c.path;
    }
}

TEST_F(LabelFixtureTest, LabelsEndingAtASecretAreItsMaskForEveryCallerAndPath) {
    // value() returns a copy, so the changed entity has to be inserted again to reach the
    // registry.
    EntityMeta customer = m_registry->value(QStringLiteral("customer"));
    for (FieldMeta& f : customer.fields)
        if (f.name == QLatin1String("nick")) f.displayFormat = QStringLiteral(" pass ");
    m_registry->insert(customer.entityKey, customer);
    repo().setRegistry(m_registry);
    run(QStringLiteral("UPDATE customer SET nick = 'topsecret' WHERE id = 2"));
    struct Case {
        const char* entity;
        const char* path;
        qint64 key;
        const char* expected;
    };
    // The mask does not always follow the length of the value: the nine characters of "topsecret"
    // give nine stars, but the single character of customer 4 gives six. A NULL nick has nothing
    // to mask and stays empty. Masking also holds behind a lookup and inside alternatives, where
    // the other parts stay readable.
    const Case cases[] = {
        {"customer", "nick", 2, "*********"},
        {"customer", "nick", 4, "******"},
        {"customer", "nick", 3, ""},
        {"orders", "customer_id.nick", 2, "*********"},
        {"orders", "title|customer_id.nick", 2, "Second *********"},
        {"customer", "name | nick", 2, "Borg *********"},
    };
    EntityRepoLookupQuery lookups(repo());
    for (const Case& c : cases) {
        const SqlValueMap labels =
            repo().resolveLabels(QLatin1String(c.entity), keyArgs({SqlValue(c.key)}), QLatin1String(c.path));
        const auto found = labels.find(SqlValue(c.key));
        // A missing entry counts as an empty label, so the case for customer 3 passes with either.
        const QString label = found == labels.end() ? QString() : found->second.toText();
        EXPECT_EQ(label, QLatin1String(c.expected)) << c.entity << " " << c.path << " " << c.key;
        // The lookup field and its picker read the same label.
        EXPECT_EQ(lookups.label(QLatin1String(c.entity), QLatin1String(c.path), SqlValue(c.key)).value_or(QString()),
                  label)
            << c.entity << " " << c.path << " " << c.key;
    }
}

TEST_F(LabelFixtureTest, LabelsInALookupCycleEndAfterThePathsSegments) {
    // Two manager steps lead each employee back to the start: 1 to 2 to 1, 2 to 1 to 2, and 3 to 3
    // to 3. Each name therefore appears twice.
    const SqlValueMap labels = repo().resolveLabels(QStringLiteral("employee"), keyArgs({1, 2, 3}),
                                                    QStringLiteral("name|manager_id.manager_id.name"));
    EXPECT_EQ(shown(labels),
              (std::map<qint64, QString>{{1, "text:Ann Ann"}, {2, "text:Bob Bob"}, {3, "text:Cid Cid"}}));
}

TEST_F(LabelFixtureTest, NullKeysQueryNothingAndLargeKeyListsResolveInSetBasedChunks) {
    // The resolver gets the counting executor in place of exec(), so counting.calls shows how many
    // statements it sends.
    CountingExecutor counting(exec());
    EntityRepoLabelResolver resolver(counting, repo());
    EXPECT_TRUE(
        resolver.resolveLabels(QStringLiteral("customer"), keyArgs({SqlValue(), SqlValue()}), QStringLiteral("name"))
            .empty());
    EXPECT_TRUE(resolver.resolveIdsByPath(QStringLiteral("customer"), QStringLiteral("name"), SqlValue()).empty());
    EXPECT_EQ(counting.calls, 0);

    // Adds 100000 customers with ids 1000 to 100999. Even ids get city 1 and odd ids city 2, so
    // customer 1001 belongs to Lund.
    run(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 100999) "
                       "INSERT INTO customer(id, name, city_id) SELECT i, 'c' || i, 1 + i % 2 FROM n"));
    SqlArgs many;
    for (const SqlRow& row : rows(QStringLiteral("SELECT id FROM customer WHERE id >= 1000 ORDER BY id DESC")))
        many.push_back(row.at(0));
    const SqlValueMap names = resolver.resolveLabels(QStringLiteral("customer"), many, QStringLiteral("name"));
    ASSERT_EQ(names.size(), 100000u);
    EXPECT_EQ(names.at(SqlValue(100999)), SqlValue("c100999"));
    // Division rounded up, since a last, partly filled chunk still costs a statement. With a limit
    // of 900, for example, 100000 keys would need 112 statements.
    const int perLevel =
        (100000 + EntityRepoLabelResolver::kMaxKeysPerStatement - 1) / EntityRepoLabelResolver::kMaxKeysPerStatement;
    EXPECT_EQ(counting.calls, perLevel);

    // Starts the count afresh, so that the statements of the name query are not included below.
    counting.calls = 0;
    const SqlValueMap cities = resolver.resolveLabels(QStringLiteral("customer"), many, QStringLiteral("city_id.name"));
    ASSERT_EQ(cities.size(), 100000u);
    EXPECT_EQ(cities.at(SqlValue(1001)), SqlValue("Lund"));
    // The second level reads the two distinct cities once.
    EXPECT_EQ(counting.calls, perLevel + 1);
}

TEST_F(LabelFixtureTest, IdsByPathAndAnyPathKeepFirstFoundOrder) {
    // Works the path backwards: Lund is city 2, customer 2 lives there, and order 2 belongs to
    // that customer.
    EXPECT_EQ(ints(repo().resolveIdsByPath(QStringLiteral("orders"), QStringLiteral("customer_id.city_id.name"),
                                           SqlValue("Lund"))),
              std::vector<qint64>{2});
    EXPECT_EQ(ints(repo().resolveIdsByPath(QStringLiteral("customer"), QStringLiteral("nick"), SqlValue("B"))),
              std::vector<qint64>{2});
    EXPECT_TRUE(repo().resolveIdsByPath(QStringLiteral("orders"), QStringLiteral("title.x"), SqlValue("a")).empty());

    // With true the value is a LIKE pattern, which ignores ASCII case. The padded nick path finds
    // customer 4 through "D", then the city path finds customer 2 through "Lund". The result is 4,
    // 2 because ids follow the order of the paths and not their size; the empty path and nick.x
    // add nothing.
    EXPECT_EQ(ints(repo().resolveIdsByAnyPath(QStringLiteral("customer"),
                                              {QStringLiteral(" nick "), QStringLiteral(""), QStringLiteral("nick.x"),
                                               QStringLiteral("city_id.name")},
                                              true, SqlValue("%D%"))),
              (std::vector<qint64>{4, 2}));
    // With false the value must match exactly. No customer is named Oslo, so the one hit comes
    // from the city path.
    EXPECT_EQ(ints(repo().resolveIdsByAnyPath(QStringLiteral("customer"),
                                              {QStringLiteral("name"), QStringLiteral("city_id.name")}, false,
                                              SqlValue("Oslo"))),
              std::vector<qint64>{1});
    EXPECT_TRUE(repo().resolveIdsByAnyPath(QStringLiteral("customer"), {QStringLiteral(" ")}, true, "x").empty());
}

TEST_F(LabelFixtureTest, CrossFilterResolverReadsPlainAndDottedFields) {
    EXPECT_EQ(repo().resolveBToA(
                  BToAResolver{QStringLiteral("customer"), QStringLiteral("id"), QStringLiteral("city_id")}, 2),
              SqlValue(2));
    // Finds the customer whose nick is B, which is customer 2, then follows its city 2 to
    // country_id 2.
    EXPECT_EQ(repo().resolveBToA(BToAResolver{QStringLiteral("customer"), QStringLiteral("nick"),
                                              QStringLiteral("city_id.country_id")},
                                 "B"),
              SqlValue(2));
    // A field path through a column that is no lookup gives null, as does the unknown id 42 below.
    EXPECT_EQ(repo().resolveBToA(
                  BToAResolver{QStringLiteral("customer"), QStringLiteral("id"), QStringLiteral("nick.name")}, 1),
              SqlValue());
    EXPECT_EQ(
        repo().resolveBToA(BToAResolver{QStringLiteral("customer"), QStringLiteral("id"), QStringLiteral("name")}, 42),
        SqlValue());
}

TEST_F(LabelFixtureTest, UnknownEntitiesAndBadColumnsReachTheCaller) {
    (*m_registry)[QStringLiteral("orders")].lookups.append(lookup("title", "ghost", "name"));
    // title is now a lookup, but its target is not in the registry. That is an error, unlike a
    // path through a field that is no lookup, which gives null.
    EXPECT_THROW(repo().getFieldValue(QStringLiteral("orders"), 1, QStringLiteral("title.name")), StateError);
    EXPECT_THROW(repo().resolveLabels(QStringLiteral("ghost"), keyArgs({1}), QStringLiteral("name")), StateError);
    // The entity is known but the column is not, so the failure comes from SQLite when the
    // statement is run.
    EXPECT_THROW(repo().resolveLabels(QStringLiteral("customer"), keyArgs({1}), QStringLiteral("missing")),
                 SqliteException);
}

TEST(EntityRepoLabelResolverTest, BulkExpressionsAreNormalisedForTheAliasT) {
    // Outer blanks and trailing semicolons go, even several of them, and {t} becomes t where a dot
    // follows. In "{t} + 1" no dot follows, so the placeholder stays.
    const std::pair<const char*, const char*> cases[] = {
        {R"(  {t}."a" + {t}."b" ; )", R"(t."a" + t."b")"},
        {"{t}.x;;", "t.x;"},
        {"{t} + 1", "{t} + 1"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EntityRepo::normalizeBulkExprForAlias(QLatin1String(in)), QLatin1String(out)) << in;
    }
}
