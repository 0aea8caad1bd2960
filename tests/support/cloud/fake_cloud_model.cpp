/*
 * Holds the server's whole state in memory: accounts, tokens, devices, and databases with their
 * rows, change log and timed holds. Lookups return pointers into these containers, or null when
 * nothing matches, so a caller must test them and not keep them past a removal. Single edits go
 * through applyChange(), which numbers them per database. No timer runs: maintenance, leases and
 * views end when a query finds their expiry reached by m_clock.
 */
#include "support/cloud/fake_cloud_model.h"

#include <QRandomGenerator>

FakeCloudModel::Account& FakeCloudModel::addAccount(const QString& email, const QString& password) {
    if (Account* existing = account(email)) {
        // Only the password changes; the user id stays, so the account's tokens, devices and
        // databases still match.
        existing->password = password;
        return *existing;
    }
    Account a;
    a.userId = m_nextUserId++;
    a.email = email;
    a.password = password;
    m_accounts.append(a);
    return m_accounts.last();
}

FakeCloudModel::Account* FakeCloudModel::account(const QString& email) {
    for (Account& a : m_accounts)
        if (a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
}

FakeCloudModel::Account* FakeCloudModel::accountById(qint64 userId) {
    for (Account& a : m_accounts)
        if (a.userId == userId) return &a;
    return nullptr;
}

QString FakeCloudModel::newUid() {
    // The counter makes each uid unique, and bootstrap() builds database names from the part
    // before the dash. The random part is padded to 16 hex digits: counter 7 and random 255 give
    // 7-00000000000000ff.
    return QStringLiteral("%1-%2").arg(m_nextUid++).arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
}

QString FakeCloudModel::newToken(qint64 userId) {
    const QString token = QStringLiteral("tok-") + newUid();
    m_tokens.insert(token, userId);
    return token;
}

std::optional<qint64> FakeCloudModel::userForToken(const QString& token) const {
    const auto it = m_tokens.constFind(token);
    return it == m_tokens.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

qint64 FakeCloudModel::registerDevice(qint64 userId, const QString& installId) {
    // The pair of user and install decides: registering again returns the same id, while another
    // user on that install gets a separate one.
    for (const Device& d : m_devices)
        if (d.userId == userId && d.installId == installId) return d.id;
    m_devices.append({m_nextDeviceId++, installId, userId});
    return m_devices.last().id;
}

const FakeCloudModel::Device* FakeCloudModel::device(qint64 id) const {
    for (const Device& d : m_devices)
        if (d.id == id) return &d;
    return nullptr;
}

FakeCloudModel::Database& FakeCloudModel::createDatabase(qint64 userId, const QString& name,
                                                         const QString& displayName) {
    Database db;
    db.name = name;
    db.displayName = displayName.isEmpty() ? name : displayName;
    db.instanceUid = newUid();
    db.userId = userId;
    m_databases[name] = db;
    return m_databases[name];
}

FakeCloudModel::Database* FakeCloudModel::database(qint64 userId, const QString& name) {
    Database* db = database(name);
    return db && db->userId == userId ? db : nullptr;
}

FakeCloudModel::Database* FakeCloudModel::database(const QString& name) {
    const auto it = m_databases.find(name);
    return it == m_databases.end() ? nullptr : &it->second;
}

bool FakeCloudModel::removeDatabase(const QString& name) { return m_databases.erase(name) > 0; }

QList<const FakeCloudModel::Database*> FakeCloudModel::databasesOf(qint64 userId) const {
    QList<const Database*> out;
    for (const auto& [name, db] : m_databases)
        if (db.userId == userId) out.append(&db);
    return out;
}

void FakeCloudModel::recreateDatabase(const QString& name) {
    Database* db = database(name);
    if (!db) return;
    // Name, owner, schema and meta carry over, while rows, change log, holds and counters return
    // to their defaults. The new instance uid is what tells this database from the one it
    // replaces.
    Database fresh;
    fresh.name = db->name;
    fresh.displayName = db->displayName;
    fresh.userId = db->userId;
    fresh.schema = db->schema;
    fresh.meta = db->meta;
    fresh.instanceUid = newUid();
    *db = fresh;
}

qint64 FakeCloudModel::usedBytes(qint64 userId) const {
    qint64 used = 0;
    for (const auto& [name, db] : m_databases) {
        if (db.userId != userId) continue;
        for (const auto& [table, rows] : db.rows)
            for (const auto& [id, r] : rows)
                if (!r.deleted) used += qint64(r.data.dump().size());
    }
    return used;
}

const FakeCloudModel::Change& FakeCloudModel::applyChange(Database& db, qint64 deviceId, const QString& table,
                                                          const QString& id, const QString& op,
                                                          const FakeCloudJson& data,
                                                          const FakeCloudJson& changedFields) {
    // Creates the row when it is missing, even for a delete, which then leaves a deleted marker
    // under that id.
    Row& r = db.rows[table][id];
    if (op == QLatin1String("delete")) {
        r.deleted = true;
    } else {
        // A revived row starts empty, so fields from before its deletion do not return. A live row
        // is merged: {"a":1,"b":2} with {"b":3} becomes {"a":1,"b":3}.
        if (r.deleted) r.data = FakeCloudJson::object();
        r.deleted = false;
        if (data.is_object())
            for (const auto& [key, value] : data.items()) r.data[key] = value;
    }
    r.seq = ++db.serverSeq;
    r.deviceId = deviceId;
    // Any operation but delete is logged as an upsert with the full merged row, not just the
    // fields sent; a delete carries null.
    db.changes.append({r.seq, table, id,
                       op == QLatin1String("delete") ? QStringLiteral("delete") : QStringLiteral("upsert"),
                       op == QLatin1String("delete") ? FakeCloudJson(nullptr) : r.data, changedFields, deviceId, QString()});
    return db.changes.last();
}

const FakeCloudModel::Row* FakeCloudModel::row(const Database& db, const QString& table, const QString& id) const {
    const auto t = db.rows.find(table);
    if (t == db.rows.end()) return nullptr;
    const auto r = t->second.find(id);
    // A deleted row is returned too, so the caller has to look at its deleted flag.
    return r == t->second.end() ? nullptr : &r->second;
}

bool FakeCloudModel::maintenanceLive(Database& db) {
    // The expiry moment itself counts as over: a hold until 1500 is live at 1499 and ends at 1500.
    // One with device id 0 does not expire and lasts until it is turned off.
    if (db.maintenance && db.maintenanceDeviceId != 0 && db.maintenanceExpiresAt <= m_clock) {
        db.maintenance = false;
        db.maintenanceDeviceId = 0;
        db.maintenanceReason.clear();
    }
    return db.maintenance;
}

const FakeCloudModel::Lease* FakeCloudModel::liveLease(Database& db, const QString& key) {
    const auto it = db.leases.find(key);
    if (it == db.leases.end()) return nullptr;
    if (it->second.expiresAt <= m_clock) {
        db.leases.erase(it);
        return nullptr;
    }
    return &it->second;
}

bool FakeCloudModel::viewedElsewhere(Database& db, qint64 deviceId, const QString& table, const QString& id) {
    for (auto it = db.views.begin(); it != db.views.end();) {
        if (it->second.expiresAt <= m_clock) {
            // erase() gives the next entry, so the loop must not step forward as well.
            it = db.views.erase(it);
            continue;
        }
        // A device's own view does not count, only one by another device on the same row.
        if (it->second.deviceId != deviceId && it->second.table == table && it->second.id == id) return true;
        ++it;
    }
    return false;
}
