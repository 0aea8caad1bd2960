#include "data/repositories/entity_repo_bulk_update.h"

#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/user_sql_check.h"
#include "domain/meta/entity_meta.h"

#include <QRegularExpression>

#include <map>
#include <set>

namespace {

QString trimmedExpression(const QString& expression) {
    QString out = expression.trimmed();
    if (out.endsWith(QLatin1Char(';'))) out = out.chopped(1).trimmed();
    return out;
}

QString placeholders(qsizetype count) {
    QString out;
    out.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i) out += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return out;
}

// Total order over keys for de-duplication (type first, then value).
struct KeyLess {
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

// Whether any enabled record rule exists for the entity; without one the
// per-record check cannot block, and skipping it saves a query per record.
bool hasRecordRules(DbExecutor& db, const QString& entityKey) {
    try {
        return !db.rawQuery(QStringLiteral("SELECT 1 FROM meta_rule WHERE entity_key = ? AND scope = 'record' AND "
                                           "enabled = 1 LIMIT 1"),
                            {entityKey})
                    .empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

QList<SqlValue> distinctKeys(const QList<SqlValue>& ids) {
    std::set<SqlValue, KeyLess> seen;
    QList<SqlValue> out;
    out.reserve(ids.size());
    for (const SqlValue& id : ids)
        if (seen.insert(id).second) out.append(id);
    return out;
}

QString EntityRepoBulkUpdate::_normalizeBulkExpr(const QString& expression) {
    static const QRegularExpression alias(QStringLiteral(R"((?<![\p{L}\p{N}_])t\.)"));
    QString out = trimmedExpression(expression);
    out.remove(QStringLiteral("{t}."));
    out.remove(alias);
    return out;
}

QHash<int, QString> EntityRepoBulkUpdate::checkedExpressions(const EntityMeta& entity,
                                                             const QList<BulkUpdateSpec>& valid) {
    QHash<int, QString> out;
    for (int i = 0; i < valid.size(); ++i) {
        if (valid.at(i).mode != BulkUpdateMode::Computed) continue;
        const QString expr = _normalizeBulkExpr(valid.at(i).expression.value_or(QString()));
        if (expr.isEmpty()) continue;
        m_repo.executor().checkUserExpression(expr, entity.tableName);
        out.insert(i, UserSqlCheck::enclosed(expr));
    }
    return out;
}

QList<BulkUpdateSpec> EntityRepoBulkUpdate::validSpecs(const EntityMeta& entity, const QList<BulkUpdateSpec>& specs) {
    const QStringList& columns = m_repo._syncColumns(entity.tableName);
    QList<BulkUpdateSpec> out;
    for (const BulkUpdateSpec& change : specs)
        if (change.field != entity.primaryKey && columns.contains(change.field)) out.append(change);
    return out;
}

BulkUpdateResult EntityRepoBulkUpdate::bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                                       const QList<BulkUpdateSpec>& specs) {
    m_repo._ensureCloudWritable();
    const EntityMeta& entity = m_repo.meta(entityKey);
    const QList<SqlValue> keys = distinctKeys(ids);
    BulkUpdateResult result;
    if (keys.isEmpty() || specs.isEmpty()) return result;
    result.total = keys.size();
    const QList<BulkUpdateSpec> valid = validSpecs(entity, specs);
    if (valid.isEmpty()) return result;

    // Every expression is checked before anything is read or written.
    const QHash<int, QString> computed = checkedExpressions(entity, valid);

    QStringList changed;
    for (const BulkUpdateSpec& change : valid)
        if (!changed.contains(change.field)) changed.append(change.field);

    QList<SqlValue> allowed;
    if (!hasRecordRules(m_repo.executor(), entityKey)) {
        allowed = keys;
    } else {
        for (const SqlValue& key : keys) {
            if (m_repo.checkRecordUpdateBlocked(entityKey, key, changed)) result.blockedIds.append(key);
            else allowed.append(key);
        }
    }
    if (allowed.isEmpty()) return result;

    QStringList parts;
    SqlArgs setArgs;
    for (int i = 0; i < valid.size(); ++i) {
        const BulkUpdateSpec& change = valid.at(i);
        switch (change.mode) {
        case BulkUpdateMode::Clear: parts.append(quoteIdentifier(change.field) + QStringLiteral(" = NULL")); break;
        case BulkUpdateMode::Computed:
            if (computed.contains(i)) parts.append(quoteIdentifier(change.field) + QStringLiteral(" = ") + computed.value(i));
            break;
        case BulkUpdateMode::Constant:
            parts.append(quoteIdentifier(change.field) + QStringLiteral(" = ?"));
            setArgs.push_back(change.value);
            break;
        }
    }
    if (parts.isEmpty()) return result;

    const QString head = QStringLiteral("UPDATE ") + quoteIdentifier(entity.tableName) + QStringLiteral("\nSET ") +
                         parts.join(QStringLiteral(", ")) + QStringLiteral("\nWHERE ") +
                         quoteIdentifier(entity.primaryKey) + QStringLiteral(" IN (");
    const QString ts = EntityRepo::_syncNowUtcIso();
    DbExecutor& db = m_repo.executor();
    qint64 updated = 0;
    withTransaction(db, [&] {
        for (qsizetype start = 0; start < allowed.size(); start += kUpdateChunk) {
            const QList<SqlValue> chunk = allowed.mid(start, kUpdateChunk);
            SqlArgs args = setArgs;
            args.insert(args.end(), chunk.cbegin(), chunk.cend());
            const qint64 changedRows = db.storedUpdate(head + placeholders(chunk.size()) + QStringLiteral(")\n"), args);
            // The statement names each key of the chunk once: more changed
            // rows means it reached records that were not chosen.
            if (changedRows > chunk.size())
                throw StateError(QStringLiteral("The bulk update changed %1 records where %2 were chosen; nothing was "
                                                "written")
                                     .arg(changedRows)
                                     .arg(chunk.size()));
            updated += changedRows;
            for (const SqlValue& key : chunk)
                if (!m_repo._logBulkUpsert(entity, key, ts, changed)) result.notFoundIds.append(key);
        }
    });
    result.updated = updated;
    return result;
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
    std::map<SqlValue, qsizetype, KeyLess> index;
    for (const SqlValue& key : keys) {
        index.emplace(key, preview.size());
        preview.append({key, SqlRow()});
    }
    for (BulkUpdateMode mode : {BulkUpdateMode::Constant, BulkUpdateMode::Clear})
        for (const BulkUpdateSpec& change : valid)
            if (change.mode == mode)
                for (auto& entry : preview) entry.second.set(change.field, mode == BulkUpdateMode::Clear ? SqlValue() : change.value);

    // The same checked text as the UPDATE writes; an empty expression has
    // no value to show.
    const QHash<int, QString> computed = checkedExpressions(entity, valid);
    QStringList selected;
    QStringList fields;
    for (int i = 0; i < valid.size(); ++i) {
        if (!computed.contains(i)) continue;
        selected.append(computed.value(i) + QStringLiteral(" AS ") + quoteIdentifier(valid.at(i).field));
        fields.append(valid.at(i).field);
    }
    if (selected.isEmpty()) return preview;

    const QString head = QStringLiteral("SELECT t.") + quoteIdentifier(entity.primaryKey) + QStringLiteral(" AS ") +
                         quoteIdentifier(QStringLiteral("__id")) + QStringLiteral(", ") +
                         selected.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
                         quoteIdentifier(entity.tableName) + QStringLiteral(" t\nWHERE t.") +
                         quoteIdentifier(entity.primaryKey) + QStringLiteral(" IN (");
    for (qsizetype start = 0; start < keys.size(); start += kPreviewChunk) {
        const QList<SqlValue> chunk = keys.mid(start, kPreviewChunk);
        const SqlRows rows = m_repo.executor().storedQuery(head + placeholders(chunk.size()) + QStringLiteral(")\n"),
                                                        SqlArgs(chunk.cbegin(), chunk.cend()));
        for (const SqlRow& row : rows) {
            const SqlValue& id = row.value(QStringLiteral("__id"));
            if (id.isNull()) continue;
            auto [it, added] = index.emplace(id, preview.size());
            if (added) preview.append({id, SqlRow()});
            SqlRow& values = preview[it->second].second;
            for (const QString& field : fields) values.set(field, row.value(field));
        }
    }
    return preview;
}
