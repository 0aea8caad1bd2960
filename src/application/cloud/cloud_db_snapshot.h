#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class CloudSchemaPublishMessages;
class CloudSnapshotBodyWriter;
class SqliteConnection;
class SqliteDb;

// A database file as the cloud payload sends it: the schema of its tables,
// the rows of its metadata tables (`meta`), of the tables marked for seed
// data (`seed`) and of the other tables (`data`).
//
// The snapshot opens a connection of its own to the file (whether or not
// the app has it open) and closes it when it goes away; it changes no
// table. Only the schema and the plan of what goes where are read when it
// opens; the rows are read as the payload text is written, by
// CloudSnapshotBodyWriter, so a payload of any size can be sent without
// being held. Payload text: head() + the sections + the caller's own
// members + "}".
//
// Two forms:
// - upload: a deferred read transaction begins at once and lasts until the
//   snapshot goes away, so the metadata check, the schema, `maxSyncLogId`
//   and every row read (in any number of passes) belong to one state of the
//   file while other connections write. A failed metadata check fails the
//   open. Excluded besides SQLite's own tables: sync_log, sync_state,
//   record_locks and record_views. Defaults are unquoted; app_meta rows of
//   the device's own keys are left out. A structure-only upload fills
//   `seed` and leaves `data` empty; a full one the reverse.
// - builder (the source of a template): no transaction, no check;
//   record_views is taken; defaults as SQLite shows them; every app_meta
//   row; seed rows go to `seed` and to `data`, and `data` holds every
//   non-metadata table, unless the caller does not read the data at all
//   (`readData` false: `data` stays empty and those tables are not read).
class CloudDbSnapshot {
public:
    enum class Form { upload, builder };
    struct Options {
        Form form = Form::upload;
        bool structureOnly = false;
        bool readData = true;
    };

    // One table whose rows go into a section.
    struct TableRows {
        QString name;
        bool skipDeviceMetaRows = false;
    };
    struct Section {
        QByteArray key;  // "meta", "seed" or "data"
        std::vector<TableRows> tables;
    };

    // Opens the file by its storage kind (a missing or unrecognised file
    // fails with the cipher service's text) and reads what the payload is
    // made of. A failed metadata check fails with
    // messages.uploadValidationFailed of the first three errors joined by
    // "; ". The connection is closed again on every failure.
    static std::unique_ptr<CloudDbSnapshot> open(const QString& path, const CloudSchemaPublishMessages& messages,
                                                 Options options);
    ~CloudDbSnapshot();
    CloudDbSnapshot(const CloudDbSnapshot&) = delete;
    CloudDbSnapshot& operator=(const CloudDbSnapshot&) = delete;

    const Options& options() const { return m_options; }
    // The highest sync_log id the snapshot sees; 0 without entries or table
    // (always 0 in the builder form).
    qint64 maxSyncLogId() const { return m_maxSyncLogId; }
    // The file's own identity, app_meta "db_id", as the upload form's
    // transaction sees it; none without one (always none in the builder
    // form). It tells later whether a file is still the one uploaded.
    const std::optional<QString>& localDbId() const { return m_localDbId; }
    const nlohmann::ordered_json& schema() const { return m_schema; }
    const std::vector<Section>& sections() const { return m_sections; }
    SqliteConnection& connection();

    // "{" and the members force, structure_only (only when set) and schema.
    QByteArray head() const;
    // A writer of the sections' text (",\"meta\":{...},\"seed\":...,\"data\":...").
    std::unique_ptr<CloudSnapshotBodyWriter> sectionWriter();
    // The exact byte length of the sections' text, counted by writing it
    // once (in the upload form, within the same read transaction).
    qint64 sectionsLength();
    // The whole payload as one JSON value, for small payloads and checks.
    nlohmann::ordered_json payload();

    // The steps, public for the other readers of database files.
    static const QStringList& metadataTables();
    static QString mapSqliteType(const QString& declaredType);
    static QSet<QString> sqliteUniqueSingleColumns(SqliteConnection& connection, const QString& table);
    static std::optional<QString> normalizeSqliteDefault(const std::optional<QString>& text);
    // Whether an app_meta row with this key stays out of an upload.
    static bool shouldSkipMetaKey(const QString& key);
    // The app_meta key under which an upload sends the file's db_id (a
    // stored row of this key, come down with a copy, is not sent).
    static inline const QString kOriginDbIdKey = QStringLiteral("origin_db_id");
    static QSet<QString> templateSeedTableNames(SqliteConnection& connection, const QSet<QString>& tables);

private:
    CloudDbSnapshot(std::shared_ptr<SqliteDb> db, Options options);
    void read(const CloudSchemaPublishMessages& messages);
    nlohmann::ordered_json tableDescriptor(const QString& table);

    std::shared_ptr<SqliteDb> m_db;
    Options m_options;
    qint64 m_maxSyncLogId = 0;
    std::optional<QString> m_localDbId;
    nlohmann::ordered_json m_schema;
    std::vector<Section> m_sections;
    std::optional<qint64> m_sectionsLength;
};
