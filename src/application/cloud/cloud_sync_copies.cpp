#include "application/cloud/cloud_sync_copies.h"

#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/db/db_file_name_claim.h"
#include "application/security/staged_db_file.h"
#include "application/storage/private_temporary_folder.h"
#include "core/errors/app_exception.h"

#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QFileInfo>

namespace {

// Deletes a listed snapshot, only when it is one: a file named as snapshots
// are, in the application's private temporary folder.
void removeOwnSnapshot(const QString& path) {
    const QFileInfo file(path);
    if (!file.fileName().startsWith(QLatin1String("bq_snapshot_"))) return;
    if (QFileInfo(file.absolutePath()).canonicalFilePath() != QFileInfo(PrivateTemporaryFolder::path()).canonicalFilePath())
        return;
    CloudSafetySnapshot::remove(path);
}

}  // namespace

QCoro::Task<QString> CloudSyncCopies::keepLocalCopy() {
    if (m_closed()) throw StateError(QStringLiteral("Cloud database session is closed"));
    if (m_dbPath.isEmpty()) throw StateError(QStringLiteral("The database has no file to copy"));
    const QFileInfo file(m_dbPath);
    const QString stem = file.completeBaseName() + QStringLiteral("-local-copy-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    // A new empty file that no other copy or new file holds, taken at once;
    // until keep() the claim removes it on every path, and a sweep removes
    // it once its job has ended.
    DbFileNameClaim claim(file.absolutePath(), stem + suffix);
    const QString path = claim.path();
    // Named before it is made: a copy finished after the session closed is
    // still named with the database. It counts as made only once whole
    // (CloudSafetySnapshot::wholeCopies): it is written under a temporary
    // name and moved over the empty named file when complete. Names whose
    // file a kill left unfinished, and a sweep removed, go now.
    const QString key = QLatin1String(CloudSyncStateStore::kLocalCopiesKey);
    QStringList named = m_state.readList(key);
    named.removeIf([](const QString& listed) { return !QFileInfo::exists(listed); });
    m_state.writeList(key, named << path);
    QString failure;
    {
        StagedDbFile staged(path);
        failure = co_await CloudSafetySnapshot::copyOffThread(m_dbPath, staged.path());
        if (failure.isEmpty()) {
            try {
                staged.commit();
                claim.keep();
            } catch (const AppException& error) {
                failure = error.message();
            }
        }
    }
    if (!failure.isEmpty()) {
        if (!m_closed()) {
            QStringList listed = m_state.readList(key);
            listed.removeAll(path);
            m_state.writeList(key, listed);
        }
        throw AppException(failure);
    }
    if (m_closed()) throw StateError(QStringLiteral("Cloud database session is closed"));
    co_return path;
}

QStringList CloudSyncCopies::localCopies() {
    try {
        return CloudSafetySnapshot::wholeCopies(m_state.readList(QLatin1String(CloudSyncStateStore::kLocalCopiesKey)));
    } catch (const std::exception&) {
        return {};
    }
}

void CloudSyncCopies::dismissLocalCopies() {
    m_state.writeList(QLatin1String(CloudSyncStateStore::kLocalCopiesKey), {});
}

QCoro::Task<QString> CloudSyncCopies::takeRebuildSnapshot() {
    if (m_dbPath.isEmpty() || m_closed()) co_return QString();
    const QString key = QLatin1String(CloudSyncStateStore::kRebuildSnapshotsKey);
    QString path;
    QString failure;
    try {
        path = CloudSafetySnapshot::newFile();
        // Listed first: a kill while it is made leaves a file the next
        // attempt finds by its path.
        m_state.writeList(key, m_state.readList(key) << path);
    } catch (const std::exception& error) {
        const auto* app = dynamic_cast<const AppException*>(&error);
        failure = app ? app->message() : QString::fromUtf8(error.what());
    }
    if (failure.isEmpty()) failure = co_await CloudSafetySnapshot::copyOffThread(m_dbPath, path);
    QString failed;
    if (!failure.isEmpty()) {
        m_log(QStringLiteral("snapshot: skipped ") + failure);
        if (!path.isEmpty()) CloudSafetySnapshot::remove(path);
        failed = path;
        path.clear();
    }
    if (m_closed()) co_return path;
    // The older snapshots of this database guarded attempts that never
    // committed; the newest (this one, or the last that was made) is kept.
    try {
        QStringList listed = m_state.readList(key);
        if (!path.isEmpty()) listed.removeAll(path);
        if (!failed.isEmpty()) listed.removeAll(failed);
        const QStringList keep = path.isEmpty() && !listed.isEmpty() ? QStringList{listed.takeLast()}
                                 : path.isEmpty()                    ? QStringList()
                                                                     : QStringList{path};
        for (const QString& old : listed) removeOwnSnapshot(old);
        m_state.writeList(key, keep);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("snapshot: cannot sweep older ones: ") + QString::fromUtf8(error.what()));
    }
    co_return path;
}

void CloudSyncCopies::dropRebuildSnapshots() {
    const QString key = QLatin1String(CloudSyncStateStore::kRebuildSnapshotsKey);
    try {
        for (const QString& path : m_state.readList(key)) removeOwnSnapshot(path);
        m_state.writeList(key, {});
    } catch (const std::exception& error) {
        m_log(QStringLiteral("snapshot: cannot remove: ") + QString::fromUtf8(error.what()));
    }
}
