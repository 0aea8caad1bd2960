#pragma once

#include "support/cloud/fake_cloud_json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

// The in-memory state of the loopback cloud server and the rules every area
// shares: accounts, API keys, tokens, devices, cloud databases with their
// rows and numbered change list, leases, views, maintenance and templates.
// Time is the model's own clock (milliseconds) that tests move forward with
// advanceClock, so expiry never needs a real wait.
class FakeCloudModel {
public:
    struct Account {
        qint64 userId = 0;
        QString email;
        QString password;
        bool admin = false;
        bool globalPublishAllowed = true;
        bool subscriptionForbidden = false;
        qint64 storageLimitBytes = 100 * 1024 * 1024;
    };
    struct Device {
        qint64 id = 0;
        QString installId;
        qint64 userId = 0;
    };
    struct Row {
        FakeCloudJson data = FakeCloudJson::object();
        bool deleted = false;
        qint64 seq = 0;       // the change that last touched the row
        qint64 deviceId = 0;  // the device of that change
    };
    struct Change {
        qint64 seq = 0;
        QString table;
        QString id;
        QString op;  // "upsert" or "delete"
        FakeCloudJson data;
        FakeCloudJson changedFields;
        qint64 deviceId = 0;
        QString clientChangeId;  // as the device sent it; empty when none
    };
    struct Lease {
        qint64 deviceId = 0;
        QString token;
        qint64 expiresAt = 0;
    };
    struct View {
        qint64 deviceId = 0;
        QString table;
        QString id;
        qint64 expiresAt = 0;
    };
    struct Database {
        QString name;
        QString displayName;
        QString instanceUid;
        qint64 userId = 0;
        int schemaVersion = 1;
        FakeCloudJson schema = FakeCloudJson{{"tables", FakeCloudJson::array()}};
        FakeCloudJson meta = FakeCloudJson::object();
        std::map<QString, std::map<QString, Row>> rows;  // table -> id -> row
        QList<Change> changes;
        qint64 serverSeq = 0;
        QSet<QString> clientChangeIds;
        // The client change ids answered with the server's newer version.
        QSet<QString> conflictedChangeIds;
        bool maintenance = false;
        qint64 maintenanceDeviceId = 0;
        QString maintenanceReason;
        qint64 maintenanceExpiresAt = 0;
        std::map<QString, Lease> leases;  // record key -> lease
        std::map<QString, View> views;    // view token -> view
    };
    struct TemplateVersion {
        QString version;
        QString minAppVersion;
        QString changelog;
        QString publishedAt;
        QString publishMode;
        FakeCloudJson schema, meta, seed, manifest;
    };
    struct Template {
        QString uid;
        QString name;
        QString category;
        QString description;
        QString visibility;  // "private" or "global"
        QString status;      // "published" or "draft"
        qint64 ownerUserId = 0;
        QList<TemplateVersion> versions;  // newest first
    };

    // Settings of the rules.
    int pageSize = 100;
    qint64 leaseTtlMs = 60'000;
    qint64 viewTtlMs = 60'000;
    qint64 maintenanceTtlMs = 300'000;

    qint64 now() const { return m_clock; }
    void advanceClock(qint64 ms) { m_clock += ms; }

    // Accounts, keys and tokens.
    Account& addAccount(const QString& email, const QString& password);
    Account* account(const QString& email);
    Account* accountById(qint64 userId);
    QSet<QString> apiKeys;
    QString newToken(qint64 userId);
    std::optional<qint64> userForToken(const QString& token) const;
    void invalidateTokens() { m_tokens.clear(); }

    // Devices: the same install id of a user keeps its device id.
    qint64 registerDevice(qint64 userId, const QString& installId);
    const Device* device(qint64 id) const;
    // A server restored without its device list: the ids it gave are given
    // again, from the first one, to whichever installation registers next.
    void forgetDevices() {
        m_devices.clear();
        m_nextDeviceId = 100;
    }

    // Databases. A new one gets a fresh instance uid and schema version 1.
    Database& createDatabase(qint64 userId, const QString& name, const QString& displayName);
    Database* database(qint64 userId, const QString& name);
    Database* database(const QString& name);
    bool removeDatabase(const QString& name);
    QList<const Database*> databasesOf(qint64 userId) const;
    // Made again: new instance uid, rows and changes dropped, sequence 0.
    void recreateDatabase(const QString& name);
    qint64 usedBytes(qint64 userId) const;

    static QString recordKey(const QString& table, const QString& id) { return table + QChar(0) + id; }
    // Applies one change as `deviceId`: an upsert merges its fields into the
    // row, a delete marks it deleted; appends it to the change list.
    const Change& applyChange(Database& db, qint64 deviceId, const QString& table, const QString& id, const QString& op,
                              const FakeCloudJson& data, const FakeCloudJson& changedFields = nullptr);
    const Row* row(const Database& db, const QString& table, const QString& id) const;
    bool maintenanceLive(Database& db);
    const Lease* liveLease(Database& db, const QString& key);
    // Another device's live view of the record.
    bool viewedElsewhere(Database& db, qint64 deviceId, const QString& table, const QString& id);

    std::map<QString, Template> templates;

    QString newUid();

private:
    qint64 m_clock = 1'000'000;
    qint64 m_nextUserId = 1;
    qint64 m_nextDeviceId = 100;
    qint64 m_nextUid = 1;
    QList<Account> m_accounts;
    QList<Device> m_devices;
    QMap<QString, qint64> m_tokens;
    std::map<QString, Database> m_databases;
};
