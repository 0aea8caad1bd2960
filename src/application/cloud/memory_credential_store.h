#pragma once

#include "application/cloud/credential_store.h"

#include <QMap>

// A credential store held in memory, for tests. failWith() makes every later
// call raise CredentialStoreError with that text, as a store without a
// keyring does.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void failWith(QString text) { m_failure = std::move(text); }
    // Fails as a real store of that kind does, `detail` as its own words.
    void failAs(CredentialStoreError::Kind kind, QString detail) {
        m_failure = std::move(detail);
        m_failureKind = kind;
    }
    void heal() {
        m_failure.reset();
        m_failureKind.reset();
    }

private:
    void raiseIfFailing() const;

    QMap<QString, QString> m_values;
    std::optional<QString> m_failure;
    std::optional<CredentialStoreError::Kind> m_failureKind;
};
