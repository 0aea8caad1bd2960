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
    // Allowed keys per UPDATE statement, and keys per preview SELECT.
    static constexpr qsizetype kUpdateChunk = 400;
    static constexpr qsizetype kPreviewChunk = 200;

    explicit EntityRepoBulkUpdate(EntityRepo& repo) : m_repo(repo) {}

    // All or nothing: the updates of every chunk and their change-log
    // entries commit together, or a failure leaves nothing written.
    BulkUpdateResult bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                     const QList<BulkUpdateSpec>& specs);
    // Writes nothing and consults neither the write block nor edit rules.
    BulkUpdatePreview previewBulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                             const QList<BulkUpdateSpec>& specs);

    // Trimmed, one trailing ";" dropped, "{t}." and a word-initial "t."
    // removed: column references become bare names for the UPDATE.
    static QString _normalizeBulkExpr(const QString& expression);

private:
    // The computed specs' expressions, normalised, checked (UserSqlCheck)
    // and enclosed for use as one value, by index into `valid`; empty ones
    // left out.
    QHash<int, QString> checkedExpressions(const EntityMeta& entity, const QList<BulkUpdateSpec>& valid);
    QList<BulkUpdateSpec> validSpecs(const EntityMeta& entity, const QList<BulkUpdateSpec>& specs);

    EntityRepo& m_repo;
};

// The keys without repeats, first occurrence first.
QList<SqlValue> distinctKeys(const QList<SqlValue>& ids);
