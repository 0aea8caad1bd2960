// EntityBrowserController: deleting the selected record and running the
// stored actions of its buttons.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/db/write_job_gate.h"
#include "data/sqlite/error_text.h"

#include <QPointer>

namespace {

// The scope deleteSelected hands to checkGuard, which compares it with a constant of its own
// holding the same text; if the two differ, a refused delete gets the message for edits.
const QString kScopeDelete = QStringLiteral("delete");

}  // namespace

// Takes the deleted row out of the rows on screen without a query. On false the state is unchanged
// and the caller has to run loadRows.
bool EntityBrowserController::removeShownRow(const EntityMeta& meta, const SqlValue& id) {
    // Rows of another view, or a read that started before the delete (it
    // would bring the record back): the rows are read again instead.
    if (!m_state.rowsCurrent() || m_state.rowsEntity != meta.entityKey) return false;
    const std::optional<qsizetype> row = m_state.rows.findRow(meta.primaryKey, id);
    if (!row) return false;
    EntityBrowserState::Changes changes;
    changes.rows = m_state.rows.without(*row);
    changes.rowPatch = std::shared_ptr<const RowPatch>();
    changes.dataRefresh = m_state.dataRefresh + 1;
    emitChanges(changes);
    return true;
}

// Meta and id are copied before the first wait, so a selection that changes meanwhile can't turn
// the delete onto another record. Lease, write gate, rule guard and booking usage must all pass
// before anything is deleted.
QCoro::Task<> EntityBrowserController::deleteSelected() {
    if (m_disposed || !m_state.selectedId) co_return;
    QPointer<EntityBrowserController> self(this);
    const EntityMeta meta = activeMeta();
    const SqlValue id = *m_state.selectedId;

    QString failure;
    try {
        // No toast here for a refusal: the lease request has already shown why the record is
        // locked, and it stays silent when the user has moved on.
        const bool leased = co_await ensureEditLease(meta, id);
        if (!self || !leased || m_disposed) co_return;
        co_await WriteJobGate::of(*this).whenFree();
        if (!self || m_disposed) co_return;

        // Asked after both waits on purpose: nothing suspends between here and deleteRecord, so
        // the answers of the checks are still current when the row goes.
        if (const std::optional<QString> blocked = checkGuard(meta, id, kScopeDelete)) {
            if (m_toast) m_toast(*blocked);
            co_return;
        }
        if (m_bookingValidator) {
            const QList<ResourceUsageRef> usages =
                m_store.resourceDeleteBlockers(*m_bookingValidator, *m_registry, meta.entityKey, id);
            if (!usages.isEmpty()) {
                QStringList items;
                for (const ResourceUsageRef& usage : usages) {
                    // A usage of field "room" in an entity titled "Bookings" with count 3 reads
                    // "Bookings.room: 3"; an entity the registry doesn't know appears under its
                    // key.
                    const auto user = m_registry->constFind(usage.entityKey);
                    const QString title = user == m_registry->constEnd() ? usage.entityKey : user->title;
                    items.append(title + QLatin1Char('.') + usage.field + QStringLiteral(": ") +
                                 QString::number(usage.count));
                }
                if (m_toast) m_toast(m_messages->deleteBlockedByResourceUsage(items.join(QStringLiteral(", "))));
                co_return;
            }
        }

        const RecordEditService::DeleteResult deleted = m_records.deleteRecord(meta, id);
        if (deleted.status == RecordEditService::DeleteResult::Status::Referenced) {
            if (m_toast) m_toast(m_messages->deleteBlockedByRelations(deleted.blockers.join(QStringLiteral(", "))));
            co_return;
        }
        // Counts as an edit: an idle release already under way for an earlier edit stops, and the
        // 15 s pause starts again.
        noteRealEdit();

        if (!m_state.navStack.isEmpty()) {
            co_await goBack();
        } else {
            co_await clearSelection();
            if (!self || m_disposed) co_return;
            // The row is dropped in place only if the delete changed nothing but that row; with
            // any further change other rows could be stale. removeShownRow stands last because it
            // alone alters the state.
            if (!deleted.rowId || !deleted.changes.onlyDeleted(meta.tableName, *deleted.rowId) ||
                !removeShownRow(meta, id))
                co_await loadRows();
        }
        if (!self || m_disposed) co_return;
        co_await triggerSync();
        co_return;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // Only an exception leads here, since every other path returns inside the try.
    if (!self || m_disposed) co_return;
    if (m_toast) m_toast(m_messages->deleteFailed(failure));
}

QCoro::Task<> EntityBrowserController::runFieldAction(QString actionId) {
    co_await runAction(std::move(actionId), false);
}

QCoro::Task<> EntityBrowserController::runFormAction(QString actionId) {
    co_await runAction(std::move(actionId), true);
}

// Runs on a stored record only; a draft has no selected id. Field and form actions differ in the
// last step alone: a field action doesn't announce the change to the sync.
QCoro::Task<> EntityBrowserController::runAction(QString actionId, bool formAction) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    const EntityMeta meta = activeMeta();
    if (!m_state.selectedId) {
        if (m_toast) m_toast(m_messages->saveRecordFirst());
        co_return;
    }
    const SqlValue id = *m_state.selectedId;
    const bool leased = co_await ensureEditLease(meta, id);
    if (!self || !leased || m_disposed) co_return;
    co_await WriteJobGate::of(*this).whenFree();
    if (!self || m_disposed) co_return;
    try {
        // A failing action keeps none of its writes.
        m_records.runAction(actionId, id, meta);
    } catch (const std::exception& error) {
        if (m_toast) m_toast(m_messages->actionFailed(errorText(error)));
        co_return;
    }
    noteRealEdit();
    // The action may have written to the record itself, so the detail is read again; if no row is
    // found, the detail stays as it was.
    if (const std::optional<SqlRow> row = m_store.record(meta.entityKey, id);
        row && isSelected(id) && m_state.activeEntity == meta.entityKey) {
        EntityBrowserState::Changes changes;
        changes.detailRecord = row;
        emitChanges(changes);
    }
    co_await loadRows();
    if (!self || m_disposed) co_return;
    bumpRelationsRefresh();
    if (formAction) co_await triggerSync();
}
