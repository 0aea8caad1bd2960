#include "data/repositories/bulk_update_job.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/stored_write_confinement.h"
#include "data/repositories/sync_log_store.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/user_sql_check.h"
#include "domain/meta/entity_meta.h"

#include <QSet>

#include <algorithm>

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

    SqlRows rules;
    try {
        rules = m_db.rawQuery(QStringLiteral("SELECT excluded_fields, when_expr FROM meta_rule WHERE entity_key = ? "
                                             "AND scope = ? AND enabled = 1 ORDER BY sort_order, id"),
                              {m_entity.entityKey, QStringLiteral("record")});
    } catch (const std::exception&) {
        // Without a readable meta_rule table there are no rules.
    }
    for (const SqlRow& rule : rules) {
        if (const auto excluded =
                EntityRepoEditRules::decodeExcludedFields(rule.value(QStringLiteral("excluded_fields")))) {
            if (std::all_of(m_changed.cbegin(), m_changed.cend(),
                            [&](const QString& n) { return excluded->contains(n); }))
                continue;
        }
        const QString condition = rule.value(QStringLiteral("when_expr")).toText().trimmed();
        if (!condition.isEmpty()) m_rules.append({EntityRepoEditRules::normalizeGuardExpr(condition)});
    }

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
    const QString head = QStringLiteral("SELECT t.") + quoteIdentifier(m_entity.primaryKey) + QStringLiteral(" FROM ") +
                         quoteIdentifier(m_entity.tableName) + QStringLiteral(" t WHERE t.") +
                         quoteIdentifier(m_entity.primaryKey) + QStringLiteral(" IN (") +
                         sqlInPlaceholders(chunk.size()) + QStringLiteral(") AND ");
    const SqlArgs args(chunk.cbegin(), chunk.cend());
    // Keys compare by their text forms, as the single-record check binds
    // the key against the column.
    QSet<QString> hit;
    for (const Rule& rule : m_rules) {
        SqlRows rows;
        try {
            // The condition is enclosed as the single-record check encloses
            // it, so both give the same answer on the same texts.
            rows = m_db.storedQuery(head + UserSqlForms::enclosed(rule.condition), args);
        } catch (const std::exception&) {
            // A rule that cannot be evaluated blocks nothing.
            continue;
        }
        for (const SqlRow& row : rows) hit.insert(row.at(0).toText());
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
        // (StoredWriteConfinement); each changed record is logged with
        // the change's time.
        ConfinedWrite write;
        write.sql = m_head + sqlInPlaceholders(allowed.size()) + QStringLiteral(")\n");
        write.args = std::move(args);
        write.entityKey = m_entity.entityKey;
        write.mayUpdate = allowed;
        write.logUpdate = [this](const SqlValue& key) { return m_repo.logBulkUpsert(m_entity, key, m_ts, m_changed); };
        const ConfinedWriteResult written = StoredWriteConfinement(m_repo).run(write);
        m_result.updated += written.updated.size() - written.notLogged.size();
        if (written.updated.size() != allowed.size() || !written.notLogged.isEmpty()) {
            // Keys compare by their text forms, as the statement binds them.
            QSet<QString> updated;
            for (const SqlValue& key : written.updated) updated.insert(key.toText());
            for (const SqlValue& key : written.notLogged) updated.remove(key.toText());
            for (const SqlValue& key : allowed)
                if (!updated.contains(key.toText())) m_result.notFoundIds.append(key);
        }
    }
    m_next += chunk.size();
}
