#pragma once

#include "core/errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QString>

#include <optional>

// A failure of the operating system's credential store (no keyring, access
// refused, ...). It is raised to the caller, never read as "not configured".
// Its message is the user's text, in the current language; detail() keeps
// what the store itself said, for the log.
class CredentialStoreError : public AppException {
    Q_DECLARE_TR_FUNCTIONS(CredentialStoreError)
public:
    enum class Kind {
        // No keyring service answers (none running, none installed).
        unavailable,
        // The user or the system refused this program access.
        refused,
        // Anything else; the message says what the store said.
        failed,
    };

    explicit CredentialStoreError(QString message, Kind kind = Kind::failed, QString detail = {})
        : AppException(std::move(message)), m_kind(kind), m_detail(std::move(detail)) {}
    // The user's text for a failure of this kind.
    static CredentialStoreError of(Kind kind, QString detail);

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

    static QString unavailableText();
    static QString refusedText();

private:
    Kind m_kind;
    QString m_detail;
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
