/*
 * Reads a database and a package's schema JSON into comparable forms, counts what each side has
 * that the other lacks, and builds the SQL pieces for columns and unique indexes. Database types
 * go through mapSqliteType and package types are lowercased text, so typesCompatible can compare
 * the two. The package side is read leniently: a table or column that is not an object or has no
 * name is skipped without an error. The class keeps no state; what it needs from the database it
 * queries through the connection passed in.
 */
#include "application/templates/template_update_schema.h"

#include "application/templates/canonical_json.h"
#include "application/templates/template_schema_tools.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_roles.h"
#include "data/sqlite/table_schema.h"

#include <QRegularExpression>
#include <QSet>

namespace {

using Json = nlohmann::ordered_json;

// A repeated name overwrites the earlier entry in place, so the column keeps its first position
// but takes its last definition: a text, b, a integer becomes a integer, b.
void upsertTargetColumn(std::vector<TemplateUpdateSchema::TargetColumn>& columns,
                        TemplateUpdateSchema::TargetColumn column) {
    for (auto& existing : columns) {
        if (existing.name == column.name) {
            existing = std::move(column);
            return;
        }
    }
    columns.push_back(std::move(column));
}

// The pointer leads into `object`, so it is valid only while that JSON lives unchanged. Null
// covers a missing member as well as one that is not an array.
const Json* updateSchemaArrayMember(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// Names must match exactly, case included. The pointer leads into `columns` and must not be kept
// across a change to that vector.
const TemplateUpdateSchema::TargetColumn* TemplateUpdateSchema::TargetTable::column(const QString& columnName) const {
    for (const TargetColumn& c : columns) {
        if (c.name == columnName) return &c;
    }
    return nullptr;
}

// Same exact matching and pointer lifetime as TargetTable::column, here over `tables`.
const TemplateUpdateSchema::TargetTable* TemplateUpdateSchema::TargetSchema::table(const QString& tableName) const {
    for (const TargetTable& t : tables) {
        if (t.name == tableName) return &t;
    }
    return nullptr;
}

// An absent member, a null and a non-object all give the same empty text, which the parsing loops
// treat as "no name" and skip.
QString TemplateUpdateSchema::memberText(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return CanonicalJson::textForm(*it);
}

// The number 1 and the text "true" do not count, so a flag written that way reads as unset.
bool TemplateUpdateSchema::isExactlyTrue(const Json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool TemplateUpdateSchema::isRuntimeTable(const QString& table) { return TableRoles::is(table, TableRoles::DeviceOnly); }

TemplateUpdateSchema::ActualSchema TemplateUpdateSchema::actualSchema(SqliteConnection& connection) {
    ActualSchema schema;
    const SqlRows tables = connection.query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"));
    for (const SqlRow& row : tables) {
        const QString table = row.at(0).toText();
        if (table.isEmpty()) continue;
        const std::shared_ptr<const TableSchema> info = connection.schemaOf(table);
        ActualTable columns;
        for (const TableColumn& column : info->columns()) {
            // Columns that are not Ordinary stay out of the result, so the diff never reports them
            // as extra.
            if (column.visibility != TableColumn::Visibility::Ordinary || column.name.isEmpty()) continue;
            // SQLite allows a column without a declared type; it is mapped as if it were declared
            // TEXT.
            columns.insert(column.name, mapSqliteType(column.declaredType.isEmpty() ? QStringLiteral("TEXT")
                                                                                  : column.declaredType));
        }
        schema.insert(table, std::move(columns));
    }
    return schema;
}

QString TemplateUpdateSchema::mapSqliteType(const QString& declaredType) {
    return TemplateSchemaTools::mapSqliteType(declaredType);
}

// A schema without a `tables` array gives an empty target, not an error.
TemplateUpdateSchema::TargetSchema TemplateUpdateSchema::targetSchema(const Json& schema) {
    TargetSchema target;
    const Json* tables = updateSchemaArrayMember(schema, "tables");
    if (!tables) return target;
    for (const Json& table : *tables) {
        const QString name = memberText(table, "name");
        if (!table.is_object() || name.isEmpty()) continue;
        TargetTable parsed;
        parsed.name = name;
        if (const Json* columns = updateSchemaArrayMember(table, "columns")) {
            for (const Json& column : *columns) {
                const QString columnName = memberText(column, "name");
                if (!column.is_object() || columnName.isEmpty()) continue;
                const auto type = column.find("type");
                TargetColumn c;
                c.name = columnName;
                // A column without a type counts as "text". Lowercasing matters because
                // typesCompatible compares exactly.
                c.type = type == column.end() || type->is_null() ? QStringLiteral("text")
                                                                  : CanonicalJson::textForm(*type).toLower();
                c.pk = isExactlyTrue(column, "pk");
                c.unique = isExactlyTrue(column, "unique");
                upsertTargetColumn(parsed.columns, std::move(c));
            }
        }
        // The later definition replaces the whole table; the columns of the two are not merged.
        bool replaced = false;
        for (TargetTable& existing : target.tables) {
            if (existing.name == name) {
                existing = std::move(parsed);
                replaced = true;
                break;
            }
        }
        if (!replaced) target.tables.push_back(std::move(parsed));
    }
    return target;
}

// The pairs work in both directions but do not chain: integer goes with bool and text with blob,
// yet blob against datetime fails although each of them goes with text.
bool TemplateUpdateSchema::typesCompatible(const QString& actual, const QString& package) {
    if (actual == package) return true;
    const auto pair = [&](QStringView a, QStringView b) {
        return (actual == a && package == b) || (actual == b && package == a);
    };
    // A blob column is made as TEXT by install and the cloud dump and reads
    // back as "text".
    return pair(u"integer", u"bool") || pair(u"datetime", u"text") || pair(u"datetime_tz", u"text") ||
           pair(u"text", u"blob");
}

// This decides what columnDef may paste into a statement, since a DEFAULT clause cannot take a
// bound value. The pattern must cover the whole text: -1.5e3 and 'it''s' match, while
// datetime('now') and 1 + 2 do not.
bool TemplateUpdateSchema::isSqlLiteral(const QString& text) {
    static const QRegularExpression literal(QStringLiteral(
        R"(^(?:[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?|[+-]?0[xX][0-9a-fA-F]+|'(?:[^']|'')*'|)"
        R"((?i:NULL|TRUE|FALSE|CURRENT_DATE|CURRENT_TIME|CURRENT_TIMESTAMP))$)"));
    return literal.match(text).hasMatch();
}

// A column that says nothing about `nullable` is therefore required.
bool TemplateUpdateSchema::isRequired(const Json& column) { return !isExactlyTrue(column, "nullable"); }

std::optional<QString> TemplateUpdateSchema::usableDefault(const Json& column, bool required) {
    if (!column.is_object()) return std::nullopt;
    const auto it = column.find("default");
    if (it == column.end() || it->is_null()) return std::nullopt;
    // Trimming comes first because the literal pattern allows no surrounding spaces. A default of
    // 'new' with its quotes passes; the bare word new gives no default.
    const QString text = CanonicalJson::textForm(*it).trimmed();
    if (!isSqlLiteral(text)) return std::nullopt;
    // SQLite takes DEFAULT NULL as no default: a NOT NULL column with it
    // cannot be added to a table that has rows.
    if (required && text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return std::nullopt;
    return text;
}

QStringList TemplateUpdateSchema::uniqueSingleColumns(SqliteConnection& connection, const QString& table) {
    QStringList columns;
    const SqlRows indexes =
        connection.query(QStringLiteral("SELECT name, \"unique\", origin FROM pragma_index_list(?)"), {table});
    for (const SqlRow& index : indexes) {
        const QString name = index.at(0).toText();
        // Column 1 is the unique flag and column 2 the origin, where "pk" marks the index behind
        // the primary key.
        if (index.at(1).toInteger().value_or(0) != 1 || name.isEmpty() || index.at(2).toText() == u"pk") continue;
        const SqlRows info = connection.query(QStringLiteral("SELECT name FROM pragma_index_info(?)"), {name});
        // A unique index over two columns does not make either of them unique by itself, so it
        // covers neither.
        if (info.size() != 1) continue;
        const QString column = info.front().at(0).toText();
        // For an index on an expression SQLite reports no column name, so there is nothing to
        // list.
        if (!column.isEmpty()) columns.append(column);
    }
    return columns;
}

// Example: the database has t(a, b) and the package t(a unique, c). Column c gives columnsToAdd 1,
// b gives extraColumns 1, and a gives indexesToCreate 1 unless a unique index on it alone exists.
TemplateUpdateSchema::Diff TemplateUpdateSchema::collectSchemaDiff(SqliteConnection& connection,
                                                                   const ActualSchema& actual, const Json& schema) {
    Diff diff;
    const TargetSchema target = targetSchema(schema);
    const QStringList& replaceable = TemplateSchemaTools::replaceableMetaTables();
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (target.table(it.key()) || replaceable.contains(it.key()) || isRuntimeTable(it.key())) continue;
        ++diff.extraTables;
    }
    const Json* tables = updateSchemaArrayMember(schema, "tables");
    if (!tables) return diff;
    for (const Json& element : *tables) {
        const QString name = memberText(element, "name");
        if (!element.is_object() || name.isEmpty()) continue;
        const auto existing = actual.constFind(name);
        if (existing == actual.cend()) {
            // A table to create counts once; its columns and unique flags add nothing to the other
            // counters.
            ++diff.tablesToCreate;
            continue;
        }
        // The lookup cannot be null because targetSchema skips elements by the same two conditions
        // as this loop. Keep both in step.
        const TargetTable& table = *target.table(name);
        QStringList covered;
        bool coveredRead = false;
        for (const TargetColumn& column : table.columns) {
            if (!existing->contains(column.name)) {
                ++diff.columnsToAdd;
                continue;
            }
            if (!column.unique) continue;
            // The index list is read at most once per table, and only when an existing column is
            // declared unique.
            if (!coveredRead) {
                covered = uniqueSingleColumns(connection, name);
                coveredRead = true;
            }
            if (!covered.contains(column.name)) ++diff.indexesToCreate;
        }
        for (auto column = existing->cbegin(); column != existing->cend(); ++column) {
            if (!table.column(column.key())) ++diff.extraColumns;
        }
    }
    return diff;
}

// The type is chosen by substring, integer kinds first: "bigint" and "boolean" become INTEGER,
// "double" becomes REAL, and the rest, such as "datetime", stays TEXT. In a new table, a required
// integer column qty with default 0 gives the quoted name followed by INTEGER NOT NULL DEFAULT 0.
QString TemplateUpdateSchema::columnDef(const Json& column, bool allowPrimaryKey, bool newTable) {
    const QString type = memberText(column, "type").toLower();
    QString sqlType = QStringLiteral("TEXT");
    if (type.contains(u"int") || type.contains(u"bool")) {
        sqlType = QStringLiteral("INTEGER");
    } else if (type.contains(u"real") || type.contains(u"double") || type.contains(u"numeric")) {
        sqlType = QStringLiteral("REAL");
    }
    const bool pk = isExactlyTrue(column, "pk");
    QString def = quoteIdentifier(memberText(column, "name")) + u' ' + sqlType;
    if (pk && allowPrimaryKey) {
        def += QStringLiteral(" PRIMARY KEY");
    } else if (newTable && isExactlyTrue(column, "unique")) {
        // SQLite's ADD COLUMN does not accept UNIQUE, so an added column needs
        // createUniqueIndexSql instead.
        def += QStringLiteral(" UNIQUE");
    }
    const bool notNull = !pk && isRequired(column);
    if (notNull) def += QStringLiteral(" NOT NULL");
    if (const std::optional<QString> value = usableDefault(column, notNull)) def += QStringLiteral(" DEFAULT ") + *value;
    return def;
}

// Table "order items" with column "e-mail" gives uq_order_items_e_mail.
QString TemplateUpdateSchema::uniqueIndexName(const QString& table, const QString& column) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_]+"));
    QString name = QStringLiteral("uq_") + table + u'_' + column;
    name.replace(outside, QStringLiteral("_"));
    return name;
}

// IF NOT EXISTS goes by the index name, so repeating the statement for the same table and column
// does nothing.
QString TemplateUpdateSchema::createUniqueIndexSql(const QString& table, const QString& column) {
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ") + quoteIdentifier(uniqueIndexName(table, column)) +
           QStringLiteral(" ON ") + quoteIdentifier(table) + u'(' + quoteIdentifier(column) + u')';
}
