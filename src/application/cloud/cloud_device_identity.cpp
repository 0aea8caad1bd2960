/*
 * Makes, checks and stores the two ids of this installation in the preferences. Both are kept as
 * text, and the server's id is checked on loading, not on saving.
 */
#include "application/cloud/cloud_device_identity.h"

#include "core/prefs/preference_store.h"

#include <QRandomGenerator>

namespace {

// The first value refused: 2147483647 passes and 2147483648 does not.
constexpr qint64 kCloudDeviceIdLimit = qint64(1) << 31;

}  // namespace

QString CloudDeviceIdentity::newInstallId() {
    QRandomGenerator* const random = QRandomGenerator::system();
    const quint64 first = random->generate64();
    const quint64 second = random->generate64();
    // The hex parts are not padded with zeros, so the id's length varies.
    return QStringLiteral("bq-") + QString::number(first, 16) + QLatin1Char('-') + QString::number(second, 16);
}

std::optional<qint64> CloudDeviceIdentity::parseServerDeviceId(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    // Empty text, other characters and numbers beyond 64 bits all leave ok false.
    if (!ok || id < 1 || id >= kCloudDeviceIdLimit) return std::nullopt;
    return id;
}

QString CloudDeviceIdentity::ensureInstallId() {
    const QString stored = m_prefs.getString(kInstallIdKey).value_or(QString()).trimmed();
    if (!stored.isEmpty()) return stored;
    // Stored blanks count as no id and are overwritten.
    const QString made = newInstallId();
    m_prefs.setString(kInstallIdKey, made);
    return made;
}

std::optional<qint64> CloudDeviceIdentity::loadServerDeviceId() const {
    const auto stored = m_prefs.getString(kServerDeviceIdKey);
    if (!stored) return std::nullopt;
    return parseServerDeviceId(*stored);
}

void CloudDeviceIdentity::saveServerDeviceId(qint64 id) { m_prefs.setString(kServerDeviceIdKey, QString::number(id)); }
