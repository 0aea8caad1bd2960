/*
 * Builds the statements that insert, update, delete and read a single record, and keeps their text
 * for reuse per table. Each public call first goes through table(), which discards what was kept
 * if the key column has changed, and then returns the kept text or builds it. Values are never
 * part of the text; callers bind them in the order of the column names.
 */
#include "data/repositories/entity_repo_write_sql.h"

#include "data/sqlite/sql_quote.h"

namespace {

// The suffix follows each name, so a and b with " = ?" give "a" = ?, "b" = ?.
QString quotedList(const QStringList& names, const QString& suffix = {}) {
    QString out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i) out += QStringLiteral(", ");
        out += quoteIdentifier(names.at(i));
        out += suffix;
    }
    return out;
}

// The write cached for a column set, its SQL built by `build` on a miss.
template <typename Build>
EntityRepoWriteSql::Write cachedFor(QHash<QStringList, EntityRepoWriteSql::Write>& writes, const QStringList& names,
                                    Build build) {
    // The list is compared with its order, so a, b and b, a are separate entries, as their
    // placeholders take values in a different order.
    auto it = writes.constFind(names);
    if (it != writes.constEnd()) return *it;
    EntityRepoWriteSql::Write write{build(), std::make_shared<const SqlColumns>(names)};
    // Once the map is full, new column sets are still served but rebuilt on each call; nothing is
    // evicted.
    if (writes.size() < EntityRepoWriteSql::kMaxColumnSets) writes.insert(names, write);
    return write;
}

}  // namespace

EntityRepoWriteSql::Table& EntityRepoWriteSql::table(const QString& name, const QString& keyColumn) {
    Table& entry = m_tables[name];
    // The kept texts name the key column, so a different key makes them all stale. A new entry
    // also passes here and gets its key.
    if (entry.keyColumn != keyColumn) {
        entry = Table();
        entry.keyColumn = keyColumn;
    }
    return entry;
}

EntityRepoWriteSql::Write EntityRepoWriteSql::insert(const QString& table, const QString& keyColumn,
                                                     const QStringList& names) {
    return cachedFor(this->table(table, keyColumn).inserts, names, [&] {
        // SQLite does not accept an empty column list with empty VALUES, so a row without given
        // values needs this form.
        if (names.isEmpty())
            return QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" DEFAULT VALUES");
        return QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" (") + quotedList(names) +
               QStringLiteral(") VALUES (") + sqlInPlaceholders(names.size()) + QLatin1Char(')');
    });
}

// The key's placeholder comes last, so the key is bound after the column values. At least one name
// is needed, since SET cannot be empty.
EntityRepoWriteSql::Write EntityRepoWriteSql::update(const QString& table, const QString& keyColumn,
                                                     const QStringList& names) {
    return cachedFor(this->table(table, keyColumn).updates, names, [&] {
        return QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") +
               quotedList(names, QStringLiteral(" = ?")) + QStringLiteral(" WHERE ") + quoteIdentifier(keyColumn) +
               QStringLiteral(" = ?");
    });
}

QString EntityRepoWriteSql::deleteById(const QString& table, const QString& keyColumn) {
    Table& entry = this->table(table, keyColumn);
    if (entry.deleteById.isEmpty()) {
        entry.deleteById = QStringLiteral("DELETE FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE ") +
                           quoteIdentifier(keyColumn) + QStringLiteral(" = ?");
    }
    return entry.deleteById;
}

QString EntityRepoWriteSql::selectById(const QString& table, const QString& keyColumn, const QStringList& columns) {
    Table& entry = this->table(table, keyColumn);
    // Only the latest column list is kept, so calls that alternate between two lists rebuild the
    // text each time.
    if (entry.selectById.isEmpty() || entry.selectColumns != columns) {
        entry.selectColumns = columns;
        entry.selectById = QStringLiteral("SELECT ") + quotedList(columns) + QStringLiteral(" FROM ") +
                           quoteIdentifier(table) + QStringLiteral(" WHERE ") + quoteIdentifier(keyColumn) +
                           QStringLiteral(" = ? LIMIT 1");
    }
    return entry.selectById;
}
