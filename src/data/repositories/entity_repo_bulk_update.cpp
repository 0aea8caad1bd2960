/*
 * Applies one set of column changes to many records, or computes what those changes would give.
 * The update hands keys and changes to a BulkUpdateJob and runs it in one transaction. The preview
 * drops duplicate keys and unusable changes, gives each remaining key an entry, fills in fixed
 * values in memory, then lets SQLite evaluate the expressions chunk by chunk. Expressions go
 * through the same BulkUpdateJob helpers as the update, so both must keep sharing them.
 */
#include "data/repositories/entity_repo_bulk_update.h"

#include "data/db/transaction.h"
#include "data/repositories/bulk_update_job.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/entity_meta.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace {

// Total order over keys for de-duplication (type first, then value).
struct KeyLess {
    // Integer 1 and real 1.0 count as different keys because the type decides first. Two nulls
    // fall to the default branch and compare equal, so a list keeps at most one null.
    bool operator()(const SqlValue& a, const SqlValue& b) const {
        if (a.type() != b.type()) return a.type() < b.type();
        switch (a.type()) {
        case SqlValue::Type::Integer: return *a.asInteger() < *b.asInteger();
        case SqlValue::Type::Real: return *a.asReal() < *b.asReal();
        case SqlValue::Type::Text: return *a.asText() < *b.asText();
        case SqlValue::Type::Blob: return *a.asBlob() < *b.asBlob();
        default: return false;
        }
    }
};

}  // namespace

// Keeps the first occurrence of each key in the caller's order: 3, 1, 3 gives 3, 1. An empty list
// passes both checks below and is returned as it is.
QList<SqlValue> distinctKeys(const QList<SqlValue>& ids) {
    // Integer keys (the usual case, often already ascending) go without a
    // node per key: a million of them would keep the UI thread for long.
    const bool integers = std::all_of(ids.cbegin(), ids.cend(), [](const SqlValue& id) { return id.isInteger(); });
    if (integers) {
        bool ascending = true;
        // The comparison is strict, so an ascending list also has no duplicates: 1, 2, 2 stops at
        // the second 2 and goes through the set instead.
        for (qsizetype i = 1; i < ids.size() && ascending; ++i)
            ascending = *ids[i - 1].asInteger() < *ids[i].asInteger();
        if (ascending) return ids;
        std::unordered_set<qint64> seen;
        seen.reserve(ids.size());
        QList<SqlValue> out;
        out.reserve(ids.size());
        for (const SqlValue& id : ids)
            if (seen.insert(*id.asInteger()).second) out.append(id);
        return out;
    }
    std::set<SqlValue, KeyLess> seen;
    QList<SqlValue> out;
    out.reserve(ids.size());
    for (const SqlValue& id : ids)
        if (seen.insert(id).second) out.append(id);
    return out;
}

// The primary key is left out because changing it would detach a record from the key it was chosen
// by. Several changes of one field all stay, in their given order.
QList<BulkUpdateSpec> EntityRepoBulkUpdate::validSpecs(const EntityMeta& entity, const QList<BulkUpdateSpec>& specs) {
    const QStringList& columns = m_repo.syncColumns(entity.tableName);
    QList<BulkUpdateSpec> out;
    for (const BulkUpdateSpec& change : specs)
        if (change.field != entity.primaryKey && columns.contains(change.field)) out.append(change);
    return out;
}

BulkUpdateResult EntityRepoBulkUpdate::bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                                       const QList<BulkUpdateSpec>& specs) {
    BulkUpdateJob job(m_repo, entityKey, ids, specs);
    // A job already finished after construction has nothing to run, so no transaction is opened
    // for it.
    if (!job.finished()) withTransaction(m_repo.executor(), [&] { job.runAll(); });
    return job.result();
}

BulkUpdatePreview EntityRepoBulkUpdate::previewBulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                                               const QList<BulkUpdateSpec>& specs) {
    const EntityMeta& entity = m_repo.meta(entityKey);
    const QList<SqlValue> keys = distinctKeys(ids);
    if (keys.isEmpty() || specs.isEmpty()) return {};
    const QList<BulkUpdateSpec> valid = validSpecs(entity, specs);
    if (valid.isEmpty()) return {};

    BulkUpdatePreview preview;
    preview.reserve(keys.size());
    // Maps each key to its position in the preview, since SQLite may return rows in another order
    // than the keys.
    std::map<SqlValue, qsizetype, KeyLess> index;
    for (const SqlValue& key : keys) {
        index.emplace(key, preview.size());
        preview.append({key, SqlRow()});
    }
    // Clear runs after Constant, so a field given both ends up null whatever their order in the
    // list.
    for (BulkUpdateMode mode : {BulkUpdateMode::Constant, BulkUpdateMode::Clear})
        for (const BulkUpdateSpec& change : valid)
            if (change.mode == mode)
                for (auto& entry : preview)
                    entry.second.set(change.field, mode == BulkUpdateMode::Clear ? SqlValue() : change.value);

    // The same checked text as the UPDATE writes; an empty expression has
    // no value to show.
    QStringList selected;
    QStringList fields;
    for (const BulkUpdateSpec& change : valid) {
        if (change.mode != BulkUpdateMode::Computed) continue;
        const QString expr = BulkUpdateJob::normalizeExpression(change.expression.value_or(QString()));
        if (expr.isEmpty()) continue;
        selected.append(BulkUpdateJob::checkedExpression(m_repo.executor(), expr, entity.tableName) +
                        QStringLiteral(" AS ") + quoteIdentifier(change.field));
        fields.append(change.field);
    }
    // Without expressions the table is not read, so keys without a record keep their entries too.
    if (selected.isEmpty()) return preview;

    const QString head = QStringLiteral("SELECT t.") + quoteIdentifier(entity.primaryKey) + QStringLiteral(" AS ") +
                         quoteIdentifier(QStringLiteral("__id")) + QStringLiteral(", ") +
                         selected.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
                         quoteIdentifier(entity.tableName) + QStringLiteral(" t\nWHERE t.") +
                         quoteIdentifier(entity.primaryKey) + QStringLiteral(" IN (");
    // Chunks bound the number of placeholders, which SQLite limits per statement; the last chunk
    // may be shorter.
    for (qsizetype start = 0; start < keys.size(); start += kPreviewChunk) {
        const QList<SqlValue> chunk = keys.mid(start, kPreviewChunk);
        const SqlRows rows = m_repo.executor().storedQuery(
            head + sqlInPlaceholders(chunk.size()) + QStringLiteral(")\n"), SqlArgs(chunk.cbegin(), chunk.cend()));
        for (const SqlRow& row : rows) {
            const SqlValue& id = row.value(QStringLiteral("__id"));
            if (id.isNull()) continue;
            // An id can come back with another type than its key: text "5" matches 5 in an integer
            // column. It then gets an entry of its own, holding computed values alone.
            auto [it, added] = index.emplace(id, preview.size());
            if (added) preview.append({id, SqlRow()});
            // Taken after the append, which may move the list's storage and would leave an earlier
            // reference dangling.
            SqlRow& values = preview[it->second].second;
            for (const QString& field : fields) values.set(field, row.value(field));
        }
    }
    return preview;
}
