#pragma once

#include "application/records/bulk_update_work.h"
#include "application/records/record_rows.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>

#include <memory>

class CloudSyncCoordinator;
class QObject;

// The table a bulk update works on, as the page showing it offers it: its
// metadata, the rows shown, the preview and the update over its
// connection, and what goes around the update (the pending form edits
// first, the rows read again after).
class BulkUpdateTarget {
public:
    virtual ~BulkUpdateTarget() = default;

    // The table's metadata; a StateError when there is none.
    virtual const EntityMeta& activeMeta() const = 0;
    // Whether the rows shown are the table's own under its view (no other
    // table's rows and no read still running stand in for them).
    virtual bool shownRowsCurrent() const = 0;
    virtual RecordRows visibleRows() const = 0;

    virtual BulkUpdatePreview previewBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                const QList<BulkUpdateSpec>& specs) = 0;
    // The update with its checks done; a failed check reaches the caller.
    virtual std::unique_ptr<BulkUpdateWork> beginBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                            const QList<BulkUpdateSpec>& specs) = 0;

    // The sync coordinator paused while the update runs, or none.
    virtual CloudSyncCoordinator* syncCoordinator() const = 0;
    // The object whose write gate is held while the update's transaction is
    // open; it also tells whether the target still lives.
    virtual QObject* writeGateOwner() = 0;
    virtual QCoro::Task<> commitPendingFormIfNeeded() = 0;
    virtual QCoro::Task<> refreshCurrentView() = 0;
};
