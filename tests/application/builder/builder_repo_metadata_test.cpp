/*
 * Exercises the builder's reading and writing of metadata: lookups, relations, formulas, rules,
 * actions, form buttons, layout items, cross filters and the lists of fields and entities. Each
 * test starts from one entity, people, with one field, writes through a BuilderRepo and compares
 * the listed rows as joined text. Expected ids such as 1 and 2 depend on the order of the inserts
 * within a test, so a new insert placed before others shifts them. MetaRepo serves as a second
 * reader where the stored rows alone do not show the effect.
 */
#include "builder_repo_fixture.h"

#include "data/repositories/meta_repo.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

class BuilderRepoMetadataTest : public BuilderRepoTest {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        // The entity must exist before the field, and tests that add fields count on "name" having
        // sort order 0.
        repo().createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
        repo().createField(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("name"), {},
                           QStringLiteral("text"), 0, false, false);
    }
    // The named columns of the rows, "|"-joined per row.
    static QStringList pick(const SqlRows& rows, std::initializer_list<const char*> columns) {
        // Rows stay in the order of the query, so comparing the result also checks the sorting. A
        // null becomes the word NULL, which keeps it apart from empty text.
        QStringList out;
        for (const SqlRow& row : rows) {
            QStringList cells;
            for (const char* c : columns)
                cells << (row[QLatin1String(c)].isNull() ? QStringLiteral("NULL") : row[QLatin1String(c)].toText());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Plants a known value, so that a later change of the version by the repository can be seen.
    void markVersion() { MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("old")); }
    QString version() { return MetaRepo(exec()).getAppMeta(QStringLiteral("meta_version")).value_or(QString()); }
    const QString people = QStringLiteral("people");
};

TEST_F(BuilderRepoMetadataTest, LookupsInsertWithoutIdAndUpdateWithOneButNeverMoveEntity) {
    const QString filter = QStringLiteral("{\"op\":\"and\",\"filters\":[]}");
    repo().saveLookup(people, QStringLiteral("name"), QStringLiteral("orders"), QStringLiteral("title"),
                      {.baseFilter = filter, .enableSearch = true});
    // Without an id a second lookup on the same field is a new row, not a replacement. The options
    // left out are stored as NULL for the filter and 0 for the search.
    repo().saveLookup(people, QStringLiteral("name"), QStringLiteral("shops"), QStringLiteral("title"));
    EXPECT_EQ(
        pick(repo().listLookups(people), {"id", "field_name", "lookup_entity", "base_filter", "lookup_enable_search"}),
        (QStringList{"1|name|orders|" + filter + "|1", "2|name|shops|NULL|0"}));

    // Set after the two inserts above, so that only the save by id below can account for a changed
    // version.
    markVersion();
    // Written directly to get a row of another entity. It follows rows 1 and 2 and so gets id 3.
    run(
        QStringLiteral("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, label_field) VALUES "
                       "('other', 'x', 'y', 'z')"));
    // The call names people, but the row belongs to 'other'. Field, target and label are
    // overwritten while entity_key stays 'other'.
    repo().saveLookup(people, QStringLiteral("owner"), QStringLiteral("staff"), QStringLiteral("login"), {.id = 3});
    EXPECT_EQ(pick(rows(QStringLiteral("SELECT * FROM meta_lookup WHERE id = 3")),
                   {"entity_key", "field_name", "lookup_entity", "label_field", "lookup_enable_search"}),
              QStringList{"other|owner|staff|login|0"});
    EXPECT_NE(version(), QStringLiteral("old"));
}

TEST_F(BuilderRepoMetadataTest, CollectionsAreOneToManyAddableAndRenamable) {
    const QString preset = QStringLiteral("{\"columns\":[\"title\"],\"totals\":[]}");
    // The last argument is the sort order. Orders gets 1 and Notes gets 0, so Notes is listed
    // first although its id is 2.
    repo().saveRelation(people, QStringLiteral("Orders"), QStringLiteral("orders"), QStringLiteral("person_id"), preset,
                        1);
    repo().saveRelation(people, QStringLiteral("Notes"), QStringLiteral("notes"), QStringLiteral("person_id"), preset,
                        0);
    repo().updateRelationName(1, QStringLiteral("Purchases"));
    // The value is set and then cleared, to show that nullopt writes NULL and does not mean "leave
    // as it is".
    repo().updateRelationDisplayFields(QStringLiteral("[\"title\"]"), 2);
    repo().updateRelationDisplayFields(std::nullopt, 2);
    EXPECT_EQ(pick(repo().listRelations(people),
                   {"name", "child_entity", "foreign_key_in_child", "fixed_preset", "display_fields", "extra_filter",
                    "parent_field", "via_entity", "via_parent_field", "via_child_field", "sort_order", "allow_add",
                    "add_action_id"}),
              (QStringList{"Notes|notes|person_id|" + preset + "|NULL|NULL|NULL|NULL|NULL|NULL|0|1|NULL",
                           "Purchases|orders|person_id|" + preset + "|NULL|NULL|NULL|NULL|NULL|NULL|1|1|NULL"}));
}

TEST_F(BuilderRepoMetadataTest, SavingAFormulaClearsFilterAndJoin) {
    // This row gets id 1 and has a filter that reads from the join j. Once the expression is
    // replaced and the join key is gone, that filter would refer to something no longer there.
    run(
        QStringLiteral("INSERT INTO meta_formula (entity_key, field_name, select_expr, filter_expr, join_key) VALUES "
                       "('people', 'total', 'j.x', 'j.x > 0', 'j')"));
    // With id 1 the existing row is rewritten, even its field name. The next call has no id and
    // adds row 2.
    repo().saveFormula(people, QStringLiteral("sum"), QStringLiteral("{t}.a + 1"), 1);
    repo().saveFormula(people, QStringLiteral("twice"), QStringLiteral("{t}.a * 2"));
    EXPECT_EQ(pick(repo().listFormulas(people), {"id", "field_name", "select_expr", "filter_expr", "join_key"}),
              (QStringList{"1|sum|{t}.a + 1|NULL|NULL", "2|twice|{t}.a * 2|NULL|NULL"}));
    repo().deleteFormula(1);
    EXPECT_EQ(pick(repo().listFormulas(people), {"field_name"}), QStringList{"twice"});
}

TEST_F(BuilderRepoMetadataTest, ListRulesUpgradesAnOldRuleTable) {
    // SetUp has already made the current table, so it is dropped and built again without
    // excluded_fields, with one rule in it.
    run(
        QStringLiteral("DROP TABLE meta_rule; CREATE TABLE meta_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "entity_key TEXT NOT NULL, scope TEXT NOT NULL, field_name TEXT, when_expr TEXT NOT NULL, "
                       "message TEXT, enabled INTEGER DEFAULT 1, sort_order INTEGER DEFAULT 0);"
                       "INSERT INTO meta_rule (entity_key, scope, when_expr) VALUES ('people', 'record', '1');"));
    // Listing is enough to add the missing column. The old rule must survive, with NULL in the new
    // column.
    const SqlRows rules = repo().listRules(people);
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_TRUE(rules.front().contains(QStringLiteral("excluded_fields")));
    EXPECT_TRUE(rules.front()[QStringLiteral("excluded_fields")].isNull());

    // Listing must also cope with no table at all: it returns no rules and leaves a newly created
    // table behind.
    run(QStringLiteral("DROP TABLE meta_rule;"));
    EXPECT_TRUE(repo().listRules(people).empty());
    EXPECT_TRUE(hasTable(QStringLiteral("meta_rule")));
}

TEST_F(BuilderRepoMetadataTest, RulesAreInsertedUpdatedAndDeleted) {
    // The last two arguments are the enabled flag and the sort order. Rule 1 has order 2 and rule
    // 2 has order 1, so rule 2 is listed first.
    repo().insertRule(people, QStringLiteral("field"), QStringLiteral("name"), QStringLiteral("[\"age\"]"),
                      QStringLiteral("{t}.locked = 1"), QStringLiteral("Locked"), true, 2);
    repo().insertRule(people, QStringLiteral("record"), {}, {}, QStringLiteral("1"), {}, false, 1);
    EXPECT_EQ(pick(repo().listRules(people),
                   {"id", "scope", "field_name", "excluded_fields", "when_expr", "message", "enabled", "sort_order"}),
              (QStringList{"2|record|NULL|NULL|1|NULL|0|1", "1|field|name|[\"age\"]|{t}.locked = 1|Locked|1|2"}));
    // The update writes the whole rule, so unchanged values are passed again. Only the enabled
    // flag and the order differ.
    repo().updateRule(1, QStringLiteral("field"), QStringLiteral("name"), QStringLiteral("[\"age\"]"),
                      QStringLiteral("{t}.locked = 1"), QStringLiteral("Locked"), false, 0);
    repo().deleteRule(2);
    EXPECT_EQ(pick(repo().listRules(people), {"id", "enabled", "sort_order"}), QStringList{"1|0|0"});
}

TEST_F(BuilderRepoMetadataTest, ActionUpsertKeepsTheRowAndReplacesItsContent) {
    repo().upsertActionRule(people, QStringLiteral("a1"), QStringLiteral("create"), QStringLiteral("[]"));
    repo().upsertActionRule(people, QStringLiteral("a2"), QStringLiteral("update"), QStringLiteral("[]"), {}, 5);
    // The action id a1 already exists for people, so row 1 is kept and its event, field, content
    // and order are replaced. Its order is now 7, which puts it after a2 with 5.
    repo().upsertActionRule(people, QStringLiteral("a1"), QStringLiteral("field_change"),
                            QStringLiteral("[{\"sql\":\"x\"}]"), QStringLiteral("name"), 7);
    EXPECT_EQ(
        pick(repo().listActionRules(people), {"id", "action_id", "event", "field_name", "actions_json", "sort_order"}),
        (QStringList{"2|a2|update|NULL|[]|5", "1|a1|field_change|name|[{\"sql\":\"x\"}]|7"}));
    repo().deleteActionRule(people, QStringLiteral("a2"));
    EXPECT_EQ(pick(repo().listActionRules(people), {"action_id"}), QStringList{"a1"});
}

TEST_F(BuilderRepoMetadataTest, DeletingFieldChangeActionsLeavesOtherEventsAndFields) {
    // Only c1 and c2 match both the event and the field. c3 differs in the field, and the other
    // three differ in the event.
    const char* actions[][3] = {{"c1", "field_change", "name"}, {"c2", "field_change", "name"},
                                {"c3", "field_change", "age"},  {"u1", "update", "name"},
                                {"l1", "link", "name"},         {"d1", "delete", "name"}};
    for (const auto& a : actions)
        repo().upsertActionRule(people, QLatin1String(a[0]), QLatin1String(a[1]), QStringLiteral("[]"),
                                QString::fromLatin1(a[2]));
    repo().deleteFieldChangeActions(people, QStringLiteral("name"));
    EXPECT_EQ(pick(repo().listActionRules(people), {"action_id"}), (QStringList{"c3", "u1", "l1", "d1"}));
}

TEST_F(BuilderRepoMetadataTest, AHiddenButtonKeepsItsRowAndItsActionStaysRunnable) {
    repo().upsertActionRule(people, QStringLiteral("go"), QStringLiteral("create"),
                            QStringLiteral("[{\"type\":\"sql\",\"sql\":\"SELECT 1\"}]"));
    // The flag here means visible, while the column stores hidden: the false in the second call is
    // read back as is_hidden 1. That call keeps row 1 and clears the width from 120 to NULL.
    repo().upsertFormAction(people, QStringLiteral("go"), QStringLiteral("Go"), 1, true, 120.0);
    repo().upsertFormAction(people, QStringLiteral("go"), QStringLiteral("Run"), 3, false, std::nullopt);
    EXPECT_EQ(pick(repo().listFormActions(people), {"id", "label", "sort_order", "is_hidden", "form_width"}),
              QStringList{"1|Run|3|1|NULL"});
    // The loaded registry leaves the hidden button out of formActions, but its action rule must
    // still be there under the same id.
    const EntityMeta e = MetaRepo(exec()).loadRegistry().value(people);
    EXPECT_TRUE(e.formActions.isEmpty());
    ASSERT_EQ(e.actionRules.size(), 1);
    EXPECT_EQ(e.actionRules.front().actionId, QStringLiteral("go"));

    repo().updateFormActionSort(QStringLiteral("go"), people, 9);
    EXPECT_EQ(pick(repo().listFormActions(people), {"sort_order"}), QStringList{"9"});
    // Deleting the button also deletes the action rule with the same id, so both lists end up
    // empty.
    repo().deleteFormAction(people, QStringLiteral("go"));
    EXPECT_TRUE(repo().listFormActions(people).empty());
    EXPECT_TRUE(repo().listActionRules(people).empty());
}

TEST_F(BuilderRepoMetadataTest, LayoutItemsAndCollectionPlacements) {
    // The number is the sort order and the flag means hidden. The tab becomes row 1 and the
    // divider row 2, and a divider needs no label.
    repo().createFormLayoutItem(people, QStringLiteral("tab"), QStringLiteral("Main"), 2, false);
    repo().createFormLayoutItem(people, QStringLiteral("divider"), std::nullopt, 1, true);
    // Row 2 changes from a divider into a hidden tab with order 4. Row 1 then moves from 2 to 0
    // and is listed first, with its other values untouched.
    repo().updateFormLayoutItem({.kind = QStringLiteral("tab"), .label = QStringLiteral("More"), .isHidden = true}, 2,
                                4);
    repo().updateFormLayoutItemSortOrder(1, 0);
    EXPECT_EQ(pick(repo().listFormLayoutItems(people), {"id", "kind", "label", "sort_order", "is_hidden"}),
              (QStringList{"1|tab|Main|0|0", "2|tab|More|4|1"}));
    repo().deleteFormLayoutItem(1);
    EXPECT_EQ(pick(repo().listFormLayoutItems(people), {"id"}), QStringList{"2"});

    // The second argument is the row id. Both nullopt and 0 insert, giving rows 1 and 2, while the
    // third call updates row 1 and moves it from order 3 to 1, ahead of row 2.
    repo().upsertFormRelationItem(people, std::nullopt, 7, 3, false);
    repo().upsertFormRelationItem(people, 0, 8, 2, true);
    repo().upsertFormRelationItem(people, 1, 7, 1, true);
    EXPECT_EQ(pick(repo().listFormRelationItems(people), {"id", "relation_id", "sort_order", "is_hidden"}),
              (QStringList{"1|7|1|1", "2|8|2|1"}));
}

TEST_F(BuilderRepoMetadataTest, CrossFiltersOfAFieldAreReplaced) {
    repo().insertCrossFilter(people, QStringLiteral("city"), QStringLiteral("shop"), QStringLiteral("shops"),
                             QStringLiteral("id"), QStringLiteral("city"), QStringLiteral("or"));
    repo().insertCrossFilter(people, QStringLiteral("kind"), QStringLiteral("shop"), QStringLiteral("shops"),
                             QStringLiteral("id"), QStringLiteral("kind"), std::nullopt);
    repo().insertCrossFilter(people, QStringLiteral("city"), QStringLiteral("street"), QStringLiteral("streets"),
                             QStringLiteral("id"), QStringLiteral("city"), std::nullopt);
    EXPECT_EQ(pick(repo().listCrossFilters(people),
                   {"field_a", "field_b", "b_entity", "b_pk_field", "a_field_in_b", "group_op"}),
              (QStringList{"city|shop|shops|id|city|or", "kind|shop|shops|id|kind|NULL",
                           "city|street|streets|id|city|NULL"}));
    // The delete goes by field_b alone, so both shop rows go, whether field_a is city or kind. The
    // street row stays although it shares field_a with one of them.
    repo().deleteCrossFilterForFieldB(people, QStringLiteral("shop"));
    EXPECT_EQ(pick(repo().listCrossFilters(people), {"field_b"}), QStringList{"street"});
}

TEST_F(BuilderRepoMetadataTest, ListsBelongToOneEntityInTheirOrder) {
    // The number is the sort order. city with -1 comes first, and name and age both have 0, so
    // name, created earlier, goes before age.
    repo().createField(people, people, QStringLiteral("age"), {}, QStringLiteral("int"), 0, false, false);
    repo().createField(people, people, QStringLiteral("city"), {}, QStringLiteral("text"), -1, false, false);
    repo().createEntity(QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("Other"), false);
    // With -5 this field would lead the list of people if fields of other entities were let in.
    repo().createField(QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("x"), {},
                       QStringLiteral("text"), -5, false, false);
    // people was created first, so the expected order with 'other' in front is not the order of
    // creation.
    run(QStringLiteral("UPDATE meta_entity SET sidebar_order = 1 WHERE entity_key = 'people'"));
    EXPECT_EQ(pick(repo().listFields(people), {"name"}), (QStringList{"city", "name", "age"}));
    EXPECT_EQ(pick(repo().listEntities(), {"entity_key"}), (QStringList{"other", "people"}));
}

}  // namespace
