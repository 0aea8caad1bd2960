#include "data/repositories/stored_write_confinement.h"

#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/sync_guard.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_roles.h"

#include <QSet>

#include <algorithm>

namespace {

// Thrown to undo a trial run; never leaves the confinement.
struct TrialRun {};

QSet<RecordKey> keysOf(const QList<SqlValue>& ids, RecordKey::Affinity affinity) {
    QSet<RecordKey> keys;
    keys.reserve(ids.size());
    for (const SqlValue& id : ids) keys.insert(RecordKey::as(id, affinity));
    return keys;
}

bool sameName(const QString& a, const QString& b) { return RowChangeCapture::tableKey(a) == RowChangeCapture::tableKey(b); }

bool covers(const QStringList& checked, const QStringList& more, const QStringList& columns) {
    return std::ranges::all_of(columns, [&](const QString& c) { return checked.contains(c) || more.contains(c); });
}

void refuseUntold(const RowChangeCapture& captured) {
    if (const char* failure = captured.failure())
        throw StateError(QStringLiteral("Stored SQL changed rows that cannot be told apart (%1); nothing was written")
                             .arg(QLatin1String(failure)));
    if (!captured.sawEveryChange())
        throw StateError(QStringLiteral("Stored SQL changed rows past the change capture; nothing was written"));
}

}  // namespace

void StoredWriteConfinement::capture(const ConfinedWrite& write, RowChangeCapture& into) {
    // Every entity's changes carry record keys, so that a change to any
    // record, chosen or not, is told apart, and the columns they changed.
    for (const EntityMeta& entity : m_repo.registry()) {
        const std::shared_ptr<const TableSchema> schema = m_repo.executor().schemaOf(entity.tableName);
        const std::vector<TableColumn>& columns = schema->columns();
        // A key that is the rowid comes with every change; any other is
        // read from the row.
        int keyColumn = RowChangeCapture::kRowid;
        QStringList names;
        names.reserve(static_cast<qsizetype>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i) {
            // A generated column follows the others: it is no change of its own.
            names.append(columns[i].isGenerated() ? QString() : columns[i].name);
            if (!sameName(schema->rowidAlias(), entity.primaryKey) && sameName(columns[i].name, entity.primaryKey))
                keyColumn = static_cast<int>(i);
        }
        into.readKeysOf(entity.tableName, keyColumn);
        into.readColumnsOf(entity.tableName, std::move(names));
    }
    const RowChangeCapture::Scope scope(m_repo.connection()->handle(), into);
    if (write.body)
        // The repository's own entry for what the body writes would be a
        // change of the change log: the entries come from the capture.
        SyncGuard::run(write.body);
    else
        m_repo.executor().storedUpdate(write.sql, write.args);
}

RecordKey::Affinity StoredWriteConfinement::keyAffinity(const EntityMeta& entity) {
    const std::shared_ptr<const TableSchema> schema = m_repo.executor().schemaOf(entity.tableName);
    // A key that is the rowid holds integers only.
    if (schema->rowidAlias().isEmpty() ? sameName(entity.primaryKey, QStringLiteral("rowid"))
                                       : sameName(schema->rowidAlias(), entity.primaryKey))
        return RecordKey::Affinity::Integer;
    for (const TableColumn& column : schema->columns())
        if (sameName(column.name, entity.primaryKey)) return RecordKey::affinityOf(column.declaredType);
    return RecordKey::Affinity::None;
}

StoredWriteConfinement::Verdict StoredWriteConfinement::judge(const ConfinedWrite& write,
                                                            const RowChangeCapture& captured,
                                                            const QHash<RecordKey, QStringList>& checkedBefore) {
    QHash<QString, const EntityMeta*> entities;
    // The records the write names, as its entity's key column holds them.
    RecordKey::Affinity affinity = RecordKey::Affinity::None;
    for (const EntityMeta& entity : m_repo.registry()) {
        entities.insert(RowChangeCapture::tableKey(entity.tableName), &entity);
        if (entity.entityKey == write.entityKey) affinity = keyAffinity(entity);
    }
    const QSet<RecordKey> mayUpdate = keysOf(write.mayUpdate, affinity);
    const QSet<RecordKey> mayDelete = keysOf(write.mayDelete, affinity);
    refuseUntold(captured);
    Verdict verdict;
    QStringList everyField;
    for (const auto& [table, changes] : captured.tables()) {
        if (ProgramTables::contains(table))
            throw StateError(
                QStringLiteral("Stored SQL may not change the program's own table %1; nothing was written").arg(table));
        const EntityMeta* entity = entities.value(table);
        if (!entity) continue;
        if (!entity->storedWriteRefusal.isEmpty())
            throw StateError(entity->storedWriteRefusal + QStringLiteral("; nothing was written"));
        const auto outside = [&](const SqlValue& key) {
            return StateError(QStringLiteral("Stored SQL changed the record %1 of %2, which it was not run for; "
                                             "nothing was written")
                                  .arg(key.toText(), entity->entityKey));
        };
        for (RowChangeCapture::RecordEffect& effect : captured.effects(table)) {
            if (entity->entityKey != write.entityKey) throw outside(effect.key);
            const RecordKey key = RecordKey::of(effect.key);
            const QStringList checked = checkedBefore.value(key);
            const auto updated = [&](const QStringList& checkedAlready) {
                verdict.records.updated.append(effect.key);
                if (!covers(checkedAlready, checked, effect.changedColumns))
                    verdict.unchecked.push_back({effect.key, effect.changedColumns});
                verdict.updates.push_back(
                    {effect.key, std::move(effect.changedColumns), std::move(effect.changedValues)});
            };
            if (!effect.existedBefore) {
                if (!write.inserts) throw outside(effect.key);
                verdict.records.inserted.append(effect.key);
            } else if (effect.existsAfter && mayUpdate.contains(key)) {
                updated(write.checkedColumns);
            } else if (!effect.existsAfter && mayDelete.contains(key)) {
                verdict.records.deleted.append(effect.key);
            } else if (write.inserts && effect.existsAfter) {
                updated({});
            } else if (write.inserts) {
                // A record deleted by a conflict loses every field.
                if (everyField.isEmpty())
                    for (const FieldMeta& field : entity->fields) everyField.append(field.name);
                verdict.records.deleted.append(effect.key);
                if (!covers(checked, {}, everyField)) verdict.unchecked.push_back({effect.key, everyField});
            } else {
                throw outside(effect.key);
            }
        }
    }
    // Without a rule of the entity there is nothing to ask.
    if (!verdict.unchecked.empty() && (write.unlogged || !m_repo.hasRecordRules(write.entityKey)))
        verdict.unchecked.clear();
    return verdict;
}

void StoredWriteConfinement::log(const ConfinedWrite& write, const Verdict& verdict) {
    // The entries are written under a capture of their own: a trigger of the
    // log, or anything it sets off, is seen and refuses the write.
    RowChangeCapture written;
    {
        const RowChangeCapture::Scope scope(m_repo.connection()->handle(), written);
        // The records of one write mostly change the same columns: they
        // share one header.
        std::shared_ptr<const SqlColumns> header;
        for (const Update& update : verdict.updates) {
            // A row written again with every value as it was changed nothing.
            if (update.columns.isEmpty()) continue;
            if (!header || header->names() != update.columns) header = std::make_shared<SqlColumns>(update.columns);
            m_repo.logSyncChanged(write.entityKey, update.key, SqlRow(header, update.values), write.ts);
        }
        for (const SqlValue& id : verdict.records.inserted) m_repo.logSyncUpsert(write.entityKey, id);
        for (const SqlValue& id : verdict.records.deleted) m_repo.logSyncDelete(write.entityKey, id);
    }
    refuseUntold(written);
    for (const auto& [table, changes] : written.tables())
        if (!TableRoles::is(table, TableRoles::ChangeLogBook))
            throw StateError(
                QStringLiteral("Writing the change log changed the table %1; nothing was written").arg(table));
}

ConfinedWriteResult StoredWriteConfinement::run(const ConfinedWrite& write) {
    DbExecutor& db = m_repo.executor();
    // An entity over a view, a virtual table, a generated key or a table
    // another entity claims as well takes no stored writes at all.
    for (const EntityMeta& entity : m_repo.registry())
        if (entity.entityKey == write.entityKey && !entity.storedWriteRefusal.isEmpty())
            throw StateError(entity.storedWriteRefusal + QStringLiteral("; nothing was written"));
    ConfinedWriteResult result;
    // Per record, the columns whose edit rules a trial run asked.
    QHash<RecordKey, QStringList> checked;
    std::vector<RuleCheck> tried;
    const auto attempt = [&](bool trial) {
        withTransaction(db, [&] {
            RowChangeCapture captured;
            capture(write, captured);
            Verdict verdict = judge(write, captured, checked);
            if (!verdict.unchecked.empty()) {
                if (!trial)
                    throw StateError(QStringLiteral(
                        "Stored SQL changed other records or columns than it did when tried; nothing was written"));
                tried = std::move(verdict.unchecked);
                throw TrialRun{};
            }
            if (!write.unlogged) log(write, verdict);
            result = std::move(verdict.records);
        });
    };
    try {
        attempt(true);
        return result;
    } catch (const TrialRun&) {
    }
    // Records it changed past the rules asked before it ran: their edit
    // rules decide for exactly the columns changed, on the records as they
    // were; then it runs again and must change nothing the rules were not
    // asked about.
    for (const RuleCheck& check : tried) {
        if (const auto blocked = m_repo.checkRecordUpdateBlocked(write.entityKey, check.key, check.columns))
            throw StateError(*blocked);
        checked[RecordKey::of(check.key)] = check.columns;
    }
    attempt(false);
    return result;
}
