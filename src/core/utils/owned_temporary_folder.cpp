#include "core/utils/owned_temporary_folder.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

namespace {

const QString kFolderLockSuffix = QStringLiteral(".lock");

// A lock held only by a live owner; an age never makes it stale, a lock
// whose process has ended does.
std::unique_ptr<QLockFile> ownerLock(const QString& lockPath) {
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(0);
    return lock;
}

QString randomTag() {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString tag;
    for (int i = 0; i < 8; ++i) tag.append(letters.at(int(QRandomGenerator::global()->bounded(letters.size()))));
    return tag;
}

}  // namespace

OwnedTemporaryFolder::OwnedTemporaryFolder(const QString& parent, const QString& prefix) {
    const QDir dir(parent);
    // The lock is taken before the folder exists, so no sweep ever sees the
    // folder without its owner.
    for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
        const QString folder = dir.filePath(prefix + randomTag());
        std::unique_ptr<QLockFile> lock = ownerLock(folder + kFolderLockSuffix);
        if (!lock->tryLock(0)) continue;
        if (QFileInfo::exists(folder) || !QDir().mkdir(folder)) continue;
        m_path = folder;
        m_lock = std::move(lock);
    }
    if (m_path.isEmpty()) throw AppException(QStringLiteral("Cannot create a temporary folder in ") + dir.path());
}

OwnedTemporaryFolder::~OwnedTemporaryFolder() {
    removeFolder(m_path);
    m_lock->unlock();
}

void OwnedTemporaryFolder::removeFolder(const QString& folder) {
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

QStringList OwnedTemporaryFolder::sweep(const QString& parent, const QString& prefix,
                                        const std::function<bool(const QString& folder)>& held) {
    const QDir dir(parent);
    QStringList removed;
    const QStringList folders =
        dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString folder = dir.filePath(name);
        // The owner's lock beside the folder is taken before the folder is
        // made: a folder whose lock can be taken, or that has none, has no
        // live owner.
        const std::unique_ptr<QLockFile> lock = ownerLock(folder + kFolderLockSuffix);
        if (!lock->tryLock(0)) continue;
        if (held && held(folder)) continue;
        removeFolder(folder);
        removed.append(folder);
    }
    // Locks of owners killed before they made their folder, and traces of
    // lock takeovers whose taker has ended.
    const QStringList locks =
        dir.entryList({prefix + QLatin1Char('*') + kFolderLockSuffix, prefix + QStringLiteral("*.rmlock")},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : locks) {
        const QString path = dir.filePath(name);
        if (name.endsWith(kFolderLockSuffix) && QFileInfo(path.chopped(kFolderLockSuffix.size())).isDir()) continue;
        const std::unique_ptr<QLockFile> lock = ownerLock(path);
        if (lock->tryLock(0)) lock->unlock();
    }
    return removed;
}
