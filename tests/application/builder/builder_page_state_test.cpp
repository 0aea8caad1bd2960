/*
 * Drives BuilderPageState against a real encrypted SQLite database and checks both what it shows
 * and what it stores. The fixture creates two tables, opens the database as the session and builds
 * a state holding the session provider and a scripted dialog object. A test usually changes
 * metadata with raw SQL, calls reload() so that the state sees it, sets the dialog answers, runs
 * one operation, and then compares the state's lists with rows read straight from the database.
 * Since the state remembers its selection, tests that need a fresh start call open() again.
 */
#include "application/builder/builder_page_state.h"

#include "application/builder/builder_form_lists.h"
#include "application/db/db_session_provider.h"
#include "builder_repo_fixture.h"
#include "data/repositories/meta_repo.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Answers the page's dialogs in the user's place and keeps what they were
// shown.
class PageStateScriptedDialogs : public BuilderPageDialogs {
public:
    // Answers are set by the test before the operation runs. An empty optional, or false, stands
    // for a cancelled dialog, so a test that sets nothing changes nothing through these dialogs.
    std::optional<NewEntityResult> newEntity;
    std::optional<EditEntityResult> editResult;
    std::optional<EditEntityForm> shownForm;
    bool deleteAnswer = false;
    std::optional<BuilderEntityDeleteImpact> shownImpact;
    bool cleanAnswer = false;
    int cleanAsked = 0;

    std::optional<NewEntityResult> askNewEntity() override { return newEntity; }
    // The form is copied before the answer is returned, so a test can inspect what was offered
    // even when the edit is cancelled.
    std::optional<EditEntityResult> askEditEntity(const EditEntityForm& form) override {
        shownForm = form;
        return editResult;
    }
    // Records the impact on refusal as well, which lets a test read it first with deleteAnswer
    // false and then repeat the deletion with true.
    bool confirmDeleteEntity(const QString&, const BuilderEntityDeleteImpact& impact) override {
        shownImpact = impact;
        return deleteAnswer;
    }
    bool confirmCleanupEntityMeta(const QString&) override {
        ++cleanAsked;
        return cleanAnswer;
    }
    std::optional<QString> askDbName() override { return std::nullopt; }
    void showRepairReport(const RepairReport&) override {}
};

// The page's state over an encrypted database opened as the session, with
// the tables clients (one field "name") and orders (fields "code", "total").
class BuilderPageStateTest : public BuilderRepoTest {
protected:
    BuilderPageStateTest() : BuilderRepoTest(/*encrypted=*/true) {}

    // The tables are created before open(), so the state finds them at its first reload. The
    // number after the type is the sort order: code has 0 and total has 1, which fixes the order
    // that fieldNames() returns.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(t("clients"), t("clients"), t("Clients"), false);
        repo().createField(t("clients"), t("clients"), t("name"), t("Name"), t("text"), 0, false, false);
        repo().createEntity(t("orders"), t("orders"), t("Orders"), false);
        repo().createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        repo().createField(t("orders"), t("orders"), t("total"), t("Total"), t("real"), 1, false, false);
        open();
    }
    // The state goes first, while the provider it points to and the database opened by the base
    // fixture are still there.
    void TearDown() override {
        m_state.reset();
        BuilderRepoTest::TearDown();
    }

    void open() {
        // The old state would follow the new session and store its table.
        m_state.reset();
        // The session is set before the state exists, so this change reaches no state. The new one
        // therefore stays unloaded, with loading() true, until the test calls reload().
        sessions.set(std::make_shared<DbSession>(path(t("builder.db")), 1, dbHandle()));
        BuilderPageState::Environment env;
        // A raw pointer: the provider belongs to the fixture and has to outlive the state.
        env.sessions = &sessions;
        env.dialogs = dialogs;
        m_state = std::make_unique<BuilderPageState>(env);
    }

    BuilderPageState& state() { return *m_state; }
    // Reads the stored key from the database and not from the state, so a test can tell what was
    // written apart from what is selected. A missing row gives an empty optional.
    std::optional<QString> lastEntity() {
        const SqlValue v = scalar(t("SELECT value FROM app_meta WHERE key = 'builder_last_entity_key'"));
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toText());
    }
    QStringList fieldNames() {
        QStringList out;
        for (const FieldRow& f : state().fields()) out << f.name;
        return out;
    }
    // Looks the row up in the state's list, so a table added by SQL needs a reload() first. An
    // unknown key records a failure and returns an empty row, which lets the test end with a clear
    // message naming the key.
    EntityRow entity(const QString& key) {
        for (const EntityRow& e : state().entities())
            if (e.entityKey == key) return e;
        ADD_FAILURE() << qPrintable(key);
        return {};
    }

    DbSessionProvider sessions;
    std::shared_ptr<PageStateScriptedDialogs> dialogs = std::make_shared<PageStateScriptedDialogs>();

private:
    // Declared after sessions and dialogs because members are destroyed in reverse order: even
    // without TearDown() the state would go before the provider it points to.
    std::unique_ptr<BuilderPageState> m_state;
};

TEST_F(BuilderPageStateTest, ReloadRestoresTheLastTableOrTakesTheFirst) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        const char* selected;
    } cases[] = {
        {"stored table", t("orders"), "orders"},
        {"stored table no longer exists", t("gone"), "clients"},
        {"nothing stored", std::nullopt, "clients"},
    };
    for (const Case& c : cases) {
        // The previous case's reload stored its own selection, so the row is removed to keep the
        // cases independent. Without this the last case would find "clients" left by the second
        // one.
        run(t("DELETE FROM app_meta WHERE key = 'builder_last_entity_key'"));
        if (c.stored) MetaRepo(exec()).setAppMeta(t("builder_last_entity_key"), *c.stored);
        // A new state has no selection yet, and that is the condition under which the stored key
        // is read.
        open();
        EXPECT_TRUE(state().loading()) << c.name;
        state().reload();
        EXPECT_FALSE(state().loading()) << c.name;
        EXPECT_EQ(state().selectedEntityKey(), t(c.selected)) << c.name;
        // The key is written back after the choice. In the second case the stale "gone" is
        // replaced by "clients", so the next start finds a table that exists.
        EXPECT_EQ(lastEntity(), t(c.selected)) << c.name;
        EXPECT_EQ(state().entities().size(), 2) << c.name;
    }
    // A selection outlives reloads; the stored key is read only without one.
    state().selectEntity(t("orders"));
    EXPECT_EQ(fieldNames(), (QStringList{t("code"), t("total")}));
    // The stored key now disagrees with the selection on purpose. If reload() read it again, the
    // page would jump from orders to clients.
    MetaRepo(exec()).setAppMeta(t("builder_last_entity_key"), t("clients"));
    state().reload();
    EXPECT_EQ(state().selectedEntityKey(), t("orders"));
}

TEST_F(BuilderPageStateTest, ADatabaseWithoutTablesSelectsNothingAndStoresNoKey) {
    // Only the metadata goes; the SQL tables clients and orders stay. The empty lists below show
    // that entities come from meta_entity and not from the tables in the file.
    run(t("DELETE FROM meta_field; DELETE FROM meta_entity;"));
    state().reload();
    EXPECT_FALSE(state().selectedEntityKey().has_value());
    EXPECT_TRUE(state().entities().isEmpty());
    EXPECT_TRUE(state().fields().isEmpty());
    EXPECT_TRUE(state().formFieldItems().isEmpty());
    EXPECT_FALSE(state().selectedEntity().has_value());
    EXPECT_FALSE(lastEntity().has_value());
}

TEST_F(BuilderPageStateTest, ClosingTheDatabaseEmptiesTheLists) {
    state().reload();
    // Makes sure there was something to empty, as the checks below would also pass on a state that
    // had loaded nothing.
    ASSERT_FALSE(state().fields().isEmpty());
    sessions.set(nullptr);  // the state reloads on every session change
    EXPECT_FALSE(state().hasDatabase());
    EXPECT_FALSE(state().loading());
    EXPECT_TRUE(state().entities().isEmpty());
    EXPECT_TRUE(state().fields().isEmpty());
    EXPECT_TRUE(state().rules().isEmpty());
    // The selected key survives although the lists are empty, so selectedEntityKey() having a
    // value does not mean that its row is present in entities().
    EXPECT_EQ(state().selectedEntityKey(), t("clients"));
    // Operations do nothing without a database.
    dialogs->newEntity = NewEntityResult{t("x"), t("x"), t("X"), false};
    state().createEntity();
    EXPECT_FALSE(hasTable(t("x")));
}

TEST_F(BuilderPageStateTest, AFailingReadShowsItsTextAndEndsLoading) {
    state().reload();
    const QList<EntityRow> before = state().entities();
    // SQLite keeps text that cannot be converted even in an integer column, so the value is stored
    // without complaint and the failure comes when the field row is read.
    run(t("UPDATE meta_field SET sort_order = 'first' WHERE entity_key = 'clients'"));
    state().reload();
    EXPECT_FALSE(state().loading());
    ASSERT_TRUE(state().error().has_value());
    EXPECT_TRUE(state().error()->contains(t("sort_order"))) << qPrintable(*state().error());
    // A failed reload leaves the earlier table list in place instead of a half-read or empty one.
    EXPECT_EQ(state().entities(), before);

    // A failing selection keeps its banner through later good selections
    // until a full reload.
    run(t("UPDATE meta_field SET sort_order = 0 WHERE entity_key = 'clients'"));
    state().reload();
    EXPECT_FALSE(state().error().has_value());
    // The bad value belongs to orders while clients is selected, so nothing fails until orders is
    // selected.
    run(t("UPDATE meta_field SET width = 'wide' WHERE entity_key = 'orders'"));
    state().selectEntity(t("orders"));
    ASSERT_TRUE(state().error().has_value());
    // The selection moves even though reading the table failed. It is not rolled back to clients.
    EXPECT_EQ(state().selectedEntityKey(), t("orders"));
    state().selectEntity(t("clients"));
    EXPECT_TRUE(state().error().has_value());
    EXPECT_EQ(fieldNames(), QStringList{t("name")});
    // The bad width is still stored for orders. The reload succeeds because clients is selected,
    // and so it also shows that a reload does not fail on the fields of a table that is not
    // selected.
    state().reload();
    EXPECT_FALSE(state().error().has_value());
}

TEST_F(BuilderPageStateTest, ReloadAddsMissingRelationColumns) {
    // Rebuilds meta_relation without sort_order and display_fields, as a database lacking these
    // columns would have it. The reload has to add them before it can read collections through
    // them.
    run(
        t("DROP TABLE meta_relation; CREATE TABLE meta_relation (id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT, "
          "child_entity TEXT, foreign_key_in_child TEXT);"));
    state().reload();
    // The streamed text is evaluated only when the expectation fails, that is when an error is
    // present, so dereferencing the optional here is valid.
    EXPECT_FALSE(state().error().has_value()) << qPrintable(*state().error());
    const QStringList columns = tableColumns(t("meta_relation"));
    EXPECT_TRUE(columns.contains(t("sort_order")));
    EXPECT_TRUE(columns.contains(t("display_fields")));
}

TEST_F(BuilderPageStateTest, NewTableIsCreatedStampedAndSelected) {
    state().reload();
    // The members are the entity key, the SQL table name, the title and the seed data flag. Key
    // and table name differ, and the name has a space, so the test fails if the two are mixed up
    // or the name goes unquoted into SQL.
    dialogs->newEntity = NewEntityResult{t("order_items"), t("Order Items"), t("Order Items"), true};
    state().createEntity();
    EXPECT_FALSE(state().error().has_value()) << qPrintable(*state().error());
    EXPECT_EQ(state().selectedEntityKey(), t("order_items"));
    EXPECT_EQ(entity(t("order_items")).tableName, t("Order Items"));
    EXPECT_TRUE(entity(t("order_items")).templateSeedData);
    // A new table starts with the id column alone; other columns come with the fields added later.
    EXPECT_EQ(tableColumns(t("Order Items")), QStringList{t("id")});
    EXPECT_EQ(lastEntity(), t("order_items"));

    // No result: nothing happens.
    const QStringList before = snapshot();
    dialogs->newEntity.reset();
    state().createEntity();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderPageStateTest, NewTableRefusesTablesInUseAndWritesNothing) {
    run(
        t("CREATE TABLE legacy (id INTEGER PRIMARY KEY, first_name TEXT NOT NULL); INSERT INTO legacy VALUES (1, "
          "'Ann');"));
    state().reload();
    // Covers tables held by entities, the builder's own tables and SQLite's schema table. Some are
    // spelled in another case because SQLite compares table names without regard to case: "ORDERS"
    // would hit the existing orders.
    const char* taken[] = {"orders",        "ORDERS",        "Clients",           "meta_field",    "Meta_Entity",
                           "app_meta",      "view_preset",   "sync_log",          "sqlite_master", "calendar_source",
                           "resource_rule", "view_template", "view_preset_active"};
    for (const char* table : taken) {
        const QStringList before = snapshot();
        dialogs->newEntity = NewEntityResult{t("other"), t(table), t("Other"), false};
        state().createEntity();
        ASSERT_TRUE(state().error().has_value()) << table;
        // The message repeats the name as it was typed, so "ORDERS" is reported in capitals and
        // not as the orders it collides with.
        EXPECT_EQ(*state().error(), t("Table \"%1\" is already in use.").arg(t(table)));
        EXPECT_EQ(snapshot(), before) << table;
        // Clears the error, so that the next name has to raise its own and cannot pass on the one
        // left here.
        state().reload();
    }

    // A table that no entity holds is registered with its rows, and Clean
    // metadata then builds its fields.
    dialogs->newEntity = NewEntityResult{t("legacy"), t("legacy"), t("Legacy"), false};
    state().createEntity();
    EXPECT_FALSE(state().error().has_value()) << qPrintable(*state().error());
    // The existing row is still there, so registering took over the table as it was and did not
    // recreate it.
    EXPECT_EQ(count(t("legacy")), 1);
    dialogs->cleanAnswer = true;
    state().cleanupEntityMeta(entity(t("legacy")));
    EXPECT_EQ(state().selectedEntityKey(), t("legacy"));
    // The id column gets no field row. Of the two columns, id and first_name, only the second
    // appears.
    EXPECT_EQ(fieldNames(), QStringList{t("first_name")});
}

TEST_F(BuilderPageStateTest, SettingsOfAnotherTableOpenWithItsOwnFieldsAndSelectIt) {
    // Plants leftovers: a key field that no longer exists, and a search list with one unknown and
    // one repeated name. The two auto_now lists are not part of the dialog's answer and serve to
    // show what saving must leave alone.
    run(
        t("UPDATE meta_entity SET key_field = 'deleted_field', search_fields = '[\"code\",\"gone\",\"code\"]', "
          "auto_now_on_create = '[\"created\"]', auto_now_on_update = '[\"updated\"]' WHERE entity_key = 'orders'"));
    state().reload();
    // The edited table must not be the selected one, or the test could not tell whether the form
    // takes its fields from the edited table or from the selection.
    ASSERT_EQ(state().selectedEntityKey(), t("clients"));

    dialogs->editResult = EditEntityResult{t("Purchase orders"), t("id"), {t("code"), t("code"), t("total")}, true};
    state().editEntity(entity(t("orders")));
    ASSERT_TRUE(dialogs->shownForm.has_value());
    const EditEntityForm& form = *dialogs->shownForm;
    QStringList options;
    for (const FieldRow& f : form.options) options << f.name;
    // The id option is put in front of the stored fields. It has no field row of its own, so its
    // label "ID" is supplied for the form.
    EXPECT_EQ(options, (QStringList{t("id"), t("code"), t("total")}));
    EXPECT_EQ(form.options.front().label, t("ID"));
    EXPECT_EQ(form.keyField, t("id"));  // the stored key field is gone
    // Opening the form drops the unknown "gone" but keeps the repeated "code". Repeats are removed
    // on saving: the answer code, code, total is stored as ["code","total"] below.
    EXPECT_EQ(form.searchFields, (QStringList{t("code"), t("code")}));
    EXPECT_EQ(form.title, t("Orders"));

    EXPECT_EQ(state().selectedEntityKey(), t("orders"));
    // Read from the database, since the state's own list would not prove that the values were
    // written.
    const SqlRow row = rows(t("SELECT * FROM meta_entity WHERE entity_key = 'orders'")).front();
    EXPECT_EQ(row[t("title")].toText(), t("Purchase orders"));
    EXPECT_EQ(row[t("key_field")].toText(), t("id"));
    EXPECT_EQ(row[t("search_fields")].toText(), t("[\"code\",\"total\"]"));
    EXPECT_EQ(row[t("template_seed_data")], SqlValue(1));
    // The stamps of created and updated records stay configured.
    EXPECT_EQ(row[t("auto_now_on_create")].toText(), t("[\"created\"]"));
    EXPECT_EQ(row[t("auto_now_on_update")].toText(), t("[\"updated\"]"));
}

TEST_F(BuilderPageStateTest, SettingsFormStartsFromTheStoredValues) {
    // Each case stores a key field and a search list and expects what the form opens with. Unknown
    // names are dropped first. If no search field is left, the key field is used, and a key field
    // that is itself unknown becomes id. So "gone" with "gone" ends as id with {id}. The list may
    // also be plain text separated by commas, and the blanks around its names are trimmed.
    struct Case {
        const char* name;
        const char* keyField;
        SqlValue searchFields;
        const char* expectedKey;
        QStringList expectedSearch;
    } cases[] = {
        {"no search fields: the key field alone", "name", SqlValue(), "name", {t("name")}},
        {"stale key field and search fields", "gone", SqlValue("gone"), "id", {t("id")}},
        {"comma list", "id", SqlValue("name, id"), "id", {t("name"), t("id")}},
    };
    for (const Case& c : cases) {
        run(t("UPDATE meta_entity SET key_field = ?, search_fields = ? WHERE entity_key = 'clients'"),
            {t(c.keyField), c.searchFields});
        state().reload();
        // No answer means the dialog is cancelled, so the stored values of the case are not
        // overwritten by a save.
        dialogs->editResult.reset();
        state().editEntity(entity(t("clients")));
        ASSERT_TRUE(dialogs->shownForm) << c.name;
        EXPECT_EQ(dialogs->shownForm->keyField, t(c.expectedKey)) << c.name;
        EXPECT_EQ(dialogs->shownForm->searchFields, c.expectedSearch) << c.name;
    }
}

TEST_F(BuilderPageStateTest, DeletingATableShowsItsImpactAndDropsItWithItsRules) {
    // The inserts into calendar_view, calendar_source and resource_rule further down need these
    // tables.
    createCalendarAndResourceTables();
    run(t("INSERT INTO meta_rule (entity_key, scope, when_expr, message) VALUES ('orders', 'record', '1', 'No');"));
    state().reload();
    state().selectEntity(t("orders"));

    dialogs->deleteAnswer = false;
    state().deleteEntity(entity(t("clients")));
    ASSERT_TRUE(dialogs->shownImpact);
    // The calendar and resource tables exist but no row in them names clients, so there is nothing
    // to warn about.
    EXPECT_FALSE(dialogs->shownImpact->hasImpact());
    EXPECT_TRUE(hasTable(t("clients")));

    run(
        t("INSERT INTO calendar_view (id, name) VALUES (1, 'Deliveries');"
          "INSERT INTO calendar_source (calendar_view_id, entity_key) VALUES (1, 'orders');"
          "INSERT INTO resource_rule (name, entity_key) VALUES ('Trucks', 'orders');"));
    // deleteAnswer is still false, so this call only gathers the impact. The table has to survive
    // it, whatever the impact lists.
    state().deleteEntity(entity(t("orders")));
    EXPECT_EQ(dialogs->shownImpact->calendarViews, QStringList{t("Deliveries")});
    EXPECT_EQ(dialogs->shownImpact->resourceRules, QStringList{t("Trucks")});
    EXPECT_TRUE(hasTable(t("orders")));

    dialogs->deleteAnswer = true;
    state().deleteEntity(entity(t("orders")));
    EXPECT_FALSE(state().error().has_value()) << qPrintable(*state().error());
    EXPECT_FALSE(hasTable(t("orders")));
    // Dropping the table also has to remove the rows that refer to it by key, or they would point
    // to an entity that is gone.
    EXPECT_EQ(count(t("meta_rule"), t("entity_key = 'orders'")), 0);
    EXPECT_EQ(count(t("calendar_source")), 0);
    // The deleted table was selected: the first remaining one is.
    EXPECT_EQ(state().selectedEntityKey(), t("clients"));
    EXPECT_EQ(state().entities().size(), 1);
}

TEST_F(BuilderPageStateTest, CleaningMetadataRebuildsFieldsFromColumnsAndKeepsRules) {
    run(t("CREATE TABLE people (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, birth_date DATE);"));
    repo().createEntity(t("people"), t("people"), t("People"), false);
    // With createColumn false the field exists in the metadata only. That is the mismatch the
    // cleanup has to remove, since people has no nickname column.
    repo().createField(t("people"), t("people"), t("nickname"), t("Nick"), t("text"), 0, false, false,
                       BuilderNewFieldOptions{.createColumn = false});
    run(t("INSERT INTO meta_rule (entity_key, scope, when_expr, message) VALUES ('people', 'record', '1', 'No');"));
    state().reload();

    dialogs->cleanAnswer = false;
    state().cleanupEntityMeta(entity(t("people")));
    // A refused confirmation leaves even the stale field in place.
    EXPECT_EQ(count(t("meta_field"), t("entity_key = 'people' AND name = 'nickname'")), 1);

    dialogs->cleanAnswer = true;
    state().cleanupEntityMeta(entity(t("people")));
    EXPECT_EQ(state().selectedEntityKey(), t("people"));
    // Fatal on a mismatch, because the next lines index into the list. The two fields are the
    // table's columns without id; nickname is gone.
    ASSERT_EQ(state().fields().size(), 2);
    const FieldRow& first = state().fields()[0];
    const FieldRow& birth = state().fields()[1];
    EXPECT_EQ(first.name, t("first_name"));
    // The label is derived from the column name: the underscore becomes a space and the first
    // letter a capital, so first_name gives "First name". The type and the nullable flag come from
    // the column's declaration, where NOT NULL gives false.
    EXPECT_EQ(first.label, t("First name"));
    EXPECT_EQ(first.type, t("text"));
    EXPECT_FALSE(first.isNullable);
    EXPECT_EQ(birth.name, t("birth_date"));
    EXPECT_EQ(birth.label, t("Birth date"));
    EXPECT_EQ(birth.type, t("date"));
    EXPECT_TRUE(birth.isNullable);
    EXPECT_EQ(state().rules().size(), 1);
}

TEST_F(BuilderPageStateTest, LookupTitlesNameTheTargetTable) {
    repo().createEntity(t("untitled"), t("untitled"), QString(), false);
    // Four fields with five lookup rows: a titled target, a missing one, one without a title, and
    // a field that has two rows. Where no title can be found the target's key is shown, so the
    // user still sees a name.
    run(
        t("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, label_field) VALUES "
          "('orders', 'client', 'clients', 'name'), ('orders', 'other', 'gone', 'id'), "
          "('orders', 'blank', 'untitled', 'id'), ('orders', 'twice', 'gone', 'id'), "
          "('orders', 'twice', 'clients', 'id');"));
    state().reload();
    state().selectEntity(t("orders"));
    const QHash<QString, QString> titles = state().lookupTitleMap();
    EXPECT_EQ(titles.value(t("client")), t("Clients"));
    EXPECT_EQ(titles.value(t("other")), t("gone"));
    EXPECT_EQ(titles.value(t("blank")), t("untitled"));
    // Of the two rows for this field the first points to a missing table and the second to
    // clients. The map holds one title per field, here that of the second row, which is why its
    // size is 4 and not 5.
    EXPECT_EQ(titles.value(t("twice")), t("Clients"));
    EXPECT_EQ(titles.size(), 4);
}

// Collections without a stored place in the form come after the highest of
// the form's fields, tabs and dividers, buttons and stored places, in the
// order of the collections; a switch reads them with the lists it already
// has, and gives what the standalone read gives.
TEST_F(BuilderPageStateTest, CollectionsWithoutAPlaceFollowTheFormsLastItem) {
    struct Case {
        const char* name;
        qint64 layoutSort;
        qint64 buttonSort;
        qint64 storedSort;
        std::vector<std::pair<int, qint64>> expected;  // (collection, sort order)
    };
    // In the first case the highest place is the button's 9, so the two unplaced collections get
    // 10 and 11. In the second it is the divider's 12, giving 13 and 14, and in the third the
    // stored 20, giving 21 and 22. The fields of orders have 0 and 1 and so do not decide any
    // case.
    const std::vector<Case> cases{
        {"a button is last", 5, 9, 2, {{0, 2}, {1, 10}, {2, 11}}},
        {"a divider is last", 12, 3, 4, {{0, 4}, {1, 13}, {2, 14}}},
        {"the stored place is last", 1, 0, 20, {{0, 20}, {1, 21}, {2, 22}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(
            t("DELETE FROM meta_relation; DELETE FROM meta_form_layout_item; DELETE FROM meta_form_action; "
              "DELETE FROM meta_form_relation_item;"));
        BuilderRepo r = repo();
        std::vector<qint64> ids;
        for (int i = 0; i < 3; ++i) {
            r.saveRelation(t("orders"), QStringLiteral("c%1").arg(i), t("clients"), t("name"), t("{}"), i);
            // The row just inserted has the highest id. The ids are collected because they need
            // not start at 1 after the deletions above, so the cases name collections by index.
            ids.push_back(scalar(t("SELECT MAX(id) FROM meta_relation")).toInteger().value_or(0));
        }
        r.createFormLayoutItem(t("orders"), t("divider"), std::nullopt, c.layoutSort, false);
        r.upsertFormAction(t("orders"), t("b1"), t("Button"), c.buttonSort, true, std::nullopt);
        // Only the first collection gets a stored place; the other two have to be given one while
        // reading.
        r.upsertFormRelationItem(t("orders"), std::nullopt, ids[0], c.storedSort, false);

        state().reload();
        state().selectEntity(t("orders"));
        const QList<RelationPlacementRow> places = state().formRelationItems();
        // Fatal on a mismatch, since the loop indexes both lists by the expected size.
        ASSERT_EQ(places.size(), qsizetype(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(places[qsizetype(i)].relationId, ids[size_t(c.expected[i].first)]) << i;
            EXPECT_EQ(places[qsizetype(i)].sortOrder, c.expected[i].second) << i;
            // The flag tells a computed place from a stored one. It is false for collection 0
            // alone.
            EXPECT_EQ(places[qsizetype(i)].isImplicit, c.expected[i].first != 0) << i;
        }
        EXPECT_EQ(BuilderFormLists::loadFormRelationItems(r, t("orders")), places);
    }
}

}  // namespace
