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
    void heal() { m_failure.reset(); }

private:
    void raiseIfFailing() const;

    QMap<QString, QString> m_values;
    std::optional<QString> m_failure;
};
