/*
 * Decides for each entity whether stored SQL may write its records and leaves the answer as text
 * in the registry, where an empty text means no refusal. decide first counts how many entities
 * name each table, then has refusalOf test each entity against that count and the table's schema.
 * The first test that fails supplies the reason.
 */
#include "data/repositories/stored_write_targets.h"

#include "data/db/db_executor.h"
#include "data/sqlite/row_change_capture.h"

#include <QHash>

namespace {

QString tableKey(const QString& table) { return RowChangeCapture::tableKey(table.trimmed()); }

}  // namespace

QString StoredWriteTargets::refusalOf(DbExecutor& db, const EntityMeta& entity, int claims) {
    const QString prefix = QStringLiteral("Stored SQL may not write records of %1: ").arg(entity.entityKey);
    if (claims > 1)
        return prefix + QStringLiteral("its table %1 is the table of another entity as well").arg(entity.tableName);
    if (entity.primaryKey.trimmed().isEmpty()) return prefix + QStringLiteral("its key column has no name");
    std::shared_ptr<const TableSchema> schema;
    try {
        schema = db.schemaOf(entity.tableName);
    } catch (const std::exception&) {
        return prefix + QStringLiteral("its table %1 cannot be read").arg(entity.tableName);
    }
    if (!schema->exists()) return {};
    if (schema->kind() == QLatin1String("view"))
        return prefix + QStringLiteral("%1 is a view, not a table").arg(entity.tableName);
    if (schema->kind() != QLatin1String("table"))
        return prefix + QStringLiteral("%1 is a virtual table").arg(entity.tableName);
    const TableColumn* key = schema->column(entity.primaryKey);
    if (!key) return prefix + QStringLiteral("its table has no key column %1").arg(entity.primaryKey);
    if (key->isGenerated() || key->visibility != TableColumn::Visibility::Ordinary)
        return prefix + QStringLiteral("its key column %1 is generated").arg(entity.primaryKey);
    return {};
}

void StoredWriteTargets::decide(DbExecutor& db, MetaRegistry& registry) {
    // The counts must be complete before any entity is judged: tables "orders" and " orders" share
    // one key with count 2, so both entities are refused, not just the later one.
    QHash<QString, int> claims;
    for (const EntityMeta& entity : registry) ++claims[tableKey(entity.tableName)];
    // Assigned even when empty, so a repeated call clears a reason that no longer holds.
    for (EntityMeta& entity : registry)
        entity.storedWriteRefusal = refusalOf(db, entity, claims.value(tableKey(entity.tableName)));
}
