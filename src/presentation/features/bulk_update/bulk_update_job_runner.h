#pragma once

#include "application/records/bulk_update_work.h"
#include "data/repositories/bulk_update_result.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

class CloudSyncCoordinator;
class QObject;
class QWidget;

// Runs a bulk update as a long write job on the repository's (main)
// connection: `work` made with every check done (nothing opens when one
// failed and nothing is left to write), then one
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
    std::unique_ptr<BulkUpdateWork> work;
    CloudSyncCoordinator* sync = nullptr;
    QObject* gateOwner = nullptr;
    // Work per slice before the event loop is served.
    int sliceMs = 30;
};

QCoro::Task<std::optional<BulkUpdateResult>> runBulkUpdateJob(BulkUpdateJobRun run);
