#pragma once

#include "application/cloud/memory_credential_store.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

// A credential store in memory whose every call ends only after the event
// loop has turned, as the system keyring's jobs do: whoever awaits it is
// resumed later, from the event loop, when the screen that asked may have
// gone. A call still waiting when the store goes ends on the values it
// keeps.
class QueuedCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const std::shared_ptr<MemoryCredentialStore> values = m_values;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return co_await values->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override {
        const std::shared_ptr<MemoryCredentialStore> values = m_values;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await values->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override {
        const std::shared_ptr<MemoryCredentialStore> values = m_values;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await values->remove(std::move(key));
    }

private:
    std::shared_ptr<MemoryCredentialStore> m_values = std::make_shared<MemoryCredentialStore>();
};
