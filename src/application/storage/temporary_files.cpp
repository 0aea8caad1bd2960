#include "application/storage/temporary_files.h"

#include "application/application_log_category.h"
#include "application/storage/file_copy.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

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
const QString kFolderLockSuffix = QStringLiteral(".lock");

// A lock held only by a live owner; an age never makes it stale, a lock
// whose process has ended does.
std::unique_ptr<QLockFile> copyOwnerLock(const QString& lockPath) {
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(0);
    return lock;
}

// Everything in the folder, then the folder.
void removeCopyFolder(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    QDir().rmdir(folder);
}

QString copyRandomTag() {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString tag;
    for (int i = 0; i < 8; ++i) tag.append(letters.at(int(QRandomGenerator::global()->bounded(letters.size()))));
    return tag;
}

}  // namespace

void TemporaryFileCopy::sweep() {
    const QDir temp(ensureTemporaryDirectory());
    const QStringList folders =
        temp.entryList({kCopyFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString folder = temp.filePath(name);
        // The owner's lock beside the folder is taken before the folder is
        // made: a folder whose lock can be taken, or that has none, has no
        // live owner.
        const std::unique_ptr<QLockFile> lock = copyOwnerLock(folder + kFolderLockSuffix);
        if (!lock->tryLock(0)) continue;
        // Folders of earlier versions hold their lock inside.
        const QString inner = QDir(folder).filePath(kOwnerLockName);
        std::unique_ptr<QLockFile> innerLock;
        if (QFileInfo::exists(inner)) {
            innerLock = copyOwnerLock(inner);
            if (!innerLock->tryLock(0)) continue;
            innerLock->unlock();
        }
        removeCopyFolder(folder);
        qCInfo(lcApplication) << "removed a file copy left by an ended job:" << folder;
    }
    // Locks of owners killed before they made their folder, and traces of
    // lock takeovers whose taker has ended.
    const QStringList locks = temp.entryList({kCopyFolderPrefix + QStringLiteral("*") + kFolderLockSuffix,
                                              kCopyFolderPrefix + QStringLiteral("*.rmlock")},
                                             QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : locks) {
        const QString path = temp.filePath(name);
        if (name.endsWith(kFolderLockSuffix) && QFileInfo(path.chopped(kFolderLockSuffix.size())).isDir()) continue;
        const std::unique_ptr<QLockFile> lock = copyOwnerLock(path);
        if (lock->tryLock(0)) lock->unlock();
    }
}

TemporaryFileCopy::TemporaryFileCopy(const QString& source) {
    sweep();
    const QDir temp(ensureTemporaryDirectory());
    // The lock is taken before the folder exists, so no sweep ever sees the
    // folder without its owner.
    for (int attempt = 0; attempt < 100 && m_folder.isEmpty(); ++attempt) {
        const QString folder = temp.filePath(kCopyFolderPrefix + copyRandomTag());
        std::unique_ptr<QLockFile> lock = copyOwnerLock(folder + kFolderLockSuffix);
        if (!lock->tryLock(0)) continue;
        if (QFileInfo::exists(folder) || !QDir().mkdir(folder)) continue;
        m_folder = folder;
        m_lock = std::move(lock);
    }
    if (m_folder.isEmpty()) throw AppException(QStringLiteral("Cannot create a temporary folder in ") + temp.path());
    const QString suffix = QFileInfo(source).suffix().toLower();
    m_path = QDir(m_folder).filePath(suffix.isEmpty() ? QStringLiteral("source") : QStringLiteral("source.") + suffix);
    try {
        copyFileBytes(source, m_path);
        const QString wal = source + QStringLiteral("-wal");
        if (QFileInfo(wal).isFile()) copyFileBytes(wal, m_path + QStringLiteral("-wal"));
    } catch (...) {
        removeCopyFolder(m_folder);
        m_lock->unlock();
        throw;
    }
}

TemporaryFileCopy::~TemporaryFileCopy() {
    removeCopyFolder(m_folder);
    m_lock->unlock();
}
