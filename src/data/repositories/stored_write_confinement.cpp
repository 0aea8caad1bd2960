#include "data/repositories/stored_write_confinement.h"

#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/sync_guard.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_connection.h"

#include <QSet>

namespace {

// Thrown to undo a trial run; never leaves the confinement.
struct TrialRun {};

QSet<RecordKey> keysOf(const QList<SqlValue>& ids) {
    QSet<RecordKey> keys;
    keys.reserve(ids.size());
    for (const SqlValue& id : ids) keys.insert(RecordKey::of(id));
    return keys;
}

}  // namespace

void StoredWriteConfinement::capture(const ConfinedWrite& write, RowChangeCapture& into) {
    // Every entity's changes carry record keys, so that a change to any
    // record, chosen or not, is told apart.
    for (const EntityMeta& entity : m_repo.registry()) {
        const std::shared_ptr<const TableSchema> schema = m_repo.executor().schemaOf(entity.tableName);
        const std::vector<TableColumn>& columns = schema->columns();
        // A key that is the rowid comes with every change; any other is
        // read from the row.
        int keyColumn = RowChangeCapture::kRowid;
        if (schema->rowidAlias().compare(entity.primaryKey, Qt::CaseInsensitive) != 0)
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i].name.compare(entity.primaryKey, Qt::CaseInsensitive) == 0)
                    keyColumn = static_cast<int>(i);
        into.readKeysOf(entity.tableName, keyColumn);
    }
    const RowChangeCapture::Scope scope(m_repo.connection()->handle(), into);
    if (write.body)
        // The repository's own entry for what the body writes would be a
        // change of the change log: the entries come from the capture.
        SyncGuard::run(write.body);
    else
        m_repo.executor().storedUpdate(write.sql, write.args);
}

StoredWriteConfinement::Verdict StoredWriteConfinement::judge(const ConfinedWrite& write,
                                                            const RowChangeCapture& captured) {
    const QSet<RecordKey> mayUpdate = keysOf(write.mayUpdate);
    const QSet<RecordKey> mayDelete = keysOf(write.mayDelete);
    QHash<QString, const EntityMeta*> entities;
    for (const EntityMeta& entity : m_repo.registry())
        entities.insert(RowChangeCapture::tableKey(entity.tableName), &entity);
    if (!captured.sawEveryChange())
        throw StateError(QStringLiteral("Stored SQL changed rows past the change capture; nothing was written"));
    Verdict verdict;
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
        for (const RowChangeCapture::RecordEffect& effect : captured.effects(table)) {
            if (entity->entityKey != write.entityKey) throw outside(effect.key);
            const RecordKey key = RecordKey::of(effect.key);
            if (!effect.existedBefore) {
                if (!write.inserts) throw outside(effect.key);
                verdict.records.inserted.append(effect.key);
            } else if (effect.existsAfter && mayUpdate.contains(key)) {
                verdict.records.updated.append(effect.key);
            } else if (!effect.existsAfter && mayDelete.contains(key)) {
                verdict.records.deleted.append(effect.key);
            } else if (write.inserts) {
                (effect.existsAfter ? verdict.records.updated : verdict.records.deleted).append(effect.key);
                verdict.existingTouched.append(effect.key);
            } else {
                throw outside(effect.key);
            }
        }
    }
    return verdict;
}

void StoredWriteConfinement::log(const ConfinedWrite& write, ConfinedWriteResult& records) {
    const bool ownEntries = !write.logUpdate;
    for (const SqlValue& id : records.updated) {
        if (ownEntries)
            m_repo.logSyncUpsert(write.entityKey, id, write.inserts ? std::nullopt : write.changedFields);
        else if (!write.logUpdate(id))
            records.notLogged.append(id);
    }
    for (const SqlValue& id : records.inserted) m_repo.logSyncUpsert(write.entityKey, id);
    for (const SqlValue& id : records.deleted) m_repo.logSyncDelete(write.entityKey, id);
}

ConfinedWriteResult StoredWriteConfinement::run(const ConfinedWrite& write) {
    DbExecutor& db = m_repo.executor();
    // An entity over a view, a virtual table, a generated key or a table
    // another entity claims as well takes no stored writes at all.
    for (const EntityMeta& entity : m_repo.registry())
        if (entity.entityKey == write.entityKey && !entity.storedWriteRefusal.isEmpty())
            throw StateError(entity.storedWriteRefusal + QStringLiteral("; nothing was written"));
    ConfinedWriteResult result;
    QList<SqlValue> tried;
    try {
        withTransaction(db, [&] {
            RowChangeCapture captured;
            capture(write, captured);
            Verdict verdict = judge(write, captured);
            if (!verdict.existingTouched.isEmpty()) {
                tried = verdict.existingTouched;
                throw TrialRun{};
            }
            log(write, verdict.records);
            result = std::move(verdict.records);
        });
        return result;
    } catch (const TrialRun&) {
    }
    // An insert that replaced, updated or deleted existing records: their
    // edit rules decide on the records as they were, then it runs again and
    // must touch the same ones.
    QStringList fields;
    for (const FieldMeta& field : m_repo.meta(write.entityKey).fields) fields.append(field.name);
    for (const SqlValue& id : tried)
        if (const auto blocked = m_repo.checkRecordUpdateBlocked(write.entityKey, id, fields))
            throw StateError(*blocked);
    withTransaction(db, [&] {
        RowChangeCapture captured;
        capture(write, captured);
        Verdict verdict = judge(write, captured);
        if (keysOf(verdict.existingTouched) != keysOf(tried))
            throw StateError(
                QStringLiteral("Stored SQL changed other records than it did when tried; nothing was written"));
        log(write, verdict.records);
        result = std::move(verdict.records);
    });
    return result;
}
