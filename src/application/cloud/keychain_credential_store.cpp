/*
 * Keeps secrets in the system keyring through QtKeychain, one job per call under a shared service
 * name. Each method sets up its job, suspends until the job has finished, and only then looks at
 * its error. A missing entry is a normal outcome for reading and removing; other errors are raised
 * as one of three kinds.
 */
#include "application/cloud/keychain_credential_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

[[noreturn]] void raiseKeychainFailure(const QKeychain::Job& job) {
    // The job's error number and text are kept in the detail, since several errors share one kind.
    const QString detail = QStringLiteral("Credential store failure (%1): %2").arg(int(job.error())).arg(job.errorString());
    switch (job.error()) {
    // Without a keyring service on the session bus the Secret Service
    // backend gives no better than "Unknown error".
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: throw CredentialStoreError::of(CredentialStoreError::Kind::unavailable, detail);
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: throw CredentialStoreError::of(CredentialStoreError::Kind::refused, detail);
    default: throw CredentialStoreError::of(CredentialStoreError::Kind::failed, detail);
    }
}

QCoro::Task<> runKeychainJob(QKeychain::Job& job) {
    // The job lives in the calling coroutine's frame, which destroys it. With auto-delete on,
    // QtKeychain would delete it as well, and the error and data are still read after the wait.
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await runKeychainJob(job);
    // Must come before the general check, which would raise a key never written as a failure.
    if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job.error() != QKeychain::NoError) raiseKeychainFailure(job);
    co_return job.textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await runKeychainJob(job);
    if (job.error() != QKeychain::NoError) raiseKeychainFailure(job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await runKeychainJob(job);
    // Removing an entry that isn't there counts as done, so a repeated removal succeeds.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) raiseKeychainFailure(job);
}
