#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/memory_credential_store.h"
#include "cloud_sync_pass_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

// The cloud database's structure as the dump carries it: the entity list,
// app_meta, and four record tables: text keys, a UNIQUE column, 64-bit
// integer keys, and lines pointing at orders (a foreign key on the devices
// until a rebuild makes the table from the dump). `extra` is the structure
// change of the simulation: orders loses `note` (edits of it still waiting
// no longer fit and go into a copy; the cloud's rows still carry it) and
// gains a NOT NULL column that the cloud's rows lack, refused by a rebuilt
// device until another client completes them.
Json convergenceSchema(bool extra) {
    const auto column = [](const char* name, const char* type, bool pk = false, bool unique = false) {
        Json c{{"name", name}, {"type", type}};
        if (pk) c["pk"] = true;
        if (unique) c["unique"] = true;
        return c;
    };
    Json orders = Json::array({column("id", "text", true), column("title", "text"), column("qty", "integer")});
    if (!extra) orders.push_back(column("note", "text"));
    if (extra) {
        Json required = column("extra", "text");
        required["nullable"] = false;
        orders.push_back(required);
    }
    return Json{{"tables",
                 Json::array({Json{{"name", "app_meta"}, {"columns", {column("key", "text", true), column("value", "text")}}},
                              Json{{"name", "meta_entity"},
                                   {"columns", {column("entity_key", "text", true), column("table_name", "text")}}},
                              Json{{"name", "orders"}, {"columns", orders}},
                              Json{{"name", "codes"},
                                   {"columns", {column("id", "text", true), column("code", "text", false, true),
                                                column("label", "text")}}},
                              Json{{"name", "big"},
                                   {"columns", {column("id", "bigint", true), column("amount", "bigint"),
                                                column("label", "text")}}},
                              Json{{"name", "lines"},
                                   {"columns", {column("id", "text", true), column("order_id", "text"),
                                                column("qty", "integer")}}}})}};
}

const QStringList kConvergenceTables{QStringLiteral("orders"), QStringLiteral("codes"), QStringLiteral("big"),
                                     QStringLiteral("lines")};

// Three devices, each a real encrypted database linked to the same cloud
// database, edit records of three tables at random (also while a pass or a
// dump download is under way, and deleting records and making them again),
// sync in random order while the loopback server injects faults, live
// through one change of the cloud's structure, and resolve what a user would
// (a duplicate of a UNIQUE value, a structure change while changes wait).
// With the faults off they must all end with the server's rows, compared
// value by value with their storage class, nothing left unsent.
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
        // An older copy of the device's file the user kept, empty for none.
        QString olderCopy;
    };

    // A new cloud and three new devices for one seed.
    void start(unsigned seed) {
        stop();
        guarded.clear();
        server = std::make_unique<FakeCloudServer>();
        server->addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server->createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        FakeCloudModel::Database& cloud = *server->model().database(QStringLiteral("shop"));
        // Small pages, or now and then pages far larger than one request.
        server->model().pageSize = seed % 5 == 1 ? 1500 : 7;
        cloud.schema = convergenceSchema(false);
        cloud.meta = metaRows(1);
        for (int i = 0; i < 3; ++i) devices.push_back(makeDevice(seed, i));
        server->setRequestObserver([this](const FakeCloudRequest& request) { observe(request); });
    }
    static Json metaRows(int schemaVersion) {
        Json entities = Json::array();
        for (const QString& table : kConvergenceTables)
            entities.push_back({{"entity_key", table.toStdString()}, {"table_name", table.toStdString()}});
        return Json{{"meta_entity", entities},
                    {"app_meta", Json::array({{{"key", "schema_version"}, {"value", std::to_string(schemaVersion)}}})}};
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
        device->prefs.setString(QStringLiteral("cloud_api_url"), server->apiBase());
        device->prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        waitForTask(device->credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(device->credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        openFile(*device, emptyFile(QStringLiteral("seed%1-device%2.bq").arg(seed).arg(number)));
        return device;
    }

    // A new file on the device's installation (its settings, so its device
    // ids), with the tables as before the cloud's structure change and its
    // change log starting at 1.
    void openFile(Device& target, const QString& path, bool made = false) {
        Device* device = &target;
        device->path = path;
        device->db = SqliteDb::openEncrypted(device->path);
        device->exec = std::make_unique<Sqlite3Executor>(*device->db);
        DbExecutor& db = *device->exec;
        // The tables as a rebuild from the cloud makes them, so that their
        // declared types stay the same through one.
        if (!made)
        for (const char* sql :
             {"CREATE TABLE \"app_meta\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)",
              "CREATE TABLE \"meta_entity\" (\"entity_key\" TEXT PRIMARY KEY, \"table_name\" TEXT)",
              "CREATE TABLE \"orders\" (\"id\" TEXT PRIMARY KEY, \"title\" TEXT, \"qty\" INTEGER, \"note\" TEXT)",
              "CREATE TABLE \"codes\" (\"id\" TEXT PRIMARY KEY, \"code\" TEXT UNIQUE, \"label\" TEXT)",
              "CREATE TABLE \"big\" (\"id\" INTEGER PRIMARY KEY, \"amount\" INTEGER, \"label\" TEXT)",
              "CREATE TABLE \"lines\" (\"id\" TEXT PRIMARY KEY, \"order_id\" TEXT REFERENCES orders(id), "
              "\"qty\" INTEGER)",
              "INSERT INTO meta_entity VALUES('orders', 'orders'), ('codes', 'codes'), ('big', 'big'), "
              "('lines', 'lines')",
              "INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop'), ('schema_version', '1')"})
            db.rawUpdate(QLatin1String(sql));
        device->log = std::make_unique<SyncLogStore>(db);
        device->log->ensureSchema();
        CloudSyncService::Options options;
        options.prefs = &device->prefs;
        options.credentials = &device->credentials;
        options.logFolder = dir().path();
        options.limits = CloudHttpLimits::uniform(std::chrono::milliseconds(400));
        device->service =
            std::make_unique<CloudSyncService>(Sqlite3Executor(*device->db), device->path, std::move(options));
    }

    // The user downloads the cloud database again on a device with nothing
    // waiting: a new file whose change log starts over under the same
    // device id, and which takes every change of the cloud from the start.
    // A cloud found behind the device (restored from an older backup) is
    // resolved by a download: the old file, with whatever it still holds,
    // stays on the disk beside the new one.
    void redownload(Device& device, QStringList& out) {
        const bool behind = cursorAhead(device);
        if (!behind && (unsent(device) != 0 || blocked(device) || CloudFailedChanges(device.service->syncState()).any() ||
                        !device.service->localCopies().isEmpty()))
            return;
        close(device);
        openFile(device, emptyFile(QStringLiteral("device%1-download%2.bq").arg(device.number).arg(++downloads)));
        out.append(QStringLiteral("  device %1 downloaded again%2").arg(device.number).arg(behind ? QStringLiteral(" (cloud behind)") : QString()));
    }
    static bool cursorAhead(Device& device) {
        return blocked(device) && device.service->syncState().read(QStringLiteral("cloud_write_block_reason")) ==
                                      QStringLiteral("cloud_cursor_ahead");
    }
    void close(Device& device) {
        device.service->dispose();
        runToEnd(device.service->settled());
        device.service.reset();
        device.log.reset();
        device.exec.reset();
        device.db->dispose();
    }
    // The user copies the device's file aside (closed, so whole), to bring
    // it back later.
    void keepOlderCopy(Device& device, QStringList& out) {
        close(device);
        const QString copy = path(QStringLiteral("device%1-older%2.bq").arg(device.number).arg(++restores));
        EXPECT_TRUE(QFile::copy(device.path, copy));
        device.olderCopy = copy;
        openFile(device, device.path, true);
        out.append(QStringLiteral("  device %1 file copied aside").arg(device.number));
    }
    // The user brings the older copy back: its change log, cursor and
    // structure as they were then, on the same installation.
    void restoreOlderCopy(Device& device, QStringList& out) {
        if (device.olderCopy.isEmpty()) return;
        close(device);
        const QString restored = path(QStringLiteral("device%1-restored%2.bq").arg(device.number).arg(++restores));
        EXPECT_TRUE(QFile::copy(device.olderCopy, restored));
        openFile(device, restored, true);
        ++fileRestores;
        out.append(QStringLiteral("  device %1 restored from its older copy").arg(device.number));
    }
    // The cloud goes back to a backup taken earlier (under the same
    // structure), while every device is online with nothing to send: each
    // one's next pass finds whether the cloud is behind it.
    void restoreCloud(QStringList& out) {
        if (!cloudBackup) return;
        for (auto& device : devices)
            if (unsent(*device) != 0 || blocked(*device)) return;
        *server->model().database(QStringLiteral("shop")) = *cloudBackup;
        cloudBackup.reset();
        ++cloudRestores;
        // A copy of a device's file from the cloud's lost stretch counts
        // changes by numbers the restored cloud hands out anew: not brought
        // back.
        for (auto& device : devices) device->olderCopy.clear();
        out.append(QStringLiteral("  cloud restored from its backup"));
        for (auto& device : devices) {
            pass(*device, out, "after restore");
            if (HasFatalFailure()) return;
        }
    }

    static QString nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(*random)); }
    Device* deviceOf(const FakeCloudRequest& request) {
        const qint64 deviceId = request.json().value("device_id", qint64(0));
        for (auto& device : devices)
            if (deviceId != 0 && device->service->loadServerDeviceId() == deviceId) return device.get();
        return nullptr;
    }

    // Faults and edits made while a request of a pass is under way.
    void observe(const FakeCloudRequest& request) {
        if (request.path == QLatin1String("cloud/dump") && dumpFaultAt > 0 && ++dumpsSeen == dumpFaultAt) {
            // Resolve reads the new structure, then downloads the dump it
            // rebuilds from: either may fail.
            const QString path = QStringLiteral("cloud/dump");
            switch (dumpFaultKind) {
            case 0: server->setFault(path, FakeCloudFault::answer(503, "busy")); break;
            case 1: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::dropConnection)); break;
            default: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::malformedJson)); break;
            }
            dumpFaultAt = 0;
        }
        if (request.path == QLatin1String("cloud/sync") && cancelNext) {
            cancelNext = false;
            if (Device* device = deviceOf(request)) {
                CloudSyncService* service = device->service.get();
                QTimer::singleShot(0, [service] { service->cancelSync(); });
            }
        }
        if ((request.path == QLatin1String("cloud/sync") || request.path == QLatin1String("cloud/dump")) &&
            editInFlight && inFlightDevice) {
            editInFlight = false;
            trace->append(QStringLiteral("  in flight (%1) device %2 %3")
                              .arg(request.path)
                              .arg(inFlightDevice->number)
                              .arg(edit(*inFlightDevice, {})));
        }
    }

    // Record ids of a table on this device.
    static QStringList ids(Device& device, const QString& table) {
        QStringList out;
        for (const SqlRow& row : device.exec->rawQuery(QStringLiteral("SELECT id FROM \"%1\" ORDER BY id").arg(table)))
            out.append(row.value(QStringLiteral("id")).toText());
        return out;
    }
    static QStringList columnsOf(Device& device, const QString& table) {
        QStringList out;
        for (const SqlRow& row : device.exec->rawQuery(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            out.append(row.value(QStringLiteral("name")).toText());
        return out;
    }
    static bool blocked(Device& device) {
        return device.service->syncState().read(QStringLiteral("cloud_write_blocked")) == QStringLiteral("1");
    }
    static SqlValue idValue(const QString& table, const QString& id) {
        return table == QLatin1String("big") ? SqlValue(id.toLongLong()) : SqlValue(id);
    }

    // Writes a row and its change-log entry as the record layer does; a
    // write the database refuses (a duplicate UNIQUE value) stores nothing.
    bool write(Device& device, const QString& table, const QString& op, const QString& id, const SqlRow& values) {
        DbExecutor& db = *device.exec;
        try {
            if (op == QLatin1String("delete")) {
                db.rawUpdate(QStringLiteral("DELETE FROM \"%1\" WHERE id = ?").arg(table), {idValue(table, id)});
                device.log->insertChange(table, idValue(table, id), op, std::nullopt, nowIso());
                return true;
            }
            if (op == QLatin1String("insert")) {
                QStringList names{QStringLiteral("id")};
                SqlArgs args{idValue(table, id)};
                for (int i = 0; i < values.size(); ++i) {
                    names.append(values.keys().at(i));
                    args.push_back(values.at(i));
                }
                db.rawUpdate(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                 .arg(table, names.join(QLatin1Char(',')),
                                      QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                             args);
                SqlRow data;
                data.set(QStringLiteral("id"), idValue(table, id));
                for (int i = 0; i < values.size(); ++i) data.set(values.keys().at(i), values.at(i));
                device.log->insertChangeData(table, idValue(table, id), QStringLiteral("upsert"), data, names, nowIso());
                return true;
            }
            QStringList sets;
            SqlArgs args;
            for (int i = 0; i < values.size(); ++i) {
                sets.append(QStringLiteral("\"%1\" = ?").arg(values.keys().at(i)));
                args.push_back(values.at(i));
            }
            args.push_back(idValue(table, id));
            if (db.rawUpdate(QStringLiteral("UPDATE \"%1\" SET %2 WHERE id = ?").arg(table, sets.join(QStringLiteral(", "))),
                             args) == 0)
                return false;
            device.log->insertChangeData(table, idValue(table, id), QStringLiteral("upsert"), values, values.keys(),
                                         nowIso());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // One random edit; refused (nothing stored) while writes are blocked.
    QString edit(Device& device, const QStringList& shared) {
        if (blocked(device)) return QStringLiteral("refused (blocked)");
        const QString table = kConvergenceTables.at(pick(int(kConvergenceTables.size())));
        const QStringList mine = ids(device, table);
        const int kind = pick(12);
        const auto text = [this](const char* prefix) { return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(pick(1000)); };
        const auto fresh = [&](const QString& column) -> SqlValue {
            if (column == QLatin1String("qty")) return SqlValue(qint64(pick(50)));
            if (column == QLatin1String("amount"))
                return SqlValue(qint64(std::uniform_int_distribution<qint64>(-(qint64(1) << 62), qint64(1) << 62)(*random)));
            // Values collide: the cloud, like the loopback server, does not
            // hold a UNIQUE column to one use of a value.
            if (column == QLatin1String("code")) return SqlValue(QStringLiteral("c%1").arg(pick(8)));
            // A line points at an order this device has, or at none.
            if (column == QLatin1String("order_id")) {
                const QStringList orders = ids(device, QStringLiteral("orders"));
                return orders.isEmpty() || pick(5) == 0 ? SqlValue() : SqlValue(orders.at(pick(int(orders.size()))));
            }
            return SqlValue(text("v"));
        };
        const auto row = [&] {
            SqlRow values;
            for (const QString& column : columnsOf(device, table))
                if (column != QLatin1String("id") && pick(4) != 0) values.set(column, fresh(column));
            return values;
        };
        const auto done = [&](bool ok, const QString& what, const QString& id) {
            return (ok ? QString() : QStringLiteral("(refused) ")) + what + QLatin1Char(' ') + table + QLatin1Char(' ') + id;
        };
        if (kind < 3 || mine.isEmpty()) {
            const int n = ++device.made;
            const QString id = table == QLatin1String("big")
                                   ? QString::number((qint64(1) << 62) + qint64(device.number) * 1'000'000 + n)
                                   : QStringLiteral("d%1-%2").arg(device.number).arg(n);
            return done(write(device, table, QStringLiteral("insert"), id, row()), QStringLiteral("insert"), id);
        }
        // Edits favour records every device knows, so that two devices
        // change the same records.
        const QStringList pool = !shared.isEmpty() && pick(2) == 0 ? shared : mine;
        const QString id = pool.at(pick(int(pool.size())));
        if (!mine.contains(id)) return QStringLiteral("skip ") + table + QLatin1Char(' ') + id;
        if (kind == 10) return done(write(device, table, QStringLiteral("delete"), id, {}), QStringLiteral("delete"), id);
        if (kind == 11) {
            // Deleted and made again under the same id.
            const bool gone = write(device, table, QStringLiteral("delete"), id, {});
            return done(gone && write(device, table, QStringLiteral("insert"), id, row()), QStringLiteral("recreate"), id);
        }
        QStringList columns = columnsOf(device, table);
        columns.removeAll(QStringLiteral("id"));
        const QString column = columns.at(pick(int(columns.size())));
        SqlRow values;
        values.set(column, fresh(column));
        return done(write(device, table, QStringLiteral("update"), id, values),
                    QStringLiteral("update ") + column + QLatin1Char('=') + values.at(0).toText(), id);
    }

    // What a user does about the device's state: a kept change refused by a
    // duplicate of a UNIQUE value is fixed either here (the local duplicate
    // made unique) or on another device (the kept record itself renamed
    // there, which reaches this one as a change of that column only); a
    // broken trigger is mended; a structure change met while changes wait
    // is resolved.
    void resolve(Device& device) {
        if (guarded.remove(device.number)) {
            device.exec->rawUpdate(QStringLiteral("DROP TRIGGER IF EXISTS sim_guard"));
            trace->append(QStringLiteral("  resolve device %1 trigger mended").arg(device.number));
        }
        CloudFailedChanges failed(device.service->syncState());
        for (const Json& entry : failed.entries()) {
            const Json& change = entry["change"];
            // A row the new structure refuses for the NOT NULL column it
            // lacks is completed by another client of the cloud.
            if (CloudSyncJson::textAt(entry, "error").contains(QLatin1String("NOT NULL constraint failed: orders.extra"))) {
                const QString id = CloudSyncJson::textAt(change, "id");
                FakeCloudModel& model = server->model();
                FakeCloudModel::Database& cloud = *model.database(QStringLiteral("shop"));
                const FakeCloudModel::Row* row = model.row(cloud, QStringLiteral("orders"), id);
                if (row && !row->deleted && (!row->data.contains("extra") || row->data["extra"].is_null())) {
                    model.applyChange(cloud, kOtherClient, QStringLiteral("orders"), id, QStringLiteral("upsert"),
                                      Json{{"id", id.toStdString()}, {"extra", "completed"}}, Json{"id", "extra"});
                    trace->append(QStringLiteral("  resolve device %1 kept %2 completed by another client")
                                      .arg(device.number)
                                      .arg(id));
                }
                continue;
            }
            if (change.value("table", std::string()) != "codes" || !change.contains("data")) continue;
            const Json& data = change["data"];
            if (!data.is_object() || !data.contains("code") || !data["code"].is_string()) continue;
            const QString code = QString::fromStdString(data["code"].get<std::string>());
            const QString id = CloudSyncJson::textAt(change, "id");
            Device& other = *devices.at((device.number + 1 + pick(2)) % 3);
            if (pick(2) == 0 && !blocked(other)) {
                SqlRow values;
                values.set(QStringLiteral("code"), QStringLiteral("o%1-%2").arg(other.number).arg(++renamed));
                if (write(other, QStringLiteral("codes"), QStringLiteral("update"), id, values)) {
                    trace->append(QStringLiteral("  resolve device %1 kept %2 renamed on device %3")
                                      .arg(device.number)
                                      .arg(id)
                                      .arg(other.number));
                    continue;
                }
            }
            for (const SqlRow& row : device.exec->rawQuery(QStringLiteral("SELECT id FROM codes WHERE code = ? AND id <> ?"),
                                                           {code, id})) {
                SqlRow values;
                values.set(QStringLiteral("code"), QStringLiteral("u%1-%2").arg(device.number).arg(++renamed));
                trace->append(QStringLiteral("  resolve device %1 rename %2 %3")
                                  .arg(device.number)
                                  .arg(row.value(QStringLiteral("id")).toText())
                                  .arg(write(device, QStringLiteral("codes"), QStringLiteral("update"),
                                             row.value(QStringLiteral("id")).toText(), values)
                                           ? QStringLiteral("done")
                                           : QStringLiteral("refused")));
            }
        }
        if (device.service->isBlockedBySchemaChange()) {
            device.service->requestSchemaChangeResolution();
            ++resolves;
            trace->append(QStringLiteral("  resolve device %1 structure change").arg(device.number));
        }
        if (cursorAhead(device)) redownload(device, *trace);
    }
    void injectFault(QStringList& out) {
        const int kind = pick(20);
        if (kind < 9) ++faults;
        const QString path = QStringLiteral("cloud/sync");
        // The dump a rebuild (also Resolve's) downloads fails.
        const QString dump = QStringLiteral("cloud/dump");
        switch (kind) {
        case 6: server->setFault(dump, FakeCloudFault::answer(503, "busy")); out.append(QStringLiteral("  fault dump 503")); break;
        case 7: server->setFault(dump, FakeCloudFault::of(FakeCloudFault::Kind::dropConnection)); out.append(QStringLiteral("  fault dump cut")); break;
        case 8: server->setFault(dump, FakeCloudFault::of(FakeCloudFault::Kind::malformedJson)); out.append(QStringLiteral("  fault dump not JSON")); break;
        case 0: server->setFault(path, FakeCloudFault::delayed(700)); out.append(QStringLiteral("  fault timeout")); break;
        case 1: server->setFault(path, FakeCloudFault::answer(503, "busy")); out.append(QStringLiteral("  fault 503")); break;
        case 2: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::malformedJson)); out.append(QStringLiteral("  fault malformed")); break;
        case 3: server->setFault(path, FakeCloudFault::of(FakeCloudFault::Kind::dropConnection)); out.append(QStringLiteral("  fault dropped")); break;
        case 4: cancelNext = true; out.append(QStringLiteral("  fault cancel")); break;
        case 5: {
            // A device whose trigger breaks every write of `big` rows with an
            // error that is no constraint, until the user mends it.
            Device& broken = *devices.at(pick(3));
            if (broken.exec->rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'big'")).empty()) break;
            broken.exec->rawUpdate(QStringLiteral("CREATE TRIGGER IF NOT EXISTS sim_guard BEFORE UPDATE ON big BEGIN "
                                                  "INSERT INTO sim_missing VALUES(1); END"));
            guarded.insert(broken.number);
            out.append(QStringLiteral("  fault trigger on device %1").arg(broken.number));
            break;
        }
        default: break;
        }
    }

    // A value as "<storage class>:<text>".
    static QString typed(const SqlValue& value) {
        switch (value.type()) {
        case SqlValue::Type::Null: return QStringLiteral("null");
        case SqlValue::Type::Integer: return QStringLiteral("integer:") + value.toText();
        case SqlValue::Type::Real: return QStringLiteral("real:") + value.toText();
        case SqlValue::Type::Text: return QStringLiteral("text:") + value.toText();
        case SqlValue::Type::Blob: return QStringLiteral("blob:") + value.toText();
        }
        return {};
    }
    // The storage class the value takes in a column of the declared type.
    static QString typed(const Json& value, const QString& declared) {
        const bool integerColumn = declared.contains(QLatin1String("INT"), Qt::CaseInsensitive);
        if (value.is_null()) return QStringLiteral("null");
        if (value.is_boolean()) return QStringLiteral("integer:") + (value.get<bool>() ? QLatin1Char('1') : QLatin1Char('0'));
        if (value.is_number_integer()) return (integerColumn ? QStringLiteral("integer:") : QStringLiteral("text:")) + QString::fromStdString(value.dump());
        if (value.is_number_float()) return QStringLiteral("real:") + QString::number(value.get<double>());
        if (value.is_string()) {
            const QString text = QString::fromStdString(value.get<std::string>());
            bool number = false;
            text.toLongLong(&number);
            return (integerColumn && number ? QStringLiteral("integer:") : QStringLiteral("text:")) + text;
        }
        return QStringLiteral("?:") + QString::fromStdString(value.dump());
    }
    // Every row of a table as "id -> col=value, ..." lines, typed.
    static QStringList rowsOf(Device& device, const QString& table) {
        QStringList out;
        for (const SqlRow& r : device.exec->rawQuery(QStringLiteral("SELECT * FROM \"%1\"").arg(table))) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i) cells.append(r.keys().at(i) + QLatin1Char('=') + typed(r.at(i)));
            out.append(cells.join(QStringLiteral(", ")));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    QStringList serverRowsOf(Device& like, const QString& table) {
        QStringList out;
        const FakeCloudModel::Database& db = *server->model().database(QStringLiteral("shop"));
        const auto rows = db.rows.find(table);
        if (rows == db.rows.end()) return out;
        QList<QPair<QString, QString>> columns;
        for (const SqlRow& row : like.exec->rawQuery(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            columns.append({row.value(QStringLiteral("name")).toText(), row.value(QStringLiteral("type")).toText()});
        for (const auto& [id, row] : rows->second) {
            if (row.deleted) continue;
            QStringList cells;
            for (const auto& [name, type] : columns) {
                const auto it = row.data.find(name.toStdString());
                const Json value = it != row.data.end() ? *it : name == QLatin1String("id") ? Json(id.toStdString()) : Json();
                cells.append(name + QLatin1Char('=') + typed(value, type));
            }
            out.append(cells.join(QStringLiteral(", ")));
        }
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
    QString stateOf(Device& device) {
        CloudSyncStateStore& state = device.service->syncState();
        return state.read(QStringLiteral("cloud_sync_state")).value_or(QString()) + QLatin1Char(' ') +
               state.read(QStringLiteral("cloud_sync_reason")).value_or(QString()) + QLatin1Char(' ') +
               state.read(QStringLiteral("cloud_sync_detail")).value_or(QString());
    }
    void pass(Device& device, QStringList& out, const char* what) {
        const auto result = runToEnd(device.service->sync());
        ASSERT_FALSE(result.error);
        out.append(QStringLiteral("  %1 device %2 -> %3").arg(QLatin1String(what)).arg(device.number).arg(stateOf(device)));
        // A device that reads "ok" with nothing waiting and every server
        // change taken holds the cloud's rows.
        const qint64 seq = server->model().database(QStringLiteral("shop"))->serverSeq;
        if (!stateOf(device).startsWith(QStringLiteral("ok ")) || unsent(device) != 0 ||
            device.service->syncState().loadLastSeq() != seq)
            return;
        for (const QString& table : kConvergenceTables) {
            const QStringList expected = serverRowsOf(device, table);
            const QStringList held = rowsOf(device, table);
            ASSERT_EQ(held, expected) << "device " << device.number << " reads ok but differs from the cloud in "
                                      << table.toStdString() << "\n"
                                      << out.join(QLatin1Char('\n')).toStdString();
        }
    }

    static QList<unsigned> seeds() {
        QList<unsigned> out{11u, 23u, 37u, 41u, 59u, 61u, 73u, 89u};
        // A longer run: BRELLOQUIN_CONVERGENCE_SEEDS=N takes N seeds.
        const int wanted = qEnvironmentVariableIntValue("BRELLOQUIN_CONVERGENCE_SEEDS");
        for (unsigned next = 97u; out.size() < wanted; next += 12u) out.append(next);
        return out;
    }

    void changeStructure(QStringList& out) {
        FakeCloudModel::Database& cloud = *server->model().database(QStringLiteral("shop"));
        cloud.schemaVersion = 2;
        cloud.schema = convergenceSchema(true);
        cloud.meta = metaRows(2);
        // A backup of the cloud from before its structure change is not
        // brought back.
        cloudBackup.reset();
        structureChanged = true;
        out.append(QStringLiteral("cloud structure changes"));
    }

    void simulate(unsigned seed) {
        structureChanged = false;
        std::mt19937 generator(seed);
        random = &generator;
        QStringList lines;
        trace = &lines;
        const int steps = 300;
        const int structureChangeAt = 100 + pick(100);
        for (int step = 0; step < steps; ++step) {
            Device& device = *devices.at(pick(3));
            if (step == structureChangeAt) changeStructure(lines);
            const QStringList shared =
                ids(*devices.at(pick(3)), kConvergenceTables.at(pick(int(kConvergenceTables.size()))));
            lines.append(QStringLiteral("%1 device %2 %3").arg(step).arg(device.number).arg(edit(device, shared)));
            ++stepsRun;
            if (pick(8) == 0) resolve(device);
            if (pick(30) == 0) redownload(*devices.at(pick(3)), lines);
            if (pick(40) == 0) keepOlderCopy(*devices.at(pick(3)), lines);
            if (pick(60) == 0) restoreOlderCopy(*devices.at(pick(3)), lines);
            if (pick(50) == 0) {
                cloudBackup = *server->model().database(QStringLiteral("shop"));
                lines.append(QStringLiteral("  cloud backed up"));
            }
            if (pick(70) == 0) {
                restoreCloud(lines);
                if (HasFatalFailure()) return;
            }

            if (pick(4) == 0) {
                injectFault(lines);
                Device& syncing = *devices.at(pick(3));
                if (syncing.service->isBlockedBySchemaChange() && pick(2) == 0) {
                    // The user resolves and one of its downloads fails.
                    syncing.service->requestSchemaChangeResolution();
                    dumpFaultAt = 1 + pick(2);
                    dumpsSeen = 0;
                    dumpFaultKind = pick(3);
                    lines.append(QStringLiteral("  resolve device %1 structure change, download %2 fails (%3)")
                                     .arg(syncing.number)
                                     .arg(dumpFaultAt)
                                     .arg(QStringList{QStringLiteral("503"), QStringLiteral("cut"),
                                                      QStringLiteral("not JSON")}
                                              .at(dumpFaultKind)));
                }
                editInFlight = pick(3) == 0;
                inFlightDevice = &syncing;
                pass(syncing, lines, "pass");
                if (HasFatalFailure()) return;
                editInFlight = false;
                inFlightDevice = nullptr;
                server->clearFault(QStringLiteral("cloud/sync"));
                server->clearFault(QStringLiteral("cloud/dump"));
                dumpFaultAt = 0;
                cancelNext = false;
            }
        }
        // Faults off: passes until every device is quiet.
        bool quiet = false;
        for (int round = 0; round < 25 && !quiet; ++round) {
            quiet = true;
            if (!structureChanged) {
                changeStructure(lines);
                quiet = false;
            }
            for (auto& device : devices) {
                resolve(*device);
                pass(*device, lines, "settle");
                if (HasFatalFailure()) return;
            }
            const qint64 seq = server->model().database(QStringLiteral("shop"))->serverSeq;
            for (auto& device : devices)
                if (unsent(*device) != 0 || device->service->syncState().loadLastSeq() != seq ||
                    !stateOf(*device).startsWith(QStringLiteral("ok ")))
                    quiet = false;
        }
        const QString failure = QStringLiteral("seed %1\n").arg(seed) + lines.join(QLatin1Char('\n'));
        ASSERT_TRUE(quiet) << failure.toStdString();
        for (auto& device : devices) {
            EXPECT_EQ(unsent(*device), 0) << "device " << device->number;
            EXPECT_FALSE(CloudFailedChanges(device->service->syncState()).any()) << "device " << device->number;
            EXPECT_EQ(device->service->syncState().localSchemaVersion().value_or(-1), 2) << "device " << device->number;
            for (const QString& table : kConvergenceTables) {
                const QStringList expected = serverRowsOf(*device, table);
                EXPECT_EQ(columnsOf(*device, table), columnsOf(*devices.front(), table)) << table.toStdString();
                EXPECT_EQ(rowsOf(*device, table), rowsOf(*devices.front(), table))
                    << "device " << device->number << " and device 0 differ in " << table.toStdString() << "\n"
                    << failure.toStdString();
                QStringList differences;
                for (const QString& row : rowsOf(*device, table))
                    if (!expected.contains(row)) differences.append(QStringLiteral("device has ") + row);
                for (const QString& row : expected)
                    if (!rowsOf(*device, table).contains(row)) differences.append(QStringLiteral("server has ") + row);
                EXPECT_TRUE(differences.isEmpty()) << "device " << device->number << " " << table.toStdString() << ": "
                                                   << differences.join(QStringLiteral("; ")).toStdString() << "\n"
                                                   << failure.toStdString();
            }
        }
        // No local change is lost: each one in a device's change log is in
        // the cloud (taken, or answered with the cloud's newer version of its
        // record), or waits unsent in a copy of the database the device names.
        for (auto& device : devices) {
            const QString prefix = QString::number(device->service->loadServerDeviceId().value_or(0)) + QLatin1Char(':');
            QSet<qint64> inCloud;
            const FakeCloudModel::Database& cloud = *server->model().database(QStringLiteral("shop"));
            for (const QSet<QString>* ids : {&cloud.clientChangeIds, &cloud.conflictedChangeIds})
                for (const QString& id : *ids)
                    if (id.startsWith(prefix))
                        for (const QString& local : id.mid(prefix.size()).split(QLatin1Char('-')))
                            inCloud.insert(local.toLongLong());
            QSet<qint64> inCopies;
            const QStringList copies = device->service->localCopies();
            for (const QString& copy : copies) {
                std::shared_ptr<SqliteDb> kept = SqliteDb::openEncrypted(copy);
                for (const SqlRow& row :
                     Sqlite3Executor(*kept).rawQuery(QStringLiteral("SELECT change_uid FROM sync_log WHERE sent = 0")))
                    inCopies.insert(row.at(0).toInteger().value_or(-1));
                kept->dispose();
            }
            QStringList lost;
            // A change is named to the cloud by its entries' own identities.
            for (const SqlRow& row : device->exec->rawQuery(
                     QStringLiteral("SELECT change_uid, table_name, record_id, op FROM sync_log"))) {
                if (!kConvergenceTables.contains(row.at(1).toText())) continue;
                const qint64 id = row.at(0).toInteger().value_or(-1);
                if (!inCloud.contains(id) && !inCopies.contains(id))
                    lost.append(QStringLiteral("%1 %2 %3 %4").arg(id).arg(row.at(1).toText(), row.at(2).toText(), row.at(3).toText()));
            }
            EXPECT_TRUE(lost.isEmpty()) << "device " << device->number << " lost " << lost.join(QStringLiteral("; ")).toStdString()
                                        << " (copies: " << copies.size() << ")\n" << failure.toStdString();
        }
        // Every change the server took was taken once.
        const FakeCloudModel::Database& db = *server->model().database(QStringLiteral("shop"));
        QSet<QString> seen;
        for (const FakeCloudModel::Change& change : db.changes) {
            if (change.clientChangeId.isEmpty()) continue;
            EXPECT_FALSE(seen.contains(change.clientChangeId)) << change.clientChangeId.toStdString();
            seen.insert(change.clientChangeId);
        }
    }

    // The device id of a client of the cloud other than the three devices.
    static constexpr qint64 kOtherClient = 9;

    std::unique_ptr<FakeCloudServer> server;
    std::vector<std::unique_ptr<Device>> devices;
    std::mt19937* random = nullptr;
    QStringList* trace = nullptr;
    bool cancelNext = false;
    // The dump request (counted from 1 in the next pass) that fails, and how.
    int dumpFaultAt = 0;
    int dumpsSeen = 0;
    int dumpFaultKind = 0;
    bool editInFlight = false;
    Device* inFlightDevice = nullptr;
    int renamed = 0;
    int downloads = 0;
    int restores = 0;
    // What the runs did, for the longer run's figures.
    int fileRestores = 0;
    int faults = 0;
    int resolves = 0;
    int stepsRun = 0;
    int cloudRestores = 0;
    std::optional<FakeCloudModel::Database> cloudBackup;
    bool structureChanged = false;
    // Devices with a broken trigger.
    QSet<int> guarded;
};

TEST_F(CloudSyncConvergenceTest, ThreeDevicesConvergeUnderFaults) {
    for (const unsigned seed : seeds()) {
        SCOPED_TRACE(seed);
        start(seed);
        simulate(seed);
        if (HasFatalFailure()) return;
    }
    std::printf("convergence: %lld seeds, %d steps, %d faults, %d structure resolves, %d downloads, %d file restores, "
                "%d cloud restores, nothing lost\n",
                static_cast<long long>(seeds().size()), stepsRun, faults, resolves, downloads, fileRestores,
                cloudRestores);
}

}  // namespace
