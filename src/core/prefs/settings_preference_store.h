#pragma once

#include "core/prefs/variant_preference_store.h"

#include <QSettings>

#include <memory>

// The platform's preference store (QSettings under the application's
// organisation and name). Each write is synced at once.
class SettingsPreferenceStore : public VariantPreferenceStore {
public:
    SettingsPreferenceStore();
    // A store in the given INI file (tests, portable set-ups).
    explicit SettingsPreferenceStore(const QString& iniPath);

    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    QStringList keys() const override;

protected:
    std::optional<QVariant> read(const QString& key) const override;
    void write(const QString& key, const QVariant& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};
