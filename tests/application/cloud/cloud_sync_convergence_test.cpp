#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/memory_credential_store.h"
#include "cloud_sync_pass_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QTimer>

#include <random>

namespace {

using Json = nlohmann::ordered_json;

// Three devices, each a real encrypted database linked to the same cloud
// database, edit records at random and sync in random order while the
// loopback server injects faults; with the faults off they must all end
// with the server's rows.
class CloudSyncConvergenceTest : public TempDirTest {
protected:
    struct Device {
        int number = 0;
        QString path;
        std::shared_ptr<SqliteDb> db;
        std::unique_ptr<Sqlite3Executor> exec;
        std::unique_ptr<SyncLogStore> log;
        MemoryPreferenceStore prefs;
        MemoryCredentialStore credentials;
        std::unique_ptr<CloudSyncService> service;
        int made = 0;  // records this device created
    };

    // A new cloud and three new devices for one seed.
    void start(unsigned seed) {
        stop();
        server = std::make_unique<FakeCloudServer>();
        server->addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server->createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        server->model().pageSize = 7;
        for (int i = 0; i < 3; ++i) devices.push_back(makeDevice(seed, i));
        server->setRequestObserver([this](const FakeCloudRequest& request) {
            if (request.path != QLatin1String("cloud/sync") || !cancelNext) return;
            cancelNext = false;
            const qint64 deviceId = request.json().value("device_id", qint64(0));
            for (auto& device : devices)
                if (device->service->loadServerDeviceId() == deviceId) {
                    CloudSyncService* service = device->service.get();
                    QTimer::singleShot(0, [service] { service->cancelSync(); });
                }
        });
    }
    void TearDown() override { stop(); }
    void stop() {
        if (server) server->setRequestObserver({});
        for (auto& device : devices) {
            device->service->dispose();
            runToEnd(device->service->settled());
            device->service.reset();
            device->log.reset();
            device->exec.reset();
            device->db->dispose();
        }
        devices.clear();
        server.reset();
    }

    std::unique_ptr<Device> makeDevice(unsigned seed, int number) {
        auto device = std::make_unique<Device>();
        device->number = number;
        device->path = emptyFile(QStringLiteral("seed%1-device%2.bq").arg(seed).arg(number));
        device->db = SqliteDb::openEncrypted(device->path);
        device->exec = std::make_unique<Sqlite3Executor>(*device->db);
        DbExecutor& db = *device->exec;
        db.rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        CloudSyncPassTest::createRecordTables(db);
        db.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop'), "
                                    "('schema_version', '1')"));
        device->log = std::make_unique<SyncLogStore>(db);
        device->log->ensureSchema();
        device->prefs.setString(QStringLiteral("cloud_api_url"), server->apiBase());
        device->prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        waitForTask(device->credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(device->credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        CloudSyncService::Options options;
        options.prefs = &device->prefs;
        options.credentials = &device->credentials;
        options.logFolder = dir().path();
        options.limits = CloudHttpLimits::uniform(std::chrono::milliseconds(400));
        device->service =
            std::make_unique<CloudSyncService>(Sqlite3Executor(*device->db), device->path, std::move(options));
        return device;
    }

    static QString nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

    // Record ids this device has.
    static QStringList ids(Device& device) {
        QStringList out;
        for (const SqlRow& row : device.exec->rawQuery(QStringLiteral("SELECT id FROM orders ORDER BY id")))
            out.append(row.value(QStringLiteral("id")).toText());
        return out;
    }

    // One random edit, written as the record layer writes it.
    QString edit(Device& device, std::mt19937& random, const QStringList& shared) {
        const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        const QStringList mine = ids(device);
        const int kind = pick(10);
        if (kind < 3 || mine.isEmpty()) {
            const QString id = QStringLiteral("d%1-%2").arg(device.number).arg(++device.made);
            SqlRow data{{QStringLiteral("id"), id},
                        {QStringLiteral("title"), QStringLiteral("t%1").arg(pick(1000))},
                        {QStringLiteral("qty"), pick(50)}};
            device.exec->rawUpdate(QStringLiteral("INSERT INTO orders(id, title, qty) VALUES(?, ?, ?)"),
                                   {id, data.value(QStringLiteral("title")), data.value(QStringLiteral("qty"))});
            device.log->insertChangeData(QStringLiteral("orders"), id, QStringLiteral("upsert"), data,
                                         QStringList{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("qty")},
                                         nowIso());
            return QStringLiteral("insert ") + id;
        }
        // Edits favour records every device knows, so that two devices
        // change the same records.
        const QStringList& pool = !shared.isEmpty() && pick(2) == 0 ? shared : mine;
        const QString id = pool.at(pick(int(pool.size())));
        if (!mine.contains(id)) return QStringLiteral("skip ") + id;
        if (kind == 9) {
            device.exec->rawUpdate(QStringLiteral("DELETE FROM orders WHERE id = ?"), {id});
            device.log->insertChange(QStringLiteral("orders"), id, QStringLiteral("delete"), std::nullopt, nowIso());
            return QStringLiteral("delete ") + id;
        }
        const QString column = QStringList{QStringLiteral("title"), QStringLiteral("qty"), QStringLiteral("note")}.at(pick(3));
        const SqlValue value = column == QLatin1String("qty") ? SqlValue(pick(50))
                                                               : SqlValue(QStringLiteral("v%1").arg(pick(1000)));
        device.exec->rawUpdate(QStringLiteral("UPDATE orders SET \"%1\" = ? WHERE id = ?").arg(column), {value, id});
        device.log->insertChangeData(QStringLiteral("orders"), id, QStringLiteral("upsert"), SqlRow{{column, value}},
                                     QStringList{column}, nowIso());
        return QStringLiteral("update ") + id + QLatin1Char(' ') + column + QLatin1Char('=') + value.toText();
    }

    void injectFault(std::mt19937& random, QStringList& trace) {
        const int kind = std::uniform_int_distribution<int>(0, 19)(random);
        const QString path = QStringLiteral("cloud/sync");
        switch (kind) {
        case 0: server->setFault(path, FakeCloudFault::delayed(700)); trace.append(QStringLiteral("  fault timeout")); break;
        case 1: server->setFault(path, FakeCloudFault::answer(503, "busy")); trace.append(QStringLiteral("  fault 503")); break;
        case 2: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::malformedJson)); trace.append(QStringLiteral("  fault malformed")); break;
        case 3: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::dropConnection)); trace.append(QStringLiteral("  fault dropped")); break;
        case 4: cancelNext = true; trace.append(QStringLiteral("  fault cancel")); break;
        default: break;
        }
    }

    // The rows of a device as "id:title|qty|note" lines.
    static QStringList rowsOf(Device& device) {
        QStringList out;
        for (const SqlRow& r : device.exec->rawQuery(QStringLiteral("SELECT id, title, qty, note FROM orders ORDER BY id")))
            out.append(r.value(QStringLiteral("id")).toText() + QLatin1Char(':') + r.value(QStringLiteral("title")).toText() +
                       QLatin1Char('|') + r.value(QStringLiteral("qty")).toText() + QLatin1Char('|') +
                       r.value(QStringLiteral("note")).toText());
        std::sort(out.begin(), out.end());
        return out;
    }
    QStringList serverRows() {
        QStringList out;
        const FakeCloudModel::Database& db = *server->model().database(QStringLiteral("shop"));
        const auto table = db.rows.find(QStringLiteral("orders"));
        if (table == db.rows.end()) return out;
        const auto text = [](const Json& data, const char* key) {
            const auto it = data.find(key);
            if (it == data.end() || it->is_null()) return QString();
            return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
        };
        for (const auto& [id, row] : table->second)
            if (!row.deleted)
                out.append(id + QLatin1Char(':') + text(row.data, "title") + QLatin1Char('|') + text(row.data, "qty") +
                           QLatin1Char('|') + text(row.data, "note"));
        std::sort(out.begin(), out.end());
        return out;
    }
    static qint64 unsent(Device& device) {
        return device.exec->rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM sync_log WHERE sent = 0"))
            .front()
            .value(QStringLiteral("n"))
            .toInteger()
            .value_or(-1);
    }

    void simulate(unsigned seed) {
        std::mt19937 random(seed);
        QStringList trace;
        const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        for (int step = 0; step < 500; ++step) {
            Device& device = *devices.at(pick(3));
            const QStringList shared = ids(*devices.at(pick(3)));
            trace.append(QStringLiteral("%1 device %2 %3").arg(step).arg(device.number).arg(edit(device, random, shared)));
            if (pick(4) == 0) {
                injectFault(random, trace);
                Device& syncing = *devices.at(pick(3));
                const auto result = runToEnd(syncing.service->sync());
                ASSERT_FALSE(result.error);
                trace.append(QStringLiteral("  pass device %1 -> %2 %3")
                                 .arg(syncing.number)
                                 .arg(syncing.service->syncState().read(QStringLiteral("cloud_sync_state")).value_or(QString()),
                                      syncing.service->syncState().read(QStringLiteral("cloud_sync_reason")).value_or(QString())));
                server->clearFault(QStringLiteral("cloud/sync"));
                cancelNext = false;
            }
        }
        // Faults off: passes until every device is quiet.
        bool quiet = false;
        for (int round = 0; round < 20 && !quiet; ++round) {
            quiet = true;
            for (auto& device : devices) {
                runToEnd(device->service->sync());
                trace.append(QStringLiteral("  settle device %1 -> %2").arg(device->number).arg(
                    device->service->syncState().read(QStringLiteral("cloud_sync_state")).value_or(QString())));
            }
            const qint64 seq = server->model().database(QStringLiteral("shop"))->serverSeq;
            for (auto& device : devices)
                if (unsent(*device) != 0 ||
                    device->service->syncState().loadLastSeq() != seq)
                    quiet = false;
        }
        const QString failure = QStringLiteral("seed %1\n").arg(seed) + trace.join(QLatin1Char('\n'));
        ASSERT_TRUE(quiet) << failure.toStdString();
        const QStringList expected = serverRows();
        for (auto& device : devices) {
            const QStringList rows = rowsOf(*device);
            QStringList differences;
            for (const QString& row : rows)
                if (!expected.contains(row)) differences.append(QStringLiteral("device has ") + row);
            for (const QString& row : expected)
                if (!rows.contains(row)) differences.append(QStringLiteral("server has ") + row);
            EXPECT_TRUE(differences.isEmpty()) << "device " << device->number << ": "
                                               << differences.join(QStringLiteral("; ")).toStdString() << "\n"
                                               << failure.toStdString();
            EXPECT_EQ(unsent(*device), 0);
        }
        // Every change the server took was taken once, and each device's
        // change-log rows behind it are marked sent.
        const FakeCloudModel::Database& db = *server->model().database(QStringLiteral("shop"));
        QSet<QString> seen;
        for (const FakeCloudModel::Change& change : db.changes) {
            if (change.clientChangeId.isEmpty()) continue;
            EXPECT_FALSE(seen.contains(change.clientChangeId)) << change.clientChangeId.toStdString();
            seen.insert(change.clientChangeId);
        }
    }

    std::unique_ptr<FakeCloudServer> server;
    std::vector<std::unique_ptr<Device>> devices;
    bool cancelNext = false;
};

TEST_F(CloudSyncConvergenceTest, ThreeDevicesConvergeUnderFaults) {
    for (const unsigned seed : {11u, 23u, 37u, 41u, 59u}) {
        SCOPED_TRACE(seed);
        start(seed);
        simulate(seed);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
