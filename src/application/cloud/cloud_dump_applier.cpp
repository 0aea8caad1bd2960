#include "application/cloud/cloud_dump_applier.h"

#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_dump_schema.h"
#include "application/cloud/cloud_sync_json.h"
#include "data/db/foreign_keys_off.h"
#include "core/errors/app_exception.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/structure_write_guard.h"
#include "data/sqlite/table_roles.h"

#include <QDateTime>

CloudDumpApplier::CloudDumpApplier(DbExecutor& db, std::shared_ptr<SqliteConnection> connection, QString dbPath,
                                   Hooks hooks)
    : m_db(db), m_connection(std::move(connection)), m_dbPath(std::move(dbPath)), m_hooks(std::move(hooks)) {}

bool CloudDumpApplier::isKeptTable(const QString& name) { return TableRoles::is(name, TableRoles::KeptOnRebuild); }

QHash<QString, QString> CloudDumpApplier::captureRuntimeAppMeta() {
    QHash<QString, QString> captured;
    // A database without the table has no keys of its own to keep; one whose
    // keys cannot be read is not rebuilt, which would lose them.
    if (!m_db.schemaOf(QStringLiteral("app_meta"))->exists()) return captured;
    try {
        for (const SqlRow& row : m_db.rawQuery(QStringLiteral("SELECT key, value FROM app_meta"))) {
            const QString key = row.at(0).toText().trimmed().toLower();
            if (CloudDumpSchema::isCloudRuntimeKey(key)) captured.insert(key, row.at(1).toText());
        }
    } catch (const std::exception& e) {
        const auto* app = dynamic_cast<const AppException*>(&e);
        throw StateError(QStringLiteral("The database's own cloud keys could not be read, so it was not rebuilt: ") +
                         (app ? app->message() : QString::fromUtf8(e.what())));
    }
    return captured;
}

QString CloudDumpApplier::createSnapshot() {
    if (m_dbPath.isEmpty() || !m_connection) return {};
    if (m_hooks.isClosed && m_hooks.isClosed()) throw StateError(QStringLiteral("Cloud database session is closed"));
    try {
        return CloudSafetySnapshot::take(*m_connection, m_dbPath);
    } catch (const std::exception& e) {
        const auto* app = dynamic_cast<const AppException*>(&e);
        const QString why = app ? app->message() : QString::fromUtf8(e.what());
        if (m_hooks.log) m_hooks.log(QStringLiteral("snapshot: failed ") + why);
        throw StateError(QString::fromLatin1(kNoSnapshotMessage) + why);
    }
}

void CloudDumpApplier::upsertAppMeta(const QString& key, const QString& value) {
    m_db.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
                                  "value = excluded.value"),
                   {key, value});
}

void CloudDumpApplier::restoreRuntimeAppMeta(const QHash<QString, QString>& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) upsertAppMeta(it.key(), it.value());
}

void CloudDumpApplier::recordSnapshotState(const QString& snapshotPath) {
    const QString detail = QStringLiteral("schema_refresh_failed_snapshot=") + snapshotPath;
    try {
        if (m_hooks.recordState) {
            m_hooks.recordState(QStringLiteral("error"), detail, detail);
            return;
        }
        upsertAppMeta(QStringLiteral("cloud_sync_state"), QStringLiteral("error"));
        upsertAppMeta(QStringLiteral("cloud_sync_reason"), detail);
        upsertAppMeta(QStringLiteral("cloud_sync_detail"), detail);
        upsertAppMeta(QStringLiteral("cloud_sync_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    } catch (const std::exception&) {
        // The rebuild's own failure is the one reported.
    }
}

void CloudDumpApplier::rebuild(const CloudDump& dump, const QString& dbName, const QHash<QString, QString>& runtime) {
    for (const SqlRow& row : m_db.rawQuery(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"))) {
        const QString name = row.at(0).toText();
        if (name.isEmpty() || isKeptTable(name)) continue;
        m_db.rawUpdate(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(name));
    }
    CloudDumpSchema::createTables(m_db, dump.member("schema")["tables"]);
    // Rows are bound on the session's connection directly; the session's
    // state is asked before each one as the executor would.
    if (!m_connection) throw StateError(QStringLiteral("Cloud database session is closed"));
    const auto guard = [this] {
        if (m_hooks.isClosed && m_hooks.isClosed())
            throw StateError(QStringLiteral("Cloud database session is closed"));
    };
    const auto note = [this](const QString& line) {
        if (m_hooks.log) m_hooks.log(line);
    };
    CloudDumpSchema::insertDumpSection(*m_connection, dump.rows(), CloudDumpRows::Section::meta, true, guard, {},
                                       note);
    // Record rows the rebuilt tables refuse for their values are set aside
    // (when the caller keeps them): one such row must not cost every other.
    std::vector<SetAsideRow> setAside;
    QHash<QString, qint64> setAsideCount;
    CloudDumpSchema::RowRefused refused;
    if (m_hooks.keepSetAside) {
        refused = [&, setAsideOne = CloudDumpSchema::setAsideInto(setAside, setAsideCount)](
                      const QString& table, const QStringList& columns, const std::vector<CloudDumpRows::Value>& values,
                      const SqliteException& error) {
            if (!setAsideOne(table, columns, values, error)) return false;
            if (m_hooks.log) {
                const SetAsideRow& row = setAside.back();
                m_hooks.log(QStringLiteral("dump: row set aside table=") + table + QStringLiteral(" id=") +
                            QString::fromStdString(row.id.is_string() ? row.id.get<std::string>() : row.id.dump()) +
                            QStringLiteral(": ") + row.error);
            }
            return true;
        };
    }
    CloudDumpSchema::insertDumpSection(*m_connection, dump.rows(), CloudDumpRows::Section::data, true, guard, refused,
                                       note);
    setAsideForeignKeyViolations(setAside, setAsideCount);
    const QStringList problems = CloudDumpSchema::validateDumpManifest(m_db, dump.member("manifest"), setAsideCount);
    if (!problems.isEmpty())
        throw StateError(CloudDumpSchema::firstProblems(QStringLiteral("Cloud manifest validation failed: "), problems));
    // The dump carries no indexes and no defaults: the app's own tables get
    // theirs back as they would when the file is opened.
    CloudDumpSchema::ensureAppSchema(m_db);
    // The structure's version is the dump's own, also when its metadata rows
    // carry none: without it a later change of the cloud's structure would
    // not be told from this one.
    const nlohmann::ordered_json& version = dump.member("schema_version");
    if (version.is_number_integer())
        upsertAppMeta(QStringLiteral("schema_version"), QString::number(version.get<qint64>()));
    upsertAppMeta(QStringLiteral("cloud_db_name"), dbName);
    restoreRuntimeAppMeta(runtime);
    if (m_hooks.keepSetAside) m_hooks.keepSetAside(setAside);
    if (m_hooks.beforeCommit) m_hooks.beforeCommit();
}

void CloudDumpApplier::setAsideForeignKeyViolations(std::vector<SetAsideRow>& setAside,
                                                    QHash<QString, qint64>& counts) {
    static const QString kMessage = QStringLiteral("FOREIGN KEY constraint failed");
    // Taking a row out may leave rows that pointed at it without their
    // parent: check again until nothing is left (each round removes rows).
    for (;;) {
        const SqlRows violations = m_db.rawQuery(QStringLiteral("PRAGMA foreign_key_check;"));
        if (violations.empty()) return;
        for (const SqlRow& violation : violations) {
            const QString table = violation.at(0).toText();
            const SqlValue rowId = violation.at(1);
            if (!m_hooks.keepSetAside || rowId.isNull())
                throw StateError(QStringLiteral("Cloud dump row breaks a foreign key: table=") + table);
            const SqlRows rows = m_db.rawQuery(
                QStringLiteral("SELECT * FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE rowid = ?"), {rowId});
            if (rows.empty()) continue;  // taken out in this round already
            const SqlRow& row = rows.front();
            Json data = Json::object();
            for (qsizetype i = 0; i < row.keys().size(); ++i)
                data[row.keys().at(i).toStdString()] = CloudSyncJson::fromSql(row.at(i));
            const auto id = data.find("id");
            if (id == data.end() || id->is_null())
                throw StateError(QStringLiteral("Cloud dump row breaks a foreign key: table=") + table);
            SetAsideRow aside{table, *id, data, kMessage};
            m_db.rawUpdate(QStringLiteral("DELETE FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE rowid = ?"),
                           {rowId});
            if (m_hooks.log)
                m_hooks.log(QStringLiteral("dump: row set aside table=") + table + QStringLiteral(" id=") +
                            QString::fromStdString(aside.id.is_string() ? aside.id.get<std::string>() : aside.id.dump()) +
                            QStringLiteral(": ") + kMessage);
            setAside.push_back(std::move(aside));
            ++counts[table];
        }
    }
}

void CloudDumpApplier::apply(const CloudDump& dump, const QString& dbName) {
    const auto& schema = dump.member("schema");
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        throw StateError(QStringLiteral("Cloud dump schema missing tables"));
    const QString snapshot = createSnapshot();
    applyOver(dump, dbName, snapshot);
    CloudSafetySnapshot::remove(snapshot);
}

void CloudDumpApplier::applyOver(const CloudDump& dump, const QString& dbName, const QString& snapshot) {
    const auto& schema = dump.member("schema");
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        throw StateError(QStringLiteral("Cloud dump schema missing tables"));
    // A file is never rebuilt without its safety copy.
    if (!m_dbPath.isEmpty() && m_connection && snapshot.isEmpty())
        throw StateError(QString::fromLatin1(kNoSnapshotMessage) + QStringLiteral("none was taken"));
    const QHash<QString, QString> runtime = captureRuntimeAppMeta();
    const auto clearCache = [this] {
        if (m_hooks.clearColumnCache) m_hooks.clearColumnCache();
    };
    bool began = false;
    try {
        // Tables go in the database's order, not their references': a
        // parent is dropped and filled while its children still point at
        // it. The rows are checked against the keys once all are in.
        const ForeignKeysOff foreignKeysOff(m_db);
        // The structure coming from the cloud is what the structure guard
        // keeps a linked database in step with.
        const auto receipt = StructureWriteGuard::Exemption::forReceipt(m_db);
        try {
            m_db.rawUpdate(QStringLiteral("BEGIN;"));
            began = true;
            rebuild(dump, dbName, runtime);
            m_db.rawUpdate(QStringLiteral("COMMIT;"));
        } catch (...) {
            if (began) {
                try {
                    m_db.rawUpdate(QStringLiteral("ROLLBACK;"));
                } catch (...) {
                }
            }
            throw;
        }
    } catch (...) {
        if (!snapshot.isEmpty()) recordSnapshotState(snapshot);
        clearCache();
        throw;
    }
    clearCache();
}
