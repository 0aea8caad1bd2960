#pragma once

#include "application/db/long_write_job.h"
#include "data/repositories/entity_repo_bulk_update.h"
#include "data/repositories/bulk_update_request.h"
#include "data/repositories/bulk_update_result.h"

#include <QList>
#include <QString>

#include <memory>

class BulkUpdateJob;
class EntityRepo;

// A bulk update as a long write job on the repository's (main) connection
// (BulkUpdateJob): made with every check done (an invalid expression or the
// cloud write block), then one transaction filled chunk after chunk.
class BulkUpdateWork : public LongWriteJob {
public:
    BulkUpdateWork(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                   const QList<BulkUpdateSpec>& specs);
    ~BulkUpdateWork() override;

    // The values the update would write for `ids`, written nowhere.
    static BulkUpdatePreview preview(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                                     const QList<BulkUpdateSpec>& specs);

    // The distinct keys, and how many of them the chunks have handled.
    qint64 total() const;
    qint64 done() const;
    // Nothing is left to write (or nothing was to be written).
    bool finished() const;
    const BulkUpdateResult& result() const;

    void begin() override;
    bool advance(const QDeadlineTimer& deadline) override;
    QCoro::Task<> commitOffThread() override;
    void rollBack() override;

private:
    std::unique_ptr<BulkUpdateJob> m_job;
};
