#include "application/security/staged_db_file.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSet>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString kWalSuffix = QStringLiteral("-wal");
const QString kShmSuffix = QStringLiteral("-shm");
// Left by a connection that wrote the file in rollback-journal mode (an
// attached copy target) and failed before its transaction ended.
const QString kJournalSuffix = QStringLiteral("-journal");

void removeIfPresent(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return;
    QFile file(path);
    if (!file.remove()) throw AppException(QStringLiteral("Cannot delete file: %1 (%2)").arg(path, file.errorString()));
}

const QString kStagedPartSuffix = QStringLiteral(".part");
const QString kStagedLockSuffix = QStringLiteral(".lock");

// The temporary name's pattern: the final file's name, a dot, six letters or
// digits, ".part", and a companion suffix SQLite may have added or the
// owner's lock file suffix. The first group is the temporary file's name.
QRegularExpression temporaryNamePattern(const QString& targetName) {
    return QRegularExpression(QStringLiteral("\\A(") + QRegularExpression::escape(targetName) +
                              QStringLiteral("\\.[A-Za-z0-9]{6}\\.part)(?:-wal|-shm|-journal|\\.lock)?\\z"));
}

// A lock that only a live owner holds: an age never makes it stale, a lock
// file whose process has ended does.
std::unique_ptr<QLockFile> stagedOwnerLock(const QString& temporaryPath) {
    auto lock = std::make_unique<QLockFile>(temporaryPath + kStagedLockSuffix);
    lock->setStaleLockTime(0);
    return lock;
}

// Temporary files of earlier copies that never got to remove them (the
// process was killed). Only names of our own pattern whose owner's lock can
// be taken are touched; a file that a running job owns, or one that cannot
// be removed, is left alone.
void removeStaleTemporaries(const QDir& folder, const QRegularExpression& own) {
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QSet<QString> temporaries;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = own.match(name);
        if (match.hasMatch()) temporaries.insert(match.captured(1));
    }
    for (const QString& name : std::as_const(temporaries)) {
        const QString path = folder.filePath(name);
        const std::unique_ptr<QLockFile> lock = stagedOwnerLock(path);
        if (!lock->tryLock(0)) continue;
        for (const QString& suffix : {QString(), kWalSuffix, kShmSuffix, kJournalSuffix}) QFile::remove(path + suffix);
        lock->unlock();
    }
}

QString stagedRandomTag() {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString tag;
    for (int i = 0; i < 6; ++i) tag.append(letters.at(int(QRandomGenerator::global()->bounded(letters.size()))));
    return tag;
}

}  // namespace

StagedDbFile::StagedDbFile(QString targetPath) : m_targetPath(std::move(targetPath)) {
    const QFileInfo target(m_targetPath);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder)) throw AppException(QStringLiteral("Cannot create folder: ") + folder);

    removeStaleTemporaries(QDir(folder), temporaryNamePattern(target.fileName()));

    // Beside the final file, so the closing rename stays on one file system
    // and cannot leave a partly copied file behind. The lock is taken before
    // the file exists, so no sweep ever sees the file without its owner.
    QString lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            QDir(folder).filePath(target.fileName() + QLatin1Char('.') + stagedRandomTag() + kStagedPartSuffix);
        std::unique_ptr<QLockFile> lock = stagedOwnerLock(candidate);
        if (!lock->tryLock(0)) {
            if (lock->error() != QLockFile::LockFailedError) lastError = QStringLiteral("cannot create a lock file");
            continue;
        }
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            lastError = file.errorString();
            continue;
        }
        file.close();
        m_tempPath = candidate;
        m_lock = std::move(lock);
        return;
    }
    throw AppException(QStringLiteral("Cannot create a file in folder: %1 (%2)").arg(folder, lastError));
}

void StagedDbFile::sweepFolder(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    removeStaleTemporaries(dir, QRegularExpression(QStringLiteral(
                                    "\\A(.+\\.[A-Za-z0-9]{6}\\.part)(?:-wal|-shm|-journal|\\.lock)?\\z")));
}

StagedDbFile::~StagedDbFile() {
    if (m_committed) return;
    try {
        removeTemporary();
    } catch (const AppException&) {
        // A destructor must not throw; the leftover carries a ".part" name and
        // is never taken for a database; once this object's lock is released,
        // the next stager for the same path sweeps it away.
    }
}

void StagedDbFile::removeTemporary() const {
    removeIfPresent(m_tempPath);
    removeIfPresent(m_tempPath + kWalSuffix);
    removeIfPresent(m_tempPath + kShmSuffix);
    removeIfPresent(m_tempPath + kJournalSuffix);
}

void StagedDbFile::commit() {
    // Every connection is closed, so what companions remain hold nothing.
    removeIfPresent(m_tempPath + kWalSuffix);
    removeIfPresent(m_tempPath + kShmSuffix);
    removeIfPresent(m_tempPath + kJournalSuffix);
    removeIfPresent(m_targetPath + kWalSuffix);
    removeIfPresent(m_targetPath + kShmSuffix);

    std::error_code error;
    std::filesystem::rename(std::filesystem::path(m_tempPath.toStdU16String()),
                            std::filesystem::path(m_targetPath.toStdU16String()), error);
    if (error) {
        throw AppException(QStringLiteral("Cannot move the new database file into place: %1 (%2)")
                               .arg(m_targetPath, QString::fromStdString(error.message())));
    }
    m_committed = true;
}
