// The child-record sections' side of the entity browser's controller.
#include "presentation/features/entity_browser/entity_browser_controller.h"

// Gives the child-record sections a narrow window on the browser: the selection, its detail
// record, the relations counter and the last save's writes. followRecordView passes these on with
// every stream emission, while presets go through m_choices and row reads through m_reads with the
// registry current at the call.
RelationsHost::RecordView EntityBrowserController::recordViewOf(const EntityBrowserState& state) {
    return RecordView{state.selectedId, state.detailRecord, state.relationsRefresh, state.lastSaveWrites};
}

QMetaObject::Connection EntityBrowserController::followRecordView(QObject* receiver,
                                                                  std::function<void(const RecordView&)> slot) {
    // Passing receiver as context ends the connection when it is destroyed; the returned handle
    // allows ending it earlier. Connecting does not call the slot, so the first view arrives with
    // the next emission.
    return connect(this, &EntityBrowserController::stream, receiver,
                   [slot = std::move(slot)](const EntityBrowserState& state) { slot(recordViewOf(state)); });
}

ViewPreset EntityBrowserController::scopedPreset(const QString& scopeKey, const EntityMeta& child,
                                                 const QStringList& columns, const QStringList& totals) {
    return m_choices.scopedPreset(scopeKey, child, columns, totals);
}

ViewPreset EntityBrowserController::storePreset(const ViewPreset& preset) { return m_choices.storeScoped(preset); }

void EntityBrowserController::resetScopedPreset(const QString& scopeKey) { m_choices.resetScoped(scopeKey); }

QCoro::Task<RelationRowsReader::Result> EntityBrowserController::readRelationRows(RelationRowsReader::Request request) {
    return m_reads.relationRows(m_registry, std::move(request));
}

QCoro::Task<RelationRowsReader::Changes> EntityBrowserController::readRelationChanges(
    RelationRowsReader::Request request, QSet<qint64> childKeys, QHash<QString, QSet<qint64>> labelKeys) {
    return m_reads.relationChanges(m_registry, std::move(request), std::move(childKeys), std::move(labelKeys));
}
