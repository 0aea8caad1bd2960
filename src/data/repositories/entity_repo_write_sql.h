#pragma once

#include "data/sqlite/sql_row.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The SQL texts of record writes, built once per table, key column and
// column set and handed out again afterwards, with the column header of the
// logged row of each column set. A steady stream of writes so builds no SQL
// text and no header, and the connection finds each prepared statement by
// the address of the text it was given before.
//
// Per repository and never cleared, like the repository's other caches. A
// table keeps at most kMaxColumnSets texts per kind; texts of further column
// sets are built per call. A table seen with another key column starts over.
class EntityRepoWriteSql {
public:
    static constexpr int kMaxColumnSets = 64;

    // A write of one column set: its SQL and a header holding the names.
    struct Write {
        QString sql;
        std::shared_ptr<const SqlColumns> columns;
    };

    // INSERT of the named columns, one placeholder each in order; with no
    // names, an insert of the defaults.
    Write insert(const QString& table, const QString& keyColumn, const QStringList& names);
    // UPDATE of the named columns, one placeholder each, then the key's.
    Write update(const QString& table, const QString& keyColumn, const QStringList& names);
    // DELETE by key.
    QString deleteById(const QString& table, const QString& keyColumn);
    // SELECT of the columns of one row by key.
    QString selectById(const QString& table, const QString& keyColumn, const QStringList& columns);

private:
    struct Table {
        QString keyColumn;
        QHash<QStringList, Write> inserts;
        QHash<QStringList, Write> updates;
        QString deleteById;
        QStringList selectColumns;
        QString selectById;
    };
    Table& table(const QString& name, const QString& keyColumn);

    QHash<QString, Table> m_tables;
};
