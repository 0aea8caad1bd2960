#pragma once

#include "application/cloud/cloud_outgoing_changes.h"
#include "cloud_sync_service_fixture.h"
#include "data/repositories/sync_guard.h"
#include "data/repositories/sync_log_store.h"

#include <QDateTime>

// A linked database with one record table `orders` (registered as an entity)
// and a view template table, the cloud database "shop" on the loopback
// server at the same schema version, and helpers that write records the way
// the record layer does: the row and its change-log entry.
class CloudSyncPassTest : public CloudSyncServiceTest {
public:
    static void createRecordTables(DbExecutor& db) {
        db.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS meta_entity(entity_key TEXT PRIMARY KEY, table_name TEXT)"));
        db.rawUpdate(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS orders(id TEXT PRIMARY KEY, title TEXT, qty INTEGER, note TEXT)"));
        db.rawUpdate(QStringLiteral("INSERT OR IGNORE INTO meta_entity(entity_key, table_name) VALUES('orders', 'orders')"));
        db.rawUpdate(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS view_template(id INTEGER PRIMARY KEY AUTOINCREMENT, template_uid TEXT NOT NULL "
            "UNIQUE, entity_key TEXT, name TEXT, columns_json TEXT, created_at TEXT, updated_at TEXT)"));
    }

protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override {
        CloudSyncServiceTest::SetUp();
        server->createDatabase(QLatin1String(kEmail), QStringLiteral("shop"), QStringLiteral("Shop"));
        createRecordTables(exec());
        setMeta("schema_version", QStringLiteral("1"));
        log = std::make_unique<SyncLogStore>(exec());
        log->ensureSchema();
        service = makeService();
    }
    void TearDown() override {
        if (service) {
            service->dispose();
            runToEnd(service->settled());
        }
        service.reset();
        log.reset();
        CloudSyncServiceTest::TearDown();
    }

    static QString nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

    // Writes fields of a record (inserting it when missing) and logs them.
    void write(const QString& id, const Json& fields) {
        SqlRow data;
        QStringList names;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            names.append(name);
            data.set(name, CloudSyncJsonTestValue(it.value()));
        }
        exec().rawUpdate(QStringLiteral("INSERT OR IGNORE INTO orders(id) VALUES(?)"), {id});
        for (int i = 0; i < data.size(); ++i)
            exec().rawUpdate(QStringLiteral("UPDATE orders SET \"%1\" = ? WHERE id = ?").arg(data.keys().at(i)),
                             {data.at(i), id});
        if (!SyncGuard::active()) log->insertChangeData(QStringLiteral("orders"), id, QStringLiteral("upsert"), data, names, nowIso());
    }
    void remove(const QString& id) {
        exec().rawUpdate(QStringLiteral("DELETE FROM orders WHERE id = ?"), {id});
        if (!SyncGuard::active()) log->insertChange(QStringLiteral("orders"), id, QStringLiteral("delete"), std::nullopt, nowIso());
    }
    static SqlValue CloudSyncJsonTestValue(const Json& value) {
        if (value.is_null()) return SqlValue();
        if (value.is_number_integer()) return SqlValue(value.get<qint64>());
        if (value.is_number()) return SqlValue(value.get<double>());
        if (value.is_string()) return SqlValue(QString::fromStdString(value.get<std::string>()));
        return SqlValue(QString::fromStdString(value.dump()));
    }

    std::optional<CloudSyncPassResult> runSync() {
        auto outcome = runToEnd(service->sync());
        EXPECT_FALSE(outcome.error);
        return outcome.value ? *outcome.value : std::nullopt;
    }

    QString meta(const char* key) {
        const SqlRows rows =
            exec().rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {QString::fromLatin1(key)});
        return rows.empty() ? QStringLiteral("<none>") : rows.front().value(QStringLiteral("value")).toText();
    }
    qint64 unsentCount() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0")).toInteger().value_or(-1);
    }
    // The local row as "title|qty|note", or "<none>".
    QString row(const QString& id) {
        const SqlRows rows =
            exec().rawQuery(QStringLiteral("SELECT title, qty, note FROM orders WHERE id = ?"), {id});
        if (rows.empty()) return QStringLiteral("<none>");
        const SqlRow& r = rows.front();
        return r.value(QStringLiteral("title")).toText() + QLatin1Char('|') + r.value(QStringLiteral("qty")).toText() +
               QLatin1Char('|') + r.value(QStringLiteral("note")).toText();
    }
    // The server's row data, null when it has none or it is deleted.
    Json serverRow(const QString& id) {
        const FakeCloudModel::Database* db = server->model().database(QStringLiteral("shop"));
        const FakeCloudModel::Row* r = db ? server->model().row(*db, QStringLiteral("orders"), id) : nullptr;
        return r && !r->deleted ? r->data : Json();
    }
    FakeCloudModel::Database& cloudDb() { return *server->model().database(QStringLiteral("shop")); }
    // The body of the n-th cloud/sync request (from 0).
    Json syncBody(qsizetype n) { return server->requestsTo(QStringLiteral("cloud/sync")).at(n).json(); }

    std::unique_ptr<SyncLogStore> log;
    std::unique_ptr<CloudSyncService> service;
};
