#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The app-wide key-value preference store. Getters return none when the key
// is absent or its stored value cannot be read as the asked type. Writes take
// effect at once.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;

    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    // Runs `change` (reads and writes of this store) with no writer of
    // another process that shares the store in between: what the store
    // holds is read again first, so a value read inside is the one stored
    // last, whoever stored it. A store only this process sees just runs it.
    // Calls nested in `change` run at once.
    virtual void runExclusive(const std::function<void()>& change) { change(); }
};
