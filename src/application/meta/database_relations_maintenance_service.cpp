#include "application/meta/database_relations_maintenance_service.h"

#include "data/db/db_content_hasher.h"

#include <QCoro/QCoroTimer>

QCoro::Task<DatabaseRelationsMaintenanceResult> DatabaseRelationsMaintenanceService::run(RunControl control) {
    RelationsRefreshJob job(m_executor);
    while (true) {
        const bool finished = job.advance(QDeadlineTimer(control.slice));
        if (control.onProgress) control.onProgress(job.progress());
        if (finished) {
            // The COMMIT runs off this thread; the event loop goes on meanwhile.
            co_await job.commitOffThread();
            co_return *job.result();
        }
        // Let the event loop in: repaints, the progress display, Cancel.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (control.cancelRequested && control.cancelRequested()) {
            job.cancel();
            throw RelationsRefreshCancelled(QStringLiteral("The refresh was cancelled"));
        }
    }
}

QCoro::Task<DatabaseRelationsMaintenanceResult> DatabaseRelationsMaintenanceService::run() { return run(RunControl()); }

DatabaseRelationsMaintenanceResult DatabaseRelationsMaintenanceService::runNow() {
    RelationsRefreshJob job(m_executor);
    job.advance(QDeadlineTimer(QDeadlineTimer::Forever));
    job.commit();
    return *job.result();
}

std::optional<QString> DatabaseRelationsMaintenanceService::_computeDbHash() {
    return DbContentHasher::compute(m_executor.connection());
}
