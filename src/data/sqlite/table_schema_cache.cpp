/*
 * Keeps table descriptions by name while the schema stamp stays the same, and stores a new reading
 * only when the stamps before and after it agree. Shared pointers let a caller go on using a
 * description after the map has dropped it.
 */
#include "data/sqlite/table_schema_cache.h"

std::shared_ptr<const TableSchema> TableSchemaCache::schemaOf(const QString& table,
                                                              const std::function<Stamp()>& stampNow,
                                                              const TableSchema::Query& query) {
    Stamp stamp = stampNow();
    for (int attempt = 0;; ++attempt) {
        if (!m_stamped || !(stamp == m_stamp)) {
            m_schemas.clear();
            m_stamp = stamp;
            m_stamped = true;
        }
        // The key is the name exactly as passed, so two spellings of one table get separate
        // entries.
        auto it = m_schemas.constFind(table);
        if (it != m_schemas.constEnd()) return *it;
        auto schema = std::make_shared<const TableSchema>(TableSchema::read(query, table));
        const Stamp after = stampNow();
        if (after == stamp) {
            m_schemas.insert(table, schema);
            return schema;
        }
        // The schema moved under the read; a schema that keeps moving gets
        // the last reading, unkept.
        stamp = after;
        // Attempts 0, 1 and 2 allow three readings at most, which bounds the loop.
        if (attempt == 2) return schema;
    }
}

void TableSchemaCache::clear() {
    m_schemas.clear();
    m_stamped = false;
}
