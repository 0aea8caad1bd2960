/*
 * Gives sync tests a local database, its change log, a service and a view into the server's model,
 * so that both ends of a pass can be compared. A test changes records with write or remove, lets
 * runSync carry them, then reads row, meta and unsentCount on this side and serverRow or syncBody
 * on the other. Peer repeats the local half for tests that need several devices on one cloud
 * database. Services work in tasks, so each is disposed and run until settled before the log and
 * database beside it are torn down.
 */
#pragma once

#include "application/cloud/cloud_outgoing_changes.h"
#include "cloud_sync_service_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "data/repositories/sync_guard.h"
#include "data/repositories/sync_log_store.h"

#include <QDateTime>

// A linked database with one record table `orders` (registered as an entity)
// and a view template table, the cloud database "shop" on the loopback
// server at the same schema version, and helpers that write records the way
// the record layer does: the row and its change-log entry.
class CloudSyncPassTest : public CloudSyncServiceTest {
public:
    // Static and given its executor, so that the fixture's own database and each peer get the same
    // tables. The IF NOT EXISTS and OR IGNORE forms let it run on a database that already has
    // them.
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

    // The base goes first because the server and exec() are used right after it. The log's table
    // is made before the service and before any test writes a record.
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
        // A test may leave no service behind. Disposing alone is not the end of its tasks, so they
        // are run out before the service, the log and then the base's parts go.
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
    void write(const QString& id, const Json& fields) { writeRecord(exec(), *log, id, fields); }
    // Logs only the fields given, not the whole row, as one entry per call: writing title and qty
    // and then note leaves a row with all three and two entries. The field names go into the SQL
    // as column names, so they must be columns of orders.
    static void writeRecord(DbExecutor& db, SyncLogStore& changes, const QString& id, const Json& fields) {
        SqlRow data;
        QStringList names;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            names.append(name);
            data.set(name, CloudSyncJsonTestValue(it.value()));
        }
        // Makes a bare row when the id is new and leaves an existing one alone; the updates below
        // then touch just the named columns, so the others keep their values.
        db.rawUpdate(QStringLiteral("INSERT OR IGNORE INTO orders(id) VALUES(?)"), {id});
        for (int i = 0; i < data.size(); ++i)
            db.rawUpdate(QStringLiteral("UPDATE orders SET \"%1\" = ? WHERE id = ?").arg(data.keys().at(i)),
                         {data.at(i), id});
        // While the guard is active the row still changes but no entry is made, so the write does
        // not wait to be sent.
        if (!SyncGuard::active())
            changes.insertChangeData(QStringLiteral("orders"), id, QStringLiteral("upsert"), data, names, nowIso());
    }
    void remove(const QString& id) {
        exec().rawUpdate(QStringLiteral("DELETE FROM orders WHERE id = ?"), {id});
        // The entry is made even when no such row existed, and it carries no data.
        if (!SyncGuard::active()) log->insertChange(QStringLiteral("orders"), id, QStringLiteral("delete"), std::nullopt, nowIso());
    }
    static SqlValue CloudSyncJsonTestValue(const Json& value) {
        if (value.is_null()) return SqlValue();
        // Has to come before is_number, which is true for integers as well: 2 is stored as an
        // integer, 2.5 as a double. Whatever is left at the end, such as true or an array, is
        // stored as its JSON text.
        if (value.is_number_integer()) return SqlValue(value.get<qint64>());
        if (value.is_number()) return SqlValue(value.get<double>());
        if (value.is_string()) return SqlValue(QString::fromStdString(value.get<std::string>()));
        return SqlValue(QString::fromStdString(value.dump()));
    }

    // An empty result has two sources: the task ended with an error, which also fails the test
    // here, or the service returned no result, as after a cancel or dispose.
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
        // The -1 can match no real count, so an unreadable result fails the comparison instead of
        // passing as 0.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0")).toInteger().value_or(-1);
    }
    // The local row as "title|qty|note", or "<none>".
    QString row(const QString& id) {
        const SqlRows rows =
            exec().rawQuery(QStringLiteral("SELECT title, qty, note FROM orders WHERE id = ?"), {id});
        if (rows.empty()) return QStringLiteral("<none>");
        const SqlRow& r = rows.front();
        // A null column shows as empty text: a row with only the title "x" reads "x||".
        return r.value(QStringLiteral("title")).toText() + QLatin1Char('|') + r.value(QStringLiteral("qty")).toText() +
               QLatin1Char('|') + r.value(QStringLiteral("note")).toText();
    }
    // The server's row data, null when it has none or it is deleted.
    Json serverRow(const QString& id) {
        const FakeCloudModel::Database* db = server->model().database(QStringLiteral("shop"));
        const FakeCloudModel::Row* r = db ? server->model().row(*db, QStringLiteral("orders"), id) : nullptr;
        return r && !r->deleted ? r->data : Json();
    }
    // A reference into the live model, so setting schemaVersion or maintenance through it changes
    // what the server answers next. It relies on "shop" existing, which SetUp sees to.
    FakeCloudModel::Database& cloudDb() { return *server->model().database(QStringLiteral("shop")); }
    // A second device on the same cloud database: its own encrypted file
    // with the same tables, its own settings (so its own device id) and its
    // own sync service.
    struct Peer {
        QString path;
        std::shared_ptr<SqliteDb> db;
        std::unique_ptr<Sqlite3Executor> exec;
        std::unique_ptr<SyncLogStore> log;
        // The service is given the addresses of these two stores, so they are declared before it
        // and live inside the heap-allocated peer, where they do not move.
        MemoryPreferenceStore prefs;
        MemoryCredentialStore credentials;
        std::unique_ptr<CloudSyncService> service;

        // Takes things down in the reverse of their use: the service first, with its tasks run
        // out, then the log, the executor it writes through, and the database last.
        ~Peer() {
            if (service) {
                service->dispose();
                runToEnd(service->settled());
            }
            service.reset();
            log.reset();
            exec.reset();
            if (db) db->dispose();
        }
        std::optional<CloudSyncPassResult> sync() {
            auto outcome = runToEnd(service->sync());
            EXPECT_FALSE(outcome.error);
            return outcome.value ? *outcome.value : std::nullopt;
        }
        void write(const QString& id, const Json& fields) { writeRecord(*exec, *log, id, fields); }
        // The row as "title|qty|note", or "<none>".
        QString row(const QString& id) {
            const SqlRows rows =
                exec->rawQuery(QStringLiteral("SELECT title, qty, note FROM orders WHERE id = ?"), {id});
            if (rows.empty()) return QStringLiteral("<none>");
            const SqlRow& r = rows.front();
            return r.at(0).toText() + QLatin1Char('|') + r.at(1).toText() + QLatin1Char('|') + r.at(2).toText();
        }
        QString meta(const char* key) {
            const SqlRows rows =
                exec->rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {QString::fromLatin1(key)});
            return rows.empty() ? QStringLiteral("<none>") : rows.front().value(QStringLiteral("value")).toText();
        }
    };
    std::unique_ptr<Peer> makePeer(const QString& name, const QStringList& extraSql = {}) {
        auto peer = std::make_unique<Peer>();
        peer->path = emptyFile(name + QStringLiteral(".bq"));
        peer->db = SqliteDb::openEncrypted(peer->path);
        peer->exec = std::make_unique<Sqlite3Executor>(*peer->db);
        DbExecutor& db = *peer->exec;
        db.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        createRecordTables(db);
        // Runs after the record tables exist, so the extra statements can register their own
        // tables in meta_entity.
        for (const QString& sql : extraSql) db.rawUpdate(sql);
        // Only the link's name and the structure version are set, with no cursor and no cloud
        // identity, so the first sync acts as that of a new link. A plain INSERT fails on a
        // repeated key, so extraSql must not set these two.
        db.rawUpdate(
            QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop'), "
                           "('schema_version', '1')"));
        peer->log = std::make_unique<SyncLogStore>(db);
        peer->log->ensureSchema();
        peer->prefs.setString(QStringLiteral("cloud_api_url"), server->apiBase());
        peer->prefs.setString(QStringLiteral("cloud_email"), QLatin1String(kEmail));
        waitForTask(peer->credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(peer->credentials.write(CredentialStore::kCloudPass, QLatin1String(kPassword)));
        CloudSyncService::Options options;
        options.prefs = &peer->prefs;
        options.credentials = &peer->credentials;
        options.logFolder = dir().path();
        options.limits = shortLimits();
        // Points at the fixture's own clock value, so a peer shares its request time and must end
        // before the fixture does.
        options.requestClock = &requestTime;
        // The service gets an executor of its own on the same open database, so it sees what the
        // test writes through the peer's exec.
        peer->service = std::make_unique<CloudSyncService>(Sqlite3Executor(*peer->db), peer->path, std::move(options));
        return peer;
    }

    // The body of the n-th cloud/sync request (from 0).
    Json syncBody(qsizetype n) { return server->requestsTo(QStringLiteral("cloud/sync")).at(n).json(); }

    std::unique_ptr<SyncLogStore> log;
    std::unique_ptr<CloudSyncService> service;
};
