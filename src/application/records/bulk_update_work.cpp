/*
 * Adapts a BulkUpdateJob to the long write job interface, forwarding progress, result and
 * transaction steps to it. A caller begins, advances until true is returned, then commits, or
 * rolls back to give up.
 */
#include "application/records/bulk_update_work.h"

#include "data/repositories/bulk_update_job.h"
#include "data/repositories/entity_repo.h"

BulkUpdateWork::BulkUpdateWork(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                               const QList<BulkUpdateSpec>& specs)
    : m_job(std::make_unique<BulkUpdateJob>(repo, entityKey, ids, specs)) {}

BulkUpdateWork::~BulkUpdateWork() = default;

BulkUpdatePreview BulkUpdateWork::preview(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                                          const QList<BulkUpdateSpec>& specs) {
    return repo.previewBulkUpdateByIds(entityKey, ids, specs);
}

qint64 BulkUpdateWork::total() const { return m_job->total(); }

qint64 BulkUpdateWork::done() const { return m_job->done(); }

bool BulkUpdateWork::finished() const { return m_job->finished(); }

const BulkUpdateResult& BulkUpdateWork::result() const { return m_job->result(); }

void BulkUpdateWork::begin() { m_job->begin(); }

bool BulkUpdateWork::advance(const QDeadlineTimer& deadline) {
    // The deadline is checked after a chunk, so even a call whose deadline has already expired
    // handles one chunk and the update still moves forward. With nothing left to write, no chunk
    // runs.
    while (!m_job->finished()) {
        m_job->runChunk();
        if (deadline.hasExpired()) break;
    }
    return m_job->finished();
}

QCoro::Task<> BulkUpdateWork::commitOffThread() { return m_job->commitOffThread(); }

void BulkUpdateWork::rollBack() { m_job->rollBack(); }
