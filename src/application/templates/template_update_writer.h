#pragma once

#include "application/templates/template_seed_record.h"
#include "application/templates/template_user_rows.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

class SqliteConnection;

// The writes of a template structure update, each run inside the update's
// transaction on the target's connection: the package's new tables, columns
// and unique indexes, the two runtime indexes, the template-owned metadata
// tables replaced whole, and the seed rows upserted. Names from the package
// are quoted identifiers; values are bound, one prepared statement per table
// and column set. Every failure is raised for the caller to roll back.
class TemplateUpdateWriter {
public:
    using Json = nlohmann::ordered_json;
    using Rows = std::vector<Json>;

    TemplateUpdateWriter() = delete;

    // Adds the tables and columns of `schema` the database lacks and the
    // unique indexes of their `unique` columns.
    static void applySchema(SqliteConnection& connection, const Json& schema);
    static void ensureRuntimeIndexes(SqliteConnection& connection);

    // The order in which the `declared` tables are replaced: by name, except
    // that a table another declared table references comes before it (so a
    // cascading delete of its rows cannot take the new rows of the other).
    static QStringList replaceOrder(SqliteConnection& connection, const QSet<QString>& declared);
    // Empties each declared table that exists and inserts the section's rows
    // (objects with at least one member) when the section is a list.
    // The user's rows of `keep` (a safe update's) go back into each table
    // right after the package's rows.
    static void replaceTemplateMeta(SqliteConnection& connection, const QSet<QString>& declared, const Json& meta,
                                    const TemplateUserRows::Meta& keep = {});
    // Inserts or updates, by the table's one key column, the seed rows of
    // every existing table; members that are not columns are left out and a
    // row without the key is skipped. A table whose key is not one column
    // fails with `Seed table "<table>" must have a single primary key for
    // upsert.`.
    // Rows `plan` skips are left out: their records are kept as they are.
    static void upsertSeedData(SqliteConnection& connection, const Json& seed,
                               const TemplateSeedRecord::Plan& plan = {});

    // The rows of every replaceable metadata table that exists, each an
    // object from column name to value in column order.
    static QHash<QString, Rows> captureReplaceableMeta(SqliteConnection& connection);
};
