/*
 * Keeps preferences in a map that lasts as long as the object. The inherited typed getters and
 * setters reach it through read() and write(), so conversion rules stay in the base class. Setting
 * an existing key replaces its value.
 */
#pragma once

#include "core/prefs/variant_preference_store.h"

#include <QMap>

// A preference store held in memory, for tests and throw-away sessions.
class MemoryPreferenceStore : public VariantPreferenceStore {
public:
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void remove(const QString& key) override { m_values.remove(key); }
    // QMap yields the keys in ascending order, not in the order they were set.
    QStringList keys() const override { return m_values.keys(); }

protected:
    std::optional<QVariant> read(const QString& key) const override {
        auto it = m_values.constFind(key);
        if (it == m_values.constEnd()) return std::nullopt;
        return *it;
    }
    void write(const QString& key, const QVariant& value) override { m_values.insert(key, value); }

private:
    QMap<QString, QVariant> m_values;
};
