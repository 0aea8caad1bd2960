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
    // Under a lock file beside the store's file ("<file>.changing"), held
    // only by a live process; the store's file is read again once it is
    // held. Fails with an AppException when another process holds it for
    // longer than any change of the store takes.
    void runExclusive(const std::function<void()>& change) override;
    // The path beside which locks of these preferences live: the store's
    // file, or for the Windows registry a file of the application's
    // configuration folder.
    QString lockBase() const;
    // Removes what interrupted writes of the store's file left beside it:
    // the temporary files a write fills before it replaces the file
    // ("<file>.XXXXXX") and the traces of lock takeovers ("<file>.*.rmlock")
    // whose taker has ended. Runs only while no write is under way (the
    // store's own write lock is taken first, without waiting); for a
    // program that alone runs on these preferences.
    void sweepInterruptedWrites();

protected:
    std::optional<QVariant> read(const QString& key) const override;
    void write(const QString& key, const QVariant& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
    int m_exclusiveDepth = 0;
};
