#pragma once

#include <QList>
#include <QString>

#include <optional>

class DbExecutor;
class PreferenceStore;

// Keys for records created in a cloud-linked database: the device id the
// server gave this installation in the high 32 bits, a per-device, per-cloud
// database counter in the low 32 bits, so that devices never collide.
// Counters live in the preference store and only ever grow.
class EntityRepoCloudIds {
public:
    static constexpr const char* kDeviceIdKey = "cloud_server_device_id_v1";
    static constexpr int kMaxAttempts = 1000;
    static constexpr qint64 kMaxCounter = 4294967295LL;
    // Ids are the device id shifted 32 bits up: a larger device id would
    // make them negative or lose its high bits, so it counts as absent.
    static constexpr qint64 kMaxDeviceId = 2147483647LL;

    EntityRepoCloudIds(DbExecutor& db, PreferenceStore& prefs) : m_db(db), m_prefs(prefs) {}

    // A key not yet used in the table's key column; none when the database
    // is not cloud-linked (no name). Fails with a state error without a
    // registered device id, on counter overflow, or after kMaxAttempts taken
    // candidates. Every candidate tried uses up its counter value.
    std::optional<qint64> nextAvailableCloudId(const std::optional<QString>& cloudDbName, const QString& tableName,
                                               const QString& keyColumn);
    std::optional<qint64> nextCloudId(const std::optional<QString>& cloudDbName);
    qint64 nextCounter(const QString& cloudDbName, qint64 deviceId);
    // `count` consecutive ids for a batch of new records, the stored counter
    // advanced once; none when not cloud-linked. The caller still probes
    // each id before use. Fails as nextCloudId does.
    std::optional<QList<qint64>> reserveCloudIds(const std::optional<QString>& cloudDbName, int count);

    static QString counterKey(const QString& cloudDbName, qint64 deviceId);

private:
    DbExecutor& m_db;
    PreferenceStore& m_prefs;
};
