#pragma once

#include "data/sqlite/table_schema.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// The table descriptions of one connection, each read once. Every lookup
// passes the stamp of the schema it runs under; a stamp other than the one
// the kept descriptions were read under drops them all first.
class TableSchemaCache {
public:
    // What identifies one state of the schema: the file's schema cookie
    // (PRAGMA schema_version, moved by every schema change of any
    // connection) and the connection's count of rollbacks, which may take
    // the cookie back to a value it had before.
    struct Stamp {
        qint64 schemaVersion = 0;
        quint64 rollbacks = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The description of `table` under the current stamp (`stampNow`),
    // read through `query` when not kept. The stamp is taken again after a
    // read: a description read while the schema changed (another connection
    // between two of its statements) is read again, and never kept
    // unchecked. A failed read keeps nothing.
    std::shared_ptr<const TableSchema> schemaOf(const QString& table, const std::function<Stamp()>& stampNow,
                                                const TableSchema::Query& query);
    void clear();

private:
    Stamp m_stamp;
    bool m_stamped = false;
    QHash<QString, std::shared_ptr<const TableSchema>> m_schemas;
};
