// EntityBrowserController: deleting the selected record and running the
// stored actions of its buttons.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/actions/meta_action_runner.h"
#include "application/db/write_job_gate.h"
#include "data/db/row_write_recording.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sql_quote.h"

#include <QPointer>
#include <QSet>

namespace {

const QString kScopeDelete = QStringLiteral("delete");

bool isForeignKeyFailure(const QString& text) {
    return text.contains(QStringLiteral("FOREIGN KEY constraint failed")) || text.contains(QStringLiteral("code 787"));
}

}  // namespace

void EntityBrowserController::_detachReferences(const EntityMeta& meta, const SqlValue& id) {
    DbExecutor& db = m_entityRepo.executor();
    for (const EntityMeta& entity : *m_registry) {
        QSet<QString> cleared;
        for (const LookupFieldMeta& lookup : entity.lookups) {
            if (lookup.lookupEntity != meta.entityKey || cleared.contains(lookup.fieldName)) continue;
            if (!entity.hasField(lookup.fieldName) || !entity.field(lookup.fieldName).isNullable) continue;
            cleared.insert(lookup.fieldName);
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
                m_entityRepo.logSyncUpsert(entity.entityKey, row.at(0), QStringList{lookup.fieldName});
        }
    }
}

std::optional<qint64> EntityBrowserController::storedRowId(const EntityMeta& meta, const SqlValue& id) {
    try {
        const SqlRows rows = m_entityRepo.executor().rawQuery(
            QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(meta.tableName) + QStringLiteral(" WHERE ") +
                quoteIdentifier(meta.primaryKey) + QStringLiteral(" = ?"),
            {id});
        if (rows.size() != 1) return std::nullopt;
        return rows.front().at(0).toInteger();
    } catch (const std::exception&) {
        // A table without rowids: the rows are read again instead.
        return std::nullopt;
    }
}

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

QCoro::Task<> EntityBrowserController::deleteSelected() {
    if (m_disposed || !m_state.selectedId) co_return;
    QPointer<EntityBrowserController> self(this);
    const EntityMeta meta = activeMeta();
    const SqlValue id = *m_state.selectedId;

    QString failure;
    try {
        const bool leased = co_await _ensureEditLease(meta, id);
        if (!self || !leased || m_disposed) co_return;
        co_await WriteJobGate::of(*this).whenFree();
        if (!self || m_disposed) co_return;

        const std::optional<SqlRow> oldRow = m_entityRepo.getById(meta.entityKey, id);
        if (const std::optional<QString> blocked = _checkGuard(meta, id, kScopeDelete)) {
            if (m_toast) m_toast(*blocked);
            co_return;
        }
        if (m_bookingValidator) {
            const QList<ResourceUsageRef> usages =
                m_bookingValidator->findResourceDeleteBlockers(m_entityRepo, *m_registry, meta.entityKey, id);
            if (!usages.isEmpty()) {
                QStringList items;
                for (const ResourceUsageRef& usage : usages) {
                    const auto user = m_registry->constFind(usage.entityKey);
                    const QString title = user == m_registry->constEnd() ? usage.entityKey : user->title;
                    items.append(title + QLatin1Char('.') + usage.field + QStringLiteral(": ") +
                                 QString::number(usage.count));
                }
                if (m_toast) m_toast(m_messages->deleteBlockedByResourceUsage(items.join(QStringLiteral(", "))));
                co_return;
            }
        }

        // The delete with everything it sets off is one unit: a failure
        // leaves the actions' writes and the references as they were.
        const std::optional<qint64> rowId = storedRowId(meta, id);
        RowWriteReport writes;
        withTransaction(m_entityRepo.executor(), [&] {
            const RowWriteRecording recording(m_entityRepo.connection(), writes);
            MetaActionRunner runner(m_entityRepo);
            runner.run(ActionEvent::Delete, id, meta);
            _detachReferences(meta, id);
            m_entityRepo.deleteRecord(meta.entityKey, id);
            if (oldRow) {
                SqlRow context = *oldRow;
                context.set(QStringLiteral("_id"), id);
                runner.runFieldChangeWithContext(context, meta);
            }
        });
        _noteRealEdit();

        if (!m_state.navStack.isEmpty()) {
            co_await goBack();
        } else {
            co_await clearSelection();
            if (!self || m_disposed) co_return;
            if (!rowId || !writes.onlyDeleted(meta.tableName, *rowId) || !removeShownRow(meta, id))
                co_await _loadRows();
        }
        if (!self || m_disposed) co_return;
        co_await _triggerSync();
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || m_disposed) co_return;
    if (isForeignKeyFailure(failure)) {
        try {
            const QStringList blockers = m_entityRepo.findDeleteBlockers(meta.entityKey, id);
            if (!blockers.isEmpty()) {
                if (m_toast) m_toast(m_messages->deleteBlockedByRelations(blockers.join(QStringLiteral(", "))));
                co_return;
            }
        } catch (const std::exception&) {
            // The error itself is shown below.
        }
    }
    if (m_toast) m_toast(m_messages->deleteFailed(failure));
}

QCoro::Task<> EntityBrowserController::runFieldAction(QString actionId) { co_await runAction(std::move(actionId), false); }

QCoro::Task<> EntityBrowserController::runFormAction(QString actionId) { co_await runAction(std::move(actionId), true); }

QCoro::Task<> EntityBrowserController::runAction(QString actionId, bool formAction) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    const EntityMeta meta = activeMeta();
    if (!m_state.selectedId) {
        if (m_toast) m_toast(m_messages->saveRecordFirst());
        co_return;
    }
    const SqlValue id = *m_state.selectedId;
    const bool leased = co_await _ensureEditLease(meta, id);
    if (!self || !leased || m_disposed) co_return;
    co_await WriteJobGate::of(*this).whenFree();
    if (!self || m_disposed) co_return;
    try {
        // The runner undoes the action's own writes when it fails.
        MetaActionRunner(m_entityRepo).runActionId(actionId, id, meta);
    } catch (const std::exception& error) {
        if (m_toast) m_toast(m_messages->actionFailed(QString::fromUtf8(error.what())));
        co_return;
    }
    _noteRealEdit();
    if (const std::optional<SqlRow> row = m_entityRepo.getById(meta.entityKey, id);
        row && isSelected(id) && m_state.activeEntity == meta.entityKey) {
        EntityBrowserState::Changes changes;
        changes.detailRecord = row;
        emitChanges(changes);
    }
    co_await _loadRows();
    if (!self || m_disposed) co_return;
    bumpRelationsRefresh();
    if (formAction) co_await _triggerSync();
}
