#pragma once

#include "data/repositories/bulk_update_result.h"
#include "data/repositories/bulk_update_request.h"
#include "data/sqlite/sql_row.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class EntityRepo;
struct EntityMeta;

// Per record key, in key order: the field values a bulk update would write.
using BulkUpdatePreview = QList<std::pair<SqlValue, SqlRow>>;

// The bulk update of EntityRepo: one constant, computed or cleared value per
// field for many records, with the guards of a single update (cloud write
// block, edit rules) and a change-log entry per updated record.
class EntityRepoBulkUpdate {
public:
    // Keys per preview SELECT (the update's chunk: BulkUpdateJob::kChunk).
    static constexpr qsizetype kPreviewChunk = 200;

    explicit EntityRepoBulkUpdate(EntityRepo& repo) : m_repo(repo) {}

    // All or nothing: the updates of every chunk and their change-log
    // entries commit together, or a failure leaves nothing written
    // (BulkUpdateJob run in one go).
    BulkUpdateResult bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                     const QList<BulkUpdateSpec>& specs);
    // Writes nothing and consults neither the write block nor edit rules;
    // computed values come from the expressions exactly as the update
    // writes them.
    BulkUpdatePreview previewBulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                             const QList<BulkUpdateSpec>& specs);

private:
    QList<BulkUpdateSpec> validSpecs(const EntityMeta& entity, const QList<BulkUpdateSpec>& specs);

    EntityRepo& m_repo;
};

// The keys without repeats, first occurrence first.
QList<SqlValue> distinctKeys(const QList<SqlValue>& ids);
