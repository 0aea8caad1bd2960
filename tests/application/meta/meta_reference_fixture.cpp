/*
 * Builds a temporary database in which the field "customer" of "orders" is referred to from
 * metadata, views, calendars and resource rules, and compares whole databases cell by cell.
 * SetUp() creates the tables and then fills them, so every test starts from the same rows.
 * snapshot() reads all tables into maps keyed by table, rowid and column, and expectSameContent()
 * reports each difference between two of them. ExpectedContent edits content of that shape, so a
 * test can list the changes it expects and have any other change show up as a failure.
 */
#include "meta_reference_fixture.h"

#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"

#include <gtest/gtest.h>

// The executor works on the open database, and the tables must exist before the two fill steps
// insert into them.
void MetaReferenceFixtureTest::SetUp() {
    TempDirTest::SetUp();
    m_db = SqliteDb::open(emptyFile(QStringLiteral("bookings.db")));
    m_exec = std::make_unique<Sqlite3Executor>(*m_db);
    createTables();
    fillMetadata();
    fillViewsCalendarsAndRules();
}

// The executor was built on *m_db, so it goes before the database is disposed. The check covers a
// SetUp() that stopped before the database was opened.
void MetaReferenceFixtureTest::TearDown() {
    m_exec.reset();
    if (m_db) m_db->dispose();
}

// ensureSchema() provides the tables that fillMetadata() fills, while the view, calendar and rule
// tables are spelled out here.
void MetaReferenceFixtureTest::createTables() {
    MetaRepo(*m_exec).ensureSchema();
    // Each id is an INTEGER PRIMARY KEY and therefore the same number as the rowid that snapshot()
    // uses as a key. Rows inserted into these empty tables are numbered from 1 in the order of the
    // inserts, so adding a row in the middle shifts the numbers of those after it.
    run(QStringLiteral(R"(
CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT NOT NULL,
  preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, filters_json TEXT, group_by_json TEXT,
  totals_json TEXT, sort_json TEXT, collapsed_json TEXT, is_template INTEGER NOT NULL DEFAULT 0);
CREATE TABLE view_template (id INTEGER PRIMARY KEY AUTOINCREMENT, template_uid TEXT NOT NULL UNIQUE,
  entity_key TEXT NOT NULL, name TEXT NOT NULL, columns_json TEXT, widths_json TEXT, filters_json TEXT,
  group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, created_at TEXT, updated_at TEXT);
CREATE TABLE view_preset_template (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL,
  name TEXT NOT NULL, columns_json TEXT, filters_json TEXT, sort_json TEXT);
CREATE TABLE calendar_view (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  default_mode TEXT NOT NULL DEFAULT 'week', slot_minutes INTEGER NOT NULL DEFAULT 30, settings_json TEXT);
CREATE TABLE calendar_source (id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_view_id INTEGER NOT NULL,
  entity_key TEXT NOT NULL, start_field TEXT NOT NULL, end_field TEXT, duration_field TEXT, all_day_field TEXT,
  title_template TEXT NOT NULL, subtitle_template TEXT, color_field TEXT, status_field TEXT, resource_field TEXT,
  filter_json TEXT, sort_order INTEGER NOT NULL DEFAULT 0, readonly INTEGER NOT NULL DEFAULT 0, card_json TEXT,
  created_at TEXT, updated_at TEXT,
  FOREIGN KEY(calendar_view_id) REFERENCES calendar_view(id) ON DELETE CASCADE);
CREATE TABLE resource_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, entity_key TEXT NOT NULL,
  start_field TEXT NOT NULL, end_field TEXT, duration_field TEXT, status_field TEXT, filter_json TEXT,
  enabled INTEGER NOT NULL DEFAULT 1, conflict_policy TEXT NOT NULL DEFAULT 'blocking', created_at TEXT,
  updated_at TEXT);
CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY AUTOINCREMENT, rule_id INTEGER NOT NULL,
  resource_entity_key TEXT NOT NULL, resource_field TEXT NOT NULL, required INTEGER NOT NULL DEFAULT 0,
  prevent_delete INTEGER NOT NULL DEFAULT 1, capacity INTEGER, capacity_field TEXT, usage_quantity_field TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT,
  FOREIGN KEY(rule_id) REFERENCES resource_rule(id) ON DELETE CASCADE);
)"));
}

// The name "customer" appears as a field of its own, inside SQL and expressions, in JSON lists and
// as the far end of a path from another entity. "customer_id" sits beside it in many of these
// places, so a match by prefix instead of by whole name would be noticed.
void MetaReferenceFixtureTest::fillMetadata() {
    // "invoices" reaches the field through its "order" lookup: "number|customer.name" and the base
    // filter on "self:customer" both speak of fields of "orders", and the autofill copies
    // "customer" from there. The rule on "customers" excludes a "customer" too, but that name
    // belongs to a different entity. The relation named Broken holds cut-off JSON in both of its
    // JSON columns, so code that reads relations has to cope with text that does not parse.
    run(QStringLiteral(R"(
INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, search_fields) VALUES
  ('customers', 'customers', 'Customers', 'id', 'name', NULL),
  ('orders', 'orders', 'Orders', 'id', 'number', '["number","customer"]'),
  ('rooms', 'rooms', 'Rooms', 'id', 'title', NULL),
  ('invoices', 'invoices', 'Invoices', 'id', 'number', NULL);
INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES
  ('customers', 'name', 'Name', 'text', 1), ('customers', 'city', 'City', 'text', 2),
  ('orders', 'number', 'Number', 'text', 1), ('orders', 'customer', 'Customer', 'int', 2),
  ('orders', 'customer_id', 'Customer id', 'int', 3), ('orders', 'start_at', 'Start', 'datetime', 4),
  ('orders', 'end_at', 'End', 'datetime', 5), ('orders', 'room', 'Room', 'int', 6),
  ('orders', 'qty', 'Quantity', 'int', 7),
  ('rooms', 'title', 'Title', 'text', 1), ('rooms', 'capacity', 'Capacity', 'int', 2),
  ('invoices', 'number', 'Number', 'text', 1), ('invoices', 'order', 'Order', 'int', 2),
  ('invoices', 'order_customer', 'Customer', 'int', 3);
INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, base_filter) VALUES
  ('orders', 'customer', 'customers', 'name', NULL),
  ('orders', 'room', 'rooms', 'title', NULL),
  ('invoices', 'order', 'orders', 'number|customer.name', '{"field":"self:customer","op":"isNotNull"}');
INSERT INTO meta_formula(entity_key, field_name, select_expr) VALUES
  ('orders', 'customer', '{t}.customer'), ('orders', 'customer_id', '{t}.customer');
INSERT INTO meta_field_action(entity_key, field_name, action_id, label) VALUES ('orders', 'customer', 'a1', 'Open');
INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json) VALUES
  ('orders', 'a1', 'field_change', 'customer',
   '[{"type":"sql","sql":"UPDATE orders SET qty = 1 WHERE customer = :customer"}]'),
  ('orders', 'a2', 'update', NULL, '[]');
INSERT INTO meta_rule(entity_key, scope, field_name, excluded_fields, when_expr) VALUES
  ('orders', 'field', 'customer', NULL, 'customer IS NULL'),
  ('orders', 'record', 'qty', '["customer","number","customer_id"]', 'qty < 0'),
  ('customers', 'field', 'name', '["customer"]', 'name IS NULL');
INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, lookup_entity, lookup_field, source_field) VALUES
  ('orders', 'customer_id', 'customer', 'from_lookup', 'customers', 'id', NULL),
  ('invoices', 'order_customer', 'order', 'from_lookup', 'orders', 'customer', NULL),
  ('orders', 'qty', 'room', 'from_lookup', 'rooms', 'capacity', NULL);
INSERT INTO meta_crossfilter(entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b) VALUES
  ('orders', 'customer', 'room', 'rooms', 'id', 'customer');
INSERT INTO meta_relation(entity_key, name, child_entity, foreign_key_in_child, fixed_preset, display_fields) VALUES
  ('customers', 'Orders', 'orders', 'customer',
   '{"columns":["number","customer","customer_id"],"totals":["qty"],"widths":{"customer":120.0,"number":80.0},"sort":{"field":"customer","asc":true}}',
   '["customer","number"]'),
  ('rooms', 'Orders', 'orders', 'room', '{"columns":["number","room"]}', NULL),
  ('invoices', 'Broken', 'orders', 'number', '{"columns":["customer"', '["customer"');
)"));
}

// These rows repeat the field in the stored layouts, each with its own form: plain lists, width
// maps, nested filters, row and group sorts, and title templates.
void MetaReferenceFixtureTest::fillViewsCalendarsAndRules() {
    // Parents are inserted before their children, because the sources and rule items name them by
    // the ids 1 and 2. One preset carries the field name inside its entity key,
    // "rel|customers|orders|customer|id|||", and others hold JSON that does not parse. In a rule
    // item, resource_field and usage_quantity_field name fields of the rule's entity, but
    // capacity_field names one of the resource entity. So "customer" in the second item and in the
    // third both mean the field of "orders", reached from opposite sides.
    run(QStringLiteral(R"(
INSERT INTO view_preset(entity_key, name, columns_json, widths_json, filters_json, group_by_json, totals_json,
                        sort_json, collapsed_json) VALUES
  ('orders', 'Base', '["number","customer","customer.city","customer_id"]', '{"number":80.0,"customer":140.0}',
   '[{"field":"customer.city","op":"eq","value":"Oslo"},{"field":"qty","op":"gt","value":1}]', '["customer"]',
   '["qty"]', '{"row":{"field":"number","asc":true},"groups":{"customer":false}}', '["customer"]'),
  ('rel|customers|orders|customer|id|||', 'Base', '["number","customer"]', '{}', '[]', '[]', '[]',
   '{"field":"customer","asc":false}', '[]'),
  ('orders', 'Broken', '["customer"', NULL, '{oops', NULL, NULL, '{bad', NULL),
  ('customers', 'Base', '["name","city"]', '{"name":1.5,"city":0,"id":2.5}', '[]', '[]', '[]', NULL, '[]');
INSERT INTO view_template(template_uid, entity_key, name, columns_json, widths_json, filters_json, group_by_json,
                          totals_json, sort_json, collapsed_json) VALUES
  ('tpl_1', 'orders', 'Base', '["customer"]', '{"customer":100.0}', '[{"field":"lookup:customer","op":"isNotNull"}]',
   '[]', '[]', NULL, '[]');
INSERT INTO view_preset_template(entity_key, name, columns_json, filters_json, sort_json) VALUES
  ('orders', 'Wide', '["customer","qty"]',
   '[{"op":"or","items":[{"field":"customer","op":"eq","value":2},{"field":"qty","op":"eq","value":3}]}]', NULL);
INSERT INTO calendar_view(name) VALUES ('Bookings');
INSERT INTO calendar_source(calendar_view_id, entity_key, start_field, end_field, duration_field, all_day_field,
                            title_template, subtitle_template, status_field, resource_field, filter_json, card_json) VALUES
  (1, 'orders', 'start_at', 'end_at', NULL, '__source_timed__', '{{customer}} · {{ customer }} / {{customer_id}}', '',
   NULL, 'customer', '{"field":"customer","op":"is_not_empty"}',
   '{"title_fields":["customer.name","number"],"subtitle_fields":["self:customer","customer_id"],"compact_fields":[],"badge_fields":null}'),
  (1, 'customers', 'name', NULL, NULL, '__source_all_day__', '{{name}}', NULL, NULL, NULL, '[oops', '{broken');
INSERT INTO resource_rule(name, entity_key, start_field, end_field, duration_field, status_field, filter_json,
                          enabled, conflict_policy) VALUES
  ('Rooms', 'orders', 'start_at', 'end_at', NULL, 'customer',
   '{"op":"and","items":[{"field":"customer","op":"equals","value":1},{"field":"qty","op":"equals","value":2}]}',
   1, 'blocking'),
  ('Reps', 'customers', 'name', NULL, NULL, NULL, NULL, 1, 'warning');
INSERT INTO resource_rule_item(rule_id, resource_entity_key, resource_field, capacity_field, usage_quantity_field) VALUES
  (1, 'rooms', 'room', 'capacity', 'qty'),
  (1, 'customers', 'customer', NULL, NULL),
  (2, 'orders', 'name', 'customer', NULL);
)"));
}

// Reads the tables from the schema instead of a fixed list, so a table that a test adds or drops
// is seen as well.
DbSnapshot MetaReferenceFixtureTest::snapshot() {
    DbSnapshot out;
    // sqlite_sequence is SQLite's own record of the highest AUTOINCREMENT ids, not content that a
    // test describes.
    const SqlRows tables = m_exec->rawQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
    for (const SqlRow& table : tables) {
        const QString name = table.value(QStringLiteral("name")).toText();
        // Indexing creates the entry before any row is read, so an empty table still appears and
        // differs from a missing one.
        TableRows& rows = out[name];
        // The alias gives the key a fixed column name, since a plain rowid would come back under
        // the name of the INTEGER PRIMARY KEY column where there is one. The query needs a rowid,
        // so a WITHOUT ROWID table cannot be read this way.
        for (const SqlRow& row :
             m_exec->rawQuery(QStringLiteral("SELECT rowid AS __rowid, * FROM %1").arg(quoteIdentifier(name)))) {
            QMap<QString, SqlValue>& cells = rows[*row.value(QStringLiteral("__rowid")).asInteger()];
            // Cells are copied by position, and the alias column is stored among them.
            for (int i = 0; i < row.size(); ++i) cells.insert(row.keys().at(i), row.at(i));
        }
    }
    return out;
}

namespace {

// The quotes keep a real null apart from the text NULL and make an empty text visible in a failure
// message.
QString describe(const SqlValue& value) {
    return value.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + value.toText() + QLatin1Char('\'');
}

}  // namespace

// Uses only EXPECT checks, so one run lists every differing cell instead of stopping at the first.
// Comparing the key lists finds tables and rows that were added, which the loops over the expected
// side would not visit.
void MetaReferenceFixtureTest::expectSameContent(const DbSnapshot& expected, const DbSnapshot& actual) {
    EXPECT_EQ(expected.keys(), actual.keys());
    for (auto table = expected.begin(); table != expected.end(); ++table) {
        // A missing table yields an empty set of rows here, so it is reported again by its row ids
        // but does not end the comparison.
        const TableRows actualRows = actual.value(table.key());
        EXPECT_EQ(table->keys(), actualRows.keys()) << "rows of " << table.key().toStdString();
        for (auto row = table->begin(); row != table->end(); ++row) {
            // The key comparison has already reported this row, and going on would add a failure
            // for each of its cells.
            if (!actualRows.contains(row.key())) continue;
            const auto& actualCells = actualRows[row.key()];
            for (auto cell = row->begin(); cell != row->end(); ++cell)
                EXPECT_EQ(cell.value(), actualCells.value(cell.key()))
                    << table.key().toStdString() << " rowid " << row.key() << " " << cell.key().toStdString()
                    << ": expected " << describe(cell.value()).toStdString() << ", got "
                    << describe(actualCells.value(cell.key())).toStdString();
        }
    }
}

// Replaces one expected cell, which must already exist, so a mistyped table, rowid or column fails
// the test. The check uses value(), which inserts nothing, because the indexing below would create
// the missing entry and hide the mistake. Returning the object lets calls be chained.
ExpectedContent& ExpectedContent::set(const QString& table, qint64 rowid, const QString& column,
                                      const SqlValue& value) {
    // Changes to a table marked by without() are skipped, so one list of changes can serve
    // databases that lack some of the tables.
    if (m_absent.contains(table)) return *this;
    EXPECT_TRUE(m_content.value(table).value(rowid).contains(column))
        << table.toStdString() << "." << column.toStdString();
    m_content[table][rowid][column] = value;
    return *this;
}

// The row must still be there, so erasing the same rowid twice fails the test.
ExpectedContent& ExpectedContent::erase(const QString& table, qint64 rowid) {
    if (m_absent.contains(table)) return *this;
    EXPECT_TRUE(m_content.value(table).contains(rowid)) << table.toStdString() << " rowid " << rowid;
    m_content[table].remove(rowid);
    return *this;
}

// Has to come before the set() and erase() calls it should affect, since they look at the marked
// names when they run. It only marks the names: content already held for these tables is not
// removed.
ExpectedContent& ExpectedContent::without(const QStringList& tables) {
    m_absent += tables;
    return *this;
}
