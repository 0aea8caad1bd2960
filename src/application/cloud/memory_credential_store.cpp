/*
 * Keeps the credentials in a map and checks for a set failure before touching it, so a failing
 * store changes nothing and its values are there again after heal().
 */
#include "application/cloud/memory_credential_store.h"

void MemoryCredentialStore::raiseIfFailing() const {
    if (m_failure && m_failureKind) throw CredentialStoreError::of(*m_failureKind, *m_failure);
    if (m_failure) throw CredentialStoreError(*m_failure);
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
    // Thrown inside a coroutine, the error reaches the caller when it awaits the task.
    raiseIfFailing();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value) {
    raiseIfFailing();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key) {
    raiseIfFailing();
    m_values.remove(key);
    co_return;
}
