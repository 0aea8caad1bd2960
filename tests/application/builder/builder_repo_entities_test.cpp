/*
 * Runs entity creation, update, deletion and metadata cleanup of the builder repository against a
 * real SQLite database, and looks at both the metadata rows and the tables behind them. The create
 * and update tests begin with no entities. The deletion tests share a larger data set, in which
 * the deleted key sits beside keys that look like it, so that too broad a match shows up as a
 * missing row. Failure tests compare a snapshot from before the call with one from after it, which
 * proves that a half-done change was rolled back.
 */
#include "builder_repo_fixture.h"

#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the base fixture. The first test relies on starting without entities, since it
// expects one row after one create.
class BuilderRepoEntitiesTest : public BuilderRepoTest {};

TEST_F(BuilderRepoEntitiesTest, CreateEntityRegistersItAndMakesItsTable) {
    repo().createEntity(QStringLiteral("people"), QStringLiteral("people_tbl"), QStringLiteral("People"), true);

    const SqlRows entities = repo().listEntities();
    // Stops the test when the count is wrong, because front() on an empty result would be
    // undefined behaviour.
    ASSERT_EQ(entities.size(), 1u);
    const SqlRow& e = entities.front();
    EXPECT_EQ(e[QStringLiteral("table_name")].toText(), QStringLiteral("people_tbl"));
    EXPECT_EQ(e[QStringLiteral("title")].toText(), QStringLiteral("People"));
    // The call above passes none of these three settings. They start out as id, the one column a
    // new table has.
    for (const char* column : {"primary_key", "key_field", "default_sort_field"})
        EXPECT_EQ(e[QLatin1String(column)].toText(), QStringLiteral("id")) << column;
    // Ascending order is also a default, while template_seed_data is the last argument, true,
    // stored as 1.
    EXPECT_EQ(e[QStringLiteral("default_sort_asc")], SqlValue(1));
    EXPECT_EQ(e[QStringLiteral("template_seed_data")], SqlValue(1));
    // A new table starts with id alone. Further columns come from createField.
    EXPECT_EQ(tableColumns(QStringLiteral("people_tbl")), QStringList{QStringLiteral("id")});
    // The column list doesn't show AUTOINCREMENT, so the stored CREATE statement is searched. With
    // it SQLite doesn't hand out the id of a deleted row again.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'people_tbl'"))
                    .toText()
                    .contains(QLatin1String("AUTOINCREMENT")));
    // Checks that creating an entity leaves a meta_version value behind, not which value it is.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT value FROM app_meta WHERE key = 'meta_version'")).isNull());
}

TEST_F(BuilderRepoEntitiesTest, CreateEntityQuotesTheTableName) {
    // The double quote would end a quoted identifier unless it is doubled, and the rest would then
    // run as a statement of its own. The table must exist under this exact text and meta_field
    // must survive.
    const QString table = QStringLiteral("odd \"name\"; DROP TABLE meta_field; --");
    repo().createEntity(QStringLiteral("odd"), table, QStringLiteral("Odd"), false);
    EXPECT_TRUE(hasTable(table));
    EXPECT_TRUE(hasTable(QStringLiteral("meta_field")));
}

TEST_F(BuilderRepoEntitiesTest, CreateEntityKeepsAnExistingTableAndItsRows) {
    // The table is made by hand before the entity is registered, with a column and a row that a
    // freshly made table wouldn't have.
    run(QStringLiteral(
        "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO people VALUES (7, 'Ann');"));
    repo().createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, but not inside parentheses.
    EXPECT_EQ(tableColumns(QStringLiteral("people")), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM people WHERE id = 7")).toText(), QStringLiteral("Ann"));
}

TEST_F(BuilderRepoEntitiesTest, FailedCreateEntityLeavesTheDatabaseAsItWas) {
    repo().createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
    // SQLite keeps tables and indexes in one namespace, so this index blocks a table called taken
    // although no such table exists.
    run(QStringLiteral("CREATE INDEX taken ON people(id);"));
    const QStringList before = snapshot();

    // The key exists: the first statement fails.
    EXPECT_THROW(repo().createEntity(QStringLiteral("people"), QStringLiteral("other"), QStringLiteral("X"), false),
                 SqliteException);
    EXPECT_EQ(snapshot(), before);
    // The table name is taken by an index: found only when the table is made,
    // after the entity row was written.
    EXPECT_THROW(repo().createEntity(QStringLiteral("late"), QStringLiteral("taken"), QStringLiteral("X"), false),
                 SqliteException);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderRepoEntitiesTest, CreateEntityRefusesTablesInUse) {
    // Registered in mixed case, so that people_t and PEOPLE_T below are refused only if table
    // names are compared without regard to case.
    repo().createEntity(QStringLiteral("people"), QStringLiteral("People_T"), QStringLiteral("People"), false);
    // After two spellings of the registered table come names reserved for the application.
    // meta_anything shows that the meta_ prefix is enough, and APP_META that case doesn't matter
    // here either. sqlite_sequence is the table in which SQLite keeps its AUTOINCREMENT counters.
    const char* taken[] = {
        "people_t",          "PEOPLE_T",      "meta_field",         "meta_anything",        "app_meta",
        "APP_META",          "view_preset",   "view_preset_active", "view_preset_template", "view_template",
        "sync_log",          "sync_state",    "record_locks",       "calendar_view",        "calendar_source",
        "calendar_resource", "resource_rule", "resource_rule_item", "sqlite_sequence"};
    for (const char* table : taken) {
        // Taken anew for each name, so a stray write is reported for the name that caused it.
        const QStringList before = snapshot();
        // A try block instead of EXPECT_THROW, because the message is compared too.
        try {
            repo().createEntity(QStringLiteral("other"), QString::fromLatin1(table), QStringLiteral("Other"), false);
            ADD_FAILURE() << table;
        } catch (const StateError& e) {
            // The message repeats the name as the caller wrote it: people_t gives "people_t", not
            // the registered People_T.
            EXPECT_EQ(e.message(), QStringLiteral("Table \"%1\" is already in use.").arg(QLatin1String(table)));
        }
        EXPECT_EQ(snapshot(), before) << table;
    }
    // Names that only resemble system tables are the user's.
    for (const char* table : {"metadata", "app_meta_2", "calendar", "my_sync_log"}) {
        // One string serves as key, table name and title, so hasTable can look for the key.
        const QString key = QString::fromLatin1(table);
        repo().createEntity(key, key, key, false);
        EXPECT_TRUE(hasTable(key)) << table;
    }
}

TEST_F(BuilderRepoEntitiesTest, UpdateEntityRewritesSettingsAndKeepsAutoNowLists) {
    repo().createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
    // Set by direct SQL, because updateEntity takes no argument for these three columns. Without a
    // WHERE clause the statement reaches the single entity that exists.
    run(
        QStringLiteral("UPDATE meta_entity SET auto_now_on_create = '[\"created\"]', auto_now_on_update = "
                       "'[\"updated\"]', sidebar_order = 4"));
    const QStringList tableBefore = tableColumns(QStringLiteral("people"));

    // The table has no column called name at this point. The update stores it as key field and
    // search field all the same and, as the last check shows, doesn't add a column for it.
    repo().updateEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("Persons"),
                        QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("[\"name\"]"), true);

    const SqlRow e = repo().listEntities().front();
    EXPECT_EQ(e[QStringLiteral("title")].toText(), QStringLiteral("Persons"));
    EXPECT_EQ(e[QStringLiteral("key_field")].toText(), QStringLiteral("name"));
    EXPECT_EQ(e[QStringLiteral("search_fields")].toText(), QStringLiteral("[\"name\"]"));
    EXPECT_EQ(e[QStringLiteral("template_seed_data")], SqlValue(1));
    // Records keep their created and updated stamps: the builder has no
    // editor for these lists.
    EXPECT_EQ(e[QStringLiteral("auto_now_on_create")].toText(), QStringLiteral("[\"created\"]"));
    EXPECT_EQ(e[QStringLiteral("auto_now_on_update")].toText(), QStringLiteral("[\"updated\"]"));
    EXPECT_EQ(e[QStringLiteral("sidebar_order")], SqlValue(4));
    EXPECT_EQ(tableColumns(QStringLiteral("people")), tableBefore);
}

// Entities ab (to delete), abc, a_b, axb and orders, which looks ab up and
// shows ab records as a collection; presets under plain and scoped keys;
// calendar sources and resource rules of ab and of others.
class DeleteEntityTest : public BuilderRepoTest {
protected:
    // The order of the inserts matters: the tests sort by id or rowid and expect the surviving
    // rows in the order in which they were added here.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        createCalendarAndResourceTables();
        run(QStringLiteral("CREATE TABLE view_preset_template (id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT);"));
        // The keys are picked to catch loose matching. abc begins with ab, and a_b read as a LIKE
        // pattern also matches axb, since an underscore stands for any one character.
        for (const char* key : {"ab", "abc", "a_b", "axb", "orders"}) {
            const QString k = QString::fromLatin1(key);
            repo().createEntity(k, k, k, false);
            repo().createField(k, k, QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("text"), 0, false,
                               false);
            for (const QString& table : {QStringLiteral("view_preset"), QStringLiteral("view_template"),
                                         QStringLiteral("view_preset_template")})
                run(QStringLiteral("INSERT INTO %1 (entity_key, name) VALUES (?, 'Base')").arg(table), {k});
            // This table is filled without a column list and has no id column in the queries
            // below, which sort it by rowid.
            run(QStringLiteral("INSERT INTO view_preset_active VALUES (?, 1)"), {k});
        }
        repo().createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("ab_id"),
                           QStringLiteral("AB"), QStringLiteral("int"), 1, false, false);
        // A reference from another entity: its row belongs to orders, so a delete that filtered on
        // entity_key alone would leave it behind.
        repo().saveLookup(QStringLiteral("orders"), QStringLiteral("ab_id"), QStringLiteral("ab"),
                          QStringLiteral("name"));
        // One relation in each direction. This one belongs to orders and has ab as its child, the
        // next belongs to ab, so the two have to be found through different columns.
        repo().saveRelation(QStringLiteral("orders"), QStringLiteral("ABs"), QStringLiteral("ab"),
                            QStringLiteral("order_id"), QStringLiteral("{}"), 0);
        repo().saveRelation(QStringLiteral("ab"), QStringLiteral("Orders"), QStringLiteral("orders"),
                            QStringLiteral("ab_id"), QStringLiteral("{}"), 0);
        repo().saveFormula(QStringLiteral("ab"), QStringLiteral("f"), QStringLiteral("1"));
        repo().upsertActionRule(QStringLiteral("ab"), QStringLiteral("a1"), QStringLiteral("create"),
                                QStringLiteral("[]"));
        repo().upsertFormAction(QStringLiteral("ab"), QStringLiteral("a1"), QStringLiteral("Go"), 0, true, {});
        repo().createFormLayoutItem(QStringLiteral("ab"), QStringLiteral("tab"), QStringLiteral("Main"), 0, false);
        repo().insertCrossFilter(QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("b"),
                                 QStringLiteral("id"), QStringLiteral("x"), {});
        // These four tables are filled by direct SQL, so that the removal test has a row of ab to
        // look for in them too.
        run(
            QStringLiteral("INSERT INTO meta_join (entity_key, join_key, join_sql) VALUES ('ab', 'j', 'x');"
                           "INSERT INTO meta_autofill (entity_key, target_field, trigger_field, kind) VALUES ('ab', "
                           "'t', 'r', 'copy');"
                           "INSERT INTO meta_field_action (entity_key, field_name, action_id, label) VALUES ('ab', "
                           "'name', 'a1', 'Go');"
                           "INSERT INTO meta_form_relation_item (entity_key, relation_id) VALUES ('ab', 1);"));
        // Nine keys made of parts split by a bar. The first three contain ab as a whole part, in
        // second, third and fifth place, and must go with it. The other six must stay: they hold
        // ab only inside a longer part such as abc, ab_id or ab_x, name a different entity, or
        // lack the leading rel as in ab|x.
        for (const char* key :
             {"rel|ab|orders|ab_id||||", "rel|orders|ab|order_id||||", "rel|x|y|fk|ab|||", "rel|abc|orders|ab_id||||",
              "rel|orders|abc|x||||", "rel|x|ab_x|fk||||", "ab|x", "rel|a_b|orders|f||||", "rel|axb|orders|f||||"})
            run(QStringLiteral("INSERT INTO view_preset (entity_key, name) VALUES (?, 'Scoped')"),
                {QString::fromLatin1(key)});
        // Rule 1 belongs to ab. Rule 2 belongs to orders but lists ab as a resource, and rule 3
        // has nothing to do with ab. This separates removing a rule from removing just one of its
        // items.
        run(QStringLiteral(
            "INSERT INTO calendar_view (id, name) VALUES (1, 'Visits'), (2, 'Orders');"
            "INSERT INTO calendar_source (calendar_view_id, entity_key, start_field) VALUES (1, 'ab', 'name'), "
            "(2, 'orders', 'name');"
            "INSERT INTO calendar_resource (calendar_view_id, resource_entity_key) VALUES (1, 'ab'), (2, 'abc');"
            "INSERT INTO resource_rule (id, name, entity_key) VALUES (1, 'AB rule', 'ab'), (2, 'Orders rule', "
            "'orders'), (3, 'Other rule', 'orders');"
            "INSERT INTO resource_rule_item (rule_id, resource_entity_key) VALUES (1, 'abc'), (2, 'ab'), (3, 'abc');"));
        // The rows get ids 1 and 2; the foreign key test points at id 1.
        run(QStringLiteral("INSERT INTO ab (name) VALUES ('one'), ('two');"));
    }

    // The table name is pasted into the SQL text, so pass fixed names only. The table needs an id
    // column, which is why view_preset_active is queried separately.
    QStringList presetKeys(const QString& table) {
        return column(QStringLiteral("SELECT entity_key FROM %1 ORDER BY id, entity_key").arg(table));
    }
};

TEST_F(DeleteEntityTest, RemovesTheEntityEverythingPointingToItAndItsTable) {
    repo().deleteEntity(QStringLiteral("ab"));

    EXPECT_FALSE(hasTable(QStringLiteral("ab")));
    EXPECT_TRUE(hasTable(QStringLiteral("abc")));
    for (const char* table : {"meta_entity", "meta_field", "meta_lookup", "meta_relation", "meta_formula", "meta_join",
                              "meta_action", "meta_form_action", "meta_form_layout_item", "meta_form_relation_item",
                              "meta_field_action", "meta_autofill", "meta_crossfilter"})
        EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("entity_key = 'ab'")), 0) << table;
    // Counts the whole table: the data set has a single lookup, the one from orders to ab.
    EXPECT_EQ(count(QStringLiteral("meta_lookup")), 0) << "the lookup of orders pointing to ab";
    // Both relations are gone, one with its owner ab and the other because its child was ab.
    EXPECT_EQ(column(QStringLiteral("SELECT child_entity FROM meta_relation")), QStringList{})
        << "the collection of orders showing ab";
    EXPECT_NE(fieldId(QStringLiteral("orders"), QStringLiteral("ab_id")), -1) << "foreign key fields stay";
    // Five entities were created and one was deleted.
    EXPECT_EQ(count(QStringLiteral("meta_entity")), 4);

    const QStringList plainKept{QStringLiteral("abc"), QStringLiteral("a_b"), QStringLiteral("axb"),
                                QStringLiteral("orders")};
    EXPECT_EQ(presetKeys(QStringLiteral("view_template")), plainKept);
    EXPECT_EQ(presetKeys(QStringLiteral("view_preset_template")), plainKept);
    EXPECT_EQ(column(QStringLiteral("SELECT entity_key FROM view_preset_active ORDER BY rowid")), plainKept);
    EXPECT_EQ(
        presetKeys(QStringLiteral("view_preset")),
        (plainKept + QStringList{QStringLiteral("rel|abc|orders|ab_id||||"), QStringLiteral("rel|orders|abc|x||||"),
                                 QStringLiteral("rel|x|ab_x|fk||||"), QStringLiteral("ab|x"),
                                 QStringLiteral("rel|a_b|orders|f||||"), QStringLiteral("rel|axb|orders|f||||")}));

    EXPECT_EQ(column(QStringLiteral("SELECT entity_key FROM calendar_source")), QStringList{QStringLiteral("orders")});
    EXPECT_EQ(count(QStringLiteral("calendar_view")), 2) << "calendar views stay";
    EXPECT_EQ(column(QStringLiteral("SELECT resource_entity_key FROM calendar_resource")),
              QStringList{QStringLiteral("abc")});
    // Rule 1 went with its entity. Rule 2 stays, although its resource was ab.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM resource_rule ORDER BY id")),
              (QStringList{QStringLiteral("Orders rule"), QStringLiteral("Other rule")}));
    // The item of rule 1 went with the rule and the item of rule 2 with its resource, which leaves
    // the item of rule 3.
    EXPECT_EQ(column(QStringLiteral("SELECT rule_id FROM resource_rule_item")), QStringList{QStringLiteral("3")});
    // Foreign key enforcement must be on again when the delete returns, or later statements on
    // this connection would go unchecked.
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")), SqlValue(1));
}

TEST_F(DeleteEntityTest, WildcardCharactersInTheKeyMatchOnlyThemselves) {
    repo().deleteEntity(QStringLiteral("a_b"));
    EXPECT_TRUE(hasTable(QStringLiteral("axb")));
    // The plain preset axb and the scoped rel|axb|orders|f|||| make two. An unescaped underscore
    // in the delete would have taken both.
    EXPECT_EQ(count(QStringLiteral("view_preset"), QStringLiteral("entity_key LIKE '%axb%'")), 2);
    // instr compares literally, so the check itself isn't subject to wildcards.
    EXPECT_EQ(count(QStringLiteral("view_preset"), QStringLiteral("instr(entity_key, 'a_b') > 0")), 0);
}

TEST_F(DeleteEntityTest, DropsATableOthersReferenceByForeignKey) {
    // With enforcement on, SQLite deletes the rows of a table before dropping it, and this
    // reference to row 1 of ab would make that fail.
    run(
        QStringLiteral("CREATE TABLE visits (id INTEGER PRIMARY KEY, ab_id INTEGER REFERENCES ab(id));"
                       "INSERT INTO visits VALUES (1, 1);"));
    repo().deleteEntity(QStringLiteral("ab"));
    EXPECT_FALSE(hasTable(QStringLiteral("ab")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT ab_id FROM visits")), SqlValue(1)) << "values pointing there stay";
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")), SqlValue(1));
}

TEST_F(DeleteEntityTest, MissingPresetTablesFailTheDeleteAndChangeNothing) {
    run(QStringLiteral("DROP TABLE view_preset_active;"));
    const QStringList before = snapshot();
    EXPECT_THROW(repo().deleteEntity(QStringLiteral("ab")), SqliteException);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")), SqlValue(1));
    // Cleanup depends on the same preset table and must also leave no partial change.
    EXPECT_THROW(repo().cleanupEntityMeta(QStringLiteral("ab")), SqliteException);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DeleteEntityTest, CleanupRebuildsFieldsFromTheTableAndKeepsTheRest) {
    // Made before the entity is registered, so createEntity adopts it and its columns have no
    // field rows yet. The columns cover different declared types, one without a type, and a name
    // made of underscores only.
    run(
        QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY, first_name TEXT NOT NULL, created DATETIME, "
                       "flag BOOLEAN, price NUMERIC(10,2), amount DECIMAL, ratio REAL, at_time TIME, note, __ TEXT, "
                       "big BIGINT);"));
    repo().createEntity(QStringLiteral("contacts"), QStringLiteral("contacts"), QStringLiteral("Contacts"), false);
    // A field row without a column behind it. Cleanup must drop it, since the table is what
    // counts.
    repo().createField(QStringLiteral("contacts"), QStringLiteral("contacts"), QStringLiteral("gone"),
                       QStringLiteral("Gone"), QStringLiteral("text"), 9, false, false, {.createColumn = false});
    run(
        QStringLiteral("INSERT INTO view_preset (entity_key, name) VALUES ('contacts', 'Base');"
                       "INSERT INTO resource_rule (name, entity_key) VALUES ('Contacts rule', 'contacts');"));

    repo().cleanupEntityMeta(QStringLiteral("contacts"));

    QStringList fields;
    for (const SqlRow& f : repo().listFields(QStringLiteral("contacts")))
        fields << QStringLiteral("%1|%2|%3|%4|%5")
                      .arg(f[QStringLiteral("name")].toText(), f[QStringLiteral("label")].toText(),
                           f[QStringLiteral("type")].toText(), f[QStringLiteral("is_nullable")].toText(),
                           f[QStringLiteral("sort_order")].toText());
    // The id column gets no row and numbering starts at 1. NOT NULL turns into nullable 0.
    // NUMERIC(10,2), DECIMAL and REAL become real, DATETIME and TIME become date, BIGINT becomes
    // int, and BOOLEAN and the untyped note become text. Labels swap underscores for blanks and
    // start with a capital, so first_name gives First name, while __ stays as it is.
    EXPECT_EQ(fields,
              (QStringList{"first_name|First name|text|0|1", "created|Created|date|1|2", "flag|Flag|text|1|3",
                           "price|Price|real|1|4", "amount|Amount|real|1|5", "ratio|Ratio|real|1|6",
                           "at_time|At time|date|1|7", "note|Note|text|1|8", "__|__|text|1|9", "big|Big|int|1|10"}));
    // Presets of the entity are cleared, but its resource rule and its own row are kept, unlike in
    // a delete.
    EXPECT_EQ(count(QStringLiteral("view_preset"), QStringLiteral("entity_key = 'contacts'")), 0);
    EXPECT_EQ(count(QStringLiteral("resource_rule"), QStringLiteral("entity_key = 'contacts'")), 1);
    EXPECT_EQ(count(QStringLiteral("meta_entity"), QStringLiteral("entity_key = 'contacts'")), 1);
}

TEST_F(DeleteEntityTest, CleanupOfAnUnknownEntityChangesNothing) {
    const QStringList before = snapshot();
    // An unknown key isn't an error: an exception here would fail the test.
    repo().cleanupEntityMeta(QStringLiteral("nobody"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DeleteEntityTest, ACallerCanUndoADeleteWithItsOwnTransaction) {
    const QStringList before = snapshot();
    EXPECT_THROW(withTransaction(exec(),
                                 [&] {
                                     repo().deleteEntity(QStringLiteral("ab"));
                                     // Shows that the delete really took effect inside the
                                     // transaction. Without this check, a delete that did nothing
                                     // would pass the snapshot comparison too.
                                     EXPECT_FALSE(hasTable(QStringLiteral("ab")));
                                     throw AppException(QStringLiteral("caller gives up"));
                                 }),
                 AppException);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
