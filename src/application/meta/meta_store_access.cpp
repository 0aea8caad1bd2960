/*
 * Builds the SQL for reading, updating and deleting rows of tables whose names are known only at
 * run time. Names go into the text through quoteIdentifier(), values travel separately as
 * arguments, so their order must follow the placeholders. Callers collect a row's new values as
 * changes and hand them over in one update.
 */
#include "application/meta/meta_store_access.h"

#include "data/db/db_executor.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

// Only real tables count; a view of that name gives false. The name compares with its exact case.
bool MetaStoreAccess::tableExists(const QString& table) const {
    return !m_executor
                .rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? LIMIT 1"),
                          {table})
                .empty();
}

QSet<QString> MetaStoreAccess::tableColumns(const QString& table) const {
    const std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(table);
    return QSet<QString>(schema->ordinaryColumnNames().cbegin(), schema->ordinaryColumnNames().cend());
}

QStringList MetaStoreAccess::presentColumns(const QString& table, const QStringList& wanted) const {
    const QSet<QString> columns = tableColumns(table);
    QStringList out;
    // Walks `wanted` rather than the set, since a QSet has no order to keep.
    for (const QString& column : wanted)
        if (columns.contains(column)) out.append(column);
    return out;
}

SqlRows MetaStoreAccess::selectRows(const QString& table, const QStringList& columns, const QString& where,
                                    const SqlArgs& args) const {
    QStringList quoted;
    for (const QString& column : columns) quoted.append(quoteIdentifier(column));
    // One arg() call with both parts substitutes in a single pass, so a "%2" inside a quoted name
    // is not taken for a placeholder.
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(QStringLiteral(", ")), quoteIdentifier(table));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return m_executor.rawQuery(sql, args);
}

QString MetaStoreAccess::equalsParam(const QString& column) { return quoteIdentifier(column) + QStringLiteral(" = ?"); }

void MetaStoreAccess::updateByKey(const QString& table, const QString& keyColumn, const SqlValue& key,
                                  const ColumnChanges& changes) const {
    // An UPDATE with an empty SET list would be a syntax error.
    if (changes.isEmpty()) return;
    QStringList assignments;
    SqlArgs args;
    for (const auto& [column, value] : changes) {
        assignments.append(equalsParam(column));
        args.push_back(value);
    }
    // The key binds last because WHERE follows SET: changes a = 1 and b = 2 for key 7 bind 1, 2,
    // 7.
    args.push_back(key);
    StoredTextBound::update(
        m_executor, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(quoteIdentifier(table), assignments.join(QStringLiteral(", ")), equalsParam(keyColumn)),
        args);
}

void MetaStoreAccess::deleteById(const QString& table, const SqlValue& id) const {
    m_executor.rawDelete(
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(table), equalsParam(QStringLiteral("id"))), {id});
}

// Searches linearly and replaces in place, so a column appears once in SET with its latest value.
void MetaStoreAccess::setChange(ColumnChanges& changes, const QString& column, const SqlValue& value) {
    for (auto& change : changes) {
        if (change.first != column) continue;
        change.second = value;
        return;
    }
    changes.append({column, value});
}

QString MetaStoreAccess::columnNames(const ColumnChanges& changes) {
    QStringList names;
    for (const auto& change : changes) names.append(change.first);
    return names.join(QStringLiteral(", "));
}
