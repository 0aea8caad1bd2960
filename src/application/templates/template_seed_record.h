#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class SqliteConnection;

// Which records of a database are a template's seed rows as the template
// wrote them: for each seed table, the columns the seed writes and, per
// record key, a fingerprint of those columns' values read back right after
// the install or update wrote the row. Kept as JSON in app_meta under
// `template_seed_rows` (a runtime key: never published with a template).
//
// A structure update writes a seed row over an existing record only when
// the record is one the template wrote and still holds the recorded
// fingerprint; a record the user made under a seed key, a seed row the user
// edited, and (in a database installed before the record existed) every
// record under a seed key are kept. The decision rests on the record and
// the rows alone, never on the change log.
class TemplateSeedRecord {
public:
    using Json = nlohmann::ordered_json;

    static const QString kAppMetaKey;

    struct Table {
        QStringList columns;            // the columns the fingerprints cover
        QHash<QString, QString> prints;  // record key (as text) -> fingerprint
    };

    // What an update does with the package's seed rows.
    struct Plan {
        // The database had no record (installed before it was kept).
        bool unrecorded = false;
        // Keys kept as they are, per table, by reason; tables in seed order.
        QStringList tables;
        QHash<QString, QStringList> userRecords;  // records the template never wrote
        QHash<QString, QStringList> edited;       // seed rows changed since written
        QHash<QString, QStringList> noRecord;     // existing records of an unrecorded database
        // Every kept key, per table, whatever the reason.
        QHash<QString, QSet<QString>> kept;
        // Keys the update writes or inserts, per table.
        QHash<QString, QSet<QString>> written;
        // The record read before the update (empty when unrecorded).
        QHash<QString, Table> before;

        bool skips(const QString& table, const QString& key) const;
        int skippedCount() const;
    };

    TemplateSeedRecord() = delete;

    // After an install's seed rows are written: records every seed row the
    // database now holds.
    static void recordInstalled(SqliteConnection& connection, const Json& seed);
    // Decides, from the current rows and the stored record, which seed rows
    // an update may write. Reads only.
    static Plan plan(SqliteConnection& connection, const Json& seed);
    // After an update wrote the seed rows of `plan`: stores the record of
    // the database as it now is (rows it wrote, recorded rows still
    // unchanged; kept rows drop out).
    static void recordUpdated(SqliteConnection& connection, const Json& seed, const Plan& plan);

    // The key of a seed row as the record holds it.
    static QString keyText(const Json& value);

    // The stored record; none when the database has none.
    static std::optional<QHash<QString, Table>> read(SqliteConnection& connection);
    static void write(SqliteConnection& connection, const QHash<QString, Table>& record);
};
