/*
 * Writes a template package, held as JSON, into an open SQLite database: missing schema parts,
 * replaced metadata tables and upserted seed rows. applySchema() has to run before the row
 * writers, because they pass over a table that does not exist and seed members that have no
 * column. captureReplaceableMeta() reads the metadata rows into the same JSON form and must run
 * before replaceTemplateMeta() if the old rows are wanted. No method begins a transaction itself,
 * so statements that ran before a failure are undone only by the caller's transaction.
 */
#include "application/templates/template_update_writer.h"

#include "application/templates/template_row_statements.h"
#include "application/templates/template_schema_tools.h"
#include "application/templates/template_update_schema.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_schema.h"


#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

using Json = nlohmann::ordered_json;

QString writerText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString writerQuotedList(const QStringList& names) {
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString& name : names) quoted.append(quoteIdentifier(name));
    return quoted.join(QStringLiteral(", "));
}

// A missing member and one of another type both give null, so callers treat a malformed list as
// absent. The pointer goes into `object` and is valid only as long as that is.
const Json* writerArrayMember(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

bool writerTableExists(SqliteConnection& connection, const QString& table) {
    return connection.schemaOf(table)->exists();
}

Json writerJsonOf(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: return nullptr;
    case SqlValue::Type::Integer: return static_cast<std::int64_t>(*value.asInteger());
    case SqlValue::Type::Real: return *value.asReal();
    case SqlValue::Type::Text: return value.textIf()->toStdString();
    case SqlValue::Type::Blob: {
        const QByteArray blob = value.asBlob().value_or(QByteArray());
        Json bytes = Json::array();
        // The cast keeps each byte in 0 to 255; where char is signed, the byte 0xFF would
        // otherwise be stored as -1.
        for (const char byte : blob) bytes.push_back(static_cast<unsigned char>(byte));
        return bytes;
    }
    }
    return nullptr;
}

}  // namespace

// Only adds: tables and columns of the database that the schema does not name stay as they are.
// `actual` is read once and then kept in step with each statement, so a table or column listed
// twice in the schema is not created twice.
void TemplateUpdateWriter::applySchema(SqliteConnection& connection, const Json& schema) {
    TemplateUpdateSchema::ActualSchema actual = TemplateUpdateSchema::actualSchema(connection);
    const Json* tables = writerArrayMember(schema, "tables");
    if (!tables) return;
    for (const Json& element : *tables) {
        const QString table = TemplateUpdateSchema::memberText(element, "name");
        if (!element.is_object() || table.isEmpty()) continue;
        std::vector<const Json*> columns;
        if (const Json* list = writerArrayMember(element, "columns")) {
            for (const Json& column : *list) {
                if (column.is_object()) columns.push_back(&column);
            }
        }
        const QString quotedTable = quoteIdentifier(table);
        auto existing = actual.find(table);
        if (existing != actual.end()) {
            for (const Json* column : columns) {
                const QString name = TemplateUpdateSchema::memberText(*column, "name");
                if (name.isEmpty() || existing->contains(name)) continue;
                connection.execute(QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" ADD COLUMN ") +
                                   TemplateUpdateSchema::columnDef(*column, false, false));
                existing->insert(name, QString());
                // SQLite cannot add a UNIQUE column through ALTER TABLE, so the constraint is made
                // as an index of its own once the column exists.
                if (TemplateUpdateSchema::isExactlyTrue(*column, "unique")) {
                    connection.execute(TemplateUpdateSchema::createUniqueIndexSql(table, name));
                }
            }
            // Read after the columns were added, so that the indexes just made are seen too. What
            // remains are columns the table already had that the schema now declares unique;
            // SQLite refuses such an index when existing rows hold duplicate values.
            QStringList covered = TemplateUpdateSchema::uniqueSingleColumns(connection, table);
            for (const Json* column : columns) {
                const QString name = TemplateUpdateSchema::memberText(*column, "name");
                if (name.isEmpty() || !TemplateUpdateSchema::isExactlyTrue(*column, "unique") ||
                    covered.contains(name)) {
                    continue;
                }
                connection.execute(TemplateUpdateSchema::createUniqueIndexSql(table, name));
                covered.append(name);
            }
            continue;
        }

        // The key columns are collected first because their number decides the form of the
        // definitions. SQLite accepts one PRIMARY KEY per table, so with keys a and b the clause
        // PRIMARY KEY (a, b) is appended after the columns, in the order the schema lists them.
        QStringList keys;
        for (const Json* column : columns) {
            const QString name = TemplateUpdateSchema::memberText(*column, "name");
            if (!name.isEmpty() && TemplateUpdateSchema::isExactlyTrue(*column, "pk")) keys.append(name);
        }
        QStringList definitions;
        TemplateUpdateSchema::ActualTable created;
        for (const Json* column : columns) {
            const QString name = TemplateUpdateSchema::memberText(*column, "name");
            if (name.isEmpty()) continue;
            definitions.append(TemplateUpdateSchema::columnDef(*column, keys.size() < 2, true));
            created.insert(name, QString());
        }
        if (keys.size() >= 2) definitions.append(QStringLiteral("PRIMARY KEY (") + writerQuotedList(keys) + u')');
        connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quotedTable + QStringLiteral(" (") +
                           definitions.join(QStringLiteral(", ")) + u')');
        for (const Json* column : columns) {
            const QString name = TemplateUpdateSchema::memberText(*column, "name");
            if (name.isEmpty() || TemplateUpdateSchema::isExactlyTrue(*column, "pk") ||
                !TemplateUpdateSchema::isExactlyTrue(*column, "unique")) {
                continue;
            }
            connection.execute(TemplateUpdateSchema::createUniqueIndexSql(table, name));
        }
        // A later entry with the same table name now takes the branch for existing tables and adds
        // only the columns this one lacked.
        actual.insert(table, std::move(created));
    }
}

// Can be repeated, since an index that exists is left alone. The table tests are still needed: IF
// NOT EXISTS covers the index name, and SQLite raises an error when the table itself is missing.
void TemplateUpdateWriter::ensureRuntimeIndexes(SqliteConnection& connection) {
    if (writerTableExists(connection, QStringLiteral("view_preset"))) {
        connection.execute(
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS uq_view_preset_preset_uid ON view_preset(preset_uid);"));
    }
    if (writerTableExists(connection, QStringLiteral("view_template"))) {
        connection.execute(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS uq_view_template_entity_name ON view_template(entity_key, name);"));
    }
}

// Orders the tables so that parents come before the tables referring to them. With a referring to
// b, and c on its own, the first pass skips a and takes b, the next takes a, then c: b, a, c.
QStringList TemplateUpdateWriter::replaceOrder(SqliteConnection& connection, const QSet<QString>& declared) {
    QStringList pending(declared.begin(), declared.end());
    // A QSet has no fixed iteration order; sorting makes the result the same on each run.
    std::sort(pending.begin(), pending.end());
    QHash<QString, QSet<QString>> parents;
    for (const QString& table : pending) {
        for (const TableForeignKey& key : connection.schemaOf(table)->foreignKeys()) {
            // A reference to the table itself or to one outside `declared` is left out, because
            // that parent could never be placed before it and the table would look like part of a
            // cycle.
            if (key.parentTable != table && declared.contains(key.parentTable)) parents[table].insert(key.parentTable);
        }
    }
    QStringList order;
    QSet<QString> placed;
    while (!pending.isEmpty()) {
        // The first table by name whose parents are all placed; in a cycle,
        // simply the first by name.
        qsizetype pick = 0;
        // When no table qualifies, `pick` stays 0, so each round removes one table and the loop
        // ends even with cyclic references.
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const QSet<QString> needs = parents.value(pending[i]);
            if (std::all_of(needs.begin(), needs.end(), [&](const QString& p) { return placed.contains(p); })) {
                pick = i;
                break;
            }
        }
        placed.insert(pending[pick]);
        order.append(pending.takeAt(pick));
    }
    return order;
}

// Empties and refills one table at a time, parents first. Without cycles, a child's new rows thus
// find their parents in place, and no later delete of a parent can cascade onto them.
void TemplateUpdateWriter::replaceTemplateMeta(SqliteConnection& connection, const QSet<QString>& declared,
                                               const Json& meta, const TemplateUserRows::Meta& keep) {
    sqlite3* handle = connection.handle();
    // Both vectors hold pointers into the current JSON row, paired by index, and are refilled for
    // each row; `meta` must stay unchanged while they are in use.
    std::vector<const std::string*> names;
    std::vector<const Json*> values;
    for (const QString& table : replaceOrder(connection, declared)) {
        if (!writerTableExists(connection, table)) continue;
        const QString quotedTable = quoteIdentifier(table);
        connection.execute(QStringLiteral("DELETE FROM ") + quotedTable);
        const auto section = meta.is_object() ? meta.find(table.toStdString()) : meta.end();
        // The table has been emptied by now, so without an array for it in the package it ends up
        // with just the kept rows, if there are some.
        if (!meta.is_object() || section == meta.end() || !section->is_array()) {
            if (const auto kept = keep.rows.constFind(table); kept != keep.rows.constEnd())
                TemplateUserRows::reinsert(connection, table, *kept);
            continue;
        }
        TemplateRowStatements statements(handle);
        for (const Json& row : *section) {
            if (!row.is_object() || row.empty()) continue;
            names.clear();
            values.clear();
            for (auto member = row.begin(); member != row.end(); ++member) {
                names.push_back(&member.key());
                values.push_back(&member.value());
            }
            statements.run(names, values, [&](const QStringList& columns) {
                return QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + writerQuotedList(columns) +
                       QStringLiteral(") VALUES (") + sqlInPlaceholders(columns.size()) + u')';
            });
        }
        if (const auto kept = keep.rows.constFind(table); kept != keep.rows.constEnd())
            TemplateUserRows::reinsert(connection, table, *kept);
    }
}

// Inserts each seed row, or updates the row with the same primary key. Rows the seed does not
// name, and columns a seed row leaves out, keep their values on an update. For a table with
// columns id and name, the row {id: 7, name: "x", old: 1} loses `old`, and a conflict on id sets
// only name.
void TemplateUpdateWriter::upsertSeedData(SqliteConnection& connection, const Json& seed,
                                          const TemplateSeedRecord::Plan& plan) {
    if (!seed.is_object()) return;
    sqlite3* handle = connection.handle();
    std::vector<const std::string*> names;
    std::vector<const Json*> values;
    for (auto section = seed.begin(); section != seed.end(); ++section) {
        // An empty section is passed over before the key check, so it cannot fail the update for a
        // table without a single primary key.
        if (!section->is_array() || section->empty()) continue;
        const QString table = writerText(section.key());
        const std::shared_ptr<const TableSchema> info = connection.schemaOf(table);
        if (!info->exists()) continue;
        QStringList keys;
        std::unordered_set<std::string> columns;
        for (const TableColumn& column : info->columns()) {
            // Columns that are not ordinary stay out of both sets: row members naming them are
            // dropped below, and they do not count as keys.
            if (column.visibility != TableColumn::Visibility::Ordinary || column.name.isEmpty()) continue;
            columns.insert(column.name.toStdString());
            if (column.primaryKeyPosition > 0) keys.append(column.name);
        }
        // The key serves as the ON CONFLICT target, so no key and a composite key are both
        // refused. Sections handled earlier have been written by then.
        if (keys.size() != 1) {
            throw AppException(
                QStringLiteral("Seed table \"%1\" must have a single primary key for upsert.").arg(table));
        }
        const std::string keyColumn = keys.front().toStdString();
        const QString quotedTable = quoteIdentifier(table);
        const QString quotedKey = quoteIdentifier(keys.front());
        TemplateRowStatements statements(handle);
        for (const Json& row : *section) {
            if (!row.is_object()) continue;
            names.clear();
            values.clear();
            bool hasKey = false;
            for (auto member = row.begin(); member != row.end(); ++member) {
                if (!columns.contains(member.key())) continue;
                hasKey = hasKey || member.key() == keyColumn;
                names.push_back(&member.key());
                values.push_back(&member.value());
            }
            // Without its key a row could not be matched to an existing one, and where SQLite
            // assigns the key itself, each further run would insert the row again.
            if (!hasKey) continue;
            // row.at() cannot fail here, because hasKey has shown that the member exists.
            if (plan.skips(table, TemplateSeedRecord::keyText(row.at(keyColumn)))) continue;
            statements.run(names, values, [&](const QStringList& written) {
                QStringList updates;
                for (const QString& column : written) {
                    if (column == keys.front()) continue;
                    const QString quoted = quoteIdentifier(column);
                    updates.append(quoted + QStringLiteral(" = excluded.") + quoted);
                }
                // A row that carries only its key has nothing to set, and an empty SET list is a
                // syntax error, hence DO NOTHING.
                return QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + writerQuotedList(written) +
                       QStringLiteral(") VALUES (") + sqlInPlaceholders(written.size()) +
                       QStringLiteral(") ON CONFLICT(") + quotedKey +
                       (updates.isEmpty() ? QStringLiteral(") DO NOTHING")
                                          : QStringLiteral(") DO UPDATE SET ") + updates.join(QStringLiteral(", ")));
            });
        }
    }
}

// A table that does not exist gets no entry, while an existing empty one gets an entry with no
// rows, so callers can tell the two apart.
QHash<QString, TemplateUpdateWriter::Rows> TemplateUpdateWriter::captureReplaceableMeta(SqliteConnection& connection) {
    QHash<QString, Rows> captured;
    for (const QString& table : TemplateSchemaTools::replaceableMetaTables()) {
        if (!writerTableExists(connection, table)) continue;
        const SqlTable rows = connection.queryTable(QStringLiteral("SELECT * FROM ") + quoteIdentifier(table));
        Rows& out = captured[table];
        const QStringList& columns = rows.columns()->names();
        std::vector<std::string> keys;
        for (const QString& column : columns) keys.push_back(column.toStdString());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            Json row = Json::object();
            // NULL columns are stored as JSON null rather than left out, so each row names every
            // column the query returned.
            for (size_t c = 0; c < keys.size(); ++c) row[keys[c]] = writerJsonOf(rows.value(r, int(c)));
            out.push_back(std::move(row));
        }
    }
    return captured;
}
