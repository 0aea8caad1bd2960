// EntityBrowserController: saving one field edit of the selected record,
// and showing the saved record in the rows.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/db/write_job_gate.h"
#include "application/records/field_derivations.h"
#include "domain/meta/meta_json.h"
#include "application/records/entity_rows_reader.h"

#include <QPointer>
#include <QSet>

namespace {

void merge(SqlRow& into, const SqlRow& changes) {
    for (int i = 0; i < changes.size(); ++i) into.set(changes.keys().at(i), changes.at(i));
}

// The SQL texts a formula field is computed from: its expressions and its
// join clause.
QString formulaTexts(const EntityMeta& meta, const QString& field) {
    const auto formula = meta.formulas.constFind(field);
    if (formula == meta.formulas.constEnd()) return {};
    QString texts = formula->selectExpr + QLatin1Char('\n') + formula->filterExpr.value_or(QString());
    if (formula->joinKey) texts += QLatin1Char('\n') + meta.joins.value(*formula->joinKey).joinSql;
    return texts;
}

// Whether the value of `field` may follow a change of `changed` columns of
// the record or of records of other tables (`otherTables`): the field
// itself, a formula naming a changed column or reading another table, and a
// lookup whose label comes from another table.
bool dependsOn(const EntityMeta& meta, const QString& field, const QSet<QString>& changed, bool otherTables) {
    if (changed.contains(field)) return true;
    if (meta.formulas.contains(field)) {
        if (otherTables && meta.formulas.value(field).joinKey) return true;
        const QString texts = formulaTexts(meta, field);
        for (const QString& column : changed) {
            if (texts.contains(column, Qt::CaseInsensitive)) return true;
        }
    }
    if (otherTables) {
        for (const LookupFieldMeta& lookup : meta.lookups) {
            if (lookup.fieldName == field) return true;
        }
    }
    return false;
}

}  // namespace

bool EntityBrowserController::_savedRowMayMove(const EntityMeta& meta, const QSet<QString>& changed,
                                               bool otherTables) const {
    const ViewPreset& preset = m_state.activePreset;
    for (const PresetFilter& filter : preset.filters()) {
        if (dependsOn(meta, filter.field, changed, otherTables)) return true;
    }
    const SortSpec sort = preset.sort().value_or(meta.defaultSort);
    if (!sort.field.isEmpty() && dependsOn(meta, sort.field, changed, otherTables)) return true;
    for (const QString& group : preset.groupBy()) {
        if (dependsOn(meta, group, changed, otherTables)) return true;
    }
    if (m_state.searchText.trimmed().isEmpty()) return false;
    // The search reads the searched cells as shown, lookup labels included.
    for (const QString& column : EntityRowsReader::searchColumns(meta, preset, m_state.searchText)) {
        if (dependsOn(meta, column, changed, otherTables)) return true;
    }
    return false;
}

bool EntityBrowserController::isSelected(const SqlValue& id) const {
    return !m_disposed && m_state.selectedId && sameRecordId(*m_state.selectedId, id);
}

void EntityBrowserController::restoreStoredRow(const EntityMeta& meta, const SqlValue& id) {
    if (m_disposed || m_state.activeEntity != meta.entityKey || !isSelected(id)) return;
    const std::optional<SqlRow> row = m_store.record(meta.entityKey, id);
    if (!row) return;
    EntityBrowserState::Changes changes;
    changes.detailRecord = row;
    changes.formRefresh = m_state.formRefresh + 1;
    emitChanges(changes);
}

QCoro::Task<> EntityBrowserController::patchDetailField(QString field, SqlValue value,
                                                        std::optional<SqlValue> expectedSelectedId) {
    co_await saveDetailField(std::move(field), std::move(value), std::move(expectedSelectedId));
}

QCoro::Task<RecordFormHost::FieldSave> EntityBrowserController::saveDetailField(
    QString field, SqlValue value, std::optional<SqlValue> expectedSelectedId) {
    if (m_disposed) co_return FieldSave::held;
    QPointer<EntityBrowserController> self(this);
    const std::optional<SqlValue> recordId = m_state.selectedId;
    // An edit of a record that is no longer selected is dropped.
    if (expectedSelectedId && !(recordId && sameRecordId(*expectedSelectedId, *recordId)))
        co_return FieldSave::rejected;
    // A copy: the registry may be replaced while the save waits.
    const EntityMeta meta = activeMeta();

    const SqlRow before = m_state.draftRecord ? *m_state.draftRecord : m_state.detailRecord.value_or(SqlRow());
    SqlRow working = before;
    const SqlValue oldValue = working.value(field);
    if (oldValue == value) co_return FieldSave::saved;
    // A database whose edits are paused takes none; the form keeps the typing.
    if (recordId && _refreshWritesPaused()) co_return FieldSave::held;

    if (recordId) {
        SqlRow candidate = working;
        candidate.set(field, value);
        const FieldEditGuard guard = co_await guardFieldEdit(meta, *recordId, field, candidate);
        if (!self || guard == FieldEditGuard::NoLease || m_disposed) co_return FieldSave::held;
        if (guard == FieldEditGuard::Blocked) {
            restoreStoredRow(meta, *recordId);
            co_return FieldSave::rejected;
        }
    }

    working.set(field, value);
    // The derived values, in change-set order: cross filters, auto-fill.
    SqlRow derived = applyCrossFilters(meta, field, working);
    merge(working, derived);
    const SqlRow filled = applyAutoFillRules(meta, field, working);
    merge(working, filled);
    merge(derived, filled);

    if (m_state.draftRecord) {
        m_draftEdited = true;
        EntityBrowserState::Changes changes;
        changes.draftRecord = std::optional<SqlRow>(working);
        emitChanges(changes);
        co_await _tryPersistDraft(meta, working);
        co_return FieldSave::saved;
    }
    if (!recordId) co_return FieldSave::rejected;
    co_return co_await saveRecordEdit(meta, *recordId, field, oldValue, value, working, derived, before);
}

QCoro::Task<EntityBrowserController::FieldEditGuard> EntityBrowserController::guardFieldEdit(EntityMeta meta,
                                                                                             SqlValue id, QString field,
                                                                                             SqlRow candidate) {
    QPointer<EntityBrowserController> self(this);
    const bool leased = co_await ensureEditLease(meta, id);
    if (!self || !leased || m_disposed) co_return FieldEditGuard::NoLease;
    std::optional<QString> blocked = checkGuard(meta, id, QStringLiteral("record"), field);
    if (!blocked) blocked = checkGuard(meta, id, QStringLiteral("field"), field, candidate);
    if (!blocked) co_return FieldEditGuard::Allowed;
    if (m_toast) m_toast(*blocked);
    co_return FieldEditGuard::Blocked;
}

QCoro::Task<RecordFormHost::FieldSave> EntityBrowserController::saveRecordEdit(EntityMeta meta, SqlValue id,
                                                                               QString field, SqlValue oldValue,
                                                                               SqlValue value, SqlRow working,
                                                                               SqlRow derived, SqlRow before) {
    QPointer<EntityBrowserController> self(this);
    const SqlRow stamps = FieldDerivations::autoNowOnUpdate(meta);
    merge(working, stamps);
    SqlRow changeSet;
    changeSet.set(field, value);
    merge(changeSet, derived);
    merge(changeSet, stamps);

    if (!validateResourceBookingBeforeSave(meta, working, id)) co_return FieldSave::rejected;

    if (isSelected(id)) {
        EntityBrowserState::Changes shown;
        shown.detailRecord = std::optional<SqlRow>(working);
        emitChanges(shown);
    }

    // A long write job's transaction must not take this write in.
    co_await WriteJobGate::of(*this).whenFree();
    if (!self || m_disposed) co_return FieldSave::held;

    // The record, its one-to-one partners and the field actions are one
    // unit of work: a failure or a refusal keeps none of them.
    auto writes = std::make_shared<SaveWrites>();
    RecordEditService::SaveResult result;
    try {
        result = m_records.saveField(meta, id, RecordEditService::FieldSave{field, oldValue, value, changeSet});
    } catch (...) {
        if (self) restoreStoredRow(meta, id);
        throw;
    }
    if (!self || m_disposed) co_return FieldSave::saved;

    switch (result.status) {
    case RecordEditService::SaveResult::Status::Refused:
        if (m_toast) m_toast(result.reason.trimmed().isEmpty() ? m_messages->editBlockedByRule() : result.reason);
        restoreStoredRow(meta, id);
        co_return FieldSave::rejected;
    case RecordEditService::SaveResult::Status::NotFound:
        if (m_toast) m_toast(m_messages->recordNotFound());
        if (isSelected(id) && m_state.activeEntity == meta.entityKey) co_await clearSelection();
        co_return FieldSave::rejected;
    case RecordEditService::SaveResult::Status::Saved: break;
    }
    noteRealEdit();
    writes->report = std::move(result.changes);

    const std::optional<SqlRow> after = result.stored;
    if (!isSelected(id) || m_state.activeEntity != meta.entityKey) co_return FieldSave::saved;
    writes->relationsRefresh = m_state.relationsRefresh + 1;
    EntityBrowserState::Changes changes;
    changes.relationsRefresh = writes->relationsRefresh;
    changes.lastSaveWrites = std::shared_ptr<const SaveWrites>(writes);
    if (after) changes.detailRecord = after;
    emitChanges(changes);

    co_await showSavedRow(meta, writes, changeSet.keys(), before, after);
    if (!self || m_disposed) co_return FieldSave::saved;
    co_await triggerSync();
    co_return FieldSave::saved;
}

QCoro::Task<> EntityBrowserController::showSavedRow(EntityMeta meta, std::shared_ptr<const SaveWrites> writes,
                                                    QStringList changedNames, SqlRow before,
                                                    std::optional<SqlRow> after) {
    bool patched = false;
    try {
        patched = patchSavedRow(meta, *writes, changedNames, before, after);
    } catch (const std::exception&) {
        // The reload below shows what storage holds.
        patched = false;
    }
    if (!patched) co_await loadRows();
}

bool EntityBrowserController::patchSavedRow(const EntityMeta& meta, const SaveWrites& writes,
                                            const QStringList& changedNames, const SqlRow& before,
                                            const std::optional<SqlRow>& after) {
    // Rows of another view, or a read that started before the write (it
    // would bring rows read before it): the rows are read again instead.
    if (!m_state.rowsCurrent() || m_state.rowsEntity != meta.entityKey || !after) return false;
    // What the save changed in the record (its change set and what its
    // actions wrote into it), and whether it wrote records of other tables.
    QSet<QString> changed(changedNames.cbegin(), changedNames.cend());
    for (int i = 0; i < after->size(); ++i) {
        const QString& name = after->keys().at(i);
        if (before.value(name) != after->at(i)) changed.insert(name);
    }
    bool otherTables = false;
    for (const EntityMeta& entity : *m_registry) {
        if (entity.tableName.compare(meta.tableName, Qt::CaseInsensitive) != 0 && writes.report.wrote(entity.tableName))
            otherTables = true;
    }
    // A record that may leave the filters or the search, move in the sort or
    // change its group is placed by a read of the rows.
    if (_savedRowMayMove(meta, changed, otherTables)) return false;
    const SqlValue key = after->value(meta.primaryKey);
    if (key.isNull()) return false;
    if (writes.report.wrote(meta.tableName)) {
        const std::optional<qint64> rowId = m_records.storedRowId(meta, key);
        if (!rowId || !writes.report.onlyUpdated(meta.tableName, *rowId)) return false;
    }

    // The row as a load reads it.
    const std::optional<BrowserRecordStore::GridRow> read = m_store.gridRow(meta, m_state.activePreset, key);
    if (!read) return false;
    const SqlRow& values = read->values;
    const RecordRows::ColumnLabels& labels = read->labels;

    auto patch = std::make_shared<RowPatch>();
    patch->baseDataRefresh = m_state.dataRefresh;
    patch->dataRefresh = m_state.dataRefresh + 1;
    patch->keyColumn = meta.primaryKey;
    patch->id = key;
    patch->values = values;
    patch->labels = labels;
    EntityBrowserState::Changes changes;
    if (const auto row = m_state.rows.findRow(meta.primaryKey, key))
        changes.rows = m_state.rows.patched(*row, values, labels);
    changes.dataRefresh = patch->dataRefresh;
    changes.rowPatch = std::shared_ptr<const RowPatch>(patch);
    emitChanges(changes);
    return true;
}
