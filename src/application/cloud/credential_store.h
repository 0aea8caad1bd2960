#pragma once

#include "core/errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// A failure of the operating system's credential store (no keyring, access
// refused, ...). It is raised to the caller, never read as "not configured".
class CredentialStoreError : public AppException {
public:
    using AppException::AppException;
};

// The secrets of the cloud clients: the API key, the cloud password and the
// vendor account token. Reads give none for a key that was never written;
// every other failure raises CredentialStoreError. A store never falls back
// to keeping a secret in plain storage.
class CredentialStore {
public:
    static inline const QString kCloudApiKey = QStringLiteral("cloud_api_key");
    static inline const QString kCloudPass = QStringLiteral("cloud_pass");
    static inline const QString kAccountToken = QStringLiteral("bq_account_token");

    virtual ~CredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
