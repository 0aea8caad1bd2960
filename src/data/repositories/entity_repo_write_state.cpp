/*
 * Holds two cached answers, the cloud state a caller puts in and the record-rule flags that
 * hasRecordRules fills on demand. refresh() compares the connection's counters with those last
 * seen and empties both caches when either has moved.
 */
#include "data/repositories/entity_repo_write_state.h"

#include "data/db/db_executor.h"
#include "data/sqlite/sqlite_connection.h"

EntityRepoWriteState::EntityRepoWriteState(std::shared_ptr<SqliteConnection> connection)
    : m_connection(std::move(connection)) {
    m_connection->watchWrites(QByteArrayLiteral("app_meta"));
    m_connection->watchWrites(QByteArrayLiteral("meta_rule"));
}

void EntityRepoWriteState::refresh() {
    // A kept statement: cheaper than the reads it saves.
    Versions now;
    now.data = m_connection->dataVersion();
    now.watchedWrites = m_connection->watchedWrites();
    // m_versions holds nothing before the first call, so that call takes the branch below whatever
    // the counters say.
    if (m_versions == now) return;
    m_versions = now;
    m_cloud.reset();
    m_recordRules.clear();
}

bool EntityRepoWriteState::hasRecordRules(DbExecutor& db, const QString& entityKey) {
    const auto known = m_recordRules.constFind(entityKey);
    // A cached false is an answer too, so the iterator tells known from unknown.
    if (known != m_recordRules.constEnd()) return *known;
    try {
        const bool any = !db.rawQuery(QStringLiteral("SELECT 1 FROM meta_rule WHERE entity_key = ? AND scope = ? AND "
                                                     "enabled = 1 LIMIT 1"),
                                      {entityKey, QStringLiteral("record")})
                              .empty();
        m_recordRules.insert(entityKey, any);
        return any;
    } catch (const std::exception&) {
        return true;
    }
}
