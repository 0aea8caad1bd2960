/*
 * Sets up filled tables and a registry for tests that follow lookups from one table to the next.
 * Set-up inserts the rows and then builds the repository, which shares the registry with the
 * fixture. Tests can therefore add lookups or change fields after set-up and see how the
 * repository reacts. The expected values in the tests are worked out from the rows inserted here,
 * so changing a row means checking those tests.
 */
#pragma once

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/plain_db_fixture.h"

#include <memory>

// A lookup chain orders -> customer -> city -> country, and employee whose
// manager lookup points back to employee (a cycle).
class LabelFixtureTest : public PlainDbTest {
protected:
    void SetUp() override {
        PlainDbTest::SetUp();
        // The gaps are deliberate test data: city 3 has no country, customer 3 has no nick, rank
        // or city, and order 3 has no customer. Customer 1 has a nick of one blank, which is not
        // NULL. Employees 1 and 2 manage each other, and employee 3 manages himself.
        run(QStringLiteral(
            "CREATE TABLE country (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT, country_id INTEGER);"
            "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, nick TEXT, rank INTEGER, city_id INTEGER);"
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT, customer_id INTEGER);"
            "CREATE TABLE employee (id INTEGER PRIMARY KEY, name TEXT, manager_id INTEGER);"
            "INSERT INTO country VALUES (1, 'Norway'), (2, 'Sweden');"
            "INSERT INTO city VALUES (1, 'Oslo', 1), (2, 'Lund', 2), (3, 'Nowhere', NULL);"
            "INSERT INTO customer VALUES (1, 'Acme', ' ', 7, 1), (2, 'Borg', 'B', 3, 2), (3, 'Cato', NULL, NULL, NULL),"
            " (4, 'Dune', 'D', 1, 3);"
            "INSERT INTO orders VALUES (1, 'First', 1), (2, 'Second', 2), (3, 'Orphan', NULL), (4, 'Far', 4);"
            "INSERT INTO employee VALUES (1, 'Ann', 2), (2, 'Bob', 1), (3, 'Cid', 3);"));
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
    }
    void TearDown() override {
        m_repo.reset();
        PlainDbTest::TearDown();
    }

    static EntityMeta entity(const char* key, std::initializer_list<const char*> fields,
                             QList<LookupFieldMeta> lookups = {}) {
        EntityMeta e;
        // The key doubles as the table name, so it must match a table created in SetUp.
        e.entityKey = QLatin1String(key);
        e.tableName = QLatin1String(key);
        for (const char* name : fields) {
            FieldMeta f;
            f.name = QLatin1String(name);
            e.fields.append(f);
        }
        e.lookups = std::move(lookups);
        return e;
    }
    static LookupFieldMeta lookup(const char* field, const char* target, const char* label) {
        return LookupFieldMeta{QLatin1String(field), QLatin1String(target), QLatin1String(label), std::nullopt, false};
    }
    static MetaRegistry registry() {
        EntityMeta customer =
            entity("customer", {"id", "name", "nick", "rank", "city_id"}, {lookup("city_id", "city", "name")});
        // The blanks and the trailing semicolon belong to the test: the expression cannot stand
        // inside a larger SELECT until they are stripped. shout is not in the field list, so it is
        // found through the formulas.
        customer.formulas.insert(QStringLiteral("shout"),
                                 FormulaMeta{QStringLiteral(R"( UPPER({t}."name") ; )"), std::nullopt, std::nullopt});
        const QList<EntityMeta> all{
            entity("country", {"id", "name"}),
            entity("city", {"id", "name", "country_id"}, {lookup("country_id", "country", "name")}),
            customer,
            entity("orders", {"id", "title", "customer_id"}, {lookup("customer_id", "customer", "name")}),
            entity("employee", {"id", "name", "manager_id"}, {lookup("manager_id", "employee", "name")}),
        };
        MetaRegistry r;
        for (const EntityMeta& e : all) r.insert(e.entityKey, e);
        return r;
    }

    EntityRepo& repo() { return *m_repo; }

    MemoryPreferenceStore m_prefs;
    std::shared_ptr<MetaRegistry> m_registry = std::make_shared<MetaRegistry>(registry());
    std::unique_ptr<EntityRepo> m_repo;
};
