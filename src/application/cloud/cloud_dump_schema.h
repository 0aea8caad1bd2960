#pragma once

#include "application/cloud/cloud_dump_rows.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class DbExecutor;
class SqliteConnection;
class SqliteException;

// What both importers of a cloud dump share: the table definition and type
// mapping of the dump's schema, the insert of a row section, the manifest
// check and the app's own schema steps run after the rows are in. Every name
// from a dump reaches SQL through quoteIdentifier; every value is bound.
class CloudDumpSchema {
public:
    using Json = nlohmann::ordered_json;

    // How a type word of the dump's schema is declared: INTEGER, REAL, TEXT
    // or BLOB (TEXT when `blobAsText`), first match in that order on the word
    // in lower case ("int", "bool", "real", "double", "numeric", "date",
    // "time", "json", "blob"/"bytea").
    static QString sqliteTypeFor(const QString& typeWord, bool blobAsText = false);
    // "CREATE TABLE IF NOT EXISTS" for one table of the dump: columns with a
    // name, in order; an inline PRIMARY KEY for a single `pk` column, a
    // table-level one over two or more; UNIQUE and NOT NULL only on non-key
    // columns (`unique` exactly true, `nullable` exactly false); no defaults.
    static QString sqliteCreateTableSql(const QString& tableName, const Json& columns, bool blobAsText = false);
    // Runs the definition of every table of `tables` that has a name.
    static void createTables(DbExecutor& db, const Json& tables, bool blobAsText = false);

    // A record row of a dump that the database refused for its values.
    struct SetAsideRow {
        QString table;
        Json id;
        Json data;      // the whole row, column -> value
        QString error;  // the database's message
    };

    // Given a row the database refused and why; true when the row is set
    // aside (left out, the insert goes on), false to fail the section.
    using RowRefused =
        std::function<bool(const QString& table, const QStringList& columns,
                           const std::vector<CloudDumpRows::Value>& values, const SqliteException& error)>;

    // Inserts every row of the section on `connection`, one INSERT per row
    // (one prepared statement per table and column set, values bound straight
    // from the staging chunks). A row is written by the columns its table
    // has: a value of a column the table lacks is left out, and a row with
    // none of its columns is passed over; each such case is told once per
    // table and column set to `note` (a log line; the application log when
    // not given). A row of a table the database lacks ends the section. With `keepRuntimeKeys`,
    // app_meta rows whose key is a cloud runtime key are skipped. `beforeRow`
    // runs before each row and may refuse it by throwing (a closed session).
    // A row whose INSERT fails goes to `refused` when given; otherwise, or
    // when it does not set the row aside, the failure ends the section.
    static void insertDumpSection(SqliteConnection& connection, const CloudDumpRows& rows,
                                  CloudDumpRows::Section section, bool keepRuntimeKeys,
                                  const std::function<void()>& beforeRow = {}, const RowRefused& refused = {},
                                  const std::function<void(const QString&)>& note = {});
    // A RowRefused that sets aside a row with an `id` refused for its values
    // (a constraint or a column type) into `rows`, counted per table in
    // `counts`; any other failure is not set aside.
    static RowRefused setAsideInto(std::vector<SetAsideRow>& rows, QHash<QString, qint64>& counts);

    // The manifest's problems ("Missing table ...", "Missing column ... in
    // ...", "Row count mismatch for ...: expected N, got M"), checking stops
    // after the table that brings the list to 20 or more. No problems for a
    // manifest that is not an object or has no `tables` list. `setAside`
    // gives per table the rows deliberately left out, which the expected
    // count loses.
    static QStringList validateDumpManifest(DbExecutor& db, const Json& manifest,
                                            const QHash<QString, qint64>& setAside = {});

    // Whether the trimmed, lower-cased key belongs to the device (the link,
    // the sync state, the last entity keys and every "cloud_" key).
    static bool isCloudRuntimeKey(const QString& key);

    // The schema steps the app runs on a database it opens, for a database
    // whose tables came from a dump: the metadata tables (missing columns,
    // unique indexes), the view preset store (its tables and unique
    // indexes) and the change log (table and indexes). Opens no transaction.
    static void ensureAppSchema(DbExecutor& db);

    // "<prefix>" followed by the first three problems joined by "; ".
    static QString firstProblems(const QString& prefix, const QStringList& problems);
};
