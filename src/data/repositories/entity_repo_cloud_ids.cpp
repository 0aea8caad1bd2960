/*
 * Hands out 64-bit record keys built from a registered device id and a counter kept in the
 * preference store. A request checks the device id first, then advances the counter and packs both
 * numbers into one key, so a failed device check uses up no counter value. nextAvailableCloudId()
 * adds a look into the table and draws again while the key is taken. Without a cloud database name
 * the id methods return none and touch no counter.
 */
#include "data/repositories/entity_repo_cloud_ids.h"

#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

#include <algorithm>

namespace {

std::optional<qint64> readDecimal(const PreferenceStore& prefs, const QString& key) {
    const auto text = prefs.getString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// Database "sales" with device 3 gives "cloud_id_counter::sales::3", so another device id starts a
// count of its own.
QString EntityRepoCloudIds::counterKey(const QString& cloudDbName, qint64 deviceId) {
    return QStringLiteral("cloud_id_counter::") + cloudDbName + QStringLiteral("::") + QString::number(deviceId);
}

qint64 EntityRepoCloudIds::nextCounter(const QString& cloudDbName, qint64 deviceId) {
    const QString key = counterKey(cloudDbName, deviceId);
    const qint64 next = readDecimal(m_prefs, key).value_or(0) + 1;
    // The check precedes the write, so a counter at its limit stays there and later calls for the
    // same key fail too.
    if (next > kMaxCounter) throw StateError(QStringLiteral("Cloud id counter overflow"));
    m_prefs.setString(key, QString::number(next));
    return next;
}

namespace {

qint64 registeredDeviceId(const PreferenceStore& prefs) {
    const auto deviceId = readDecimal(prefs, QString::fromLatin1(EntityRepoCloudIds::kDeviceIdKey));
    if (!deviceId || *deviceId < 1 || *deviceId > EntityRepoCloudIds::kMaxDeviceId) {
        throw StateError(
            QStringLiteral("Cloud device id is not registered. Open Cloud settings and reconnect account."));
    }
    return *deviceId;
}

// Device 3 with counter 7 gives 3 * 4294967296 + 7 = 12884901895. The counter must fit in 32 bits,
// or the OR would alter the device half.
qint64 composeCloudId(qint64 deviceId, qint64 counter) {
    return static_cast<qint64>((static_cast<quint64>(deviceId) << 32) | static_cast<quint64>(counter));
}

}  // namespace

std::optional<qint64> EntityRepoCloudIds::nextCloudId(const std::optional<QString>& cloudDbName) {
    if (!cloudDbName) return std::nullopt;
    const qint64 deviceId = registeredDeviceId(m_prefs);
    return composeCloudId(deviceId, nextCounter(*cloudDbName, deviceId));
}

std::optional<QList<qint64>> EntityRepoCloudIds::reserveCloudIds(const std::optional<QString>& cloudDbName, int count) {
    if (!cloudDbName) return std::nullopt;
    const qint64 deviceId = registeredDeviceId(m_prefs);
    const QString key = counterKey(*cloudDbName, deviceId);
    const qint64 first = readDecimal(m_prefs, key).value_or(0) + 1;
    // With 41 stored and a count of 3, first is 42 and last is 44; a count of 0 gives last 41, so
    // the loop is skipped and nothing is stored.
    const qint64 last = first + std::max(count, 0) - 1;
    if (last > kMaxCounter) throw StateError(QStringLiteral("Cloud id counter overflow"));
    QList<qint64> ids;
    ids.reserve(std::max(count, 0));
    for (qint64 c = first; c <= last; ++c) ids.append(composeCloudId(deviceId, c));
    if (count > 0) m_prefs.setString(key, QString::number(last));
    return ids;
}

std::optional<qint64> EntityRepoCloudIds::nextAvailableCloudId(const std::optional<QString>& cloudDbName,
                                                               const QString& tableName, const QString& keyColumn) {
    const QString probe = QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(tableName) + QStringLiteral(" WHERE ") +
                          quoteIdentifier(keyColumn) + QStringLiteral(" = ? LIMIT 1");
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const auto candidate = nextCloudId(cloudDbName);
        if (!candidate) return std::nullopt;
        if (m_db.rawQuery(probe, {*candidate}).empty()) return candidate;
    }
    throw StateError(QStringLiteral("Cloud id counter cannot find a free id for ") + tableName);
}
