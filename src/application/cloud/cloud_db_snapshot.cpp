/*
 * Plans the payload of a database file and hands out its text. open() gives the file its own
 * connection, then read() stores the schema and sorts the table names into the three sections.
 * head(), the section writers and the length count all work from that stored plan, and the rows
 * are fetched through connection() only while text is written. A snapshot must therefore stay
 * alive as long as a writer made from it is in use.
 */
#include "application/cloud/cloud_db_snapshot.h"

#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/cloud/cloud_snapshot_body_writer.h"
#include "application/cloud/meta_consistency_check.h"
#include "application/db/db_open_work.h"
#include "application/security/db_cipher_service.h"
#include "application/templates/template_schema_tools.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/table_roles.h"

using Json = nlohmann::ordered_json;

namespace {

std::string snapshotStd(const QString& text) { return text.toStdString(); }

// The form picks the role that is tested, so the two forms leave out different tables. A table
// left out here is missing from the schema as well as from the sections.
bool snapshotExcluded(const QString& name, CloudDbSnapshot::Form form) {
    return TableRoles::is(name, form == CloudDbSnapshot::Form::upload ? TableRoles::LeftOutOfUpload
                                                                     : TableRoles::DeviceOnly);
}

}  // namespace

CloudDbSnapshot::CloudDbSnapshot(std::shared_ptr<SqliteDb> db, Options options)
    : m_db(std::move(db)), m_options(options) {}

CloudDbSnapshot::~CloudDbSnapshot() {
    // Closing the connection ends the read transaction; it is never
    // committed or rolled back.
    if (m_db) m_db->dispose();
}

std::unique_ptr<CloudDbSnapshot> CloudDbSnapshot::open(const QString& path, const CloudSchemaPublishMessages& messages,
                                                       Options options) {
    std::unique_ptr<CloudDbSnapshot> snapshot(new CloudDbSnapshot(DbCipherService().openAuto(path), options));
    // The snapshot already owns the connection here, so when read() throws, the destructor closes
    // it.
    snapshot->read(messages);
    return snapshot;
}

SqliteConnection& CloudDbSnapshot::connection() { return *m_db->connection(); }

const QStringList& CloudDbSnapshot::metadataTables() {
    // The tables a template owns whole, then the view preset store and
    // app_meta.
    return TableRoles::tables(TableRoles::SnapshotMeta);
}

void CloudDbSnapshot::read(const CloudSchemaPublishMessages& messages) {
    SqliteConnection& db = connection();
    const bool upload = m_options.form == Form::upload;
    if (upload) {
        // This has to come before the first query: a deferred transaction fixes the state it sees
        // at its first read, which is then the metadata check below.
        db.execute(QStringLiteral("BEGIN DEFERRED;"));
        const QStringList errors = MetaConsistencyCheck::collectMetaConsistencyErrors(db);
        if (!errors.isEmpty()) throw AppException(messages.uploadValidationFailed(errors.mid(0, 3).join(QStringLiteral("; "))));
        if (MetaConsistencyCheck::tableExists(db, QStringLiteral("sync_log"))) {
            const SqlRows rows = db.query(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS id FROM sync_log;"));
            // COALESCE turns the NULL that MAX gives for an empty table into 0.
            m_maxSyncLogId = rows.empty() ? 0 : rows.front().value(QStringLiteral("id")).toInteger().value_or(0);
        }
        if (const std::optional<QString> id = DbOpenWork::readDbId(db)) m_localDbId = id;
    }

    QStringList tables;
    for (const SqlRow& row : db.query(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        const QString name = row.value(QStringLiteral("name")).toText();
        if (!name.isEmpty() && !snapshotExcluded(name, m_options.form)) tables << name;
    }
    // Seed names are matched against the tables that passed the exclusion, so a seed mark cannot
    // bring an excluded table back.
    const QSet<QString> listed(tables.cbegin(), tables.cend());
    const QSet<QString> seedTables = templateSeedTableNames(db, listed);

    Json tableList = Json::array();
    // Every listed table is described, also one whose rows go into no section, such as an unmarked
    // table in a structure-only upload.
    for (const QString& table : tables) tableList.push_back(tableDescriptor(table));
    m_schema = Json{{"tables", std::move(tableList)}};

    Section meta{"meta", {}};
    Section seed{"seed", {}};
    Section data{"data", {}};
    for (const QString& table : tables) {
        // The metadata role is tested first and ends the turn, so a metadata table marked as seed
        // still goes to `meta` alone.
        if (TableRoles::is(table, TableRoles::SnapshotMeta)) {
            meta.tables.push_back({table, upload && table == QLatin1String("app_meta")});
            continue;
        }
        // For a marked table and an unmarked one, a structure-only upload sends the rows of the
        // first in `seed`; a full upload sends both in `data`; the builder form with readData
        // sends the first in both sections and the second in `data`.
        const bool isSeed = seedTables.contains(table);
        if (upload) {
            if (m_options.structureOnly) {
                if (isSeed) seed.tables.push_back({table, false});
            } else {
                data.tables.push_back({table, false});
            }
        } else {
            if (isSeed) seed.tables.push_back({table, false});
            if (m_options.readData) data.tables.push_back({table, false});
        }
    }
    m_sections = {std::move(meta), std::move(seed), std::move(data)};
}

Json CloudDbSnapshot::tableDescriptor(const QString& table) {
    SqliteConnection& db = connection();
    const QSet<QString> unique = sqliteUniqueSingleColumns(db, table);
    Json columns = Json::array();
    for (const SqlRow& row : db.query(
             QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?);"), {table})) {
        const QString name = row.value(QStringLiteral("name")).toText();
        const SqlValue& type = row.value(QStringLiteral("type"));
        const bool pk = row.value(QStringLiteral("pk")).toInteger().value_or(0) == 1;
        Json column;
        column["name"] = snapshotStd(name);
        column["type"] = snapshotStd(mapSqliteType(type.isNull() ? QStringLiteral("TEXT") : type.toText()));
        column["nullable"] = row.value(QStringLiteral("notnull")).toInteger().value_or(0) == 0;
        column["pk"] = pk;
        // A primary key column is reported through "pk" alone, even when a unique index covers it.
        column["unique"] = !pk && unique.contains(name);
        const SqlValue& rawDefault = row.value(QStringLiteral("dflt_value"));
        if (!rawDefault.isNull()) {
            const QString text = rawDefault.toText();
            const std::optional<QString> shown =
                m_options.form == Form::upload ? normalizeSqliteDefault(text) : std::optional<QString>(text);
            // An empty result is left out. A default declared as '' is unquoted to nothing in an
            // upload and gets no "default" member, while the builder form sends the two quote
            // characters.
            if (shown && !shown->isEmpty()) column["default"] = snapshotStd(*shown);
        }
        columns.push_back(std::move(column));
    }
    return Json{{"name", snapshotStd(table)}, {"columns", std::move(columns)}};
}

// The object is left open on purpose: the sections and the closing brace are appended after it.
QByteArray CloudDbSnapshot::head() const {
    const bool structureOnly = m_options.form == Form::upload && m_options.structureOnly;
    QByteArray out = structureOnly ? QByteArrayLiteral("{\"force\":false,\"structure_only\":true,\"schema\":")
                                   : QByteArrayLiteral("{\"force\":true,\"schema\":");
    out += QByteArray::fromStdString(m_schema.dump());
    return out;
}

std::unique_ptr<CloudSnapshotBodyWriter> CloudDbSnapshot::sectionWriter() {
    return std::make_unique<CloudSnapshotBodyWriter>(*this);
}

// Counting costs a full pass over the rows, so the result is kept for later calls.
qint64 CloudDbSnapshot::sectionsLength() {
    if (!m_sectionsLength) m_sectionsLength = CloudSnapshotBodyWriter(*this).countRest();
    return *m_sectionsLength;
}

Json CloudDbSnapshot::payload() {
    QByteArray text = head();
    CloudSnapshotBodyWriter writer(*this);
    // The text piles up here, so the limit is set anew on each turn, one chunk beyond the present
    // size. A fixed limit would leave no room after the first chunk.
    while (writer.fill(text, text.size() + CloudSnapshotBodyWriter::kChunkBytes)) {
    }
    text += '}';
    Json payload = BoundedJson::parse(text);
    if (payload.is_discarded()) throw FormatException(BoundedJson::refusal(text));
    return payload;
}

QString CloudDbSnapshot::mapSqliteType(const QString& declaredType) {
    return TemplateSchemaTools::mapSqliteType(declaredType);
}

QSet<QString> CloudDbSnapshot::sqliteUniqueSingleColumns(SqliteConnection& connection, const QString& table) {
    QSet<QString> out;
    for (const SqlRow& index :
         connection.query(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?);"), {table})) {
        const SqlValue& name = index.value(QStringLiteral("name"));
        // Only unique indexes count.
        if (index.value(QStringLiteral("unique")).toInteger().value_or(0) != 1) continue;
        if (!name.isText() || name.toText().isEmpty()) continue;
        const SqlRows columns =
            connection.query(QStringLiteral("SELECT name FROM pragma_index_info(?);"), {name.toText()});
        // An index over (a, b) makes the pair unique, not a or b alone, so it is passed over.
        if (columns.size() != 1) continue;
        const SqlValue& column = columns.front().value(QStringLiteral("name"));
        // SQLite gives a NULL name for an indexed expression, which is no column to report.
        if (column.isText() && !column.toText().isEmpty()) out.insert(column.toText());
    }
    return out;
}

std::optional<QString> CloudDbSnapshot::normalizeSqliteDefault(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    // A lone quote character both starts and ends with itself; returning here keeps it from being
    // taken for a quoted text.
    if (t.size() == 1) return t;
    for (const QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (t.startsWith(quote) && t.endsWith(quote)) {
            QString inner = t.mid(1, t.size() - 2);
            // A quote inside a quoted SQL text is written twice. For 'it''s' the outer quotes go
            // first, leaving it''s, and the pair then becomes one: it's.
            inner.replace(QString(2, quote), QString(quote));
            return inner;
        }
    }
    return t;
}

bool CloudDbSnapshot::shouldSkipMetaKey(const QString& key) {
    // The key is compared after lower-casing, so entries of this list must be in lower case to
    // match.
    static const QStringList deviceKeys{QStringLiteral("db_title"), QStringLiteral("db_id"),
                                        QStringLiteral("last_entity_key"), QStringLiteral("builder_last_entity_key"),
                                        kOriginDbIdKey};
    const QString k = key.trimmed().toLower();
    return k.isEmpty() || k.startsWith(QLatin1String("cloud_")) || deviceKeys.contains(k);
}

QSet<QString> CloudDbSnapshot::templateSeedTableNames(SqliteConnection& connection, const QSet<QString>& tables) {
    if (!tables.contains(QStringLiteral("meta_entity"))) return {};
    bool hasFlag = false;
    // The column is looked for first because selecting it from a table without it would fail the
    // whole read.
    for (const SqlRow& column :
         connection.query(QStringLiteral("SELECT name FROM pragma_table_info(?);"), {QStringLiteral("meta_entity")}))
        if (column.value(QStringLiteral("name")).toText() == QLatin1String("template_seed_data")) hasFlag = true;
    if (!hasFlag) return {};
    QSet<QString> out;
    for (const SqlRow& row : connection.query(
             QStringLiteral("SELECT table_name FROM meta_entity WHERE COALESCE(template_seed_data, 0) != 0;"))) {
        const QString name = row.value(QStringLiteral("table_name")).toText();
        // A meta_entity row may name a table that is not in the given set; such a name is dropped.
        if (!name.isEmpty() && tables.contains(name)) out.insert(name);
    }
    return out;
}
