#pragma once

#include "data/repositories/bulk_update_request.h"
#include "data/repositories/bulk_update_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class CloudSyncCoordinator;
class EntityRepo;
class QObject;
class QWidget;

// Runs a bulk update as a long write job on the repository's (main)
// connection: every check first (nothing opens when one fails), then one
// transaction, chunk after chunk, the event loop served between slices of
// about 30 ms, behind the progress dialog "Updating records: <done> of <n>"
// with Cancel. Cloud sync starts no pass meanwhile, and the write gate of
// `gateOwner` is held while the transaction is open.
//
// The result once committed; none when the user cancelled (everything is
// rolled back). Failures reach the caller after the rollback. On every path
// the progress dialog closes and sync resumes.
struct BulkUpdateJobRun {
    QWidget* parent = nullptr;
    EntityRepo* repo = nullptr;
    CloudSyncCoordinator* sync = nullptr;
    QObject* gateOwner = nullptr;
    QString entityKey;
    QList<SqlValue> ids;
    QList<BulkUpdateSpec> specs;
    // Work per slice before the event loop is served.
    int sliceMs = 30;
};

QCoro::Task<std::optional<BulkUpdateResult>> runBulkUpdateJob(BulkUpdateJobRun run);
