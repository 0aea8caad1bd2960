/*
 * Gives repository tests a small database with a matching registry, and builds the EntityRepo that
 * runs on it. Set-up creates empty tables, so a test seeds the rows it needs. The repository is
 * made at the first repo() call and shares the registry with the fixture, so a test can change
 * metadata through entity(). After resetRepo() the next repo() call builds a new one over the same
 * registry and preferences.
 */
#pragma once

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/plain_db_fixture.h"

#include <memory>

inline const QString kTask = QStringLiteral("task");

// Two related user tables, customer and task, with their registry: task has
// a plain formula, an aliased formula and a formula over a named join to
// customer.
class EntityRepoTest : public PlainDbTest {
protected:
    void SetUp() override {
        PlainDbTest::SetUp();
        createSchema();
    }
    void TearDown() override {
        // The repository was built on exec(), so it goes before the base class tears down what it
        // set up.
        m_repo.reset();
        PlainDbTest::TearDown();
    }

    void createSchema() {
        run(QStringLiteral(
            "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
            "CREATE TABLE task (id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT 'untitled', status TEXT, "
            "qty INTEGER, price REAL, customer_id INTEGER REFERENCES customer(id), notes TEXT DEFAULT 'none', "
            "CHECK (qty IS NULL OR qty >= 0));"));
    }

public:
    static FieldMeta field(const QString& name) {
        FieldMeta f;
        f.name = name;
        return f;
    }

    static MetaRegistry registry() {
        EntityMeta customer;
        customer.entityKey = QStringLiteral("customer");
        customer.tableName = QStringLiteral("customer");
        customer.keyField = QStringLiteral("name");
        for (const char* n : {"id", "name", "city"}) customer.fields.append(field(QLatin1String(n)));

        EntityMeta task;
        task.entityKey = QStringLiteral("task");
        task.tableName = QStringLiteral("task");
        task.keyField = QStringLiteral("title");
        // total and customer_name are listed as fields although the table has no such columns;
        // their values come from the formulas below. The shout formula has no field entry.
        for (const char* n :
             {"id", "title", "status", "qty", "price", "customer_id", "notes", "total", "customer_name"})
            task.fields.append(field(QLatin1String(n)));
        task.formulas.insert(QStringLiteral("total"),
                             FormulaMeta{QStringLiteral(R"({t}."qty" * {t}."price")"), std::nullopt, std::nullopt});
        // The last value must equal the key under which the join is inserted below, since that
        // join defines the alias c used in both expressions.
        task.formulas.insert(
            QStringLiteral("customer_name"),
            FormulaMeta{QStringLiteral(R"(c."name")"), QStringLiteral(R"(LOWER(c."name"))"), QStringLiteral("cust")});
        task.formulas.insert(QStringLiteral("shout"),
                             FormulaMeta{QStringLiteral(R"(UPPER({t}."title") AS loud)"), std::nullopt, std::nullopt});
        task.joins.insert(QStringLiteral("cust"),
                          JoinMeta{QStringLiteral(R"(LEFT JOIN "customer" c ON c."id" = {t}."customer_id")")});
        return {{customer.entityKey, customer}, {task.entityKey, task}};
    }

protected:
    EntityRepo& repo() {
        if (!m_repo) m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
        return *m_repo;
    }
    // The registry the repository shares; the owner may change it in place.
    EntityMeta& entity(const QString& key) { return (*m_registry)[key]; }
    void resetRepo() { m_repo.reset(); }

    void seedCustomers() {
        run(QStringLiteral("INSERT INTO customer(id, name, city) VALUES (1, 'Acme', 'Oslo'), (2, 'Borg', 'Bergen')"));
    }
    // Five tasks: ids 1..5.
    void seedTasks() {
        // Tasks 1, 2, 3 and 5 refer to these customers. A test that also calls seedCustomers()
        // itself would insert ids 1 and 2 twice and break the primary key.
        seedCustomers();
        // Edge cases among the rows: task 3 has a NULL status, task 4 a zero qty and no customer,
        // task 5 a non-ASCII title. notes is left out, so it takes its default 'none'.
        run(
            QStringLiteral("INSERT INTO task(id, title, status, qty, price, customer_id) VALUES "
                           "(1, 'Paint FENCE', 'open', 2, 1.5, 1), (2, 'Fix roof', 'closed', 1, 100, 2), "
                           "(3, 'Mow lawn', NULL, 3, 10, 1), (4, 'Fence repair', 'open', 0, 5, NULL), "
                           "(5, 'Плитка', 'open', 1, 1, 2)"));
    }

    QList<qint64> ids(const PagedResult& result, const QString& column = QStringLiteral("id")) {
        QList<qint64> out;
        // -1 stands for a value that does not convert to an integer, so the list keeps one entry
        // per row.
        for (const auto r : result.rows) out << r.value(column).toInteger().value_or(-1);
        return out;
    }
    // Entries in the change log; 0 before it exists.
    qint64 logCount() {
        // Looks in sqlite_master first, since counting the rows of a table that does not exist is
        // an SQL error.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sync_log'")) == SqlValue(0)
                   ? 0
                   : count(QStringLiteral("sync_log"));
    }
    SqlRows logEntries() {
        if (logCount() == 0) return {};
        return rows(
            QStringLiteral("SELECT table_name, record_id, op, data_json, changed_fields_json, ts, sent "
                           "FROM sync_log ORDER BY id"));
    }

    MemoryPreferenceStore m_prefs;
    std::shared_ptr<MetaRegistry> m_registry = std::make_shared<MetaRegistry>(registry());

private:
    std::unique_ptr<EntityRepo> m_repo;
};
