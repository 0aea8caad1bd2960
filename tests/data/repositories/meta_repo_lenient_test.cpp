// Bad metadata in a real file: every case loads without throwing and reads
// as absent, empty or default, or leaves its row out.
#include "data/repositories/meta_repo.h"
#include "meta_repo_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One piece of bad metadata and what must become of it. The statements run on top of kBase, and
// check receives the single entity 'e' after the load.
struct LenientCase {
    const char* what;
    // Statements run after the schema exists and entity 'e' (table 'e',
    // primary key 'id') has one text field 'f'.
    const char* sql;
    std::function<void(const EntityMeta&)> check;
};

// The smallest valid metadata. Most cases update these two rows or add rows that refer to 'e'.
const char* kBase =
    "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES('e', 'e', 'E', 'id', 'id');"
    "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES('e', 'f', 'F', 'text', 1);";

}  // namespace

// The first cases show how single values are read: 'TRUE' counts as true but ' true' does not, a
// sidebar order that is no number becomes 0, and a sort direction that is no flag leaves the sort
// ascending.
TEST_F(MetaRepoTest, MalformedRowsLoadLeniently) {
    const LenientCase cases[] = {
        {"sidebar_hidden in capitals", "UPDATE meta_entity SET sidebar_hidden = 'TRUE'",
         [](const EntityMeta& e) { EXPECT_TRUE(e.sidebarHidden); }},
        {"sidebar_hidden after a blank", "UPDATE meta_entity SET sidebar_hidden = ' true'",
         [](const EntityMeta& e) { EXPECT_FALSE(e.sidebarHidden); }},
        {"sidebar_order not a number", "UPDATE meta_entity SET sidebar_order = 'top'",
         [](const EntityMeta& e) { EXPECT_EQ(e.sidebarOrder, 0); }},
        {"default_sort_asc text", "UPDATE meta_entity SET default_sort_asc = 'down'",
         [](const EntityMeta& e) { EXPECT_TRUE(e.defaultSort.asc); }},
        {"search_fields malformed", "UPDATE meta_entity SET search_fields = '[\"f\"', auto_now_on_create = '{}'",
         [](const EntityMeta& e) {
             // An unclosed array and an object in place of a list both read as an empty list.
             EXPECT_TRUE(e.searchFields.isEmpty());
             EXPECT_TRUE(e.autoNowOnCreate.isEmpty());
         }},
        {"search_fields of mixed elements", "UPDATE meta_entity SET search_fields = '[\"f\", 2, null]'",
         [](const EntityMeta& e) {
             // Elements that are not strings are kept as their JSON text, not dropped.
             EXPECT_EQ(e.searchFields, (QStringList{"f", "2", "null"}));
         }},
        {"empty entity key left out",
         "INSERT INTO meta_entity VALUES('', 't', 'T', 'id', 'id', 0, 0, 0, NULL, 1, NULL, NULL, NULL)",
         [](const EntityMeta&) {}},
        {"field types read exactly",
         "INSERT INTO meta_field(entity_key, name, label, type) VALUES('e', 'a', 'A', 'Text'), ('e', 'b', 'B', "
         "'integer'),"
         " ('e', 'c', 'C', 'text_multiline'), ('e', 'd', 'D', 42)",
         [](const EntityMeta& e) {
             // 'Text', 'integer' and 42 are no known type names, so they end up as plain text;
             // only the exact 'text_multiline' is recognised. Field a is Text by this fallback,
             // not by ignoring case.
             EXPECT_EQ(e.field(QStringLiteral("a")).type, FieldType::Text);
             EXPECT_EQ(e.field(QStringLiteral("b")).type, FieldType::Text);
             EXPECT_EQ(e.field(QStringLiteral("c")).type, FieldType::TextMultiline);
             EXPECT_EQ(e.field(QStringLiteral("d")).type, FieldType::Text);
         }},
        {"text in numeric field columns",
         "UPDATE meta_field SET width = ' 0.5 ', action_width = 'wide', ui_rows = 'many', is_nullable = 'nope'",
         [](const EntityMeta& e) {
             const FieldMeta& f = e.field(QStringLiteral("f"));
             // Blanks around a number are accepted, while words in the optional numeric columns
             // read as absent.
             EXPECT_EQ(f.width, 0.5);
             EXPECT_EQ(f.actionWidth, std::nullopt);
             EXPECT_EQ(f.uiRows, std::nullopt);
             // Text that is no flag leaves the field nullable, the lenient choice.
             EXPECT_TRUE(f.isNullable);
         }},
        {"lookup filters",
         "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, base_filter) VALUES"
         " ('e', 'a', 'x', 'n', '{\"op\":\"OR\",\"items\":[{\"field\":\"a\",\"op\":\"eq\"}]}'),"
         " ('e', 'b', 'x', 'n', '{\"field\":\"a\",\"op\":\"eq\",\"value\":1}'),"
         " ('e', 'c', 'x', 'n', '{\"items\":[]}'), ('e', 'd', 'x', 'n', '{\"field\":'),"
         " ('e', 'g', 'x', 'n', '{\"field\":\"a\",\"op\":\"between\"}')",
         [](const EntityMeta& e) {
             // A bad filter costs the lookup only its filter, so all five rows load.
             ASSERT_EQ(e.lookups.size(), 5);
             // 'OR' in capitals is not recognised and falls back to And.
             EXPECT_EQ(e.lookups[0].baseFilter->op, FilterGroupOp::And);
             // A single condition without a group is accepted and wrapped into a group of one.
             EXPECT_EQ(e.lookups[1].baseFilter,
                       FilterGroup::fromSpec({QStringLiteral("a"), FilterOp::Eq, MetaJson::Json(1)}));
             // A group without items and JSON that breaks off both mean no filter at all.
             EXPECT_EQ(e.lookups[2].baseFilter, std::nullopt);
             EXPECT_EQ(e.lookups[3].baseFilter, std::nullopt);
             // An operator that is not recognised becomes Eq and its condition stays in the group.
             EXPECT_EQ(e.lookups[4].baseFilter->items.at(0).op, FilterOp::Eq);
         }},
        {"relations without a usable preset",
         "INSERT INTO meta_relation(entity_key, name, child_entity, foreign_key_in_child, fixed_preset) VALUES"
         " ('e', 'r1', 'c', 'fk', '[]'), ('e', 'r2', 'c', 'fk', '{}'), ('e', 'r3', 'c', 'fk', '{\"totals\":[]}'),"
         " ('e', 'r4', 'c', 'fk', ''), ('e', 'ok', 'c', 'fk', '{\"columns\":[]}')",
         [](const EntityMeta& e) {
             // A preset needs a "columns" member, though its list may be empty. An array, an empty
             // object, one with only totals and an empty text each drop the whole relation.
             ASSERT_EQ(e.relations.size(), 1);
             EXPECT_EQ(e.relations[0].name, QStringLiteral("ok"));
         }},
        {"hidden buttons and unknown layout kinds",
         "INSERT INTO meta_form_action(entity_key, action_id, label, is_hidden, form_width) VALUES"
         " ('e', 'h', 'H', 1, NULL), ('e', 'v', 'V', 'no', 'half');"
         "INSERT INTO meta_form_layout_item(entity_key, kind, label) VALUES ('e', ' Tab ', NULL), ('e', 'section', "
         "'S')",
         [](const EntityMeta& e) {
             // is_hidden 1 leaves the button out, while the text 'no' does not hide it. Its width
             // 'half' is no number and reads as absent.
             ASSERT_EQ(e.formActions.size(), 1);
             EXPECT_EQ(e.formActions[0].actionId, QStringLiteral("v"));
             EXPECT_EQ(e.formActions[0].formWidth, std::nullopt);
             // Blanks and capitals do not matter for the kind, unlike for field types, so ' Tab '
             // is a tab. The kind 'section' is unknown and its row is left out. The NULL label
             // becomes an empty text.
             ASSERT_EQ(e.formLayoutItems.size(), 1);
             EXPECT_EQ(e.formLayoutItems[0], (FormLayoutItemMeta{FormLayoutItemKind::Tab, QString(), 0, false}));
         }},
        {"actions with unknown events or no steps",
         "INSERT INTO meta_action(entity_key, action_id, event, actions_json) VALUES"
         " ('e', 'a', 'on_create', '[{\"type\":\"sql\",\"sql\":\"S\"}]'), ('e', 'b', 'create', '[]'),"
         " ('e', 'c', 'create', '[{\"type\":\"sql\",\"sql\":\"S\"}, \"x\"]'), ('e', 'd', 'update', 'not json')",
         [](const EntityMeta& e) {
             // Rule a has an unknown event, b has no steps and d has no JSON. Rule c stays with
             // its one valid step, and the string beside it is skipped.
             ASSERT_EQ(e.actionRules.size(), 1);
             EXPECT_EQ(e.actionRules[0].actionId, QStringLiteral("c"));
             EXPECT_EQ(e.actionRules[0].steps.size(), 1);
         }},
        {"autofill and cross filter names",
         "INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, only_if_empty) VALUES"
         " ('e', 't', 'g', 'dateplusyearminusday', 'x');"
         "INSERT INTO meta_crossfilter(entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b, group_op)"
         " VALUES ('e', 'a', 'b', 'x', 'id', 'a', 'Or')",
         [](const EntityMeta& e) {
             ASSERT_EQ(e.autoFills.size(), 1);
             // The kind name in small letters is not recognised and falls back to FromLookup, and
             // 'x' leaves the only-if-empty flag on.
             EXPECT_EQ(e.autoFills[0].kind, AutoFillKind::FromLookup);
             EXPECT_TRUE(e.autoFills[0].onlyIfEmpty);
             ASSERT_EQ(e.crossFilters.size(), 1);
             // As with lookup filters, a group operator in another case reads as And.
             EXPECT_EQ(e.crossFilters[0].op, FilterGroupOp::And);
         }},
        {"relation placement with text ids",
         "INSERT INTO meta_form_relation_item(entity_key, relation_id, sort_order) VALUES ('e', 'seven', 1), ('e', 8, "
         "'x')",
         [](const EntityMeta& e) {
             // A relation id must be a number, so the row with 'seven' is left out. The sort order
             // is less strict: 'x' becomes 0 and the row stays.
             ASSERT_EQ(e.formRelationItems.size(), 1);
             EXPECT_EQ(e.formRelationItems[0], (FormRelationItemMeta{8, 0, false}));
         }},
    };
    for (const LenientCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty tables, so the cases do not depend on their order. A new
        // case that writes to another table must add it to this list, or its rows stay for the
        // cases after it.
        exec(QStringLiteral(
            "DROP TABLE IF EXISTS meta_entity; DROP TABLE IF EXISTS meta_field; DROP TABLE IF EXISTS meta_lookup;"
            "DROP TABLE IF EXISTS meta_relation; DROP TABLE IF EXISTS meta_form_action;"
            "DROP TABLE IF EXISTS meta_form_layout_item; DROP TABLE IF EXISTS meta_action;"
            "DROP TABLE IF EXISTS meta_autofill; DROP TABLE IF EXISTS meta_crossfilter;"
            "DROP TABLE IF EXISTS meta_form_relation_item;"));
        // The tables have to exist before kBase fills them, and the case's own statements come
        // last because many of them update the rows of kBase.
        repo().ensureSchema();
        exec(QLatin1String(kBase));
        exec(QLatin1String(c.sql));
        MetaRegistry registry;
        ASSERT_NO_THROW(registry = repo().loadRegistry());
        // This is the whole check for the row with the empty entity key, whose own check does
        // nothing. It also ensures that first() below has an entity to return.
        ASSERT_EQ(registry.keys(), QStringList{QStringLiteral("e")});
        c.check(registry.first());
    }
}

// Files whose tables lack required columns (or were written without their
// NOT NULL constraints) still load: the rows that need a missing value are
// left out, other columns take their defaults.
TEST_F(MetaRepoTest, MissingColumnsAndNullsLoadLeniently) {
    // The tables are made by hand and ensureSchema() is not called, so the load meets them as they
    // are, with several metadata tables not there at all.
    exec(QStringLiteral(
        "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT);"
        "CREATE TABLE meta_field (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT, name TEXT, label TEXT, type "
        "TEXT,"
        "  is_nullable INTEGER, sort_order INTEGER);"
        "CREATE TABLE meta_lookup (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT, field_name TEXT, "
        "lookup_entity TEXT);"
        "CREATE TABLE meta_action (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT, action_id TEXT, event TEXT,"
        "  actions_json TEXT);"
        "INSERT INTO meta_entity VALUES('e', NULL), (NULL, 't'), ('other', 'o');"
        "INSERT INTO meta_field(entity_key, name, label, type, is_nullable) VALUES"
        "  ('e', 'a', 'A', 'int', NULL), ('e', NULL, 'B', 'text', 0), ('e', 'c', NULL, 'text', 0),"
        "  ('e', 'd', 'D', NULL, 0), (NULL, 'x', 'X', 'text', 0);"
        "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity) VALUES ('e', 'a', 'other');"
        "INSERT INTO meta_action(entity_key, action_id, event, actions_json) VALUES"
        "  ('e', NULL, 'create', '[{\"type\":\"sql\",\"sql\":\"S\"}]'), (NULL, 'n', 'create', "
        "'[{\"type\":\"sql\",\"sql\":\"S\"}]');"));
    MetaRegistry registry;
    ASSERT_NO_THROW(registry = repo().loadRegistry());
    // The row with a NULL entity key is gone, while 'e' stays although its table name is NULL.
    ASSERT_EQ(registry.keys(), (QStringList{"e", "other"}));
    const EntityMeta& e = registry.value(QStringLiteral("e"));
    // A NULL table name and a missing title column both fall back to the entity key.
    EXPECT_EQ(e.tableName, QStringLiteral("e"));
    EXPECT_EQ(e.title, QStringLiteral("e"));
    // Neither key column exists in this table, so both read as "id", and the default sort below
    // follows the same name.
    EXPECT_EQ(e.primaryKey, QStringLiteral("id"));
    EXPECT_EQ(e.keyField, QStringLiteral("id"));
    EXPECT_EQ(e.defaultSort, (SortSpec{QStringLiteral("id"), true}));
    QStringList names;
    for (const FieldMeta& f : e.fields) names << f.name;
    // Of the five field rows only 'a' is complete; the others lack a name, a label, a type or an
    // entity key. "id" has no row and is put in front by the load.
    EXPECT_EQ(names, (QStringList{"id", "a"}));
    // NULL in is_nullable counts as nullable, not as 0.
    EXPECT_TRUE(e.field(QStringLiteral("a")).isNullable);
    // The table has no label_field column, and a lookup cannot do without that value.
    EXPECT_TRUE(e.lookups.isEmpty());
    // Both rows have valid steps; they are left out for the NULL action id and the NULL entity
    // key.
    EXPECT_TRUE(e.actionRules.isEmpty());
}
