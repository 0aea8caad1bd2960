#include "data/sqlite/sqlite_statement_cache.h"

SqliteStatement* SqliteStatementCache::find(const QString& sql) {
    int scanned = 0;
    for (auto entry = m_entries.begin(); entry != m_entries.end() && scanned < kRecentByAddress; ++entry, ++scanned) {
        // Equal addresses and sizes are the same characters: the key holds
        // a reference to its data, so that memory cannot have been reused.
        if (entry->first.constData() != sql.constData() || entry->first.size() != sql.size()) continue;
        if (entry != m_entries.begin()) m_entries.splice(m_entries.begin(), m_entries, entry);
        return m_entries.front().second.get();
    }
    auto it = m_index.find(sql);
    if (it == m_index.end()) return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    // The same text in other memory (built again by its caller, who then
    // keeps sending that): found by address from now on.
    m_entries.front().first = sql;
    return m_entries.front().second.get();
}

SqliteStatement& SqliteStatementCache::insert(const QString& sql, std::unique_ptr<SqliteStatement> statement) {
    m_entries.emplace_front(sql, std::move(statement));
    m_index.insert(sql, m_entries.begin());
    if (static_cast<int>(m_entries.size()) > kCapacity) {
        m_index.remove(m_entries.back().first);
        m_entries.pop_back();
    }
    return *m_entries.front().second;
}

void SqliteStatementCache::clear() {
    m_index.clear();
    m_entries.clear();
}
