/*
 * Creates and extends the meta_ tables that describe entities, and reads them into a registry. The
 * tables are declared once as data, and both the CREATE TABLE texts and the columns added to older
 * files come from those declarations. loadRegistry brings the schema up to date, reads the tables
 * whole, groups their rows by entity key and then lets each entity take its groups, so no query
 * runs per entity. The key and value pairs of app_meta stand apart: their writers create the
 * table, and their reader copes with its absence.
 */
#include "data/repositories/meta_repo.h"

#include "data/db/db_executor.h"
#include "data/repositories/meta_row_reader.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_write_targets.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <initializer_list>
#include <vector>

namespace {

// The declaration goes into the SQL as written. A column marked `added` must be one that SQLite
// can add to a filled table: no PRIMARY KEY or UNIQUE, and NOT NULL only with a non-null default,
// as lookup_enable_search has.
struct Column {
    const char* name;
    const char* declaration;
    // Missing from files of older versions; added by ensureSchema.
    bool added = false;
};

// The order of the columns counts: a new table gets them in this order, and addMissingColumns
// follows it unless given another.
struct Table {
    const char* name;
    std::vector<Column> columns;
};

// Every table but meta_entity starts with these two columns.
const std::vector<Column> kOwned{{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"entity_key", "TEXT NOT NULL"}};

// Copies kOwned, which must stay defined above the tables that call this: constants of one source
// file are initialised from top to bottom.
std::vector<Column> owned(std::initializer_list<Column> columns) {
    std::vector<Column> out = kOwned;
    out.insert(out.end(), columns);
    return out;
}

// The entity key is itself the primary key, so an entity has one row at most. SQLite still lets a
// TEXT primary key be NULL, and loadRegistry skips such a row.
const Table kEntity{"meta_entity",
                    {{"entity_key", "TEXT PRIMARY KEY"},
                     {"table_name", "TEXT NOT NULL"},
                     {"title", "TEXT NOT NULL"},
                     {"primary_key", "TEXT NOT NULL"},
                     {"key_field", "TEXT NOT NULL"},
                     {"sidebar_order", "INTEGER DEFAULT 0", true},
                     {"sidebar_hidden", "INTEGER DEFAULT 0", true},
                     {"template_seed_data", "INTEGER DEFAULT 0", true},
                     {"default_sort_field", "TEXT"},
                     {"default_sort_asc", "INTEGER DEFAULT 1"},
                     {"search_fields", "TEXT"},
                     {"auto_now_on_create", "TEXT"},
                     {"auto_now_on_update", "TEXT"}}};

// That a field name occurs once per entity is not declared here; the index made in ensureSchema
// enforces it.
const Table kField{"meta_field", owned({{"name", "TEXT NOT NULL"},
                                        {"label", "TEXT NOT NULL"},
                                        {"type", "TEXT NOT NULL"},
                                        {"is_nullable", "INTEGER NOT NULL DEFAULT 1"},
                                        {"is_readonly", "INTEGER NOT NULL DEFAULT 0"},
                                        {"is_hidden", "INTEGER NOT NULL DEFAULT 0"},
                                        {"width", "REAL"},
                                        {"action_width", "REAL"},
                                        {"display_format", "TEXT", true},
                                        {"ui_rows", "INTEGER", true},
                                        {"default_value", "TEXT", true},
                                        {"default_expr", "TEXT", true},
                                        {"sort_order", "INTEGER NOT NULL DEFAULT 0"}})};

const Table kLookup{"meta_lookup", owned({{"field_name", "TEXT NOT NULL"},
                                          {"lookup_entity", "TEXT NOT NULL"},
                                          {"label_field", "TEXT NOT NULL"},
                                          {"base_filter", "TEXT"},
                                          {"lookup_enable_search", "INTEGER NOT NULL DEFAULT 0", true}})};

const Table kRelation{"meta_relation", owned({{"name", "TEXT NOT NULL"},
                                              {"child_entity", "TEXT NOT NULL"},
                                              {"foreign_key_in_child", "TEXT NOT NULL"},
                                              {"fixed_preset", "TEXT NOT NULL"},
                                              {"display_fields", "TEXT", true},
                                              {"extra_filter", "TEXT"},
                                              {"parent_field", "TEXT"},
                                              {"via_entity", "TEXT"},
                                              {"via_parent_field", "TEXT"},
                                              {"via_child_field", "TEXT"},
                                              {"sort_order", "INTEGER DEFAULT 0", true},
                                              {"allow_add", "INTEGER DEFAULT 1"},
                                              {"add_action_id", "TEXT"}})};

// No column here is marked `added`, so ensureSchema creates the table and looks for no missing
// columns.
const Table kAutoFill{"meta_autofill", owned({{"target_field", "TEXT NOT NULL"},
                                              {"trigger_field", "TEXT NOT NULL"},
                                              {"kind", "TEXT NOT NULL"},
                                              {"only_if_empty", "INTEGER DEFAULT 1"},
                                              {"lookup_entity", "TEXT"},
                                              {"lookup_field", "TEXT"},
                                              {"source_field", "TEXT"}})};

const Table kCrossFilter{"meta_crossfilter", owned({{"field_a", "TEXT NOT NULL"},
                                                    {"field_b", "TEXT NOT NULL"},
                                                    {"b_entity", "TEXT NOT NULL"},
                                                    {"b_pk_field", "TEXT NOT NULL"},
                                                    {"a_field_in_b", "TEXT NOT NULL"},
                                                    {"group_op", "TEXT", true}})};

const Table kFormAction{"meta_form_action", owned({{"action_id", "TEXT NOT NULL"},
                                                   {"label", "TEXT NOT NULL"},
                                                   {"sort_order", "INTEGER DEFAULT 0"},
                                                   {"is_hidden", "INTEGER DEFAULT 0", true},
                                                   {"form_width", "REAL", true}})};

const Table kLayoutItem{"meta_form_layout_item", owned({{"kind", "TEXT NOT NULL"},
                                                        {"label", "TEXT"},
                                                        {"sort_order", "INTEGER DEFAULT 0", true},
                                                        {"is_hidden", "INTEGER DEFAULT 0", true}})};

const Table kRelationItem{"meta_form_relation_item", owned({{"relation_id", "INTEGER NOT NULL"},
                                                            {"sort_order", "INTEGER DEFAULT 0", true},
                                                            {"is_hidden", "INTEGER DEFAULT 0", true}})};

const Table kFieldAction{"meta_field_action", owned({{"field_name", "TEXT NOT NULL"},
                                                     {"action_id", "TEXT NOT NULL"},
                                                     {"label", "TEXT NOT NULL"},
                                                     {"sort_order", "INTEGER DEFAULT 0"}})};

const Table kFormula{"meta_formula", owned({{"field_name", "TEXT NOT NULL"},
                                            {"select_expr", "TEXT NOT NULL"},
                                            {"filter_expr", "TEXT"},
                                            {"join_key", "TEXT"}})};

const Table kJoin{"meta_join", owned({{"join_key", "TEXT NOT NULL"}, {"join_sql", "TEXT NOT NULL"}})};

const Table kAction{"meta_action", owned({{"action_id", "TEXT NOT NULL"},
                                          {"event", "TEXT NOT NULL"},
                                          {"field_name", "TEXT"},
                                          {"actions_json", "TEXT NOT NULL"},
                                          {"sort_order", "INTEGER DEFAULT 0"}})};

// loadRegistry makes sure this table exists but does not read its rows into the registry.
const Table kRule{"meta_rule", owned({{"scope", "TEXT NOT NULL"},
                                      {"field_name", "TEXT"},
                                      {"excluded_fields", "TEXT", true},
                                      {"when_expr", "TEXT NOT NULL"},
                                      {"message", "TEXT"},
                                      {"enabled", "INTEGER DEFAULT 1"},
                                      {"sort_order", "INTEGER DEFAULT 0"}})};

// Quoting makes a name that is also an SQL keyword, such as key, read as an identifier.
QString q(const char* identifier) { return quoteIdentifier(QString::fromLatin1(identifier)); }

// IF NOT EXISTS leaves a table that is already there as it is, even when it lacks columns declared
// here; addMissingColumns closes that gap.
QString createTableSql(const Table& table) {
    QStringList columns;
    for (const Column& c : table.columns) columns << q(c.name) + QLatin1Char(' ') + QLatin1String(c.declaration);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  %2\n);\n")
        .arg(q(table.name), columns.join(QStringLiteral(",\n  ")));
}

// The pair is unique, not each column: two entities may both have a field "name", one entity may
// not have it twice. Creating the index fails when the rows already break this.
QString createUniqueIndexSql(const char* index, const char* table, const char* first, const char* second) {
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2(%3, %4);")
        .arg(q(index), q(table), q(first), q(second));
}

void createTables(DbExecutor& db, std::initializer_list<const Table*> tables) {
    for (const Table* t : tables) db.rawUpdate(createTableSql(*t));
}

// Adds the columns that older files lack, each only when the table does not
// list it yet: in `order` when given (names of added columns), else in the
// table's column order.
void addMissingColumns(DbExecutor& db, const Table& table, std::initializer_list<const char*> order = {}) {
    // The table must exist by now, so each call comes after createTables for the same table.
    const std::shared_ptr<const TableSchema> schema = db.schemaOf(QLatin1String(table.name));
    const QSet<QString> present(schema->ordinaryColumnNames().cbegin(), schema->ordinaryColumnNames().cend());
    std::vector<const Column*> added;
    for (const Column& c : table.columns)
        if (c.added) added.push_back(&c);
    // A given order replaces the list instead of sorting it: an added column that `order` leaves
    // out is not added, and a name not marked `added` is passed over.
    if (order.size() > 0) {
        added.clear();
        for (const char* name : order)
            for (const Column& c : table.columns)
                if (c.added && qstrcmp(c.name, name) == 0) added.push_back(&c);
    }
    for (const Column* c : added) {
        // SQLite's ADD COLUMN knows no IF NOT EXISTS and fails on a column that is there, so this
        // test is what lets ensureSchema run at every load. Rows already stored read the declared
        // default, or NULL without one.
        if (present.contains(QLatin1String(c->name))) continue;
        db.rawUpdate(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                         .arg(q(table.name), q(c->name), QLatin1String(c->declaration)));
    }
}

// The rows of a whole table, kept as the query gives them (values are made
// only when read, see MetaRow), each text within its column's bound.
SqlTable selectAll(DbExecutor& db, const Table& table, std::initializer_list<const char*> orderBy) {
    // Callers name entity_key first, so that groupByEntity meets each entity's rows together, and
    // end with the id where the table has one, so that rows of equal sort_order keep a fixed
    // order.
    QStringList order;
    for (const char* column : orderBy) order << q(column);
    return StoredTextBound::readTable(
        db, QLatin1String(table.name),
        QStringLiteral("SELECT * FROM %1 ORDER BY %2;").arg(q(table.name), order.join(QStringLiteral(", "))));
}

constexpr const char* kEntityKey = "entity_key";

// The entity key of each row as UTF-8, or none when NULL: a view of the
// stored bytes of a text; keys of other types (a number stored in the
// column) by their text form, kept in `owned`.
std::vector<std::optional<QByteArrayView>> entityKeys(const SqlTable& rows, const MetaRow::Columns& columns,
                                                      std::deque<QByteArray>& owned) {
    // The views borrow from `rows` and `owned`, so both must outlive the result.
    std::vector<std::optional<QByteArrayView>> keys;
    keys.reserve(static_cast<size_t>(rows.size()));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const MetaRow row(rows, columns, r);
        switch (row.type(kEntityKey)) {
        case SqlValue::Type::Null: keys.emplace_back(); break;
        case SqlValue::Type::Text: keys.emplace_back(row.bytes(kEntityKey)); break;
        // A deque does not move its elements when it grows at the end, so views of keys stored
        // earlier stay valid.
        default: keys.emplace_back(owned.emplace_back(row.text(kEntityKey)->toUtf8())); break;
        }
    }
    return keys;
}

// Reads each row with `read` and files the records under the row's entity
// key, keeping row order; rows without an entity key or that `read` leaves
// out are skipped. The rows come sorted by entity key, so each entity's rows
// form one run and its list is sized once.
template <typename Record>
QHash<QString, QList<Record>> groupByEntity(const SqlTable& rows, std::optional<Record> (*read)(const MetaRow&)) {
    const MetaRow::Columns columns(rows);
    std::deque<QByteArray> owned;
    // Comparing the stored bytes finds the runs without making a QString per row; one is made per
    // run, for the hash.
    const std::vector<std::optional<QByteArrayView>> keys = entityKeys(rows, columns, owned);
    const auto size = static_cast<size_t>(rows.size());
    QHash<QString, QList<Record>> out;
    for (size_t begin = 0, end = 0; begin < size; begin = end) {
        // For the keys a, a, b the first run is rows 0 to 1 and the next starts at row 2. Two
        // missing keys compare equal, so rows without a key form a run as well and are skipped in
        // one step.
        for (end = begin + 1; end < size && keys[end] == keys[begin];) ++end;
        if (!keys[begin]) continue;
        // This makes the entity's entry even when `read` then leaves out all of its rows; its list
        // is empty in that case.
        QList<Record>& list = out[QString::fromUtf8(*keys[begin])];
        // Adding the present size keeps the reservation right should a key return in a later run.
        list.reserve(list.size() + static_cast<qsizetype>(end - begin));
        for (size_t i = begin; i < end; ++i)
            if (auto record = read(MetaRow(rows, columns, static_cast<qsizetype>(i)))) list.append(std::move(*record));
    }
    return out;
}

// Files name/record pairs under the entity key as a map; a later row of the
// same name replaces an earlier one.
template <typename Record>
QHash<QString, QMap<QString, Record>> mapByEntity(const SqlTable& rows,
                                                  std::optional<std::pair<QString, Record>> (*read)(const MetaRow&)) {
    QHash<QString, QMap<QString, Record>> out;
    for (const auto& [key, pairs] : groupByEntity(rows, read).asKeyValueRange()) {
        QMap<QString, Record>& map = out[key];
        for (const auto& [name, record] : pairs) map.insert(name, record);
    }
    return out;
}

// The fields, led by a generated primary key field when none bears its name.
QList<FieldMeta> withPrimaryKeyField(QList<FieldMeta> fields, const QString& primaryKey) {
    for (const FieldMeta& f : std::as_const(fields))
        if (f.name == primaryKey) return fields;
    // The generated field has to come first: for the fields name and city and the primary key id,
    // the result is id, name, city. `fields` is this function's own copy, so its records can be
    // moved out.
    QList<FieldMeta> out;
    out.reserve(fields.size() + 1);
    // The reference is used up before the next append.
    FieldMeta& key = out.emplaceBack();
    key.name = primaryKey;
    key.label = QStringLiteral("ID");
    key.type = FieldType::Int;
    key.isNullable = false;
    key.isReadonly = true;
    key.isHidden = true;
    for (FieldMeta& f : fields) out.append(std::move(f));
    return out;
}

}  // namespace

// Can be repeated on any file: in a new one CREATE TABLE gives all columns and nothing is left to
// add, in an older one only what is lacking is made. Each table is created before its columns are
// checked, and each index comes after the table it covers. A new `added` column in a table without
// an addMissingColumns call needs that call here too.
void MetaRepo::ensureSchema() {
    DbExecutor& db = m_executor;
    createTables(db, {&kEntity});
    addMissingColumns(db, kEntity);
    createTables(db, {&kField});
    addMissingColumns(db, kField);
    db.rawUpdate(createUniqueIndexSql("idx_meta_field_entity_name", "meta_field", "entity_key", "name"));
    createTables(db, {&kLookup});
    addMissingColumns(db, kLookup);
    createTables(db, {&kRelation});
    // The given order adds sort_order before display_fields, the reverse of their order in the
    // table.
    addMissingColumns(db, kRelation, {"sort_order", "display_fields"});
    createTables(db, {&kAutoFill, &kCrossFilter});
    addMissingColumns(db, kCrossFilter);
    createTables(db, {&kFormAction, &kLayoutItem, &kRelationItem});
    addMissingColumns(db, kLayoutItem);
    addMissingColumns(db, kRelationItem);
    addMissingColumns(db, kFormAction);
    createTables(db, {&kFieldAction, &kFormula, &kJoin});
    db.rawUpdate(createTableSql(kAction));
    ensureRuleTable();
    db.rawUpdate(createUniqueIndexSql("idx_meta_action_entity_id", "meta_action", "entity_key", "action_id"));
}

void MetaRepo::ensureRuleTable() {
    m_executor.rawUpdate(createTableSql(kRule));
    addMissingColumns(m_executor, kRule);
}

// The schema step must come first: the queries below name tables that a new file lacks, and sort
// by columns such as meta_relation's sort_order that an older file may only get there.
MetaRegistry MetaRepo::loadRegistry() {
    ensureSchema();
    DbExecutor& db = m_executor;
    const SqlTable entityRows = selectAll(db, kEntity, {"entity_key"});
    // Without entity rows the other tables are not read.
    if (entityRows.empty()) return {};

    using R = MetaRowReader;
    auto fields = groupByEntity(selectAll(db, kField, {"entity_key", "sort_order", "id"}), R::field);
    auto lookups = groupByEntity(selectAll(db, kLookup, {"entity_key", "id"}), R::lookup);
    auto relations = groupByEntity(selectAll(db, kRelation, {"entity_key", "sort_order", "id"}), R::relation);
    auto autoFills = groupByEntity(selectAll(db, kAutoFill, {"entity_key", "id"}), R::autoFill);
    auto crossFilters = groupByEntity(selectAll(db, kCrossFilter, {"entity_key", "id"}), R::crossFilter);
    auto formActions = groupByEntity(selectAll(db, kFormAction, {"entity_key", "sort_order", "id"}), R::formAction);
    auto layoutItems = groupByEntity(selectAll(db, kLayoutItem, {"entity_key", "sort_order", "id"}), R::layoutItem);
    auto relationItems =
        groupByEntity(selectAll(db, kRelationItem, {"entity_key", "sort_order", "id"}), R::relationItem);
    // Sorting by field before sort_order puts each field's buttons together and in their order,
    // which the regrouping below keeps.
    auto fieldActions =
        groupByEntity(selectAll(db, kFieldAction, {"entity_key", "field_name", "sort_order", "id"}), R::fieldAction);
    // The order by id decides which duplicate wins: of two formulas of one entity with the same
    // name and the ids 3 and 8, the one with id 8 stays.
    auto formulas = mapByEntity(selectAll(db, kFormula, {"entity_key", "id"}), R::formula);
    auto joins = mapByEntity(selectAll(db, kJoin, {"entity_key", "id"}), R::join);
    auto actionRules = groupByEntity(selectAll(db, kAction, {"entity_key", "sort_order", "id"}), R::actionRule);

    MetaRegistry registry;
    const MetaRow::Columns columns(entityRows);
    for (qsizetype r = 0; r < entityRows.size(); ++r) {
        const MetaRow row(entityRows, columns, r);
        const QString key = row.text(kEntityKey).value_or(QString());
        if (key.isEmpty()) continue;
        EntityMeta e;
        e.entityKey = key;
        // Each fallback may use a value set before it, so the order matters. A row that gives only
        // the entity key "orders" gets the primary key and key field "id", and "orders" as table
        // name and title. An empty text is a value and is kept; only a missing one falls back.
        e.primaryKey = row.text("primary_key").value_or(QStringLiteral("id"));
        e.keyField = row.text("key_field").value_or(e.primaryKey);
        e.tableName = row.text("table_name").value_or(key);
        e.title = row.text("title").value_or(key);
        e.sidebarOrder = row.integer("sidebar_order").value_or(0);
        e.sidebarHidden = row.boolean("sidebar_hidden", false);

        // take() moves the records out of the hash, and gives an empty list when the entity has
        // none. Nothing is lost by this, since the primary key of meta_entity rules out a second
        // row with the same key.
        e.fields = withPrimaryKeyField(fields.take(key), e.primaryKey);
        QHash<QString, QList<FieldAction>> buttonsByField;
        for (auto& [fieldName, button] : fieldActions.take(key)) buttonsByField[fieldName].append(std::move(button));
        // Runs after the primary key field is in place, so a generated one can get buttons too.
        // Buttons for a field name the entity lacks are dropped.
        if (!buttonsByField.isEmpty())
            for (FieldMeta& f : e.fields) f.fieldActions = buttonsByField.value(f.name);

        e.lookups = lookups.take(key);
        e.relations = relations.take(key);
        e.autoFills = autoFills.take(key);
        e.crossFilters = crossFilters.take(key);
        e.formActions = formActions.take(key);
        e.formLayoutItems = layoutItems.take(key);
        e.formRelationItems = relationItems.take(key);
        e.defaultSort =
            SortSpec{row.text("default_sort_field").value_or(e.keyField), row.boolean("default_sort_asc", true)};
        e.searchFields = MetaRowReader::decodeList(row.value("search_fields"));
        e.autoNowOnCreate = MetaRowReader::decodeList(row.value("auto_now_on_create"));
        e.autoNowOnUpdate = MetaRowReader::decodeList(row.value("auto_now_on_update"));
        e.formulas = formulas.take(key);
        e.joins = joins.take(key);
        e.actionRules = actionRules.take(key);
        registry.insert(key, std::move(e));
    }
    // Takes the whole registry, so it waits until the last entity is in.
    StoredWriteTargets::decide(db, registry);
    return registry;
}

// The primary key is more than a lookup aid: ON CONFLICT in both setters needs a unique constraint
// on this column, and SQLite rejects the statement without one.
void MetaRepo::ensureAppMeta() {
    m_executor.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  %2 TEXT PRIMARY KEY,\n  %3 TEXT\n);\n")
                             .arg(q("app_meta"), q("key"), q("value")));
}

// Reads at once and looks into the failure only when there is one, so the usual call costs a
// single statement and does not create the table.
std::optional<QString> MetaRepo::getAppMeta(const QString& key) {
    SqlRows rows;
    try {
        rows = m_executor.rawQuery(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1").arg(q("value"), q("app_meta"), q("key")), {key});
    } catch (const SqliteException&) {
        // A file no writer has touched has no app_meta yet: no key is set.
        const SqlRows table = m_executor.rawQuery(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name = ? LIMIT 1"), {QStringLiteral("app_meta")});
        if (table.empty()) return std::nullopt;
        // The table exists, so the read failed for another reason, and the first exception goes on
        // to the caller.
        throw;
    }
    if (rows.empty()) return std::nullopt;
    return MetaRowReader::text(rows.front().at(0));
}

// `excluded` is the row that could not be inserted, so a key that is present takes the new value:
// after "1" and then "2" for one key, "2" is stored.
void MetaRepo::setAppMeta(const QString& key, const QString& value) {
    ensureAppMeta();
    m_executor.rawUpdate(
        QStringLiteral("INSERT INTO %1(%2, %3) VALUES(?, ?) ON CONFLICT(%2) DO UPDATE SET %3 = excluded.%3")
            .arg(q("app_meta"), q("key"), q("value")),
        {key, value});
}

// Test and insert are one statement, so no other writer can set the key in between. A present key
// keeps its value, even an empty or NULL one, and the call does not report which case it was.
void MetaRepo::setAppMetaIfAbsent(const QString& key, const QString& value) {
    ensureAppMeta();
    m_executor.rawUpdate(QStringLiteral("INSERT INTO %1(%2, %3) VALUES(?, ?) ON CONFLICT(%2) DO NOTHING")
                             .arg(q("app_meta"), q("key"), q("value")),
                         {key, value});
}
