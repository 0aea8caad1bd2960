/*
 * Checks how relations between two tables are created, renamed and given display fields, and how
 * the dialog's state derives its defaults. A creation test first calls createRelation() without an
 * answer, which hands the dialog the fields of the tables. It then builds a result from them with
 * defaults(), scripts it as the answer and calls createRelation() again. The outcome is read from
 * the metadata tables, the SQL columns and the indexes. The last test uses RelationDialogState
 * alone, without a database.
 */
#include "application/builder/builder_relation_ops.h"

#include "application/builder/relation_dialog_state.h"
#include "builder_page_ops_fixture.h"
#include "support/file_triggers.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"

using namespace builder;

namespace {

class BuilderRelationOpsTest : public BuilderPageOpsTest {
protected:
    // Each call builds a new object over the same page state, so consecutive calls share what the
    // state and the scripted dialogs hold.
    BuilderRelationOps ops() { return BuilderRelationOps(state()); }
    // What the dialog gives with every text left empty.
    RelationResult defaults(const char* a, const char* b, RelationDirection direction) {
        // Uses the fields recorded by the scripted dialog, so createRelation() has to have run
        // once before, or the label field could not be taken from the parent's fields.
        RelationDialogState dialog(state().entities(), dialogs->shownFieldsByEntity);
        dialog.setTableA(t(a));
        dialog.setTableB(t(b));
        dialog.setDirection(direction);
        // The result is empty when both tables are the same, so callers have to pass two different
        // keys.
        return *dialog.result();
    }
    QStringList indexes(const char* table) {
        return column(t("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? ORDER BY name"),
                      {t(table)});
    }
    // The plan of a child lookup by its foreign key.
    QString plan(const char* sql) {
        // SQLite names the index it would use in the detail column. Checking the plan shows that
        // the index really serves the query, which its existence alone would not.
        QStringList details;
        for (const SqlRow& row : rows(t("EXPLAIN QUERY PLAN ") + t(sql))) details << row.value(t("detail")).toText();
        return details.join(t("; "));
    }
};

TEST_F(BuilderRelationOpsTest, OneToManyWritesFieldLookupCollectionAndIndex) {
    // An existing collection at sort order 4, so that the new one has to come after it at 5.
    repo().saveRelation(t("clients"), t("Older"), t("orders"), t("code"), t("{}"), 4);
    // The dialog is shown every table's fields.
    ops().createRelation();
    EXPECT_EQ(dialogs->shownFieldsByEntity.value(t("orders")).size(), 2);
    dialogs->relation = defaults("clients", "orders", RelationDirection::aToB);
    // The foreign key is named after the parent's key with "_id" added, the collection after the
    // child's title, and the label field is the parent's first field.
    EXPECT_EQ(dialogs->relation->foreignKey, t("clients_id"));
    EXPECT_EQ(dialogs->relation->collectionName, t("Orders"));
    EXPECT_EQ(dialogs->relation->labelField, t("name"));
    // Puts the metadata version at a known "1", so that a later change, or the lack of one, can be
    // seen.
    stampVersion();
    ops().createRelation();
    ASSERT_FALSE(state().error().has_value()) << state().error()->toStdString();

    const SqlRows field = rows(t("SELECT * FROM meta_field WHERE entity_key = 'orders' AND name = 'clients_id'"));
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field.front().value(t("label")).toText(), t("Clients"));
    EXPECT_EQ(field.front().value(t("type")).toText(), t("int"));
    // The new field goes behind the two that orders already has.
    EXPECT_EQ(field.front().value(t("sort_order")).toInteger(), 2);
    EXPECT_TRUE(tableColumns(t("orders")).contains(t("clients_id")));
    const SqlRows lookup = rows(t("SELECT * FROM meta_lookup WHERE entity_key = 'orders'"));
    ASSERT_EQ(lookup.size(), 1u);
    EXPECT_EQ(lookup.front().value(t("lookup_entity")).toText(), t("clients"));
    EXPECT_EQ(lookup.front().value(t("label_field")).toText(), t("name"));
    const SqlRows relation = rows(t("SELECT * FROM meta_relation WHERE name = 'Orders'"));
    ASSERT_EQ(relation.size(), 1u);
    EXPECT_EQ(relation.front().value(t("entity_key")).toText(), t("clients"));
    EXPECT_EQ(relation.front().value(t("child_entity")).toText(), t("orders"));
    EXPECT_EQ(relation.front().value(t("foreign_key_in_child")).toText(), t("clients_id"));
    // The preset lists the child's fields in their order, and the new foreign key is already among
    // them. It therefore has to be built with the added field taken into account.
    EXPECT_EQ(relation.front().value(t("fixed_preset")).toText(),
              t("{\"columns\":[\"code\",\"total\",\"clients_id\"],\"totals\":[]}"));
    EXPECT_EQ(relation.front().value(t("sort_order")).toInteger(), 5);
    EXPECT_TRUE(relation.front().value(t("display_fields")).isNull());
    // Creating a relation stores no place in the form. The collection gets a computed one when the
    // form's lists are read.
    EXPECT_EQ(count(t("meta_form_relation_item")), 0);
    EXPECT_NE(metaVersion(), t("1"));
    EXPECT_EQ(indexes("orders"), QStringList{t("idx_orders_clients_id")});
    EXPECT_TRUE(plan("SELECT * FROM orders WHERE clients_id = 1").contains(t("idx_orders_clients_id")));
}

TEST_F(BuilderRelationOpsTest, TheDefaultsFollowTheDirection) {
    ops().createRelation();
    const RelationResult bToA = defaults("clients", "orders", RelationDirection::bToA);
    EXPECT_EQ(bToA.parentKey, t("orders"));
    EXPECT_EQ(bToA.childKey, t("clients"));
    // With B as the parent the key column goes into clients and is named after orders. The
    // collection still carries the title of the child, now "Clients".
    EXPECT_EQ(bToA.foreignKey, t("orders_id"));
    EXPECT_EQ(bToA.collectionName, t("Clients"));
    EXPECT_EQ(bToA.parentTitle, t("Orders"));
    EXPECT_EQ(bToA.labelField, t("code"));
    const RelationResult oneToOne = defaults("clients", "orders", RelationDirection::oneToOne);
    EXPECT_EQ(oneToOne.parentKey, t("clients"));
    // In a one-to-one relation each table gets a key to the other: the first belongs to table A
    // and points to B, the second belongs to B and points to A. Neither side is the parent, so the
    // label field is id.
    EXPECT_EQ(oneToOne.foreignKey, t("orders_id"));
    EXPECT_EQ(oneToOne.secondForeignKey, t("clients_id"));
    EXPECT_EQ(oneToOne.labelField, t("id"));
}

TEST_F(BuilderRelationOpsTest, ADuplicateForeignKeyIsRefusedBeforeAnyWrite) {
    ops().createRelation();
    dialogs->relation = defaults("clients", "orders", RelationDirection::aToB);
    // Replaces the default with a field that orders already has. A one-to-many relation refuses it
    // instead of taking the field over.
    dialogs->relation->foreignKey = t("code");
    stampVersion();
    const QStringList before = snapshot();
    ops().createRelation();
    EXPECT_EQ(state().error(), t("Field code already exists in Orders"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderRelationOpsTest, ARefusedCollectionLeavesNoFieldAndARetrySucceeds) {
    ops().createRelation();
    dialogs->relation = defaults("clients", "orders", RelationDirection::aToB);
    letFileTriggersRun(*exec().connection());
    // Makes the insert of the collection fail, which stands for an error in the middle of the
    // operation. The unchanged snapshot then shows that the field, its column and the lookup do
    // not remain without their collection.
    run(t("CREATE TRIGGER refuse BEFORE INSERT ON meta_relation BEGIN SELECT RAISE(ABORT, 'no collections'); END"));
    stampVersion();
    const QStringList before = snapshot();
    ops().createRelation();
    ASSERT_TRUE(state().error().has_value());
    EXPECT_TRUE(state().error()->contains(t("no collections")));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(metaVersion(), t("1"));
    run(t("DROP TRIGGER refuse"));
    // The same answer is still scripted. Had clients_id been left behind, this call would be
    // refused as a duplicate field.
    ops().createRelation();
    EXPECT_EQ(count(t("meta_relation")), 1);
    EXPECT_EQ(count(t("meta_field"), t("name = 'clients_id'")), 1);
}

TEST_F(BuilderRelationOpsTest, OneToOneReusesFieldsAndClearsBaseFilters) {
    // orders already has clients_id with a filtered lookup elsewhere.
    repo().createField(t("orders"), t("orders"), t("clients_id"), t("Client"), t("int"), 5, false, false);
    BuilderLookupOptions filtered;
    filtered.baseFilter = t("{\"op\":\"and\",\"items\":[]}");
    filtered.enableSearch = true;
    // The existing lookup points to orders itself and has a filter and search switched on. All of
    // this has to give way, as a filter made for the old target has no meaning for clients.
    repo().saveLookup(t("orders"), t("clients_id"), t("orders"), t("code"), filtered);
    // The field was added through the repository, so the state has to read it before the dialog is
    // shown the fields.
    state().reload();
    ops().createRelation();
    dialogs->relation = defaults("orders", "clients", RelationDirection::oneToOne);
    ASSERT_EQ(dialogs->relation->foreignKey, t("clients_id"));
    ASSERT_EQ(dialogs->relation->secondForeignKey, t("orders_id"));
    ops().createRelation();
    ASSERT_FALSE(state().error().has_value()) << state().error()->toStdString();
    // Unlike one-to-many, an existing key field is reused here: there is still one clients_id, not
    // an error or a second field.
    EXPECT_EQ(count(t("meta_field"), t("name = 'clients_id'")), 1);
    const SqlRows lookups = rows(t("SELECT * FROM meta_lookup ORDER BY id"));
    ASSERT_EQ(lookups.size(), 2u);
    // The old lookup comes first by id and now points to clients, so the field does not end up
    // with two lookups.
    EXPECT_EQ(lookups[0].value(t("field_name")).toText(), t("clients_id"));
    EXPECT_EQ(lookups[0].value(t("lookup_entity")).toText(), t("clients"));
    EXPECT_EQ(lookups[0].value(t("label_field")).toText(), t("id"));
    EXPECT_TRUE(lookups[0].value(t("base_filter")).isNull());
    EXPECT_EQ(lookups[0].value(t("lookup_enable_search")).toInteger(), 0);
    EXPECT_EQ(lookups[1].value(t("entity_key")).toText(), t("clients"));
    EXPECT_EQ(lookups[1].value(t("field_name")).toText(), t("orders_id"));
    EXPECT_EQ(lookups[1].value(t("lookup_entity")).toText(), t("orders"));
    const SqlRows added = rows(t("SELECT label, sort_order FROM meta_field WHERE name = 'orders_id'"));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front().value(t("label")).toText(), t("Orders"));
    EXPECT_EQ(added.front().value(t("sort_order")).toInteger(), 1);
    // One-to-one writes fields and lookups on both sides but no collection.
    EXPECT_EQ(count(t("meta_relation")), 0);
    // The reused field gets its index too, not just the newly added one.
    EXPECT_EQ(indexes("orders"), QStringList{t("idx_orders_clients_id")});
    EXPECT_EQ(indexes("clients"), QStringList{t("idx_clients_orders_id")});
}

TEST_F(BuilderRelationOpsTest, RenameStoresOnlyANewName) {
    repo().saveRelation(t("clients"), t("Orders"), t("orders"), t("code"), t("{}"), 0);
    state().selectEntity(t("clients"));
    // A copy, so it stays usable for the later calls while the state reloads its own list.
    const RelationRow relation = state().relations().first();
    stampVersion();
    const QStringList before = snapshot();
    // The answer is trimmed before it is compared. An unchanged name, a blank one and "  Orders  "
    // all come down to nothing to store, so not a single write may happen.
    for (const char* answer : {"Orders", "   ", "  Orders  "}) {
        dialogs->relationName = t(answer);
        ops().renameRelation(relation);
        EXPECT_EQ(snapshot(), before) << answer;
    }
    // A cancelled dialog, as opposed to the blank answer above, also writes nothing.
    dialogs->relationName.reset();
    ops().renameRelation(relation);
    EXPECT_EQ(snapshot(), before);
    dialogs->relationName = t("  Purchases ");
    ops().renameRelation(relation);
    EXPECT_EQ(column(t("SELECT name FROM meta_relation")), QStringList{t("Purchases")});
    EXPECT_EQ(state().relations().first().name, t("Purchases"));
    EXPECT_NE(metaVersion(), t("1"));
}

TEST_F(BuilderRelationOpsTest, DisplayFieldsAreAJsonListOrNull) {
    repo().saveRelation(t("clients"), t("Orders"), t("orders"), t("code"), t("{}"), 0);
    state().selectEntity(t("clients"));
    dialogs->displayFields = QStringList{t("total"), t("code")};
    ops().editRelationDisplayFields(state().relations().first());
    // The fields are stored in the order chosen, total before code, and not in the order of the
    // table's fields.
    EXPECT_EQ(column(t("SELECT display_fields FROM meta_relation")), QStringList{t("[\"total\",\"code\"]")});
    EXPECT_EQ(state().relations().first().displayFields, (QStringList{t("total"), t("code")}));
    dialogs->displayFields = QStringList{};
    // The dialog opens with the stored choice, checked on the next line. The empty answer is then
    // stored as NULL and not as "[]", the same value a relation has when it is created.
    ops().editRelationDisplayFields(state().relations().first());
    EXPECT_EQ(dialogs->shownSelection, (QStringList{t("total"), t("code")}));
    EXPECT_TRUE(scalar(t("SELECT display_fields FROM meta_relation")).isNull());
    EXPECT_TRUE(state().relations().first().displayFields.isEmpty());
}

TEST(RelationDialogState, KeepsTheDisplayFieldValid) {
    const auto field = [](const char* name) {
        FieldRow f;
        f.name = t(name);
        return f;
    };
    QList<EntityRow> entities;
    for (const char* key : {"a", "b", "c"}) {
        EntityRow e;
        e.entityKey = t(key);
        e.title = t(key).toUpper();
        entities << e;
    }
    // Table a has two fields, b has none and c has one, so the steps below can move the parent
    // between a table where the choice is valid, one where it is not and one without fields.
    const QHash<QString, QList<FieldRow>> fields{
        {t("a"), {field("name"), field("city")}}, {t("b"), {}}, {t("c"), {field("code")}}};
    RelationDialogState dialog(entities, fields);
    EXPECT_EQ(dialog.tableA, t("a"));
    EXPECT_EQ(dialog.tableB, t("b"));
    EXPECT_EQ(dialog.labelField, t("name"));
    dialog.labelField = t("city");
    dialog.setTableB(t("c"));
    EXPECT_EQ(dialog.labelField, t("city")) << "a valid choice stays";
    // The parent is now c, which has no city, so the label field falls back to its first field.
    dialog.setDirection(RelationDirection::bToA);
    EXPECT_EQ(dialog.labelField, t("code"));
    dialog.setTableB(t("b"));
    EXPECT_EQ(dialog.labelField, t("id")) << "a parent without fields";
    dialog.setDirection(RelationDirection::aToB);
    EXPECT_EQ(dialog.labelField, t("name")) << "\"id\" counts as invalid";
    // Set after the last change of table or direction, so nothing re-checks it before result() is
    // read. A later setter would replace it with name, as seen just above.
    dialog.labelField = t("id");
    EXPECT_EQ(dialog.result()->labelField, t("id")) << "ID chosen last is stored";
    // There is no single parent here, so the dialog holds no label field.
    dialog.setDirection(RelationDirection::oneToOne);
    EXPECT_FALSE(dialog.labelField.has_value());
    dialog.setTableB(t("a"));
    EXPECT_FALSE(dialog.result().has_value()) << "the same table twice";
    dialog.firstForeignKey = t("  owner ");
    // Two different tables make a result possible again. The typed key name is trimmed and takes
    // the place of the default made from the table's key.
    dialog.setTableB(t("c"));
    EXPECT_EQ(dialog.result()->foreignKey, t("owner"));

    // With a single table there is no pair to relate, so not even table A is preselected.
    RelationDialogState single(entities.mid(0, 1), fields);
    EXPECT_FALSE(single.tableA.has_value());
    EXPECT_FALSE(single.result().has_value());
}

}  // namespace
