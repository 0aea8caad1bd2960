/*
 * Serves the catalogue of cloud databases from the shared model. handle() settles path and token
 * and, for dump, rename and delete, the database itself; the other methods take the user id and do
 * their own lookup. Replacing an existing database needs an order of calls: a device turns
 * maintenance on, prolongs it with pings if needed, and then may bootstrap, which stores the
 * schema, meta and rows that dumpOf() later reads back. The model's schema version is also written
 * into the dump's meta, so the two agree.
 */
#include "support/cloud/fake_cloud_database_routes.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

const char kDbNotFound[] = "cloud db not found";

// The rows of an upload section (table -> list of row objects) put into a
// database; a row's record id is its "id" column.
void fakeCloudLoadRows(FakeCloudModel::Database& db, const FakeCloudJson& section, qint64 deviceId) {
    if (!section.is_object()) return;
    for (const auto& [table, rows] : section.items()) {
        if (!rows.is_array()) continue;
        for (const auto& r : rows) {
            if (!r.is_object()) continue;
            const QString id = fakeCloudText(r, "id");
            // The key is text, so the ids 7 and "7" name one row. A row already under that id is
            // replaced whole, not merged field by field as applyChange() does.
            FakeCloudModel::Row& row = db.rows[QString::fromStdString(table)][id];
            row.data = r;
            row.deleted = false;
            row.deviceId = deviceId;
            // The sequence number is stamped but not advanced, and no change is recorded, so a
            // bulk load leaves no trace in the change log.
            row.seq = db.serverSeq;
        }
    }
}

qint64 fakeCloudSectionBytes(const FakeCloudJson& section) {
    // Counts each row as compact JSON text, the measure usedBytes() applies to stored rows, so the
    // two can be added. A row {"id":1} counts as 8 bytes.
    qint64 bytes = 0;
    if (!section.is_object()) return 0;
    for (const auto& [table, rows] : section.items())
        if (rows.is_array())
            for (const auto& r : rows) bytes += qint64(r.dump().size());
    return bytes;
}

}  // namespace

std::optional<FakeCloudReply> FakeCloudDatabaseRoutes::handle(const FakeCloudRequest& request) {
    static const QStringList paths{"cloud/list",   "cloud/bootstrap", "cloud/maintenance", "cloud/maintenance_ping",
                                   "cloud/rename", "cloud/delete",    "cloud/dump"};
    if (!paths.contains(request.path)) return std::nullopt;
    const auto user = m_model.userForToken(request.bearerToken());
    if (!user) return FakeCloudReply::error(401, "invalid token");
    if (request.path == QLatin1String("cloud/list")) return list(*user);
    const FakeCloudJson body = request.json();
    if (request.path == QLatin1String("cloud/bootstrap")) return bootstrap(*user, body);
    if (request.path == QLatin1String("cloud/maintenance")) return maintenance(*user, body);
    if (request.path == QLatin1String("cloud/maintenance_ping")) return maintenancePing(*user, body);

    // The three paths left all need a database of this user; one that belongs to somebody else
    // gives the same 404 as one that does not exist.
    const QString name = fakeCloudText(body, "db_name").trimmed();
    FakeCloudModel::Database* db = m_model.database(*user, name);
    if (!db) return FakeCloudReply::error(404, kDbNotFound);
    if (request.path == QLatin1String("cloud/dump")) return FakeCloudReply::json(dumpOf(*db));
    if (request.path == QLatin1String("cloud/rename")) {
        const QString display = fakeCloudText(body, "display_name").trimmed();
        if (display.isEmpty()) return FakeCloudReply::error(400, "display_name required");
        db->displayName = display;
        return FakeCloudReply::json({{"ok", true}});
    }
    // Only cloud/delete gets this far, so a path added to the list above needs its own branch
    // before this line, or it would delete the database.
    m_model.removeDatabase(name);
    return FakeCloudReply::json({{"ok", true}});
}

FakeCloudReply FakeCloudDatabaseRoutes::list(qint64 userId) {
    FakeCloudJson dbs = FakeCloudJson::array();
    for (const FakeCloudModel::Database* constDb : m_model.databasesOf(userId)) {
        // maintenanceLive() may end an expired hold and so needs a mutable database, while
        // databasesOf() gives const ones; the name is the map key, so this second lookup finds the
        // same entry.
        FakeCloudModel::Database& db = *m_model.database(constDb->name);
        const bool live = m_model.maintenanceLive(db);
        dbs.push_back(
            {{"db_name", fakeCloudStd(db.name)},
             {"display_name", fakeCloudStd(db.displayName)},
             {"cloud_instance_uid", fakeCloudStd(db.instanceUid)},
             {"maintenance", live},
             {"maintenance_owner_device_id",
              live && db.maintenanceDeviceId ? FakeCloudJson(db.maintenanceDeviceId) : FakeCloudJson(nullptr)},
             {"maintenance_reason", live ? fakeCloudStd(db.maintenanceReason) : std::string()}});
    }
    return FakeCloudReply::json({{"ok", true}, {"dbs", dbs}});
}

namespace {

// The `schema_version` row of a payload's app_meta rows, or none.
std::optional<int> metaSchemaVersion(const FakeCloudJson& meta) {
    if (!meta.is_object() || !meta.contains("app_meta") || !meta["app_meta"].is_array()) return std::nullopt;
    for (const auto& row : meta["app_meta"]) {
        if (!row.is_object() || row.value("key", FakeCloudJson()) != "schema_version") continue;
        // The first matching row decides, as a number or as text: 4 and " 4 " both give 4, while
        // "4a" or a fraction gives none.
        const FakeCloudJson& value = row.value("value", FakeCloudJson());
        if (value.is_number_integer()) return int(value.get<qint64>());
        if (!value.is_string()) return std::nullopt;
        bool ok = false;
        const int parsed = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
        return ok ? std::optional<int>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// `meta` whose app_meta says `version`: a dump carries the version the
// server reports in its sync replies, whatever the uploader's file said.
FakeCloudJson metaAtSchemaVersion(FakeCloudJson meta, int version) {
    if (!meta.is_object() || !meta.contains("app_meta") || !meta["app_meta"].is_array()) return meta;
    // The copy taken by value is changed, so the stored meta keeps the uploader's text. Where no
    // schema_version row exists, none is added.
    for (auto& row : meta["app_meta"])
        if (row.is_object() && row.value("key", FakeCloudJson()) == "schema_version")
            row["value"] = std::to_string(version);
    return meta;
}

}  // namespace

FakeCloudReply FakeCloudDatabaseRoutes::bootstrap(qint64 userId, const FakeCloudJson& body) {
    const FakeCloudJson& schema = body.contains("schema") ? body["schema"] : FakeCloudJson();
    // This also turns away a body that is not an object, which the body.value() calls below rely
    // on: they throw on other JSON types.
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array() || schema["tables"].empty()) {
        FakeCloudJson reply{
            {"ok", false}, {"error", "validation failed"}, {"validation_errors", {"schema tables required"}}};
        return FakeCloudReply::json(reply, 422);
    }
    const bool force = body.value("force", false) == true;
    const bool structureOnly = body.value("structure_only", false) == true;
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const QString name = fakeCloudText(body, "db_name").trimmed();
    const bool createNew = name.isEmpty() && body.value("create_new", false) == true;

    const FakeCloudModel::Account* account = m_model.accountById(userId);
    const qint64 incoming = structureOnly ? 0 : fakeCloudSectionBytes(body.value("data", FakeCloudJson::object()));
    // Checked before anything is created or changed, so a refusal leaves the model as it was.
    // Reaching the limit exactly is allowed: with 60 of 100 bytes used, 40 more pass and 41 do
    // not.
    if (account && m_model.usedBytes(userId) + incoming > account->storageLimitBytes)
        return FakeCloudReply::error(413, "cloud storage limit reached", "cloud_storage_limit_reached");

    FakeCloudModel::Database* db = nullptr;
    if (createNew) {
        // The counter part of a uid makes the name unique: a uid starting with "7-" gives db_7.
        // createDatabase() draws a further uid for the instance.
        db = &m_model.createDatabase(userId, QStringLiteral("db_") + m_model.newUid().section('-', 0, 0),
                                     fakeCloudText(body, "display_name").trimmed());
    } else {
        db = name.isEmpty() ? nullptr : m_model.database(userId, name);
        if (!db) return FakeCloudReply::error(404, kDbNotFound);
        // maintenanceLive() has to run first, since it clears a hold whose time is up. The hold
        // must also belong to the calling device.
        if (!m_model.maintenanceLive(*db) || db->maintenanceDeviceId != deviceId)
            return FakeCloudReply::error(409, "enable maintenance mode before bootstrap");
        db->schemaVersion += 1;
        const QString display = fakeCloudText(body, "display_name").trimmed();
        if (!display.isEmpty()) db->displayName = display;
    }
    db->schema = schema;
    // Must be set before a new database's version is read from it: a file at 5 gives 5, one
    // without a readable version or with 0 gives 1.
    db->meta = body.value("meta", FakeCloudJson::object());
    // A new cloud database starts at the version of the file it was made
    // from, so that the uploader and the devices that download it agree
    // with the server from the first pass.
    if (createNew) db->schemaVersion = std::max(1, metaSchemaVersion(db->meta).value_or(1));
    // Only a new database or force takes the data section, after emptying all tables; seed goes in
    // first, so data wins where both hold an id. Otherwise the stored rows stay, seed rows are
    // laid over them and data is ignored.
    if (createNew || force) {
        db->rows.clear();
        fakeCloudLoadRows(*db, body.value("seed", FakeCloudJson::object()), deviceId);
        fakeCloudLoadRows(*db, body.value("data", FakeCloudJson::object()), deviceId);
    } else {
        fakeCloudLoadRows(*db, body.value("seed", FakeCloudJson::object()), deviceId);
    }
    return FakeCloudReply::json({{"ok", true},
                                 {"db_name", fakeCloudStd(db->name)},
                                 {"cloud_instance_uid", fakeCloudStd(db->instanceUid)},
                                 {"schema_version", db->schemaVersion}});
}

FakeCloudReply FakeCloudDatabaseRoutes::maintenance(qint64 userId, const FakeCloudJson& body) {
    FakeCloudModel::Database* db = m_model.database(userId, fakeCloudText(body, "db_name").trimmed());
    if (!db) return FakeCloudReply::error(404, kDbNotFound);
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const bool live = m_model.maintenanceLive(*db);
    // An expired hold has just been cleared, so another device can take over; a live one can be
    // changed or ended only by its holder.
    if (live && db->maintenanceDeviceId != deviceId)
        return FakeCloudReply::error(409, "maintenance held by another device");
    if (body.value("enabled", false) == true) {
        db->maintenance = true;
        db->maintenanceDeviceId = deviceId;
        db->maintenanceReason = fakeCloudText(body, "note");
        db->maintenanceExpiresAt = m_model.now() + m_model.maintenanceTtlMs;
    } else {
        db->maintenance = false;
        db->maintenanceDeviceId = 0;
        db->maintenanceReason.clear();
    }
    return FakeCloudReply::json({{"ok", true}, {"maintenance", db->maintenance}});
}

FakeCloudReply FakeCloudDatabaseRoutes::maintenancePing(qint64 userId, const FakeCloudJson& body) {
    FakeCloudModel::Database* db = m_model.database(userId, fakeCloudText(body, "db_name").trimmed());
    if (!db) return FakeCloudReply::error(404, kDbNotFound);
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const bool live = m_model.maintenanceLive(*db);
    if (live && db->maintenanceDeviceId != deviceId)
        return FakeCloudReply::error(409, "maintenance held by another device");
    // A ping prolongs a live hold but does not bring back an expired one; the reply then says
    // false, and the device has to enable maintenance again.
    if (live) db->maintenanceExpiresAt = m_model.now() + m_model.maintenanceTtlMs;
    return FakeCloudReply::json({{"ok", true}, {"maintenance", live}});
}

FakeCloudJson FakeCloudDatabaseRoutes::dumpOf(const FakeCloudModel::Database& db) {
    FakeCloudJson data = FakeCloudJson::object();
    FakeCloudJson manifestTables = FakeCloudJson::array();
    // The schema's table list drives the dump: rows stored under a table it does not name are left
    // out, and a listed data table without rows still gets an empty list.
    if (db.schema.contains("tables") && db.schema["tables"].is_array()) {
        for (const auto& table : db.schema["tables"]) {
            const std::string name = table.value("name", std::string());
            FakeCloudJson columns = FakeCloudJson::array();
            if (table.contains("columns") && table["columns"].is_array())
                for (const auto& c : table["columns"])
                    if (c.is_object() && c.contains("name")) columns.push_back(c["name"]);
            FakeCloudJson rows = FakeCloudJson::array();
            const auto t = db.rows.find(QString::fromStdString(name));
            if (t != db.rows.end())
                for (const auto& [id, r] : t->second)
                    if (!r.deleted) rows.push_back(r.data);
            // Metadata tables travel in "meta", counted there; app_meta is
            // left out of the manifest, as a copy keeps keys of its own.
            const bool inMeta = db.meta.is_object() && db.meta.contains(name) && db.meta[name].is_array();
            if (name != "app_meta")
                manifestTables.push_back({{"name", name},
                                          {"columns", columns},
                                          {"row_count", inMeta ? db.meta[name].size() : rows.size()}});
            // A table goes out in one place only: when meta holds it, rows stored under the same
            // name are not sent.
            if (!inMeta) data[name] = rows;
        }
    }
    return {{"ok", true},
            {"schema", db.schema},
            {"meta", metaAtSchemaVersion(db.meta, db.schemaVersion)},
            {"data", data},
            {"manifest", {{"tables", manifestTables}}},
            {"validation", {{"ok", true}, {"errors", FakeCloudJson::array()}}},
            {"server_seq", db.serverSeq},
            {"cloud_instance_uid", fakeCloudStd(db.instanceUid)},
            {"schema_version", db.schemaVersion}};
}
