/*
 * Works out which metadata rows of a database belong to the user rather than to the package, and
 * puts them back after their tables are refilled. userMeta collects the entity keys and field keys
 * the package names, subtracts them from the database's own, then copies the matching full rows
 * out of the declared tables. It has to run while the old rows are still there, since it reads
 * them from the live tables. reinsert takes those copies one table at a time and fits them to the
 * columns and ids the table has by then.
 */
#include "application/templates/template_user_rows.h"

#include "application/templates/canonical_json.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_schema.h"

namespace {

using Json = nlohmann::ordered_json;

// An empty result stands for a row that is not an object and for a missing or null member alike,
// so malformed package rows add only harmless keys.
QString userRowsText(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return CanonicalJson::textForm(*it);
}

// The returned pointer refers into `meta` and is usable only while that object lives unchanged;
// null means the section is missing or not an array.
const Json* userRowsSection(const Json& meta, const char* table) {
    if (!meta.is_object()) return nullptr;
    const auto it = meta.find(table);
    return it != meta.end() && it->is_array() ? &*it : nullptr;
}

// Entity "client" and field "phone" give "client.phone". Package fields, database fields and kept
// rows must all build their keys here, or the set lookups would not match.
QString userRowsFieldKey(const QString& entity, const QString& field) { return entity + QLatin1Char('.') + field; }

bool userRowsTableExists(SqliteConnection& connection, const QString& table) {
    return connection.schemaOf(table)->exists();
}

QSet<QString> userRowsColumns(SqliteConnection& connection, const QString& table) {
    QSet<QString> names;
    for (const TableColumn& column : connection.schemaOf(table)->columns()) names.insert(column.name);
    return names;
}

}  // namespace

TemplateUserRows::Meta TemplateUserRows::userMeta(SqliteConnection& connection, const QSet<QString>& declared,
                                                  const Json& meta) {
    Meta out;
    // Without a meta_entity section this set stays empty, so every named entity in a replaced
    // meta_entity counts as the user's.
    QSet<QString> packageEntities;
    if (const Json* rows = userRowsSection(meta, "meta_entity")) {
        for (const Json& row : *rows) packageEntities.insert(userRowsText(row, "entity_key"));
    }
    QSet<QString> packageFields;
    if (const Json* rows = userRowsSection(meta, "meta_field")) {
        for (const Json& row : *rows)
            packageFields.insert(userRowsFieldKey(userRowsText(row, "entity_key"), userRowsText(row, "name")));
    }

    // Only a replaced table can lose a row: entities and fields count as the
    // user's only when their table is replaced.
    QSet<QString> userEntities;
    if (declared.contains(QStringLiteral("meta_entity")) &&
        userRowsTableExists(connection, QStringLiteral("meta_entity"))) {
        for (const SqlRow& row : connection.query(QStringLiteral("SELECT entity_key FROM meta_entity"))) {
            const QString entity = row.at(0).toText();
            // Rows without a key cannot be matched to anything and are skipped; the check against
            // userEntities keeps a repeated key from being listed twice.
            if (entity.isEmpty() || packageEntities.contains(entity) || userEntities.contains(entity)) continue;
            userEntities.insert(entity);
            out.entities.append(entity);
        }
    }
    QSet<QString> userFields;
    if (declared.contains(QStringLiteral("meta_field")) && userRowsTableExists(connection, QStringLiteral("meta_field"))) {
        for (const SqlRow& row : connection.query(QStringLiteral("SELECT entity_key, name FROM meta_field"))) {
            const QString entity = row.at(0).toText();
            const QString key = userRowsFieldKey(entity, row.at(1).toText());
            if (packageFields.contains(key) || userFields.contains(key)) continue;
            // The key is recorded even when its entity is the user's, because only the listing in
            // `out.fields` leaves such fields out.
            userFields.insert(key);
            // A field of a user entity goes with its entity.
            if (!userEntities.contains(entity)) out.fields.append(key);
        }
    }
    if (userEntities.isEmpty() && userFields.isEmpty()) return out;

    // Rows are gathered in a second pass because both sets must be complete first: a row in one
    // table may belong to an entity or field found in another.
    for (const QString& table : declared) {
        if (!userRowsTableExists(connection, table)) continue;
        const QSet<QString> columns = userRowsColumns(connection, table);
        if (!columns.contains(QStringLiteral("entity_key"))) continue;
        const bool isField = table == QLatin1String("meta_field");
        // The field's name is in "name" for meta_field itself and in "field_name" elsewhere. A
        // table with neither role gets an empty column name, and its rows can then be kept only
        // through their entity.
        const QString fieldColumn =
            isField ? QStringLiteral("name")
                    : (columns.contains(QStringLiteral("field_name")) ? QStringLiteral("field_name") : QString());
        std::vector<SqlRow> kept;
        for (SqlRow& row : connection.query(QStringLiteral("SELECT * FROM ") + quoteIdentifier(table))) {
            const QString entity = row.value(QStringLiteral("entity_key")).toText();
            bool user = userEntities.contains(entity);
            if (!user && !fieldColumn.isEmpty())
                user = userFields.contains(userRowsFieldKey(entity, row.value(fieldColumn).toText()));
            if (user) kept.push_back(std::move(row));
        }
        // Tables with nothing to keep get no entry, so a lookup by table name may find none.
        if (!kept.empty()) out.rows.insert(table, std::move(kept));
    }
    return out;
}

void TemplateUserRows::reinsert(SqliteConnection& connection, const QString& table, const std::vector<SqlRow>& rows) {
    const QString quotedTable = quoteIdentifier(table);
    const QSet<QString> columns = userRowsColumns(connection, table);
    const bool hasId = columns.contains(QStringLiteral("id"));
    for (const SqlRow& row : rows) {
        QStringList names;
        SqlArgs values;
        // Checked anew for each row, so ids given to rows inserted earlier in this loop count as
        // taken too. If the package brought id 7 and a kept row also has 7, that row is inserted
        // without its id; a free id is kept as it was.
        const bool idTaken =
            hasId && row.contains(QStringLiteral("id")) &&
            !connection
                 .query(QStringLiteral("SELECT 1 FROM ") + quotedTable + QStringLiteral(" WHERE id = ? LIMIT 1"),
                        {row.value(QStringLiteral("id"))})
                 .empty();
        for (int i = 0; i < row.size(); ++i) {
            const QString& name = row.keys().at(i);
            // Columns the table no longer has are dropped. Names and values are appended together,
            // so each placeholder stays in line with its column.
            if (!columns.contains(name) || (idTaken && name == QLatin1String("id"))) continue;
            names.append(quoteIdentifier(name));
            values.push_back(row.values().at(size_t(i)));
        }
        // With no column left there is nothing to insert, and an empty column list would not be
        // valid SQL.
        if (names.isEmpty()) continue;
        connection.execute(QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                               sqlInPlaceholders(int(names.size())) + u')',
                           values);
    }
}
