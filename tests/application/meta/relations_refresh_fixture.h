/*
 * Supplies the customers and orders tables, matching entity descriptions and short helpers for
 * tests of the relations refresh. SetUp creates the tables and stores the description of
 * customers; the one for orders is just built by orders(), so that a test can pass its own rules
 * and write it itself. The helpers go through exec(), so they see the same connection as the
 * service under test.
 */
#pragma once

#include "application/meta/database_relations_maintenance_service.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/meta_test_writer.h"
#include "support/db_test_support.h"

// Customers and orders in an encrypted file. Orders fill end_date from
// start_date (one year less a day) and customer_city from the customer's
// city; tests add their own actions and rules.
class RelationsRefreshTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        // The third customer has a city of blanks, a lookup value that is neither NULL nor empty.
        // The CHECK on qty gives tests a way to make a write fail: a negative quantity is refused.
        run(QStringLiteral(
            "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, customer_city TEXT, start_date TEXT, "
            "end_date TEXT, qty INTEGER CHECK (qty IS NULL OR qty >= 0), total INTEGER, flag INTEGER, note TEXT);"
            "INSERT INTO customers VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cy', '   ');"));
        writeEntity(exec(), customers());
    }

    void run(const QString& sql, const SqlArgs& args = {}) { exec().rawUpdate(sql, args); }

    static FieldMeta field(const QString& name, FieldType type = FieldType::Text) {
        FieldMeta f;
        f.name = name;
        f.label = name;
        f.type = type;
        return f;
    }
    // The key field is the name and not the id, whereas orders refer to a customer by the integer
    // id.
    static EntityMeta customers() {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = QStringLiteral("customers");
        e.keyField = QStringLiteral("name");
        e.fields = {field("id", FieldType::Int), field("name"), field("city")};
        return e;
    }
    // Orders with the two auto-fill rules, given actions and form buttons.
    static EntityMeta orders(const QList<ActionRule>& actions = {}, const QList<FormAction>& buttons = {}) {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = QStringLiteral("orders");
        e.keyField = QStringLiteral("id");
        e.fields = {
            field("id", FieldType::Int),          field("customer", FieldType::Int),  field("customer_city"),
            field("start_date", FieldType::Date), field("end_date", FieldType::Date), field("qty", FieldType::Int),
            field("total", FieldType::Int),       field("flag", FieldType::Bool),     field("note")};
        e.lookups = {{QStringLiteral("customer"), QStringLiteral("customers"), QStringLiteral("name"), {}, false}};
        // An order starting on 2024-05-10 should get the end date 2025-05-09. The second rule
        // follows the customer reference and copies that customer's city.
        e.autoFills = {
            {QStringLiteral("end_date"), QStringLiteral("start_date"), AutoFillKind::DatePlusYearMinusDay, false,
             std::nullopt, std::nullopt, QStringLiteral("start_date")},
            {QStringLiteral("customer_city"), QStringLiteral("customer"), AutoFillKind::FromLookup, false,
             QStringLiteral("customers"), QStringLiteral("city"), std::nullopt},
        };
        e.actionRules = actions;
        e.formActions = buttons;
        return e;
    }
    // Each SQL text becomes a step of its own, in the order given. Pass nullopt as fieldName for
    // an action that is not tied to a field.
    static ActionRule action(const QString& id, ActionEvent event, const std::optional<QString>& fieldName,
                             const QStringList& sqls) {
        ActionRule rule;
        rule.actionId = id;
        rule.event = event;
        rule.fieldName = fieldName;
        for (const QString& sql : sqls) {
            ActionStep step;
            step.sql = sql;
            rule.steps.append(step);
        }
        return rule;
    }

    // Leaves end_date, customer_city, total and flag out of the INSERT, so they start as NULL and
    // a refresh has something to fill in.
    void addOrder(qint64 id, const SqlValue& customer, const SqlValue& start, const SqlValue& qty = {},
                  const SqlValue& note = {}) {
        run(QStringLiteral("INSERT INTO orders(id, customer, start_date, qty, note) VALUES (?, ?, ?, ?, ?)"),
            {id, customer, start, qty, note});
    }
    // A column name cannot be bound as a parameter, so it is quoted into the text and must not
    // contain a double quote itself. The id is bound.
    SqlValue orderValue(qint64 id, const QString& column) {
        return scalar(QStringLiteral("SELECT \"") + column + QStringLiteral("\" FROM orders WHERE id = ?"), {id});
    }
    // Falls back to -1 when no integer comes back, a value no real count can have, so a comparison
    // with an expected count fails.
    qint64 count(const QString& sql) { return scalar(sql).toInteger().value_or(-1); }
    std::optional<QString> contentHash() { return service().computeDbHash(); }
    // Builds a new service for each call, so nothing carries over between calls except what is in
    // the database.
    DatabaseRelationsMaintenanceService service() { return DatabaseRelationsMaintenanceService(exec()); }
    // Returns the hash kept in app_meta, while contentHash computes one from the present content.
    // nullopt here means there is no such row.
    std::optional<QString> storedHash() {
        const SqlRows rows =
            exec().rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = 'db_refresh_hash'"));
        if (rows.empty()) return std::nullopt;
        return rows.front().at(0).toText();
    }
};
