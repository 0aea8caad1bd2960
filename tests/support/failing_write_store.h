#pragma once

#include "core/prefs/memory_preference_store.h"

#include <stdexcept>

// A preference store whose writes of one key fail while `failingKey` is set.
class FailingWriteStore : public MemoryPreferenceStore {
public:
    QString failingKey;

protected:
    void write(const QString& key, const QVariant& value) override {
        if (!failingKey.isEmpty() && key == failingKey) throw std::runtime_error("disk full");
        MemoryPreferenceStore::write(key, value);
    }
};
