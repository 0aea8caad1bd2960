/*
 * Locates the shared temporary folder and keeps a working copy of a file, with its write-ahead
 * log, in a folder of its own. Each new copy first sweeps away folders whose jobs have ended,
 * using locks to tell them from running ones.
 */
#include "application/storage/temporary_files.h"

#include "application/application_log_category.h"
#include "application/storage/file_copy.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

QString ensureTemporaryDirectory() {
    QString folder = QDir::tempPath();
    // Qt gives no path for a TMPDIR that does not exist yet.
    if (folder.isEmpty()) folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    if (folder.isEmpty()) throw AppException(QStringLiteral("No temporary folder"));
    if (!QDir().mkpath(folder)) throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    return folder;
}

namespace {

const QString kCopyFolderPrefix = QStringLiteral("bq_import_");
const QString kOwnerLockName = QStringLiteral("owner.lock");

}  // namespace

void TemporaryFileCopy::sweep() {
    // Folders of earlier versions hold their owner's lock inside.
    const auto heldInside = [](const QString& folder) {
        // Returns true while the folder must stay. Without a lock file inside, this check does not
        // hold it back; a lock that cannot be taken at once, for whatever reason, counts as held.
        // Stale time 0 keeps age alone from expiring a lock.
        const QString inner = QDir(folder).filePath(kOwnerLockName);
        if (!QFileInfo::exists(inner)) return false;
        QLockFile lock(inner);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) return true;
        lock.unlock();
        return false;
    };
    for (const QString& folder : OwnedTemporaryFolder::sweep(ensureTemporaryDirectory(), kCopyFolderPrefix, heldInside))
        qCInfo(lcApplication) << "removed a file copy left by an ended job:" << folder;
}

TemporaryFileCopy::TemporaryFileCopy(const QString& source) {
    sweep();
    m_folder = std::make_unique<OwnedTemporaryFolder>(ensureTemporaryDirectory(), kCopyFolderPrefix);
    // Only the last extension is kept, in lower case: Data.DB becomes source.db, and a name
    // without one becomes source.
    const QString suffix = QFileInfo(source).suffix().toLower();
    m_path = QDir(folder()).filePath(suffix.isEmpty() ? QStringLiteral("source") : QStringLiteral("source.") + suffix);
    // A failed copy leaves with the folder.
    copyFileBytes(source, m_path);
    // SQLite looks for the log under the database's name plus "-wal", so the copy must follow the
    // new name, as in source.db-wal. Without it, commits not yet written back would be absent from
    // the copy.
    const QString wal = source + QStringLiteral("-wal");
    if (QFileInfo(wal).isFile()) copyFileBytes(wal, m_path + QStringLiteral("-wal"));
}

TemporaryFileCopy::~TemporaryFileCopy() = default;
