#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The SQL texts of record writes, built once per table, key column and
// column set and handed out again afterwards. A steady stream of writes so
// builds no SQL text, and the connection finds each prepared statement by the
// address of the text it was given before.
//
// Per repository and never cleared, like the repository's other caches. A
// table keeps at most kMaxColumnSets texts per kind; texts of further column
// sets are built per call. A table seen with another key column starts over.
class EntityRepoWriteSql {
public:
    static constexpr int kMaxColumnSets = 64;

    // INSERT of the named columns, one placeholder each in order; with no
    // names, an insert of the defaults.
    QString insert(const QString& table, const QString& keyColumn, const QStringList& names);
    // UPDATE of the named columns, one placeholder each, then the key's.
    QString update(const QString& table, const QString& keyColumn, const QStringList& names);
    // DELETE by key.
    QString deleteById(const QString& table, const QString& keyColumn);
    // SELECT of the columns of one row by key.
    QString selectById(const QString& table, const QString& keyColumn, const QStringList& columns);

private:
    struct Table {
        QString keyColumn;
        QHash<QStringList, QString> inserts;
        QHash<QStringList, QString> updates;
        QString deleteById;
        QStringList selectColumns;
        QString selectById;
    };
    Table& table(const QString& name, const QString& keyColumn);

    QHash<QString, Table> m_tables;
};
