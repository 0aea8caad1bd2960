/*
 * Carries out the record browser's writes as sequences of repository updates, partner syncs and
 * action runs on one connection, so a later step of a unit reads what the earlier ones wrote.
 * Field saves and attaches share writeFieldEdit, while an insert runs its actions itself. Saves
 * and deletes record the rows they write for the change report; inserts and attaches return no
 * such report. insertDraft stores the draft as it is given, so defaults, stamps and auto-fill have
 * to be added with completeDraft beforehand.
 */
#include "application/records/record_edit_service.h"

#include "application/actions/meta_action_runner.h"
#include "application/records/one_to_one_lookup_sync.h"
#include "application/resource_booking/resource_booking_expression.h"
#include "data/db/row_write_recording.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"

#include <QSet>

#include <sqlite3.h>

namespace {

// A column in `changes` replaces the one in `into`, even when the new value is null; columns it
// does not name stay as they are.
void merge(SqlRow& into, const SqlRow& changes) {
    for (int i = 0; i < changes.size(); ++i) into.set(changes.keys().at(i), changes.at(i));
}

}  // namespace

RecordEditService::RecordEditService(EntityRepo& repo) : m_repo(repo) {}

std::optional<QString> RecordEditService::ruleRefusal(const EntityMeta& meta, const SqlValue& id,
                                                      const RecordRuleGuard::Request& request) {
    return RecordRuleGuard::check(m_repo.executor(), meta, id, request);
}

FieldDerivations::CrossFilterChanges RecordEditService::crossFilters(const EntityMeta& meta, const QString& field,
                                                                     const SqlRow& record) {
    return FieldDerivations::crossFilters(m_repo, meta, field, record);
}

SqlRow RecordEditService::autoFill(const EntityMeta& meta, const QString& field, const SqlRow& record) {
    return FieldDerivations::autoFill(m_repo, meta, field, record);
}

SqlRow RecordEditService::defaults(const EntityMeta& meta, const SqlRow& record) {
    DbExecutor& db = m_repo.executor();
    return MetaActionStepExecutor::defaultsWith(meta, record, [&db](const QString& expr, const ActionContext& values) {
        return ResourceBookingExpression::evalExpr(db, expr, values);
    });
}

SqlRow RecordEditService::completeDraft(const EntityMeta& meta, SqlRow draft) {
    // The order matters: defaults go in first, so a stamp is set only where neither the draft nor
    // a default gave a value, and the auto-fill rules work from a row that holds both. What
    // auto-fill returns is merged last and wins over the earlier values.
    merge(draft, defaults(meta, draft));
    for (const QString& name : meta.autoNowOnCreate) {
        if (isEmptyActionValue(draft.value(name))) draft.set(name, MetaActionStepExecutor::autoNowStamp(meta, name));
    }
    merge(draft, MetaActionStepExecutor(m_repo, {}).applyAutoFillAll(meta, draft));
    return draft;
}

RecordUpdateResult RecordEditService::writeFieldEdit(const EntityMeta& meta, const SqlValue& id,
                                                     const FieldSave& save) {
    RecordUpdateResult result = m_repo.updateRecord(meta.entityKey, id, save.changeSet);
    // A refusal is a result and not an exception, so the surrounding transaction ends normally and
    // the caller has to look at the status. Unchanged goes on like Written.
    if (result.status == RecordUpdateResult::Status::Blocked || result.status == RecordUpdateResult::Status::NotFound)
        return result;
    // The partners are synced before the actions run, so the actions find both sides of the link
    // in step. Both calls take the field and value of `save`, not the change set, so the caller
    // must put the same value into both.
    OneToOneLookupSync::apply(m_repo, meta, id, save.field, save.oldValue, save.value);
    runFieldActions(meta, id, save.field, save.oldValue, save.value);
    return result;
}

RecordEditService::SaveResult RecordEditService::saveField(const EntityMeta& meta, const SqlValue& id,
                                                           const FieldSave& save) {
    SaveResult out;
    RecordUpdateResult result;
    {
        // Opened before the transaction and closed after it, so the recording covers every step of
        // the unit, including writes by actions to other records.
        const RowWriteRecording recording(m_repo.connection(), out.changes);
        withTransaction(m_repo.executor(), [&] { result = writeFieldEdit(meta, id, save); });
    }
    switch (result.status) {
    case RecordUpdateResult::Status::Blocked:
        out.status = SaveResult::Status::Refused;
        out.reason = result.message;
        return out;
    case RecordUpdateResult::Status::NotFound: out.status = SaveResult::Status::NotFound; return out;
    case RecordUpdateResult::Status::Written:
    case RecordUpdateResult::Status::Unchanged: break;
    }
    // Read after the unit, so it shows what the actions changed in this record as well. It is
    // empty when an action deleted the record, although the status stays Saved.
    out.stored = m_repo.getById(meta.entityKey, id);
    return out;
}

void RecordEditService::runFieldActions(const EntityMeta& meta, const SqlValue& id, const QString& field,
                                        const SqlValue& oldValue, const SqlValue& newValue) {
    MetaActionRunner runner(m_repo);
    ActionRunOptions options;
    options.fieldName = field;
    options.oldValue = oldValue;
    options.newValue = newValue;
    runner.run(ActionEvent::FieldChange, id, meta, options);
    // From null to 5 runs the field-change actions and then the link actions; from 5 to null,
    // field-change and then unlink; from 5 to 8, field-change alone, since the lookup was filled
    // before and after.
    if (isEmptyActionValue(oldValue) && !isEmptyActionValue(newValue)) {
        runner.run(ActionEvent::Link, id, meta, options);
    } else if (!isEmptyActionValue(oldValue) && isEmptyActionValue(newValue)) {
        runner.run(ActionEvent::Unlink, id, meta, options);
    }
}

RecordEditService::CreateResult RecordEditService::insertDraft(const EntityMeta& meta, const SqlRow& draft,
                                                               const std::optional<LookupLink>& link) {
    CreateResult out;
    // The record exists only with its create actions, its field actions and
    // the link-back: any failure stores none of them.
    withTransaction(m_repo.executor(), [&] {
        const SqlValue id(m_repo.insert(meta.entityKey, draft));
        MetaActionRunner(m_repo).run(ActionEvent::Create, id, meta);
        // The field actions are told the values of `draft`, so a field that a create action has
        // just changed is still passed with its draft value.
        runFieldActionsOnCreate(meta, id, draft);
        // Comes last because the origin can only refer to a key that exists. Without a link the
        // call is skipped and `linked` stays false.
        out.linked = link && linkCreatedLookup(*link, id);
        out.id = id;
    });
    return out;
}

void RecordEditService::runFieldActionsOnCreate(const EntityMeta& meta, const SqlValue& id, const SqlRow& draft) {
    for (const QString& name : MetaActionRunner(m_repo).fieldChangeActionFields(meta)) {
        // An empty field has not changed from its missing old value, so it sets off nothing. Each
        // field that passes goes in with a null old value and therefore runs its link actions too.
        if (name.trimmed().isEmpty() || !draft.contains(name) || isEmptyActionValue(draft.value(name))) continue;
        runFieldActions(meta, id, name, SqlValue(), draft.value(name));
    }
}

bool RecordEditService::linkCreatedLookup(const LookupLink& link, const SqlValue& id) {
    const auto found = m_repo.registry().constFind(link.fromEntity);
    // An unknown origin entity is no failure: the new record is kept and only `linked` tells the
    // caller.
    if (found == m_repo.registry().constEnd()) return false;
    const EntityMeta from = *found;
    // Read before the update, which overwrites the old value that the actions need. If the lookup
    // was already filled, they see a replacement and no link actions run.
    const std::optional<SqlRow> origin = m_repo.getById(link.fromEntity, link.fromId);
    const SqlValue oldValue = origin ? origin->value(link.fromField) : SqlValue();
    SqlRow changes;
    changes.set(link.fromField, id);
    m_repo.update(link.fromEntity, link.fromId, changes);
    runFieldActions(from, link.fromId, link.fromField, oldValue, id);
    return true;
}

void RecordEditService::detachReferences(const EntityMeta& meta, const SqlValue& id) {
    DbExecutor& db = m_repo.executor();
    for (const EntityMeta& entity : m_repo.registry()) {
        // Two lookups of an entity may share one field; the set keeps its column from being
        // updated twice.
        QSet<QString> cleared;
        for (const LookupFieldMeta& lookup : entity.lookups) {
            if (lookup.lookupEntity != meta.entityKey || cleared.contains(lookup.fieldName)) continue;
            // A column that cannot be null keeps its reference. If the database has a foreign key
            // on it, the delete that follows is refused and deleteRecord reports the blockers.
            if (!entity.hasField(lookup.fieldName) || !entity.field(lookup.fieldName).isNullable) continue;
            cleared.insert(lookup.fieldName);
            // This statement bypasses EntityRepo::update, so the sync entries are written by hand.
            // RETURNING yields the keys of exactly the rows it cleared, which a query afterwards
            // could no longer find.
            const QString table = quoteIdentifier(entity.tableName);
            const QString column = quoteIdentifier(lookup.fieldName);
            // The records it clears, each logged so that other devices drop
            // the reference as well.
            const SqlRows referencing =
                db.rawQuery(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column +
                                QStringLiteral(" = NULL WHERE ") + column + QStringLiteral(" = ? RETURNING ") +
                                quoteIdentifier(entity.primaryKey),
                            {id});
            for (const SqlRow& row : referencing)
                m_repo.logSyncUpsert(entity.entityKey, row.at(0), QStringList{lookup.fieldName});
        }
    }
}

RecordEditService::DeleteResult RecordEditService::deleteRecord(const EntityMeta& meta, const SqlValue& id) {
    DeleteResult out;
    // The row and its rowid are read up front because neither can be read once the record is gone.
    const std::optional<SqlRow> oldRow = m_repo.getById(meta.entityKey, id);
    out.rowId = storedRowId(meta, id);
    // The try encloses the whole transaction, so a foreign key checked only at commit is caught
    // here as well.
    try {
        // The delete with everything it sets off is one unit: a failure
        // leaves the actions' writes and the references as they were.
        withTransaction(m_repo.executor(), [&] {
            const RowWriteRecording recording(m_repo.connection(), out.changes);
            MetaActionRunner runner(m_repo);
            // The delete actions run while the record and the references to it still exist. The
            // references must be cleared before the delete, or their foreign keys would refuse it.
            runner.run(ActionEvent::Delete, id, meta);
            detachReferences(meta, id);
            m_repo.deleteRecord(meta.entityKey, id);
            // The record can no longer be loaded, so the actions work from the saved row, with its
            // key added under "_id".
            if (oldRow) {
                SqlRow context = *oldRow;
                context.set(QStringLiteral("_id"), id);
                runner.runFieldChangeWithContext(context, meta);
            }
        });
    } catch (const SqliteException& error) {
        if (error.extendedCode() != SQLITE_CONSTRAINT_FOREIGNKEY) throw;
        QStringList blockers;
        try {
            blockers = m_repo.findDeleteBlockers(meta.entityKey, id);
        } catch (const std::exception&) {
            // The refusal itself reaches the caller below.
        }
        // No blockers means the foreign key error cannot be explained by this record, for example
        // because an action's own write caused it. The inner handler has ended by now, so this
        // rethrows the original SqliteException.
        if (blockers.isEmpty()) throw;
        out.status = DeleteResult::Status::Referenced;
        out.blockers = blockers;
        // The recorded writes were rolled back with the unit, so they must not be reported as
        // changes.
        out.changes = RowWriteReport();
    }
    return out;
}

RecordEditService::AttachState RecordEditService::attachStateOf(const std::optional<SqlRow>& stored,
                                                                const QString& foreignKey,
                                                                const SqlValue& attachValue) {
    if (!stored) return AttachState::Gone;
    const SqlValue now = stored->value(foreignKey);
    // Tested before the check for another parent, since a child attached here also has a filled
    // key. With attach value 7, a stored 7 is Unchanged, a 4 is Taken and a null is Attachable.
    if (EntityRepoValueCompare::sameFieldValue(now, attachValue)) return AttachState::Unchanged;
    if (!isEmptyActionValue(now)) return AttachState::Taken;
    return AttachState::Attachable;
}

RecordEditService::AttachResult RecordEditService::attach(const EntityMeta& child, const SqlValue& childId,
                                                          const QString& foreignKey, const SqlValue& attachValue) {
    AttachResult out;
    // The child is read again inside the unit: another write may have given
    // it a parent, or attached it here, since the caller looked.
    withTransaction(m_repo.executor(), [&] {
        const std::optional<SqlRow> current = m_repo.getById(child.entityKey, childId);
        out.found = attachStateOf(current, foreignKey, attachValue);
        // Leaves only the lambda: the unit ends without a write and `found` tells why. Beyond this
        // point `current` holds a row, because a missing one gives Gone.
        if (out.found != AttachState::Attachable) return;
        FieldSave save;
        save.field = foreignKey;
        save.oldValue = current->value(foreignKey);
        save.value = attachValue;
        save.changeSet.set(foreignKey, attachValue);
        const RecordUpdateResult result = writeFieldEdit(child, childId, save);
        out.written = result.status;
        out.reason = result.message;
    });
    return out;
}

void RecordEditService::runAction(const QString& actionId, const SqlValue& id, const EntityMeta& meta) {
    // The runner's call is a unit of its own.
    MetaActionRunner(m_repo).runActionId(actionId, id, meta);
}

std::optional<qint64> RecordEditService::storedRowId(const EntityMeta& meta, const SqlValue& id) {
    try {
        // For a table whose key is an INTEGER PRIMARY KEY the rowid is the key itself; with a text
        // key it is a separate number, hence the query.
        const SqlRows rows = m_repo.executor().rawQuery(
            QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(meta.tableName) + QStringLiteral(" WHERE ") +
                quoteIdentifier(meta.primaryKey) + QStringLiteral(" = ?"),
            {id});
        if (rows.size() != 1) return std::nullopt;
        return rows.front().at(0).toInteger();
    } catch (const std::exception&) {
        // A table without rowids.
        return std::nullopt;
    }
}
