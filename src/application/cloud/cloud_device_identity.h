#pragma once

#include <QString>

#include <optional>

class PreferenceStore;

// The identity of this installation towards the cloud, kept in the
// preferences and shared by every cloud client: the install id, made once
// per installation, and the device id the server gave it.
class CloudDeviceIdentity {
public:
    static inline const QString kInstallIdKey = QStringLiteral("cloud_install_device_id_v1");
    static inline const QString kServerDeviceIdKey = QStringLiteral("cloud_server_device_id_v1");

    explicit CloudDeviceIdentity(PreferenceStore& prefs) : m_prefs(prefs) {}

    // "bq-" + hex + "-" + hex, each part 64 bits from the system's secure
    // random source, so two installations never make the same id.
    static QString newInstallId();
    // A server device id as stored: a positive integer below 2^31 (the
    // largest cloud id the records take); anything else is none.
    static std::optional<qint64> parseServerDeviceId(const QString& text);

    // The stored install id, trimmed; a new one is made and stored when
    // there is none.
    QString ensureInstallId();
    std::optional<qint64> loadServerDeviceId() const;
    void saveServerDeviceId(qint64 id);

private:
    PreferenceStore& m_prefs;
};
