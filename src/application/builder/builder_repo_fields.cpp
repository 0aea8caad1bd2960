// BuilderRepo: fields and their columns.

#include "application/builder/builder_repo.h"

#include "application/builder/builder_repo_sql.h"
#include "application/meta/meta_reference_maintenance_service.h"
#include "core/errors/app_exception.h"
#include "data/db/db_executor.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

namespace {

// The declared type of a new column for a stored field type name.
QString columnTypeFor(const QString& type) {
    // Case and outer spaces do not count, so " Int " and "INT" both reach the INTEGER branch.
    const QString t = type.trimmed().toLower();
    // SQLite has no boolean storage class, so flags share INTEGER with whole numbers and are kept
    // as 0 and 1.
    if (t == QLatin1String("int") || t == QLatin1String("bool") || t == QLatin1String("boolean"))
        return QStringLiteral("INTEGER");
    if (t == QLatin1String("real")) return QStringLiteral("REAL");
    // SQLite gives DATE and DATETIME columns numeric affinity, yet a text such as "2024-05-01" is
    // not a well-formed number and stays text.
    if (t == QLatin1String("date")) return QStringLiteral("DATE");
    if (t == QLatin1String("datetime")) return QStringLiteral("DATETIME");
    // Also the fallback: an empty or unknown type name ends here and gets a TEXT column instead of
    // an error.
    return QStringLiteral("TEXT");
}

}  // namespace

void BuilderRepo::createField(const QString& entityKey, const QString& tableName, const QString& name,
                              const QString& label, const QString& type, qint64 sortOrder, bool isHidden,
                              bool isReadonly, const BuilderNewFieldOptions& options) {
    // Checked ahead of the change, so a refused name leaves neither a metadata row nor a column
    // behind.
    requireValidFieldName(name);
    change([&] {
        // A new field starts nullable (the literal 1) and without an action width. The flags are
        // bound as isReadonly, then isHidden, to follow the column list, while the parameters come
        // the other way round. Default values live only in this row: the ADD COLUMN below has no
        // DEFAULT clause, so existing table rows read NULL.
        StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO meta_field (entity_key, name, label, type, is_nullable, is_readonly, "
                           "is_hidden, width, action_width, display_format, ui_rows, default_value, default_expr, "
                           "sort_order) VALUES (?, ?, ?, ?, 1, ?, ?, ?, NULL, ?, ?, ?, ?, ?)"),
            {entityKey, name, label, type, isReadonly, isHidden, options.width, options.displayFormat, options.uiRows,
             options.defaultValue, options.defaultExpr, sortOrder});
        // A column of that exact name is reused with its data (a field
        // deleted earlier leaves its column behind).
        if (options.createColumn && !BuilderRepoSql::columnNames(m_executor, tableName).contains(name))
            m_executor.rawUpdate(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                                     .arg(quoteIdentifier(tableName), quoteIdentifier(name), columnTypeFor(type)));
    });
}

// Overwrites every editable attribute, so the caller passes the complete definition; an optional
// left empty does not keep the stored value. Only metadata changes: a new type leaves the declared
// type of the existing column as it was.
void BuilderRepo::updateFieldDefinition(const BuilderFieldDefinition& d, qint64 fieldId, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor,
            QStringLiteral("UPDATE meta_field SET label = ?, type = ?, is_nullable = ?, is_readonly = ?, "
                           "is_hidden = ?, width = ?, action_width = ?, display_format = ?, ui_rows = ?, "
                           "default_value = ?, default_expr = ?, sort_order = ? WHERE id = ?"),
            {d.label, d.type, d.isNullable, d.isReadonly, d.isHidden, d.width, d.actionWidth, d.displayFormat, d.uiRows,
             d.defaultValue, d.defaultExpr, sortOrder, fieldId});
    });
}

void BuilderRepo::renameField(const QString& entityKey, const QString& tableName, qint64 fieldId,
                              const QString& oldName, const QString& newName) {
    // An exact comparison: "qty" to "Qty" is still a rename and goes on.
    if (newName == oldName) return;
    requireValidFieldName(newName);
    // Leaving out the field's own id lets a rename that changes only case pass, where the field
    // would otherwise clash with itself. Only metadata is searched here; leftover columns are
    // looked for further down.
    if (!m_executor
             .rawQuery(
                 // SQLite tells column names apart without regard to case.
                 QStringLiteral("SELECT id FROM meta_field WHERE entity_key = ? AND name = ? COLLATE NOCASE AND "
                                "id <> ? LIMIT 1"),
                 {entityKey, newName, fieldId})
             .empty())
        throw StateError(m_messages->fieldAlreadyExists(newName));
    change([&] {
        // A computed field has no column, and a column renamed before is kept.
        // A column of the new name beside the field's own is what a deleted
        // field left behind: taking its name would show its old values.
        const QStringList columns = BuilderRepoSql::columnNames(m_executor, tableName);
        // With columns id, qty and Amount, renaming "qty" to "amount" gives true, because "Amount"
        // is the same name to SQLite. Renaming "qty" to "Qty" gives false, since the match found
        // would be the field's own column.
        const bool newTaken =
            newName.compare(oldName, Qt::CaseInsensitive) != 0 && columns.contains(newName, Qt::CaseInsensitive);
        if (columns.contains(oldName) && newTaken) throw StateError(m_messages->leftoverColumnBlocksRename(newName));
        // When the old column is absent, this step and the throw above are both skipped, and only
        // the metadata gets the new name.
        if (columns.contains(oldName) && !newTaken)
            m_executor.rawUpdate(
                QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3;")
                    .arg(quoteIdentifier(tableName), quoteIdentifier(oldName), quoteIdentifier(newName)));
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_field SET name = ? WHERE id = ?"), {newName, fieldId});
        // Other metadata refers to fields by name and not by id, so it has to be rewritten from
        // the old name to the new one along with the row.
        MetaReferenceMaintenanceService(m_executor).renameFieldReferences(entityKey, oldName, newName);
    });
}

// The column and its values stay in the table. That is why createField may find a column already
// there and why renameField checks for leftovers.
void BuilderRepo::deleteField(const QString& entityKey, const QString& fieldName, qint64 fieldId) {
    change([&] {
        // References go first, while the field's own rows still exist.
        MetaReferenceMaintenanceService(m_executor).deleteFieldReferences(entityKey, fieldName);
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_field WHERE id = ?"), {fieldId});
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_lookup WHERE entity_key = ? AND field_name = ?"),
                             {entityKey, fieldName});
        // A relation row belongs to the parent entity, so the rows that use this field as their
        // foreign key are found through child_entity, not entity_key.
        m_executor.rawDelete(
            QStringLiteral("DELETE FROM meta_relation WHERE child_entity = ? AND foreign_key_in_child = ?"),
            {entityKey, fieldName});
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_formula WHERE entity_key = ? AND field_name = ?"),
                             {entityKey, fieldName});
    });
}

void BuilderRepo::updateFieldSortOrder(qint64 fieldId, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_field SET sort_order = ? WHERE id = ?"), {sortOrder, fieldId});
    });
}
