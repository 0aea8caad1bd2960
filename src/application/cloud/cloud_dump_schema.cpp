#include "application/cloud/cloud_dump_schema.h"

#include "application/builder/new_db_work.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_quote.h"

#include <QHash>
#include <QSet>

namespace {

QString dumpJsonText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

QString dumpMemberName(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return {};
    const auto it = object.find("name");
    return it == object.end() ? QString() : dumpJsonText(*it);
}

bool dumpFlagIsExactly(const nlohmann::ordered_json& object, const char* key, bool wanted) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>() == wanted;
}

}  // namespace

QString CloudDumpSchema::sqliteTypeFor(const QString& typeWord, bool blobAsText) {
    const QString word = typeWord.toLower();
    const auto has = [&](const char* part) { return word.contains(QLatin1String(part)); };
    if (has("int") || has("bool")) return QStringLiteral("INTEGER");
    if (has("real") || has("double") || has("numeric")) return QStringLiteral("REAL");
    if (has("date") || has("time") || has("json")) return QStringLiteral("TEXT");
    if (has("blob") || has("bytea")) return blobAsText ? QStringLiteral("TEXT") : QStringLiteral("BLOB");
    return QStringLiteral("TEXT");
}

QString CloudDumpSchema::sqliteCreateTableSql(const QString& tableName, const Json& columns, bool blobAsText) {
    QStringList keys;
    if (columns.is_array()) {
        for (const Json& c : columns) {
            const QString name = dumpMemberName(c);
            if (!name.isEmpty() && dumpFlagIsExactly(c, "pk", true)) keys << name;
        }
    }
    QStringList entries;
    if (columns.is_array()) {
        for (const Json& c : columns) {
            const QString name = dumpMemberName(c);
            if (name.isEmpty()) continue;
            const auto type = c.find("type");
            QString entry = quoteIdentifier(name) + QLatin1Char(' ') +
                            sqliteTypeFor(type == c.end() ? QString() : dumpJsonText(*type), blobAsText);
            const bool isKey = dumpFlagIsExactly(c, "pk", true);
            if (isKey && keys.size() <= 1) entry += QStringLiteral(" PRIMARY KEY");
            if (!isKey && dumpFlagIsExactly(c, "unique", true)) entry += QStringLiteral(" UNIQUE");
            if (!isKey && dumpFlagIsExactly(c, "nullable", false)) entry += QStringLiteral(" NOT NULL");
            entries << entry;
        }
    }
    if (keys.size() >= 2) {
        QStringList quoted;
        for (const QString& k : keys) quoted << quoteIdentifier(k);
        entries << QStringLiteral("PRIMARY KEY (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(tableName) + QStringLiteral(" (") +
           entries.join(QStringLiteral(", ")) + QStringLiteral(");");
}

void CloudDumpSchema::createTables(DbExecutor& db, const Json& tables, bool blobAsText) {
    if (!tables.is_array()) return;
    for (const Json& table : tables) {
        const QString name = dumpMemberName(table);
        if (name.isEmpty()) continue;
        const auto columns = table.find("columns");
        db.rawUpdate(sqliteCreateTableSql(name, columns == table.end() ? Json::array() : *columns, blobAsText));
    }
}

void CloudDumpSchema::insertDumpSection(DbExecutor& db, const CloudDumpRows& rows, CloudDumpRows::Section section,
                                        bool keepRuntimeKeys) {
    // The statement text of each table and column set, built once: the
    // connection keeps one prepared statement per text. Column sets are
    // stable objects of the staging store, so their address identifies them.
    QHash<QString, QHash<const QStringList*, QString>> texts;
    const QString* lastTable = nullptr;
    const QStringList* lastColumns = nullptr;
    QString lastSql;
    rows.forEach(section, [&](const QString& table, const QStringList& columns, const SqlArgs& values) {
        if (keepRuntimeKeys && table == QLatin1String("app_meta")) {
            const qsizetype keyAt = columns.indexOf(QLatin1String("key"));
            if (keyAt >= 0 && isCloudRuntimeKey(values[size_t(keyAt)].toText())) return;
        }
        if (lastTable == nullptr || lastColumns != &columns || *lastTable != table) {
            QString& sql = texts[table][&columns];
            if (sql.isEmpty()) {
                QStringList quoted;
                for (const QString& c : columns) quoted << quoteIdentifier(c);
                sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" (") +
                      quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                      QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
            }
            lastSql = sql;
            lastColumns = &columns;
            lastTable = &table;
        }
        db.rawUpdate(lastSql, values);
    });
}

QStringList CloudDumpSchema::validateDumpManifest(DbExecutor& db, const Json& manifest) {
    QStringList problems;
    if (!manifest.is_object()) return problems;
    const auto tables = manifest.find("tables");
    if (tables == manifest.end() || !tables->is_array()) return problems;
    for (const Json& entry : *tables) {
        const QString name = dumpMemberName(entry);
        if (name.isEmpty()) continue;
        const auto schema = db.schemaOf(name);
        if (!schema->exists() || schema->ordinaryColumnNames().isEmpty()) {
            problems << QStringLiteral("Missing table \"%1\"").arg(name);
            continue;
        }
        const auto listed = entry.find("columns");
        if (listed != entry.end() && listed->is_array()) {
            QSet<QString> seen;
            for (const Json& c : *listed) {
                const QString column = dumpJsonText(c);
                if (column.isEmpty() || seen.contains(column)) continue;
                seen.insert(column);
                if (!schema->ordinaryColumnNames().contains(column))
                    problems << QStringLiteral("Missing column \"%1\" in \"%2\"").arg(column, name);
            }
        }
        const SqlRows counted = db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM ") + quoteIdentifier(name));
        const qint64 got = counted.empty() ? 0 : counted.front().at(0).toInteger().value_or(0);
        const auto rowCount = entry.find("row_count");
        qint64 expected = 0;
        if (rowCount != entry.end() && rowCount->is_number()) expected = rowCount->get<qint64>();
        if (got != expected)
            problems << QStringLiteral("Row count mismatch for \"%1\": expected %2, got %3")
                            .arg(name, QString::number(expected), QString::number(got));
        if (problems.size() >= 20) break;
    }
    return problems;
}

bool CloudDumpSchema::isCloudRuntimeKey(const QString& key) {
    static const QSet<QString> listed = {
        QStringLiteral("db_title"),
        QStringLiteral("db_id"),
        QStringLiteral("cloud_db_name"),
        QStringLiteral("cloud_instance_uid"),
        QStringLiteral("cloud_last_seq"),
        QStringLiteral("cloud_sync_state"),
        QStringLiteral("cloud_sync_reason"),
        QStringLiteral("cloud_sync_detail"),
        QStringLiteral("cloud_sync_at"),
        QStringLiteral("cloud_write_blocked"),
        QStringLiteral("cloud_write_block_reason"),
        QStringLiteral("cloud_pending_count"),
        QStringLiteral("last_entity_key"),
        QStringLiteral("builder_last_entity_key"),
    };
    const QString k = key.trimmed().toLower();
    return listed.contains(k) || k.startsWith(QLatin1String("cloud_"));
}

void CloudDumpSchema::ensureAppSchema(DbExecutor& db) {
    MetaRepo(db).ensureSchema();
    MetaRepo(db).ensureAppMeta();
    builder::NewDbWork::ensurePresetSchema(db);
    SyncLogStore(db).ensureSchema(false);
}

QString CloudDumpSchema::firstProblems(const QString& prefix, const QStringList& problems) {
    return prefix + problems.mid(0, 3).join(QStringLiteral("; "));
}
