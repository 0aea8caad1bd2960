// The child-record sections' side of the entity browser's controller.
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/preset_db_repo.h"

RelationsHost::RecordView EntityBrowserController::recordViewOf(const EntityBrowserState& state) {
    return RecordView{state.selectedId, state.detailRecord, state.relationsRefresh, state.lastSaveWrites};
}

QMetaObject::Connection EntityBrowserController::followRecordView(QObject* receiver,
                                                                  std::function<void(const RecordView&)> slot) {
    return connect(this, &EntityBrowserController::stream, receiver,
                   [slot = std::move(slot)](const EntityBrowserState& state) { slot(recordViewOf(state)); });
}

ViewPreset EntityBrowserController::scopedPreset(const QString& scopeKey, const EntityMeta& child,
                                                 const QStringList& columns, const QStringList& totals) {
    return m_presetRepo.getOrCreateScopedPreset(scopeKey, child, columns, totals);
}

ViewPreset EntityBrowserController::storePreset(const ViewPreset& preset) { return m_presetRepo.updatePreset(preset); }

void EntityBrowserController::resetScopedPreset(const QString& scopeKey) { m_presetRepo.resetScopedPreset(scopeKey); }

QCoro::Task<RelationRowsReader::Result> EntityBrowserController::readRelationRows(RelationRowsReader::Request request) {
    std::function<RelationRowsReader::Result(EntityRepo&)> body = [request](EntityRepo& repo) {
        return RelationRowsReader::read(repo, request);
    };
    const std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) co_return body(m_entityRepo);
    co_return co_await reader->read<RelationRowsReader::Result>(readerRegistry(), std::move(body));
}

QCoro::Task<RelationRowsReader::Changes> EntityBrowserController::readRelationChanges(
    RelationRowsReader::Request request, QSet<qint64> childKeys, QHash<QString, QSet<qint64>> labelKeys) {
    std::function<RelationRowsReader::Changes(EntityRepo&)> body = [request, childKeys, labelKeys](EntityRepo& repo) {
        return RelationRowsReader::readChanges(repo, request, childKeys, labelKeys);
    };
    const std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) co_return body(m_entityRepo);
    co_return co_await reader->read<RelationRowsReader::Changes>(readerRegistry(), std::move(body));
}
