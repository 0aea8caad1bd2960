#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class SqliteConnection;

// The schema side of a template structure update: the database's tables and
// columns in template types, the package's tables, the comparison of the
// two, and the SQL pieces that add what the package has and the database
// lacks. Names from a package reach SQL only as quoted identifiers (or bound
// values); a default is written only when it is one SQL literal.
class TemplateUpdateSchema {
public:
    using Json = nlohmann::ordered_json;

    TemplateUpdateSchema() = delete;

    // One database table: column name to template type.
    using ActualTable = QHash<QString, QString>;
    using ActualSchema = QHash<QString, ActualTable>;

    struct TargetColumn {
        QString name;
        QString type;
        bool pk = false;
        bool unique = false;
    };
    struct TargetTable {
        QString name;
        // A later column of the same name takes the place of the earlier one.
        std::vector<TargetColumn> columns;
        const TargetColumn* column(const QString& columnName) const;
    };
    // The package's tables; a later table of the same name takes the place
    // of the earlier one.
    struct TargetSchema {
        std::vector<TargetTable> tables;
        const TargetTable* table(const QString& tableName) const;
    };

    struct Diff {
        int tablesToCreate = 0;
        int columnsToAdd = 0;
        int indexesToCreate = 0;
        int extraTables = 0;
        int extraColumns = 0;
    };

    // Every table of the database (SQLite's own left out) with its
    // columns' template types.
    static ActualSchema actualSchema(SqliteConnection& connection);
    // The template type of a declared SQL type, by the map the snapshot of
    // a package uses (TemplateSchemaTools::mapSqliteType).
    static QString mapSqliteType(const QString& declaredType);
    static TargetSchema targetSchema(const Json& schema);

    // Whether a database column of template type `actual` can hold the
    // package's `package` type.
    static bool typesCompatible(const QString& actual, const QString& package);

    // The default to write for a package column: its `default` as text,
    // trimmed, when that is one SQL literal (a number with an optional sign,
    // a single-quoted text, NULL, TRUE, FALSE, CURRENT_DATE, CURRENT_TIME,
    // CURRENT_TIMESTAMP). NULL is no default for a required column. None
    // otherwise.
    static std::optional<QString> usableDefault(const Json& column, bool required);
    static bool isSqlLiteral(const QString& text);
    // A column is required unless its `nullable` is exactly true.
    static bool isRequired(const Json& column);

    // The columns covered by a unique single-column index that is not the
    // primary key's.
    static QStringList uniqueSingleColumns(SqliteConnection& connection, const QString& table);

    // What the package would add to the database and what the database has
    // beyond it (the replaceable metadata and runtime tables never count as
    // extra).
    static Diff collectSchemaDiff(SqliteConnection& connection, const ActualSchema& actual, const Json& schema);

    // The definition of one column for CREATE TABLE or ADD COLUMN:
    // quoted name, SQL type, PRIMARY KEY (when `pk` and `allowPrimaryKey`),
    // UNIQUE (only in a new table), NOT NULL, DEFAULT.
    static QString columnDef(const Json& column, bool allowPrimaryKey, bool newTable);
    // "uq_<table>_<column>" with every run of characters outside
    // [A-Za-z0-9_] made one "_".
    static QString uniqueIndexName(const QString& table, const QString& column);
    static QString createUniqueIndexSql(const QString& table, const QString& column);

    // Reading package members: the member's text form (empty when missing
    // or null) and whether it is exactly the JSON `true`.
    static QString memberText(const Json& object, const char* name);
    static bool isExactlyTrue(const Json& object, const char* name);
    static bool isRuntimeTable(const QString& table);
};
