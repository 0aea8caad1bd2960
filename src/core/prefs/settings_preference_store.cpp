#include "core/prefs/settings_preference_store.h"

namespace {

// QSettings treats "/" as a group separator and "\" specially; preference
// keys are flat, so those characters are escaped.
QString settingsKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2F"));
    out.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return out;
}

QString preferenceKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1String("%2F"), QLatin1String("/"));
    out.replace(QLatin1String("%5C"), QLatin1String("\\"));
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

}  // namespace

SettingsPreferenceStore::SettingsPreferenceStore() : m_settings(std::make_unique<QSettings>()) {}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

bool SettingsPreferenceStore::contains(const QString& key) const { return m_settings->contains(settingsKey(key)); }

void SettingsPreferenceStore::remove(const QString& key) {
    m_settings->remove(settingsKey(key));
    m_settings->sync();
}

QStringList SettingsPreferenceStore::keys() const {
    QStringList out;
    for (const QString& k : m_settings->allKeys()) out.append(preferenceKey(k));
    return out;
}

std::optional<QVariant> SettingsPreferenceStore::read(const QString& key) const {
    const QString k = settingsKey(key);
    if (!m_settings->contains(k)) return std::nullopt;
    return m_settings->value(k);
}

void SettingsPreferenceStore::write(const QString& key, const QVariant& value) {
    m_settings->setValue(settingsKey(key), value);
    m_settings->sync();
}
