// BuilderRepo: entities and their tables.

#include "application/builder/builder_repo.h"

#include "application/builder/builder_repo_sql.h"
#include "core/errors/app_exception.h"
#include "data/db/db_executor.h"
#include "data/db/foreign_keys_off.h"
#include "data/repositories/meta_row_reader.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/table_roles.h"

namespace {

// The metadata rows of one entity, in the order they are cleared: each table
// with the column matched against the entity key.
struct OwnedRows {
    const char* table;
    const char* keyColumn;
};
constexpr OwnedRows kEntityMetaRows[] = {
    {"meta_field", "entity_key"},
    {"meta_lookup", "entity_key"},
    {"meta_relation", "entity_key"},
    {"meta_formula", "entity_key"},
    {"meta_join", "entity_key"},
    {"meta_action", "entity_key"},
    {"meta_form_action", "entity_key"},
    {"meta_form_layout_item", "entity_key"},
    {"meta_form_relation_item", "entity_key"},
    {"meta_field_action", "entity_key"},
    {"meta_autofill", "entity_key"},
    {"meta_crossfilter", "entity_key"},
};
// Rows of other entities that point to the entity: their lookups into it,
// their collections that show it, their auto-fills that read it and their
// cross filters over it. They go with the entity and stay when only its own
// metadata is reset.
constexpr OwnedRows kRowsPointingToEntity[] = {
    {"meta_lookup", "lookup_entity"},
    {"meta_relation", "child_entity"},
    {"meta_autofill", "lookup_entity"},
    {"meta_crossfilter", "b_entity"},
};

QString id(const char* name) { return quoteIdentifier(QString::fromLatin1(name)); }

// "first_name" -> "First name"; a name of underscores only stays as it is.
QString labelFromColumn(const QString& name) {
    QString label = QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (label.isEmpty()) return name;
    label[0] = label[0].toUpper();
    return label;
}

// The field type a declared column type reads as. DATETIME columns read as
// "date" and BOOLEAN ones as "text".
QString fieldTypeFromDeclared(const QString& declared) {
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT"))) return QStringLiteral("int");
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("DEC")))
        return QStringLiteral("real");
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME"))) return QStringLiteral("date");
    return QStringLiteral("text");
}

}  // namespace

void BuilderRepo::createEntity(const QString& entityKey, const QString& tableName, const QString& title,
                               bool templateSeedData) {
    change([&] {
        // A second entity on a table would share its rows, and deleting
        // either would drop the other's data; a system table is never a
        // user table. An existing table that no entity holds is taken over.
        if (ProgramTables::contains(tableName) ||
            !m_executor
                 .rawQuery(QStringLiteral("SELECT 1 FROM meta_entity WHERE COALESCE(table_name, entity_key) = ? "
                                          "COLLATE NOCASE LIMIT 1"),
                           {tableName})
                 .empty())
            throw StateError(m_messages->tableInUse(tableName));
        StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO meta_entity (entity_key, table_name, title, primary_key, key_field, "
                           "default_sort_field, default_sort_asc, template_seed_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {entityKey, tableName, title, "id", "id", "id", 1, templateSeedData});
        m_executor.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(tableName) +
                             QStringLiteral(" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT);"));
    });
}

void BuilderRepo::updateEntity(const QString& entityKey, const QString& tableName, const QString& title,
                               const QString& primaryKey, const QString& keyField,
                               const std::optional<QString>& searchFields, bool templateSeedData) {
    change([&] {
        StoredTextBound::update(m_executor,
            QStringLiteral("UPDATE meta_entity SET table_name = ?, title = ?, primary_key = ?, key_field = ?, "
                           "search_fields = ?, template_seed_data = ? WHERE entity_key = ?"),
            {tableName, title, primaryKey, keyField, searchFields, templateSeedData, entityKey});
    });
}

void BuilderRepo::deleteEntity(const QString& entityKey) {
    // A NULL table name means a table named after the key, as the registry
    // reads it; that table must go too, or a new entity of the key takes
    // over its rows.
    const SqlRows rows = StoredTextBound::read(
        m_executor, QStringLiteral("meta_entity"),
        QStringLiteral("SELECT table_name FROM meta_entity WHERE entity_key = ? LIMIT 1"), {entityKey});
    const QString tableName = rows.empty() ? QString() : MetaRowReader::text(rows.front().at(0)).value_or(entityKey);

    // Dropping the table must not trip foreign keys of other tables. The
    // pragma has no effect inside a transaction, so it goes first.
    const ForeignKeysOff foreignKeysOff(m_executor);
    change([&] {
        deleteEntityMetaRows(entityKey);
        deleteEntityViewPresets(entityKey);
        deleteEntityCalendarsAndResourceRules(entityKey);
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_entity WHERE entity_key = ?"), {entityKey});
        if (!tableName.isEmpty())
            m_executor.rawUpdate(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(tableName) +
                                 QLatin1Char(';'));
    });
}

void BuilderRepo::cleanupEntityMeta(const QString& entityKey) {
    const SqlRows rows = StoredTextBound::read(
        m_executor, QStringLiteral("meta_entity"),
        QStringLiteral("SELECT table_name, primary_key FROM meta_entity WHERE entity_key = ? LIMIT 1"), {entityKey});
    if (rows.empty()) return;
    const SqlRow& row = rows.front();
    const QString tableName = MetaRowReader::text(row.value(QStringLiteral("table_name"))).value_or(entityKey);
    const QString primaryKey =
        MetaRowReader::text(row.value(QStringLiteral("primary_key"))).value_or(QStringLiteral("id"));
    change([&] {
        deleteOwnMetaRows(entityKey);
        deleteEntityViewPresets(entityKey, EntityRows::OwnOnly);
        insertFieldsFromTable(entityKey, tableName, primaryKey);
    });
}

void BuilderRepo::deleteOwnMetaRows(const QString& entityKey) {
    for (const OwnedRows& owned : kEntityMetaRows)
        m_executor.rawDelete(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(id(owned.table), id(owned.keyColumn)),
                             {entityKey});
}

void BuilderRepo::deleteEntityMetaRows(const QString& entityKey) {
    deleteOwnMetaRows(entityKey);
    for (const OwnedRows& pointing : kRowsPointingToEntity)
        m_executor.rawDelete(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(id(pointing.table), id(pointing.keyColumn)), {entityKey});
    // Older files may lack the edit rules table. A rule left behind would
    // lock a table created again under the same key.
    if (BuilderRepoSql::tableExists(m_executor, QStringLiteral("meta_rule")))
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_rule WHERE entity_key = ?"), {entityKey});
}

void BuilderRepo::deleteEntityViewPresets(const QString& entityKey, EntityRows rows) {
    // The entity's own presets and those of the collection grids it shows:
    // scope keys "rel|<key>|...". With the entity gone, also those of other
    // entities' collection grids it takes part in: scope keys
    // "rel|parent|child|..." holding the key as a whole part. instr, not
    // LIKE, so that "_" and "%" in a key match only themselves.
    QStringList tables;
    for (const QString& table : TableRoles::tables(TableRoles::EntityViews))
        if (!TableRoles::is(table, TableRoles::NotInEveryFile) || BuilderRepoSql::tableExists(m_executor, table))
            tables << table;
    const QString part = QLatin1Char('|') + entityKey + QLatin1Char('|');
    const QString scoped = rows == EntityRows::OwnOnly ? QStringLiteral("instr(substr(entity_key, 4), ?) = 1")
                                                       : QStringLiteral("instr(substr(entity_key, 4), ?) > 0");
    for (const QString& table : tables)
        m_executor.rawDelete(
            QStringLiteral("DELETE FROM %1 WHERE entity_key = ? OR (substr(entity_key, 1, 4) = 'rel|' AND %2)")
                .arg(quoteIdentifier(table), scoped),
            {entityKey, part});
}

void BuilderRepo::deleteEntityCalendarsAndResourceRules(const QString& entityKey) {
    const auto exists = [this](const char* table) {
        return BuilderRepoSql::tableExists(m_executor, QString::fromLatin1(table));
    };
    if (exists("calendar_source"))
        m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_source WHERE entity_key = ?"), {entityKey});
    if (exists("calendar_resource"))
        m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_resource WHERE resource_entity_key = ?"),
                             {entityKey});
    const bool hasRules = exists("resource_rule");
    if (hasRules && exists("resource_rule_item"))
        m_executor.rawDelete(QStringLiteral("DELETE FROM resource_rule_item WHERE rule_id IN (SELECT id FROM "
                                            "resource_rule WHERE entity_key = ?) OR resource_entity_key = ?"),
                             {entityKey, entityKey});
    if (hasRules) m_executor.rawDelete(QStringLiteral("DELETE FROM resource_rule WHERE entity_key = ?"), {entityKey});
}

void BuilderRepo::insertFieldsFromTable(const QString& entityKey, const QString& tableName, const QString& primaryKey) {
    const std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(tableName);
    // The sort order is the column's place among those PRAGMA table_info
    // lists (generated columns left out).
    qint64 position = -1;
    for (const TableColumn& column : schema->columns()) {
        if (column.visibility != TableColumn::Visibility::Ordinary) continue;
        ++position;
        const QString& name = column.name;
        if (name == primaryKey) continue;
        StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO meta_field (entity_key, name, label, type, is_nullable, is_readonly, "
                           "is_hidden, width, action_width, display_format, ui_rows, default_value, default_expr, "
                           "sort_order) VALUES (?, ?, ?, ?, ?, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, ?)"),
            {entityKey, name, labelFromColumn(name), fieldTypeFromDeclared(column.declaredType), !column.notNull,
             position});
    }
}
