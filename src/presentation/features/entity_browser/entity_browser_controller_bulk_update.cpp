// The bulk update's side of the entity browser's controller.
#include "presentation/features/entity_browser/entity_browser_controller.h"

// Passes bulk updates straight to the store, adding no checks: the preview comes back by value,
// while beginBulkUpdate hands the caller sole ownership of a work object, whose lifetime the
// controller does not track.
BulkUpdatePreview EntityBrowserController::previewBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                             const QList<BulkUpdateSpec>& specs) {
    return m_store.previewBulkUpdate(entityKey, ids, specs);
}

std::unique_ptr<BulkUpdateWork> EntityBrowserController::beginBulkUpdate(const QString& entityKey,
                                                                         const QList<SqlValue>& ids,
                                                                         const QList<BulkUpdateSpec>& specs) {
    return m_store.beginBulkUpdate(entityKey, ids, specs);
}
