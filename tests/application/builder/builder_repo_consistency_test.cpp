/*
 * Changes the structure of small databases through the builder and checks that the metadata which
 * ties entities together still agrees with the tables and records. Tests build entities with
 * addEntity, add references through the repo or raw SQL, then rename, delete or clean. The outcome
 * is read back from the metadata tables, from a freshly loaded registry or through an EntityRepo,
 * which shows whether records can still be listed, inserted and updated. Two tests at the end
 * rebuild metadata tables in an older shape first.
 */
#include "builder_repo_fixture.h"

#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

// Structure changes on an encrypted file that must leave records, the
// collections and lookups between entities, and the edit rules consistent
// with each other.
class BuilderRepoConsistencyTest : public BuilderRepoTest {
protected:
    // The base fixture is told to use an encrypted file, so the structure changes here run on one
    // instead of a plain database.
    BuilderRepoConsistencyTest() : BuilderRepoTest(/*encrypted=*/true) {}

    // Uses the key as table name and title too, and each field's name as its label. Sort orders
    // follow the list from 0, so {"cost", "price"} gives cost 0 and price 1.
    void addEntity(const QString& key, const QStringList& fields) {
        BuilderRepo r = repo();
        r.createEntity(key, key, key, false);
        qint64 order = 0;
        for (const QString& field : fields)
            r.createField(key, key, field, field, QStringLiteral("text"), order++, false, false);
    }

    // The registry is loaded at the moment of the call and does not follow later changes. Ask for
    // a new repo after a rename or delete, or it works with the old field names.
    EntityRepo entityRepo() {
        return EntityRepo(exec(), std::make_shared<const MetaRegistry>(MetaRepo(exec()).loadRegistry()), m_prefs);
    }

    // Needs a page that was listed with the id column. The ids come back as text in page order, so
    // a comparison also checks the sorting.
    QStringList ids(const PagedResult& page) {
        QStringList out;
        for (const auto row : page.rows) out << row[QStringLiteral("id")].toText();
        return out;
    }

private:
    // Belongs to the fixture, so it outlives the EntityRepo objects that the tests create on the
    // stack.
    MemoryPreferenceStore m_prefs;
};

// A deleted field leaves its column and values in the table. Renaming cost to price would need a
// column name that is still taken, so the builder must refuse with a StateError and change
// nothing, and accept the same rename once the column is gone.
TEST_F(BuilderRepoConsistencyTest, RenameOntoAColumnLeftByADeletedFieldIsRefused) {
    const QString items = QStringLiteral("items");
    addEntity(items, {QStringLiteral("cost"), QStringLiteral("price")});
    // The two values differ, so a read tells whose column a field uses: 5 belongs to cost, and 100
    // would be the deleted field's value.
    run(QStringLiteral("INSERT INTO items (cost, price) VALUES (5, 100)"));
    repo().deleteField(items, QStringLiteral("price"), fieldId(items, QStringLiteral("price")));
    ASSERT_TRUE(tableColumns(items).contains(QStringLiteral("price"))) << "a deleted field keeps its column";

    const QStringList before = snapshot();
    try {
        repo().renameField(items, items, fieldId(items, QStringLiteral("cost")), QStringLiteral("cost"),
                           QStringLiteral("price"));
        FAIL() << "the rename took over the deleted field's column";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), BuilderRepoMessages().leftoverColumnBlocksRename(QStringLiteral("price")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"price\"")));
    }
    // A refusal must come before any write or be rolled back. The read below also shows that cost
    // still finds its own 5 in the records.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(entityRepo().getById(items, 1)->value(QStringLiteral("cost")).toText(), QStringLiteral("5"));

    // Without the leftover column the same rename goes through and the
    // field keeps its own values.
    run(QStringLiteral("ALTER TABLE items DROP COLUMN price"));
    repo().renameField(items, items, fieldId(items, QStringLiteral("cost")), QStringLiteral("cost"),
                       QStringLiteral("price"));
    EXPECT_EQ(entityRepo().getById(items, 1)->value(QStringLiteral("price")).toText(), QStringLiteral("5"));
}

// The collection of a customer is found through the name of a field in orders. Renaming that field
// has to update the relation as well, or listing and adding child records would use a column that
// no longer exists.
TEST_F(BuilderRepoConsistencyTest, RenamingTheChildsLinkFieldKeepsTheCollection) {
    const QString customers = QStringLiteral("customers");
    const QString orders = QStringLiteral("orders");
    addEntity(customers, {QStringLiteral("name")});
    addEntity(orders, {QStringLiteral("customer_id"), QStringLiteral("note")});
    repo().saveLookup(orders, QStringLiteral("customer_id"), customers, QStringLiteral("name"));
    repo().saveRelation(customers, QStringLiteral("Orders"), orders, QStringLiteral("customer_id"),
                        QStringLiteral("{\"columns\":[\"note\"],\"totals\":[]}"), 0);
    // The tables are new, so Ann gets id 1 and Bob id 2, and order 1 belongs to Ann while order 2
    // belongs to Bob.
    run(
        QStringLiteral("INSERT INTO customers (name) VALUES ('Ann'), ('Bob');"
                       "INSERT INTO orders (customer_id, note) VALUES (1, 'first'), (2, 'second');"));

    repo().renameField(orders, orders, fieldId(orders, QStringLiteral("customer_id")), QStringLiteral("customer_id"),
                       QStringLiteral("client_id"));

    // Built after the rename so that its registry holds the new link name.
    EntityRepo records = entityRepo();
    ASSERT_EQ(records.meta(customers).relations.size(), 1);
    // The filter and the insert below use the name stored in the relation instead of a literal, so
    // they work only if the metadata and the real column agree.
    const QString link = records.meta(customers).relations.front().foreignKeyInChild;
    EXPECT_EQ(link, QStringLiteral("client_id"));
    const AndFilter ofCustomer1{{FilterSpec{link, FilterOp::Eq, 1}}};
    EXPECT_EQ(ids(records.list({QStringLiteral("id")}, orders, ofCustomer1, SortSpec{QStringLiteral("id"), true})),
              QStringList{QStringLiteral("1")});

    // Adds a child by way of the stored link. Reading client_id directly shows that the value
    // reached the renamed column, and the second listing finds order 1 and the new one but not
    // order 2, which is Bob's.
    const qint64 added = records.insert(orders, SqlRow{{link, 1}, {QStringLiteral("note"), "third"}});
    EXPECT_EQ(scalar(QStringLiteral("SELECT client_id FROM orders WHERE id = ?"), {added}).toText(),
              QStringLiteral("1"));
    EXPECT_EQ(ids(records.list({QStringLiteral("id")}, orders, ofCustomer1, SortSpec{QStringLiteral("id"), true})),
              (QStringList{QStringLiteral("1"), QString::number(added)}));
}

// Every column that links a collection or a cross filter to a field of
// another entity follows a rename of that field, and a delete of the field
// removes the row that can no longer work.
TEST_F(BuilderRepoConsistencyTest, LinkColumnsFollowRenameAndDeleteOfTheirField) {
    const QString customers = QStringLiteral("customers");
    const QString orders = QStringLiteral("orders");
    const QString links = QStringLiteral("links");
    // One field to rename and, from the same starting point, to delete, with the rows expected
    // after each. A field that no link uses must leave both tables as they were.
    struct Case {
        const char* entity;
        const char* field;
        // The relations (id: foreign key, parent field, via parent, via
        // child) and cross filters (id: b_pk_field, a_field_in_b) after
        // renaming the field to "renamed".
        QStringList relationsAfterRename;
        QStringList crossFiltersAfterRename;
        // The ids left after deleting the field instead.
        QStringList relationsAfterDelete;
        QStringList crossFiltersAfterDelete;
    };
    // Deleting a field that no relation uses must leave these three ids.
    const QStringList allRelations{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    // The three ways to link a collection: 1 matches the child's field with the parent's key, 2
    // matches it with the parent field code, and 3 goes through the entity links. Unset columns
    // are written as NULL to match the query below.
    const QStringList baseRelations{QStringLiteral("1: customer_id, NULL, NULL, NULL"),
                                    QStringLiteral("2: customer_code, code, NULL, NULL"),
                                    QStringLiteral("3: id, NULL, customer_ref, order_ref")};
    const QStringList baseCrossFilters{QStringLiteral("1: code, name")};
    // Takes the list by value, so the base lists stay intact and each case states only the entry
    // that differs from them.
    const auto with = [](QStringList list, int index, const QString& value) {
        list[index] = value;
        return list;
    };
    // The cases cover the link columns one at a time. For example, customers.code is the parent
    // field of relation 2 and the key field of cross filter 1, so a rename changes both rows and a
    // delete removes both. The name field appears only in the cross filter, and orders.note
    // appears in neither, which makes it the control case.
    const Case cases[] = {
        {"orders",
         "customer_code",
         with(baseRelations, 1, QStringLiteral("2: renamed, code, NULL, NULL")),
         baseCrossFilters,
         {QStringLiteral("1"), QStringLiteral("3")},
         {QStringLiteral("1")}},
        {"customers",
         "code",
         with(baseRelations, 1, QStringLiteral("2: customer_code, renamed, NULL, NULL")),
         {QStringLiteral("1: renamed, name")},
         {QStringLiteral("1"), QStringLiteral("3")},
         {}},
        {"customers", "name", baseRelations, {QStringLiteral("1: code, renamed")}, allRelations, {}},
        {"links",
         "customer_ref",
         with(baseRelations, 2, QStringLiteral("3: id, NULL, renamed, order_ref")),
         baseCrossFilters,
         {QStringLiteral("1"), QStringLiteral("2")},
         {QStringLiteral("1")}},
        {"links",
         "order_ref",
         with(baseRelations, 2, QStringLiteral("3: id, NULL, customer_ref, renamed")),
         baseCrossFilters,
         {QStringLiteral("1"), QStringLiteral("2")},
         {QStringLiteral("1")}},
        {"orders", "note", baseRelations, baseCrossFilters, allRelations, {QStringLiteral("1")}},
    };

    addEntity(customers, {QStringLiteral("code"), QStringLiteral("name")});
    addEntity(orders, {QStringLiteral("customer_id"), QStringLiteral("customer_code"), QStringLiteral("note")});
    addEntity(links, {QStringLiteral("customer_ref"), QStringLiteral("order_ref")});
    // Inserted by hand because the test needs fixed ids and the via columns. Relation 3 has id as
    // its foreign key and reaches orders through links.customer_ref and links.order_ref.
    run(QStringLiteral(
        "INSERT INTO meta_relation (id, entity_key, name, child_entity, foreign_key_in_child, fixed_preset, "
        "parent_field, via_entity, via_parent_field, via_child_field) VALUES "
        "(1, 'customers', 'Orders', 'orders', 'customer_id', '{}', NULL, NULL, NULL, NULL),"
        "(2, 'customers', 'By code', 'orders', 'customer_code', '{}', 'code', NULL, NULL, NULL),"
        "(3, 'customers', 'Linked', 'orders', 'id', '{}', NULL, 'links', 'customer_ref', 'order_ref');"
        "INSERT INTO meta_crossfilter (id, entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b) "
        "VALUES (1, 'orders', 'customer_id', 'customer_id', 'customers', 'code', 'name');"));
    // Coalesce is needed because joining text with NULL gives NULL in SQL, which would blank the
    // whole line for relations 1 and 2.
    const QString relationsSql = QStringLiteral(
        "SELECT id || ': ' || foreign_key_in_child || ', ' || coalesce(parent_field, 'NULL') || ', ' || "
        "coalesce(via_parent_field, 'NULL') || ', ' || coalesce(via_child_field, 'NULL') FROM meta_relation ORDER "
        "BY id");
    const QString crossFiltersSql =
        QStringLiteral("SELECT id || ': ' || b_pk_field || ', ' || a_field_in_b FROM meta_crossfilter ORDER BY id");
    // Checks the inserted rows against the base lists, since the expected values of the cases are
    // derived from those lists.
    ASSERT_EQ(column(relationsSql), baseRelations);
    ASSERT_EQ(column(crossFiltersSql), baseCrossFilters);
    const QStringList base = snapshot();

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + "." + c.field);
        const QString entity = QString::fromLatin1(c.entity);
        const QString field = QString::fromLatin1(c.field);
        // Read once while the field still has its old name. The delete can use the same id because
        // the rename is undone before it.
        const qint64 id = fieldId(entity, field);
        // Lets the rename and the delete of one case start from the same data. ROLLBACK TO undoes
        // the changes but keeps the savepoint open, so it can be used twice, and RELEASE then
        // removes it.
        run(QStringLiteral("SAVEPOINT probe"));
        repo().renameField(entity, entity, id, field, QStringLiteral("renamed"));
        EXPECT_EQ(column(relationsSql), c.relationsAfterRename);
        EXPECT_EQ(column(crossFiltersSql), c.crossFiltersAfterRename);
        run(QStringLiteral("ROLLBACK TO probe"));

        // Uses the old name again, since the rollback has just restored it.
        repo().deleteField(entity, field, id);
        EXPECT_EQ(column(QStringLiteral("SELECT id FROM meta_relation ORDER BY id")), c.relationsAfterDelete);
        EXPECT_EQ(column(QStringLiteral("SELECT id FROM meta_crossfilter ORDER BY id")), c.crossFiltersAfterDelete);
        run(QStringLiteral("ROLLBACK TO probe"));
        run(QStringLiteral("RELEASE probe"));
        // An assertion and not an expectation: if something of this case remained, the results of
        // the following cases would mean nothing.
        ASSERT_EQ(snapshot(), base);
    }
}

// Each kind of metadata gets one row that involves tasks and one that involves only projects, so
// the test sees both a delete that removes too little and one that removes too much.
TEST_F(BuilderRepoConsistencyTest, DeletingAnEntityTakesItsRulesAndWhatPointsToIt) {
    const QString tasks = QStringLiteral("tasks");
    const QString projects = QStringLiteral("projects");
    addEntity(tasks, {QStringLiteral("state")});
    addEntity(projects, {QStringLiteral("task_id"), QStringLiteral("title"), QStringLiteral("owner")});
    // The condition "1" holds for every record, so if this rule survived, it would block the
    // update at the end of the test. The rule of projects has the condition "0" and must stay.
    repo().insertRule(tasks, QStringLiteral("record"), std::nullopt, std::nullopt, QStringLiteral("1"),
                      QStringLiteral("Locked"), true, 0);
    repo().insertRule(projects, QStringLiteral("record"), std::nullopt, std::nullopt, QStringLiteral("0"),
                      QStringLiteral("Kept"), true, 0);
    // All four rows belong to projects, so deleting by entity_key alone would miss them. The first
    // of each pair looks into tasks and has to go, and the second looks into projects and has to
    // stay.
    run(QStringLiteral(
        "INSERT INTO meta_autofill (entity_key, target_field, trigger_field, kind, lookup_entity, lookup_field, "
        "source_field) VALUES ('projects', 'title', 'task_id', 'from_lookup', 'tasks', 'id', 'state'),"
        "('projects', 'owner', 'title', 'from_lookup', 'projects', 'id', 'title');"
        "INSERT INTO meta_crossfilter (entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b) VALUES "
        "('projects', 'task_id', 'title', 'tasks', 'id', 'state'),"
        "('projects', 'owner', 'title', 'projects', 'id', 'owner');"));

    repo().deleteEntity(tasks);

    EXPECT_EQ(column(QStringLiteral("SELECT entity_key || ':' || message FROM meta_rule")),
              QStringList{QStringLiteral("projects:Kept")});
    EXPECT_EQ(column(QStringLiteral("SELECT lookup_entity FROM meta_autofill")),
              QStringList{QStringLiteral("projects")});
    EXPECT_EQ(column(QStringLiteral("SELECT b_entity FROM meta_crossfilter")), QStringList{QStringLiteral("projects")});

    // A table made again under the same key starts without the old rule.
    addEntity(tasks, {QStringLiteral("state")});
    // Rules are stored by entity key and not by table, so a row left behind would apply to the new
    // tasks entity as soon as it exists.
    EXPECT_TRUE(repo().listRules(tasks).empty());
    EntityRepo records = entityRepo();
    const qint64 task = records.insert(tasks, SqlRow{{QStringLiteral("state"), "new"}});
    // Tests the effect and not just the rows: no rule blocks the change of state, and the update
    // reports the one record it wrote.
    EXPECT_EQ(records.checkRecordUpdateBlocked(tasks, task, {QStringLiteral("state")}), std::nullopt);
    EXPECT_EQ(records.update(tasks, task, SqlRow{{QStringLiteral("state"), "done"}}), 1);
}

// Cleaning resets what customers itself defines but must spare the metadata that orders owns, even
// where it names customers. Both entities therefore get a lookup and a relation to the other.
TEST_F(BuilderRepoConsistencyTest, CleaningAnEntityKeepsWhatOtherEntitiesPointAtIt) {
    const QString customers = QStringLiteral("customers");
    const QString orders = QStringLiteral("orders");
    addEntity(customers, {QStringLiteral("name"), QStringLiteral("best_order")});
    addEntity(orders, {QStringLiteral("customer_id"), QStringLiteral("note")});
    BuilderRepo r = repo();
    r.saveLookup(orders, QStringLiteral("customer_id"), customers, QStringLiteral("name"));
    r.saveLookup(customers, QStringLiteral("best_order"), orders, QStringLiteral("note"));
    r.saveRelation(orders, QStringLiteral("Customer"), customers, QStringLiteral("id"),
                   QStringLiteral("{\"columns\":[\"name\"],\"totals\":[]}"), 0);
    r.saveRelation(customers, QStringLiteral("Orders"), orders, QStringLiteral("customer_id"),
                   QStringLiteral("{\"columns\":[\"note\"],\"totals\":[]}"), 0);
    // The key of a collection preset names the parent first and the child second. The first preset
    // thus belongs to orders although it shows customers, while the other two belong to customers
    // and are removed.
    run(QStringLiteral(
        "INSERT INTO meta_autofill (entity_key, target_field, trigger_field, kind, lookup_entity, lookup_field, "
        "source_field) VALUES ('orders', 'note', 'customer_id', 'from_lookup', 'customers', 'id', 'name');"
        "INSERT INTO meta_crossfilter (entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b) VALUES "
        "('orders', 'customer_id', 'note', 'customers', 'id', 'name');"
        "INSERT INTO view_preset (entity_key, name, columns_json) VALUES "
        "('rel|orders|customers|id||||', 'Shown in orders', '[\"name\"]'),"
        "('rel|customers|orders|customer_id||||', 'Shown in customers', '[\"note\"]'),"
        "('customers', 'Own', '[\"name\"]');"));

    repo().cleanupEntityMeta(customers);

    const MetaRegistry registry = MetaRepo(exec()).loadRegistry();
    // The four kinds of references from orders to customers are checked in turn: the lookup, the
    // relation, the autofill and the cross filter.
    ASSERT_EQ(registry[orders].lookups.size(), 1);
    EXPECT_EQ(registry[orders].lookups.front().fieldName, QStringLiteral("customer_id"));
    EXPECT_EQ(registry[orders].lookups.front().lookupEntity, customers);
    ASSERT_EQ(registry[orders].relations.size(), 1);
    EXPECT_EQ(registry[orders].relations.front().childEntity, customers);
    EXPECT_EQ(registry[orders].autoFills.size(), 1);
    EXPECT_EQ(registry[orders].crossFilters.size(), 1);
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM view_preset ORDER BY id")),
              QStringList{QStringLiteral("Shown in orders")});
    // The entity's own metadata is reset to its columns.
    EXPECT_TRUE(registry[customers].lookups.isEmpty());
    EXPECT_TRUE(registry[customers].relations.isEmpty());
    // The field is still known although its lookup is gone, because its column exists in the
    // table.
    EXPECT_TRUE(registry[customers].hasField(QStringLiteral("best_order")));
}

// Copying meta_entity with CREATE TABLE AS SELECT drops its constraints, which allows a row whose
// table_name is NULL. The delete must then work out the table from the key, as the registry does,
// or the records would stay behind in the file.
TEST_F(BuilderRepoConsistencyTest, DeletingAnEntityWithoutATableNameDropsTheTableNamedAfterItsKey) {
    // Older files declare table_name without NOT NULL; the registry reads a
    // NULL there as the entity key.
    run(
        QStringLiteral("CREATE TABLE meta_entity_old AS SELECT * FROM meta_entity;"
                       "DROP TABLE meta_entity;"
                       "ALTER TABLE meta_entity_old RENAME TO meta_entity;"
                       "INSERT INTO meta_entity (entity_key, table_name, title, primary_key) VALUES "
                       "('notes', NULL, 'Notes', 'id');"
                       "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT);"
                       "INSERT INTO notes (body) VALUES ('secret');"));
    // Confirms that the registry resolves the missing name to notes, so the entity is usable and
    // its table is the one to drop.
    ASSERT_EQ(MetaRepo(exec()).loadRegistry()[QStringLiteral("notes")].tableName, QStringLiteral("notes"));

    repo().deleteEntity(QStringLiteral("notes"));
    EXPECT_FALSE(hasTable(QStringLiteral("notes")));

    // Makes the entity again under the same key. If the old table had survived, its row and its
    // body column would show up in the two checks below.
    repo().createEntity(QStringLiteral("notes"), QStringLiteral("notes"), QStringLiteral("Notes"), false);
    EXPECT_EQ(count(QStringLiteral("notes")), 0) << "a new entity of the key took over the old rows";
    EXPECT_EQ(tableColumns(QStringLiteral("notes")), QStringList{QStringLiteral("id")});
}

// Builds a file that cannot be brought up to date: without the index a second field "name" can be
// added, and meta_rule is made again without its excluded_fields column. Listing the rules must
// still work and must offer that column.
TEST_F(BuilderRepoConsistencyTest, RulesAreListedOnAnOldFileWhoseMetadataBreaksAUniqueIndex) {
    addEntity(QStringLiteral("items"), {QStringLiteral("name")});
    run(QStringLiteral(
        "DROP INDEX idx_meta_field_entity_name;"
        "INSERT INTO meta_field (entity_key, name, label, type) VALUES ('items', 'name', 'Again', 'text');"
        "DROP TABLE meta_rule;"
        "CREATE TABLE meta_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, scope TEXT NOT "
        "NULL, field_name TEXT, when_expr TEXT NOT NULL, message TEXT, enabled INTEGER DEFAULT 1, sort_order "
        "INTEGER DEFAULT 0);"
        "INSERT INTO meta_rule (entity_key, scope, when_expr) VALUES ('items', 'record', 'name IS NULL');"));
    // The unique index cannot be built over the duplicate field, so the schema update fails as a
    // whole call. This proves that the listing below cannot rely on it to succeed.
    ASSERT_ANY_THROW(MetaRepo(exec()).ensureSchema()) << "the file must break the unique index";

    const SqlRows rules = repo().listRules(QStringLiteral("items"));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().value(QStringLiteral("when_expr")).toText(), QStringLiteral("name IS NULL"));
    // The key must be present in the row with a null value, so a caller can read it the same way
    // on old and new files. The inserted rule never set it.
    EXPECT_TRUE(rules.front().contains(QStringLiteral("excluded_fields")));
    EXPECT_TRUE(rules.front().value(QStringLiteral("excluded_fields")).isNull());
}

}  // namespace
