/*
 * Writes records through EntityRepo, changes the structure through BuilderRepo and checks that
 * records and references come through. SetUp creates the entities, seeds references to people.name
 * next to references to people.age, and only then loads the registry and inserts the records. The
 * rename and delete tests touch name and the computed field label and expect what belongs to age
 * to stay. The last test checks that structure changes leave the change log alone.
 */
#include "builder_repo_fixture.h"

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

// Records written through the record repository, then structure changes
// through the builder: the records and their references must come through.
class BuilderRepoDataTest : public BuilderRepoTest {
protected:
    // The order matters: entities come before their fields, fields before the references that name
    // them, and the records last, once the registry can be loaded with the complete structure.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        r.createEntity(people, people, QStringLiteral("People"), false);
        r.createEntity(orders, orders, QStringLiteral("Orders"), false);
        r.createField(people, people, QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("text"), 0, false,
                      false);
        r.createField(people, people, QStringLiteral("age"), QStringLiteral("Age"), QStringLiteral("int"), 1, false,
                      false);
        r.createField(orders, orders, QStringLiteral("person_id"), QStringLiteral("Person"), QStringLiteral("int"), 0,
                      false, false);
        r.createField(orders, orders, QStringLiteral("note"), QStringLiteral("Note"), QStringLiteral("text"), 1, false,
                      false);
        r.saveLookup(orders, QStringLiteral("person_id"), people, QStringLiteral("name"));
        // Gives the name field itself a lookup, so that its rename and its delete have one to
        // carry along or remove. The lookup of orders on person_id is the one that must stay.
        r.saveLookup(people, QStringLiteral("name"), orders, QStringLiteral("note"));

        seedReferences();

        // Loads the registry, so it has to come after seedReferences, or the repo would not know
        // the computed fields and relations.
        EntityRepo records = entityRepo();
        // The ids follow the order of insertion: Ann is 1, Bob is 2, and the only order points to
        // Bob. These three writes are also the log entries that the last test counts.
        records.insert(people, SqlRow{{QStringLiteral("name"), "Ann"}, {QStringLiteral("age"), 30}});
        records.insert(people, SqlRow{{QStringLiteral("name"), "Bob"}, {QStringLiteral("age"), 41}});
        records.insert(orders, SqlRow{{QStringLiteral("person_id"), 2}, {QStringLiteral("note"), "first"}});
    }

    // References to people.name in every store that names fields, each
    // beside one to people.age that must come through untouched.
    void seedReferences() {
        createCalendarAndResourceTables();
        // The collection lists name and age but is linked through order_ref. Deleting name may
        // therefore shorten its columns but must not remove the collection.
        repo().saveRelation(orders, QStringLiteral("People"), people, QStringLiteral("order_ref"),
                            QStringLiteral("{\"columns\":[\"name\",\"age\"],\"totals\":[\"age\"]}"), 0);
        // The 1 is the id of the relation saved just above, the first one in this database.
        repo().updateRelationDisplayFields(QStringLiteral("[\"name\",\"age\"]"), 1);
        // Computed fields: their values come from the formula.
        for (const QString& computed : {QStringLiteral("label"), QStringLiteral("double_age")}) {
            // With createColumn off the field exists only in the metadata. Renaming or deleting
            // label later must therefore work without a column of that name in the table.
            repo().createField(people, people, computed, computed, QStringLiteral("int"), 5, false, true,
                               {.createColumn = false});
            repo().saveFormula(people, computed, QStringLiteral("{t}.age * 2"));
        }
        // Links the two fields of people, so this one row contains both the field that changes and
        // the one that stays. It follows a rename of name, but goes when name is deleted.
        repo().insertCrossFilter(people, QStringLiteral("name"), QStringLiteral("age"), orders, QStringLiteral("id"),
                                 QStringLiteral("note"), std::nullopt);
        repo().upsertActionRule(people, QStringLiteral("on_name"), QStringLiteral("field_change"), kStep,
                                QStringLiteral("name"));
        repo().upsertActionRule(people, QStringLiteral("on_age"), QStringLiteral("field_change"), kStep,
                                QStringLiteral("age"));
        // The first rule names the field directly and the second lists it in a JSON array.
        // Deleting name has to remove the first but only take one entry out of the second.
        repo().insertRule(people, QStringLiteral("field"), QStringLiteral("name"), std::nullopt, QStringLiteral("1"),
                          std::nullopt, true, 0);
        repo().insertRule(people, QStringLiteral("record"), std::nullopt, QStringLiteral("[\"name\",\"age\"]"),
                          QStringLiteral("1"), std::nullopt, true, 1);
        // Written as SQL straight into the tables. Except for the preset, which lists both fields
        // in one array, each table gets one row for name and one for age.
        run(QStringLiteral(
            "INSERT INTO meta_autofill (entity_key, target_field, trigger_field, kind) VALUES "
            "('people', 'name', 'age', 'from_lookup'), ('people', 'age', 'age', 'from_lookup');"
            "INSERT INTO meta_field_action (entity_key, field_name, action_id, label) VALUES "
            "('people', 'name', 'on_name', 'N'), ('people', 'age', 'on_age', 'A');"
            "INSERT INTO view_preset (entity_key, name, columns_json) VALUES ('people', 'Base', "
            "'[\"name\",\"age\"]');"
            "INSERT INTO calendar_view (id, name) VALUES (1, 'Birthdays');"
            "INSERT INTO calendar_source (calendar_view_id, entity_key, start_field) VALUES (1, 'people', 'name'), "
            "(1, 'people', 'age');"));
    }

    // A harmless step shared by both action rules, since the tests look at the rules' fields and
    // ids and not at what the steps do.
    static inline const QString kStep = QStringLiteral("[{\"type\":\"sql\",\"sql\":\"SELECT 1\"}]");

    // Reads the metadata anew on each call, so a repo fetched after a structure change knows the
    // new names while an earlier one does not.
    EntityRepo entityRepo() {
        return EntityRepo(exec(), std::make_shared<const MetaRegistry>(MetaRepo(exec()).loadRegistry()), m_prefs);
    }

    const QString people = QStringLiteral("people");
    const QString orders = QStringLiteral("orders");

private:
    MemoryPreferenceStore m_prefs;
};

// Renames one field with a column and one computed field without, then goes through the metadata
// that names them and finally reads the records under the new names.
TEST_F(BuilderRepoDataTest, RenameKeepsEveryRecordAndReference) {
    repo().renameField(people, people, fieldId(people, QStringLiteral("name")), QStringLiteral("name"),
                       QStringLiteral("full_name"));
    repo().renameField(people, people, fieldId(people, QStringLiteral("label")), QStringLiteral("label"),
                       QStringLiteral("title"));

    const MetaRegistry registry = MetaRepo(exec()).loadRegistry();
    const EntityMeta& p = registry[people];
    EXPECT_TRUE(p.hasField(QStringLiteral("full_name")));
    EXPECT_FALSE(p.hasField(QStringLiteral("name")));
    // Only the name changes. The label "Name" was given separately when the field was created and
    // has to stay.
    EXPECT_EQ(p.field(QStringLiteral("full_name")).label, QStringLiteral("Name"));
    ASSERT_EQ(p.lookups.size(), 1);
    EXPECT_EQ(p.lookups.front().fieldName, QStringLiteral("full_name"));
    // The formula of label is now filed under title, and that of double_age is untouched.
    EXPECT_EQ(p.formulas.keys(), (QStringList{QStringLiteral("double_age"), QStringLiteral("title")}));
    ASSERT_EQ(p.crossFilters.size(), 1);
    EXPECT_EQ(p.crossFilters.front().fieldA, QStringLiteral("full_name"));
    EXPECT_EQ(p.crossFilters.front().fieldB, QStringLiteral("age"));
    ASSERT_EQ(p.autoFills.size(), 2);
    EXPECT_EQ(p.autoFills.front().targetField, QStringLiteral("full_name"));
    EXPECT_EQ(p.autoFills.back().targetField, QStringLiteral("age"));
    // Gathers the watched field of each action rule. A rule without one gives an empty entry, so
    // it would show up as a difference and not be skipped.
    QStringList actionFields;
    for (const ActionRule& a : p.actionRules) actionFields << a.fieldName.value_or(QString());
    EXPECT_EQ(actionFields, (QStringList{QStringLiteral("full_name"), QStringLiteral("age")}));
    EXPECT_EQ(p.field(QStringLiteral("full_name")).fieldActions.size(), 1);
    const CollectionRelationMeta shown = registry.value(orders).relations.value(0);
    EXPECT_EQ(shown.fixedPreset.columns, (QStringList{QStringLiteral("full_name"), QStringLiteral("age")}));
    EXPECT_EQ(shown.displayFields, (QStringList{QStringLiteral("full_name"), QStringLiteral("age")}));
    EXPECT_EQ(column(QStringLiteral("SELECT columns_json FROM view_preset")),
              QStringList{QStringLiteral("[\"full_name\",\"age\"]")});
    // Each rule fills just one of the two columns, so coalesce returns the field name for the
    // first rule and the JSON list for the second.
    EXPECT_EQ(column(QStringLiteral("SELECT coalesce(field_name, excluded_fields) FROM meta_rule ORDER BY id")),
              (QStringList{QStringLiteral("full_name"), QStringLiteral("[\"full_name\",\"age\"]")}));
    EXPECT_EQ(column(QStringLiteral("SELECT start_field FROM calendar_source ORDER BY id")),
              (QStringList{QStringLiteral("full_name"), QStringLiteral("age")}));

    // Created after both renames. A repo from before would still ask for the columns name and
    // label.
    EntityRepo records = entityRepo();
    const std::optional<SqlRow> ann = records.getById(people, 1);
    ASSERT_TRUE(ann);
    EXPECT_EQ((*ann)[QStringLiteral("full_name")].toText(), QStringLiteral("Ann"));
    EXPECT_EQ((*ann)[QStringLiteral("age")], SqlValue(30));
    // The computed value still comes from the formula after the rename: Ann's age of 30 times 2 is
    // 60.
    EXPECT_EQ((*ann)[QStringLiteral("title")], SqlValue(60));
    // Uses the new name for both the column and the sort. False asks for descending order, so Bob
    // comes before Ann, which is the reverse of their ids.
    const PagedResult all =
        records.list({QStringLiteral("full_name")}, people, std::nullopt, SortSpec{QStringLiteral("full_name"), false});
    QStringList names;
    for (const auto row : all.rows) names << row[QStringLiteral("full_name")].toText();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bob"), QStringLiteral("Ann")}));
    EXPECT_EQ(records.getById(orders, 1)->value(QStringLiteral("person_id")), SqlValue(2));
}

// Deletes the same two fields that the rename test uses. What describes name or label must go,
// lists that also contain age must only get shorter, and the table with its values must stay as it
// is.
TEST_F(BuilderRepoDataTest, DeleteRemovesOnlyWhatDescribesTheField) {
    // Kept for comparison, because deleting a field removes its metadata but not its column.
    const QStringList columnsBefore = tableColumns(people);
    repo().deleteField(people, QStringLiteral("name"), fieldId(people, QStringLiteral("name")));
    repo().deleteField(people, QStringLiteral("label"), fieldId(people, QStringLiteral("label")));

    const EntityMeta p = MetaRepo(exec()).loadRegistry()[people];
    EXPECT_FALSE(p.hasField(QStringLiteral("name")));
    EXPECT_TRUE(p.hasField(QStringLiteral("age")));
    EXPECT_TRUE(p.lookups.isEmpty());
    const MetaRegistry registry = MetaRepo(exec()).loadRegistry();
    EXPECT_EQ(registry[orders].lookups.size(), 1) << "other entities keep their lookups";
    // Only the formula of the deleted computed field is gone.
    EXPECT_EQ(p.formulas.keys(), QStringList{QStringLiteral("double_age")});
    // The filter needs both of its fields, so it goes as a whole although age still exists.
    EXPECT_TRUE(p.crossFilters.isEmpty());
    ASSERT_EQ(p.autoFills.size(), 1);
    EXPECT_EQ(p.autoFills.front().targetField, QStringLiteral("age"));
    ASSERT_EQ(p.actionRules.size(), 1);
    EXPECT_EQ(p.actionRules.front().actionId, QStringLiteral("on_age"));
    EXPECT_EQ(p.field(QStringLiteral("age")).fieldActions.size(), 1);
    ASSERT_EQ(registry[orders].relations.size(), 1) << "linked through another field: the collection stays";
    EXPECT_EQ(registry[orders].relations.front().fixedPreset.columns, QStringList{QStringLiteral("age")});
    EXPECT_EQ(registry[orders].relations.front().displayFields, QStringList{QStringLiteral("age")});
    EXPECT_EQ(column(QStringLiteral("SELECT columns_json FROM view_preset")), QStringList{QStringLiteral("[\"age\"]")});
    // One row is left: the rule bound to name is gone, and the record rule has dropped name from
    // its list but kept age.
    EXPECT_EQ(column(QStringLiteral("SELECT excluded_fields FROM meta_rule")),
              QStringList{QStringLiteral("[\"age\"]")});
    EXPECT_EQ(column(QStringLiteral("SELECT start_field FROM calendar_source")), QStringList{QStringLiteral("age")});
    EXPECT_EQ(tableColumns(people), columnsBefore);
    // Read with plain SQL because the registry no longer knows the field. The values are still in
    // the column.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM people ORDER BY id")),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_EQ(entityRepo().getById(people, 2)->value(QStringLiteral("age")), SqlValue(41));
}

// The change log is meant for record writes. Structure changes write to the metadata and to the
// tables, and neither may add an entry or alter an existing one.
TEST_F(BuilderRepoDataTest, StructureChangesWriteNoChangeLogEntries) {
    // Joins the id and the table name of each entry, so the comparison at the end notices added,
    // removed and renumbered entries. The three entries come from the inserts in SetUp.
    const QStringList logBefore = column(QStringLiteral("SELECT id || ':' || table_name FROM sync_log ORDER BY id"));
    ASSERT_EQ(logBefore.size(), 3) << "the record writes were logged";

    // Goes through creating, renaming and deleting fields, creating, cleaning and deleting
    // entities, a formula and a repair. The city field and the shops entity are made here only to
    // be deleted again.
    BuilderRepo r = repo();
    r.createField(people, people, QStringLiteral("city"), {}, QStringLiteral("text"), 2, false, false);
    // The age column holds the values of two logged records, so this rename touches a table with
    // real data and must still go unlogged.
    r.renameField(people, people, fieldId(people, QStringLiteral("age")), QStringLiteral("age"),
                  QStringLiteral("years"));
    r.deleteField(people, QStringLiteral("city"), fieldId(people, QStringLiteral("city")));
    r.createEntity(QStringLiteral("shops"), QStringLiteral("shops"), QStringLiteral("Shops"), false);
    r.cleanupEntityMeta(orders);
    r.deleteEntity(QStringLiteral("shops"));
    r.saveFormula(people, QStringLiteral("label"), QStringLiteral("{t}.name"));
    r.repairMetaReferences();

    EXPECT_EQ(column(QStringLiteral("SELECT id || ':' || table_name FROM sync_log ORDER BY id")), logBefore);
}

}  // namespace
