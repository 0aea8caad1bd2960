#pragma once

#include "data/sqlite/sql_row.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

class SqliteConnection;

// What of a database's own data a template structure update must not
// replace, decided in one place for the preview that names it and for the
// apply that keeps it.
//
// Metadata: when meta_entity is replaced, the user's own entities are its
// rows whose entity_key the package's meta_entity section does not name;
// when meta_field is replaced, the user's own fields are its rows whose
// entity_key and name together the package's meta_field section does not
// name (an entity or field a new template version dropped counts as well:
// its table and column stay, so its metadata stays with them). The user's rows of the
// replaced (declared) tables are those of these entities and fields: every
// row whose entity_key is a user entity, every user field row, and every
// row of another declared table whose entity_key and field_name name a user
// field. A safe update keeps them beside the package's rows; expert
// override replaces them.
//
// Seed rows: a package row that would update a record the database already
// holds under the same key, when the change log (sync_log) records a write
// of that record in this database, is a conflict: the record is the user's
// and stays as it is. A row that names only its key never updates anything
// and is never a conflict.
class TemplateUserRows {
public:
    using Json = nlohmann::ordered_json;

    struct Meta {
        QStringList entities;  // entity keys, in database order
        QStringList fields;    // "entity.field", in database order
        // Declared table -> the user's rows in it, in database order.
        QHash<QString, std::vector<SqlRow>> rows;
        bool isEmpty() const { return entities.isEmpty() && fields.isEmpty(); }
    };
    // Seed table -> the keys (as text) of the package rows that conflict,
    // in package order; tables in package order.
    struct SeedConflicts {
        QStringList tables;
        QHash<QString, QStringList> keys;
        bool contains(const QString& table, const QString& key) const { return keys.value(table).contains(key); }
        bool isEmpty() const { return tables.isEmpty(); }
    };

    TemplateUserRows() = delete;

    static Meta userMeta(SqliteConnection& connection, const QSet<QString>& declared, const Json& meta);
    static SeedConflicts seedConflicts(SqliteConnection& connection, const Json& seed);

    // The key value of a seed row as the change log records a record id.
    static QString keyText(const Json& value);
    // Inserts kept rows into `table` after the package's rows: a row whose
    // "id" is now taken by a package row gets a new one.
    static void reinsert(SqliteConnection& connection, const QString& table, const std::vector<SqlRow>& rows);
};
