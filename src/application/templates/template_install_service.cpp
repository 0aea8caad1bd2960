/*
 * Builds an encrypted database file from a downloaded template package and lists it as the last
 * opened database. install() claims a file name on the caller's thread, hands buildDatabase() to a
 * worker and writes the store entries once control is back. buildDatabase() fills the file in one
 * transaction (tables, rows, checks, identity) and closes it, so that the staged file can move to
 * the claimed name. The order matters: the entry is promised before the move and the claim is kept
 * last, so an exception before that point still removes the file.
 */
#include "application/templates/template_install_service.h"

#include "application/cloud/cloud_dump_schema.h"
#include "application/cloud/cloud_local_binding.h"
#include "application/cloud/meta_consistency_check.h"
#include "application/db/db_bootstrapper.h"
#include "application/db/db_entry.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/db_gate_state.h"
#include "application/db/last_db_store.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/templates/canonical_json.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_row_statements.h"
#include "application/templates/template_schema_tools.h"
#include "application/templates/template_seed_record.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"



#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <limits>
#include <map>
#include <exception>
#include <optional>

namespace {

using Json = nlohmann::ordered_json;

QString installText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The member as text; empty when missing or null.
QString installMemberText(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return CanonicalJson::textForm(*it);
}

// Inserts every row of every section, in the object's order, with one
// prepared statement per table and column set.
void installRows(SqliteConnection& connection, const Json& sections) {
    if (!sections.is_object()) return;
    sqlite3* handle = connection.handle();
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (!section->is_array()) continue;
        // Identifiers cannot be bound as parameters, so the table name goes into the SQL text
        // quoted.
        const QString table = quoteIdentifier(installText(section.key()));
        // One set of statements per section, because the SQL built below names this section's
        // table.
        TemplateRowStatements statements(handle);
        std::vector<const std::string*> names;
        std::vector<const Json*> values;
        for (const Json& row : *section) {
            // An empty row would give an INSERT without columns.
            if (!row.is_object() || row.empty()) continue;
            names.clear();
            values.clear();
            for (auto member = row.begin(); member != row.end(); ++member) {
                // The pointers refer into the sections object, which stays unchanged during the
                // call, so no name or value is copied here.
                names.push_back(&member.key());
                values.push_back(&member.value());
            }
            // The callback supplies the SQL for a column set: columns a and b of table t give
            // INSERT INTO t(a,b) VALUES(?,?), with each identifier quoted.
            statements.run(names, values, [&](const QStringList& columns) {
                QStringList quoted;
                for (const QString& column : columns) quoted.append(quoteIdentifier(column));
                return QStringLiteral("INSERT INTO ") + table + u'(' + quoted.join(u',') + QStringLiteral(") VALUES(") +
                       sqlInPlaceholders(columns.size()).remove(u' ') + u')';
            });
        }
    }
}

// The manifest's tables and columns that the database lacks, up to the
// first check after 20 issues.
QStringList installManifestIssues(SqliteConnection& connection, const Json& manifest) {
    QStringList issues;
    const auto tables = manifest.is_object() ? manifest.find("tables") : manifest.end();
    if (!manifest.is_object() || tables == manifest.end() || !tables->is_array()) return issues;
    for (const Json& table : *tables) {
        if (!table.is_object()) continue;
        const QString name = installMemberText(table, "name");
        if (name.isEmpty()) continue;
        const SqlRows info = connection.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {name});
        if (info.empty()) {
            issues.append(QStringLiteral("Missing table \"%1\"").arg(name));
            continue;
        }
        QSet<QString> actual;
        for (const SqlRow& row : info) actual.insert(row.at(0).toText());
        QSet<QString> seen;
        const auto columns = table.find("columns");
        if (columns != table.end() && columns->is_array()) {
            for (const Json& column : *columns) {
                const QString columnName = CanonicalJson::textForm(column);
                if (columnName.isEmpty() || seen.contains(columnName)) continue;
                seen.insert(columnName);
                if (!actual.contains(columnName)) {
                    issues.append(QStringLiteral("Missing column \"%1\" in \"%2\"").arg(columnName, name));
                }
            }
        }
        // Tested after a whole existing table, so the list can pass 20: 19 issues and then a table
        // lacking five columns end the scan with 24. A missing table continues above without
        // reaching this test.
        if (issues.size() >= 20) break;
    }
    return issues;
}

struct InstallClock {
    qint64 micros;
    qint64 millis() const { return micros / 1000; }
};

InstallClock installNow() {
    using namespace std::chrono;
    return {duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()};
}

}  // namespace

TemplateInstallService::TemplateInstallService(PreferenceStore& prefs, std::function<QString()> documentsFolder)
    : m_prefs(prefs), m_documentsFolder(std::move(documentsFolder)) {}

void TemplateInstallService::buildDatabase(const QString& path, const Package& package,
                                           const TemplateInstallMessages& messages, const QString& dbName,
                                           const QString& templateUid, const QString& version) {
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
    try {
        // The schema must list at least one table. This is tested before the transaction opens, so
        // nothing has been written when it fails.
        const auto tables = package.schema.is_object() ? package.schema.find("tables") : package.schema.end();
        if (!package.schema.is_object() || tables == package.schema.end() || !tables->is_array() || tables->empty()) {
            throw AppException(QStringLiteral("Template schema missing tables"));
        }
        SqliteConnection& connection = *db->connection();
        db->tx([&] {
            for (const Json& table : *tables) {
                if (!table.is_object()) continue;
                const QString name = installMemberText(table, "name");
                if (name.isEmpty()) continue;
                const auto columns = table.find("columns");
                // The install's types are the dump's with BLOB as TEXT.
                connection.execute(CloudDumpSchema::sqliteCreateTableSql(
                    name, columns != table.end() ? *columns : Json::array(), true));
            }
            // Rows go in after all tables are created, because the INSERT statements name those
            // tables.
            installRows(connection, package.meta);
            installRows(connection, package.seed);

            // Both checks read the filled tables inside the transaction, so a throw here also
            // takes back the tables and rows. The message quotes the first three findings.
            const QStringList issues = installManifestIssues(connection, package.manifest);
            if (!issues.isEmpty()) {
                throw AppException(messages.manifestValidationFailed(issues.mid(0, 3).join(QStringLiteral("; "))));
            }
            const QStringList errors = MetaConsistencyCheck::collectMetaConsistencyErrors(connection);
            if (!errors.isEmpty()) {
                throw AppException(messages.metaSchemaValidationFailed(errors.mid(0, 3).join(QStringLiteral("; "))));
            }

            // The package's metadata may already have brought a row with the same key, so its
            // value is replaced. ON CONFLICT(key) needs app_meta.key to be unique.
            const auto upsert = [&](const char* key, const QString& value) {
                connection.execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                                   {QString::fromLatin1(key), value});
            };
            const auto remove = [&](const QString& key) {
                connection.execute(QStringLiteral("DELETE FROM app_meta WHERE key = ?"), {key});
            };
            for (const QString& key : CloudLocalBinding::linkKeys()) remove(key);
            upsert("db_title", dbName);
            // Both parts of db_id come from one reading of the clock, so they agree. At
            // 1700000000123456 microseconds the id is 1700000000123 followed by 123456; the
            // padding keeps the tail at six digits, so 42 becomes 000042.
            const InstallClock now = installNow();
            upsert("db_id", QString::number(now.millis()) +
                                QStringLiteral("%1").arg(now.micros % 1000000, 6, 10, QLatin1Char('0')));
            remove(QStringLiteral("db_refresh_hash"));
            remove(QStringLiteral("sync_log_pruned_at"));
            upsert("schema_version", QStringLiteral("2"));
            upsert("meta_version", QString::number(installNow().millis()));
            upsert("db_kind", QStringLiteral("template"));
            upsert("db_version", QStringLiteral("1"));
            upsert("product_uid", TemplateSchemaTools::productUidFromManifest(package.manifest));
            upsert("template_uid", templateUid);
            upsert("template_family_uid",
                   TemplateSchemaTools::templateFamilyUidFromManifest(package.manifest, templateUid));
            upsert("template_version", version);

            // None means the manifest lacks the member, which lets value_or() below fall back to a
            // computed fingerprint.
            const auto fromManifest = [&](const char* key) -> std::optional<QString> {
                if (!package.manifest.is_object() || !package.manifest.contains(key)) return std::nullopt;
                return CanonicalJson::textForm(package.manifest[key]);
            };
            const QString schemaPrint =
                fromManifest("schema_fingerprint").value_or(TemplateSchemaTools::schemaFingerprint(package.schema));
            const QString metaPrint =
                fromManifest("meta_fingerprint").value_or(TemplateSchemaTools::metaFingerprint(package.meta));
            // Stays empty when the manifest gives none and the package has no seed. Then no
            // seed_fingerprint is written here, and the combined fingerprint receives the empty
            // value.
            std::optional<QString> seedPrint = fromManifest("seed_fingerprint");
            if (!seedPrint && package.seed.is_object() && !package.seed.empty()) {
                seedPrint = TemplateSchemaTools::metaFingerprint(package.seed);
            }
            upsert("schema_fingerprint", schemaPrint);
            upsert("meta_fingerprint", metaPrint);
            if (seedPrint) upsert("seed_fingerprint", *seedPrint);
            upsert("template_fingerprint",
                   fromManifest("template_fingerprint")
                       .value_or(TemplateSchemaTools::templateFingerprint(metaPrint, schemaPrint, seedPrint)));
            upsert("template_installed_at", nowIso());
            // Which rows are the template's seed, as written, so an update
            // can tell them from records made here later.
            TemplateSeedRecord::recordInstalled(connection, package.seed);
            // SQLite keeps user_version in the database header, so it is committed or rolled back
            // with the rest.
            connection.execute(QStringLiteral("PRAGMA user_version = 1"));
        });
        SqliteIntegrityCheck::require(connection, SqliteIntegrityCheck::newFileFailedText());
    } catch (...) {
        // The connection is closed before the exception leaves, so the staged file is no longer
        // open when its owner cleans up.
        db->dispose();
        throw;
    }
    db->dispose();
}

// The parameters are taken by value so that they live in the coroutine across the wait. The
// service itself must outlive the task, since m_prefs is used after it resumes.
QCoro::Task<TemplateInstallResult> TemplateInstallService::install(
    QString dbName, Package package, std::shared_ptr<const TemplateInstallMessages> messages, QString templateUid,
    QString version) {
    const QString folder =
        QDir(m_documentsFolder ? m_documentsFolder() : QString()).filePath(QStringLiteral("databases"));
    const DbCipherService cipher;
    // The name is taken now, as an empty file: an install or import of the
    // same title that starts while this one builds takes the next name.
    // Until keep(), the claim deletes the file on every path.
    DbFileNameClaim claim(folder, cipher.buildEncryptedFileName(DbGateState::safeFileName(dbName)));
    const QString target = claim.path();
    // Promised before the file moves into place: a kill before the entry is
    // stored leaves the finished database to be listed at the next start.
    const DbEntry entry(QString::number(installNow().millis()), dbName, target, nowIso());
    claim.promiseEntry(entry);

    // The worker holds its own share of the package, so the data does not depend on the
    // coroutine's lifetime.
    auto shared = std::make_shared<const Package>(std::move(package));
    // The exception is carried out of the worker as a value and thrown again below, which keeps
    // its type and text for the caller.
    QFuture<std::exception_ptr> building = CipherWork::run([target, shared, messages, dbName, templateUid, version] {
        try {
            StagedDbFile staged(target);
            buildDatabase(staged.path(), *shared, *messages, dbName, templateUid, version);
            // Comes after buildDatabase() has closed the database, so the file is not open while
            // it moves to the claimed name.
            staged.commit();
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
    if (const std::exception_ptr error = co_await building) std::rethrow_exception(error);

    // From here the file is complete; a failure removes it (the claim) and
    // what was written for it, so that no file sits in "databases" without a
    // card.
    const LastDbStore store(m_prefs);
    const DbBootstrapper bootstrapper(m_prefs);
    // Read before anything is written, so the failure path can put the old path back.
    const std::optional<QString> previousLastPath = store.loadPath();
    bool entryAdded = false;
    bool lastPathWritten = false;
    try {
        DbBootstrapper::validateBrelloquinDb(target);
        store.addDbEntry(entry);
        entryAdded = true;
        const QFileInfo info(target);
        QString absolute = QDir::cleanPath(info.absoluteFilePath());
        if (absolute.isEmpty()) absolute = QDir::cleanPath(target);
        // Set before the write, unlike entryAdded, so that a save failing halfway is undone as
        // well.
        lastPathWritten = true;
        store.saveLastPath(absolute);
        store.setLastOpenOk(true);
        bootstrapper.saveLastPath(absolute);
    } catch (...) {
        // Each undo step has its own try block, so a failure in one neither skips the other nor
        // replaces the exception being handled; the closing throw passes on the original.
        try {
            if (entryAdded) store.removeDbEntry(entry.id());
        } catch (...) {
        }
        try {
            if (lastPathWritten) {
                if (previousLastPath) {
                    store.saveLastPath(*previousLastPath);
                } else {
                    store.clearLastPath();
                }
            }
        } catch (...) {
        }
        throw;
    }
    // Comes last: an exception above still lets the claim delete the file.
    claim.keep();
    co_return TemplateInstallResult{dbName, target};
}
