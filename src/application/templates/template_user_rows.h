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
// Which seed rows an update may write is TemplateSeedRecord's to decide.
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

    TemplateUserRows() = delete;

    static Meta userMeta(SqliteConnection& connection, const QSet<QString>& declared, const Json& meta);
    // Inserts kept rows into `table` after the package's rows: a row whose
    // "id" is now taken by a package row gets a new one.
    static void reinsert(SqliteConnection& connection, const QString& table, const std::vector<SqlRow>& rows);
};
