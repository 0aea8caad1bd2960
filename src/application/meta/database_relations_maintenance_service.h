#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "application/meta/relations_refresh_job.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// Brings a whole database back into step: repairs the stored field
// references, refreshes the derived values of every record in passes until
// the content hash repeats (at most 10), and stores the hash reached under
// app_meta db_refresh_hash. All or nothing: one transaction on the
// executor's connection, run in slices that let the event loop in between
// (RelationsRefreshJob holds the details). Borrows the executor.
class DatabaseRelationsMaintenanceService {
public:
    // What the caller watches and decides while a run goes on.
    struct RunControl {
        // Called after every slice.
        std::function<void(const RelationsRefreshProgress&)> onProgress;
        // Asked before every slice and before the commit; true rolls
        // everything back and ends the run with none.
        std::function<bool()> cancelRequested;
        std::chrono::milliseconds slice{30};
    };

    explicit DatabaseRelationsMaintenanceService(Sqlite3Executor executor) : m_executor(std::move(executor)) {}

    // The counters of the run; none when the caller cancelled it (nothing
    // is then kept). Refusals (an open transaction, the cloud
    // write block) and run-level errors (the repair, loading the registry,
    // a table's keys or actions, the final write) reach the caller after
    // the rollback; per-record errors are counted.
    QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> run(RunControl control);
    // A run nothing cancels.
    QCoro::Task<DatabaseRelationsMaintenanceResult> run();
    // The same without yielding, to the end.
    DatabaseRelationsMaintenanceResult runNow();

    // The database's content hash (DbContentHasher); none when it fails.
    std::optional<QString> computeDbHash();

private:
    Sqlite3Executor m_executor;
};
