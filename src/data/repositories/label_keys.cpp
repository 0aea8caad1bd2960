/*
 * Goes column by column, not row by row, with one set of seen values for all columns, so a key
 * found in two columns is kept at its first place.
 */
#include "data/repositories/label_keys.h"

#include "data/repositories/entity_repo_label_resolver.h"
#include "data/sqlite/sql_table.h"

#include <unordered_set>

SqlArgs labelKeysOf(const SqlTable& table, const QStringList& columns) {
    SqlArgs keys;
    std::unordered_set<SqlValue, SqlValueHash> seen;
    for (const QString& column : columns) {
        const int c = table.columns()->indexOf(column);
        if (c < 0) continue;
        for (qsizetype r = 0; r < table.size(); ++r) {
            if (table.type(r, c) == SqlValue::Type::Null) continue;
            SqlValue key = table.value(r, c);
            // The set takes a copy, which leaves `key` free to be moved.
            if (seen.insert(key).second) keys.push_back(std::move(key));
        }
    }
    return keys;
}
