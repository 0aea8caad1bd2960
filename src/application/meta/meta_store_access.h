#pragma once

#include "data/sqlite/sql_row.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class DbExecutor;

// The column values a maintenance step writes to one row, in the order set.
using ColumnChanges = QList<std::pair<QString, SqlValue>>;

// What the reference maintenance needs of the database beyond plain
// queries: whether a table or column exists (the calendar and booking tables
// and several columns are optional) and a generic update of one row. Table
// and column names are always quoted; values always bound.
class MetaStoreAccess {
public:
    explicit MetaStoreAccess(DbExecutor& executor) : m_executor(executor) {}

    DbExecutor& executor() const { return m_executor; }

    bool tableExists(const QString& table) const;
    // The table's column names; empty when the table does not exist.
    QSet<QString> tableColumns(const QString& table) const;
    // Of `wanted`, those the table has, in the order given.
    QStringList presentColumns(const QString& table, const QStringList& wanted) const;

    // SELECT "c1", "c2", ... FROM "table", with an optional WHERE clause
    // built by the caller from quoted names.
    SqlRows selectRows(const QString& table, const QStringList& columns, const QString& where = {},
                       const SqlArgs& args = {}) const;
    // `"column" = ?`.
    static QString equalsParam(const QString& column);

    // UPDATE table SET c1 = ?, ... WHERE id = ?; nothing without changes.
    void updateById(const QString& table, const SqlValue& id, const ColumnChanges& changes) const {
        updateByKey(table, QStringLiteral("id"), id, changes);
    }
    // The same by any key column (saved views are written by rowid).
    void updateByKey(const QString& table, const QString& keyColumn, const SqlValue& key,
                     const ColumnChanges& changes) const;
    // DELETE FROM table WHERE id = ?.
    void deleteById(const QString& table, const SqlValue& id) const;

    // Sets a column's new value; a column set again keeps its first place.
    static void setChange(ColumnChanges& changes, const QString& column, const SqlValue& value);
    // The names of `changes` joined by ", ", for log lines.
    static QString columnNames(const ColumnChanges& changes);

private:
    DbExecutor& m_executor;
};
