/*
 * Compares what the metadata tables declare with the tables SQLite really has. A first pass over
 * the entities checks their tables and collects the column names, a second pass over the fields
 * looks those names up, and the formula fields gathered in between are exempt. Problems become
 * texts in the returned list, while an SQL failure is not caught here.
 */
#include "application/cloud/meta_consistency_check.h"

#include "data/sqlite/sqlite_connection.h"

#include <QHash>
#include <QSet>

namespace {

// For message texts only: quotes inside the text are not doubled, so the result is no SQL
// identifier.
QString metaCheckQuoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

bool MetaConsistencyCheck::tableExists(SqliteConnection& connection, const QString& name) {
    // The type filter leaves views out, and the name is compared case-sensitively.
    return !connection
                .query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? LIMIT 1;"), {name})
                .empty();
}

QStringList MetaConsistencyCheck::collectMetaConsistencyErrors(SqliteConnection& connection) {
    // Returns at once, because the queries below would fail without these two tables.
    if (!tableExists(connection, QStringLiteral("meta_entity"))) return {QStringLiteral("meta_entity is missing")};
    if (!tableExists(connection, QStringLiteral("meta_field"))) return {QStringLiteral("meta_field is missing")};

    QStringList errors;
    QHash<QString, QSet<QString>> columnsOf;
    for (const SqlRow& row : connection.query(QStringLiteral("SELECT entity_key, table_name FROM meta_entity;"))) {
        const SqlValue& entityValue = row.value(QStringLiteral("entity_key"));
        const SqlValue& tableValue = row.value(QStringLiteral("table_name"));
        if (entityValue.isNull() || tableValue.isNull()) continue;
        const QString entity = entityValue.toText();
        const QString table = tableValue.toText();
        if (table.isEmpty()) continue;
        if (!tableExists(connection, table)) {
            errors << QStringLiteral("Missing table ") + metaCheckQuoted(table) + QStringLiteral(" for entity ") +
                          metaCheckQuoted(entity);
            // The entity gets no entry in columnsOf, so its fields are not reported as missing
            // columns on top of the missing table.
            continue;
        }
        QSet<QString> columns;
        for (const SqlRow& column : connection.query(QStringLiteral("SELECT name FROM pragma_table_info(?);"), {table}))
            columns.insert(column.value(QStringLiteral("name")).toText());
        columnsOf.insert(entity, columns);
    }

    QSet<QString> formulaFields;
    // The formula table is optional; without it every field needs a real column.
    if (tableExists(connection, QStringLiteral("meta_formula"))) {
        for (const SqlRow& row :
             connection.query(QStringLiteral("SELECT entity_key, field_name FROM meta_formula;"))) {
            const SqlValue& entity = row.value(QStringLiteral("entity_key"));
            const SqlValue& field = row.value(QStringLiteral("field_name"));
            if (entity.isNull() || field.isNull() || field.toText().isEmpty()) continue;
            // Entity "order" with field "total" becomes "order::total", the same form the lookup
            // below builds.
            formulaFields.insert(entity.toText() + QStringLiteral("::") + field.toText());
        }
    }

    for (const SqlRow& row : connection.query(QStringLiteral("SELECT entity_key, name FROM meta_field;"))) {
        const SqlValue& entityValue = row.value(QStringLiteral("entity_key"));
        const SqlValue& nameValue = row.value(QStringLiteral("name"));
        if (entityValue.isNull() || nameValue.isNull()) continue;
        const QString entity = entityValue.toText();
        const QString name = nameValue.toText();
        if (name.isEmpty()) continue;
        const auto columns = columnsOf.constFind(entity);
        // Skips fields whose entity has no meta_entity row, was skipped above or lacks its table.
        if (columns == columnsOf.constEnd()) continue;
        if (formulaFields.contains(entity + QStringLiteral("::") + name)) continue;
        // The comparison is case-sensitive: a field "Total" over a column "total" counts as
        // missing.
        if (!columns->contains(name))
            errors << QStringLiteral("Missing column ") + metaCheckQuoted(name) + QStringLiteral(" for entity ") +
                          metaCheckQuoted(entity);
    }
    return errors;
}
