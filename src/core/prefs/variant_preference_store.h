#pragma once

#include "core/prefs/preference_store.h"

#include <QVariant>

// A PreferenceStore over any storage of QVariant values; subclasses say where
// values live. Reading converts leniently the way a text-based store needs:
// "42" reads as the integer 42, "true" and "1" as true.
class VariantPreferenceStore : public PreferenceStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;

    void setString(const QString& key, const QString& value) override { write(key, value); }
    void setInt(const QString& key, qint64 value) override { write(key, value); }
    void setDouble(const QString& key, double value) override { write(key, value); }
    void setBool(const QString& key, bool value) override { write(key, value); }

protected:
    virtual std::optional<QVariant> read(const QString& key) const = 0;
    virtual void write(const QString& key, const QVariant& value) = 0;
};
