#include "data/repositories/bulk_update_job.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/stored_write_confinement.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/user_sql_check.h"
#include "domain/meta/entity_meta.h"

#include <QSet>

QString BulkUpdateJob::normalizeExpression(const QString& expression) {
    return EntityRepo::normalizeBulkExprForAlias(expression);
}

QString BulkUpdateJob::checkedExpression(DbExecutor& db, const QString& expression, const QString& tableName) {
    try {
        db.checkUserExpression(expression, tableName);
    } catch (const SqliteException& e) {
        throw InvalidSqlExpressionError(e.sqliteMessage());
    } catch (const AppException& e) {
        throw InvalidSqlExpressionError(e.message());
    }
    return UserSqlCheck::enclosed(expression);
}

BulkUpdateJob::BulkUpdateJob(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                             const QList<BulkUpdateSpec>& specs)
    : m_repo(repo), m_db(repo.executor()), m_entity(repo.meta(entityKey)) {
    m_repo.ensureCloudWritable();
    m_keys = distinctKeys(ids);
    if (m_keys.isEmpty() || specs.isEmpty()) {
        m_keys.clear();
        return;
    }
    m_result.total = m_keys.size();

    const QStringList& columns = m_repo.syncColumns(m_entity.tableName);
    for (const BulkUpdateSpec& change : specs) {
        if (change.field == m_entity.primaryKey || !columns.contains(change.field)) continue;
        const QString column = quoteIdentifier(change.field);
        switch (change.mode) {
        case BulkUpdateMode::Clear: m_assignments.append(column + QStringLiteral(" = NULL")); break;
        case BulkUpdateMode::Computed: {
            const QString expr = normalizeExpression(change.expression.value_or(QString()));
            // An expression that is only ";" changes nothing.
            if (expr.isEmpty()) continue;
            m_assignments.append(column + QStringLiteral(" = ") + checkedExpression(m_db, expr, m_entity.tableName));
            break;
        }
        case BulkUpdateMode::Constant:
            m_assignments.append(column + QStringLiteral(" = ?"));
            m_setArgs.push_back(change.value);
            break;
        }
        if (!m_changed.contains(change.field)) m_changed.append(change.field);
    }
    if (m_assignments.isEmpty()) return;

    for (EntityRepoEditRules::Rule& rule : EntityRepoEditRules::recordRules(m_db, m_entity))
        if (rule.appliesTo(m_changed)) m_rules.append(std::move(rule.condition));

    m_head = QStringLiteral("UPDATE ") + quoteIdentifier(m_entity.tableName) + QStringLiteral(" AS t\nSET ") +
             m_assignments.join(QStringLiteral(", ")) + QStringLiteral("\nWHERE t.") +
             quoteIdentifier(m_entity.primaryKey) + QStringLiteral(" IN (");
    m_ts = EntityRepo::syncNowUtcIso();
}

BulkUpdateJob::~BulkUpdateJob() = default;

void BulkUpdateJob::begin() {
    // The change log's tables exist before the transaction: made inside it,
    // a rollback would drop them while the repository counts them as made.
    SyncLogStore(m_db).ensureSchema(false);
    m_transaction.begin();
}

void BulkUpdateJob::commit() { m_transaction.commit(); }

void BulkUpdateJob::rollBack() { m_transaction.rollBack(); }

QList<SqlValue> BulkUpdateJob::blockedIn(const QList<SqlValue>& chunk) {
    if (m_rules.isEmpty()) return {};
    // Keys compare by their text forms, as the single-record check binds
    // the key against the column. A rule that cannot be evaluated locks the
    // whole chunk.
    QSet<QString> hit;
    for (const QString& condition : m_rules) {
        hit.unite(EntityRepoEditRules::lockedAmong(m_db, m_entity, condition, chunk).keys);
    }
    QList<SqlValue> out;
    for (const SqlValue& key : chunk)
        if (hit.contains(key.toText())) out.append(key);
    return out;
}

void BulkUpdateJob::runChunk() {
    if (finished()) return;
    const QList<SqlValue> chunk = m_keys.mid(m_next, kChunk);
    const QList<SqlValue> blocked = blockedIn(chunk);
    QList<SqlValue> allowed;
    if (blocked.isEmpty()) {
        allowed = chunk;
    } else {
        for (const SqlValue& key : chunk) {
            if (blocked.contains(key))
                m_result.blockedIds.append(key);
            else
                allowed.append(key);
        }
    }
    if (!allowed.isEmpty()) {
        SqlArgs args = m_setArgs;
        args.insert(args.end(), allowed.cbegin(), allowed.cend());
        // Confined by what it changed: the expression's own reach and the
        // schema's triggers may change the chosen records and nothing else
        // (StoredWriteConfinement); each changed record is logged with the
        // columns it changed and the change's time. The rules were asked for
        // the changed fields; a trigger's other columns are asked again.
        ConfinedWrite write;
        write.sql = m_head + sqlInPlaceholders(allowed.size()) + QStringLiteral(")\n");
        write.args = std::move(args);
        write.entityKey = m_entity.entityKey;
        write.mayUpdate = allowed;
        write.checkedColumns = m_changed;
        write.ts = m_ts;
        const ConfinedWriteResult written = StoredWriteConfinement(m_repo).run(write);
        m_result.updated += written.updated.size();
        if (written.updated.size() != allowed.size()) {
            // Keys compare by their text forms, as the statement binds them.
            QSet<QString> updated;
            for (const SqlValue& key : written.updated) updated.insert(key.toText());
            for (const SqlValue& key : allowed)
                if (!updated.contains(key.toText())) m_result.notFoundIds.append(key);
        }
    }
    m_next += chunk.size();
}
