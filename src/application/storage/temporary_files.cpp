#include "application/storage/temporary_files.h"

#include "application/application_log_category.h"
#include "application/storage/file_copy.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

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

// The lock of a copy folder: held only by a live owner; an age never makes
// it stale, a lock whose process has ended does.
std::unique_ptr<QLockFile> copyOwnerLock(const QString& folder) {
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("owner.lock")));
    lock->setStaleLockTime(0);
    return lock;
}

// Everything in the folder but its lock, then (the lock released) the folder.
void removeCopyFolder(const QString& folder, QLockFile& lock) {
    QDir dir(folder);
    const QString lockName = QStringLiteral("owner.lock");
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name == lockName) continue;
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    lock.unlock();
    QDir().rmdir(folder);
}

}  // namespace

void TemporaryFileCopy::sweep() {
    const QDir temp(ensureTemporaryDirectory());
    const QStringList folders =
        temp.entryList({kCopyFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString folder = temp.filePath(name);
        // A folder without its lock is being made (or is not one of ours).
        if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("owner.lock")))) continue;
        const std::unique_ptr<QLockFile> lock = copyOwnerLock(folder);
        if (!lock->tryLock(0)) continue;
        removeCopyFolder(folder, *lock);
        qCInfo(lcApplication) << "removed a file copy left by an ended job:" << folder;
    }
}

TemporaryFileCopy::TemporaryFileCopy(const QString& source) {
    sweep();
    QTemporaryDir made(QDir(ensureTemporaryDirectory()).filePath(kCopyFolderPrefix + QStringLiteral("XXXXXX")));
    if (!made.isValid()) throw AppException(QStringLiteral("Cannot create a temporary folder: ") + made.errorString());
    made.setAutoRemove(false);
    m_folder = made.path();
    m_lock = copyOwnerLock(m_folder);
    if (!m_lock->tryLock(0)) {
        QDir(m_folder).removeRecursively();
        throw AppException(QStringLiteral("Cannot create a lock file in ") + m_folder);
    }
    const QString suffix = QFileInfo(source).suffix().toLower();
    m_path = QDir(m_folder).filePath(suffix.isEmpty() ? QStringLiteral("source") : QStringLiteral("source.") + suffix);
    try {
        copyFileBytes(source, m_path);
        const QString wal = source + QStringLiteral("-wal");
        if (QFileInfo(wal).isFile()) copyFileBytes(wal, m_path + QStringLiteral("-wal"));
    } catch (...) {
        removeCopyFolder(m_folder, *m_lock);
        throw;
    }
}

TemporaryFileCopy::~TemporaryFileCopy() { removeCopyFolder(m_folder, *m_lock); }
