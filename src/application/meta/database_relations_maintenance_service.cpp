/*
 * Runs a relations refresh to its end over a borrowed executor, sliced in a coroutine or in one
 * blocking call. For the sliced form an adapter passes the driver's calls on to the job, which
 * keeps the progress and the result. The driver's outcome then decides whether that result is read
 * or a cancelled run is reported as none.
 */
#include "application/meta/database_relations_maintenance_service.h"

#include "application/db/long_write_job.h"
#include "application/db/long_write_job_driver.h"
#include "data/db/db_content_hasher.h"

namespace {

// The refresh job's slices as a long write job.
class RefreshSlices : public LongWriteJob {
public:
    explicit RefreshSlices(RelationsRefreshJob& job) : m_job(job) {}
    // The job opens its transaction in its first slice.
    void begin() override {}
    bool advance(const QDeadlineTimer& deadline) override { return m_job.advance(deadline); }
    QCoro::Task<> commitOffThread() override { return m_job.commitOffThread(); }
    void rollBack() override { m_job.cancel(); }

private:
    RelationsRefreshJob& m_job;
};

}  // namespace

QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> DatabaseRelationsMaintenanceService::run(
    RunControl control) {
    RelationsRefreshJob job(m_executor);
    RefreshSlices slices(job);
    LongWriteJobDriver::Control driving;
    // The callback borrows the job, which lives in this coroutine's frame until the driver has
    // finished. The caller's function is captured by value, and an empty one is skipped.
    driving.onProgress = [&job, onProgress = control.onProgress] {
        if (onProgress) onProgress(job.progress());
    };
    driving.cancelRequested = control.cancelRequested;
    driving.slice = control.slice;
    const LongWriteJobDriver::Outcome outcome = co_await LongWriteJobDriver::run(slices, std::move(driving));
    if (outcome == LongWriteJobDriver::Outcome::Cancelled) co_return std::nullopt;
    co_return *job.result();
}

QCoro::Task<DatabaseRelationsMaintenanceResult> DatabaseRelationsMaintenanceService::run() {
    // Nothing asks to stop: the run commits or fails.
    const std::optional<DatabaseRelationsMaintenanceResult> result = co_await run(RunControl());
    co_return *result;
}

DatabaseRelationsMaintenanceResult DatabaseRelationsMaintenanceService::runNow() {
    RelationsRefreshJob job(m_executor);
    // A deadline that never expires lets the job work through its slices in this one call, so the
    // commit can follow directly.
    job.advance(QDeadlineTimer(QDeadlineTimer::Forever));
    job.commit();
    return *job.result();
}

std::optional<QString> DatabaseRelationsMaintenanceService::computeDbHash() {
    return DbContentHasher::compute(m_executor.connection());
}
