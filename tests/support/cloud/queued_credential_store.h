#pragma once

#include "application/cloud/memory_credential_store.h"

#include <QCoro/QCoroTimer>

#include <chrono>

// A credential store in memory whose every call ends only after the event
// loop has turned, as the system keyring's jobs do: whoever awaits it is
// resumed later, from the event loop, when the screen that asked may have
// gone.
class QueuedCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return co_await m_values.read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await m_values.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await m_values.remove(std::move(key));
    }

private:
    MemoryCredentialStore m_values;
};
