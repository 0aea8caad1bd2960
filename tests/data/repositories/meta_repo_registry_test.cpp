// Loading the registry: round trip of the stored forms, the defaults and
// generated values, and row order.
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_exception.h"
#include "meta_repo_fixture.h"
#include "meta_test_writer.h"

#include <gtest/gtest.h>

namespace {

// Builds a field whose label is the name in capitals, so name "price" gets label "PRICE". As the
// two texts differ, a writer or reader that mixed up the columns would show in the comparison.
// Members not set here keep the defaults of FieldMeta.
FieldMeta field(const QString& name, FieldType type, qint64 sortOrder) {
    FieldMeta f;
    f.name = name;
    f.label = name.toUpper();
    f.type = type;
    f.sortOrder = sortOrder;
    return f;
}

// Sets the SQL text alone. The optional parts stay unset and have to come back unset.
ActionStep step(const QString& sql) {
    ActionStep s;
    s.sql = sql;
    return s;
}

// An entity that uses every part of the model, optional values both set and
// unset.
EntityMeta fullEntity(const QString& key) {
    // The key goes into the entity key, the table name and the title; the rest is the same for
    // each key. That includes relation ids 41 and 42, so a caller that stores two of these
    // entities in one database has to renumber the relations of one of them.
    EntityMeta e;
    e.entityKey = key;
    e.tableName = key + QStringLiteral("_tbl");
    e.primaryKey = QStringLiteral("id");
    e.title = QStringLiteral("Title ") + key;
    e.keyField = QStringLiteral("name");
    e.sidebarOrder = 7;
    e.sidebarHidden = true;

    // The primary key is given as an ordinary field. If it were left out, the loader would put a
    // generated one in front and the loaded list would be longer than the expected one.
    FieldMeta id = field(QStringLiteral("id"), FieldType::Int, 0);
    id.isNullable = false;
    id.isReadonly = true;
    FieldMeta name = field(QStringLiteral("name"), FieldType::Text, 1);
    name.isNullable = false;
    // The fractions used here (0.5, 0.25, 120.25) have exact binary forms, so they can be compared
    // with plain equality after the trip through the database.
    name.width = 0.5;
    name.displayFormat = QStringLiteral("upper");
    // Two actions in a fixed order, one with a label outside ASCII, so both the order and the text
    // encoding have to survive storage.
    name.fieldActions = {{QStringLiteral("a1"), QStringLiteral("Run")}, {QStringLiteral("a2"), QStringLiteral("Двa")}};
    FieldMeta notes = field(QStringLiteral("notes"), FieldType::TextMultiline, 2);
    notes.uiRows = 4;
    notes.actionWidth = 120.25;
    notes.defaultValue = QStringLiteral("n/a");
    notes.defaultExpr = QStringLiteral("date('now')");
    notes.isHidden = true;
    // The sort orders run from 0 to 8 in step with the list positions. The loader orders fields by
    // that number, so the expected list has to be in that order already.
    e.fields = {id,
                name,
                notes,
                field(QStringLiteral("flag"), FieldType::Bool, 3),
                field(QStringLiteral("price"), FieldType::Real, 4),
                field(QStringLiteral("day"), FieldType::Date, 5),
                field(QStringLiteral("at"), FieldType::Datetime, 6),
                field(QStringLiteral("tz"), FieldType::DatetimeTz, 7),
                field(QStringLiteral("owner_id"), FieldType::Int, 8)};

    // Differs from the fallback, which is the primary key in ascending order. A loader that
    // ignored the stored sort would give "id" and true here instead of "day" and false.
    e.defaultSort = {QStringLiteral("day"), false};
    // One formula has its optional parts and the other has none. The missing ones have to come
    // back as nullopt, not as empty text, or the entities would compare unequal.
    e.formulas.insert(QStringLiteral("total"),
                      {QStringLiteral("{t}.price * 2"), QStringLiteral("{t}.price"), QStringLiteral("j_owner")});
    e.formulas.insert(QStringLiteral("plain"), {QStringLiteral("1"), std::nullopt, std::nullopt});
    e.joins.insert(QStringLiteral("j_owner"), {QStringLiteral("LEFT JOIN owner o ON o.id = {t}.owner_id")});

    CollectionRelationMeta many;
    // The ids are set by hand because the form relation items further down refer to relations by
    // id, not by name or position.
    many.id = 41;
    many.name = QStringLiteral("Tags");
    many.childEntity = QStringLiteral("tag");
    many.foreignKeyInChild = QStringLiteral("item_id");
    many.fixedPreset = {{QStringLiteral("name"), QStringLiteral("weight")}, {QStringLiteral("weight")}};
    many.displayFields = {QStringLiteral("name")};
    // The filter value is the JSON number 2. It has to stay a number when stored; the text "2"
    // would be a different JSON value.
    many.extraFilter = FilterSpec{QStringLiteral("weight"), FilterOp::Gte, MetaJson::Json(2)};
    many.parentField = QStringLiteral("code");
    // All three parts of the link are given. A row with only the link entity filled in is read as
    // having no link at all.
    many.via = RelationVia{QStringLiteral("item_tag"), QStringLiteral("item_id"), QStringLiteral("tag_id")};
    many.allowAdd = false;
    many.addActionId = QStringLiteral("a1");
    // The counterpart of the relation above: only the id and the required parts are set, so
    // whatever is optional has to read back as the type's own default.
    CollectionRelationMeta plain;
    plain.id = 42;
    plain.name = QStringLiteral("Lines");
    plain.childEntity = QStringLiteral("line");
    plain.foreignKeyInChild = QStringLiteral("item_id");
    plain.fixedPreset = {{QStringLiteral("qty")}, {}};
    e.relations = {many, plain};

    // The list mixes a text, a number and a null, so the elements have to keep their JSON kinds.
    // The second condition has no value, which has to stay distinct from a value that is JSON
    // null.
    FilterGroup orGroup{FilterGroupOp::Or,
                        {{QStringLiteral("state"), FilterOp::InList, MetaJson::Json::parse(R"(["a", 1, null])")},
                         {QStringLiteral("gone"), FilterOp::IsNull, std::nullopt}}};
    // The first lookup has a base filter and search, the second neither. The label texts, with
    // their "|" and ".", are expected back unchanged.
    e.lookups = {
        {QStringLiteral("owner_id"), QStringLiteral("owner"), QStringLiteral("name|code"), orGroup, true},
        {QStringLiteral("other_id"), QStringLiteral("other"), QStringLiteral("owner_id.name"), std::nullopt, false}};
    // Uses both group operators. "And" is also what an unreadable operator turns into, so it is
    // the "Or" entry that shows the stored operator is really read.
    e.crossFilters = {{QStringLiteral("owner_id"),
                       QStringLiteral("other_id"),
                       FilterGroupOp::Or,
                       {QStringLiteral("other"), QStringLiteral("id"), QStringLiteral("owner_id")}},
                      {QStringLiteral("a"),
                       QStringLiteral("b"),
                       FilterGroupOp::And,
                       {QStringLiteral("x"), QStringLiteral("pk"), QStringLiteral("a.b")}}};
    e.autoNowOnCreate = {QStringLiteral("at")};
    e.autoNowOnUpdate = {QStringLiteral("at"), QStringLiteral("tz")};
    // The two kinds fill opposite optional parts: the first names a lookup entity and field, the
    // second only the last member. The boolean also differs between them, so a loader that gave
    // one fixed answer would fail on one of the two.
    e.autoFills = {{QStringLiteral("price"), QStringLiteral("owner_id"), AutoFillKind::FromLookup, false,
                    QStringLiteral("owner"), QStringLiteral("price"), std::nullopt},
                   {QStringLiteral("day"), QStringLiteral("at"), AutoFillKind::DatePlusYearMinusDay, true, std::nullopt,
                    std::nullopt, QStringLiteral("at")}};
    e.formActions = {{QStringLiteral("a1"), QStringLiteral("Go"), 1, 0.25},
                     {QStringLiteral("a2"), QStringLiteral("Two"), 2, std::nullopt}};
    // The divider has no label. Qt treats a null and an empty QString as equal, so it does not
    // matter which of the two the loader returns.
    e.formLayoutItems = {{FormLayoutItemKind::Tab, QStringLiteral("Main"), 0, false},
                         {FormLayoutItemKind::Divider, QString(), 5, true}};
    // 41 and 42 are the ids of the two relations above; change them together.
    e.formRelationItems = {{41, 3, false}, {42, 4, true}};
    e.searchFields = {QStringLiteral("name"), QStringLiteral("notes")};

    // A step with its optional parts filled in. The SQL is compared as plain text by the round
    // trip, so the tables it names need not exist.
    ActionStep full = step(QStringLiteral("UPDATE x SET a = :v WHERE id = :_id"));
    full.targetField = QStringLiteral("a");
    full.targetEntity = QStringLiteral("x");
    full.where = QStringLiteral("id = :_id");
    full.deleteEntity = QStringLiteral("y");
    full.deleteWhere = QStringLiteral("1=0");
    full.insertEntity = QStringLiteral("z");
    // The second pair has an empty value. It has to be stored as a pair all the same; dropping it
    // would make the steps unequal.
    full.insertFields =
        ActionStep::InsertFields{{QStringLiteral("zeta"), QStringLiteral(":a")}, {QStringLiteral("alpha"), QString()}};
    full.repeatN = QStringLiteral("3");
    // The sort orders 0 and 1 match the list positions, since rules are loaded in sort order. The
    // first rule has two steps, whose order has to be kept, and a field name; the second has no
    // field name.
    e.actionRules = {
        {QStringLiteral("a1"),
         ActionEvent::FieldChange,
         QStringLiteral("name"),
         {full, step(QStringLiteral("SELECT 1"))},
         0},
        {QStringLiteral("a2"), ActionEvent::Delete, std::nullopt, {step(QStringLiteral("DELETE FROM y"))}, 1}};
    return e;
}

}  // namespace

TEST_F(MetaRepoTest, RegistryWrittenInStoredFormsReadsBackEqual) {
    // The tables have to exist before rows are written. Loading also creates them, but that comes
    // too late for the writer.
    repo().ensureSchema();
    const EntityMeta a = fullEntity(QStringLiteral("alpha"));
    EntityMeta b = fullEntity(QStringLiteral("beta"));
    // Relation ids are the primary key of their table, so they have to differ between entities
    // too, not just within one. The form item follows the change and points at 44, the new id of
    // the second relation.
    b.relations[0].id = 43;
    b.relations[1].id = 44;
    b.formRelationItems = {{44, 0, false}};
    writeEntity(db(), b);  // written first: the registry still iterates by key
    writeEntity(db(), a);

    const MetaRegistry registry = repo().loadRegistry();
    // The keys are checked first, so that a missing entity stops the test here and is not compared
    // as a default-built one.
    ASSERT_EQ(registry.keys(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    for (const EntityMeta& expected : {a, b}) {
        const EntityMeta& loaded = registry.value(expected.entityKey);
        // The text form is compared first because its difference is readable in a failure message.
        // The comparison with == then covers the whole value, including anything the text form
        // might not show.
        EXPECT_EQ(describe(loaded).dump(1), describe(expected).dump(1));
        EXPECT_TRUE(loaded == expected) << expected.entityKey.toStdString();
    }
}

TEST_F(MetaRepoTest, EmptyOrMissingTablesGiveEmptyRegistryAndCreateSchema) {
    // The schema is not created beforehand: loading from an empty database has to create it by
    // itself, which the queries below check.
    EXPECT_TRUE(repo().loadRegistry().isEmpty());
    // In LIKE a bare "_" matches any single character. The escape makes it a literal underscore,
    // so only names starting with "meta_" are listed.
    const SqlRows tables = db().rawQuery(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'meta\\_%' ESCAPE '\\' ORDER BY name"));
    QStringList names;
    for (const SqlRow& r : tables) names << r.at(0).toText();
    // The query sorts by name, so this list is in byte order: "meta_form_relation_item" comes
    // before "meta_formula" because "_" is lower than "u". A new table has to be added at its
    // sorted place.
    EXPECT_EQ(names,
              (QStringList{"meta_action", "meta_autofill", "meta_crossfilter", "meta_entity", "meta_field",
                           "meta_field_action", "meta_form_action", "meta_form_layout_item", "meta_form_relation_item",
                           "meta_formula", "meta_join", "meta_lookup", "meta_relation", "meta_rule"}));
    const SqlRows indexes = db().rawQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_meta%' ORDER BY name"));
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].at(0).toText(), QStringLiteral("idx_meta_action_entity_id"));
    EXPECT_EQ(indexes[1].at(0).toText(), QStringLiteral("idx_meta_field_entity_name"));
    // The pattern above is anchored at "meta_" and would not catch this name, so its absence needs
    // a query of its own.
    EXPECT_TRUE(db().rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'app_meta'")).empty());
}

TEST_F(MetaRepoTest, EnsureSchemaTwiceChangesNothing) {
    // The sql column holds the CREATE text, which SQLite updates when a column is added. Comparing
    // it finds changed columns as well as added tables and indexes.
    const auto schema = [this] {
        return db().rawQuery(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    };
    repo().ensureSchema();
    const SqlRows first = schema();
    repo().ensureSchema();
    EXPECT_EQ(schema(), first);
}

TEST_F(MetaRepoTest, OlderFilesGainTheAddedColumns) {
    // A form button table from before buttons could be hidden or sized.
    exec(
        QStringLiteral("CREATE TABLE meta_form_action (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
                       "action_id TEXT NOT NULL, label TEXT NOT NULL, sort_order INTEGER DEFAULT 0);"
                       "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT NOT NULL, "
                       "title TEXT NOT NULL, primary_key TEXT NOT NULL, key_field TEXT NOT NULL);"
                       "INSERT INTO meta_entity VALUES('e', 'e', 'E', 'id', 'id');"
                       "INSERT INTO meta_form_action(entity_key, action_id, label) VALUES('e', 'go', 'Go');"));
    // One load has to do both jobs in order: add the columns the old tables lack, then read the
    // rows that were stored before those columns existed.
    const MetaRegistry registry = repo().loadRegistry();
    const auto columns = [this](const QString& table) {
        QStringList names;
        for (const SqlRow& r : db().rawQuery(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            names << r.value(QStringLiteral("name")).toText();
        return names;
    };
    EXPECT_TRUE(columns(QStringLiteral("meta_form_action")).contains(QStringLiteral("is_hidden")));
    EXPECT_TRUE(columns(QStringLiteral("meta_form_action")).contains(QStringLiteral("form_width")));
    EXPECT_TRUE(columns(QStringLiteral("meta_entity")).contains(QStringLiteral("template_seed_data")));
    // Hidden buttons are left out on loading, so a count of 1 also shows that the added column
    // does not make old buttons hidden.
    ASSERT_EQ(registry.value(QStringLiteral("e")).formActions.size(), 1);
    EXPECT_EQ(registry.value(QStringLiteral("e")).formActions[0],
              (FormAction{QStringLiteral("go"), QStringLiteral("Go"), 0, std::nullopt}));
    EXPECT_FALSE(registry.value(QStringLiteral("e")).sidebarHidden);
}

TEST_F(MetaRepoTest, AnOldRelationTableGainsSortOrderThenDisplayFields) {
    // The table lacks just the two columns in question. It has to be created before ensureSchema
    // runs, so that the upgrade works on an existing table.
    exec(
        QStringLiteral("CREATE TABLE meta_relation (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
                       "name TEXT NOT NULL, child_entity TEXT NOT NULL, foreign_key_in_child TEXT NOT NULL, "
                       "fixed_preset TEXT NOT NULL, extra_filter TEXT, parent_field TEXT, via_entity TEXT, "
                       "via_parent_field TEXT, via_child_field TEXT, allow_add INTEGER DEFAULT 1, "
                       "add_action_id TEXT);"));
    repo().ensureSchema();
    QStringList names;
    for (const SqlRow& r : db().rawQuery(QStringLiteral("PRAGMA table_info(meta_relation)")))
        names << r.value(QStringLiteral("name")).toText();
    // SQLite appends added columns at the end, so the last two names tell the order in which they
    // were added. With 13 old columns and two new ones, this takes positions 13 and 14.
    EXPECT_EQ(names.mid(names.size() - 2),
              (QStringList{QStringLiteral("sort_order"), QStringLiteral("display_fields")}));
}

TEST_F(MetaRepoTest, DuplicateFieldsOfAnOldFileStopTheLoad) {
    // The old table lets two rows share the entity key "e" and the name "a". There is no
    // meta_entity row, so the failure does not depend on an entity being loaded.
    exec(
        QStringLiteral("CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT NOT NULL, "
                       "title TEXT NOT NULL, primary_key TEXT NOT NULL, key_field TEXT NOT NULL);"
                       "CREATE TABLE meta_field (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
                       "name TEXT NOT NULL, label TEXT NOT NULL, type TEXT NOT NULL, sort_order INTEGER);"
                       "INSERT INTO meta_field(entity_key, name, label, type) VALUES('e', 'a', 'A', 'text');"
                       "INSERT INTO meta_field(entity_key, name, label, type) VALUES('e', 'a', 'A2', 'text');"));
    // Unlike formulas and joins, where the last row wins, a repeated field is an error that
    // reaches the caller.
    EXPECT_THROW(repo().loadRegistry(), SqliteException);
}

TEST_F(MetaRepoTest, DefaultsAndGeneratedPrimaryKey) {
    repo().ensureSchema();
    exec(
        QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                       "VALUES('e', 'e_table', 'E', 'pk', 'pk')"));
    // Written as an explicit update so that the columns really hold NULL, whatever defaults the
    // table filled in at the insert.
    exec(
        QStringLiteral("UPDATE meta_entity SET default_sort_field = NULL, default_sort_asc = NULL, "
                       "sidebar_order = NULL"));
    exec(
        QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, sort_order) "
                       "VALUES('e', 'title', 'Title', 'text', 1)"));
    const EntityMeta e = repo().loadRegistry().value(QStringLiteral("e"));
    EXPECT_EQ(e.tableName, QStringLiteral("e_table"));
    // With no stored sort field the primary key takes its place, and a NULL direction reads as
    // ascending.
    EXPECT_EQ(e.defaultSort, (SortSpec{QStringLiteral("pk"), true}));
    EXPECT_EQ(e.sidebarOrder, 0);
    // One field is stored and one is generated. The assertion also guards the indexing below.
    ASSERT_EQ(e.fields.size(), 2);
    // The name comes from the entity's primary_key and the label is fixed. The whole struct is
    // compared, so the members not set here have to be at their defaults too.
    FieldMeta generated;
    generated.name = QStringLiteral("pk");
    generated.label = QStringLiteral("ID");
    generated.type = FieldType::Int;
    generated.isNullable = false;
    generated.isReadonly = true;
    generated.isHidden = true;
    EXPECT_EQ(e.fields[0], generated);
    EXPECT_EQ(e.fields[1].name, QStringLiteral("title"));
    EXPECT_TRUE(e.formulas.isEmpty());
    EXPECT_TRUE(e.actionRules.isEmpty());
    EXPECT_TRUE(e.searchFields.isEmpty());
}

TEST_F(MetaRepoTest, RowOrderAndLastRowWins) {
    repo().ensureSchema();
    // The rows go in out of order on purpose, with ties, repeated keys and a NULL sort order, so
    // that the order of insertion alone gives wrong results in most of the checks below.
    exec(QStringLiteral(
        "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES('e', 'e', 'E', 'id', "
        "'id');"
        "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES('e', 'c', 'C', 'text', 2);"
        "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES('e', 'a', 'A', 'text', 1);"
        "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES('e', 'b', 'B', 'text', 1);"
        "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES('orphan', 'x', 'X', 'text', 0);"
        "INSERT INTO meta_formula(entity_key, field_name, select_expr) VALUES('e', 'f', 'first');"
        "INSERT INTO meta_formula(entity_key, field_name, select_expr) VALUES('e', 'f', 'second');"
        "INSERT INTO meta_join(entity_key, join_key, join_sql) VALUES('e', 'j', 'J1');"
        "INSERT INTO meta_join(entity_key, join_key, join_sql) VALUES('e', 'j', 'J2');"
        "INSERT INTO meta_field_action(entity_key, field_name, action_id, label, sort_order) VALUES('e', 'a', 'y', "
        "'Y', 2);"
        "INSERT INTO meta_field_action(entity_key, field_name, action_id, label, sort_order) VALUES('e', 'a', 'x', "
        "'X', 1);"
        "INSERT INTO meta_action(entity_key, action_id, event, actions_json, sort_order) "
        "  VALUES('e', 'late', 'create', '[{\"type\":\"sql\",\"sql\":\"S\"}]', 5);"
        "INSERT INTO meta_action(entity_key, action_id, event, actions_json, sort_order) "
        "  VALUES('e', 'early', 'update', '[{\"type\":\"sql\",\"sql\":\"S\"}]', NULL);"));
    const MetaRegistry registry = repo().loadRegistry();
    // The field stored for "orphan" has no entity row, and does not bring an entity into being.
    ASSERT_EQ(registry.size(), 1);
    const EntityMeta& e = registry.first();
    QStringList names;
    for (const FieldMeta& f : e.fields) names << f.name;
    // The generated "id" comes first. "a" and "b" share sort order 1 and keep their order of
    // insertion; "c" has 2 and comes last although it was inserted first.
    EXPECT_EQ(names, (QStringList{"id", "a", "b", "c"}));
    // Formulas and joins are keyed by name, so a later row with the same key replaces the earlier
    // one.
    EXPECT_EQ(e.formulas.value(QStringLiteral("f")).selectExpr, QStringLiteral("second"));
    EXPECT_EQ(e.joins.value(QStringLiteral("j")).joinSql, QStringLiteral("J2"));
    EXPECT_EQ(
        e.field(QStringLiteral("a")).fieldActions,
        (QList<FieldAction>{{QStringLiteral("x"), QStringLiteral("X")}, {QStringLiteral("y"), QStringLiteral("Y")}}));
    ASSERT_EQ(e.actionRules.size(), 2);
    // SQLite puts NULL before numbers in ascending order, so "early" precedes "late" with its 5
    // although it was inserted second. The NULL then reads as 0.
    EXPECT_EQ(e.actionRules[0].actionId, QStringLiteral("early"));
    EXPECT_EQ(e.actionRules[0].sortOrder, 0);
    EXPECT_EQ(e.actionRules[1].actionId, QStringLiteral("late"));
}
